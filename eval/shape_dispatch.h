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
// operation's status. A shape outside 1 to 10 gives kEvalShapeNotHandled
// and draws nothing.
int32_t zevt_draw_shape(int32_t shape, double value, int32_t kind, const events::EventDef* def,
                        const events::EventDef* outer, const SeriesAxis& axis, double* series);

// Draws one occurrence of RAMP, TR or TC as `times` occurrences placed
// alike (shape_place) would be drawn one after the other, bit for bit, for
// a rule of 1 to 8; other shapes and rules are drawn `times` times over.
// With `held` (for the series and the definition's rule), RAMP and TR hold
// their combinations back there.
class HeldCombinations;
int32_t zevt_draw_shape_times(int32_t shape, double value, int32_t kind, const events::EventDef* def,
                              const events::EventDef* outer, const SeriesAxis& axis, double* series, int64_t times,
                              HeldCombinations* held = nullptr);

// Whether zevt_draw_shape_times draws `times` occurrences at once.
bool draws_placed_alike_at_once(int32_t shape, int32_t rule);

// How many drawings zevt_draw_shape_times has made on this thread so far
// (occurrences drawn at once count as one).
int64_t shape_draws_made();

}  // namespace qor::eval
