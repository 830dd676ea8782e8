#include "eval/shape_dispatch.h"

#include "eval/evaluate_status.h"
#include "eval/shape_point.h"

namespace qor::eval {

int32_t zevt_draw_shape(int32_t shape, double value, int32_t kind, const events::EventDef* def,
                        const events::EventDef* outer, const SeriesAxis& axis, double* series) {
    switch (shape) {
        case events::kShapePoint:
        case events::kShapeLs:
            // The own operation hands over to the outer one when the outer
            // definition brings a window.
            return zevt_shape_point(value, kind, def, outer, axis, series);
        case events::kShapeRamp:
        case events::kShapeTr:
        case events::kShapeTc:
        case events::kShapeLinear:
        case events::kShapeQuad:
        case events::kShapeCubic:
        case events::kShapeInverse:
        case events::kShapeLog:
            // STAND-IN: RAMP, TR, TC and the trend shapes are not built yet;
            // each occurrence draws nothing and reports the shape as not
            // handled.
            return kEvalShapeNotHandled;
        default:
            return kEvalShapeNotHandled;
    }
}

}  // namespace qor::eval
