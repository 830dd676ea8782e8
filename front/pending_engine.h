// NOT BUILT YET: the interval operations the front end calls that the
// interval engine does not offer yet (alignment, seasons and the custom
// interval indexer). Declared here with the engine's contracts; the
// stand-in bodies are in front/pending_engine.cpp. Remove both files when
// the engine provides these operations.
#pragma once

#include <cstdint>

#include "front/records.h"
#include "interval/interval.h"

namespace qor {

// The value n intervals from the interval of `value`, aligned by the first
// letter of `align` (B beginning, M middle, E end, S same); missing when it
// cannot be formed.
double zintnxa(const IntervalDesc* desc, double value, double n, const char* align, IntervalDesc* reference);

// Season and seasonality of an interval: 0 season found, 1 no season, 2 bad
// arguments.
int32_t zintseas(const IntervalDesc* desc, double value, IntervalDesc* season, int32_t* seasonality);

// Indexes the values of an axis on its custom interval; 0 when every value
// was indexed.
int32_t zintcus_idx64(front::SeriesAxis* axis, const char* align, int64_t stop, int64_t* index,
                      int64_t* relative, int32_t* order_flags, int32_t* total_status, int32_t* status,
                      int64_t* periods_after, int64_t* periods_before, double* first_aligned,
                      double* last_aligned);

}  // namespace qor
