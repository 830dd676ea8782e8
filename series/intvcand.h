// Internals of the candidate-interval search: the search written over the
// two interval operations it needs (the guess from three values and the
// relation of two intervals), so the ranking can be exercised on its own.
#pragma once

#include <cstdint>

#include "interval/interval.h"

namespace qor::series {

struct IntervalGuesser {
    // 0 when an interval was found for the three consecutive values.
    int32_t (*guess3)(double a, double b, double c, IntervalDesc* out);
    // 0 when both are the same interval.
    double (*relation)(const IntervalDesc* a, const IntervalDesc* b);
};

// The operations of the interval engine.
const IntervalGuesser& engine_guesser();

// The search itself; wide selects the 64-bit form's memory.
int32_t intvcand_search(const double* values, int64_t n, int32_t duplicates, int32_t samples,
                        IntervalDesc* candidates, bool wide, const IntervalGuesser& guesser);

}  // namespace qor::series
