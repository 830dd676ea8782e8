// Internals of the selection that tests reach.
#pragma once

#include <cstdint>

namespace qor::series {

// Partitions an unweighted range may take with the sampled pivots before it
// switches to the median-of-medians pivot. Negative: the default, which
// grows with the logarithm of the array's size; 0 uses the guaranteed pivot
// from the first partition on (the results are the same either way).
void set_select_depth_limit(int32_t limit);

}  // namespace qor::series
