// Order-statistic selection: the values of given ranks of an array of
// doubles (optionally the value of the following rank too) without sorting
// the whole array. The array is reordered in place; optional weights turn
// ranks into positions on the cumulative weight, and an optional payload of
// fixed-size elements moves in step with the values.
#pragma once

#include <cstdint>

namespace qor {

// Results of the selection.
inline constexpr int32_t kSelectOk = 0;
inline constexpr int32_t kSelectBadArguments = -1;
inline constexpr int32_t kSelectNoWeight = -2;

// out[k] receives the value of rank ranks[k] (0-based position in ascending
// order; -1 gives the minimum). next_out[k], when given, receives the value
// of rank ranks[k] + 1 (the maximum itself for rank n - 1). Ranks must be
// non-decreasing, from -1 to n - 1 (with weights too). With weights each
// value counts weight * n / (sum of weights), and a rank is the smallest
// value at which the cumulative scaled weight reaches rank + 1. Values,
// weights and payload (element_size bytes per element) are permuted by the
// same permutation; a payload needs a scratch element. A NaN (missing
// value) may take part: the smallest and largest ranks see every NaN as one
// group of equal values below every number; elsewhere a NaN's place is not
// promised.
// Results: 0, -1 bad arguments, -2 weights summing to 1e-12 or
// less.
int32_t zts_select_ranks(int32_t n, double* values, double* weights, int32_t rank_count, const double* ranks,
                         double* out, double* next_out, void* payload, int32_t element_size, void* scratch);
// The same for arrays of 2^31 values or more.
int32_t zts_select_ranks64(int64_t n, double* values, double* weights, int32_t rank_count, const double* ranks,
                           double* out, double* next_out, void* payload, int32_t element_size, void* scratch);

}  // namespace qor

namespace qor::series {

// Partitions a range may take with the sampled pivots before it switches to
// the median-of-medians pivot. Negative: the default, which grows with the
// logarithm of the array's size; 0 uses the guaranteed pivot from the first
// partition on (the results are the same either way). For tests and
// benchmarks that compare the two pivot rules.
void set_select_depth_limit(int32_t limit);

}  // namespace qor::series
