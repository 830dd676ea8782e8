// The TC shape: VALUE times TCPARM to a whole-number exponent that grows by
// one per period away from the point where the curve reaches VALUE, over
// the span of one occurrence (an ALL side runs to the axis edge; nothing is
// held beyond the span). The exponent by slope pair (before/after):
// GROWTH/GROWTH we - i, DECAY/DECAY i - ws, GROWTH/DECAY |i - t0|,
// DECAY/GROWTH max(nb, na) - |i - t0|.
//
// Powers that overflow saturate at +-DBL_MAX with the sign of the true
// value, never an infinity; a zero base to an exponent of 0 or below gives
// 0; a power without a value leaves the position as it is.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "interval/axis.h"

namespace qor::eval {

// Status: 0 when done (whatever the combinations reported, also when
// nothing was drawn or a window cannot be built), kEvalCannotPlace when the
// occurrence cannot be placed. `times` draws the occurrence as that many
// occurrences placed alike would, one after the other.
int32_t zevt_shape_tc(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                      const SeriesAxis& axis, double* series, int64_t times = 1);

// Fills series[*position .. last] with value * tcparm^(k * dir), k starting
// at *counter and advancing with the position. A negative start moves to 0
// with the counter advanced by the positions skipped; last is cut to n - 1.
// Both come back one past the run. kEvalEmptySeries (10) for an empty run,
// else the status of the last combination. Each value is combined `times`
// times.
int32_t zevt_shape_tc_fill(double* series, int64_t n, int64_t* position, int64_t last, int64_t* counter,
                           double value, double tcparm, double dir, int32_t rule, int64_t times = 1);

// The value the fill writes for one exponent (exposed for tests).
double tc_value(double value, double tcparm, int64_t exponent);

}  // namespace qor::eval
