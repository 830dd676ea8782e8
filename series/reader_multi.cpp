// The multi-data-set reader: one single-data-set reader per data set (the
// members, the first reading the primary data set), settings forwarded to
// every member, BY groups stepped together and every member's series given
// back on the primary's axis.
#include <algorithm>
#include <cstring>

#include "host/calls.h"
#include "host/convert.h"
#include "host/messages.h"
#include "series/accum.h"
#include "series/reader.h"
#include "series/reader_cache.h"
#include "series/reader_ops.h"
#include "series/utilfile.h"

namespace qor {

namespace {


constexpr int32_t kFreeFlags = 4;

// The multi block is reached through the ops table's `multi` pointer, which ZTSMultiInstall points
// at the block stored in the same pool allocation as the reader's copied table.
ZTSMultiBlock* block_of(ZTSInput* r) { return static_cast<ZTSMultiBlock*>(r->ops->multi); }

// The members of a multi reader; empty when it has none.
struct Members {
    // First member of one contiguous array allocated by ZTSMultiInstall; the other members follow
    // it in install order.
    ZTSInput* begin_;
    int32_t count;
    ZTSInput* begin() const { return begin_; }
    ZTSInput* end() const { return begin_ + count; }
    // The primary is always element 0, the member ZTSMultiInstall builds from its `item` argument.
    ZTSInput* primary() const { return begin_; }
};

// An empty range makes every forwarding loop below do nothing when no block or member array has
// been attached.
Members members(ZTSInput* r) {
    ZTSMultiBlock* b = block_of(r);
    if (b == nullptr || b->members == nullptr) return {nullptr, 0};
    return {b->members, b->member_count};
}

// Names the member where a failure arose.
void failed(ZTSInput* r, ZTSInput* m, bool with_name = true) {
    // Only the last failing member is remembered: each later call overwrites both fields.
    r->failure_ds = &m->ds;
    // Callers reporting a BY-matching failure pass false, so the name is emptied rather than taken
    // from the member.
    if (with_name) r->failure_name = m->failure_name;
    else r->failure_name.length = 0;
}

// Starts the reader's timer on construction and stops it on destruction, so every return after
// construction stops it; it does nothing unless timing is 1.
struct Timed {
    ZTSInput* r;
    explicit Timed(ZTSInput* reader) : r(reader) {
        if (r->timing == 1) ztstimerstart(r->timer, r->timer_totals);
    }
    ~Timed() {
        if (r->timing == 1) ztstimerstop(r->timer, r->timer_totals);
    }
};

// The checks of the item operations: 0, or the result to return.
int32_t item_checks(ZTSInput* r, int32_t i) {
    // Checked in order: no reader, no allocator, then index and item validity. For example, i
    // equal to item_count, an item without an owner, or a reader with no members all give
    // kZtsBadCall.
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    if (i < 0 || i >= r->item_count || r->items == nullptr || r->items[i].owner == nullptr ||
        members(r).count == 0)
        return kZtsBadCall;
    return 0;
}

// When the first period, last period and period count all agree, the member's series already lies
// on the primary's axis and can be handed back without realignment.
bool same_span(const ZTSInput* m, const ZTSInput* p) {
    return m->first_period == p->first_period && m->last_period == p->last_period &&
           m->axis.period_count == p->axis.period_count;
}

// Replacement, trim and cut of an accumulated series, as the accumulation
// of one item applies them.
void finish_series(const ZTSInput* p, const ZTSInputVar* item, double* buf, int32_t n) {
    // Applies the item settings recorded by ZTSMultiAccumVar to a series that was realigned,
    // rather than read through the member.
    const int32_t method = item->missing_method;
    if (method != 0) {
        const auto m = static_cast<uint32_t>(method);
        // Mean through median, previous and next are treated as statistics of the series. They run
        // only when at least one value is finite. Other nonzero methods always run.
        const bool statistic = (m >= kReplaceMean && m <= kReplaceMedian) || m == kReplacePrevious || m == kReplaceNext;
        bool any = false;
        for (int32_t i = 0; i < n && !any; ++i) any = !is_not_finite(buf[i]);
        if (!statistic || any) ztsaccstat(buf, n, m, item->missing_value, buf, nullptr, nullptr);
    }
    if (item->trim_mode != 0) ZTSInTrimZeros(buf, n, item->trim_mode);
    // Only when a cut date is set, the item has role 1, and the group's end offset is negative.
    // For example, end_offset -3 with n 10 blanks buf[7] to buf[9]. With n 2 the cap blanks both
    // values.
    if (!is_not_finite(p->cut_date) && item->role == 1 && p->end_offset < 0) {
        const int32_t blank = std::min(-p->end_offset, n);
        std::fill(buf + n - blank, buf + n, missing_value());
    }
}

// ---------------------------------------------------------------------------
// Operations of the table

int32_t ZTSMultiSetup(ZTSInput* r) {
    // Members are set up in order, and the first failure stops the loop. That member is recorded
    // and its code returned, so later members are not set up.
    for (ZTSInput& m : members(r)) {
        const int32_t rc = m.ops->setup(&m);
        if (rc != 0) {
            failed(r, &m);
            return rc;
        }
    }
    return 0;
}

int32_t ZTSMultiOpenWork(ZTSInput* r) {
    if (r == nullptr || r->item_count <= 0) return kZtsBadCall;
    // Every item is its own raw and series record, one record per block.
    r->raw_count = r->item_count;
    r->ser_count = r->item_count;
    r->tracing = 0;
    r->rows_with_values = 0;
    r->acc_capacity = 0;
    // An index of -1 marks each cache as holding no record; the pointers are only detached here,
    // and cache_reserve allocates on first use.
    r->raw_cached = -1;
    r->ser_cached = -1;
    r->raw_per_block = 1;
    r->ser_per_block = 1;
    r->raw_cache = nullptr;
    r->ser_cache = nullptr;
    int32_t result = 0;
    for (ZTSInput& m : members(r)) {
        const int32_t rc = m.ops->open_work(&m);
        // Code 2 from a member produces a message naming its data set, but the loop still opens
        // the remaining members and ORs the code in.
        if (rc == 2) host::msg<msgid::kNoVariablesForMember>(Field8{m.ds.libref}, Text{m.ds.member.text, m.ds.member.length});
        result |= rc;
    }
    return result;
}

int32_t ZTSMultiSetVars(ZTSInput* r, int32_t by_count, int32_t* by_vars, int32_t item_count, ZTSInputVar* items) {
    // A null array keeps the list set by an earlier call, so BY and item lists can be given
    // separately.
    if (by_vars != nullptr) {
        r->by_count = by_count;
        r->by_vars = by_vars;
    }
    if (items != nullptr) {
        r->item_count = item_count;
        r->items = items;
    }
    const Members ms = members(r);
    // With no BY variables or no members there is nothing to match, and the call succeeds.
    if (r->by_count < 1 || r->by_vars == nullptr || ms.count == 0) return 0;
    ZTSInput* p = ms.primary();
    // The primary shares the reader's own BY list; the other members get lists built from their
    // own data sets below.
    p->by_count = r->by_count;
    p->by_vars = r->by_vars;
    void* ph = p->ds.request.handle;
    for (int32_t k = 1; k < ms.count; ++k) {
        ZTSInput& m = ms.begin()[k];
        void* mh = m.ds.request.handle;
        int32_t found = 0;
        for (int32_t i = 0; i < r->by_count; ++i) {
            // The sign of a BY entry is dropped to get the variable number to look up.
            const int32_t number = r->by_vars[i] < 0 ? -r->by_vars[i] : r->by_vars[i];
            HostVarDesc* d = nullptr;
            int32_t st = host::host_var_info(ph, number, &d);
            int32_t here = 0;
            if (st >= 0 && d != nullptr) st = host::host_var_find(mh, d->name, d->name_length, &here, 0);
            // A missing name ends the search, so `found` counts only the leading BY variables
            // present in the member. For example, with BY a b c and a member lacking b, the member
            // is matched on a alone.
            if (st == kStatusVarNotFound) break;
            if (st < 0) {
                host::report_status(st);
                return kZtsFileError;
            }
            ++found;
        }
        if (found > 0) {
            // The member's BY list is derived from its own data set after the match, replacing
            // whatever it held.
            int32_t st = host::host_ds_by_match(ph, mh, found);
            if (st >= 0) st = host::host_ds_by_list(mh, &m.by_count, &m.by_vars, 0, 0, 0, 0, 85);
            if (st < 0) {
                host::report_status(st);
                return kZtsFileError;
            }
        }
    }
    return 0;
}

int32_t ZTSMultiSetIdVar(ZTSInput* r, void** handle, int32_t v) {
    // The reader's own ID variable is set first; if that fails, or there are no members, its code
    // is returned unchanged.
    const int32_t rc = ZTSInSetIdVar(r, handle, v);
    const Members ms = members(r);
    if (rc != 0 || ms.count == 0) return rc;
    int32_t result = rc;
    for (ZTSInput& m : ms) {
        int32_t mv = v;
        // A positive variable number belongs to the primary's data set, so it is translated by
        // name into the member's number. Zero or a negative value is passed on as given.
        if (v > 0) {
            const int32_t st = host::host_var_find(m.ds.request.handle, r->tid.id_name.text, r->tid.id_name.length,
                                                   &mv, 0);
            if (st < 0) {
                host::report_status(st);
                // `rc` is 0 here, so this returns kZtsMissingTime alone and leaves later members
                // unset.
                return rc | kZtsMissingTime;
            }
        }
        result |= m.ops->set_id_var(&m, &m.ds.request.handle, mv);
        // Each member takes the reader's unsorted-ID setting after its own call, so the member
        // call cannot leave a different value.
        m.tid.unsorted_ok = r->tid.unsorted_ok;
    }
    return result;
}

// This setter and those after it apply a setting to the reader first and then to every member, so
// all members read with the same settings.
void ZTSMultiSetMissing(ZTSInput* r, int32_t method, double value) {
    ZTSInSetMissing(r, method, value);
    for (ZTSInput& m : members(r)) m.ops->set_missing(&m, method, value);
}
void ZTSMultiSetStart(ZTSInput* r, double value, uint8_t flag) {
    ZTSInSetStart(r, value, flag);
    for (ZTSInput& m : members(r)) m.ops->set_start(&m, value, flag);
}
void ZTSMultiSetEnd(ZTSInput* r, double value, uint8_t flag) {
    ZTSInSetEnd(r, value, flag);
    for (ZTSInput& m : members(r)) m.ops->set_end(&m, value, flag);
}
void ZTSMultiSetCutDate(ZTSInput* r, double value, uint8_t flag) {
    ZTSInSetCutDate(r, value, flag);
    for (ZTSInput& m : members(r)) m.ops->set_cut_date(&m, value, flag);
}
void ZTSMultiSetInterval(ZTSInput* r, const IntervalDesc* desc) {
    ZTSInSetInterval(r, desc);
    for (ZTSInput& m : members(r)) m.ops->set_interval(&m, desc);
}
void ZTSMultiSetAlign(ZTSInput* r, char letter) {
    ZTSInSetAlign(r, letter);
    for (ZTSInput& m : members(r)) m.ops->set_align(&m, letter);
}
int32_t ZTSMultiSetAccumulate(ZTSInput* r, int32_t code) {
    int32_t rc = ZTSInSetAccumulate(r, code);
    // Each member's code replaces the previous one, so the result is the last member's, or the
    // reader's own when there are no members.
    for (ZTSInput& m : members(r)) rc = m.ops->set_accumulate(&m, code);
    return rc;
}
void ZTSMultiSetSeasonality(ZTSInput* r, int32_t seasonality) {
    ZTSInSetSeasonality(r, seasonality);
    for (ZTSInput& m : members(r)) m.ops->set_seasonality(&m, seasonality);
}
void ZTSMultiSetOpt27(ZTSInput* r, int32_t value, uint8_t flag) {
    ZTSInSetOpt27(r, value, flag);
    for (ZTSInput& m : members(r)) m.ops->set_opt27(&m, value, flag);
}
void ZTSMultiSetOpt28(ZTSInput* r, int32_t value, uint8_t flag) {
    ZTSInSetOpt28(r, value, flag);
    for (ZTSInput& m : members(r)) m.ops->set_opt28(&m, value, flag);
}
int32_t ZTSMultiSetIdFormat(ZTSInput* r, const SlotFormat* format) {
    int32_t rc = ZTSInSetIdFormat(r, format);
    // Unlike set_accumulate, codes are ORed, so any failure shows in the result.
    for (ZTSInput& m : members(r)) rc |= m.ops->set_id_format(&m, format);
    return rc;
}

int32_t ZTSMultiExtend(ZTSInput* r, int32_t n) {
    const Members ms = members(r);
    int32_t result = 0;
    // Every member is extended even after a failure. Each failing member is recorded, and the last
    // one stays in failure_ds.
    for (ZTSInput& m : ms) {
        const int32_t rc = m.ops->extend(&m, n);
        if (rc != 0) {
            failed(r, &m);
            result |= rc;
        }
    }
    // The axis values are taken from the primary only after it has been extended.
    if (ms.count > 0) r->axis.values = ms.primary()->axis.values;
    return result;
}

// Reads an item's raw record: through the member when it has the primary's
// rows, straight from its file when the row periods agree, else refused.
int32_t raw_record(ZTSInput* r, int32_t i, double* destination, double** address) {
    const int32_t bad = item_checks(r, i);
    if (bad != 0) return bad;
    // The timer starts after the checks, so rejected calls are not timed.
    Timed timed(r);
    const ZTSInputVar& item = r->items[i];
    ZTSInput* m = item.owner;
    ZTSInput* p = members(r).primary();
    int32_t rc;
    // A member with the primary's row range and row capacity serves the record itself, through its
    // own operations.
    if (m->smallest == p->smallest && m->largest == p->largest && m->tid.row_capacity == p->tid.row_capacity) {
        rc = address != nullptr ? m->ops->row_addr(m, item.index_in_owner, address)
                                : m->ops->read_row(m, item.index_in_owner, destination);
    } else if (m->same_row_periods != 0) {
        double* into = destination;
        if (address != nullptr) {
            // A pointer request needs storage that outlives the call, so the record goes into the
            // reader's raw cache, sized to at least one double.
            if (!series::cache_reserve(r->allocator, r->raw_cache, std::max(p->raw_width, 1), kAllocRecord))
                return kZtsNoMemory;
            into = r->raw_cache;
            *address = into;
        }
        int64_t position = 0;
        // The member's raw file position is saved and restored around the direct read, so the
        // member's own sequential reads are not moved.
        host::host_file_getpos(m->raw_file, &position);
        rc = zts_utilfile_read(m->raw_file, item.index_in_owner, m->raw_width, into) != 0 ? kZtsFileError : 0;
        host::host_file_seek64(m->raw_file, position);
    } else {
        // A member whose rows neither match the primary's nor share its row periods has no record
        // usable on the primary's rows.
        rc = kZtsNotAlignable;
    }
    if (rc != 0) failed(r, m);
    return rc;
}

// These two differ only in whether the record is copied into `destination` or its address is
// returned.
QOR_PROCESSOR_VARIANTS int32_t ZTSMultiReadRow(ZTSInput* r, int32_t i, double* destination) { return raw_record(r, i, destination, nullptr); }
QOR_PROCESSOR_VARIANTS int32_t ZTSMultiRowAddr(ZTSInput* r, int32_t i, double** out) { return raw_record(r, i, nullptr, out); }

int32_t ZTSMultiAccumVar(ZTSInput* r, int32_t code, int32_t method, double value, int32_t trim, int32_t i) {
    const int32_t bad = item_checks(r, i);
    if (bad != 0) return bad;
    Timed timed(r);
    ZTSInputVar& item = r->items[i];
    ZTSInput* m = item.owner;
    int32_t rc = 0;
    // Only a member with a nonnegative match state accumulates. For the others the item's settings
    // are still recorded, and the call returns 0.
    if (m->match_state >= 0) {
        rc = m->ops->accum_var(m, code, method, value, trim, item.index_in_owner);
        if (rc != 0) failed(r, m);
    }
    // Kept on the reader's item so finish_series can apply them when the series is realigned
    // rather than read through the member.
    item.missing_method = method;
    item.missing_value = value;
    item.trim_mode = trim;
    // The reader's series width follows the primary only.
    if (m == members(r).primary()) r->ser_width = m->ser_width;
    return rc;
}

QOR_PROCESSOR_VARIANTS int32_t ZTSMultiGetSeries(ZTSInput* r, int32_t i, double* destination) {
    const int32_t bad = item_checks(r, i);
    if (bad != 0) return bad;
    Timed timed(r);
    const ZTSInputVar& item = r->items[i];
    ZTSInput* m = item.owner;
    ZTSInput* p = members(r).primary();
    int32_t rc;
    // Matching spans use the member's own series. An aligned member is realigned into
    // `destination`. Anything else is refused.
    if (same_span(m, p)) rc = m->ops->get_series(m, item.index_in_owner, destination);
    else if (m->member_aligned != 0) rc = ZTSMultiAlignSeries(p, m, &item, destination);
    else rc = kZtsNotAlignable;
    if (rc != 0) failed(r, m);
    return rc;
}

int32_t ZTSMultiGetAccVarPtr(ZTSInput* r, int32_t i, double** out) {
    const int32_t bad = item_checks(r, i);
    if (bad != 0) return bad;
    Timed timed(r);
    const ZTSInputVar& item = r->items[i];
    ZTSInput* m = item.owner;
    ZTSInput* p = members(r).primary();
    int32_t rc;
    if (same_span(m, p)) {
        rc = m->ops->get_acc_var_ptr(m, item.index_in_owner, out);
    } else {
        // The buffer is sized to the primary's axis in bytes, at least one double. For example, 12
        // periods need 96 bytes.
        const int64_t bytes = int64_t{8} * std::max(p->axis.period_count, 1);
        if (r->acc_capacity < bytes) {
            // A buffer is freed only when one was allocated earlier, which a positive capacity
            // shows.
            if (r->acc_capacity > 0) pool_free(r->allocator, r->acc_buffer, r->acc_capacity, 0);
            r->acc_capacity = 0;
            r->acc_buffer = static_cast<double*>(pool_alloc(r->allocator, bytes, kAllocList));
            if (r->acc_buffer == nullptr) return kZtsNoMemory;
            r->acc_capacity = static_cast<int32_t>(bytes);
        }
        // The pointer handed back is the reader's shared buffer, overwritten by the next call that
        // takes this path.
        rc = ZTSMultiAlignSeries(p, m, &item, r->acc_buffer);
        *out = r->acc_buffer;
    }
    if (rc != 0) failed(r, m);
    return rc;
}

int32_t ZTSMultiByStep(ZTSInput* r) {
    const Members ms = members(r);
    if (ms.count == 0) return 0;
    ZTSInput* p = ms.primary();
    // Only a positive step from the primary moves the other members onto the same BY group.
    const int32_t result = p->ops->by_step(p);
    if (result > 0) {
        for (int32_t k = 1; k < ms.count; ++k) {
            ZTSInput& m = ms.begin()[k];
            // A member that fails to match is recorded without a name, and the remaining members
            // are still matched.
            if (m.ops->match_by(&m, p) != 0) failed(r, &m, false);
            // A member left at state -1 with no periods is reset to 0, so ZTSMultiReadGroup reads
            // its group instead of comparing it.
            if (m.match_state == -1 && m.axis.period_count == 0) m.match_state = 0;
        }
    }
    r->step_result = result;
    return result;
}

// Sets the member's offsets against the primary: 0, or 0x10000 when the
// two cannot be aligned.
// A member's alignment holds for one group only: cleared before the member's
// group is read, so nothing of the previous group's survives a read that
// leaves the member unaligned.
void clear_alignment(ZTSInput* m) {
    // The buffer is cleared here before any read, so a member whose read fails keeps no offsets
    // from the previous group.
    std::memset(m->reserve, 0, sizeof m->reserve);
    m->same_row_periods = 0;
    m->member_start_offset = 0;
    m->member_lead = 0;
    m->member_skip = 0;
    m->member_end_offset = 0;
    m->member_trail = 0;
    m->member_past = 0;
    m->member_outside = 0;
    // With this flag at 0, ZTSMultiAlignSeries refuses the member, and only an exact span match
    // serves its series.
    m->member_aligned = 0;
}

int32_t compare_with_primary(ZTSInput* p, ZTSInput* m) {
    // In the observation-interval state, rows can line up only one to one, so unequal row counts
    // are refused and the ID variable is named.
    if (p->tid.interval.state == kStateObs && m->rows != p->rows) {
        m->failure_name = m->tid.id_name;
        return kZtsNotAlignable;
    }
    std::memset(m->reserve, 0, sizeof m->reserve);
    m->same_row_periods = 0;
    if (m->rows == p->rows) {
        // Rows agree when neither reader has repeats and both have the same range. Otherwise they
        // agree when both row-period arrays are equal element by element.
        bool same = p->repeats == 0 && m->repeats == 0 && p->smallest == m->smallest && p->largest == m->largest;
        if (!same && m->row_periods != nullptr && p->row_periods != nullptr)
            same = std::equal(p->row_periods, p->row_periods + p->rows, m->row_periods);
        m->same_row_periods = same ? 1 : 0;
    }
    const IntervalDesc* d = &p->axis.ids.interval;
    // Both offsets are counted in the primary's interval, between the two readers' first periods
    // and between their last periods, truncated to 32 bits.
    const int32_t e = trunc_i32(zintck2(d, p->first_period, m->first_period));
    const int32_t c = trunc_i32(zintck2(d, p->last_period, m->last_period));
    m->member_start_offset = e;
    m->member_end_offset = c;
    // A negative start offset becomes a skip into the member's record, and a positive end offset
    // becomes values past the primary's end. For example, e -2 and c 3 give skip 2, past 3 and
    // outside 5.
    m->member_skip = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(-int64_t{e}, 0), INT32_MAX));
    m->member_past = std::max(c, 0);
    const int64_t outside = int64_t{m->member_skip} + m->member_past;
    m->member_outside = static_cast<int32_t>(std::min<int64_t>(outside, INT32_MAX));
    m->member_aligned = 0;
    // Compared with the series record width as the member's group read left it.
    if (outside >= m->ser_width) return kZtsNotAlignable;
    // A positive start offset becomes leading missing values, and a negative end offset trailing
    // ones. For example, e 4 and c -1 give lead 4 and trail 1.
    m->member_lead = std::max(e, 0);
    m->member_trail = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(-int64_t{c}, 0), INT32_MAX));
    m->member_aligned = 1;
    return 0;
}

int32_t ZTSMultiReadGroup(ZTSInput* r) {
    if (r == nullptr) return kZtsNoReader;
    // Timing here is started and stopped by hand rather than through Timed.
    if (r->timing == 1) ztstimerstart(r->timer, r->timer_totals);
    ZTSInResetGroup(r);
    const Members ms = members(r);
    if (ms.count == 0) return kZtsBadCall;
    ZTSInput* p = ms.primary();
    int32_t result = p->ops->read_group(p);
    // A group of a single period counts as a successful read.
    if (result != 0 && result != kZtsSinglePeriod) {
        failed(r, p);
    } else {
        bool aligned = true;
        // Members are aligned in order, and the first failure ends the loop, leaving later members
        // as they were.
        for (int32_t k = 1; k < ms.count && aligned; ++k) {
            ZTSInput* m = &ms.begin()[k];
            const int32_t s = m->match_state;
            int32_t h = 0;
            bool compare = false;
            clear_alignment(m);
            // For a match state other than 0 or -1, the member gets a blank group on the primary's
            // rows. ZTSMultiAlignMember copies the primary's periods, so the spans then match.
            if (s != 0 && s != -1) {
                h = ZTSMultiAlignMember(p, m);
            } else if (s == 0) {
                // A member in state 0 reads its own group. A group without rows is blanked like
                // the case above.
                h = m->ops->read_group(m);
                if (h == kZtsNoRows) h = ZTSMultiAlignMember(p, m);
                // A group of one period is compared like any other.
                else compare = h == 0 || h == kZtsSinglePeriod;
            } else {
                // A member in state -1 keeps the group it already has and is only compared.
                compare = true;
            }
            if (compare) h = compare_with_primary(p, m);
            if (h != 0 && h != kZtsSinglePeriod) {
                failed(r, m);
                result |= h;
                aligned = false;
            }
        }
        // The reader takes the primary's group description only when every member aligned.
        if (aligned) {
            r->rows = p->rows;
            r->repeats = p->repeats;
            r->gaps = p->gaps;
            r->first_obs = p->first_obs;
            r->last_obs = p->last_obs;
            r->smallest = p->smallest;
            r->largest = p->largest;
            r->first_period = p->first_period;
            r->last_period = p->last_period;
            r->start_offset = p->start_offset;
            r->end_offset = p->end_offset;
            r->tid.id_value = p->tid.id_value;
            r->tid.row_times = p->tid.row_times;
            r->tid.row_capacity = p->tid.row_capacity;
            r->row_periods = p->row_periods;
            r->axis.values = p->axis.values;
            r->axis.period_count = p->axis.period_count;
            // A new group invalidates every cached record.
            r->raw_cached = -1;
            r->ser_cached = -1;
            r->raw_per_block = 1;
            r->ser_per_block = 1;
            for (int32_t i = 0; i < r->item_count && r->items != nullptr; ++i) {
                ZTSInputVar& item = r->items[i];
                if (item.owner == nullptr || item.owner->items == nullptr) continue;
                // Each item's counts come from its owner's copy, which ZTSMultiSetNumVars links
                // through index_in_owner.
                const ZTSInputVar& own = item.owner->items[item.index_in_owner];
                item.first_row = own.first_row;
                item.last_row = own.last_row;
                item.first_time = own.first_time;
                item.last_time = own.last_time;
                item.values = own.values;
                item.missing = own.missing;
            }
        }
    }
    if (r->timing == 1) ztstimerstop(r->timer, r->timer_totals);
    return result;
}

int32_t ZTSMultiRelease(ZTSInput* r) {
    if (r == nullptr) return kZtsNoReader;
    if (r->allocator == nullptr) return kZtsNoAllocator;
    // The cache pointers are only cleared here; members are then released, with their codes ORed.
    r->raw_cache = nullptr;
    r->ser_cache = nullptr;
    r->raw_cached = -1;
    r->ser_cached = -1;
    int32_t result = 0;
    for (ZTSInput& m : members(r)) result |= m.ops->release(&m);
    return result;
}

int32_t ZTSMultiIsIdVar(ZTSInput* r, void* handle, int32_t v) {
    const Members ms = members(r);
    if (ms.count == 0) return 0;
    const ZTSInput* p = ms.primary();
    // Only the primary's ID variable counts, matched by both data-set handle and variable number.
    return handle == p->ds.request.handle && v == p->tid.id_var ? 1 : 0;
}

int32_t ZTSMultiFindVar(ZTSInput* r, int32_t count, void* handle, int32_t v, int32_t role) {
    if (r->items == nullptr) return 0;
    // A negative count searches every item. Otherwise only the first min(count, item_count) items
    // are searched.
    const int32_t n = count < 0 ? r->item_count : std::min(count, r->item_count);
    for (int32_t i = 0; i < n; ++i) {
        const ZTSInputVar& item = r->items[i];
        if (item.owner == nullptr || item.owner->ds.request.handle != handle) continue;
        // The index returned is 1-based, with 0 meaning not found. A match at items[2] returns 3.
        // A role of 0 or less matches any role.
        if (item.var == v && (role <= 0 || item.role == role)) return i + 1;
    }
    return 0;
}

int32_t ZTSMultiAddVar(ZTSInput* r, int32_t i, int32_t role, void* handle, int32_t v, int32_t a, int32_t b) {
    if (r->items == nullptr || i < 0 || i >= r->item_count) return kZtsBadCall;
    // The first member whose data-set handle matches becomes the item's owner.
    for (ZTSInput& m : members(r))
        if (m.ds.request.handle == handle) return ZTSInFillVar(r, i, role, handle, v, a, b, &m);
    return kZtsBadCall;
}

// Entries are compared exactly as stored in each member's BY list, and only for members reading
// that handle.
int32_t ZTSMultiIsByVar(ZTSInput* r, void* handle, int32_t v) {
    for (ZTSInput& m : members(r)) {
        if (m.by_count <= 0 || m.by_vars == nullptr || m.ds.request.handle != handle) continue;
        for (int32_t i = 0; i < m.by_count; ++i)
            if (m.by_vars[i] == v) return 1;
    }
    return 0;
}

int32_t ZTSMultiSetNumVars(ZTSInput* r, int32_t n) {
    if (n >= 1) r->item_count = n;
    const Members ms = members(r);
    // Two passes over the items: the first counts items per owner, and the second copies them in
    // order into arrays of exactly that size.
    for (ZTSInput& m : ms) m.item_count = 0;
    for (int32_t i = 0; i < r->item_count && r->items != nullptr; ++i)
        if (r->items[i].owner != nullptr) ++r->items[i].owner->item_count;
    for (ZTSInput& m : ms) {
        if (m.item_count == 0) continue;
        m.items = static_cast<ZTSInputVar*>(
            pool_alloc(r->allocator, int64_t{m.item_count} * static_cast<int64_t>(sizeof(ZTSInputVar)), kAllocList));
        if (m.items == nullptr) return kZtsNoMemory;
        // The count is reset so it can serve as the fill position in the second pass.
        m.item_count = 0;
    }
    for (int32_t i = 0; i < r->item_count && r->items != nullptr; ++i) {
        ZTSInputVar& item = r->items[i];
        ZTSInput* owner = item.owner;
        if (owner == nullptr) continue;
        const int32_t at = owner->item_count;
        owner->items[at] = item;
        owner->items[at].item_index = at;
        // Positions are assigned in item order, so items owned by A, B, A become A's 0 and 1 and
        // B's 0. Both copies keep the same index_in_owner.
        owner->items[at].index_in_owner = at;
        item.index_in_owner = at;
        ++owner->item_count;
    }
    return 0;
}

int32_t ZTSMultiAdoptByVars(ZTSInput* r, ZTSInput* other, int32_t partial) {
    int32_t result = 0;
    // Every member adopts the BY variables of `other`, with their codes ORed.
    for (ZTSInput& m : members(r)) result |= m.ops->adopt_by_vars(&m, other, partial);
    return result;
}

int32_t ZTSMultiMatchBy(ZTSInput* r, ZTSInput* other) {
    int32_t result = 0;
    bool all_negative = true;
    for (ZTSInput& m : members(r)) {
        const int32_t rc = m.ops->match_by(&m, other);
        if (rc != 0) {
            failed(r, &m, false);
            // The result is the code of the last failing member, not an OR of all codes.
            result = rc;
        }
        if (m.match_state >= 0) all_negative = false;
    }
    // The reader's state is -1 only when it has members and none matched with a nonnegative state.
    // For example, states -1 and 0 make it take `result`.
    r->match_state = all_negative && members(r).count > 0 ? -1 : result;
    return result;
}

constexpr ZTSMultiTable make_multi_table() {
    // The `multi` pointer is left null in this constant; ZTSMultiInstall points each pool copy at
    // its own block.
    ZTSMultiTable t{};
    ZTSInputOps& o = t.ops;
    o.setup = &ZTSMultiSetup;
    o.open_work = &ZTSMultiOpenWork;
    o.set_vars = &ZTSMultiSetVars;
    o.set_id_var = &ZTSMultiSetIdVar;
    o.set_missing = &ZTSMultiSetMissing;
    o.set_start = &ZTSMultiSetStart;
    o.set_end = &ZTSMultiSetEnd;
    o.set_cut_date = &ZTSMultiSetCutDate;
    o.set_interval = &ZTSMultiSetInterval;
    o.set_align = &ZTSMultiSetAlign;
    o.set_accumulate = &ZTSMultiSetAccumulate;
    o.extend = &ZTSMultiExtend;
    o.read_row = &ZTSMultiReadRow;
    o.row_addr = &ZTSMultiRowAddr;
    o.accum_var = &ZTSMultiAccumVar;
    o.get_series = &ZTSMultiGetSeries;
    o.get_acc_var_ptr = &ZTSMultiGetAccVarPtr;
    o.by_step = &ZTSMultiByStep;
    o.read_group = &ZTSMultiReadGroup;
    o.release = &ZTSMultiRelease;
    o.is_id_var = &ZTSMultiIsIdVar;
    o.find_var = &ZTSMultiFindVar;
    o.add_var = &ZTSMultiAddVar;
    o.is_by_var = &ZTSMultiIsByVar;
    o.set_num_vars = &ZTSMultiSetNumVars;
    o.set_id_format = &ZTSMultiSetIdFormat;
    o.set_opt27 = &ZTSMultiSetOpt27;
    o.set_opt28 = &ZTSMultiSetOpt28;
    o.adopt_by_vars = &ZTSMultiAdoptByVars;
    o.match_by = &ZTSMultiMatchBy;
    o.set_seasonality = &ZTSMultiSetSeasonality;
    return t;
}

constexpr ZTSMultiTable kMultiTable = make_multi_table();

}  // namespace

int32_t ZTSMultiInstall(ZTSInput* r, const DataSetPart* item, int32_t extras, const DataSetPart* const* extra_items) {
    // Cleared first so that any failed install leaves the reader without a table.
    r->ops = nullptr;
    // Every member must exist: a count that leaves no room refuses.
    if (extras < 1 || extras > 2147483646) return kZtsBadCall;
    if (r->allocator == nullptr) return kZtsNoMemory;
    auto* table = static_cast<ZTSMultiTable*>(pool_alloc(r->allocator, sizeof(ZTSMultiTable), kAllocStepList));
    if (table == nullptr) return kZtsNoMemory;
    std::memcpy(table, &kMultiTable, sizeof kMultiTable);
    table->ops.multi = &table->block;
    table->block.owner = r;
    if (item != nullptr) std::memcpy(&r->ds, item, sizeof(DataSetPart));
    // For example, extras 2 makes three members: the primary from `item` and two from
    // extra_items[0] and [1].
    const int32_t count = extras + 1;
    auto* ms = static_cast<ZTSInput*>(
        pool_alloc(r->allocator, int64_t{count} * static_cast<int64_t>(sizeof(ZTSInput)), kAllocStepList));
    if (ms == nullptr) return kZtsNoMemory;
    for (int32_t k = 0; k < count; ++k) {
        ZTSInput& m = ms[k];
        // Each member starts zeroed and shares the reader's allocator before being installed as a
        // single-data-set reader.
        std::memset(&m, 0, sizeof m);
        ZTSInSetAllocator(&m, r->allocator);
        // A null extra_items array gives every extra member a null part.
        const DataSetPart* part = k == 0 ? item : (extra_items != nullptr ? extra_items[k - 1] : nullptr);
        const int32_t rc = ZTSInInstall(&m, part);
        if (rc != 0) return rc;
    }
    table->block.member_count = count;
    table->block.extra_count = extras;
    table->block.members = ms;
    // The table is attached only after every member installed, so the members become reachable
    // only on success.
    r->ops = &table->ops;
    return 0;
}

// Gives the member a blank group on the primary's rows and axis. One all-missing raw record is
// written per item, and the counts show every row missing.
QOR_PROCESSOR_VARIANTS int32_t ZTSMultiAlignMember(ZTSInput* p, ZTSInput* m) {
    if (zts_utilfile_rewind(m->raw_file) != 0 || zts_utilfile_rewind(m->series_file) != 0) return kZtsFileError;
    const int32_t rows = p->rows;
    m->rows = rows;
    // The row-period array is replaced only when too small. It is allocated at least one entry
    // even for zero rows.
    if (m->row_period_capacity < rows) {
        if (m->row_period_capacity > 0 && m->row_periods != nullptr)
            pool_free(m->allocator, m->row_periods, int64_t{4} * m->row_period_capacity, 0);
        m->row_period_capacity = 0;
        m->row_periods = static_cast<int32_t*>(pool_alloc(m->allocator, int64_t{4} * std::max(rows, 1), kAllocList));
        if (m->row_periods == nullptr) return kZtsNoMemory;
        m->row_period_capacity = rows;
    }
    if (rows > 0) std::copy(p->row_periods, p->row_periods + rows, m->row_periods);
    m->first_period = p->first_period;
    m->last_period = p->last_period;
    m->start_offset = p->start_offset;
    m->end_offset = p->end_offset;
    // Both record widths become the primary's row count.
    m->raw_width = rows;
    m->ser_width = rows;
    // Any previous axis is freed, so ZTSInGrowAxis allocates a fresh one of the primary's size.
    if (m->axis.values != nullptr && m->axis.capacity > 0) pool_free(m->allocator, m->axis.values, -1, kFreeFlags);
    // The axis takes the member's time-ID description before it is regrown to the primary's period
    // count.
    std::memcpy(&m->axis.ids, &m->tid, sizeof m->tid);
    m->axis.values = nullptr;
    m->axis.capacity = 0;
    m->axis.period_count = p->axis.period_count;
    const int32_t grown = ZTSInGrowAxis(m);
    if (grown != 0) return grown;
    if (m->axis.period_count > 0 && p->axis.values != nullptr)
        std::copy(p->axis.values, p->axis.values + m->axis.period_count, m->axis.values);
    // One all-missing record per item.
    auto* blank = static_cast<double*>(pool_alloc(m->allocator, int64_t{8} * std::max(rows, 1), kAllocBuffer));
    if (blank == nullptr) return kZtsNoMemory;
    std::fill(blank, blank + std::max(rows, 1), missing_value());
    int32_t rc = 0;
    for (int32_t i = 0; i < m->item_count && rc == 0; ++i) {
        if (rows > 0 && zts_utilfile_write(m->raw_file, rows, blank) != 0) rc = kZtsFileError;
        ZTSInputVar& item = m->items[i];
        // Each item shows all rows missing and no values, matching the blank record written for
        // it.
        item.values = 0;
        item.missing = rows;
        item.first_row = 0;
        item.last_row = 0;
        item.first_time = 0;
        item.last_time = 0;
    }
    pool_free(m->allocator, blank, -1, kFreeFlags);
    m->raw_cached = -1;
    m->ser_cached = -1;
    if (rc != 0) return rc;
    // The raw file is returned to its start, so reads begin at the first written record.
    const int32_t st = host::host_file_seek(m->raw_file, 0);
    if (st < 0) {
        host::report_status(st);
        return kZtsFileError;
    }
    return 0;
}

// Copies the item's series from the member's series file onto the primary's axis, padding missing
// values before and after. It then applies finish_series and restores the file position.
QOR_PROCESSOR_VARIANTS int32_t ZTSMultiAlignSeries(ZTSInput* p, ZTSInput* m, const ZTSInputVar* item, double* buffer) {
    if (m->member_aligned == 0) return kZtsNotAlignable;
    const int32_t n = p->axis.period_count;
    const int64_t width = m->ser_width;
    // Values outside the primary's span are excluded. For example, width 12 with skip 2 and past 0
    // leaves 10 to read.
    int64_t to_read = width - m->member_outside;
    if (to_read < 1) return kZtsNotAlignable;
    const int32_t lead = std::min(m->member_lead, n);
    // Never past the buffer, whatever the member's record width.
    to_read = std::min<int64_t>(to_read, n - lead);
    int64_t position = 0;
    host::host_file_getpos(m->series_file, &position);
    int32_t result = 0;
    // This is the byte offset of the item's record plus the skipped values. Index 1, width 12 and
    // skip 2 give (12 + 2) * 8 = 112.
    const int64_t at = (int64_t{item->index_in_owner} * width + m->member_skip) * 8;
    int32_t st = host::host_file_seek64(m->series_file, at);
    if (st >= 0 && to_read > 0) st = host::host_file_read(m->series_file, buffer + lead, to_read * 8);
    if (st < 0) {
        host::report_status(st);
        result = kZtsFileError;
    }
    // Lead and trail are filled after the read, and the read starts at buffer + lead, so it never
    // overwrites them.
    std::fill(buffer, buffer + lead, missing_value());
    const int32_t trail = std::min(m->member_trail, n);
    std::fill(buffer + (n - trail), buffer + n, missing_value());
    // The series is finished only after a clean read.
    if (result == 0) finish_series(p, item, buffer, n);
    st = host::host_file_seek64(m->series_file, position);
    if (st < 0) {
        host::report_status(st);
        // A failed restore is reported, but an earlier read error keeps its code.
        if (result == 0) result = kZtsFileError;
    }
    return result;
}

}  // namespace qor
