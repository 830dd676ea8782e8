// One pass over an evaluated series.
#include "eval/check.h"

#include <cmath>

namespace qor::eval {

int32_t zevt_eval_check(SeriesCheck* c) {
    c->all_zero = 1;
    c->constant = 1;
    c->largest = 0;
    c->smallest_nonzero = 0;
    if (c->count <= 0) return kEvalEmptySeries;
    const double* s = c->series;
    double lo = s[0];
    double hi = s[0];
    double small = std::fabs(s[0]);
    for (int64_t i = 1; i < c->count; ++i) {
        const double v = s[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        const double m = std::fabs(v);
        if (m != 0 && (small == 0 || m < small)) small = m;
    }
    c->all_zero = lo == 0 && hi == 0 ? 1 : 0;
    c->constant = lo == hi ? 1 : 0;
    c->largest = std::fmax(std::fabs(lo), std::fabs(hi));
    c->smallest_nonzero = small;
    return 0;
}

}  // namespace qor::eval
