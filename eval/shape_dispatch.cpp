/*
 * Routes one occurrence to the drawing operation its shape selects and counts drawings made on
 * each thread. zevt_draw_shape_times either repeats zevt_draw_shape `times` times, or, for RAMP,
 * TR and TC under a rule from kRuleAdd to kRuleOr, makes one call that takes `times` itself. That
 * single call counts as one drawing.
 */
#include "eval/shape_dispatch.h"

#include "eval/evaluate_status.h"
#include "eval/shape_point.h"
#include "eval/shape_ramp.h"
#include "eval/shape_tc.h"
#include "eval/shape_trend.h"

namespace qor::eval {

namespace {

// One counter per thread, read by shape_draws_made; the repeating path adds `times` to it and the
// at-once path adds one.
thread_local int64_t draws_made = 0;

}  // namespace

int64_t shape_draws_made() { return draws_made; }

bool draws_placed_alike_at_once(int32_t shape, int32_t rule) {
    return (shape == events::kShapeRamp || shape == events::kShapeTr || shape == events::kShapeTc) &&
           rule >= events::kRuleAdd && rule <= events::kRuleOr;
}

int32_t zevt_draw_shape_times(int32_t shape, double value, int32_t kind, const events::EventDef* def,
                              const events::EventDef* outer, const SeriesAxis& axis, double* series, int64_t times,
                              HeldCombinations* held) {
    // Repeating is chosen for a single occurrence with nothing to hold back, and for any shape or
    // rule that cannot draw several at once; on that path `held` is not used. def is dereferenced
    // here, so it must point to a definition.
    if ((times == 1 && held == nullptr) || !draws_placed_alike_at_once(shape, def->eff.rule)) {
        int32_t status = kEvalOk;
        // Only the last call's status survives; with times of 0 no call is made and kEvalOk is
        // returned.
        for (int64_t k = 0; k < times; ++k) status = zevt_draw_shape(shape, value, kind, def, outer, axis, series);
        draws_made += times;
        return status;
    }
    ++draws_made;
    // TC takes `times` but not `held`, so held combinations reach only RAMP and TR.
    if (shape == events::kShapeTc) return zevt_shape_tc(value, kind, def, outer, axis, series, times);
    return zevt_shape_ramp(value, kind, def, outer, axis, series, times, held);
}

int32_t zevt_draw_shape(int32_t shape, double value, int32_t kind, const events::EventDef* def,
                        const events::EventDef* outer, const SeriesAxis& axis, double* series) {
    // A shape with no case below returns kEvalShapeNotHandled and leaves series untouched.
    switch (shape) {
        case events::kShapePoint:
        case events::kShapeLs:
            // The own operation hands over to the outer one when the outer
            // definition brings a window.
            return zevt_shape_point(value, kind, def, outer, axis, series);
        case events::kShapeRamp:
        case events::kShapeTr:
            return zevt_shape_ramp(value, kind, def, outer, axis, series);
        case events::kShapeTc:
            return zevt_shape_tc(value, kind, def, outer, axis, series);
        case events::kShapeLinear:
            // The three trends share one operation, told apart by the degree argument: 1 for
            // LINEAR, 2 for QUAD, 3 for CUBIC.
            return zevt_shape_poly(value, kind, def, outer, 1, axis, series);
        case events::kShapeQuad:
            return zevt_shape_poly(value, kind, def, outer, 2, axis, series);
        case events::kShapeCubic:
            return zevt_shape_poly(value, kind, def, outer, 3, axis, series);
        case events::kShapeInverse:
        case events::kShapeLog:
            return zevt_shape_invlog(value, kind, def, outer, axis, series);
        default:
            return kEvalShapeNotHandled;
    }
}

}  // namespace qor::eval
