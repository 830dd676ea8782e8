// One pass over an evaluated series.
#include "eval/check.h"

#include <cmath>
#include <limits>

namespace qor::eval {

// The loop keeps four lanes of running figures (points i, i+1, i+2, i+3
// apart), written as selects so that it is built with vector instructions,
// and merges the lanes at the end. A lane's smallest non-zero magnitude is
// infinity until it meets one. Over a series without missing values the
// figures equal those of one value after another.
QOR_PROCESSOR_VARIANTS int32_t zevt_eval_check(SeriesCheck* c) {
    c->all_zero = 1;
    c->constant = 1;
    c->largest = 0;
    c->smallest_nonzero = 0;
    if (c->count <= 0) return kEvalEmptySeries;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr int kLanes = 4;
    const double* s = c->series;
    const int64_t n = c->count;
    double lo[kLanes];
    double hi[kLanes];
    double small[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        lo[l] = s[0];
        hi[l] = s[0];
        small[l] = kInf;
    }
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int l = 0; l < kLanes; ++l) {
            const double v = s[i + l];
            lo[l] = v < lo[l] ? v : lo[l];
            hi[l] = v > hi[l] ? v : hi[l];
            const double m = std::fabs(v);
            const double candidate = m != 0 ? m : kInf;
            small[l] = candidate < small[l] ? candidate : small[l];
        }
    for (; i < n; ++i) {
        const double v = s[i];
        lo[0] = v < lo[0] ? v : lo[0];
        hi[0] = v > hi[0] ? v : hi[0];
        const double m = std::fabs(v);
        const double candidate = m != 0 ? m : kInf;
        small[0] = candidate < small[0] ? candidate : small[0];
    }
    for (int l = 1; l < kLanes; ++l) {
        lo[0] = lo[l] < lo[0] ? lo[l] : lo[0];
        hi[0] = hi[l] > hi[0] ? hi[l] : hi[0];
        small[0] = small[l] < small[0] ? small[l] : small[0];
    }
    c->all_zero = lo[0] == 0 && hi[0] == 0 ? 1 : 0;
    c->constant = lo[0] == hi[0] ? 1 : 0;
    c->largest = std::fmax(std::fabs(lo[0]), std::fabs(hi[0]));
    // A lane still at infinity met no non-zero magnitude, unless that
    // magnitude was infinity itself.
    c->smallest_nonzero = small[0] == kInf && c->all_zero != 0 ? 0 : small[0];
    return 0;
}

}  // namespace qor::eval
