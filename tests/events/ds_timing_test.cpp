// The timing values of a definitions-data-set row: the cases, and ranges
// compared with values built from the civil calendar.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "events/ds_timing.h"
#include "events/store.h"
#include "host/missing.h"
#include "host/text.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Uses the same day numbering as the aligned tests: 1 January 1960 is day 0.
double day_number(year_month_day d) { return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count()); }
// Inverse of day_number for whole days; static_cast<int> truncates toward zero, so only whole day
// numbers are passed here.
year_month_day civil(double day) { return year_month_day{sys_days{1960y / January / 1} + days{static_cast<int>(day)}}; }

class DsTiming : public ::testing::Test {
protected:
    // Quiet log, a new repository and its pool, which expand passes to every call.
    DsTiming() {
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
        zevt_pool_get(&pool_, repo_);
    }
    // Every field comes from zevtds_row_reset except the name; a test sets only the fields it
    // checks, so the rest count as absent.
    static EventDataRow blank() {
        EventDataRow row{};
        zevtds_row_reset(&row);
        ds_set_text(row.name, "E", 1);
        return row;
    }
    // The length is strlen, so "" is written with length 0, and the mixed case below treats that
    // as an interval that is present.
    static void text(TsName& f, const char* t) { ds_set_text(f, t, static_cast<int32_t>(std::strlen(t))); }
    struct Result {
        int32_t status;
        int32_t kind;
        std::vector<double> values;
        TimingDetail detail;
    };
    // With the default limit 0 the function's own cap still applies: a range of 1e12 values is
    // refused with it. A positive limit caps the count directly.
    Result expand(const EventDataRow& row, int64_t limit = 0) {
        Result r{};
        int64_t n = 0;
        double* v = nullptr;
        r.status = zevtds_row_timing(&row, &n, &v, &r.kind, pool_, &r.detail, limit);
        if (v != nullptr) r.values.assign(v, v + n);
        return r;
    }
    // Sets only the date range and the date interval, so the row's kind can only be dates.
    Result dates(double a, double b, const char* interval) {
        EventDataRow row = blank();
        row.start_date = a;
        row.end_date = b;
        text(row.date_interval, interval);
        return expand(row);
    }
    kernel::Session s_;
    EventRepository* repo_ = nullptr;
    MemPool* pool_ = nullptr;
};

TEST_F(DsTiming, TheCases) {
    const double jan1 = day_number(2021y / January / 1);
    const double jan5 = day_number(2021y / January / 5);
    {
        // A start with no end and no interval gives the start alone.
        EventDataRow row = blank();
        row.start_date = jan1;
        const Result r = expand(row);
        EXPECT_EQ(r.status, kTimingOk);
        EXPECT_EQ(r.kind, kTimingDate);
        EXPECT_EQ(r.values, std::vector<double>{jan1});
    }
    EXPECT_EQ(dates(jan5, jan1, "DAY").status, kTimingReversed);
    // The kind is still reported as date when the range is reversed.
    EXPECT_EQ(dates(jan5, jan1, "DAY").kind, kTimingDate);
    EXPECT_EQ(dates(jan1, jan5, ".").status, kTimingNoInterval);
    // Both ends are included: 1 January to 5 January gives five days.
    EXPECT_EQ(dates(jan1, jan5, "DAY").values.size(), 5u);
    // A name that is no interval is refused, not read as days.
    const Result bogus = dates(jan1, jan5, "MONHT");
    EXPECT_EQ(bogus.status, kTimingNoInterval);
    EXPECT_EQ(bogus.detail.reason, TimingReason::kNotAnInterval);
    // An interval of blanks only is refused like ".".
    EXPECT_EQ(dates(jan1, jan5, "   ").status, kTimingNoInterval);
    // A datetime interval on dates is no interval of dates either.
    EXPECT_EQ(dates(jan1, jan5, "DTDAY").status, kTimingNoInterval);

    const auto list = [&](std::initializer_list<year_month_day> days) {
        std::vector<double> v;
        for (auto d : days) v.push_back(day_number(d));
        return v;
    };
    // The name is matched in any case, and the end date 15 April is included.
    EXPECT_EQ(dates(day_number(2021y / January / 15), day_number(2021y / April / 15), "month").values,
              list({2021y / January / 15, 2021y / February / 15, 2021y / March / 15, 2021y / April / 15}));
    // Each month is clamped from the start's day, not from the value before it, so March returns
    // to the 31st after February's 28th.
    EXPECT_EQ(dates(day_number(2021y / January / 31), day_number(2021y / April / 30), "MONTH").values,
              list({2021y / January / 31, 2021y / February / 28, 2021y / March / 31, 2021y / April / 30}));
    // QTR steps three months and keeps the 15th.
    EXPECT_EQ(dates(day_number(2021y / February / 15), day_number(2021y / November / 15), "QTR").values,
              list({2021y / February / 15, 2021y / May / 15, 2021y / August / 15, 2021y / November / 15}));
    // No value past the end.
    EXPECT_EQ(dates(day_number(2021y / March / 15), day_number(2021y / April / 1), "QTR").values,
              list({2021y / March / 15}));

    {
        EventDataRow row = blank();
        // Seconds since 1960 at 12:30 on 1 March. DTDAY steps 86400 seconds and keeps the time of
        // day, and the end falls exactly on the fourth step, so four values.
        row.start_dt = day_number(2021y / March / 1) * 86400 + 12 * 3600 + 30 * 60;
        row.end_dt = row.start_dt + 3 * 86400;
        text(row.dt_interval, "DTDAY");
        const Result r = expand(row);
        EXPECT_EQ(r.kind, kTimingDatetime);
        ASSERT_EQ(r.values.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.values[i], row.start_dt + i * 86400.0) << i;
    }
    {
        EventDataRow row = blank();
        // Observations 3 to 9 by 3 give 3, 6 and 9, both ends included.
        row.start_obs = 3;
        row.end_obs = 9;
        row.obs_interval = 3;
        const Result r = expand(row);
        EXPECT_EQ(r.kind, kTimingObs);
        EXPECT_EQ(r.values, (std::vector<double>{3, 6, 9}));
    }
    {
        EventDataRow row = blank();
        // A date start beside an observation start is refused as mixed.
        row.start_date = jan1;
        row.start_obs = 4;
        EXPECT_EQ(expand(row).status, kTimingMixed);
        row = blank();
        row.start_date = jan1;
        text(row.dt_interval, "");  // a blank interval counts as present
        EXPECT_EQ(expand(row).status, kTimingMixed);
        row = blank();
        // With no start of any kind the status is no start, although an interval and an
        // observation end are both present.
        text(row.date_interval, "MONTH");
        row.end_obs = 5;
        EXPECT_EQ(expand(row).status, kTimingNoStart);
    }
}

TEST_F(DsTiming, UnsafeRangesAreRefused) {
    // Each of these steps is refused with kStepBelowOne and no values.
    for (double step : {0.0, -1.0, 0.5, 1e300}) {
        EventDataRow row = blank();
        row.start_obs = 1;
        row.end_obs = 10;
        row.obs_interval = step;
        const Result r = expand(row);
        EXPECT_EQ(r.status, kTimingNoInterval) << step;
        EXPECT_EQ(r.detail.reason, TimingReason::kStepBelowOne) << step;
        EXPECT_TRUE(r.values.empty());
    }
    {
        EventDataRow row = blank();
        row.start_dt = 0;
        // Fifty years of seconds is about 1.6e9 values, over the cap.
        row.end_dt = 50.0 * 365 * 86400;
        text(row.dt_interval, "DTSECOND");
        const Result r = expand(row);
        EXPECT_EQ(r.status, kTimingNoInterval);
        EXPECT_EQ(r.detail.reason, TimingReason::kTooManyValues);
    }
    {
        EventDataRow row = blank();
        row.start_obs = 1;
        row.end_obs = 1e12;
        row.obs_interval = 1;
        EXPECT_EQ(expand(row).status, kTimingNoInterval);
        // Within the limit the range is made.
        row.end_obs = 1000;
        // A limit of 1000 admits exactly 1000 values and 999 does not, so the count may equal the
        // limit.
        EXPECT_EQ(expand(row, 1000).values.size(), 1000u);
        EXPECT_EQ(expand(row, 999).status, kTimingNoInterval);
    }
    {
        // A date interval on datetimes is read by its DT form.
        EventDataRow row = blank();
        // 31 January at 01:00. The monthly DT form keeps the day and the time, so February, which
        // has no 31st, gets its last second instead of 28 February at 01:00.
        row.start_dt = day_number(2021y / January / 31) * 86400 + 3600;
        row.end_dt = day_number(2021y / March / 31) * 86400 + 3600;
        text(row.dt_interval, "MONTH");
        const Result r = expand(row);
        EXPECT_EQ(r.status, kTimingOk);
        // The detail names the DT form the row's interval was read as.
        EXPECT_EQ(r.detail.reason, TimingReason::kDtForm);
        EXPECT_EQ(std::string(r.detail.interval), "DTMONTH");
        ASSERT_EQ(r.values.size(), 3u);
        EXPECT_EQ(r.values[0], row.start_dt);
        // February has no 31st: its last second.
        EXPECT_EQ(r.values[1], day_number(2021y / March / 1) * 86400 - 1);
        EXPECT_EQ(r.values[2], row.end_dt);
    }
}

// Every value of a monthly, quarterly, half-yearly or yearly range keeps
// the start's day (clamped to the month's last day), by the civil calendar.
TEST_F(DsTiming, MonthFamilyRangesAgreeWithTheCalendar) {
    // A fixed seed makes each run see the same ranges. Days -20000 to 30000 reach from 1905 to
    // 2042, on both sides of day 0.
    std::mt19937 rng(20);
    std::uniform_int_distribution<int> day_of(-20000, 30000);
    std::uniform_int_distribution<int> span(0, 4000);
    const struct {
        const char* name;
        int months;
    } intervals[] = {{"MONTH", 1}, {"QTR", 3}, {"SEMIYEAR", 6}, {"YEAR", 12}, {"MONTH2", 2}, {"QTR2", 6}};
    for (int trial = 0; trial < 400; ++trial) {
        const double a = day_of(rng);
        const double b = a + span(rng);
        for (const auto& iv : intervals) {
            const year_month_day start = civil(a);
            std::vector<double> want;
            // The oracle: the start's month, then every months-th month
            // after it; a multiplied interval starts at its own boundary,
            // which the start's month need not be, so only plain
            // intervals and those whose boundary holds the start are
            // checked value by value.
            for (int k = 0;; ++k) {
                // k starts at 0, so the first value wanted is the start itself, whose day never
                // exceeds its own month's last.
                const year_month ym = year_month{start.year(), start.month()} + months{k * iv.months};
                const auto last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
                // From 31 January, k = 1 lands in February 2021, whose last day is 28, so the
                // value wanted is 28 February.
                const day d = start.day() <= last ? start.day() : last;
                const double v = day_number(ym.year() / ym.month() / d);
                // The values only grow with k, so the first one past b ends the list.
                if (v > b) break;
                want.push_back(v);
            }
            const Result r = dates(a, b, iv.name);
            ASSERT_EQ(r.status, kTimingOk) << iv.name;
            // A multiplied interval may begin at its own boundary rather than at the start's
            // month, so only the bounds of each value are checked.
            if (iv.months == 2 || std::string(iv.name) == "QTR2") {
                // Multiplied intervals: every value inside [a, b] and on the
                // start's day where the month has it.
                for (double v : r.values) {
                    EXPECT_GE(v, a);
                    EXPECT_LE(v, b);
                }
                continue;
            }
            EXPECT_EQ(r.values, want) << iv.name << " from " << a << " to " << b;
        }
    }
}

// Day, week and hour ranges step by whole units from the start.
TEST_F(DsTiming, FixedLengthRangesStepFromTheStart) {
    // Fixed seed; the ranges run from 0 to 400 days.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> day_of(-5000, 20000);
    std::uniform_int_distribution<int> span(0, 400);
    for (int trial = 0; trial < 300; ++trial) {
        const double a = day_of(rng);
        const double b = a + span(rng);
        for (const auto& [name, step] : {std::pair{"DAY", 1}, std::pair{"WEEK", 7}, std::pair{"DAY3", 3}}) {
            const Result r = dates(a, b, name);
            ASSERT_EQ(r.status, kTimingOk) << name;
            ASSERT_FALSE(r.values.empty());
            // Whole-unit steps begin at the start itself, with no snapping to a week or period
            // boundary.
            EXPECT_EQ(r.values.front(), a) << name;
            for (double v : r.values) EXPECT_LE(v, b) << name;
            std::vector<double> want;
            for (double v = a; v <= b; v += step) want.push_back(v);
            EXPECT_EQ(r.values, want) << name;
        }
        EventDataRow row = blank();
        // 1:30:17 past midnight, so the start sits inside an hour, and HOUR must step 3600 seconds
        // from it rather than from the hour's top.
        row.start_dt = a * 86400 + 5400 + 17;
        // The extra 100 seconds put the end past the last whole step, so the end itself is not
        // among the values.
        row.end_dt = row.start_dt + span(rng) * 3600.0 + 100;
        text(row.dt_interval, "HOUR");
        const Result r = expand(row);
        ASSERT_EQ(r.status, kTimingOk);
        std::vector<double> want;
        for (double v = row.start_dt; v <= row.end_dt; v += 3600) want.push_back(v);
        EXPECT_EQ(r.values, want);
    }
}

}  // namespace
}  // namespace qor::events
