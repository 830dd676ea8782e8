// The single-data-set reader's operations: set-up and settings, variable
// items and BY coupling, group reading with the time axis, raw values and
// accumulated series, and the helpers outside the table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/records.h"
#include "host/calls.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/return_codes.h"
#include "series/accum.h"
#include "series/idx.h"
#include "series/reader.h"
#include "series/reader_cache.h"
#include "series/reader_ops.h"
#include "series/stats.h"
#include "series/utilfile.h"

namespace qor {

namespace {


// Raw values beyond this magnitude are stored as missing.
constexpr double kRawBound = 1.3407807929942597e152;
// The most periods an axis may hold (its bytes must fit 31 bits).
constexpr int64_t kMostPeriods = 268435455;
// Flags passed to pool_free and host_pool_realloc wherever a block is freed or resized with its
// size given as -1.
constexpr int32_t kFreeFlags = 4;
// Code passed to host_var_mark when ZTSInSetIdVar marks the ID variable.
constexpr int32_t kMarkId = 66;
// Request code passed to host_var_resolve_formats when the ID variable carries a format.
constexpr int32_t kFormatsOfVars = 70;
// Last argument to host_ds_by_list when ZTSInAdoptByVars reads back the reader's own BY list.
constexpr int32_t kByListCode = 85;
// Cap on rows per block when the data set has BY groups or an inexact count, and the block size
// when such a count is negative.
constexpr int32_t kBlockUnlimited = 16384;
// Block size when the observation count is 1 or less.
constexpr int32_t kBlockDefault = 4096;
// The performance interface's reading operation: byte 112 of its table.
constexpr int kTimerSlot = 14;
// The timer totals: the two totals, then the two readings at the start.
constexpr int kTimerTotalFirst = 0;
constexpr int kTimerTotalSecond = 1;
// ztstimerstart stores its readings here, and ztstimerstop subtracts them from its own readings.
constexpr int kTimerStartFirst = 2;
constexpr int kTimerStartSecond = 3;

// Writes only while tracing is non-zero; ZTSInOpenWork resets tracing to 0.
void trace(const ZTSInput* r, const char* text) {
    if (r->tracing != 0) host::host_log_trace(host::context(), text);
}

// Both caches come from the reader's allocator, so ZTSInRelease can free them and a later read can
// reserve them again.
void cache_free(ZTSInput* r, double*& cache) { series::cache_free(r->allocator, cache); }
bool cache_reserve(ZTSInput* r, double*& cache, int64_t doubles) {
    return series::cache_reserve(r->allocator, cache, doubles, kAllocRecord);
}

// Every slot gets the missing value, which the series code reads as no value for that period.
void fill_missing(double* v, int64_t n) { std::fill(v, v + n, missing_value()); }

// Pairs the timer's start and stop around a scope when timing is 1, so the stop also runs on every
// early return.
struct Timed {
    ZTSInput* r;
    explicit Timed(ZTSInput* reader) : r(reader) {
        if (r->timing == 1) ztstimerstart(r->timer, r->timer_totals);
    }
    ~Timed() {
        if (r->timing == 1) ztstimerstop(r->timer, r->timer_totals);
    }
};

// Reads record i of a file into a cache holding `width` doubles; the cache
// is cleared (to `blank`) when it changes record.
int32_t cached_record(ZTSInput* r, void* file, double*& cache, int32_t& cached, int32_t i, int32_t width,
                      bool blank_missing) {
    // The cache is reserved before the hit test, so it always holds at least `width` doubles.
    if (!cache_reserve(r, cache, width)) return kZtsNoMemory;
    if (cached == i) return 0;
    // Series caches start out missing and raw caches start at zero, so any values the read does
    // not fill keep those defaults.
    if (blank_missing) fill_missing(cache, width);
    else std::fill(cache, cache + width, 0.0);
    if (zts_utilfile_read(file, i, width, cache) != 0) {
        // A failed read may have filled the cache only in part, so no record counts as cached and
        // the next call reads again.
        cached = -1;
        return kZtsFileError;
    }
    cached = i;
    return 0;
}

// Reads the next record of the group and moves it into the bound buffers;
// false at the end of the group.
bool read_next_row(ZTSInput* r) {
    // A null record ends the group. The cursor then copies the bound variables into ds.values and
    // tid.id_value, which ZTSInSetup bound.
    if (host::read_next_record(r->ds) == nullptr) return false;
    host::cursor_get_row(static_cast<HostCursor*>(r->ds.cursor));
    return true;
}

void copy_name(TsName& to, const char* text, int32_t length) { series::set_text(to, text, length); }
void copy_label(TsLabel& to, const char* text, int32_t length) { series::set_text(to, text, length); }

}  // namespace

// ---------------------------------------------------------------------------
// Timers

void ztstimerstart(uint8_t* timer, int64_t* totals) {
    // The timer's interface pointer sits at byte 128. When it is null, no reading is taken and the
    // totals stay unchanged.
    void* iface = nullptr;
    std::memcpy(&iface, timer + 128, sizeof iface);
    if (iface == nullptr) return;
    using Reading = void (*)(void*, void*);
    Reading fn;
    // Fetches the reading function from slot 14 of the interface table. Calling it with timer+8
    // refreshes the two readings at timer+24 and timer+48.
    std::memcpy(&fn, static_cast<uint8_t*>(iface) + kTimerSlot * 8, sizeof fn);
    fn(iface, timer + 8);
    std::memcpy(&totals[kTimerStartFirst], timer + 24, 8);
    std::memcpy(&totals[kTimerStartSecond], timer + 48, 8);
}

void ztstimerstop(uint8_t* timer, int64_t* totals) {
    void* iface = nullptr;
    std::memcpy(&iface, timer + 128, sizeof iface);
    if (iface == nullptr) return;
    using Reading = void (*)(void*, void*);
    Reading fn;
    std::memcpy(&fn, static_cast<uint8_t*>(iface) + kTimerSlot * 8, sizeof fn);
    fn(iface, timer + 8);
    int64_t a, b;
    std::memcpy(&a, timer + 24, 8);
    std::memcpy(&b, timer + 48, 8);
    // Adds the time elapsed since the start to each total. For example, a start reading of 100 and
    // a stop reading of 130 add 30.
    totals[kTimerTotalFirst] += a - totals[kTimerStartFirst];
    totals[kTimerTotalSecond] += b - totals[kTimerStartSecond];
}

// ---------------------------------------------------------------------------
// Set-up and settings

int32_t ZTSInBlockSize(ZTSInput* r) {
    void* h = r->ds.request.handle;
    int32_t readable = 0, obs_flag = 0, inexact = 0;
    host::host_ds_attr(h, kAttrReadable, &readable);
    // A data set that cannot be read sequentially has no block size, and -1 tells ZTSInSetup to
    // refuse it.
    if (readable != 1) return -1;
    host::host_ds_attr(h, kAttrObsFromKernel, &obs_flag);
    r->obs_from_kernel = obs_flag;
    host::host_ds_attr(h, kAttrCountInexact, &inexact);
    int64_t n = 0;
    host::host_ds_attr(h, kAttrObsCount, &n);
    // Falls back to the second count attribute when the first one is not positive.
    if (n <= 0) host::host_ds_attr(h, kAttrObsCount2, &n);
    // Counts above kMostPeriods become 0, so they end up with the 4096 default.
    if (n > kMostPeriods) n = 0;
    // With BY groups or an inexact count, 100000 rows give 16384, and a negative count also gives
    // 16384. Without either, 500 rows give 500, and a count of 1 or less gives 4096.
    if (r->by_count != 0 || inexact != 0) {
        if (n < 0) return kBlockUnlimited;
        n = std::min<int64_t>(n, kBlockUnlimited);
    }
    if (n <= 1) return kBlockDefault;
    return static_cast<int32_t>(n);
}

int32_t ZTSInSetup(ZTSInput* r) {
    if (r == nullptr) return kZtsNoReader;
    const bool no_ds = r->ds.request.handle == nullptr;
    // The error codes add up. A reader with neither an allocator nor a data set returns
    // kZtsNoAllocator + kZtsNoDataSet + kZtsBadCall.
    if (r->allocator == nullptr) return kZtsNoAllocator + (no_ds ? kZtsNoDataSet : 0) + kZtsBadCall;
    if (no_ds) return kZtsNoDataSet + kZtsBadCall;
    if (r->item_count <= 0) return kZtsBadCall;
    trace(r, "Entering ZTSInSetup");
    void* h = r->ds.request.handle;
    // One double per item; the cursor fills these slots with each row's values.
    r->ds.values = static_cast<double*>(pool_alloc(r->allocator, int64_t{8} * r->item_count, kAllocRecord));
    if (r->ds.values == nullptr) return kZtsNoMemory;
    int32_t st = host::host_ds_read_prepare(h);
    // The cursor needs one slot per item, plus one more for the ID variable when there is one.
    if (st >= 0) st = host::host_ds_cursor_open(h, r->item_count + (r->tid.id_var > 0 ? 1 : 0), &r->ds.cursor);
    if (st < 0) {
        host::report_status(st);
        return kZtsKernelRefused;
    }
    // The ID value is bound only when the rows are timed by an ID variable (id_kind 1).
    if (r->tid.id_kind == 1 && r->tid.id_var != 0)
        st = host::host_ds_bind_var(r->ds.cursor, r->tid.id_var, 0, &r->tid.id_value, 8, 8, 0, 0);
    // Each item's variable is bound to its own slot, and binding stops at the first failure.
    for (int32_t i = 0; i < r->item_count && st >= 0; ++i)
        st = host::host_ds_bind_var(r->ds.cursor, r->items[i].var, 0, &r->ds.values[i], 8, 8, 0, 0);
    if (st >= 0) st = host::host_ds_cursor_ready(r->ds.cursor);
    if (st < 0) {
        host::report_status(st);
        // After a failed bind the cursor is freed and cleared, so no later call can use a
        // half-bound cursor.
        host::host_ds_cursor_free(r->ds.cursor);
        r->ds.cursor = nullptr;
        trace(r, "Error exit ZTSInSetup");
        return kZtsKernelRefused;
    }
    const int32_t block = ZTSInBlockSize(r);
    if (block < 0) {
        // A later read must not grow the row times by a negative size.
        r->rows_per_block = 0;
        return kZtsNoPeriods;
    }
    r->rows_per_block = block;
    // The row-time buffer starts with room for one block of rows.
    r->tid.row_capacity = block;
    r->tid.row_times = static_cast<double*>(pool_alloc(r->allocator, int64_t{8} * block, kAllocRecord));
    if (r->tid.row_times == nullptr) {
        // Capacity is cleared so that nothing trusts a buffer that was never allocated.
        r->tid.row_capacity = 0;
        return kZtsNoMemory;
    }
    trace(r, "Exiting ZTSInSetup");
    return 0;
}

int32_t ZTSInOpenWork(ZTSInput* r) {
    // These plain codes 1 and 2 are separate from the kZts codes. File errors are shifted up by 2
    // so they cannot be mistaken for them.
    if (r == nullptr) return 1;
    if (r->item_count <= 0) return 2;
    // Raw values and series both start with one record per item.
    r->raw_count = r->item_count;
    r->ser_count = r->item_count;
    r->tracing = 0;
    r->rows_with_values = 0;
    r->acc_capacity = 0;
    // -1 means no record is held in the cache.
    r->raw_cached = -1;
    r->ser_cached = -1;
    r->raw_per_block = 1;
    r->ser_per_block = 1;
    r->raw_cache = nullptr;
    r->ser_cache = nullptr;
    // Creates the raw/row file pair and the two series files that the group read and accumulation
    // write.
    int32_t st = zts_utilfile_create_pair(&r->raw_file, &r->row_file);
    if (st > 0) return st + 2;
    st = zts_utilfile_create_pair(&r->series_file, &r->series_file2);
    if (st > 0) return st + 2;
    return 0;
}

int32_t ZTSInSetVars(ZTSInput* r, int32_t by_count, int32_t* by_vars, int32_t item_count, ZTSInputVar* items) {
    // A null array leaves the earlier setting in place. Each count is taken only together with its
    // array.
    if (by_vars != nullptr) {
        r->by_count = by_count;
        r->by_vars = by_vars;
    }
    if (items != nullptr) {
        r->item_count = item_count;
        r->items = items;
    }
    return 0;
}

int32_t ZTSInSetIdVar(ZTSInput* r, void** handle, int32_t v) {
    TimeIdBlock& t = r->tid;
    // A number of 0 or less switches to numbered rows and leaves id_var as it was.
    if (v <= 0) {
        // No ID variable: the rows are numbered. (Variable 0 names nothing.)
        t.id_kind = 0;
    } else {
        t.id_kind = 1;
        t.id_var = v;
        // Uses the caller's handle when one is given, and otherwise the reader's own data set.
        void* h = handle != nullptr ? *handle : r->ds.request.handle;
        host::host_var_mark(h, kMarkId, &v, 1);
        HostVarDesc* d = nullptr;
        const int32_t st = host::host_var_info(h, v, &d);
        // The format stays kFormatNone unless the variable has a format name or width and the host
        // resolves it.
        t.format_id = kFormatNone;
        if (st == 0 && d != nullptr) {
            copy_name(t.id_name, d->name, d->name_length);
            copy_label(t.id_label, d->label, d->label_length);
            if (d->format_name_length > 0 || d->format_width > 0) {
                if (host::host_var_resolve_formats(host::context(), h, kFormatsOfVars, &v, 1) == 0)
                    t.format_id = d->format_id;
            }
        }
    }
    // The axis carries its own copy of the ID description. Later changes to tid reach it only when
    // ZTSInReadGroup copies tid again.
    std::memcpy(&r->axis.ids, &t, sizeof t);
    return 0;
}

void ZTSInSetMissing(ZTSInput* r, int32_t method, double value) {
    r->missing_method = method;
    r->missing_value = value;
    // Records that a missing-value method was given, whatever the method.
    r->missing_given = 1;
}
void ZTSInSetStart(ZTSInput* r, double value, uint8_t flag) {
    r->start = value;
    r->start_flag = flag;
}
void ZTSInSetEnd(ZTSInput* r, double value, uint8_t flag) {
    r->end = value;
    r->end_flag = flag;
}
void ZTSInSetCutDate(ZTSInput* r, double value, uint8_t flag) {
    r->cut_date = value;
    r->cut_flag = flag;
}
void ZTSInSetAlign(ZTSInput* r, char letter) { r->tid.align = letter; }
void ZTSInSetOpt27(ZTSInput* r, int32_t value, uint8_t flag) {
    r->opt27 = value;
    r->opt27_flag = flag;
}
void ZTSInSetOpt28(ZTSInput* r, int32_t value, uint8_t flag) {
    r->opt28 = value;
    r->opt28_flag = flag;
}

int32_t ZTSInSetIdFormat(ZTSInput* r, const SlotFormat* format) {
    // The format's name as the host reports it; it may be null, which leaves the length at 0.
    const char* name = host::host_fmt_name(host::context(), format->id);
    int32_t len = 0;
    if (name != nullptr) {
        while (len < 32 && name[len] != '\0') ++len;
        while (len > 0 && name[len - 1] == ' ') --len;
        // A name that contains '$' is refused, and the reader's settings stay unchanged.
        if (std::memchr(name, '$', static_cast<std::size_t>(len)) != nullptr) return kZtsBadCall;
    }
    TimeIdBlock& t = r->tid;
    t.explicit_format = 1;
    t.format_id = format->id;
    t.format_width = format->width;
    // Both width fields take the format's width.
    t.format_width2 = format->width;
    copy_name(t.format_name, name, len);
    ztsfmtname(format, &t.format_text);
    return 0;
}

int32_t ZTSInFillVar(ZTSInput* r, int32_t i, int32_t role, void* handle, int32_t v, int32_t a, int32_t b,
                     ZTSInput* owner) {
    // No bounds check here; ZTSInAddVar checks the index before it calls this.
    ZTSInputVar& item = r->items[i];
    // The owner may be a different reader from r, so an item can belong to another member of a
    // group of readers.
    item.owner = owner;
    item.role = role;
    item.item_index = i;
    item.setting1 = a;
    item.setting2 = b;
    item.var = v;
    HostVarDesc* d = nullptr;
    // The numeric fields are already set when this fails, but the name and label keep their old
    // text.
    const int32_t st = host::host_var_info(handle, v, &d);
    if (st != 0 || d == nullptr) {
        // A zero status with a null description fails without a report.
        if (st != 0) host::report_status(st);
        return kZtsKernelRefused;
    }
    copy_name(item.name, d->name, d->name_length);
    copy_label(item.label, d->label, d->label_length);
    return 0;
}

int32_t ZTSInAddVar(ZTSInput* r, int32_t i, int32_t role, void* handle, int32_t v, int32_t a, int32_t b) {
    // The handle must be the reader's own data set, and i must lie in [0, item_count).
    if (handle != r->ds.request.handle || r->items == nullptr || i < 0 || i >= r->item_count) return kZtsBadCall;
    return ZTSInFillVar(r, i, role, handle, v, a, b, r);
}

int32_t ZTSInFindVar(ZTSInput* r, int32_t count, void* handle, int32_t v, int32_t role) {
    if (handle != r->ds.request.handle || r->items == nullptr) return 0;
    // A negative count searches every item; otherwise only the first min(count, item_count) items
    // are searched.
    const int32_t n = count < 0 ? r->item_count : std::min(count, r->item_count);
    for (int32_t i = 0; i < n; ++i)
        if (r->items[i].var == v && (role <= 0 || r->items[i].role == role)) return i + 1;
    return 0;
}

int32_t ZTSInIsByVar(ZTSInput* r, void* handle, int32_t v) {
    if (handle != r->ds.request.handle || r->by_vars == nullptr) return 0;
    for (int32_t i = 0; i < r->by_count; ++i)
        if (r->by_vars[i] == v) return 1;
    return 0;
}

// The handle is ignored, and the comparison is made even when the rows are numbered (id_kind 0).
int32_t ZTSInIsIdVar(ZTSInput* r, void*, int32_t v) { return v == r->tid.id_var ? 1 : 0; }

int32_t ZTSInSetNumVars(ZTSInput* r, int32_t n) {
    // A count of 0 or less keeps the current count. Either way, every item is renumbered
    // 0..count-1, which ZTSInVarSummary uses to fetch its series.
    if (n > 0) r->item_count = n;
    if (r->items != nullptr)
        for (int32_t i = 0; i < r->item_count; ++i) r->items[i].index_in_owner = i;
    return 0;
}

int32_t ZTSInAdoptByVars(ZTSInput* r, ZTSInput* other, int32_t partial) {
    // BY variables can be adopted only while the reader has none.
    if (r->by_count != 0 || r->by_vars != nullptr) return kZtsBadCall;
    if (other->by_count == 0 || other->by_vars == nullptr) {
        r->by_count = 0;
        r->by_vars = nullptr;
        return 0;
    }
    void* oh = other->ds.request.handle;
    void* h = r->ds.request.handle;
    int32_t found = 0;
    // A negative count from the other reader runs no lookups and counts as stopped.
    bool stopped = other->by_count < 0;
    for (int32_t i = 0; i < other->by_count; ++i) {
        // A negative entry is looked up by its magnitude.
        const int32_t number = other->by_vars[i] < 0 ? -other->by_vars[i] : other->by_vars[i];
        HostVarDesc* d = nullptr;
        // A variable with no description is searched for with an empty name.
        host::host_var_info(oh, number, &d);
        const char* name = d != nullptr ? d->name : "";
        const int32_t length = d != nullptr ? d->name_length : 0;
        int32_t here = 0;
        const int32_t st = host::host_var_find(h, name, length, &here, 0);
        // The search stops at the first BY variable this data set lacks and records the data set
        // and the name. The variables found before it stay counted.
        if (st == kStatusVarNotFound) {
            r->failure_ds = &r->ds;
            copy_name(r->failure_name, name, length);
            stopped = true;
            break;
        }
        if (st < 0) {
            host::report_status(st);
            return kZtsByMatchFailed;
        }
        ++found;
    }
    // Without `partial`, every BY variable must be present. With it, if the other reader has BY A,
    // B, C and B is missing, found is 1 and only A is matched.
    if (partial == 0 && stopped) return kZtsByVarMissing;
    if (found > 0) {
        // The host matches the first `found` BY variables, then the reader's own BY list is read
        // back into by_count and by_vars.
        if (host::host_ds_by_match(oh, h, found) != 0) return kZtsByMatchFailed;
        const int32_t st = host::host_ds_by_list(h, &r->by_count, &r->by_vars, 0, 0, 0, 0, kByListCode);
        if (st < 0) {
            host::report_status(st);
            return kZtsByMatchFailed;
        }
    }
    return 0;
}

int32_t ZTSInMatchBy(ZTSInput* r, ZTSInput* other) {
    // The earlier state is kept before it is overwritten.
    r->prev_match_state = r->match_state;
    // When rows have already been read and the other reader's last step returned more than this
    // reader's BY count, the group is rewound and the state becomes -1.
    if (r->rows > 0 && other->step_result > r->by_count) {
        r->match_state = -1;
        return host::host_ds_rewind(r->ds.request.handle, kRewindGroup);
    }
    r->match_state = host::host_ds_group_sync(other->ds.request.handle, r->ds.request.handle);
    return r->match_state;
}

int32_t ztsGetAccVarPtr(ZTSInput*, int32_t, double**) {
    // Reports an internal error and ends the step, so the function never returns.
    host::internal_error("ztsGetAccVarPtr: NOT IMPLEMENTED");
    host::step_exit(host::kRcNotBuilt, 0);
}

int32_t ZTSIOImport(ZTSInput* r, void** context) {
    if (context == nullptr || *context == nullptr) {
        // Without a context block, the step ends here.
        host::internal_error("ZTSIOImport: No ZTS_PROC context established");
        host::step_exit(host::kRcNotBuilt, 0);
    }
    auto* ctx = static_cast<uint8_t*>(*context);
    int32_t announced;
    // The block's fields are read by memcpy at the ZtsContext and ZtsContextItem offsets.
    std::memcpy(&announced, ctx + offsetof(ZtsContext, announced), sizeof announced);
    constexpr int32_t kLocal = 32;
    const DataSetPart* local[kLocal];
    const DataSetPart** extras = local;
    int32_t room = kLocal;
    // Up to 32 extras fit on the stack. A larger announced count takes an array from the session
    // pool, and extras beyond the array's room are dropped.
    if (announced > kLocal) {
        extras = static_cast<const DataSetPart**>(
            pool_alloc(host::g_host->session_alloc, int64_t{8} * announced, kAllocStepList));
        if (extras == nullptr) return kZtsNoMemory;
        room = announced;
    }
    const DataSetPart* primary = nullptr;
    int32_t n = 0;
    // The list is circular through the head field, so reaching the head's address ends the walk.
    uint8_t* end = ctx + offsetof(ZtsContext, head);
    uint8_t* item = nullptr;
    std::memcpy(&item, ctx + offsetof(ZtsContext, head), sizeof item);
    // The walk is bounded by the array's room, whatever the count announced.
    while (item != nullptr && item != end) {
        int32_t kind, takes_part;
        std::memcpy(&kind, item + offsetof(ZtsContextItem, kind), sizeof kind);
        std::memcpy(&takes_part, item + offsetof(ZtsContextItem, takes_part), sizeof takes_part);
        const auto* part = reinterpret_cast<const DataSetPart*>(item + offsetof(ZtsContextItem, part));
        // A later primary item replaces an earlier one. If there is no primary item, primary stays
        // null.
        if (kind == 1) primary = part;
        else if (kind == 2 && takes_part > 0 && n < room) extras[n++] = part;
        uint8_t* next = nullptr;  // the item's first field links the next
        std::memcpy(&next, item + offsetof(ZtsContextItem, next), sizeof next);
        item = next;
    }
    // With no extra inputs taking part, the single-data-set reader is installed; otherwise the
    // multi reader gets the primary and the extras.
    const int32_t rc = n == 0 ? ZTSInInstall(r, primary) : ZTSMultiInstall(r, primary, n, extras);
    // A pool array is freed whatever the install returned.
    if (extras != local) pool_free(host::g_host->session_alloc, extras, 0, kFreeFlags);
    return rc;
}

// ---------------------------------------------------------------------------
// Groups, rows and the axis

int32_t ZTSInByStep(ZTSInput* r) {
    // The result is kept so that ZTSInMatchBy can compare it with a coupled reader's BY count.
    r->step_result = host::host_ds_next_group(r->ds.request.handle);
    return r->step_result;
}

int32_t ZTSInComputeSpan(ZTSInput* r) {
    // A group with no rows has no periods.
    if (r->rows <= 0) return 0;
    const IntervalDesc* d = &r->tid.interval;
    if (d->kind == kIntNone) {
        // Without an interval the count is the row count. The last period and the offsets keep
        // their earlier values.
        r->first_period = 1.0;
        return r->rows;
    }
    // zintnx2 with offset 0 gives the periods that hold the smallest and largest time values.
    const double first = zintnx2(d, r->smallest, 0.0);
    const double last = zintnx2(d, r->largest, 0.0);
    r->first_period = first;
    r->last_period = last;
    r->start_offset = 0;
    r->end_offset = 0;
    double s = first, e = last;
    if (!is_coded_missing(r->start)) {
        s = zintnx2(d, r->start, 0.0);
        // start_offset is the zintck2 count from the START period to the first data period.
        r->start_offset = trunc_i32(zintck2(d, s, first));
    }
    if (!is_coded_missing(r->end)) {
        e = zintnx2(d, r->end, 0.0);
        // end_offset is the zintck2 count from the last data period to the END period.
        r->end_offset = trunc_i32(zintck2(d, last, e));
    }
    double count;
    if (is_coded_missing(r->cut_date)) {
        // The count is inclusive: when zintck2 gives 3 from s to e, there are 4 periods.
        count = zintck2(d, s, e) + 1.0;
    } else {
        const double c = zintnx2(d, r->cut_date, 0.0);
        // With a cut date c, end_offset becomes zintck2(e, c) - 1. The count runs from s to c
        // without c when c lies after e, and otherwise from s to e inclusive.
        r->end_offset = trunc_i32(zintck2(d, e, c) - 1.0);
        count = c > e ? zintck2(d, s, c) : zintck2(d, s, e) + 1.0;
    }
    // A missing count becomes the smallest int, so it reads as negative.
    return trunc_i32(count);
}

int32_t ZTSInGrowAxis(ZTSInput* r) {
    const int32_t count = r->axis.period_count;
    // Too many periods are refused before anything is allocated, so the bytes stay within 31 bits.
    if (count > kMostPeriods) return kZtsTooManyPeriods;
    // Without rows the axis is left as it is.
    if (r->rows <= 0) return 0;
    // The values are reallocated only when there is no capacity yet or the count exceeds it. The
    // old block is freed with its byte size.
    if (r->axis.capacity == 0 || count > r->axis.capacity) {
        if (r->axis.capacity > 0 && r->axis.values != nullptr)
            pool_free(r->allocator, r->axis.values, int64_t{8} * r->axis.capacity, 0);
        r->axis.values = static_cast<double*>(pool_alloc(r->allocator, int64_t{8} * count, kAllocList));
        if (r->axis.values == nullptr) {
            r->axis.capacity = 0;
            return kZtsNoMemory;
        }
    }
    // The capacity then records the current count, so a later, larger count reallocates.
    r->axis.capacity = count;
    return 0;
}

QOR_PROCESSOR_VARIANTS int32_t ZTSInReadGroup(ZTSInput* r) {
    if (r == nullptr) return kZtsNoReader;
    // The timer is started directly here, and stopped only at the end of a full read.
    if (r->timing == 1) ztstimerstart(r->timer, r->timer_totals);
    const double start = r->start, end = r->end;
    // The files are rewritten for this group, so neither cache may serve an old record.
    r->raw_cached = -1;
    r->ser_cached = -1;
    r->raw_per_block = 1;
    r->ser_per_block = 1;
    if (zts_utilfile_rewind(r->row_file) != 0 || zts_utilfile_rewind(r->series_file2) != 0 ||
        zts_utilfile_rewind(r->series_file) != 0)
        return kZtsFileError;
    ZTSInResetGroup(r);

    const int32_t items = r->item_count;
    while (read_next_row(r)) {
        // A non-zero result from ZTSInRowTime ends the read with that result.
        const int32_t rc = ZTSInRowTime(r);
        if (rc != 0) return rc;
        bool has_value = false;
        for (int32_t j = 0; j < items; ++j) {
            double& v = r->ds.values[j];
            ZTSInputVar& item = r->items[j];
            // Values beyond kRawBound become missing and are counted in item.missing; the check
            // also updates beyond_bound.
            if (zts_bound_check(v, kRawBound, &r->beyond_bound) != 0) {
                v = missing_value();
                ++item.missing;
                continue;
            }
            // r->rows is the number of rows kept so far, which makes it the index of this row.
            // These statistics are updated before the START/END test below, so skipped rows count
            // too.
            if (item.values == 0) {
                item.first_row = r->rows;
                item.first_time = r->tid.id_value;
            }
            ++item.values;
            item.last_row = r->rows;
            item.last_time = r->tid.id_value;
            has_value = true;
        }
        // With an ID variable, rows timed before START or after END are neither written nor
        // counted. Rows with a missing ID time are kept.
        if (r->tid.id_kind == 1 && !is_coded_missing(r->tid.id_value)) {
            if ((!is_coded_missing(start) && start > r->tid.id_value) || (!is_coded_missing(end) && r->tid.id_value > end))
                continue;
        }
        // Each row is written with one value per item.
        if (zts_utilfile_write(r->row_file, items, r->ds.values) != 0) return kZtsFileError;
        ++r->rows;
        if (has_value) ++r->rows_with_values;
    }
    r->raw_width = r->rows;
    r->ser_width = r->rows;
    if (r->rows == 0) return kZtsNoRows;
    // After the transpose, raw_file holds one record per item, of length rows. This is the record
    // that ZTSInReadRow reads by item index.
    if (zts_utilfile_transpose(r->row_file, r->raw_file, r->rows, items) != 0) return kZtsFileError;

    // The previous group's axis is freed, and the axis takes the current ID description.
    if (r->axis.values != nullptr && r->axis.capacity > 0) pool_free(r->allocator, r->axis.values, -1, kFreeFlags);
    std::memcpy(&r->axis.ids, &r->tid, sizeof r->tid);
    r->axis.values = nullptr;
    r->axis.period_count = 0;
    r->axis.capacity = 0;

    const IntervalDesc* d = &r->tid.interval;
    // Periods are counted from START when it is given, and otherwise from the period of the
    // smallest time.
    const double start_value = !is_coded_missing(start) ? start : zintnx2(d, r->smallest, 0.0);
    // The row-to-period array only grows; it is reallocated when the group has more rows than it
    // holds.
    if (r->row_period_capacity < r->rows) {
        if (r->row_period_capacity > 0 && r->row_periods != nullptr)
            pool_free(r->allocator, r->row_periods, int64_t{4} * r->row_period_capacity, 0);
        r->row_periods = static_cast<int32_t*>(pool_alloc(r->allocator, int64_t{4} * r->rows, kAllocList));
        if (r->row_periods == nullptr) {
            r->row_period_capacity = 0;
            return kZtsNoMemory;
        }
        r->row_period_capacity = r->rows;
    }
    const int32_t flag = d->kind == kIntCustom ? 0 : 2;
    // Alignment defaults to 'B' when none was set.
    const char align[2] = {r->tid.align != 0 ? r->tid.align : 'B', 0};
    // zintidx maps each row time to its period index in row_periods. A negative result is an error
    // and is mapped to a reader code.
    const int32_t idx = zintidx(d, align, r->tid.row_times, r->rows, start_value, flag, r->row_periods, nullptr,
                                nullptr, nullptr);
    if (idx < 0) {
        switch (idx) {
        case kIdxMissing: return kZtsMissingTime;
        case kIdxOutOfRange: return kZtsOutOfRange;
        case kIdxBeyond64:
        case kIdxBeyond32: return kZtsSpanTooLarge;
        case kIdxCustomFailed: return kZtsCountFailed;
        default: return kZtsIndexFailed;
        }
    }
    // Unsorted times are refused unless unsorted_ok is set.
    if (idx == kIdxUnsorted && r->tid.unsorted_ok == 0) return kZtsUnsorted;
    // Duplicates are refused here only on custom intervals: standard
    // intervals are indexed with flag 2, which reports no duplicates.
    if (idx == kIdxRepeats && flag == 0 && r->acc_code == kAccNone) return kZtsDuplicates;
    // Without an interval every row is its own period, in row order, as the
    // span counts them: the time values only order the rows.
    if (d->kind == kIntNone)
        for (int32_t i = 0; i < r->rows; ++i) r->row_periods[i] = i;

    // A negative span means the period count could not be worked out.
    const int32_t count = ZTSInComputeSpan(r);
    if (count < 0) return kZtsPeriodCountFailed;
    r->axis.period_count = count;
    const int32_t grown = ZTSInGrowAxis(r);
    if (grown != 0) return grown;
    // A group whose span has no periods counts as having no rows.
    if (count <= 0) return kZtsNoRows;
    // With an ID variable and an interval, axis value j lies j periods from start_value. Otherwise
    // the axis numbers the periods 1..count.
    if (r->tid.id_var > 0 && d->kind != kIntNone) {
        for (int32_t j = 0; j < count; ++j) r->axis.values[j] = zintnxa(d, start_value, j, align, nullptr);
    } else {
        for (int32_t j = 0; j < count; ++j) r->axis.values[j] = j + 1;
    }
    // The axis is complete, but a single period is still reported to the caller.
    if (count == 1) return kZtsSinglePeriod;
    if (r->timing == 1) ztstimerstop(r->timer, r->timer_totals);
    return 0;
}

int32_t ZTSInReadRow(ZTSInput* r, int32_t i, double* destination) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    // i selects an item's record in the transposed raw file.
    if (i < 0) return kZtsBadCall;
    Timed timed(r);
    const int32_t rc = cached_record(r, r->raw_file, r->raw_cache, r->raw_cached, i, r->raw_width, false);
    if (rc != 0) return rc;
    // The record holds one value per row (raw_width).
    std::copy(r->raw_cache, r->raw_cache + r->raw_width, destination);
    return 0;
}

int32_t ZTSInRowAddr(ZTSInput* r, int32_t i, double** out) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    // Before a group has been read there is no raw record to point at.
    if (r->raw_width == 0) return kZtsNoPeriods;
    if (i < 0) return kZtsBadCall;
    const int32_t rc = cached_record(r, r->raw_file, r->raw_cache, r->raw_cached, i, r->raw_width, false);
    if (rc != 0) return rc;
    *out = r->raw_cache;
    return 0;
}

QOR_PROCESSOR_VARIANTS int32_t ZTSInGetSeries(ZTSInput* r, int32_t i, double* destination) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    // The series length is the reader's period count, as accumulation wrote it.
    const int32_t count = ZTSInPeriodCount(r);
    if (count == 0) return kZtsNoPeriods;
    if (i < 0) return kZtsBadCall;
    if (r->ser_cached != i) {
        // The series file is appended to by accumulation: reading a series
        // back must leave its position at the end.
        int64_t position = 0;
        const bool restore = host::host_file_getpos(r->series_file, &position) == 0;
        // Series records are blanked to missing, not zero.
        const int32_t rc = cached_record(r, r->series_file, r->ser_cache, r->ser_cached, i, count, true);
        if (restore) host::host_file_seek64(r->series_file, position);
        if (rc != 0) return rc;
    }
    std::copy(r->ser_cache, r->ser_cache + count, destination);
    return 0;
}

int32_t ZTSInRelease(ZTSInput* r) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    // Both caches are freed and marked empty; the next read reserves them again.
    cache_free(r, r->raw_cache);
    cache_free(r, r->ser_cache);
    r->raw_cached = -1;
    r->ser_cached = -1;
    return 0;
}

int32_t ZTSInExtend(ZTSInput* r, int32_t n) {
    if (r->allocator == nullptr) return kZtsNoAllocator;
    const int32_t count = r->axis.period_count;
    // The axis grows by n periods beyond the current count, and period_count itself is not changed
    // here.
    const int64_t total = int64_t{count} + n;
    if (total > r->axis.capacity) {
        void* p = host::host_pool_realloc(r->allocator, r->axis.values, -1, total * 8, kFreeFlags);
        if (p == nullptr) return kZtsNoMemory;
        r->axis.values = static_cast<double*>(p);
        r->axis.capacity = static_cast<int32_t>(total);
    }
    const bool cut = !is_coded_missing(r->cut_date);
    int64_t k = count;
    // With a cut date and a negative end_offset, the fill starts that many periods earlier. With
    // count 10, end_offset -2 and n 3, k is 8 and positions 8..12 are filled.
    if (cut && r->end_offset < 0) k = std::max<int64_t>(int64_t{count} + r->end_offset, 0);
    const IntervalDesc* d = &r->tid.interval;
    double* v = r->axis.values;
    if (d->kind == kIntNone) {
        // Without an interval, position i holds i + 1, matching the numbered axis.
        for (int64_t i = k; i < total; ++i) v[i] = static_cast<double>(i + 1);
        return 0;
    }
    double base;
    // The base period is the one before the cut date when there is a cut date, then END, then the
    // row count when there is no ID variable, then the last kept value for custom intervals, and
    // otherwise the largest time.
    if (cut) {
        base = zintnx2(d, r->cut_date, -1.0);
    } else if (!is_coded_missing(r->end)) {
        base = zintnx2(d, r->end, 0.0);
    } else if (r->tid.id_var <= 0) {
        base = r->rows;
    } else if (d->kind == kIntCustom) {
        // No earlier period value to start from.
        if (k == 0) return kZtsExtendMissing;
        base = v[k - 1];
    } else {
        base = r->largest;
    }
    const char align[2] = {r->tid.align != 0 ? r->tid.align : 'B', 0};
    // Position k takes the period 1 step after base, and each following position one step further.
    for (int64_t i = k, h = 1; i < total; ++i, ++h) {
        const double x = zintnxa(d, base, static_cast<double>(h), align, nullptr);
        // A missing value ends the extension, and the positions filled before it keep their
        // values.
        if (is_coded_missing(x)) return kZtsExtendMissing;
        v[i] = x;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Accumulation of one item

QOR_PROCESSOR_VARIANTS int32_t ZTSInAccumVar(ZTSInput* r, int32_t code, int32_t method,
                                                                 double constant, int32_t trim, int32_t item) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    const int32_t count = ZTSInPeriodCount(r);
    if (count == 0) return kZtsNoPeriods;
    // item must lie in [0, item_count).
    if (item < 0 || item >= r->item_count) return kZtsBadCall;
    const int64_t bytes = int64_t{count} * 8;
    // acc_capacity is counted in bytes, unlike the other capacities. The buffer only grows, and
    // its old block is freed first.
    if (r->acc_capacity < bytes) {
        if (r->acc_capacity > 0) pool_free(r->allocator, r->acc_buffer, r->acc_capacity, 0);
        r->acc_capacity = 0;
        r->acc_buffer = static_cast<double*>(pool_alloc(r->allocator, bytes, kAllocList));
        if (r->acc_buffer == nullptr) return kZtsNoMemory;
        r->acc_capacity = static_cast<int32_t>(bytes);
    }
    double* buf = r->acc_buffer;
    // The whole buffer is set to missing, so periods with no rows stay missing.
    fill_missing(buf, r->acc_capacity / 8);
    double* raw = nullptr;
    // Goes through the table's row_addr operation to get the item's raw values, one per row. Only
    // a positive result stops here.
    const int32_t got = r->ops->row_addr(r, item, &raw);
    if (got > 0) return got;
    // ztsaccum folds the item's row values into count periods, using row_periods and the
    // accumulation code.
    const int32_t acc = ztsaccum(r->row_periods, r->rows, raw, 1, 0, count, kLayoutByVariable,
                                 static_cast<uint32_t>(code), buf);
    if (acc == kAccumNoMemory) return kZtsNoMemory;
    if (acc == kAccumOverflow) return kZtsAccumOverflow;
    if (method != 0) {
        const auto m = static_cast<uint32_t>(method);
        // The statistic-based replacements (mean through median, previous and next) run only when
        // at least one period is finite. The other methods always run.
        const bool statistic = (m >= kReplaceMean && m <= kReplaceMedian) || m == kReplacePrevious || m == kReplaceNext;
        bool any = false;
        for (int32_t i = 0; i < count && !any; ++i) any = !is_not_finite(buf[i]);
        if (!statistic || any) {
            const int32_t st = ztsaccstat(buf, count, static_cast<uint32_t>(method), constant, buf, nullptr, nullptr);
            if (st < 0) return st;
        }
    }
    if (trim != 0) ZTSInTrimZeros(buf, count, trim);
    // With a cut date, items of role 1 get their last -end_offset periods set to missing. With
    // count 12 and end_offset -3, the last 3 periods become missing.
    if (!is_not_finite(r->cut_date) && r->items[item].role == 1 && r->end_offset < 0) {
        const int32_t blank = std::min(-r->end_offset, count);
        fill_missing(buf + count - blank, blank);
    }
    // Series are appended in the order they are accumulated, and ZTSInGetSeries reads them back by
    // that record number.
    if (zts_utilfile_write(r->series_file, count, buf) != 0) return kZtsFileError;
    r->ser_width = count;
    return 0;
}

// ---------------------------------------------------------------------------
// Helpers outside the table

int32_t ZTSInGetColumn(ZTSInput* r, int32_t n, double* destination) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    // n counts rows from 1.
    if (n < 1) return kZtsBadCall;
    Timed timed(r);
    // The buffer holds at least one double, so an empty group still allocates.
    auto* buf = static_cast<double*>(pool_alloc(r->allocator, int64_t{8} * std::max(r->raw_width, 1), kAllocRecord));
    if (buf == nullptr) return kZtsNoMemory;
    int32_t rc = 0;
    for (int32_t i = 0; i < r->item_count && rc == 0; ++i) {
        rc = r->ops->read_row(r, i, buf);
        // A row beyond the group gives missing. The loop stops at the first failed item, leaving
        // the earlier entries filled.
        if (rc == 0) destination[i] = n <= r->raw_width ? buf[n - 1] : missing_value();
    }
    pool_free(r->allocator, buf, -1, kFreeFlags);
    return rc;
}

int32_t ZTSInGetAccColumn(ZTSInput* r, int32_t n, double* destination) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    if (n < 1) return kZtsBadCall;
    Timed timed(r);
    // The buffer must fit both the widest series written and the current period count.
    const int32_t width = std::max(r->ser_width, ZTSInPeriodCount(r));
    auto* buf = static_cast<double*>(pool_alloc(r->allocator, int64_t{8} * std::max(width, 1), kAllocRecord));
    if (buf == nullptr) return kZtsNoMemory;
    int32_t rc = 0;
    for (int32_t i = 0; i < r->item_count && rc == 0; ++i) {
        rc = r->ops->get_series(r, i, buf);
        // A period beyond the count gives missing.
        if (rc == 0) destination[i] = n <= ZTSInPeriodCount(r) ? buf[n - 1] : missing_value();
    }
    pool_free(r->allocator, buf, -1, kFreeFlags);
    return rc;
}

int32_t ZTSInVarSummary(ZTSInput* r, ZTSInputVar* item) {
    if (r == nullptr) return kZtsNoReader;
    if (item == nullptr || r->allocator == nullptr) return kZtsBadCall;
    const int32_t count = ZTSInPeriodCount(r);
    auto* buf = static_cast<double*>(pool_alloc(r->allocator, int64_t{8} * std::max(count, 1), kAllocRecord));
    if (buf == nullptr) return kZtsNoMemory;
    // The series is looked up by the item's position in its owner, which ZTSInSetNumVars set.
    const int32_t rc = r->ops->get_series(r, item->index_in_owner, buf);
    if (rc > 0) {
        pool_free(r->allocator, buf, -1, kFreeFlags);
        return rc;
    }
    ztssummary(buf, count, &item->summary);
    // Scans for the first finite period (at most count-1) and the last (at least 0). For [., ., 3,
    // 4, .] this gives 2 and 3; an all-missing series gives count-1 and 0.
    int32_t lead = 0;
    while (lead < count - 1 && is_not_finite(buf[lead])) ++lead;
    int32_t last = count - 1;
    while (last > 0 && is_not_finite(buf[last])) --last;
    item->first_row = lead;
    item->last_row = std::max(last, 0);
    // The times come from the axis at those two periods.
    if (count > 0 && r->axis.values != nullptr) {
        item->first_time = r->axis.values[item->first_row];
        item->last_time = r->axis.values[item->last_row];
    }
    pool_free(r->allocator, buf, -1, kFreeFlags);
    return 0;
}

int32_t ZTSInCopyAxis(ZTSInput* r, SeriesAxis* axis) {
    const int32_t count = ZTSInPeriodCount(r);
    // With no periods or no axis values, the axis is returned empty with 1.
    if (count <= 0 || r->axis.values == nullptr) {
        axis->points = 0;
        axis->values = nullptr;
        return 1;
    }
    auto* v = static_cast<double*>(pool_alloc(r->allocator, int64_t{8} * count, kAllocRecord));
    if (v == nullptr) {
        // On allocation failure the axis keeps no allocator and no points.
        axis->index_allocator = nullptr;
        axis->points = 0;
        return 1;
    }
    ZTSInIntervalSpec(&axis->interval, r);
    // The copy comes from the reader's allocator; index_allocator is not set on success.
    axis->first_value = r->axis.values[0];
    std::copy(r->axis.values, r->axis.values + count, v);
    axis->values = v;
    axis->points = count;
    return 0;
}

int32_t ztsbuildaxis(int64_t count, double start, const IntervalDesc* desc, MemPool* allocator, SeriesAxis* axis) {
    // A missing start or a count of 0 or less builds nothing.
    if (is_coded_missing(start) || count <= 0) return 1;
    MemPool* pool = allocator;
    // Without an allocator a new pool is opened, and the axis records whichever pool holds its
    // values.
    if (pool == nullptr) {
        MemPool* opened = nullptr;
        if (host::host_pool_open(&opened, int64_t{0}, int64_t{1024}, 6, reinterpret_cast<void*>(1)) != 0 || opened == nullptr) {
            axis->points = 0;
            axis->index_allocator = nullptr;
            return 1;
        }
        pool = opened;
    }
    axis->index_allocator = pool;
    auto* v = static_cast<double*>(pool_alloc(pool, count * 8, kAllocRecord));
    if (v == nullptr) {
        axis->index_allocator = nullptr;
        axis->points = 0;
        return 1;
    }
    axis->values = v;
    axis->points = count;
    // The periods follow the axis's own first value; callers set it to start.
    for (int64_t i = 0; i < count; ++i) v[i] = zintnx2(desc, axis->first_value, static_cast<double>(i));
    return 0;
}

}  // namespace qor
