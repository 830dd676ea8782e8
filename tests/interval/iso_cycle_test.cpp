// The ISO-year table of the interval engine (400-year cycle of whole
// weeks), against ISO weeks worked out with <chrono>: the week-year is the
// calendar year of the week's Thursday, and week 1 holds 4 January.
#include <chrono>

#include "interval/detail.h"
#include "support.h"

namespace qor::test {
namespace {

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days{1960y / January / 1};

TEST(IsoCycle, YearAndWeekOfEveryValidDateAgreeWithChrono) {
    for (int64_t z = civil::kMinDate; z <= civil::kMaxDate; ++z) {
        const sys_days d = kDayZero + days{z};
        const weekday wd{d};
        const sys_days thursday = d - days{wd.iso_encoding() - 1} + days{3};
        const year y = year_month_day{thursday}.year();
        const int64_t week = (thursday - sys_days{y / January / 1}).count() / 7 + 1;
        const interval_detail::IsoYearWeek got = interval_detail::iso_year_week(z);
        ASSERT_EQ(got.year, static_cast<int>(y)) << z;
        ASSERT_EQ(got.week, week) << z;
    }
}

TEST(IsoCycle, TheMondayOfEveryWeekAgreesWithChrono) {
    for (int y = 1583; y <= 19999; ++y) {
        const sys_days jan4 = sys_days{year{y} / January / 4};
        const sys_days monday = jan4 - days{weekday{jan4}.iso_encoding() - 1};
        for (int64_t week : {1, 2, 27, 52, 53}) {
            const int64_t want = (monday - kDayZero).count() + 7 * (week - 1);
            ASSERT_EQ(interval_detail::iso_week_monday(y, week), want) << y << " week " << week;
        }
    }
}

}  // namespace
}  // namespace qor::test
