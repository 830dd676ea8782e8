// Week numbering and calendar helpers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>

#include "interval/detail.h"
#include "support.h"

namespace qor::test {
namespace {

using WeeksTest = IntervalTest;
using namespace std::chrono;

// The fields are doubles because zintweeknum writes its three results through double pointers, and
// the tests compare them with double expectations.
struct Week {
    double year, week, weekday;
};

// The result starts at zeros, so a call that writes nothing reads as year 0, week 0, day 0. A
// nonzero return from zintweeknum is recorded as a test failure, but the values are still
// returned.
Week weeknum(double date, const char* convention) {
    Week w{0, 0, 0};
    EXPECT_EQ(zintweeknum(date, convention, 1, &w.year, &w.week, &w.weekday), 0);
    return w;
}

// Dates count days from 1 January 1960, a Friday. For example, date 0 under "V" is ISO 1959-W53-5,
// and date 3 (Monday 4 January) is 1960-W01-1. Under "U", weekdays run from Sunday = 1, so the
// Friday is day 6 of week 0. The letters "X" and "u" are not taken as conventions: they give week
// and weekday -1 while the call still returns 0.
TEST_F(WeeksTest, WorkedExamples) {
    struct {
        int64_t date;
        const char* convention;
        double year, week, weekday;
    } cases[] = {
        {0, "V", 1959, 53, 5},
        {3, "V", 1960, 1, 1},
        {day(2008, 12, 29), "V", 2009, 1, 1},
        {day(2004, 12, 31), "V", 2004, 53, 5},
        {day(2005, 1, 2), "V", 2004, 53, 7},
        {0, "U", 1960, 0, 6},
        {2, "U", 1960, 1, 1},
        {3, "W", 1960, 1, 1},
        {2, "W", 1960, 0, 7},
        {0, "X", 1960, -1, -1},
        {0, "u", 1960, -1, -1},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with the date and the convention, for example "0V".
        SCOPED_TRACE(std::to_string(c.date) + c.convention);
        const Week w = weeknum(static_cast<double>(c.date), c.convention);
        EXPECT_EQ(w.year, c.year);
        EXPECT_EQ(w.week, c.week);
        EXPECT_EQ(w.weekday, c.weekday);
    }
}

// ISO weeks and week dates of every day of 1582 to 9999, against the
// standard library's calendar.
TEST_F(WeeksTest, IsoWeeksMatchTheStandardCalendar) {
    const sys_days epoch{1960y / January / 1};
    const sys_days first{1582y / January / 1};
    const sys_days last{9999y / December / 31};
    int64_t failures = 0;
    // The run stops after ten failures, so a broken rule does not flood the output over the
    // roughly three million days.
    for (sys_days d = first; d <= last && failures < 10; d += days{1}) {
        const weekday wd{d};
        const unsigned iso_wd = wd.iso_encoding();
        // The ISO year and week are those of the week's Thursday: go back to the Monday, then
        // forward three days. For example, Monday 2008-12-29 gives Thursday 2009-01-01, so the ISO
        // year is 2009 and the week is 0 / 7 + 1 = 1.
        const sys_days thursday = d - days{iso_wd - 1} + days{3};
        const year_month_day ty{thursday};
        const int iso_year = static_cast<int>(ty.year());
        const int64_t iso_week = (thursday - sys_days{ty.year() / January / 1}).count() / 7 + 1;
        // This is the day number zintweeknum takes: days since 1960-01-01, negative for earlier
        // days.
        const double date = static_cast<double>((d - epoch).count());
        const Week w = weeknum(date, "V");
        if (w.year != iso_year || w.week != static_cast<double>(iso_week) || w.weekday != iso_wd) {
            ++failures;
            ADD_FAILURE() << "day " << date << ": " << w.year << "-W" << w.week << "-" << w.weekday;
        }
        // Turning the ISO week date back into a day must give the same day number again.
        const double back = zintweekvdate(iso_year, static_cast<int32_t>(iso_week), static_cast<int32_t>(iso_wd));
        if (back != date) {
            ++failures;
            ADD_FAILURE() << "week date of day " << date << " gives " << back;
        }
    }
}

// Sunday and Monday week numbers against the C library's %U and %W.
TEST_F(WeeksTest, SundayAndMondayWeeksMatchStrftime) {
    const sys_days epoch{1960y / January / 1};
    for (sys_days d = sys_days{1950y / January / 1}; d <= sys_days{2040y / December / 31}; d += days{1}) {
        const year_month_day ymd{d};
        // The fields are filled from the chrono calendar directly. The %U and %W conversions use
        // tm_yday and tm_wday, so no time zone or time_t range is involved.
        std::tm tm{};
        tm.tm_year = static_cast<int>(ymd.year()) - 1900;
        tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
        tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
        tm.tm_wday = static_cast<int>(weekday{d}.c_encoding());
        // tm_yday is zero-based; 1 January is 0.
        tm.tm_yday = static_cast<int>((d - sys_days{ymd.year() / January / 1}).count());
        char u[8], w[8];
        std::strftime(u, sizeof u, "%U", &tm);
        std::strftime(w, sizeof w, "%W", &tm);
        const double date = static_cast<double>((d - epoch).count());
        const Week su = weeknum(date, "U");
        const Week mo = weeknum(date, "W");
        ASSERT_EQ(su.week, std::atoi(u)) << date;
        ASSERT_EQ(mo.week, std::atoi(w)) << date;
        // Under "U" the weekday runs from Sunday 1 to Saturday 7. Under "W" it runs from Monday 1
        // to Sunday 7.
        ASSERT_EQ(su.weekday, tm.tm_wday + 1) << date;
        ASSERT_EQ(mo.weekday, tm.tm_wday == 0 ? 7 : tm.tm_wday) << date;
        // Sunday weeks never borrow from the year before: days before the first Sunday are week 0
        // of their own calendar year.
        ASSERT_EQ(su.year, static_cast<int>(ymd.year()));
    }
}

TEST_F(WeeksTest, DayDifferencesAndYearFractions) {
    int32_t days_out = 0;
    double fraction = 0;
    // The arguments come month, day, year. The days are counted from the first date, inclusive, to
    // the second, exclusive. The fraction divides the days that fall in leap years by 366 and the
    // others by 365. Here all 365 days fall in 1960, giving 365/366.
    zintdaydiff(1, 1, 1960, 12, 31, 1960, &days_out, &fraction);
    EXPECT_EQ(days_out, 365);
    EXPECT_EQ(fraction, 365.0 / 366.0);
    // 31 December 1959 counts toward 1959 (1/365) and 1 January 1960 toward 1960 (1/366).
    zintdaydiff(12, 31, 1959, 1, 2, 1960, &days_out, &fraction);
    EXPECT_EQ(days_out, 2);
    EXPECT_EQ(fraction, 1.0 / 366.0 + 1.0 / 365.0);
    // Whole years between: 1961..1963 (365 each) and 1964 (366).
    zintdaydiff(7, 1, 1960, 3, 1, 1965, &days_out, &fraction);
    EXPECT_EQ(days_out, day(1965, 3, 1) - day(1960, 7, 1));
    // The days from 1 July to 31 December 1960 (184), plus the whole of leap year 1964.
    const double leap = (day(1961, 1, 1) - day(1960, 7, 1)) + 366;
    // The years 1961 to 1963, plus the 59 days of 1965 before 1 March.
    const double other = 3 * 365 + (day(1965, 3, 1) - day(1965, 1, 1));
    EXPECT_EQ(fraction, leap / 366.0 + other / 365.0);

    // Day counts against the standard calendar, across centuries.
    const struct {
        int y1, m1, d1, y2, m2, d2;
    } pairs[] = {
        {1582, 1, 1, 2000, 2, 29}, {1899, 12, 31, 1900, 3, 1}, {1999, 2, 28, 2000, 3, 1},
        {2000, 2, 29, 2400, 2, 29}, {1700, 2, 28, 1700, 3, 1}, {1960, 1, 1, 9999, 12, 31},
    };
    // The pairs cross the century rules: 1700 and 1900 are not leap years, while 2000 and 2400
    // are. For example, 1700-02-28 to 1700-03-01 must be 1 day.
    for (const auto& p : pairs) {
        zintdaydiff(p.m1, p.d1, p.y1, p.m2, p.d2, p.y2, &days_out, &fraction);
        EXPECT_EQ(days_out, day(p.y2, p.m2, p.d2) - day(p.y1, p.m1, p.d1)) << p.y1 << " " << p.y2;
    }
}

// Day counts and actual/actual fractions of random date pairs, the days of
// each calendar year counted by the standard calendar.
TEST_F(WeeksTest, YearFractionsMatchADayByYearCount) {
    // A fixed seed makes every run draw the same pairs, so a failure reproduces.
    std::mt19937_64 rng(17);
    std::uniform_int_distribution<int64_t> pick(day(1582, 1, 1), day(2600, 12, 31));
    const sys_days epoch{1960y / January / 1};
    for (int i = 0; i < 5000; ++i) {
        int64_t a = pick(rng), b = pick(rng);
        // The remainder keeps the sign of b - a, so b lands within 400 days on either side of a.
        // The swap below then orders the pair.
        if (i % 5 == 0) b = a + (b - a) % 400;  // short spans too
        if (a > b) std::swap(a, b);
        const year_month_day ya{epoch + days{a}}, yb{epoch + days{b}};
        double leap = 0, other = 0;
        for (int y = static_cast<int>(ya.year()); y <= static_cast<int>(yb.year()); ++y) {
            // Each calendar year y contributes the days of [a, b) that fall in [1 January y, 1
            // January y+1).
            const int64_t lo = std::max<int64_t>(a, (sys_days{year{y} / January / 1} - epoch).count());
            const int64_t hi = std::min<int64_t>(b, (sys_days{year{y + 1} / January / 1} - epoch).count());
            (year{y}.is_leap() ? leap : other) += static_cast<double>(hi - lo);
        }
        int32_t days_out = 0;
        double fraction = 0;
        zintdaydiff(static_cast<int32_t>(static_cast<unsigned>(ya.month())),
                    static_cast<int32_t>(static_cast<unsigned>(ya.day())), static_cast<int32_t>(ya.year()),
                    static_cast<int32_t>(static_cast<unsigned>(yb.month())),
                    static_cast<int32_t>(static_cast<unsigned>(yb.day())), static_cast<int32_t>(yb.year()), &days_out,
                    &fraction);
        ASSERT_EQ(days_out, b - a) << a << " " << b;
        ASSERT_EQ(fraction, leap / 366.0 + other / 365.0) << a << " " << b;
    }
}

TEST_F(WeeksTest, WeekDates) {
    // 2009-W01-1 is Monday 29 December 2008, day 17895 from 1960.
    EXPECT_EQ(zintweekvdate(2009, 1, 1), day(2008, 12, 29));
    EXPECT_EQ(zintweekvdate(2009, 1, 1), 17895);
    EXPECT_EQ(zintweekvdate(2004, 53, 7), day(2005, 1, 2));
    // Week and day count on past their ranges.
    EXPECT_EQ(zintweekvdate(2009, 0, 1), day(2008, 12, 22));
    EXPECT_EQ(zintweekvdate(2009, 1, 8), day(2009, 1, 5));
    // Far years are computed exactly, not wrapped.
    EXPECT_EQ(zintweekvdate(2000000, 1, 1), zintweekvdate(2000000, 2, 1) - 7);
    // 2e9 years of about 365.25 days each give more than 7e11 days, so the result is not wrapped
    // into a smaller integer.
    EXPECT_GT(zintweekvdate(2000000000, 1, 1), 7.0e11);

    // zintweekdate uses Sunday weeks and, unlike zintweekvdate, gives a missing value for week 0
    // or 54, day 0 or 8, a week 53 that the year lacks, and years outside its range. For example,
    // 1960-01-03, the Sunday before 4 January, is day 2.
    struct {
        int32_t year, week, day;
        double expected;
    } cases[] = {
        {1960, 1, 1, 2},
        {1960, 1, 7, 8},
        {1960, 52, 7, static_cast<double>(day(1960, 12, 31))},
        {2015, 1, 1, 20092},
        {2014, 53, 1, static_cast<double>(day(2014, 12, 28))},
        {1960, 53, 1, missing_value()},
        {1960, 0, 1, missing_value()},
        {1960, 1, 8, missing_value()},
        {1960, 1, 0, missing_value()},
        {1960, 54, 1, missing_value()},
        {1500, 1, 1, missing_value()},
        {30000, 1, 1, missing_value()},
    };
    for (const auto& c : cases) {
        const double got = zintweekdate(c.year, c.week, c.day);
        // Missing results are checked with is_ordinary_missing rather than compared by value.
        if (is_ordinary_missing(c.expected)) {
            EXPECT_TRUE(is_ordinary_missing(got)) << c.year << " " << c.week << " " << c.day;
        } else {
            EXPECT_EQ(got, c.expected) << c.year << " " << c.week << " " << c.day;
        }
    }
}

// Sunday-based week dates of every year the valid dates reach, against the
// standard calendar: week 1 starts on the Sunday on or before 4 January, and
// week 53 exists only when the next year's week 1 starts 53 weeks later.
TEST_F(WeeksTest, SundayWeekDatesMatchTheStandardCalendar) {
    const sys_days epoch{1960y / January / 1};
    auto week_one = [&](int y) {
        const sys_days j4{year{y} / January / 4};
        // weekday{j4} - Sunday is the number of days since the last Sunday (0 to 6). Subtracting
        // it gives the Sunday on or before 4 January.
        return (j4 - (weekday{j4} - Sunday) - epoch).count();
    };
    for (int y = 1583; y <= 19999; ++y) {
        const int64_t first = week_one(y), next = week_one(y + 1);
        ASSERT_EQ(zintweekdate(y, 1, 1), first) << y;
        // Week 52 day 7 is 51 × 7 + 6 = 363 days after week 1 day 1.
        ASSERT_EQ(zintweekdate(y, 52, 7), first + 363) << y;
        const double w53 = zintweekdate(y, 53, 3);
        // 371 days is 53 weeks. Week 53 day 3 is then 52 × 7 + 2 = 366 days after week 1 day 1.
        if (next - first == 371) {
            ASSERT_EQ(w53, first + 366) << y;
        } else {
            ASSERT_EQ(next - first, 364) << y;
            ASSERT_TRUE(is_ordinary_missing(w53)) << y;
        }
    }
}

// The retail tables by whole weeks against the ISO week of each day and the
// pattern's start weeks: every valid date's retail month, and the first
// Monday of every retail month from 1582 to 20000.
TEST(RetailCycle, AgreesWithIsoWeeksForEveryValidDate) {
    for (int pattern = 0; pattern < 3; ++pattern) {
        const interval_detail::RetailCycle& t = interval_detail::retail_cycle(pattern);
        for (int64_t z = civil::kMinDate; z <= civil::kMaxDate; ++z) {
            const civil::IsoWeek w = civil::iso_week(z);
            // kRetailMonths gives each pattern's retail month for an ISO week number, counted from
            // 1.
            const int64_t month = interval_detail::kRetailMonths.month[pattern][w.week];
            // Retail positions count months from the first retail month of ISO year 1960. For
            // example, month 1 of ISO year 1961 is position 12.
            ASSERT_EQ(interval_detail::retail_position(t, z), 12 * (w.year - 1960) + month - 1) << pattern << " " << z;
        }
        for (int64_t year = 1583; year <= 19999; ++year) {
            for (int32_t m = 0; m < 12; ++m) {
                // kRetailStart holds zero-based weeks; adding 1 gives the ISO week number, and day
                // 1 is its Monday.
                const int64_t monday = civil::weekv_date(year, interval_detail::kRetailStart[pattern][m] + 1, 1);
                ASSERT_EQ(interval_detail::retail_start(t, 12 * (year - 1960) + m), monday) << pattern << " " << year << " " << m;
            }
        }
    }
}

// The table of month starts against the calendar core, every month from
// 1582 to 20000 and a margin beyond.
TEST(MonthCycle, FirstDaysAgreeWithTheCalendarCore) {
    // The years run past the valid range on both sides, so month indexes before 1582 and after
    // 20000 are checked too.
    for (int64_t year = 1500; year <= 20100; ++year) {
        for (int32_t m = 1; m <= 12; ++m) {
            // Month index 0 is January 1960; months before it have negative indexes.
            ASSERT_EQ(interval_detail::calendar_month_start(12 * (year - 1960) + m - 1), civil::days_from_civil(year, m, 1))
                << year << "-" << m;
        }
    }
}

}  // namespace
}  // namespace qor::test
