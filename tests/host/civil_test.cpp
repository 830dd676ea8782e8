// The calendar core against <chrono>: civil dates, the day of the year and
// ISO week dates over the whole valid range.
#include "host/civil.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qor::civil {
namespace {

using namespace std::chrono;

// Day 0 of the calendar core is 1 January 1960.
constexpr sys_days kDayZero = sys_days{year{1960} / January / 1};

TEST(Civil, DaysDayOfYearAndIsoWeeksMatchChrono) {
    int checked = 0;
    // Every 13th day reaches every weekday, every day of the year and
    // every ISO week many times over.
    for (int64_t z = kMinDate; z <= kMaxDate; z += 13, ++checked) {
        const sys_days d = kDayZero + days{z};
        const year_month_day ymd{d};
        const Ymd c = civil_from_days(z);
        ASSERT_EQ(c.year, static_cast<int>(ymd.year())) << z;
        ASSERT_EQ(c.month, static_cast<int32_t>(static_cast<unsigned>(ymd.month()))) << z;
        ASSERT_EQ(c.day, static_cast<int32_t>(static_cast<unsigned>(ymd.day()))) << z;
        ASSERT_EQ(day_of_year(c), (d - sys_days{ymd.year() / January / 1}).count()) << z;

        // ISO week: the week-year is the year of the week's Thursday.
        const std::chrono::weekday wd{d};
        const int iso_wd = static_cast<int>(wd.iso_encoding());
        const sys_days thursday = d + days{4 - iso_wd};
        const year ty = year_month_day{thursday}.year();
        const int64_t week = (thursday - sys_days{ty / January / 1}).count() / 7 + 1;
        const IsoWeek w = iso_week(z);
        ASSERT_EQ(w.year, static_cast<int>(ty)) << z;
        ASSERT_EQ(w.week, week) << z;
        ASSERT_EQ(w.weekday, iso_wd) << z;
    }
    EXPECT_GT(checked, 500000);
}

// Every valid day and a margin beyond both ends, one by one: the civil date,
// its day number back, and the split by year and day of the year.
TEST(Civil, EveryDayOfTheValidRangeMatchesChrono) {
    for (int64_t z = kMinDate - 2000; z <= kMaxDate + 2000; ++z) {
        const year_month_day ymd{kDayZero + days{z}};
        const int64_t y = static_cast<int>(ymd.year());
        const auto m = static_cast<int32_t>(static_cast<unsigned>(ymd.month()));
        const auto d = static_cast<int32_t>(static_cast<unsigned>(ymd.day()));
        const Ymd c = civil_from_days(z);
        ASSERT_TRUE(c.year == y && c.month == m && c.day == d) << z;
        ASSERT_EQ(days_from_civil(y, m, d), z) << z;
        const YearDay t = year_day(z);
        ASSERT_TRUE(t.year == y && t.yday == day_of_year(c)) << z;
    }
}

// Near day 0 the splits run in 32-bit arithmetic; around the ends of that
// stretch, and far outside it, they agree with the 64-bit era arithmetic.
TEST(Civil, TheNarrowAndWideArithmeticAgreeAtTheirSeams) {
    const int64_t seams[] = {narrow::kLowDay, narrow::kHighDay, 0};
    for (int64_t seam : seams) {
        for (int64_t z = seam - 1500; z <= seam + 1500; ++z) {
            const wide::MarchDay w = wide::march_day(z);
            const wide::MarchDay t = march_day(z);
            ASSERT_TRUE(w.year == t.year && w.doy == t.doy) << z;
            const Ymd c = civil_from_days(z);
            ASSERT_EQ(wide::days_from_civil(c.year, c.month, c.day), z) << z;
            ASSERT_EQ(days_from_civil(c.year, c.month, c.day), z) << z;
        }
    }
    for (int64_t y : {narrow::kLowYear - 2, narrow::kLowYear, narrow::kHighYear, narrow::kHighYear + 2,
                      int64_t{-5000000000}, int64_t{7000000000}}) {
        for (int32_t m = 1; m <= 12; ++m) {
            ASSERT_EQ(days_from_civil(y, m, 1), wide::days_from_civil(y, m, 1)) << y << "-" << m;
            ASSERT_EQ(days_from_civil(y, m, 28), wide::days_from_civil(y, m, 28)) << y << "-" << m;
        }
    }
    // ISO weeks near the ends of their 32-bit stretch against the week of
    // the Thursday's day of the year.
    for (int64_t seam : {int64_t{-10000000}, int64_t{100000000}}) {
        for (int64_t z = seam - 800; z <= seam + 800; ++z) {
            const int32_t wd = iso_weekday(z);
            const YearDay t = year_day(z - wd + 4);
            const IsoWeek w = iso_week(z);
            ASSERT_TRUE(w.year == t.year && w.week == t.yday / 7 + 1 && w.weekday == wd) << z;
        }
    }
    for (int64_t z : {int64_t{-4000000000000}, int64_t{3000000000000}}) {
        const Ymd c = civil_from_days(z);
        ASSERT_EQ(days_from_civil(c.year, c.month, c.day), z) << z;
    }
}

}  // namespace
}  // namespace qor::civil
