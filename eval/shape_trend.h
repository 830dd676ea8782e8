// The trend shapes over the span of one occurrence: LINEAR, QUAD and CUBIC
// draw VALUE * (i - t0)^d (d = 1, 2, 3), INVERSE draws VALUE / k and LOG
// VALUE * ln k, with k counting the span's positions from 1 (from the axis
// start on a BEFORE=ALL side and over the whole axis). Both counts ALL span
// the whole axis. Values that overflow saturate at +-DBL_MAX.
//
// Status: 0 when the timing kind is not an observation number on an
// observation axis, or a window cannot be built (nothing drawn);
// kEvalCannotPlace when the occurrence cannot be placed; otherwise that of
// the last combination, 0 when nothing was written.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "interval/axis.h"

namespace qor::eval {

int32_t zevt_shape_poly(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                        int32_t degree, const SeriesAxis& axis, double* series);

// kEvalShapeNotHandled, drawing nothing, for a shape other than INVERSE and LOG.
int32_t zevt_shape_invlog(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                          const SeriesAxis& axis, double* series);

}  // namespace qor::eval
