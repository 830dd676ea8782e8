// RAMP and TR. Positions are 64-bit and saturate; only the positions of a
// piece that lie on the axis are visited, so an occurrence far off the
// axis costs no more than one on it.
#include "eval/shape_ramp.h"

#include <algorithm>

#include "eval/evaluate_status.h"
#include "eval/shape_ramp_span.h"
#include "eval/timing.h"
#include "eval/window.h"

namespace qor::eval {

namespace {

struct Ramp {
    double v;          // VALUE
    double sb, sa;     // +1 GROWTH, -1 DECAY
    bool grow_before;  // BEFORE slope GROWTH
    bool grow_after;
    bool hold;         // RAMP: VALUE beyond the window
    int64_t t0, nb, na;
    int64_t ws() const { return pos_add(t0, -nb); }
    int64_t we() const { return pos_add(t0, na); }
};

double at(int64_t a, int64_t b) { return static_cast<double>(pos_add(a, -b)); }

// The ramp before the occurrence, ws <= i < t0 (nb >= 1).
void before_ramp(SeriesWriter& w, const Ramp& r) {
    const double nb = static_cast<double>(r.nb);
    const int64_t ws = r.ws();
    if (r.grow_before) w.run(ws, r.t0 - 1, [&](int64_t i) { return saturate(r.v * at(i, ws) / nb); });
    else w.run(ws, r.t0 - 1, [&](int64_t i) { return saturate(r.v * at(r.t0, i) / nb); });
}

// The ramp after the occurrence, t0 < i <= we (na >= 1).
void after_ramp(SeriesWriter& w, const Ramp& r) {
    const double na = static_cast<double>(r.na);
    const int64_t we = r.we();
    if (r.grow_after) w.run(r.t0 + 1, we, [&](int64_t i) { return saturate(r.v * at(i, r.t0) / na); });
    else w.run(r.t0 + 1, we, [&](int64_t i) { return saturate(r.v * at(we, i) / na); });
}

// VALUE before ws and after we, where the curve reaches it there.
void hold(SeriesWriter& w, const Ramp& r, bool at_start, bool at_end) {
    if (!r.hold) return;
    if (at_start) w.run(0, pos_add(r.ws(), -1), [&](int64_t) { return r.v; });
    if (at_end) w.run(pos_add(r.we(), 1), w.points() - 1, [&](int64_t) { return r.v; });
}

// Both counts at least 1.
void bounded(SeriesWriter& w, const Ramp& r) {
    if (r.nb == 0 && r.na == 0) {
        w.put(r.t0, 0.0);
        return;
    }
    const int64_t ws = r.ws();
    const int64_t we = r.we();
    if (r.grow_before == r.grow_after) {
        // One straight ramp across the window.
        const double d = static_cast<double>(pos_add(r.nb, r.na));
        if (r.grow_before) w.run(ws, we, [&](int64_t i) { return saturate(r.v * at(i, ws) / d); });
        else w.run(ws, we, [&](int64_t i) { return saturate(r.v * at(we, i) / d); });
        hold(w, r, !r.grow_before, r.grow_before);
        return;
    }
    // Two ramps meeting at the occurrence: a peak or a valley.
    if (r.nb >= 1) before_ramp(w, r);
    w.put(r.t0, r.grow_before ? r.v : 0.0);
    if (r.na >= 1) after_ramp(w, r);
    const bool start_at_v = r.nb >= 1 ? !r.grow_before : r.grow_before;
    const bool end_at_v = r.na >= 1 ? r.grow_after : r.grow_before;
    hold(w, r, start_at_v, end_at_v);
}

// AFTER=ALL: the before ramp, then a line from the occurrence to the axis end.
void after_all(SeriesWriter& w, const Ramp& r) {
    if (r.nb >= 1) before_ramp(w, r);
    const double s0 = r.nb >= 1 && r.grow_before ? r.v : 0.0;
    const double m = static_cast<double>(std::max<int64_t>(r.nb, 1));
    w.run(r.t0, w.points() - 1, [&](int64_t i) { return saturate(s0 + saturate(r.sa * r.v * at(i, r.t0) / m)); });
    if (r.nb >= 1 && !r.grow_before && r.hold) w.run(0, pos_add(r.ws(), -1), [&](int64_t) { return r.v; });
}

// BEFORE=ALL: a line from the axis start to the occurrence, then the after
// ramp; `zero_after` writes 0 right after a peak's window.
void before_all(SeriesWriter& w, const Ramp& r, bool zero_after) {
    const double e0 = r.na >= 1 && !r.grow_after ? r.v : 0.0;
    const double m = static_cast<double>(std::max<int64_t>(r.na, 1));
    w.run(0, r.t0, [&](int64_t i) { return saturate(e0 - saturate(r.sb * r.v * at(r.t0, i) / m)); });
    if (r.na >= 1) after_ramp(w, r);
    if (r.na >= 1 && r.grow_after && r.hold) w.run(pos_add(r.we(), 1), w.points() - 1, [&](int64_t) { return r.v; });
    if (zero_after && r.grow_before && !r.grow_after && r.na >= 1 && r.t0 >= 0 && r.t0 < w.points())
        w.put(pos_add(r.we(), 1), 0.0);
}

// Window case, one count ALL and equal slopes: the one ramp of the window
// extended over the whole axis on the ALL side.
void one_side_all(SeriesWriter& w, const Ramp& r, bool before_is_all) {
    const int64_t ws = r.ws();
    const int64_t we = r.we();
    const int64_t span = pos_add(r.nb, r.na);
    const double d = static_cast<double>(std::max<int64_t>(span, 1));
    const int64_t first = before_is_all ? 0 : ws;
    const int64_t last = before_is_all ? we : w.points() - 1;
    if (r.grow_before) w.run(first, last, [&](int64_t i) { return saturate(r.v * at(i, ws) / d); });
    else w.run(first, last, [&](int64_t i) { return saturate(r.v * at(we, i) / d); });
    // The other side holds VALUE where the line reaches it there.
    if (before_is_all) hold(w, r, false, r.grow_before && span >= 1);
    else hold(w, r, !r.grow_before && span >= 1, false);
}

}  // namespace

int32_t zevt_shape_ramp(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                        const SeriesAxis& axis, double* series, int64_t times, HeldCombinations* held) {
    const events::EventShapeParams& p = def->eff;
    bool window = false;
    int64_t t0 = 0;
    const Placed placed = shape_start(value, kind, def, outer, axis, &window, &t0);
    if (placed == Placed::kCannotPlace) return kEvalCannotPlace;
    if (placed == Placed::kNothing) return kEvalOk;

    Ramp r{};
    r.v = p.value;
    r.grow_before = p.before_slope == events::kSlopeGrowth;
    r.grow_after = p.after_slope == events::kSlopeGrowth;
    r.sb = r.grow_before ? 1.0 : -1.0;
    r.sa = r.grow_after ? 1.0 : -1.0;
    r.hold = p.shape == events::kShapeRamp;
    SeriesWriter w(series, axis.points, p.rule, times, held);

    if (p.before == 0 && p.after == 0) {
        // A line through 0 at the occurrence over the whole axis.
        w.run(0, axis.points - 1, [&](int64_t i) {
            return saturate((i < t0 ? r.sb : r.sa) * r.v * at(i, t0));
        });
        return w.status();
    }

    if (window) {
        int64_t ws = 0;
        int64_t we = 0;
        const Placed in_window = shape_window(value, kind, def, outer, axis, &t0, &ws, &we);
        if (in_window == Placed::kCannotPlace) return kEvalCannotPlace;
        if (in_window == Placed::kNothing) return kEvalOk;
        // A window that does not reach the occurrence on a side has no
        // length there.
        r.t0 = t0;
        r.nb = std::max<int64_t>(pos_add(t0, -ws), 0);
        r.na = std::max<int64_t>(pos_add(we, -t0), 0);
        if (p.before >= 1 && p.after >= 1) bounded(w, r);
        else if (r.grow_before == r.grow_after) one_side_all(w, r, p.before == 0);
        else if (p.after == 0) after_all(w, r);
        else before_all(w, r, false);
        return w.status();
    }

    r.t0 = t0;
    r.nb = p.before == 0 ? 0 : p.before - int64_t{1};
    r.na = p.after == 0 ? 0 : p.after - int64_t{1};
    if (p.before >= 1 && p.after >= 1) bounded(w, r);
    else if (p.after == 0) after_all(w, r);
    else before_all(w, r, true);
    return w.status();
}

}  // namespace qor::eval
