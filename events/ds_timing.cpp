/*
 * Turns one definitions-data-set row into its list of timing values. zevtds_row_timing picks the
 * column family from the first start column that is set, in the order date, datetime, observation,
 * and refuses columns of any other family. For a range it reads the interval: an OBS interval
 * stepped by the obs_interval column, or the interval text, where a datetime row may fall back to
 * the DT form of a date interval. It counts the steps with zintck2 against the range limit and
 * places each one through place(), which moves every interval start to the start's position via
 * zevtds_row_timing_step. A TimingDetail, when given, records why a range was refused.
 */
#include "events/ds_timing.h"

#include <cmath>
#include <cstring>

#include "events/services.h"
#include "host/civil.h"
#include "host/convert.h"
#include "host/missing.h"
#include "host/range_limit.h"
#include "host/text.h"

namespace qor::events {

namespace {

using namespace civil;

// A numeric column counts as set only when is_not_finite is false for it.
bool set(double v) { return !is_not_finite(v); }

// Length of the field's text without trailing blanks, within kDsTextWidth; only that many bytes
// are handed to zintparse.
int32_t trimmed(const TsName& field) { return static_cast<int32_t>(strtrimlen(field.text, kDsTextWidth)); }

// A text column counts as absent when ds_is_dot finds it holds the dot.
bool absent(const TsName& field) { return ds_is_dot(field.text, kDsTextWidth); }

// MONTH placement on day numbers: the day that keeps the start's month and
// day offset from the interval start b, and the first day after the target
// month (the caller clamps).
struct MonthPlace {
    // Day number of the placed value, before any clamping.
    int64_t day;
    // Day number of the first day of the month after the target month; end - 1 is that month's
    // last day.
    int64_t end;
};
// Takes the whole months and days by which start lies past b and adds them to v's month and day.
// Example: MONTH, start Jan 31 2024, b Jan 1, v Feb 1: months 0, days 30, so day is Feb 1 + 30 =
// Mar 2 and end is Mar 1, which the caller clamps to Feb 29. For MONTH2 with start Feb 15, b Jan 1
// and v Mar 1: months 1, days 14, so the value is placed at Apr 15.
MonthPlace month_place(int64_t start, int64_t b, int64_t v) {
    const Ymd s = civil_from_days(start);
    const Ymd bb = civil_from_days(b);
    const Ymd vv = civil_from_days(v);
    const int64_t months = (s.month - bb.month) + 12 * (s.year - bb.year);
    const int64_t days = s.day - bb.day;
    const int64_t t = vv.month - 1 + months;
    const int32_t month = static_cast<int32_t>(floor_mod(t, 12)) + 1;
    const int64_t year = vv.year + floor_div(t, 12);
    const int64_t placed = days_from_civil(year, month, vv.day) + days;
    const int64_t end = days_from_civil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1);
    return MonthPlace{placed, end};
}

// Guards the civil conversions: only day numbers from kMinDate to kMaxDate are turned into years,
// months and days.
bool in_date_range(double v) { return v >= static_cast<double>(kMinDate) && v <= static_cast<double>(kMaxDate); }

// With no option text the limit is host::kDefaultRangeLimit.
double parse_limit(const char* text) {
    if (text == nullptr) return static_cast<double>(host::kDefaultRangeLimit);
    return static_cast<double>(host::range_limit_of(text));
}

// Records the reason only when the caller asked for a TimingDetail.
void reason(TimingDetail* detail, TimingReason why) {
    if (detail != nullptr) detail->reason = why;
}

// The interval of a date or datetime range from its column text; false
// (with the reason) when the text gives none for values of that kind.
bool range_interval(const TsName& column, bool datetime, IntervalDesc* iv, TimingDetail* detail) {
    // Only the trimmed text is parsed, so the trailing blanks of the fixed-width field never reach
    // zintparse.
    const int32_t n = trimmed(column);
    *iv = IntervalDesc{};
    zintparse(column.text, n, iv);
    if (iv->kind == kIntNone) {
        reason(detail, TimingReason::kNotAnInterval);
        return false;
    }
    // A date row takes only an interval counted in days.
    if (!datetime) {
        if (iv->state == kStateDays) return true;
        reason(detail, TimingReason::kNotAnInterval);
        return false;
    }
    if (iv->state == kStateSeconds) return true;
    // A day interval on a datetime row is parsed again with DT in front, so MONTH becomes DTMONTH.
    // The buffer holds the prefix, up to kDsTextWidth bytes of text and the NUL.
    if (iv->state == kStateDays) {
        // A date interval on datetimes: its DT form, when there is one.
        char dt[kDsTextWidth + 3] = "DT";
        std::memcpy(dt + 2, column.text, static_cast<std::size_t>(n));
        IntervalDesc d{};
        zintparse(dt, n + 2, &d);
        if (d.kind == kIntNone || d.state != kStateSeconds) {
            reason(detail, TimingReason::kNotAnInterval);
            return false;
        }
        *iv = d;
        // The DT form is kept in the detail so a note can name what was read; the status stays
        // kTimingOk.
        if (detail != nullptr) {
            detail->reason = TimingReason::kDtForm;
            std::memcpy(detail->interval, dt, static_cast<std::size_t>(n + 2));
            detail->interval[n + 2] = '\0';
        }
        return true;
    }
    // An observation interval never counts datetimes.
    if (iv->state == kStateObs) {
        reason(detail, TimingReason::kNotAnInterval);
        return false;
    }
    // Any other state is taken as counting seconds.
    iv->state = kStateSeconds;
    return true;
}

// The value of step i, placed at the start's position.
double place(const IntervalDesc& iv, double start, int64_t i) {
    const double step = static_cast<double>(i);
    // v is the start of the interval i steps on; a missing value is returned as it is.
    double v = zintnx2(&iv, start, step);
    if (is_not_finite(v)) return v;
    switch (iv.kind) {
        case kIntQtr:
        case kIntSemiyear:
        // Quarters, half-years and years are placed as a number of months, so the start's day of
        // month is kept. Example: QTR with i = 4 gives 12 months, and a start of Feb 29 2024 is
        // placed at Feb 28 2025 by the month clamp.
        case kIntYear: {
            IntervalDesc month{};
            // DTMONTH for an interval counting seconds, MONTH otherwise.
            if (iv.state == kStateSeconds) zintparse("DTMONTH", 7, &month);
            else zintparse("MONTH", 5, &month);
            const int64_t per = iv.kind == kIntQtr ? 3 : iv.kind == kIntSemiyear ? 6 : 12;
            const double n = static_cast<double>(i) * static_cast<double>(per) * static_cast<double>(iv.multiplier);
            v = zintnx2(&month, start, n);
            return is_not_finite(v) ? v : zevtds_row_timing_step(&month, start, n, v);
        }
        default:
            // Every other kind is placed within its own interval.
            return zevtds_row_timing_step(&iv, start, step, v);
    }
}

}  // namespace

double zevtds_row_timing_place(const IntervalDesc* interval, double start, int64_t i) {
    return place(*interval, start, i);
}

int64_t zevtds_range_limit() {
    // host_opt_get is given nullptr as its fallback, which parse_limit turns into the default.
    const double n = parse_limit(host::host_opt_get(host::kRangeLimitOption, nullptr));
    return trunc_i64(n);
}

double zevtds_row_timing_step(const IntervalDesc* interval, double start, double i, double v) {
    // b is the start of the interval holding start; the gap from b to start is what each step
    // keeps.
    const double b = zintnx2(interval, start, 0);
    if (is_not_finite(b) || is_not_finite(v)) return v;
    if (interval->kind == kIntMonth && interval->state == kStateDays) {
        // Day numbers out of range skip the placing, so v comes back unplaced.
        if (!in_date_range(start) || !in_date_range(b) || !in_date_range(v)) return v;
        const MonthPlace m = month_place(trunc_i64(std::floor(start)), trunc_i64(std::floor(b)), trunc_i64(std::floor(v)));
        // A day past the target month's end clamps to that month's last day.
        return static_cast<double>(m.day < m.end ? m.day : m.end - 1);
    }
    if (interval->kind == kIntMonth && interval->state == kStateSeconds) {
        // Seconds become day numbers by flooring, so a time late in a day stays on that day.
        const double s_day = std::floor(start / kSecondsPerDayDouble);
        const double b_day = std::floor(b / kSecondsPerDayDouble);
        const double v_day = std::floor(v / kSecondsPerDayDouble);
        if (!in_date_range(s_day) || !in_date_range(b_day) || !in_date_range(v_day)) return v;
        const MonthPlace m = month_place(trunc_i64(s_day), trunc_i64(b_day), trunc_i64(v_day));
        // The start's time of day goes with it; past the month's end the
        // value is the month's last second.
        const double placed =
            static_cast<double>(m.day) * kSecondsPerDayDouble + (start - s_day * kSecondsPerDayDouble);
        const double cap = static_cast<double>(m.end) * kSecondsPerDayDouble;
        return placed < cap ? placed : cap - 1;
    }
    // For other kinds, start's offset into its interval is added to v unless it reaches the next
    // interval e; then the value is e - 1, the interval's last unit. Example: a start 10 units
    // into its interval, with the interval at v only 8 units long, gives e - 1.
    const double off = start - b;
    const double e = zintnx2(interval, start, i + 1);
    if (is_not_finite(e)) return v;
    if (off >= e - v) return e - 1;
    return v + off;
}

// Every output is reset first, so each failing status leaves no values and a count of 0. The kind
// is also left at 0, except with kTimingReversed.
int32_t zevtds_row_timing(const EventDataRow* row, int64_t* count, double** values, int32_t* kind, MemPool* pool,
                          TimingDetail* detail, int64_t limit) {
    *kind = 0;
    *count = 0;
    *values = nullptr;
    if (pool == nullptr) return kTimingNoPool;

    int32_t family;
    double start;
    double end;
    // Any column of another family makes the row kTimingMixed. Later branches need not test the
    // earlier start columns, because those columns are unset there.
    if (set(row->start_date)) {
        if (set(row->start_dt) || set(row->end_dt) || set(row->start_obs) || set(row->end_obs) ||
            set(row->obs_interval) || !absent(row->dt_interval))
            return kTimingMixed;
        family = kTimingDate;
        start = row->start_date;
        end = row->end_date;
    } else if (set(row->start_dt)) {
        if (set(row->end_date) || set(row->start_obs) || set(row->end_obs) || set(row->obs_interval) ||
            !absent(row->date_interval))
            return kTimingMixed;
        family = kTimingDatetime;
        start = row->start_dt;
        end = row->end_dt;
    } else if (!set(row->start_obs)) {
        return kTimingNoStart;
    } else {
        if (set(row->end_date) || set(row->end_dt) || !absent(row->date_interval) || !absent(row->dt_interval))
            return kTimingMixed;
        family = kTimingObs;
        start = row->start_obs;
        end = row->end_obs;
    }

    // Without an end, the row gives its start as the one value, whatever its own interval column
    // holds.
    if (!set(end)) {
        auto* one = static_cast<double*>(pool_alloc(pool, sizeof(double), kAllocList));
        after_alloc();
        if (one == nullptr) return kTimingNoMemory;
        one[0] = start;
        *values = one;
        *count = 1;
        *kind = family;
        return kTimingOk;
    }
    // The reversed status still reports the family.
    if (start > end) {
        *kind = family;
        return kTimingReversed;
    }

    IntervalDesc iv{};
    if (family == kTimingObs) {
        if (!set(row->obs_interval)) {
            reason(detail, TimingReason::kNoIntervalColumn);
            return kTimingNoInterval;
        }
        ConvertStatus cs;
        // The step is converted by trunc_i32; a failed conversion or a step below 1 is refused.
        const int32_t step = trunc_i32(row->obs_interval, &cs);
        if (cs != ConvertStatus::kOk || step < 1) {
            reason(detail, TimingReason::kStepBelowOne);
            return kTimingNoInterval;
        }
        zintparse("OBS", 3, &iv);
        iv.multiplier = step;
    } else {
        const TsName& column = family == kTimingDate ? row->date_interval : row->dt_interval;
        if (absent(column)) {
            reason(detail, TimingReason::kNoIntervalColumn);
            return kTimingNoInterval;
        }
        if (!range_interval(column, family == kTimingDatetime, &iv, detail)) return kTimingNoInterval;
    }

    // zintck2 counts the interval steps from start to end; the range gives at most that count plus
    // one values.
    const double steps = zintck2(&iv, start, end);
    if (is_not_finite(steps) || steps < 0) {
        reason(detail, TimingReason::kCountNotFinite);
        return kTimingNoInterval;
    }
    // The caller's limit is used when it is above 0. Example: a limit of 1000 and 1000 steps need
    // 1001 values, which is refused, and 1001 is recorded in the detail.
    const double most = static_cast<double>(limit > 0 ? limit : zevtds_range_limit());
    if (steps + 1 > most) {
        reason(detail, TimingReason::kTooManyValues);
        if (detail != nullptr) detail->count = trunc_i64(steps + 1);
        return kTimingNoInterval;
    }
    // The list is sized for every step, though fewer values may be kept.
    const int64_t n = trunc_i64(steps) + 1;
    auto* list = static_cast<double*>(pool_alloc(pool, n * static_cast<int64_t>(sizeof(double)), kAllocList));
    after_alloc();
    if (list == nullptr) return kTimingNoMemory;
    // Values never pass the end: a step whose placed value lies after it
    // ends the range.
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double v = place(iv, start, i);
        // A missing placed value is kept and never compared with end. Example: MONTH from Jan 31
        // 2024 to Mar 15 2024 counts 2 steps, so n is 3. Jan 31 and Feb 29 are kept, Mar 31 ends
        // the loop, and the count is 2.
        if (!is_not_finite(v) && v > end) break;
        list[kept++] = v;
    }
    *values = list;
    *count = kept;
    *kind = family;
    return kTimingOk;
}

}  // namespace qor::events
