// STAND-IN: the custom-interval unit, until it is built: no name is a
// custom interval, no custom table or format can be had, and the indexers
// report a failure, so a custom interval is neither indexed nor given an
// axis.
#include <cstring>

#include "interval/custom.h"
#include "interval/detail.h"

namespace qor {

int32_t zintcus_isname(const char*, int32_t) { return 0; }

int32_t zintcus_load(IntervalSpec*, CustomIntervalTable** table) {
    if (table != nullptr) *table = nullptr;
    return 0;
}

int32_t zintcus_release(CustomIntervalTable*) { return 0; }

double zintcus_ck(IntervalSpec*, double, double) { return missing_value(); }

double zintcus_nx_begin(IntervalSpec*, double, double) { return missing_value(); }

double zintcus_nx_end(IntervalSpec*, double, double) { return missing_value(); }

double zintcus_seas(IntervalSpec*, double) { return missing_value(); }

IntervalDsEntry zintcus_lookup(IntervalDsEntry* entry, IntervalSpec*, int32_t* multiplier, int32_t* shift) {
    IntervalDsEntry empty{};
    std::memset(empty.name, ' ', sizeof empty.name);
    std::memset(empty.libref, ' ', sizeof empty.libref);
    std::memset(empty.member, ' ', sizeof empty.member);
    if (entry != nullptr) *entry = empty;
    if (multiplier != nullptr) *multiplier = -1;
    if (shift != nullptr) *shift = -1;
    return empty;
}

int32_t zintcus_fmt(IntervalSpec*, char*, int16_t* length, int16_t* width, int16_t* short_width) {
    if (length != nullptr) *length = 0;
    if (width != nullptr) *width = 0;
    if (short_width != nullptr) *short_width = 0;
    return -1;
}

int32_t zintcus_idx(SeriesAxis*, const char*, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                    int32_t*, double*, double*) {
    return -1;
}

int32_t zintcus_idx64(SeriesAxis*, const char*, int64_t, int64_t*, int64_t*, int32_t*, int32_t*, int32_t*, int64_t*,
                      int64_t*, double*, double*) {
    return -1;
}

}  // namespace qor
