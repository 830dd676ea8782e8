// The one place where a definition's shape chooses the operation that draws
// an occurrence: POINT and LS, RAMP and TR, TC, the trends (LINEAR, QUAD,
// CUBIC with their degree) and INVERSE and LOG.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "interval/axis.h"

namespace qor::eval {

// The signature every shape operation has: the occurrence value and its
// timing kind, the evaluated definition, the outer definition (the one a
// key names; none for timing values and predefined codes), the axis and
// the series to combine into.
using ShapeOperation = int32_t (*)(double value, int32_t kind, const events::EventDef* def,
                                   const events::EventDef* outer, const SeriesAxis& axis, double* series);

// Draws one occurrence with the operation of `shape` (1 to 10); the
// operation's status. A shape outside 1 to 10, or one whose operation is
// not built in, gives kEvalShapeNotHandled and draws nothing.
int32_t zevt_draw_shape(int32_t shape, double value, int32_t kind, const events::EventDef* def,
                        const events::EventDef* outer, const SeriesAxis& axis, double* series);

}  // namespace qor::eval
