// POINT and LS. Without a usable pulse the own window is counted in axis
// points; an outer definition's window is widened and moved in axis points
// unless the definition has a usable pulse of its own, when the own window
// is placed at both ends of the outer one.
#include "eval/shape_point.h"

#include <algorithm>

#include "eval/evaluate_status.h"
#include "eval/rules.h"
#include "eval/timing.h"
#include "eval/window.h"

namespace qor::eval {

namespace {

constexpr int64_t kRawLimit = int64_t{1} << 62;
int64_t add_sat(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r) || r > kRawLimit || r < -kRawLimit) return a > 0 ? kRawLimit : -kRawLimit;
    return r;
}

bool off_obs_axis(int32_t kind, const SeriesAxis& axis) {
    return zevt_axis_is_obs(axis) && kind != events::kTimingObs;
}

int32_t draw(const events::EventDef* def, const SeriesAxis& axis, double* series, int64_t first, int64_t last) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, axis.points - 1);
    return combine_range(series, first, last, def->eff.value, def->eff.rule);
}

}  // namespace

int32_t combine_range(double* series, int64_t first, int64_t last, double value, int32_t rule) {
    return zevt_eval_rule_range(series, first, last, value, rule);
}

int32_t zevt_point_span(double value, int32_t kind, const events::EventDef* def, const SeriesAxis& axis,
                        int64_t* first, int64_t* last) {
    *first = 0;
    *last = -1;
    if (off_obs_axis(kind, axis)) return kEvalOk;
    int64_t raw = 0;
    const int64_t code = zevt_timing_index(value, kind, axis, &raw);
    EventWindow w;
    if (code == kIndexUnmappable) {
        // Off the rows of a custom axis, an occurrence's pulse still marks
        // the periods it overlaps.
        if (!usable_pulse(def, axis) || axis.interval.desc.kind != kIntCustom) return kEvalCannotPlace;
        if (zevt_timing_window(&def->eff, value, kind, axis, &w) != kEvalOk) return kEvalCannotPlace;
        *first = std::max<int64_t>(w.first, 0);
        *last = std::min<int64_t>(w.last, axis.points - 1);
        return kEvalOk;
    }
    const KnownIndex known{value, kind, code, raw};
    if (usable_pulse(def, axis)) {
        if (zevt_timing_window_known(&def->eff, value, kind, axis, &w, known) != kEvalOk) return kEvalOk;
    } else {
        if (code == kIndexNoStart) return kEvalOk;
        if (zevt_timing_point_window_known(&def->eff, value, kind, axis, &w, known) != kEvalOk) return kEvalOk;
    }
    *first = std::max<int64_t>(w.first, 0);
    *last = std::min<int64_t>(w.last, axis.points - 1);
    return kEvalOk;
}

int32_t zevt_shape_point(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                         const SeriesAxis& axis, double* series) {
    if (off_obs_axis(kind, axis)) return kEvalOk;
    if (outer_takes_part(outer, axis)) return zevt_shape_point_outer(value, kind, def, outer, axis, series);
    int64_t first = 0;
    int64_t last = -1;
    const int32_t status = zevt_point_span(value, kind, def, axis, &first, &last);
    if (status != kEvalOk || first > last) return status;
    return draw(def, axis, series, first, last);
}

int32_t zevt_shape_point_outer(double value, int32_t kind, const events::EventDef* def,
                               const events::EventDef* outer, const SeriesAxis& axis, double* series) {
    if (off_obs_axis(kind, axis)) return kEvalOk;
    if (!outer_takes_part(outer, axis)) return zevt_shape_point(value, kind, def, nullptr, axis, series);
    int64_t first = 0;
    int64_t last = -1;
    const int32_t status = zevt_point_span_outer(value, kind, def, outer, axis, &first, &last);
    if (status != kEvalOk || first > last) return status;
    return draw(def, axis, series, first, last);
}

int32_t zevt_point_span_outer(double value, int32_t kind, const events::EventDef* def,
                              const events::EventDef* outer, const SeriesAxis& axis, int64_t* first, int64_t* last) {
    *first = 0;
    *last = -1;
    if (off_obs_axis(kind, axis)) return kEvalOk;
    if (!outer_takes_part(outer, axis)) return zevt_point_span(value, kind, def, axis, first, last);

    int64_t raw = 0;
    if (zevt_timing_index(value, kind, axis, &raw) == kIndexUnmappable) return kEvalCannotPlace;
    EventWindow outer_window;
    if (zevt_def_window(outer, value, kind, axis, &outer_window) != kEvalOk) return kEvalOk;

    int64_t from = 0;
    int64_t to = -1;
    if (usable_pulse(def, axis)) {
        // The own window placed at both ends of the outer one; the ends are
        // values in the units of the outer window's interval.
        const int32_t end_kind = kind_of_state(outer_window.state);
        for (double v : {outer_window.first_value, outer_window.last_value})
            if (zevt_timing_index(v, end_kind, axis, &raw) == kIndexUnmappable) return kEvalCannotPlace;
        EventWindow a;
        EventWindow b;
        if (zevt_timing_window(&def->eff, outer_window.first_value, end_kind, axis, &a) != kEvalOk) return kEvalOk;
        if (zevt_timing_window(&def->eff, outer_window.last_value, end_kind, axis, &b) != kEvalOk) return kEvalOk;
        from = a.first;
        to = b.last;
    } else {
        // Moved by the own SHIFT (from the raw ends) or, without one, the
        // clipped ends; then widened by the own counts, a count of 0
        // running to the axis edge.
        int64_t first_end = outer_window.first;
        int64_t last_end = outer_window.last;
        if (def->eff.shift != 0) {
            first_end = add_sat(outer_window.raw_first, def->eff.shift);
            last_end = add_sat(outer_window.raw_last, def->eff.shift);
        }
        from = def->eff.before == 0 ? 0 : add_sat(first_end, 1 - int64_t{def->eff.before});
        to = def->eff.after == 0 ? axis.points - 1 : add_sat(last_end, int64_t{def->eff.after} - 1);
    }
    *first = std::max<int64_t>(from, 0);
    *last = std::min<int64_t>(to, axis.points - 1);
    return kEvalOk;
}

}  // namespace qor::eval
