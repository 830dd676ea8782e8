// Advancing by intervals and the retail calendars.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/dates.h"
#include "oracle.h"
#include "support.h"

namespace qor::test {
namespace {

using AdvanceTest = IntervalTest;

// Exercises zintnx2, which moves a day, datetime or observation number to the start of the
// interval n steps away, and zintretailmdy, which splits a day into retail or ordinary month, day
// and year. Worked tables, large steps and bad inputs pin exact results; brute-force checks
// compare against oracle_starts, chrono's ISO weeks and the kernel's date_to_mdy, and a random
// round trip checks that zintck2 counts back the n that zintnx2 advanced. Day numbers count from 1
// January 1960, valid dates run from -138061 to 6589335, and a result outside them or any bad
// input gives the ordinary missing value. nx parses the interval name on each call so tables can
// name intervals as text.
double nx(const std::string& name, double value, double n) {
    const IntervalDesc d = parsed(name);
    return zintnx2(&d, value, n);
}

// lowest() is a finite number no test expects as a start, so it can flag rows whose result must be
// missing; a NaN flag could never match in EXPECT_EQ.
constexpr double kMissing = std::numeric_limits<double>::lowest();  // marks "expect missing" in tables

TEST_F(AdvanceTest, WorkedExamples) {
    // Rows are name, value, n and expected start. Day 0 is a Friday, so WEEK puts day 5 back on
    // Sunday, day 2, and WEEKV on Monday, day 3; day 1 is a Saturday, so WEEKDAY puts it on day 0
    // and one step reaches Monday, day 3. Values and steps within a hair of a whole number snap to
    // it: 2.9999999999999 acts as 3, 2.99 as 2.
    struct {
        const char* name;
        double value, n, start;
    } cases[] = {
        {"MONTH", 47, 0, 31},
        {"WEEK", 5, 0, 2},
        {"WEEKV", 5, 0, 3},
        {"QTR", 151, 0, 91},
        {"QTR.2", 14, 0, -61},
        {"MONTH", 30, 1, 31},
        {"MONTH", 30, -1, -31},
        {"YEAR", 185, 1, 366},
        {"YEAR.7", 60, 0, -184},
        {"TENDAY", 24, 0, 20},
        {"TENDAY", 30, 0, 20},
        {"TENDAY", 59, 1, 60},
        {"SEMIMONTH", 15, 0, 15},
        {"SEMIMONTH", 14, 0, 0},
        {"SEMIMONTH", 15, -1, 0},
        {"DTDAY", 86399.5, 1, 86400},
        {"DTDAY", -0.5, 0, -86400},
        {"HOUR", 3600, -1, 0},
        {"HOUR2.2", 3599, 0, -3600},
        {"MINUTE15.4", 100, 1, 180},
        {"DAY", 2.9999999999999, 0, 3},
        {"DAY", 2.99, 0, 2},
        {"DAY", 5, 0.9999999999999, 6},
        {"DAY7.4", 0, 0, -4},
        {"WEEKDAY", 1, 0, 0},
        {"WEEKDAY", 1, 1, 3},
        {"WEEKDAY", 0, 1, 3},
        {"WEEKDAY", 0, 5, 7},
        {"WEEKDAY", 3, -1, 0},
        {"WEEKDAY", 2, -1, -1},
        {"WEEKDAY67W", 0, 1, 2},
        {"WEEKDAY3.2", 0, 0, -2},  // working positions ..., -2, 1, 4, ... open the blocks
        {"WEEKDAY3.2", 3, 1, 6},
        {"OBS", 7, 1, 8},
        {"OBS3", 7, 1, 9},
        {"OBS3.2", 7, 0, 7},
        {"OBS3.2", 6, 0, 7},
        {"NONE", 1.5, 2, 3},
        {"YEARV", static_cast<double>(day(2015, 12, 31)), 0, static_cast<double>(day(2014, 12, 29))},
        {"YEARV", static_cast<double>(day(2015, 12, 31)), 1, static_cast<double>(day(2016, 1, 4))},
        {"YEARV.52", static_cast<double>(day(2015, 12, 31)), 0, static_cast<double>(day(2015, 12, 21))},
        {"YEARV2", static_cast<double>(day(1963, 5, 5)), 0, static_cast<double>(day(1962, 1, 1))},
        {"R445MON", static_cast<double>(day(2015, 12, 31)), 1, static_cast<double>(day(2016, 1, 4))},
        {"R445MON", static_cast<double>(day(2015, 12, 31)), 0, static_cast<double>(day(2015, 11, 23))},
        {"R445YR", static_cast<double>(day(2015, 6, 1)), 1, static_cast<double>(day(2016, 1, 4))},
        {"DTMONTH", 47 * 86400.0 + 5, 0, 31 * 86400.0},
        {"DAY", 0, 2147483647, kMissing},
        {"DAY", 0, 2147483648.0, kMissing},
        {"DAY", 0, -2147483648.0, kMissing},
        {"DAY", 0, 2140894312, kMissing},  // guard: the target is out of range all the same
        {"DAY", -138061, -1, kMissing},
        {"DAY", 6589335, 1, kMissing},
        {"DAY", 6589335, 0, 6589335},
        {"DAY", -138062, 0, kMissing},
        {"MONTH", 6589335, 1, kMissing},
        {"MONTH", -138061, 0, -138061},
        {"HOUR", 3.6e14, 1, 3.6e14 + 3600},  // sub-day steps have no range check
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + " " + std::to_string(c.n));
        const double got = nx(c.name, c.value, c.n);
        // Rows marked kMissing expect the ordinary missing value; every other result must equal
        // the start exactly, as starts are whole day or second counts.
        if (c.start == kMissing) {
            EXPECT_TRUE(is_ordinary_missing(got)) << got;
        } else {
            EXPECT_EQ(got, c.start);
        }
    }
    // None of these cases may log an internal error; bad kind codes are tested on their own below.
    EXPECT_EQ(internal_errors(session_), 0);
}

TEST_F(AdvanceTest, MissingAndWrongInputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const IntervalDesc day_desc = parsed("DAY");
    const IntervalDesc none = parsed("NONE");
    // Missing, NaN, infinite and coded missing values, in either the value or n, all give ordinary
    // missing, even for NONE.
    for (double v : {missing_value(), nan, inf, -inf, std::bit_cast<double>(0xFFFFB20000000000ull)}) {
        EXPECT_TRUE(is_ordinary_missing(zintnx2(&day_desc, v, 0)));
        EXPECT_TRUE(is_ordinary_missing(zintnx2(&none, v, 0)));
        EXPECT_TRUE(is_ordinary_missing(zintnx2(&day_desc, 0, v)));
    }
    EXPECT_TRUE(is_ordinary_missing(zintnx2(nullptr, 0, 0)));
    // Descriptors whose state does not fit their kind — hours or observations read as days, months
    // read as observations — give missing without logging an error.
    IntervalDesc hour_days = parsed("HOUR");
    hour_days.state = 'd';
    EXPECT_TRUE(is_ordinary_missing(zintnx2(&hour_days, 0, 0)));
    IntervalDesc obs_days = parsed("OBS2");
    obs_days.state = 'd';
    EXPECT_TRUE(is_ordinary_missing(zintnx2(&obs_days, 0, 0)));
    IntervalDesc month_obs = parsed("MONTH");
    month_obs.state = 'o';
    EXPECT_TRUE(is_ordinary_missing(zintnx2(&month_obs, 0, 0)));
    EXPECT_EQ(internal_errors(session_), 0);
}

TEST_F(AdvanceTest, UnknownKindCodesAreLogged) {
    struct {
        int kind;
        char state;
        const char* line;
    } cases[] = {
        {2, 's', "zintnx2: bad intcode=2"},
        {26, 'd', "zintnx2: bad intcode=26"},
        {49, 'd', "zintnx2: yearbase: bad intcode=49"},
        {58, 's', "zintnx2: yearbase: bad intcode=58"},
        {66, 'd', "zintnx2: bad intcode=66"},
    };
    // Each forged kind code must give missing, log exactly one internal error and name the code;
    // for 49 and 58 the message carries the year-based prefix.
    for (const auto& c : cases) {
        IntervalDesc d = parsed("DAY");
        d.kind = static_cast<uint8_t>(c.kind);
        d.state = c.state;
        const int before = internal_errors(session_);
        EXPECT_TRUE(is_ordinary_missing(zintnx2(&d, 100, 1)));
        EXPECT_EQ(internal_errors(session_), before + 1);
        EXPECT_EQ(last_internal_error(session_), c.line);
    }
    EXPECT_TRUE(is_ordinary_missing(zintnx2_yearbase(27, 0, 1, 1, 0)));
    EXPECT_EQ(last_internal_error(session_), "zintnx2: yearbase: bad intcode=27");
}

// Steps whose 32-bit form would wrap give missing or the exact result.
TEST_F(AdvanceTest, LargeStepsDoNotWrap) {
    // Two billion working days from day 0 lands far past the valid dates in either direction, so
    // both steps give missing.
    EXPECT_TRUE(is_ordinary_missing(nx("WEEKDAY", 0, 2000000000)));
    EXPECT_TRUE(is_ordinary_missing(nx("WEEKDAY", 0, -2000000000)));
    EXPECT_TRUE(is_ordinary_missing(nx("WEEKDAY1W", 0, 2140894312)));
    // Blocks of 2^31 - 1 working days: Friday 1 January 1960 opens one.
    EXPECT_EQ(nx("WEEKDAY2147483647", 100, 0), 0);
    EXPECT_TRUE(is_ordinary_missing(nx("WEEKDAY2147483647", -1, 0)));
    EXPECT_TRUE(is_ordinary_missing(nx("WEEKDAY2147483647", 100, 1)));
    // Blocks of 2^31 - 1 weeks: one opens on Sunday, day -5, so day 1000 falls back there, while
    // day -6 belongs to the block before, whose start lies far before the valid dates.
    EXPECT_EQ(nx("WEEK2147483647", 1000, 0), -5);
    EXPECT_TRUE(is_ordinary_missing(nx("WEEK2147483647", -6, 0)));
    EXPECT_TRUE(is_ordinary_missing(nx("WEEK2147483647", 1000, 1)));
    EXPECT_EQ(nx("YEAR2147483647", 100, 0), 0);
    EXPECT_TRUE(is_ordinary_missing(nx("YEAR2147483647", -1, 0)));
    EXPECT_TRUE(is_ordinary_missing(nx("YEAR2147483647", 100, 1)));
    // Day 3 is Monday 4 January 1960, the first day of ISO week 1 of 1960, where this YEARV block
    // opens.
    EXPECT_EQ(nx("YEARV2147483647", 100, 0), 3);
    EXPECT_TRUE(is_ordinary_missing(nx("YEARV2147483647", 100, 1)));
    EXPECT_TRUE(is_ordinary_missing(nx("YEARV2147483647", 100, -1)));
    EXPECT_TRUE(is_ordinary_missing(nx("YEARV1000", 100, 2147483647)));
    EXPECT_EQ(nx("MONTH2147483647", 100, 0), 0);
    EXPECT_TRUE(is_ordinary_missing(nx("MONTH2147483647", -1, 0)));
    // Blocks shifted to open with the sixth month: day 200 falls back to 1 June 1960, day 152,
    // while day 100 in April belongs to a block that opens 100000 months earlier, outside the
    // valid dates.
    EXPECT_EQ(nx("MONTH100000.6", 200, 0), 152);  // June 1960
    EXPECT_TRUE(is_ordinary_missing(nx("MONTH100000.6", 100, 0)));
    EXPECT_TRUE(is_ordinary_missing(nx("MONTH", 100, 69060000)));
    EXPECT_TRUE(is_ordinary_missing(nx("YEARV", 100, 2147483647)));
    // The largest steps the guard lets through still land exactly.
    EXPECT_EQ(nx("DAY", -138061, 6589335 + 138061), 6589335);
    // 216000 months is 18000 years, so the step from day 0 lands exactly on 1 January 19960.
    EXPECT_EQ(nx("MONTH", 0, 216000), static_cast<double>(day(19960, 1, 1)));
    EXPECT_EQ(internal_errors(session_), 0);
}

TEST_F(AdvanceTest, RetailCalendars) {
    // 445 month starts of the 53-week ISO year 2015.
    const int64_t starts[] = {day(2014, 12, 29), day(2015, 1, 26), day(2015, 2, 23), day(2015, 3, 30),
                              day(2015, 4, 27),  day(2015, 5, 25), day(2015, 6, 29), day(2015, 7, 27),
                              day(2015, 8, 24),  day(2015, 9, 28), day(2015, 10, 26), day(2015, 11, 23),
                              day(2016, 1, 4)};
    // One step moves each month start to the next, and a month's last day falls back to its start;
    // pattern 445 numbers these months 1 to 12 of retail year 2015, with day 1 at the start and
    // the month's length on its last day.
    const IntervalDesc mon = parsed("R445MON");
    for (int j = 0; j < 12; ++j) {
        EXPECT_EQ(zintnx2(&mon, static_cast<double>(starts[j]), 1), starts[j + 1]) << j;
        EXPECT_EQ(zintnx2(&mon, static_cast<double>(starts[j + 1] - 1), 0), starts[j]) << j;
        int32_t m = 0, d = 0, y = 0;
        EXPECT_EQ(zintretailmdy(&m, &d, &y, static_cast<double>(starts[j]), 445), 0);
        EXPECT_EQ(m, j + 1);
        EXPECT_EQ(d, 1);
        EXPECT_EQ(y, 2015);
        EXPECT_EQ(zintretailmdy(&m, &d, &y, static_cast<double>(starts[j + 1] - 1), 445), 0);
        EXPECT_EQ(m, j + 1);
        EXPECT_EQ(d, static_cast<int32_t>(starts[j + 1] - starts[j]));  // last day of the month
    }

    // Under 445 the first month holds 4 weeks, so ISO week 5 opens month 2; under 544 it holds 5,
    // so week 5 is still month 1 and week 6 opens month 2.
    struct {
        int32_t pattern;
        int iso_week;  // first ISO week of each month, from the pattern's table
        int month;
    } weeks[] = {{445, 5, 2}, {445, 13, 3}, {445, 14, 4}, {445, 53, 12}, {454, 9, 2}, {454, 10, 3},
                 {454, 49, 12}, {544, 5, 1}, {544, 6, 2}, {544, 48, 11}, {544, 49, 12}};
    for (const auto& w : weeks) {
        int32_t m = 0, d = 0, y = 0;
        const double monday = zintweekvdate(2015, w.iso_week, 1);
        EXPECT_EQ(zintretailmdy(&m, &d, &y, monday, w.pattern), 0);
        EXPECT_EQ(m, w.month) << w.pattern << " week " << w.iso_week;
    }

    // An unknown pattern returns -2 and leaves the outputs as they were; pattern 0 uses the
    // ordinary calendar, where day 59 is the leap day 29 February 1960.
    int32_t m = 7, d = 7, y = 7;
    EXPECT_EQ(zintretailmdy(&m, &d, &y, 100, 500), -2);
    EXPECT_EQ(m + d + y, 21);  // untouched
    EXPECT_EQ(zintretailmdy(&m, &d, &y, 59, 0), 0);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(y, 1960);
    EXPECT_NE(zintretailmdy(&m, &d, &y, 6589336, 0), 0);
    EXPECT_NE(zintretailmdy(&m, &d, &y, std::numeric_limits<double>::quiet_NaN(), 0), 0);
}

// Retail month, day and year of every day of 1582 to 2400: the retail year
// is the ISO week-year, month j opens on the Monday of ISO week S[j-1] + 1,
// and the day counts from that Monday.
TEST_F(AdvanceTest, RetailSplitOfEveryDay) {
    using namespace std::chrono;
    // For each pattern, the week offsets from ISO week 1 at which months 1 to 12 open; 445 gives
    // 4, 4 and 5 weeks in each quarter.
    const int weeks[3][12] = {
        {0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47},
        {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48},
        {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48},
    };
    const int32_t patterns[3] = {445, 454, 544};
    const sys_days epoch{1960y / January / 1};
    int failures = 0;
    for (sys_days d = sys_days{1582y / January / 1}; d <= sys_days{2400y / December / 31} && failures < 10;
         d += days{1}) {
        const int64_t t = (d - epoch).count();
        const CivilDay c = civil_day(t);
        // Monday of ISO week 1 of the day's ISO year.
        const sys_days j4{year{c.iso_year} / January / 4};
        // ISO week 1 always contains 4 January, so stepping back from it to its Monday gives the
        // first Monday of the ISO year.
        const sys_days week1 = j4 - (weekday{j4} - Monday);
        for (int p = 0; p < 3; ++p) {
            int month = 1;
            for (int j = 1; j < 12; ++j) {
                // The month is the last one whose opening Monday lies on or before the day.
                if (week1 + weeks[p][j] * days{7} <= d) month = j + 1;
            }
            const int64_t first = (week1 + weeks[p][month - 1] * days{7} - epoch).count();
            int32_t m = 0, dd = 0, y = 0;
            ASSERT_EQ(zintretailmdy(&m, &dd, &y, static_cast<double>(t), patterns[p]), 0);
            if (m != month || dd != t - first + 1 || y != c.iso_year) {
                ++failures;
                ADD_FAILURE() << patterns[p] << " day " << t << ": " << y << "/" << m << "/" << dd;
            }
        }
    }
}

// The ordinary-calendar split agrees with the kernel's date service.
TEST_F(AdvanceTest, OrdinarySplitMatchesTheKernel) {
    // Every 997th day from the first valid day to the last; pattern 0 must give the same month,
    // day and year as date_to_mdy.
    for (int64_t t = -138061; t <= 6589335; t += 997) {
        int32_t m1, d1, y1, m2, d2, y2;
        ASSERT_EQ(zintretailmdy(&m1, &d1, &y1, static_cast<double>(t), 0), 0);
        ASSERT_EQ(kernel::date_to_mdy(&m2, &d2, &y2, static_cast<int32_t>(t)), 0);
        ASSERT_EQ(m1, m2);
        ASSERT_EQ(d1, d2);
        ASSERT_EQ(y1, y2);
    }
}

// Starts against the brute-force oracle: n = 0 gives the last start on or
// before the value, n steps move along the starts.
TEST_F(AdvanceTest, StartsMatchTheCalendarOracle) {
    const char* names[] = {
        "DAY", "DAY7.4", "WEEK", "WEEK2.10", "WEEKV3.15", "WEEKDAY", "WEEKDAY67W", "WEEKDAY1W3.2",
        "WEEKDAY17W260.100", "WEEKDAY246W7.3", "WEEKDAY1234W", "WEEKDAY12345W2.1", "TENDAY", "TENDAY4.3", "SEMIMONTH", "SEMIMONTH5.2", "MONTH",
        "MONTH3.2", "QTR.2", "QTR2.6", "SEMIYEAR.4", "YEAR", "YEAR.7", "YEAR3.30", "YEARV", "YEARV2.60",
        "YEARV.52", "YEARV3.104", "R445MON", "R454MON2.2", "R544MON", "R445QTR", "R454QTR.3", "R544QTR2.5",
        "R445YR", "R454YR2", "R544YR.7", "R544YR",
    };
    // Around 1960, the 53-week ISO year 2015, the turn of the 400-year
    // cycle in 2000 and both ends of the valid dates, where a start outside
    // them is missing.
    const int64_t windows[][2] = {
        {day(1955, 1, 1), day(1964, 12, 31)},
        {day(2013, 1, 1), day(2018, 12, 31)},
        {day(1998, 6, 1), day(2001, 6, 30)},
        {-138061, -138061 + 1200},
        {6589335 - 1200, 6589335},
    };
    for (const char* name : names) {
        const IntervalDesc d = parsed(name);
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(name) + " from " + std::to_string(w[0]));
            // The oracle lists starts 1500 days beyond each side of the window so the start on or
            // before the window's first day is present; steps past the list's ends are skipped.
            const std::vector<int64_t> starts = oracle_starts(d, w[0] - 1500, w[1] + 1500);
            ASSERT_GE(starts.size(), 4u);
            std::size_t i = 0;
            int failures = 0;
            for (int64_t v = w[0]; v <= w[1] && failures < 5; ++v) {
                while (i + 1 < starts.size() && starts[i + 1] <= v) ++i;
                for (int n = -2; n <= 2; ++n) {
                    const auto at = static_cast<int64_t>(i) + n;
                    if (at < 0 || at >= static_cast<int64_t>(starts.size()) || starts[i] > v) continue;
                    const double got = zintnx2(&d, static_cast<double>(v), n);
                    const int64_t want = starts[static_cast<std::size_t>(at)];
                    // A start outside the valid dates must come back as missing instead of a day
                    // number.
                    const bool valid = want >= -138061 && want <= 6589335;
                    if (valid ? got != static_cast<double>(want) : !is_ordinary_missing(got)) {
                        ++failures;
                        ADD_FAILURE() << v << " n=" << n << ": " << got << " want " << want;
                    }
                }
            }
        }
    }
}

// Advancing n intervals and counting back gives n, for random values and
// steps over every kind, with multipliers, shifts and both states.
TEST_F(AdvanceTest, AdvanceThenCountGivesBackN) {
    const char* names[] = {
        "DAY", "DAY7.4", "DAY1000.999", "WEEK", "WEEK.4", "WEEK3.20", "WEEKV", "WEEKV2.9", "WEEKDAY",
        "WEEKDAY67W", "WEEKDAY1W", "WEEKDAY123456W", "WEEKDAY17W5.3", "WEEKDAY17W260.7", "TENDAY",
        "TENDAY3.2", "SEMIMONTH", "SEMIMONTH24.13", "MONTH", "MONTH3.2", "MONTH12.12", "R445MON", "R454MON2",
        "R544MON5.4", "QTR", "QTR.3", "QTR4.11", "R445QTR", "R454QTR.2", "R544QTR3.9", "SEMIYEAR",
        "SEMIYEAR2.12", "YEAR", "YEAR.7", "YEAR5.60", "R445YR", "R454YR.12", "R544YR2.24", "YEARV",
        "YEARV.52", "YEARV3.156", "SECOND", "SECOND7.3", "MINUTE", "MINUTE15.4", "HOUR", "HOUR8.7", "OBS",
        "OBS3", "NONE",
    };
    std::mt19937_64 rng(7);
    for (const char* base : names) {
        for (bool dt : {false, true}) {
            const std::string name = dt ? std::string("DT") + base : std::string(base);
            const IntervalDesc d = parsed(name);
            const bool seconds = d.state == 's';
            // Kinds from kIntDay up count days; in the DT state their values are seconds, so the
            // random range becomes the valid days times 86400.
            const bool days = d.kind >= kIntDay;
            std::uniform_real_distribution<double> value(seconds && days ? -138061.0 * 86400 : -138061.0,
                                                         seconds && days ? 6589336.0 * 86400 - 1 : 6589335.0);
            std::uniform_int_distribution<int> step(-400, 400);
            int failures = 0;
            for (int i = 0; i < 3000 && failures < 5; ++i) {
                const double v = std::floor(value(rng));
                const int n = step(rng);
                const double target = zintnx2(&d, v, n);
                if (is_ordinary_missing(target)) continue;  // beyond the valid range
                // zintck2 must count exactly n intervals from v to the target, and zintnx2 with n
                // = 0 must leave the target unchanged, proving it is a start.
                const double back = zintck2(&d, v, target);
                const double own = zintnx2(&d, target, 0);
                if (back != n || own != target) {
                    ++failures;
                    ADD_FAILURE() << name << " v=" << v << " n=" << n << ": target " << target << " count " << back
                                  << " own start " << own;
                }
            }
        }
    }
    EXPECT_EQ(internal_errors(session_), 0);
}

// The direct entries agree with the general advance.
TEST_F(AdvanceTest, DirectEntries) {
    const IntervalDesc wd = parsed("WEEKDAY17W");
    // Under the WEEKDAY17W weekend day 1 is a Saturday, so one working day on is Monday, day 3, as
    // in the general table.
    EXPECT_EQ(zintnx2_weekday(&wd, 1, 1, 1, 0), 3);
    const IntervalDesc wd3 = parsed("WEEKDAY3.2");
    EXPECT_EQ(zintnx2_weekday(&wd, 0, 0, 3, 1), zintnx2(&wd3, 0, 0));
    EXPECT_TRUE(is_ordinary_missing(zintnx2_weekday(&wd, 0, 1000000000, 3, 0)));
    // Same results as the general table: MONTH from day 47 gives 31, and QTR with the shift
    // argument from day 14 gives -61, 1 November 1959.
    EXPECT_EQ(zintnx2_yearbase(kIntMonth, 47, 0, 1, 0), 31);
    EXPECT_EQ(zintnx2_yearbase(kIntQtr, 14, 0, 1, 1), -61);
    EXPECT_EQ(zintnx2_yearbase(kIntR445Mon, static_cast<double>(day(2015, 12, 31)), 1, 1, 0),
              static_cast<double>(day(2016, 1, 4)));
    EXPECT_TRUE(is_ordinary_missing(zintnx2_yearbase(kIntMonth, 6589336, 0, 1, 0)));
    // A target beyond the valid dates is still an exact day here.
    EXPECT_EQ(zintnx2_yearbase(kIntYear, 0, 30000, 1, 0), static_cast<double>(day(31960, 1, 1)));

    // A working-day descriptor without a working day is refused, not divided by.
    IntervalDesc none_working = wd;
    for (auto& f : none_working.weekend) f = 1;
    none_working.working_days = 0;
    EXPECT_TRUE(is_ordinary_missing(zintnx2(&none_working, 10, 1)));
    EXPECT_TRUE(is_ordinary_missing(zintnx2_weekday(&none_working, 10, 1, 1, 0)));
}

}  // namespace
}  // namespace qor::test
