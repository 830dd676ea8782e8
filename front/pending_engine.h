// NOT BUILT YET: the custom-interval indexer, which the group reader calls
// to check that a custom interval's table reaches over the whole axis.
// Declared here with its contract; the stand-in body is in
// front/pending_engine.cpp. Remove both files when the custom-interval
// unit provides it.
#pragma once

#include <cstdint>

#include "front/records.h"
#include "interval/interval.h"

namespace qor {

// Indexes the values of an axis on its custom interval; 0 when every value
// was indexed.
int32_t zintcus_idx64(front::SeriesAxis* axis, const char* align, int64_t stop, int64_t* index,
                      int64_t* relative, int32_t* order_flags, int32_t* total_status, int32_t* status,
                      int64_t* periods_after, int64_t* periods_before, double* first_aligned,
                      double* last_aligned);

}  // namespace qor
