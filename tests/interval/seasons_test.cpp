// Seasons and seasonality; seasonal advancing and counting of weeks.
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace qor::test {
namespace {

using SeasonsTest = IntervalTest;

IntervalSpec spec_of(const std::string& name, int32_t seasonality = 0) {
    IntervalSpec s{};
    s.desc = parsed(name);
    s.seasonality = seasonality;
    return s;
}

TEST_F(SeasonsTest, SeasonTable) {
    struct {
        const char* interval;
        int32_t rc;
        const char* season;
        int32_t seasonality;
    } cases[] = {
        {"MONTH", 0, "YEAR", 12},       {"MONTH3", 0, "YEAR", 4},         {"MONTH6", 0, "YEAR", 2},
        {"MONTH12", 0, "YEAR", 1},      {"MONTH5", 1, "", 0},             {"MONTH3.2", 0, "YEAR", 4},
        {"MONTH24", 1, "", 0},      {"DTMONTH", 0, "DTYEAR", 12},     {"SECOND", 0, "DTMINUTE", 60},
        {"SECOND7", 1, "", 0},          {"SECOND30", 0, "DTMINUTE", 2},   {"MINUTE30", 0, "DTHOUR", 2},
        {"MINUTE60", 0, "DTHOUR", 1},   {"HOUR", 0, "DTDAY", 24},         {"HOUR8", 0, "DTDAY", 3},
        {"HOUR24", 0, "DTDAY", 1},      {"HOUR5", 1, "", 0},              {"DAY", 0, "WEEK", 7},
        {"DAY7", 1, "", 0},             {"DTDAY", 0, "DTWEEK", 7},        {"WEEKDAY", 0, "WEEK", 5},
        {"WEEKDAY3", 0, "WEEK", 5},     {"WEEKDAY1W", 0, "WEEK", 6},      {"WEEK", 0, "YEAR", 52},
        {"WEEK13", 0, "YEAR", 4},       {"WEEK3", 1, "", 0},              {"WEEKV", 0, "YEARV", 52},
        {"WEEKV26", 0, "YEARV", 2},     {"TENDAY", 0, "YEAR", 36},        {"TENDAY18", 0, "YEAR", 2},
        {"TENDAY36", 0, "YEAR", 1},     {"SEMIMONTH", 0, "YEAR", 24},     {"SEMIMONTH8", 0, "YEAR", 3},
        {"QTR", 0, "YEAR", 4},          {"QTR2", 0, "YEAR", 2},           {"QTR4", 0, "YEAR", 1},
        {"QTR3", 1, "", 0},             {"SEMIYEAR", 0, "YEAR", 2},       {"SEMIYEAR2", 0, "YEAR", 1},
        {"YEAR", 0, "YEAR", 1},         {"YEAR2", 1, "", 0},              {"R445MON", 0, "R445YR", 12},
        {"R454QTR", 0, "R454YR", 4},    {"DTR544MON3", 0, "DTR544YR", 4}, {"R445YR", 0, "R445YR", 1},
        {"YEARV", 0, "YEARV", 1},       {"OBS", 1, "", 0},                {"OBS4", 1, "", 0},
        {"NONE", 2, "", 0},
        // Shifts: the table gives the listed multipliers whatever the shift;
        // the counting rule needs the season's starts to be interval starts
        // (DAY7.3 periods start on Sundays, day 2 being Sunday 3 January 1960).
        {"HOUR2.2", 0, "DTDAY", 12},    {"WEEK.3", 0, "YEAR", 52},        {"WEEKDAY5.3", 0, "WEEK", 5},
        {"DAY7.3", 0, "WEEK", 1},       {"DTDAY7.3", 0, "DTWEEK", 1},     {"DAY7.4", 1, "", 0},
        {"MONTH12.3", 1, "", 0},        {"HOUR24.2", 1, "", 0},           {"SEMIMONTH24.2", 1, "", 0},
        {"R445MON12", 0, "R445YR", 1},  {"R445MON12.2", 1, "", 0},        {"WEEK52", 1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        const IntervalDesc d = parsed(c.interval);
        IntervalDesc season{};
        season.kind = 99;
        int32_t seasonality = -7;
        EXPECT_EQ(zintseas(&d, 0.0, &season, &seasonality), c.rc);
        EXPECT_EQ(seasonality, c.seasonality);
        if (c.rc == 0) {
            const IntervalDesc want = parsed(c.season);
            EXPECT_EQ(std::memcmp(&season, &want, sizeof season), 0) << season.name;
        } else {
            const IntervalDesc cleared{};
            EXPECT_EQ(std::memcmp(&season, &cleared, sizeof season), 0);
        }
    }
    EXPECT_EQ(internal_errors(session_), 0);
}

// The counting rule looks at the season period that holds the value: blocks
// of 52 ISO weeks line up with the ISO years only after enough 53-week years
// (from 2247 on), so WEEKV52 has a season there and none in 1960.
TEST_F(SeasonsTest, CountingRuleDependsOnTheValue) {
    const IntervalDesc d = parsed("WEEKV52");
    IntervalDesc season{};
    int32_t seasonality = -1;
    EXPECT_EQ(zintseas(&d, 0.0, &season, &seasonality), 1);
    EXPECT_EQ(seasonality, 0);
    EXPECT_EQ(zintseas(&d, static_cast<double>(day(2246, 6, 1)), &season, &seasonality), 1);
    EXPECT_EQ(zintseas(&d, static_cast<double>(day(2248, 6, 1)), &season, &seasonality), 0);
    EXPECT_EQ(seasonality, 1);
    EXPECT_STREQ(season.name, "YEARV");
}

TEST_F(SeasonsTest, BadArguments) {
    const IntervalDesc d = parsed("MONTH");
    IntervalDesc season = parsed("DAY");
    int32_t seasonality = 5;
    EXPECT_EQ(zintseas(&d, 0, &season, nullptr), 2);
    EXPECT_EQ(season.kind, 0);
    EXPECT_EQ(zintseas(&d, 0, nullptr, &seasonality), 2);
    EXPECT_EQ(seasonality, 0);
    EXPECT_EQ(zintseas(nullptr, 0, &season, &seasonality), 2);

    IntervalSpec spec = spec_of("MONTH");
    season = parsed("DAY");
    EXPECT_EQ(zintseas_spec(&spec, 0, &season, nullptr), 2);
    EXPECT_EQ(season.kind, 0);
    seasonality = 5;
    EXPECT_EQ(zintseas_spec(&spec, 0, nullptr, &seasonality), 2);
    EXPECT_EQ(seasonality, 0);

    // A working-day interval without a working day gets no season; nothing
    // divides by its zero count.
    IntervalDesc no_work = parsed("WEEKDAY");
    for (auto& f : no_work.weekend) f = 1;
    no_work.working_days = 0;
    EXPECT_EQ(zintseas(&no_work, 0, &season, &seasonality), 1);
    EXPECT_EQ(seasonality, 0);
}

TEST_F(SeasonsTest, SeasonsOfIntervalSpecs) {
    struct {
        const char* interval;
        int32_t prior;
        const char* season;
        int32_t seasonality;
    } cases[] = {
        {"WEEK", 0, "YEAR", 52},  {"WEEK", 53, "YEAR", 53},  {"WEEK", 52, "YEAR", 52}, {"WEEK2", 53, "YEAR", 26},
        {"WEEKV", 0, "YEARV", 53}, {"WEEKV", 52, "YEARV", 52}, {"WEEKV", 53, "YEARV", 53},
        {"OBS", 0, "OBS1", 1},    {"OBS4", 7, "OBS4", 1},     {"MONTH", 99, "YEAR", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " " + std::to_string(c.prior));
        IntervalSpec spec = spec_of(c.interval);
        IntervalDesc season{};
        int32_t seasonality = c.prior;
        EXPECT_EQ(zintseas_spec(&spec, 0, &season, &seasonality), 0);
        EXPECT_EQ(seasonality, c.seasonality);
        EXPECT_STREQ(season.name, c.season);
    }
}

TEST_F(SeasonsTest, WeekYears) {
    // Week-year 2014 (Sunday weeks, week 1 holding 4 January) has 53 weeks:
    // it starts on 2013-12-29 and 2015 starts on 2015-01-04 (day 20092).
    EXPECT_EQ(zintweekdate(2015, 1, 1), 20092);
    EXPECT_EQ(zintweekdate(2014, 53, 1), day(2014, 12, 28));
    EXPECT_TRUE(is_ordinary_missing(zintweekdate(2015, 53, 1)));

    // Years of 53 Sunday weeks between 1990 and 2030 (not the ISO ones).
    std::vector<int> long_years;
    for (int y = 1990; y <= 2030; ++y) {
        if (!is_ordinary_missing(zintweekdate(y, 53, 1))) long_years.push_back(y);
    }
    EXPECT_EQ(long_years, (std::vector<int>{1992, 1997, 2003, 2008, 2014, 2020, 2025}));

    IntervalSpec week = spec_of("WEEK");
    struct {
        double value, n, start;
    } cases[] = {
        {20093, 0, 20085},  // week 1 of 2015 shares position 0 with week 53 of 2014
        {20089, 0, 20085},  // 2015-01-01, in week 53 of week-year 2014
        {20085, 0, 20085},
        {20099, 0, 20099},
        {20092, 1, 20099},
        {20092, -1, static_cast<double>(day(2014, 12, 21))},  // position 51 of season-year 2014
        {20092, 52, static_cast<double>(day(2016, 1, 3))},    // position 0 of season-year 2016
        {static_cast<double>(day(2015, 12, 31)), 1, static_cast<double>(day(2016, 1, 3))},  // 2015: 52 weeks
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zintnxseas(&week, c.value, c.n, nullptr), c.start) << c.value << " " << c.n;
    }
    EXPECT_EQ(zintckseas(&week, 20085, 20092, nullptr), 0);
    EXPECT_EQ(zintckseas(&week, static_cast<double>(day(2015, 12, 20)), static_cast<double>(day(2015, 12, 27)), nullptr),
              1);
    EXPECT_EQ(zintckseas(&week, 20092, static_cast<double>(day(2016, 1, 3)), nullptr), 52);
    // With 53 seasonal positions the plain count holds.
    IntervalSpec week53 = spec_of("WEEK", 53);
    EXPECT_EQ(zintckseas(&week53, 20085, 20092, nullptr), 1);

    // Seasonal steps and counts give each other back over a run of weeks.
    for (double v = static_cast<double>(day(2013, 6, 2)); v < day(2017, 6, 1); v += 7) {
        for (int n = -60; n <= 60; n += 7) {
            const double t = zintnxseas(&week, v, n, nullptr);
            ASSERT_FALSE(is_ordinary_missing(t));
            ASSERT_EQ(zintckseas(&week, v, t, nullptr), n) << v << " " << n;
        }
    }
}

TEST_F(SeasonsTest, SeasonYearsOfWeeks) {
    IntervalSpec year = spec_of("YEAR");
    IntervalSpec week = spec_of("WEEK");
    // After the 53-week year 2014, season-year 2015 starts on W(2015) - 7.
    EXPECT_EQ(zintnxseas(&year, 20092, 0, &week), 20085);
    EXPECT_EQ(zintnxseas(&year, 20089, 0, &week), 20085);  // week 53 opens the next season-year
    EXPECT_EQ(zintnxseas(&year, 20092, 1, &week), day(2016, 1, 3));
    EXPECT_EQ(zintnxseas(&year, 20092, -1, &week), day(2013, 12, 29));
    EXPECT_EQ(zintckseas(&year, 20089, 20092, &week), 0);
    EXPECT_EQ(zintckseas(&year, day(2014, 6, 1), 20092, &week), 1);
    IntervalSpec week53 = spec_of("WEEK", 53);
    EXPECT_EQ(zintnxseas(&year, 20089, 0, &week53), day(2013, 12, 29));
}

TEST_F(SeasonsTest, IsoWeekPositions) {
    IntervalSpec weekv = spec_of("WEEKV", 52);
    // ISO week 53 of 2015 shares position 52 with week 52 when advancing...
    EXPECT_EQ(zintnxseas(&weekv, 20450, 0, nullptr), 20443);
    EXPECT_EQ(zintnxseas(&weekv, 20443, 1, nullptr), day(2016, 1, 4));
    // ...while counting puts it with week 1 of the next year.
    EXPECT_EQ(zintckseas(&weekv, 20443, 20450, nullptr), 1);
    EXPECT_EQ(zintckseas(&weekv, 20450, day(2016, 1, 4), nullptr), 0);
    // With 53 positions both are plain ISO weeks.
    IntervalSpec weekv53 = spec_of("WEEKV", 53);
    EXPECT_EQ(zintnxseas(&weekv53, 20450, 0, nullptr), 20450);
    EXPECT_EQ(zintckseas(&weekv53, 20443, 20450, nullptr), 1);
}

// ISO weeks with 52 positions: advancing from any week and counting back
// agree except across week 53, which advancing folds onto week 52.
TEST_F(SeasonsTest, IsoWeekStepsAndCounts) {
    IntervalSpec weekv = spec_of("WEEKV", 52);
    for (double v = static_cast<double>(day(2013, 1, 7)); v < day(2018, 1, 1); v += 7) {
        double year, week, weekday;
        zintweeknum(v, "V", 1, &year, &week, &weekday);
        for (int n = -60; n <= 60; n += 5) {
            const double t = zintnxseas(&weekv, v, n, nullptr);
            ASSERT_FALSE(is_ordinary_missing(t));
            double ty, tw, twd;
            zintweeknum(t, "V", 1, &ty, &tw, &twd);
            ASSERT_EQ(twd, 1);   // a Monday
            ASSERT_LE(tw, 52);   // never week 53
            if (week != 53) {
                ASSERT_EQ(zintckseas(&weekv, v, t, nullptr), n) << v << " " << n;
            }
        }
    }
}

// The weekly seasonal rules count week-years of days; the datetime forms
// give the same positions, at the start of the day in seconds.
TEST_F(SeasonsTest, DatetimeWeeksFollowTheDateRules) {
    struct {
        const char* interval;
        int32_t seasonality;
        const char* other;  // the interval worked in, when the first is its season
    } cases[] = {{"WEEK", 0, nullptr},   {"WEEK", 53, nullptr}, {"WEEK2", 0, nullptr}, {"WEEKV", 52, nullptr},
                 {"WEEKV", 0, nullptr},  {"YEAR", 0, "WEEK"},   {"YEAR", 0, "WEEK.3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " " + std::to_string(c.seasonality) + " " +
                     (c.other != nullptr ? c.other : ""));
        IntervalSpec days = spec_of(c.interval, c.seasonality);
        IntervalSpec seconds = spec_of(std::string("DT") + c.interval, c.seasonality);
        IntervalSpec other_days{}, other_seconds{};
        if (c.other != nullptr) {
            other_days = spec_of(c.other);
            other_seconds = spec_of(std::string("DT") + c.other);
        }
        IntervalSpec* od = c.other != nullptr ? &other_days : nullptr;
        IntervalSpec* os = c.other != nullptr ? &other_seconds : nullptr;
        int failures = 0;
        for (int64_t v = day(2013, 11, 20); v < day(2016, 2, 10) && failures < 5; v += 3) {
            const double t = static_cast<double>((v * 7919) % 86400);  // a time of day
            for (int n = -55; n <= 55; n += 11) {
                const double want = zintnxseas(&days, static_cast<double>(v), n, od);
                const double got = zintnxseas(&seconds, v * 86400.0 + t, n, os);
                const double count = zintckseas(&days, static_cast<double>(v), want, od);
                const double got_count = zintckseas(&seconds, v * 86400.0 + t, got + 86399, os);
                if (is_ordinary_missing(want) || got != want * 86400 || got_count != count) {
                    ++failures;
                    ADD_FAILURE() << v << " n=" << n << ": " << got << " want " << want * 86400 << ", count "
                                  << got_count << " want " << count;
                }
            }
        }
    }
}

TEST_F(SeasonsTest, OtherPairs) {
    IntervalSpec week = spec_of("WEEK");
    IntervalSpec weekday = spec_of("WEEKDAY");
    IntervalSpec weekday_sun = spec_of("WEEKDAY67W");
    // Weeks that begin on the first working day: Monday, or Sunday.
    EXPECT_EQ(zintnxseas(&week, 5, 0, &weekday), 3);
    EXPECT_EQ(zintnxseas(&week, 2, 0, &weekday), -4);
    EXPECT_EQ(zintnxseas(&week, 5, 0, &weekday_sun), 2);
    // A period start on a weekend moves to the next working day.
    IntervalSpec year = spec_of("YEAR");
    EXPECT_EQ(zintnxseas(&year, 100, 1, &weekday), 367);   // 1961-01-01 is a Sunday
    EXPECT_EQ(zintnxseas(&year, 100, 0, &weekday), 0);     // 1960-01-01 is a Friday
    IntervalSpec semimonth = spec_of("SEMIMONTH");
    EXPECT_EQ(zintnxseas(&semimonth, 14, 1, &weekday), 17);  // Saturday 16 January -> Monday 18
    // Anything else is a plain step and count.
    IntervalSpec month = spec_of("MONTH");
    EXPECT_EQ(zintnxseas(&month, 47, 1, nullptr), 60);
    EXPECT_EQ(zintckseas(&month, 0, 60, nullptr), 2);
    EXPECT_TRUE(is_ordinary_missing(zintnxseas(&month, 47, missing_value(), nullptr)));
}

}  // namespace
}  // namespace qor::test
