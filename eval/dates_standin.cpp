// STAND-IN: the occurrence listing, timing values on the axis, custom
// seasons and the collection, until they are built: every operation lists
// nothing and reports success.
#include "eval/collect.h"
#include "eval/custom_dates.h"
#include "eval/dates.h"
#include "eval/timing.h"
#include "host/missing.h"

namespace qor::eval {

// Returns the axis's first value as the start, unchanged.
double zevt_axis_start(const SeriesAxis& axis) { return axis.first_value; }
bool zevt_axis_is_obs(const SeriesAxis& axis) { return axis.interval.desc.state == kStateObs; }
// For every input, sets *raw to 0 when raw is given and returns kIndexUnmappable, so callers see
// no time value mapped to an axis index.
int64_t zevt_timing_index(double, int32_t, const SeriesAxis&, int64_t* raw) {
    if (raw != nullptr) *raw = 0;
    return kIndexUnmappable;
}
// Sets *count and *status to 0 and returns null; callers should look at count before reading the
// pointer.
double* zevt_timing_period_dates(double, const SeriesAxis&, const IntervalDesc&, const events::EventShapeParams&,
                                 int64_t* count, int32_t*, MemPool*, int32_t* status) {
    *count = 0;
    *status = 0;
    return nullptr;
}
// Returns 0 without writing either output pointer, so their values stay as the caller set them.
int32_t zevt_timing_align(const IntervalDesc&, const char*, int32_t, char, double*, double*) { return 0; }
int32_t zevt_timing_align_count(const IntervalDesc&, const char*, int32_t, char, double, double*, double*) {
    return 0;
}
double* zevt_timing_code_dates(int32_t, const events::EventShapeParams*, const SeriesAxis&, int64_t* count,
                               int32_t* kind, MemPool*, int32_t* status) {
    *count = 0;
    *kind = 0;
    *status = 0;
    return nullptr;
}
// Takes the block from the given pool, tagged kAllocRecord.
void* zevt_timing_alloc(MemPool* pool, int64_t bytes) { return pool_alloc(pool, bytes, kAllocRecord); }
// Passes size and flags straight to pool_free and returns 0 whatever that does.
int32_t zevt_timing_free(MemPool* pool, void* block, int64_t size, int32_t flags) {
    pool_free(pool, block, size, flags);
    return 0;
}
// Sets both week and year to the missing value and returns 15.
int32_t zevt_yearweek(double, int32_t, double* week, double* year, int32_t) {
    *week = missing_value();
    *year = missing_value();
    return 15;
}
double* zevt_timing_cus_dates(int32_t, const events::EventKeyItem&, const events::EventShapeParams*,
                              const SeriesAxis&, int64_t* count, int32_t* kind, MemPool*, int32_t* status) {
    *count = 0;
    *kind = 0;
    *status = 0;
    return nullptr;
}
// Zeroes *flag only when it is given; the other outputs are not written.
int32_t zevt_timing_collect(events::EventDef*, events::EventRepository*, const SeriesAxis&, MemPool*, double**,
                            int64_t*, int32_t**, void*, int32_t* flag) {
    if (flag != nullptr) *flag = 0;
    return 0;
}

}  // namespace qor::eval
