// The BY-group reader: reads the rows of the current BY group through the
// kernel's record protocol, books their time ID values, works out the span
// of interval periods the group covers and fills the group's time axis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "eval/kept_rows.h"
#include "front/steps.h"
#include "host/records.h"
#include "host/calls.h"
#include "host/convert.h"
#include "host/dataset.h"
#include "host/messages.h"
#include "host/return_codes.h"
#include "host/text.h"
#include "interval/custom.h"
#include "series/idx.h"
#include "series/reader.h"

namespace qor::front {

namespace {

// A format that shows a time value in full (a date, or a date and time of
// day), for notes about values the interval's own format may show alike.
int64_t full_format(const TimeIdBlock& t) {
    const char s = t.interval.state;
    const char* full = s == kStateSeconds ? "DATETIME" : s == kStateDays ? "DATE" : nullptr;
    int32_t id = 0;
    if (full != nullptr &&
        host::host_fmt_lookup(host::context(), full, static_cast<int32_t>(std::strlen(full)), 'F', nullptr, &id) == 0)
        return id;
    return t.format_id;
}

constexpr int64_t kMaxRows = 0x0FFFFFFF;
// The notes given once a step (RunState::several_per_period_noted).
constexpr uint8_t kNotedSeveral = 1;  // several values in one period
constexpr uint8_t kNotedRepeat = 2;   // a value given again
constexpr int32_t kMissingI = MissingIndex(MissingValue::letter(kCustomAfter));   // order index of .I
constexpr int32_t kMissingM = MissingIndex(MissingValue::letter(kCustomBefore));  // order index of .M
static_assert(kMissingI == 11 && kMissingM == 15);

// x is after y: x is .I, or y is .M, or both are values and x > y.
bool after(double x, double y) {
    if (MissingIndex(x) == kMissingI || MissingIndex(y) == kMissingM) return true;
    return !is_not_finite(x) && !is_not_finite(y) && x > y;
}

struct Group {
    RunState& st;
    ZTSInput& r;
    bool kalmarks;
    bool by;

    int32_t fail_rc() const { return by ? host::kRcGroupFailedBy : host::kRcGroupFailed; }
    int32_t memory_rc() const { return by ? host::kRcShortageBy : host::kRcShortage; }

    void fail() {
        st.rc = imax(st.rc, fail_rc());
        st.abort = 1;
    }

    // After an allocation: a shortage is reported, the group fails.
    void check_memory() {
        st.failed_bytes += host::host_mem_failed_bytes();
        if (st.failed_bytes == 0) return;
        shortage();
    }

    // The group fails for want of memory. With BY groups the step goes on
    // with the next group, so the shortage is reported as the failure of
    // this group; without, the kernel reports it and the step fails.
    void shortage() {
        if (by) host::msg<msgid::kGroupShortage>(st.failed_bytes);
        else host::host_mem_report_shortage(st.failed_bytes);
        st.rc = imax(st.rc, memory_rc());
        st.failed_bytes = 0;
        st.abort = 1;
    }

    Text id_name() const { return Text{r.tid.id_name.text, r.tid.id_name.length}; }
    Text full_name() const { return Text{r.ds.full_name, std::clamp<int16_t>(r.ds.full_name_length, 0, 258)}; }
    Field8 libref() const { return Field8{r.ds.libref}; }
    Text member() const { return Text{r.ds.member.text, std::clamp<int16_t>(r.ds.member.length, 0, 32)}; }
    Text interval_name() const {
        return Text{r.tid.interval.name, std::clamp<int16_t>(r.tid.interval.name_length, 0, 22)};
    }

    // The formats the group's time values are shown in: the interval's (in
    // full for notes), or the column's own when it holds the other kind of
    // values than the interval counts (dates under an interval of
    // datetimes, or the reverse).
    int64_t value_format() const { return st.id_other_kind != 0 ? st.id_column_format : r.tid.format_id; }
    int64_t full_value_format() const { return st.id_other_kind != 0 ? st.id_column_format : full_format(r.tid); }

    // The next record of the group, or null at its end.
    void* read_record() {
        auto* data_set = static_cast<HostDataSet*>(r.ds.request.handle);
        if ((data_set->flags & kDsFlagGenericRead) != 0) {
            host::host_ds_read_next(&r.ds);
            return data_set->generic_record;
        }
        r.ds.request.code = kReadNext;
        r.ds.request.flags |= kReadFlagCount;
        const int32_t status = data_set->routines->read(&r.ds);
        data_set->status = status;
        if (status != 0 || (data_set->flags & kDsFlagAlwaysStatus) != 0) {
            host::host_rec_status(&r.ds, status, 1);
        } else {
            ++data_set->records_read;
            data_set->current = r.ds.request.record;
        }
        return data_set->current;
    }

    // Moves the record's values into the bound buffers.
    void move_values() {
        host::cursor_get_row(static_cast<HostCursor*>(r.ds.cursor));
    }

    // The rows are kept for the dummy writer, which would otherwise read
    // the group again, while they fit their share of memory.
    bool keeping = false;
    int64_t keep_limit = 0;

    void start_keeping() {
        eval::KeptRows& k = st.kept_rows;
        k.count = 0;
        k.complete = false;
        k.var_count = std::max(st.vars.count, 0);
        k.id_bound = r.tid.id_var > 0;
        // Only a single dummy data set is written from kept rows.
        const events::EventDataSetNode* out = st.repository.dummy_out;
        keeping = out != nullptr && out->next == nullptr &&
                  (k.var_count == 0 || r.ds.values != nullptr);
        if (keeping) keep_limit = eval::zevtds_kept_rows_limit(k.var_count);
    }

    // Keeps the values the cursor just moved; false when the memory for
    // them was refused (the group fails).
    bool keep_row() {
        eval::KeptRows& k = st.kept_rows;
        if (k.count == k.capacity && !grow_kept()) return st.abort == 0;
        double* row = k.values + k.count * k.stride();
        row[0] = r.tid.id_value;
        eval::copy_values(row + 1, r.ds.values, k.var_count);
        ++k.count;
        return true;
    }

    // More room for the kept rows, up to the limit; false when there is
    // none (keeping stops, or the group fails when a request was refused).
    bool grow_kept() {
        constexpr int64_t kFirstRows = 4096;
        eval::KeptRows& k = st.kept_rows;
        const int64_t stride = k.stride();
        if (k.capacity >= keep_limit) {
            // Beyond the share: the group is read again.
            keeping = false;
            return false;
        }
        const int64_t rows = std::min(keep_limit, std::max(kFirstRows, 2 * k.capacity));
        auto* grown = static_cast<double*>(pool_alloc(st.buffer_pool, 8 * stride * rows, kAllocRecord));
        if (grown == nullptr) {
            // A refused request is a shortage like any other buffer's.
            check_memory();
            keeping = false;
            return false;
        }
        if (k.count > 0) std::memcpy(grown, k.values, static_cast<std::size_t>(8 * stride * k.count));
        if (k.capacity > 0) pool_free(st.buffer_pool, k.values, 8 * stride * k.capacity, 0);
        k.values = grown;
        k.capacity = rows;
        return true;
    }

    // Reads the rows; false when the group failed.
    bool read_rows() {
        start_keeping();
        st.last_in_range = MissingValue::ordinary();
        while (r.ds.request.handle != nullptr) {
            if (read_record() == nullptr) {
                // A read that failed (not the group's end) cuts the group
                // short: the kernel said why, and the group is not written.
                if (host::last_read_failed(r.ds)) {
                    fail();
                    return false;
                }
                break;
            }
            move_values();
            if (keeping && !keep_row()) return false;
            const int32_t s = ZTSInRowTime(&r);
            if (s == kZtsNoMemory) {
                st.failed_bytes += host::host_mem_failed_bytes();
                shortage();
                return false;
            }
            if (s == kZtsMissingTime) {
                host::msg_either<msgid::kKalmarksTimeIdMissingSkipped, msgid::kTimeIdMissingSkipped>(
                    kalmarks, id_name(), r.obs_number, full_name());
                st.rc = imax(st.rc, 4);
                continue;
            }
            if (s == kZtsCountFailed) {
                host::msg_either<msgid::kKalmarksTimeIdOffInterval, msgid::kTimeIdOffInterval>(
                    kalmarks, id_name(), Formatted{value_format(), r.tid.id_value}, r.obs_number, full_name());
                fail();
                return false;
            }
            if (s == kZtsNotAscending) {
                if (r.tid.interval.kind == kIntCustom)
                    host::msg<msgid::kIdUnsortedForCustom>(id_name(), libref(), member(), interval_name());
                else
                    host::msg<msgid::kIdNotAscending>(id_name(), libref(), member());
                host::msg<msgid::kIdOutOfOrderAt>(int64_t{r.obs_number}, libref(), member(), id_name(),
                                                  Formatted{full_value_format(), r.tid.id_value},
                                                  Formatted{full_value_format(), r.tid.prev_time});
                fail();
                return false;
            }
            if (s == kZtsSpanTooLarge) {
                // The row lies 2^31 periods or more from the others: its
                // period number cannot be kept. Dropping it without a word
                // would lose data; the group fails as the indexing would.
                ztsidxmsg(&r.tid.id_name, r.ds.libref, &r.ds.member, &r.tid.interval, kIdxBeyond32);
                fail();
                return false;
            }
            if (s != 0) continue;

            const double t = r.tid.id_value;
            if (st.time_id_given != 0 && !is_not_finite(t)) {
                if (st.start_kind != 0 && st.start_value > t) continue;
                if (st.end_kind != 0 && t > st.end_value) continue;
            }
            if (!is_not_finite(t) && (is_not_finite(st.last_in_range) || t > st.last_in_range)) st.last_in_range = t;
            ++r.rows;
        }
        // The group was read to its end: a second read gives the same rows.
        st.kept_rows.complete = keeping;
        return true;
    }

    // A group with no rows is noted; one with too many fails. False when
    // the group failed.
    bool check_row_count() {
        TimeIdBlock& t = r.tid;
        if (r.rows <= 0) {
            host::msg_either<msgid::kKalmarksGroupRowsInRange, msgid::kVeldranixGroupRowsInRange>(kalmarks, r.rows);
            // Without START= and END= no row was out of range: none had a time ID.
            if (t.id_var > 0 && is_not_finite(st.start_value) && is_not_finite(st.end_value))
                host::msg<msgid::kNoRowHasTimeId>();
        }
        if (r.rows > kMaxRows) {
            host::msg_either<msgid::kKalmarksGroupTooLarge, msgid::kGroupTooLarge>(kalmarks, r.rows, kMaxRows);
            fail();
            return false;
        }
        return true;
    }

    // The value whose period is the last of the span, before LEAD=: the
    // last time value, END=, or START= after every row.
    double span_last = 0.0;

    // The span of periods, from the rows or START= and END=, sets the number
    // of axis points. False when the group failed.
    bool count_axis_points(bool start_given, bool end_given) {
        TimeIdBlock& t = r.tid;
        // Span of periods, kept in doubles until it is known to fit.
        r.axis.period_count = 0;
        r.axis.capacity = 0;
        const IntervalDesc* iv = &t.interval;
        double n = 0.0;
        if (iv->kind == kIntNone || (iv->kind == kIntObs && r.rows == 0)) {
            r.first_period = 1.0;
            n = r.rows;
        } else {
            r.first_period = zintnx2(iv, r.smallest, 0.0);
            r.last_period = zintnx2(iv, r.largest, 0.0);
            r.start_offset = 0;
            r.end_offset = 0;
            double s = r.first_period;
            double e = r.last_period;
            span_last = end_given ? st.end_value : r.largest;
            span_last_option = end_given ? "END=" : nullptr;
            if (start_given) {
                s = zintnx2(iv, st.start_value, 0.0);
                r.start_offset = trunc_i32(zintck2(iv, s, r.first_period));
            }
            if (end_given) {
                e = zintnx2(iv, st.end_value, 0.0);
                r.end_offset = trunc_i32(zintck2(iv, r.last_period, e));
            }
            if (!start_given && end_given && after(r.first_period, e)) {
                r.start_offset = trunc_i32(zintck2(iv, e, r.first_period));
                s = e;
            }
            if (!end_given && start_given && after(s, r.last_period)) {
                r.end_offset = trunc_i32(zintck2(iv, r.last_period, s));
                e = s;
                span_last = st.start_value;
                span_last_option = "START=";
            }
            const double span = zintck2(iv, s, e);
            if (is_not_finite(span)) {
                // The periods cannot be counted (a value outside the interval's
                // range): reported like an indexing failure, not taken as one period.
                // START= or END= in no period of a custom interval is said
                // as such, with the hole it lies in.
                const bool start_off = start_given && is_not_finite(s);
                if (iv->kind == kIntCustom && (start_off || (end_given && is_not_finite(e)))) {
                    const char* option = start_off ? "START=" : "END=";
                    const double value = start_off ? st.start_value : st.end_value;
                    host::msg<msgid::kOptionInNoCustomPeriod>(CName{option}, Formatted{t.format_id, value},
                                                              interval_name(), id_name(), libref(), member(),
                                                              CName{start_off ? "begin" : "end"});
                    zintcus_explain_option(*iv, option, value, t.format_id);
                    fail();
                    return false;
                }
                ztsidxmsg(&t.id_name, r.ds.libref, &r.ds.member, iv, kIdxOutOfRange);
                if (iv->kind == kIntCustom)
                    zintcus_explain_value(*iv, t.row_times, r.rows, CustomMisplaced::kEither, t.format_id);
                fail();
                return false;
            }
            n = std::trunc(std::max(0.0, span)) + 1.0;
        }
        const double points = n + st.lead;
        if (points > static_cast<double>(kMaxRows)) {
            host::msg_either<msgid::kKalmarksAxisTooLong, msgid::kAxisTooLong>(kalmarks, trunc_i64(points), kMaxRows);
            host::msg<msgid::kFewerPointsHint>(id_name(), interval_name());
            fail();
            return false;
        }
        st.axis_points = static_cast<int32_t>(points);
        r.axis.period_count = st.axis_points;
        return true;
    }

    // Work arrays: the period numbers grow to the largest group; the axis
    // values are reused while they are large enough. False when the group
    // failed (then it has no axis points).
    bool size_work_arrays() {
        if (r.rows > st.period_capacity) {
            if (st.period_capacity > 0)
                pool_free(st.buffer_pool, st.period_numbers, 4 * static_cast<int64_t>(st.period_capacity), 0);
            st.period_capacity = 0;
            st.period_numbers =
                static_cast<int32_t*>(pool_alloc(st.buffer_pool, 4 * static_cast<int64_t>(r.rows), kAllocRecord));
            check_memory();
            if (st.period_numbers != nullptr) st.period_capacity = r.rows;
        }
        if (st.abort == 0 && st.axis_points > 0) {
            if (st.axis_points > st.axis_capacity) {
                if (st.axis_capacity > 0) pool_free(st.buffer_pool, st.axis_values, 8 * st.axis_capacity, 0);
                st.axis_capacity = 0;
                st.axis_values =
                    static_cast<double*>(pool_alloc(st.buffer_pool, 8 * static_cast<int64_t>(st.axis_points), kAllocRecord));
                check_memory();
                if (st.axis_values != nullptr) st.axis_capacity = st.axis_points;
            }
            if (st.axis_values != nullptr && st.abort == 0) {
                r.axis.values = st.axis_values;
                r.axis.capacity = st.axis_points;
            }
        }
        if (st.abort != 0) {
            st.axis_points = 0;
            return false;
        }
        return true;
    }

    // The period number of every row, from the axis start p. False when the
    // group failed.
    bool number_rows(double p, const char* align, bool custom) {
        TimeIdBlock& t = r.tid;
        const IntervalDesc* iv = &t.interval;
        const int32_t ri = zintidx(iv, align, t.row_times, r.rows, p, custom ? 0 : 2, st.period_numbers, nullptr,
                                   nullptr, nullptr);
        if (ztsidxmsg(&t.id_name, r.ds.libref, &r.ds.member, iv, ri) != 0) {
            if (custom && (ri == kIdxOutOfRange || ri == kIdxCustomFailed))
                zintcus_explain_value(*iv, t.row_times, r.rows,
                                      ri == kIdxCustomFailed ? CustomMisplaced::kUnplaced : CustomMisplaced::kOutside,
                                      t.format_id);
            fail();
            return false;
        }
        if (!custom && ri == kIdxRepeats && st.several_per_period_noted != (kNotedSeveral | kNotedRepeat)) {
            // Valid, but only the first row of a period is kept: say so once a
            // step, for values that share a period (mostly a daily series
            // read at a wider interval), or else for a value given again.
            int32_t several = 0;
            int32_t repeat = 0;
            for (int32_t i = 1; i < r.rows && several == 0; ++i) {
                if (st.period_numbers[i] != st.period_numbers[i - 1]) continue;
                if (t.row_times[i] != t.row_times[i - 1]) several = i;
                else if (repeat == 0) repeat = i;
            }
            const int64_t shown = full_value_format();
            if (several > 0 && (st.several_per_period_noted & kNotedSeveral) == 0) {
                const Formatted a{shown, t.row_times[several - 1]};
                const Formatted b{shown, t.row_times[several]};
                // Only values of the interval's own kind are truly more
                // frequent than it.
                if (st.id_other_kind != 0)
                    host::msg<msgid::kIdSeveralInOnePeriodAsRead>(id_name(), libref(), member(), interval_name(), a, b);
                else
                    host::msg<msgid::kIdSeveralInOnePeriod>(id_name(), libref(), member(), interval_name(), a, b,
                                                            interval_name());
                st.several_per_period_noted |= kNotedSeveral;
            } else if (several == 0 && repeat > 0 && (st.several_per_period_noted & kNotedRepeat) == 0) {
                host::msg<msgid::kIdRepeatedValue>(id_name(), libref(), member(), Formatted{shown, t.row_times[repeat]});
                st.several_per_period_noted |= kNotedRepeat;
            }
        }
        if (custom && ri == kIdxUnsorted) {
            host::msg<msgid::kIdOutOfOrderForCustom>(id_name(), libref(), member(), interval_name());
            fail();
            return false;
        }
        if (custom && ri == kIdxRepeats) {
            host::msg<msgid::kIdSeveralPerPeriod>(id_name(), libref(), member(), interval_name());
            if (ZTSInAccumCode(&r) == 0) {
                // Which values share a period, and what to do about it.
                for (int32_t i = 1; i < r.rows; ++i) {
                    if (st.period_numbers[i] != st.period_numbers[i - 1]) continue;
                    const int64_t shown = full_value_format();
                    host::msg<msgid::kIdSeveralInOneCustomPeriod>(
                        id_name(), libref(), member(), interval_name(), Formatted{shown, t.row_times[i - 1]},
                        Formatted{shown, t.row_times[i]}, interval_name());
                    break;
                }
                fail();
                return false;
            }
        }
        return true;
    }

    // The span runs from the day its first period begins to the day its
    // last begins. On a custom table whose rows overlap, that day may lie
    // in a row of another period too, which it then gives: the axis would
    // begin or end a period off, and a first or last time value would be
    // left off it. False when the value that gives either end (a time
    // value, START= or END=) lies in such a period: the group fails, with a
    // note naming the value and the rows.
    bool custom_span_ends_hold() {
        const IntervalDesc& iv = r.tid.interval;
        const double values[2] = {span_first, span_last};
        const char* const options[2] = {span_first_option, span_last_option};
        for (int32_t i = 0; i < 2; ++i) {
            if (is_not_finite(values[i])) continue;
            const CustomBegunElsewhere at = zintcus_begun_elsewhere(iv, values[i]);
            if (at.row <= 0) continue;
            host::msg<msgid::kIdCustomPeriodBegunElsewhere>(id_name(), libref(), member(), interval_name());
            zintcus_explain_begun_elsewhere(iv, options[i] != nullptr ? options[i] : "The time ID value", values[i],
                                            at, r.tid.format_id);
            fail();
            return false;
        }
        return true;
    }

    // The time value the axis's first period is the period of, and the
    // option that gave it (null: a time value); set with the span.
    double span_first = 0.0;
    const char* span_first_option = nullptr;
    const char* span_last_option = nullptr;

    // A custom table gives every axis point from p on a period: the axis
    // begins in no period before the table's first, runs past none of the
    // rows, and takes in no row without a BEGIN (or END) value. False when
    // it does not: the group fails, with a note on where the table and the
    // axis begin or end, or on the row.
    bool custom_table_holds(double p) {
        CustomAxisReach reach;
        reach.start = span_first;
        reach.points = st.axis_points;
        reach.lead = st.lead;
        reach.last_value = span_last;
        reach.start_option = span_first_option;
        reach.last_option = span_last_option;
        const CustomAxisRows rows = zintcus_axis_rows(r.tid.interval, p, st.axis_points);
        if (rows.fault == CustomAxisFault::kBeforeTable) {
            host::msg<msgid::kIdBeyondCustomTable>(id_name(), libref(), member(), interval_name());
            zintcus_explain_axis_rows(r.tid.interval, rows, reach, r.tid.format_id);
            fail();
            return false;
        }
        SeriesAxis one{};
        one.first_value = p;
        one.interval.desc = r.tid.interval;
        double value = p;
        one.values = &value;
        one.points = 1;
        int64_t periods_after = -1;
        const int32_t rc = zintcus_idx64(&one, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         &periods_after, nullptr, nullptr, nullptr);
        if (rc != 0 || periods_after < 0 || periods_after < st.axis_points - 1) {
            host::msg<msgid::kIdBeyondCustomTable>(id_name(), libref(), member(), interval_name());
            zintcus_explain_reach(r.tid.interval, reach, r.tid.format_id);
            fail();
            return false;
        }
        if (rows.fault == CustomAxisFault::kBlankRow) {
            host::msg<msgid::kIdOverBlankCustomRow>(id_name(), libref(), member(), interval_name());
            zintcus_explain_axis_rows(r.tid.interval, rows, reach, r.tid.format_id);
            fail();
            return false;
        }
        return true;
    }
};

}  // namespace

// Two builds, one for processors with AVX2 and a generic one, chosen once
// when the module is loaded. Neither contracts multiplications and
// additions, so both give the same results.
QOR_PROCESSOR_VARIANTS void procgroup(RunState& st, const ProcVariant& variant) {
    ZTSInput& r = st.reader;
    TimeIdBlock& t = r.tid;
    Group g{st, r, variant.procedure == Procedure::Kalmarks, r.by_count > 0};
    st.axis_points = 0;
    st.axis_first_begin = MissingValue::ordinary();

    ZTSInResetGroup(&r);
    if (!g.read_rows()) return;

    // Without an ID variable the rows are numbered from 1.
    if (t.id_var <= 0) {
        for (int32_t i = 0; i < r.rows; ++i) t.row_times[i] += 1.0;
        r.smallest += 1.0;
        r.largest += 1.0;
    }

    if (!g.check_row_count()) return;

    // A group none of whose time ID values could be booked (all missing)
    // has no span: no axis points. Its rows were reported one by one.
    if (t.id_var > 0 && is_coded_missing(t.prev_time)) {
        r.axis.period_count = 0;
        r.axis.capacity = 0;
        return;
    }

    if (r.gaps > 0 && (r.reordered == 0 || r.acc_code != 0))
        host::msg<msgid::kIdHasGaps>(g.id_name(), g.libref(), g.member(), g.interval_name());

    const IntervalDesc* iv = &t.interval;
    // START= and END= take part only with an ID statement.
    const bool start_given = st.time_id_given != 0 && st.start_kind != 0;
    const bool end_given = st.time_id_given != 0 && st.end_kind != 0;
    if (!g.count_axis_points(start_given, end_given)) return;
    if (!g.size_work_arrays()) return;

    // Start value of the axis.
    double p = r.first_period;
    g.span_first = r.smallest;
    g.span_first_option = nullptr;
    if (start_given) {
        p = st.start_value;
        g.span_first = p;
        g.span_first_option = "START=";
    } else if (end_given && (MissingIndex(r.first_period) == kMissingI ||
                             (!is_not_finite(r.first_period) && !is_not_finite(st.end_value) &&
                              r.first_period > st.end_value))) {
        p = st.end_value;
        g.span_first = p;
        g.span_first_option = "END=";
    }

    const char align[2] = {st.alignment, '\0'};
    const bool custom = iv->kind == kIntCustom;
    if (r.reordered != 0 || r.gaps > 0 || r.repeats > 0 || r.rows == 1 || custom) {
        if (!g.number_rows(p, align, custom)) return;
    }

    if (custom && st.axis_points > 0 && !g.custom_span_ends_hold()) return;
    if (custom && st.axis_points > 0 && !g.custom_table_holds(p)) return;
    RunState::AxisMade& made = st.axis_made;
    if (iv->kind == kIntNone) {
        made.valid = 0;
        for (int32_t i = 0; i < st.axis_points; ++i) st.axis_values[i] = i;
    } else if (custom) {
        made.valid = 0;
        zintnxa_axis(iv, p, 0.0, st.axis_points, align, nullptr, st.axis_values);
        st.axis_first_begin = zintnxa(iv, p, 0.0, "B", nullptr);
    } else if (made.valid == 0 || made.values != st.axis_values || made.points != st.axis_points ||
               made.align != align[0] || std::memcmp(&made.start, &p, sizeof p) != 0 ||
               std::memcmp(&made.interval, iv, sizeof *iv) != 0) {
        // The groups of a data set mostly share their spans: an axis is
        // made again only when its interval, start, points or alignment
        // differ from the last one's.
        zintnxa_axis(iv, p, 0.0, st.axis_points, align, nullptr, st.axis_values);
        made.valid = 1;
        made.align = align[0];
        made.points = st.axis_points;
        made.start = p;
        made.values = st.axis_values;
        std::memcpy(&made.interval, iv, sizeof *iv);
    }
}

void procseason(RunState& st) {
    if (st.abort != 0) return;
    if (st.seasonality > 0) return;
    IntervalDesc season{};
    int32_t seasonality = 0;
    const double first = st.axis_values != nullptr && st.axis_points > 0 ? st.axis_values[0] : 0.0;
    zintseas(&st.reader.tid.interval, first, &season, &seasonality);
}

}  // namespace qor::front
