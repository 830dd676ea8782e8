// Event windows. Values are in the units of the interval they are stepped
// in (the window interval R); both ends of a window are mapped onto the
// axis as timing values of the kind R's state gives.
#include "eval/window.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "eval/evaluate_status.h"
#include "eval/timing.h"
#include "eval/timing_internal.h"
#include "host/civil.h"
#include "host/convert.h"
#include "host/missing.h"
#include "interval/custom.h"

namespace qor::eval {

namespace {

constexpr int32_t kScaleSeason = 1;  // zintscale: keep the season of the axis

// Sums of raw indices and counts saturate far inside the 64-bit range.
constexpr int64_t kRawLimit = int64_t{1} << 62;
int64_t add_sat(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return a > 0 ? kRawLimit : -kRawLimit;
    if (r > kRawLimit) return kRawLimit;
    if (r < -kRawLimit) return -kRawLimit;
    return r;
}

bool is_dated_kind(uint8_t kind) { return kind >= kIntSecond && kind <= kIntYear; }

// The code of a raw index: before the axis, after it, or the index itself.
int64_t code_of(int64_t raw, int64_t points) {
    if (raw < 0) return kIndexBefore;
    if (raw >= points) return kIndexAfter;
    return raw;
}

// Clipping with the ALL conventions: (c1, r1) the first end, (c2, r2) the
// last end.
void clip(EventWindow* w, int64_t c1, int64_t r1, int64_t c2, int64_t r2, int32_t before, int32_t after,
          int64_t points) {
    if (c1 == kIndexAfter) w->first = before != 0 ? r1 : 0;
    else w->first = (r1 < 0 || before == 0) ? 0 : c1;
    if (c2 == kIndexBefore) w->last = after != 0 ? r2 : points - 1;
    else w->last = (r2 >= points || after == 0) ? points - 1 : c2;
    w->raw_first = r1;
    w->raw_last = r2;
}

// The window interval of a pulse on the axis.
IntervalDesc window_interval(const IntervalDesc& pulse, const SeriesAxis& axis) {
    IntervalDesc r = pulse;
    const IntervalDesc& axis_desc = axis.interval.desc;
    if (pulse.kind == kIntObs && !zevt_axis_is_obs(axis)) {
        if (pulse.multiplier <= 1) {
            r = axis_desc;
        } else {
            IntervalSpec scaled{};
            if (zintscale(&axis.interval, pulse.multiplier, &scaled, kScaleSeason) == 0) r = scaled.desc;
            else r = IntervalDesc{};  // no interval: every step answers missing
        }
    }
    if (axis_desc.state == kStateSeconds && r.state == kStateDays) r.state = kStateSeconds;
    return r;
}

// The occurrence in R's units (R may become seconds-valued for a datetime).
double value_in(IntervalDesc& r, double value, int32_t kind, const SeriesAxis& axis) {
    if (zevt_axis_is_obs(axis)) return value;
    if (kind == events::kTimingObs) {
        IntervalDesc axis_desc = axis.interval.desc;
        double d = zintnxa(&axis_desc, zevt_axis_start(axis), value - 1, "B", nullptr);
        if (r.state == kStateSeconds && axis_desc.state != kStateSeconds) d *= civil::kSecondsPerDayDouble;
        return d;
    }
    if (kind == events::kTimingDatetime) {
        if (r.state == kStateDays) r.state = kStateSeconds;
        return value;
    }
    return r.state == kStateSeconds ? value * civil::kSecondsPerDayDouble : value;
}

// The index of a value, from `known` when it is that value's.
int64_t index_of(double value, int32_t kind, const SeriesAxis& axis, int64_t* raw, const KnownIndex* known) {
    if (known != nullptr && known->kind == kind &&
        std::bit_cast<uint64_t>(known->value) == std::bit_cast<uint64_t>(value)) {
        *raw = known->raw;
        return known->code;
    }
    return zevt_timing_index(value, kind, axis, raw);
}

// The index of one end of a window. On a custom axis an end that lies in a
// hole between two rows, before the first row or after the last is taken
// to the axis periods the window overlaps: a first end to the first period
// after it, a last end to the last period before it (its raw index one
// before the first row's, or one past the last row's, when the window
// reaches no row on that side). *hole is the first day (or second) of the
// hole the end lies in, or missing.
int64_t window_end_index(double value, int32_t kind, const SeriesAxis& axis, bool first_end, int64_t* raw,
                         const KnownIndex* known, double* hole) {
    *hole = MissingValue::ordinary();
    const int64_t code = index_of(value, kind, axis, raw, known);
    const IntervalDesc& a = axis.interval.desc;
    if (code != kIndexUnmappable || a.kind != kIntCustom || kind == events::kTimingObs || is_not_finite(value))
        return code;
    double v = value;
    if (kind != events::kTimingDatetime && a.state == kStateSeconds) v = value * civil::kSecondsPerDayDouble;
    else if (kind == events::kTimingDatetime && a.state == kStateDays) v = std::floor(value / civil::kSecondsPerDayDouble);
    const int32_t axis_kind = a.state == kStateSeconds ? events::kTimingDatetime : events::kTimingDate;
    // The first period the table opens and the last it closes.
    const double first_begin = zintnxa(&a, MissingValue::letter('M'), 1, "B", nullptr);
    const double last_end = zintnxa(&a, MissingValue::letter('I'), -1, "E", nullptr);
    const auto at = [&](double w, int64_t step) {
        int64_t r = 0;
        const int64_t c = zevt_timing_index(w, axis_kind, axis, &r);
        if (c == kIndexUnmappable || c == kIndexNoStart) {
            *raw = r;
            return c;
        }
        *raw = add_sat(r, step);
        return code_of(*raw, axis.points);
    };
    if (!is_not_finite(first_begin) && v < first_begin) return at(first_begin, first_end ? 0 : -1);
    if (!is_not_finite(last_end) && v > last_end) return at(last_end, first_end ? 1 : 0);
    detail::CustomSpec cs(a);
    double hole_first = 0, hole_last = 0;
    const double where = zintcus_find(&cs.spec, v, nullptr, &hole_first, &hole_last, nullptr);
    if (!detail::is_marker(where, 'H') || is_not_finite(hole_first) || is_not_finite(hole_last)) return code;
    *hole = hole_first;
    return at(first_end ? hole_last + 1 : hole_first - 1, 0);
}

// A pulse of a custom interval whose rows overlap, on a date that begins a
// row that an earlier row overlaps (the occurrence of a seasonal key, or
// that date written out): the window is that row's own period, moved by
// SHIFT and widened by BEFORE= and AFTER= in periods from it, never the
// earlier row's. False for any other pulse or date (the row that holds the
// date is its period).
bool begun_row_window(const IntervalDesc& r, double d, const events::EventShapeParams* params, double* lo,
                      double* hi) {
    if (r.kind != kIntCustom || is_not_finite(d)) return false;
    detail::CustomSpec cs(r);
    double k = 0;
    if (zintcus_begun(&cs.spec, d, &k) != 0) return false;
    k += params->shift;
    double unused = 0;
    if (zintcus_row(&cs.spec, params->before >= 2 ? k + 1.0 - params->before : k, lo, &unused, nullptr) != 0 ||
        zintcus_row(&cs.spec, params->after >= 2 ? k + params->after - 1.0 : k, &unused, hi, nullptr) != 0) {
        *lo = *hi = MissingValue::ordinary();
    }
    return true;
}

int32_t timing_window(const events::EventShapeParams* params, double value, int32_t kind, const SeriesAxis& axis,
                      EventWindow* out, const KnownIndex* known);
int32_t point_window(const events::EventShapeParams* params, double value, int32_t kind, const SeriesAxis& axis,
                     EventWindow* out, const KnownIndex* known);

}  // namespace

int32_t kind_of_state(char state) {
    if (state == kStateSeconds) return events::kTimingDatetime;
    if (state == kStateObs) return events::kTimingObs;
    return events::kTimingDate;
}

bool usable_pulse(const events::EventDef* def, const SeriesAxis& axis) {
    if (def == nullptr || def->given.pulse_given == 0) return false;
    return !zevt_axis_is_obs(axis) || !is_dated_kind(def->eff.pulse.kind);
}

bool outer_takes_part(const events::EventDef* outer, const SeriesAxis& axis) {
    if (outer == nullptr) return false;
    return usable_pulse(outer, axis) || outer->eff.before != 1 || outer->eff.after != 1;
}

int32_t zevt_timing_window(const events::EventShapeParams* params, double value, int32_t kind,
                           const SeriesAxis& axis, EventWindow* out) {
    return timing_window(params, value, kind, axis, out, nullptr);
}

int32_t zevt_timing_window_known(const events::EventShapeParams* params, double value, int32_t kind,
                                 const SeriesAxis& axis, EventWindow* out, const KnownIndex& known) {
    return timing_window(params, value, kind, axis, out, &known);
}

int32_t zevt_timing_point_window(const events::EventShapeParams* params, double value, int32_t kind,
                                 const SeriesAxis& axis, EventWindow* out) {
    return point_window(params, value, kind, axis, out, nullptr);
}

int32_t zevt_timing_point_window_known(const events::EventShapeParams* params, double value, int32_t kind,
                                       const SeriesAxis& axis, EventWindow* out, const KnownIndex& known) {
    return point_window(params, value, kind, axis, out, &known);
}

namespace {

int32_t timing_window(const events::EventShapeParams* params, double value, int32_t kind, const SeriesAxis& axis,
                      EventWindow* out, const KnownIndex* known) {
    IntervalDesc r = window_interval(params->pulse, axis);
    double d = value_in(r, value, kind, axis);
    double lo = 0;
    double hi = 0;
    if (!begun_row_window(r, d, params, &lo, &hi)) {
        if (params->shift != 0) d = zintnxa(&r, d, params->shift, "S", nullptr);
        lo = zintnxa(&r, d, 0, "B", nullptr);
        hi = zintnxa(&r, d, 0, "E", nullptr);
        if (params->before >= 2) lo = zintnxa(&r, d, 1.0 - params->before, "B", nullptr);
        if (params->after >= 2) hi = zintnxa(&r, d, params->after - 1.0, "E", nullptr);
    }
    if (is_not_finite(lo) || is_not_finite(hi)) return kEvalCannotPlace;

    const int32_t end_kind = kind_of_state(r.state);
    int64_t r1 = 0;
    int64_t r2 = 0;
    double hole1 = 0;
    double hole2 = 0;
    int64_t c1 = window_end_index(lo, end_kind, axis, true, &r1, known, &hole1);
    // A window of one instant (a pulse no longer than the axis interval)
    // has one index for both ends, unless it lies off the rows of a custom
    // axis, where its ends are taken to the periods on either side.
    const bool one_instant = std::bit_cast<uint64_t>(lo) == std::bit_cast<uint64_t>(hi) &&
                             axis.interval.desc.kind != kIntCustom;
    const int64_t c2 = one_instant ? c1 : window_end_index(hi, end_kind, axis, false, &r2, nullptr, &hole2);
    if (one_instant) r2 = r1;
    if (c1 == kIndexUnmappable || c2 == kIndexUnmappable || c1 == kIndexNoStart || c2 == kIndexNoStart)
        return kEvalCannotPlace;
    // Both ends in one hole: the window overlaps no row, though the rows on
    // either side may make one period (FY2). It marks nothing.
    if (!is_not_finite(hole1) && std::bit_cast<uint64_t>(hole1) == std::bit_cast<uint64_t>(hole2)) {
        r1 = add_sat(r2, 1);
        c1 = code_of(r1, axis.points);
    }
    clip(out, c1, r1, c2, r2, params->before, params->after, axis.points);
    out->first_value = lo;
    out->last_value = hi;
    out->state = r.state == kStateSeconds ? kStateSeconds : (r.state == kStateObs ? kStateObs : kStateDays);
    return kEvalOk;
}

int32_t point_window(const events::EventShapeParams* params, double value, int32_t kind, const SeriesAxis& axis,
                     EventWindow* out, const KnownIndex* known) {
    int64_t r = 0;
    const int64_t code = index_of(value, kind, axis, &r, known);
    if (code == kIndexUnmappable || code == kIndexNoStart) return kEvalCannotPlace;
    int64_t h = r;
    if (params->shift != 0) h = add_sat(r, params->shift);
    const int64_t raw_first = params->before == 0 ? h : add_sat(h, 1 - int64_t{params->before});
    const int64_t raw_last = params->after == 0 ? h : add_sat(h, int64_t{params->after} - 1);
    clip(out, code_of(raw_first, axis.points), raw_first, code_of(raw_last, axis.points), raw_last, params->before,
         params->after, axis.points);
    if (zevt_axis_is_obs(axis)) {
        out->state = kStateObs;
        out->first_value = static_cast<double>(raw_first + 1);
        out->last_value = static_cast<double>(raw_last + 1);
    } else {
        IntervalDesc axis_desc = axis.interval.desc;
        const double start = zevt_axis_start(axis);
        out->state = axis_desc.state == kStateSeconds ? kStateSeconds : kStateDays;
        out->first_value = zintnxa(&axis_desc, start, static_cast<double>(raw_first), "B", nullptr);
        out->last_value = zintnxa(&axis_desc, start, static_cast<double>(raw_last), "E", nullptr);
    }
    return kEvalOk;
}

}  // namespace

int32_t zevt_def_window(const events::EventDef* def, double value, int32_t kind, const SeriesAxis& axis,
                        EventWindow* out) {
    if (usable_pulse(def, axis)) return zevt_timing_window(&def->eff, value, kind, axis, out);
    return zevt_timing_point_window(&def->eff, value, kind, axis, out);
}

int64_t zevt_timing_start(const events::EventDef* def, const events::EventDef* outer, double value, int32_t kind,
                          const SeriesAxis& axis, int64_t* code, double* shifted) {
    // The own SHIFT wins; the outer one applies only when the own is 0.
    const events::EventDef* mover = nullptr;
    if (def != nullptr && def->eff.shift != 0) mover = def;
    else if (outer != nullptr && outer->eff.shift != 0) mover = outer;

    int64_t raw = 0;
    *shifted = value;
    if (mover == nullptr) {
        *code = zevt_timing_index(value, kind, axis, &raw);
        return raw;
    }
    if (usable_pulse(mover, axis)) {
        IntervalDesc r = window_interval(mover->eff.pulse, axis);
        const double d = value_in(r, value, kind, axis);
        *shifted = zintnxa(&r, d, mover->eff.shift, "S", nullptr);
        *code = zevt_timing_index(*shifted, kind_of_state(r.state), axis, &raw);
        return raw;
    }
    const int64_t c = zevt_timing_index(value, kind, axis, &raw);
    if (c == kIndexUnmappable || c == kIndexNoStart) {
        *code = c;
        return raw;
    }
    const int64_t h = zevt_timing_shift_index(raw, mover->eff.shift, axis.points, code);
    if (zevt_axis_is_obs(axis)) {
        *shifted = static_cast<double>(h + 1);
    } else {
        IntervalDesc axis_desc = axis.interval.desc;
        *shifted = zintnx2(&axis_desc, zevt_axis_start(axis), static_cast<double>(h));
    }
    return h;
}

int32_t zevt_timing_ramp_window(const events::EventShapeParams* params, double value, int32_t kind,
                                const SeriesAxis& axis, EventWindow* out) {
    if (kind != events::kTimingObs && kind != events::kTimingDate && kind != events::kTimingDatetime && kind != 0)
        return kEvalCannotPlace;
    int64_t r = 0;
    const int64_t c = zevt_timing_index(value, kind, axis, &r);
    if (c == kIndexUnmappable) return kEvalCannotPlace;
    if (c == kIndexNoStart) r = 0;
    int64_t code = 0;
    const int64_t h = zevt_timing_shift_index(r, params->shift, axis.points, &code);
    clip(out, code, h, code, h, params->before, params->after, axis.points);
    return kEvalOk;
}

int64_t zevt_timing_shift_index(int64_t index, double shift, int64_t points, int64_t* code) {
    ConvertStatus status = ConvertStatus::kOk;
    int64_t h = trunc_i64(static_cast<double>(index) + shift, &status);
    if (status == ConvertStatus::kAbove || h > kRawLimit) h = kRawLimit;
    else if (status != ConvertStatus::kOk || h < -kRawLimit) h = -kRawLimit;
    *code = code_of(h, points);
    return h;
}

}  // namespace qor::eval
