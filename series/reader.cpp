/*
 * Implements the single-data-set reader's operation table and the helpers the front end calls.
 * ZTSInCreate installs either a pool-allocated copy of the constant table kSingleOps or the
 * multi-data-set reader, and the setters store interval, accumulation and seasonality in the
 * time-ID block. For each group, ZTSInResetGroup clears the counters and marks the previous time
 * missing. ZTSInRowTime then books one time per row into the growing row-time array, checking
 * order, repeats, gaps and the 32-bit span.
 */
#include "series/reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/services.h"
#include "interval/custom.h"
#include "series/reader_ops.h"

namespace qor {

namespace {


// Fills the slots in their fixed order at compile time; slot 0 stays null, as the single-data-set
// table has it.
constexpr ZTSInputOps make_single_ops() {
    ZTSInputOps t{};
    t.setup = &ZTSInSetup;
    t.open_work = &ZTSInOpenWork;
    t.set_vars = &ZTSInSetVars;
    t.set_id_var = &ZTSInSetIdVar;
    t.set_missing = &ZTSInSetMissing;
    t.set_start = &ZTSInSetStart;
    t.set_end = &ZTSInSetEnd;
    t.set_cut_date = &ZTSInSetCutDate;
    t.set_interval = &ZTSInSetInterval;
    t.set_align = &ZTSInSetAlign;
    t.set_accumulate = &ZTSInSetAccumulate;
    t.extend = &ZTSInExtend;
    t.read_row = &ZTSInReadRow;
    t.row_addr = &ZTSInRowAddr;
    t.accum_var = &ZTSInAccumVar;
    t.get_series = &ZTSInGetSeries;
    t.get_acc_var_ptr = &ztsGetAccVarPtr;
    t.by_step = &ZTSInByStep;
    t.read_group = &ZTSInReadGroup;
    t.release = &ZTSInRelease;
    t.is_id_var = &ZTSInIsIdVar;
    t.find_var = &ZTSInFindVar;
    t.add_var = &ZTSInAddVar;
    t.is_by_var = &ZTSInIsByVar;
    t.set_num_vars = &ZTSInSetNumVars;
    t.set_id_format = &ZTSInSetIdFormat;
    t.set_opt27 = &ZTSInSetOpt27;
    t.set_opt28 = &ZTSInSetOpt28;
    t.adopt_by_vars = &ZTSInAdoptByVars;
    t.match_by = &ZTSInMatchBy;
    t.set_seasonality = &ZTSInSetSeasonality;
    return t;
}

constexpr ZTSInputOps kSingleOps = make_single_ops();

// The row's observation number, asked of the kernel.
int32_t kernel_obs_number(ZTSInput* r) {
    // Asked for every row: only the answer's own bytes are cleared.
    alignas(8) uint8_t answer[kObsNumberBufferBytes];
    // If the kernel writes nothing, the number read back is 0 rather than leftover bytes of the
    // uninitialised buffer.
    std::memset(answer + kObsNumberOffset, 0, sizeof(int32_t));
    HostReadRequest request{};
    request.handle = r->ds.request.handle;
    request.buffer = answer;
    request.code = kRequestObsNumber;
    host::host_ds_request(&request, answer);
    int32_t number;
    std::memcpy(&number, answer + kObsNumberOffset, sizeof number);
    return number;
}

// Doubles the row times. The growth unit is the rows per block; a unit
// that would not make room for the row (never set, or out of step with the
// capacity) is doubled until it does.
int32_t grow_row_times(ZTSInput* r) {
    const int64_t unit = r->rows_per_block;
    // Example: rows_per_block 16 with 40 rows gives 32, then 64, the first doubling above the
    // rows; a unit of 0 starts from 2.
    int64_t grown = 2 * std::max<int64_t>(unit, 1);
    while (grown <= r->rows) grown *= 2;
    if (grown > INT32_MAX) return kZtsNoMemory;
    const int64_t old_bytes = unit > 0 ? 8 * unit : -1;
    void* p = host::host_pool_realloc(r->allocator, r->tid.row_times, old_bytes, 8 * grown, 4);
    if (p == nullptr) return kZtsNoMemory;
    r->tid.row_times = static_cast<double*>(p);
    r->rows_per_block = static_cast<int32_t>(grown);
    r->tid.row_capacity = static_cast<int32_t>(grown);
    return 0;
}

}  // namespace

const ZTSInputOps& ZTSInSingleOps() { return kSingleOps; }

int32_t ZTSInInstall(ZTSInput* reader, const DataSetPart* item) {
    // Each reader gets its own copy of the table from its pool. Without an allocator or memory,
    // ops is left null, so the failure shows there as well as in the result.
    void* table = reader->allocator != nullptr ? pool_alloc(reader->allocator, sizeof(ZTSInputOps), kAllocStepList)
                                               : nullptr;
    if (table == nullptr) {
        reader->ops = nullptr;
        return kZtsNoMemory;
    }
    std::memcpy(table, &kSingleOps, sizeof kSingleOps);
    reader->ops = static_cast<ZTSInputOps*>(table);
    if (item != nullptr) std::memcpy(&reader->ds, item, sizeof(DataSetPart));
    return 0;
}

int32_t ZTSInCreate(ZTSInput* reader, const DataSetPart* item, int32_t extras, const DataSetPart* const* extra_items) {
    if (extras == 0) return ZTSInInstall(reader, item);
    return ZTSMultiInstall(reader, item, extras, extra_items);
}

void ZTSInSetAllocator(ZTSInput* reader, MemPool* allocator) { reader->allocator = allocator; }

int32_t ZTSInPeriodCount(const ZTSInput* reader) { return reader->axis.period_count; }

int32_t ZTSInAccumCode(const ZTSInput* reader) { return reader->acc_code; }

IntervalSpec* ZTSInIntervalSpec(IntervalSpec* spec, const ZTSInput* reader) {
    std::memset(spec, 0, sizeof *spec);
    spec->desc = reader->tid.interval;
    spec->seasonality = reader->tid.seasonality;
    return spec;
}

void ZTSInSetInterval(ZTSInput* reader, const IntervalDesc* desc) {
    TimeIdBlock& t = reader->tid;
    t.interval = *desc;
    // The descriptor's name length is clamped to its own field before copying, and set_text clamps
    // it again to the blank-padded name field.
    series::set_text(t.interval_name, desc->name,
                     std::clamp<int32_t>(desc->name_length, 0, static_cast<int32_t>(sizeof desc->name)));
    char name[32];
    std::memset(name, ' ', sizeof name);
    int16_t length = 0, width = 0, short_width = 0;
    zintfmt(desc, name, &length, &width, &short_width);
    series::set_text(t.format_name, name, length);
    t.format_width = width;
    t.format_width2 = short_width;
    // Only a non-empty format name is looked up; otherwise format_id keeps its previous value.
    if (t.format_name.length > 0)
        host::host_fmt_lookup(host::context(), t.format_name.text, t.format_name.length, 70, nullptr, &t.format_id);
    if (desc->state == kStateSeconds) t.datetime = 1;
}

int32_t ZTSInSetAccumulate(ZTSInput* reader, int32_t code) {
    reader->acc_code = code;
    return ztsaccname(static_cast<uint32_t>(code), &reader->acc_keyword, &reader->acc_label);
}

void ZTSInSetSeasonality(ZTSInput* reader, int32_t seasonality) { reader->tid.seasonality = seasonality; }

void ZTSInResetGroup(ZTSInput* r) {
    r->rows = 0;
    r->rows_with_values = 0;
    r->first_obs = 0;
    r->last_obs = 0;
    r->beyond_bound = 0;
    r->repeats = 0;
    r->gaps = 0;
    r->smallest = 0.0;
    r->largest = 0.0;
    r->reordered = 0;
    // prev_time becomes missing so that ZTSInRowTime takes the next booked row as the group's
    // first and seeds smallest and largest from it.
    r->tid.id_value = missing_value();
    r->tid.prev_time = missing_value();
    r->obs_from_kernel = 1;
}

int32_t ZTSInRowTime(ZTSInput* r) {
    TimeIdBlock& t = r->tid;

    const int32_t obs = r->obs_from_kernel != 0 ? kernel_obs_number(r) : r->obs_number + 1;
    r->obs_number = obs;
    if (r->rows == 0) r->first_obs = obs;
    r->last_obs = obs;

    // rows is the index this row's time goes to, and the caller counts the row only afterwards, so
    // the array needs rows + 1 entries.
    if (r->rows >= t.row_capacity) {
        const int32_t rc = grow_row_times(r);
        if (rc != 0) return rc;
    }

    // The first row booked since the group was reset (rows filtered out by
    // START= or END= included): the previous time is still missing.
    const bool first = is_coded_missing(t.prev_time);
    double time;
    if (t.id_var <= 0) {
        // Without an ID variable, the row's time is the value zintnx2 gives for an offset of rows
        // intervals from 0, and it is written back as the row's ID value.
        time = zintnx2(&t.interval, 0.0, r->rows);
        t.id_value = time;
    } else {
        time = t.id_value;
        if (is_not_finite(time)) return kZtsMissingTime;
        if (r->rows > 0) {
            if (t.unsorted_ok != 0) {
                // For unsorted IDs only the span matters, so the count runs over the longer
                // stretch to the extremes. For example, smallest 10, largest 20 and time 5 counts
                // from 5 to 20, so the whole extent must stay below 2^31 - 1 intervals.
                const double n = std::fabs(r->smallest - time) > std::fabs(r->largest - time)
                                     ? zintck2(&t.interval, r->smallest, time)
                                     : zintck2(&t.interval, time, r->largest);
                if (is_not_finite(n)) return kZtsCountFailed;
                if (n >= 2147483647.0) return kZtsSpanTooLarge;
            } else {
                if (time < r->largest) return kZtsNotAscending;
                // Custom intervals are only checked for order by value. For other intervals, the
                // truncated count of intervals from the previous time decides: 0 is a repeat, a
                // negative count is out of order, and more than 1 is a gap.
                if (t.interval.kind != kIntCustom) {
                    const double n = zintck2(&t.interval, t.prev_time, time);
                    if (is_not_finite(n)) return kZtsCountFailed;
                    if (n >= 2147483647.0) return kZtsSpanTooLarge;
                    const double k = std::trunc(n);
                    if (k == 0.0) ++r->repeats;
                    else if (k < 0.0) return kZtsNotAscending;
                    else if (k > 1.0) ++r->gaps;
                }
            }
        }
    }

    t.prev_time = time;
    t.row_times[r->rows] = time;

    if (t.unsorted_ok != 0) {
        if (first) {
            r->smallest = time;
            r->largest = time;
        } else {
            if (time > r->largest) {
                r->largest = time;
                r->reordered = 1;
            }
            if (time < r->smallest) {
                r->smallest = time;
                r->reordered = 1;
            }
            if (time == r->largest) ++r->repeats;
        }
    } else {
        // Sorted IDs never decrease, so the latest time is the largest; the smallest is set only
        // on the group's first row.
        r->largest = time;
        if (first) r->smallest = time;
    }
    return 0;
}

int32_t ztsdsinit(DataSetPart* part, void* handle) {
    part->request.handle = handle;
    host::host_ds_attr(handle, 11, part->libref);
    host::host_ds_attr(handle, 12, &part->member);
    host::host_ds_attr(handle, 14, &part->label);
    // Only the last request's result is returned; the results for attributes 11, 12 and 14 are not
    // checked.
    return host::host_ds_attr(handle, 81, &part->full_name_length);
}

}  // namespace qor
