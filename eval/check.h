// The figures the output writers need of an evaluated series: whether it is
// all zero or constant, and its largest and smallest non-zero magnitudes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::eval {

struct SeriesCheck {
    const double* series;     // in: the evaluated series (no missing values)
    int64_t count;            // in
    int32_t all_zero;         // out: smallest and largest value both 0
    int32_t constant;         // out: smallest value equals the largest
    double largest;           // out: the larger magnitude of the smallest and the largest value
    double smallest_nonzero;  // out: smallest magnitude among non-zero values; 0 when all are zero
};
static_assert(offsetof(SeriesCheck, count) == 8);
static_assert(offsetof(SeriesCheck, all_zero) == 16);
static_assert(offsetof(SeriesCheck, constant) == 20);
static_assert(offsetof(SeriesCheck, largest) == 24);
static_assert(offsetof(SeriesCheck, smallest_nonzero) == 32);

// Status of a count of 0 or less.
inline constexpr int32_t kEvalEmptySeries = 10;

// Fills the outputs in one pass. 0; kEvalEmptySeries for a count of 0 or
// less, with all zero 1, constant 1 and both magnitudes 0.
int32_t zevt_eval_check(SeriesCheck* check);

}  // namespace qor::eval
