// Every interval of a range given by an alignment letter.
#include <cmath>

#include "events/ds_timing.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/missing.h"

namespace qor::events {

double* zevtds_row_timing2(const IntervalDesc* interval, char letter, double start, double end, int64_t* count,
                           MemPool* pool, int32_t* status) {
    *count = 0;
    if (pool == nullptr) {
        *status = kTimingNoPool;
        return nullptr;
    }
    if (interval == nullptr || interval->kind == kIntNone) {
        *status = kTimingNoInterval;
        return nullptr;
    }
    // Here a reversed range is found from a negative count, meaning end's interval lies before
    // start's.
    const double steps = zintck2(interval, start, end);
    if (is_not_finite(steps)) {
        *status = kTimingNoInterval;
        return nullptr;
    }
    if (steps < 0) {
        *status = kTimingReversed;
        return nullptr;
    }
    // Always the option's limit; this function takes no caller limit.
    if (steps + 1 > static_cast<double>(zevtds_range_limit())) {
        *status = kTimingNoInterval;
        return nullptr;
    }
    const int64_t n = trunc_i64(steps) + 1;
    auto* list = static_cast<double*>(pool_alloc(pool, n * static_cast<int64_t>(sizeof(double)), kAllocList));
    after_alloc();
    if (list == nullptr) {
        *status = kTimingNoMemory;
        return nullptr;
    }
    for (int64_t i = 0; i < n; ++i) {
        const double step = static_cast<double>(i);
        double v;
        // For 'E', the value is the start of the next interval minus 1. For MONTH on dates, the
        // February 2024 interval gives Mar 1 - 1, which is Feb 29.
        if (letter == 'E') {
            v = zintnx2(interval, start, step + 1);
            if (!is_not_finite(v)) v -= 1;
        } else {
            v = zintnx2(interval, start, step);
            if (!is_not_finite(v)) {
                if (letter == 'M') {
                    const double next = zintnx2(interval, v, 1);
                    // For 'M', the value is the floor of the mean of the interval's start and last
                    // unit; for days 0 to 30 that is day 15.
                    v = is_not_finite(next) ? next : std::floor((v + next - 1) * 0.5);
                } else if (letter == 'S') {
                    v = zevtds_row_timing_place(interval, start, i);
                }
            }
        }
        // Every one of the n values is stored, missing ones included, and none is compared with
        // end.
        list[i] = v;
    }
    *count = n;
    *status = kTimingOk;
    return list;
}

}  // namespace qor::events
