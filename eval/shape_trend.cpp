/*
 * Draws the polynomial, inverse and log trends over the span of one occurrence. Each entry point
 * first places the occurrence at t0 through the timing functions. trend_span then turns t0 into
 * the span [s, e], narrowed by shape_window in the window case. A SeriesWriter combines one value
 * per position by the definition's rule and reports the status. Poly values are measured from t0,
 * and inverse and log values count positions from s.
 */
#include "eval/shape_trend.h"

#include <cmath>

#include "eval/evaluate_status.h"
#include "eval/power.h"
#include "eval/shape_ramp_span.h"
#include "eval/timing.h"
#include "eval/window.h"

namespace qor::eval {

namespace {

// The span [s, e] of an occurrence at t0; Placed::kDraw when there is one.
Placed trend_span(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                  const SeriesAxis& axis, int64_t t0, int64_t* s, int64_t* e) {
    const events::EventShapeParams& p = def->eff;
    // With both sides ALL, the span is the whole axis and no window is built.
    if (p.before == 0 && p.after == 0) {
        *s = 0;
        *e = axis.points - 1;
        return Placed::kDraw;
    }
    // The counts include the occurrence's own point, so before = 3 gives ws = t0 - 2.
    int64_t ws = pos_add(t0, 1 - int64_t{p.before});
    int64_t we = pos_add(t0, int64_t{p.after} - 1);
    if (shape_window_case(def, outer, axis)) {
        int64_t placed_t0 = 0;
        // Only the narrowed ends ws and we are used from here. kNothing and kCannotPlace pass back
        // to the caller, which maps them through status_of.
        const Placed placed = shape_window(value, kind, def, outer, axis, &placed_t0, &ws, &we);
        if (placed != Placed::kDraw) return placed;
    }
    *s = p.before == 0 ? 0 : ws;
    *e = p.after == 0 ? axis.points - 1 : we;
    return Placed::kDraw;
}

int32_t status_of(Placed placed) { return placed == Placed::kCannotPlace ? kEvalCannotPlace : kEvalOk; }

}  // namespace

int32_t zevt_shape_poly(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                        int32_t degree, const SeriesAxis& axis, double* series) {
    // On an observation axis, only observation-number timings are drawn, and any other kind
    // returns kEvalOk with nothing written.
    if (zevt_axis_is_obs(axis) && kind != events::kTimingObs) return kEvalOk;
    const bool window = shape_window_case(def, outer, axis);
    int64_t code = 0;
    double shifted = 0;
    const int64_t t0 = zevt_timing_start(def, outer, value, kind, axis, &code, &shifted);
    // With no start, a window case cannot be placed, while a plain case just draws nothing.
    if (code == kIndexUnmappable || (window && code == kIndexNoStart)) return kEvalCannotPlace;
    if (code == kIndexNoStart) return kEvalOk;

    int64_t s = 0;
    int64_t e = 0;
    const Placed placed = trend_span(value, kind, def, outer, axis, t0, &s, &e);
    if (placed != Placed::kDraw) return status_of(placed);
    const double v = def->eff.value;
    const double d = degree;
    SeriesWriter w(series, axis.points, def->eff.rule);
    // The offset is negative before t0. For example, degree 2 at i = t0 - 3 gives 9 * v.
    w.run(s, e, [&](int64_t i) { return saturate(v * zmath_pow(static_cast<double>(pos_add(i, -t0)), d)); });
    return w.status();
}

int32_t zevt_shape_invlog(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                          const SeriesAxis& axis, double* series) {
    const events::EventShapeParams& p = def->eff;
    if (p.shape != events::kShapeInverse && p.shape != events::kShapeLog) return kEvalShapeNotHandled;
    if (zevt_axis_is_obs(axis) && kind != events::kTimingObs) return kEvalOk;
    const bool window = shape_window_case(def, outer, axis);
    int64_t t0 = 0;
    if (window) {
        int64_t code = 0;
        double shifted = 0;
        t0 = zevt_timing_start(def, outer, value, kind, axis, &code, &shifted);
        // Unlike in poly, a missing start here refuses placement even though a window was
        // requested.
        if (code == kIndexUnmappable || code == kIndexNoStart) return kEvalCannotPlace;
    } else {
        const Placed placed = shape_plain_index(value, kind, def, axis, true, false, &t0);
        if (placed != Placed::kDraw) return status_of(placed);
    }

    int64_t s = 0;
    int64_t e = 0;
    const Placed placed = trend_span(value, kind, def, outer, axis, t0, &s, &e);
    if (placed != Placed::kDraw) return status_of(placed);
    const double v = p.value;
    SeriesWriter w(series, axis.points, p.rule);
    if (p.shape == events::kShapeInverse) {
        // k = i - s + 1, so with s = 5 and i = 7 the value is v / 3.
        w.run(s, e, [&](int64_t i) { return v / static_cast<double>(pos_add(pos_add(i, -s), 1)); });
    } else {
        // The first position of the span gives ln 1 = 0.
        w.run(s, e, [&](int64_t i) { return saturate(v * std::log(static_cast<double>(pos_add(pos_add(i, -s), 1)))); });
    }
    return w.status();
}

}  // namespace qor::eval
