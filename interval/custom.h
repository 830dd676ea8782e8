// Custom intervals (kind 65): the operations the general interval code hands
// kind 65 to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interval/axis.h"
#include "interval/interval.h"

namespace qor {

// One entry of the INTERVALDS option: an interval name and its data set.
struct IntervalDsEntry {
    int16_t name_length;    // 0: as written in the option (not cut)
    char name[32];          // 2: blank-padded, cut at 32
    int16_t libref_length;  // 34
    char libref[32];        // 36
    int16_t member_length;  // 68
    char member[32];        // 70
};
static_assert(offsetof(IntervalDsEntry, name) == 2);
static_assert(offsetof(IntervalDsEntry, libref_length) == 34);
static_assert(offsetof(IntervalDsEntry, libref) == 36);
static_assert(offsetof(IntervalDsEntry, member_length) == 68);
static_assert(offsetof(IntervalDsEntry, member) == 70);
static_assert(sizeof(IntervalDsEntry) == 102);

// 65 when the extension knows the name (case as written), 0 when it does not,
// a negative status when the extension object cannot be made.
int32_t zintcus_isname(const char* name, int32_t length);
// Loads the table of the interval of `spec` into *table (null first); 0 or a
// negative status.
int32_t zintcus_load(IntervalSpec* spec, CustomIntervalTable** table);
// Releases a table; the result of the table's release routine.
int32_t zintcus_release(CustomIntervalTable* table);
// Periods from the period of `from` to that of `to`.
double zintcus_ck(IntervalSpec* spec, double from, double to);
// BEGIN of the period n periods after the value's period.
double zintcus_nx_begin(IntervalSpec* spec, double value, double n);
// END of that period.
double zintcus_nx_end(IntervalSpec* spec, double value, double n);

// Seasonality of a custom interval: the largest SEASON of its data set, or
// missing.
double zintcus_seas(IntervalSpec* spec, double value);
// The INTERVALDS entry of the interval of `spec` (its name upper-cased in
// place); multiplier and shift out are -1 when no entry matched.
IntervalDsEntry zintcus_lookup(IntervalDsEntry* entry, IntervalSpec* spec, int32_t* multiplier, int32_t* shift);

// Default display format of a custom interval from its data set; 0, or -1
// with the length and both widths 0.
int32_t zintcus_fmt(IntervalSpec* spec, char* name, int16_t* length, int16_t* width, int16_t* short_width);

// Indexes the values of an axis on its custom interval: 0 when every value
// was indexed, 0x8000 no points, 128 a missing value, -1 a value (or the
// base) could not be located, -3 (-4) a period number beyond 64 (32) bits.
// With an alignment letter the axis's values are replaced by their aligned
// form. Order flags: 1 two values in one period, 2 a value in an earlier
// period than the one before it. The time-ID indexing hands custom
// intervals to it; the group reader calls it to check that a custom
// interval's table reaches over the whole axis.
int32_t zintcus_idx(SeriesAxis* axis, const char* align, int32_t stop, int32_t* index, int32_t* relative,
                    int32_t* order_flags, int32_t* total_status, int32_t* status, int32_t* periods_after,
                    int32_t* periods_before, double* first_aligned, double* last_aligned);
// The same with 64-bit indices and counts.
int32_t zintcus_idx64(SeriesAxis* axis, const char* align, int64_t stop, int64_t* index, int64_t* relative,
                      int32_t* order_flags, int32_t* total_status, int32_t* status, int64_t* periods_after,
                      int64_t* periods_before, double* first_aligned, double* last_aligned);

}  // namespace qor
