// The custom-interval indexers, which the time-ID indexing
// hands custom intervals to and the group reader calls to check that a
// custom interval's table reaches over the whole axis.
#pragma once

#include <cstdint>

#include "front/records.h"
#include "interval/custom.h"

namespace qor {

// Indexes the values of an axis on its custom interval: 0 when every value
// was indexed, 0x8000 no points, 128 a missing value, -1 a value (or the
// base) could not be located, -3 (-4) a period number beyond 64 (32) bits.
// With an alignment letter the axis's values are replaced by their aligned
// form. Order flags: 1 two values in one period, 2 a value in an earlier
// period than the one before it.
int32_t zintcus_idx(front::SeriesAxis* axis, const char* align, int32_t stop, int32_t* index, int32_t* relative,
                    int32_t* order_flags, int32_t* total_status, int32_t* status, int32_t* periods_after,
                    int32_t* periods_before, double* first_aligned, double* last_aligned);
// The same with 64-bit indices and counts.
int32_t zintcus_idx64(front::SeriesAxis* axis, const char* align, int64_t stop, int64_t* index,
                      int64_t* relative, int32_t* order_flags, int32_t* total_status, int32_t* status,
                      int64_t* periods_after, int64_t* periods_before, double* first_aligned,
                      double* last_aligned);

}  // namespace qor
