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

}  // namespace
}  // namespace qor::civil
