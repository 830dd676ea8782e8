// The custom-interval indexers on a series axis: the interval engine's
// indexer on the axis's values.
#include "front/pending_engine.h"

namespace qor {

namespace {

// The view holds pointers to the axis's own interval and values rather than copies, so any aligned
// values the engine writes land in the axis.
CustomAxis view(const front::SeriesAxis* axis) {
    return CustomAxis{axis->first_value, &axis->interval, axis->values, axis->points};
}

}  // namespace

int32_t zintcus_idx(front::SeriesAxis* axis, const char* align, int32_t stop, int32_t* index, int32_t* relative,
                    int32_t* order_flags, int32_t* total_status, int32_t* status, int32_t* periods_after,
                    int32_t* periods_before, double* first_aligned, double* last_aligned) {
    // A null axis returns -1 without calling the engine, the same code the engine uses for a value
    // it could not locate.
    if (axis == nullptr) return -1;
    return zintcus_index32(view(axis), align, stop, index, relative, order_flags, total_status, status, periods_after,
                           periods_before, first_aligned, last_aligned);
}

// Same as zintcus_idx but with 64-bit indices and counts; a null axis also returns -1.
int32_t zintcus_idx64(front::SeriesAxis* axis, const char* align, int64_t stop, int64_t* index, int64_t* relative,
                      int32_t* order_flags, int32_t* total_status, int32_t* status, int64_t* periods_after,
                      int64_t* periods_before, double* first_aligned, double* last_aligned) {
    if (axis == nullptr) return -1;
    return zintcus_index64(view(axis), align, stop, index, relative, order_flags, total_status, status, periods_after,
                           periods_before, first_aligned, last_aligned);
}

}  // namespace qor
