// STAND-IN: the interval engine's guess of an interval from three
// values and the relation of two intervals. Until they are built, the guess
// finds no interval (so the candidate search lists none) and two intervals
// are the same only when their descriptors are equal byte for byte.
#include <cstring>

#include "series/fields.h"
#include "series/intvcand.h"

namespace qor::series {

namespace {

int32_t guess3_pending(double, double, double, IntervalDesc*) { return 1; }

double relation_pending(const IntervalDesc* a, const IntervalDesc* b) {
    return std::memcmp(a, b, sizeof *a) == 0 ? 0.0 : missing_value();
}

}  // namespace

const IntervalGuesser& engine_guesser() {
    static const IntervalGuesser g{&guess3_pending, &relation_pending};
    return g;
}

}  // namespace qor::series
