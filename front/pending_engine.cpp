// NOT BUILT YET: stand-ins for interval operations the engine does not offer
// yet. Alignment forms the beginning, middle and end of standard intervals
// from zintnx2 (SAME gives a missing value); no interval has a season; the
// custom-interval indexer reports a failure.
#include "front/pending_engine.h"

#include <cmath>

#include "front/text.h"

namespace qor {

double zintnxa(const IntervalDesc* desc, double value, double n, const char* align, IntervalDesc*) {
    if (MissingValue::is(n)) return MissingValue::ordinary();
    const char letter = align != nullptr ? align[0] : 'B';
    const double start = zintnx2(desc, value, n);
    if (letter == 'E') {
        const double next = zintnx2(desc, value, n + 1.0);
        return MissingValue::is(next) ? next : next - 1.0;
    }
    if (MissingValue::is(start)) return start;
    if (letter == 'M') {
        const double next = zintnx2(desc, start, 1.0);
        if (MissingValue::is(next)) return next;
        return std::floor((start - 1.0 + next) * 0.5);
    }
    if (letter == 'S') return MissingValue::ordinary();
    return start;
}

int32_t zintseas(const IntervalDesc* desc, double, IntervalDesc* season, int32_t* seasonality) {
    if (season != nullptr) *season = IntervalDesc{};
    if (seasonality != nullptr) *seasonality = 0;
    return desc == nullptr || desc->kind == kIntNone ? 2 : 1;
}

int32_t zintcus_idx64(front::SeriesAxis*, const char*, int64_t, int64_t*, int64_t*, int32_t*, int32_t*, int32_t*,
                      int64_t*, int64_t*, double*, double*) {
    return -1;
}

}  // namespace qor
