// The RAMP and TR shapes: a straight-line change of level between 0 and
// VALUE around one occurrence, rising (GROWTH) or falling (DECAY) over the
// BEFORE and AFTER durations. RAMP holds VALUE beyond the window on a side
// where the line reaches it; TR draws the window only. Both counts ALL draw
// a line through 0 at the occurrence over the whole axis.
//
// Status: 0 when done (also when nothing was drawn or a window cannot be
// built), kEvalCannotPlace when the occurrence cannot be placed (also on an
// axis without a start in the window case), otherwise that of the last
// combination (kEvalBadRule for a rule outside 1 to 8).
#pragma once

#include <cstdint>

#include "events/store.h"
#include "interval/axis.h"

namespace qor::eval {

//
// `times` draws the occurrence as that many occurrences placed alike
// would, one after the other; with `held` (for the series and rule), the
// combinations are held back there.
class HeldCombinations;
int32_t zevt_shape_ramp(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                        const SeriesAxis& axis, double* series, int64_t times = 1, HeldCombinations* held = nullptr);

}  // namespace qor::eval
