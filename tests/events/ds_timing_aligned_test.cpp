// Every interval of a range placed by an alignment letter, against values
// built from the civil calendar.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "events/ds_timing.h"
#include "events/store.h"
#include "host/missing.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Day number counted from 1 January 1960, which is day 0; earlier dates are negative, and 31
// January 1960 gives 30.
double dn(year_month_day d) { return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count()); }

class DsTimingAligned : public ::testing::Test {
protected:
    // Silences the session log, makes a repository and takes its pool, which every call below
    // passes to the timing function unless a case passes no pool at all.
    DsTimingAligned() {
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
        zevt_pool_get(&pool_, repo_);
    }
    // The defaults -99 and -1 are never results, so a field still holding one shows the call did
    // not write it; the failure cases expect count 0, so a failing call does write it.
    struct Result {
        int32_t status = -99;
        std::vector<double> values;
        int64_t count = -1;
    };
    // With a null interval the descriptor stays value-initialised, and that is what the "no
    // interval" case relies on. The values are copied only when a pointer comes back, so a failure
    // leaves values empty.
    Result aligned(const char* interval, char letter, double start, double end, MemPool* pool) {
        IntervalDesc iv{};
        // The parser's own result is not checked here; the descriptor is passed on however the
        // parse went.
        if (interval != nullptr) zintparse(interval, static_cast<int32_t>(std::string(interval).size()), &iv);
        Result r;
        const double* v = zevtds_row_timing2(&iv, letter, start, end, &r.count, pool, &r.status);
        if (v != nullptr) r.values.assign(v, v + r.count);
        return r;
    }
    kernel::Session s_;
    EventRepository* repo_ = nullptr;
    MemPool* pool_ = nullptr;
};

// Trace for M in January: b and e are 30 days apart, so floor of the mean is b + 15, which is 16
// January. In February (27 days apart) floor(13.5) gives b + 13, which is 14 February.
TEST_F(DsTimingAligned, EachLetterPlacesEveryIntervalOfTheRange) {
    // Months of 2021 from 31 January to 15 April: four months.
    const double start = dn(2021y / January / 31), end = dn(2021y / April / 15);
    std::vector<double> first, last, middle, same_day;
    for (int m = 1; m <= 4; ++m) {
        const year_month ym = 2021y / month{static_cast<unsigned>(m)};
        // e is the month's last day, so in 2021 February ends on the 28th.
        const double b = dn(ym / 1), e = dn(year_month_day_last{ym.year(), month_day_last{ym.month()}});
        first.push_back(b);
        last.push_back(e);
        middle.push_back(std::floor((b + e) * 0.5));
        const auto days_in = static_cast<unsigned>(year_month_day_last{ym.year(), month_day_last{ym.month()}}.day());
        // The start is the 31st, so S gives 31 January, 28 February, 31 March and 30 April.
        same_day.push_back(dn(ym / day{std::min(31u, days_in)}));  // the 31st, clamped to the month's last day
    }
    const struct {
        char letter;
        const std::vector<double>* want;
    } cases[] = {{'B', &first}, {'E', &last}, {'M', &middle}, {'S', &same_day}, {'X', &first}};
    for (const auto& c : cases) {
        // The range touches four months, with 15 April lying in the fourth, so every letter must
        // give four values.
        const Result r = aligned("MONTH", c.letter, start, end, pool_);
        ASSERT_EQ(r.status, kTimingOk) << c.letter;
        EXPECT_EQ(r.count, 4);
        EXPECT_EQ(r.values, *c.want) << c.letter;
    }

    // Quarters placed by S keep the start's day in the month (15 February,
    // 15 May, 15 August); days: a range of one value per day.
    const Result q = aligned("QTR", 'S', dn(2021y / February / 15), dn(2021y / August / 1), pool_);
    // 15 August lies past the end of 1 August. An aligned range places the whole interval holding
    // the end, unlike a row's timing values, which never pass the end.
    ASSERT_EQ(q.status, kTimingOk);
    EXPECT_EQ(q.values, (std::vector<double>{dn(2021y / February / 15), dn(2021y / May / 15), dn(2021y / August / 15)}));
    const Result days = aligned("DAY", 'E', dn(2021y / March / 1), dn(2021y / March / 3), pool_);
    EXPECT_EQ(days.values, (std::vector<double>{dn(2021y / March / 1), dn(2021y / March / 2), dn(2021y / March / 3)}));
    // Hours of a datetime: the middle of each hour is its 1799th second.
    const double t0 = dn(2021y / March / 1) * 86400;
    // The start t0 + 10 lies in the first hour, and the end t0 + 3600 is the first second of the
    // second hour, so two hours are placed.
    const Result hours = aligned("HOUR", 'M', t0 + 10, t0 + 3600, pool_);
    EXPECT_EQ(hours.values, (std::vector<double>{t0 + 1799, t0 + 3600 + 1799}));
}

// Every refusal must leave count 0 and no values, whatever its status.
TEST_F(DsTimingAligned, FailuresGiveTheirStatusAndNoValues) {
    const double a = dn(2021y / March / 1), b = dn(2021y / May / 1);
    // A missing start and a range with too many values are both reported as no interval, not with
    // a status of their own.
    const struct {
        const char* name;
        const char* interval;
        double start, end;
        bool with_pool;
        int32_t status;
    } cases[] = {
        {"no pool", "MONTH", a, b, false, kTimingNoPool},
        {"no interval", nullptr, a, b, true, kTimingNoInterval},
        {"end before start", "MONTH", b, a, true, kTimingReversed},
        {"missing start", "MONTH", missing_value(), b, true, kTimingNoInterval},
        {"more values than a range may give", "SECOND", 0, 1e12, true, kTimingNoInterval},
    };
    for (const auto& c : cases) {
        // All cases use letter B, so only the inputs decide each status.
        const Result r = aligned(c.interval, 'B', c.start, c.end, c.with_pool ? pool_ : nullptr);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.values.empty()) << c.name;
        EXPECT_EQ(r.count, 0) << c.name;
    }
    // An end in the start's own interval: one value.
    const Result one = aligned("MONTH", 'E', a, a + 5, pool_);
    ASSERT_EQ(one.status, kTimingOk);
    EXPECT_EQ(one.values, (std::vector<double>{dn(2021y / March / 31)}));
}

}  // namespace
}  // namespace qor::events
