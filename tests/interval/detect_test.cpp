// Interval detection: the published cases, and regular series generated
// from the standard library's calendar (with gaps, multipliers, shifts and a
// last irregular value) detected as the interval they came from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/missing.h"
#include "interval/interval.h"
#include "oracle.h"
#include "support.h"

namespace qor::test {
namespace {

class DetectTest : public IntervalTest {};

// Compares every byte with a value-initialized descriptor. The failure cases use it to check that
// a refused series leaves the output cleared.
bool all_zero(const IntervalDesc& d) {
    IntervalDesc z{};
    return std::memcmp(&d, &z, sizeof d) == 0;
}

// Writes the name into a 32-byte buffer and returns "?" when writing fails, so a mismatch still
// shows in the message.
std::string name_of(const IntervalDesc& d) {
    char buf[32];
    int32_t size = sizeof buf;
    if (zintname(buf, &size, &d) != 0) return "?";
    return std::string(buf, static_cast<std::size_t>(size));
}

// info defaults to null, so zintget_array has to accept a call without an information block.
int32_t detect(const std::vector<double>& v, IntervalDesc& out, IntervalInfo* info = nullptr) {
    return zintget_array(v.data(), static_cast<int32_t>(v.size()), &out, info);
}

TEST_F(DetectTest, TooFewOutOfOrderAndMissing) {
    IntervalDesc out;
    IntervalInfo info;
    // No values and two values both give 30, while three values are enough in PublishedCases.
    EXPECT_EQ(zintget_array(nullptr, 0, &out, &info), 30);
    EXPECT_TRUE(all_zero(out));
    EXPECT_EQ(detect({1.0, 2.0}, out), 30);
    EXPECT_TRUE(all_zero(out));
    // 3 after 5 is also out of order here, yet the result is 10: the missing value is what gets
    // reported.
    EXPECT_EQ(detect({5.0, missing_value(), 3.0, 4.0}, out), 10);
    EXPECT_TRUE(all_zero(out));
    // A repeated value gives 21 and a decrease gives 20. The output is not checked for these two.
    EXPECT_EQ(detect({5.0, 6.0, 6.0, 7.0}, out), 21);
    EXPECT_EQ(detect({5.0, 6.0, 4.0, 7.0}, out), 20);
    // A special missing value with a letter counts as missing too, even when it is the last value.
    EXPECT_EQ(detect({5.0, 6.0, 7.0, MissingValue::letter('A')}, out), 10);
}

// One expected outcome: the detection result, the interval name written back, and the default
// format name from the information block.
struct Published {
    const char* what;
    std::vector<double> values;
    int32_t result;
    const char* name;
    const char* format;
};

// Seconds count for a date and time: the day number times 86400 plus the seconds of the clock
// time. dt(y, m, d, 10, 30) is 37800 seconds past that day's midnight.
double dt(int y, unsigned m, unsigned d, int hh, int mm) { return day(y, m, d) * 86400.0 + hh * 3600 + mm * 60; }

TEST_F(DetectTest, PublishedCases) {
    std::vector<double> workdays;
    // Four weeks of dates from Monday 8 January 2024 up to, but not including, 5 February, with
    // weekdays 0 and 6 dropped: 20 values.
    for (int64_t t = day(2024, 1, 8); t < day(2024, 2, 5); ++t) {
        const int wd = civil_day(t).weekday;
        if (wd != 0 && wd != 6) workdays.push_back(static_cast<double>(t));
    }
    // Two cases expect 1 with a named interval. "observations 1, 2, 3, 5" gives WEEKDAY with 5 and
    // 6 as weekend digits. "a first step over two periods" gives MONTH, since January to March
    // skips February.
    const std::vector<Published> cases = {
        {"working days", workdays, 0, "WEEKDAY", "DATE"},
        {"month ends", {double(day(2023, 1, 31)), double(day(2023, 2, 28)), double(day(2023, 3, 31)), double(day(2023, 4, 30)),
                        double(day(2023, 5, 31))}, 0, "MONTH", "MONYY"},
        {"15th of every third month from February",
         {double(day(2023, 2, 15)), double(day(2023, 5, 15)), double(day(2023, 8, 15)), double(day(2023, 11, 15)),
          double(day(2024, 2, 15))}, 0, "QTR.2", "MONYY"},
        {"observations 1 to 6", {1, 2, 3, 4, 5, 6}, 0, "OBS", "F"},
        {"observations 1, 2, 3, 5", {1, 2, 3, 5}, 1, "WEEKDAY56W", "DATE"},
        {"1000 to 1002 stay days", {1000, 1001, 1002}, 0, "DAY", "DATE"},
        {"10:30 on consecutive days", {dt(2020, 3, 1, 10, 30), dt(2020, 3, 2, 10, 30), dt(2020, 3, 3, 10, 30)}, 0, "DTDAY",
         "DTDATE"},
        {"every 90 minutes from a midnight", {dt(1960, 1, 3, 0, 0), dt(1960, 1, 3, 1, 30), dt(1960, 1, 3, 3, 0)}, 0,
         "MINUTE90.", "DATETIME"},
        {"every 90 minutes from day 0 reads as days", {0, 5400, 10800}, 0, "DAY5400.", "DATE"},
        {"a first step over two periods", {double(day(2023, 1, 1)), double(day(2023, 3, 1)), double(day(2023, 4, 1)),
                                           double(day(2023, 5, 1))}, 1, "MONTH", "MONYY"},
    };
    // Each case checks code, name and format together, and the streamed description names the
    // failing case.
    for (const Published& c : cases) {
        IntervalDesc out;
        IntervalInfo info;
        EXPECT_EQ(detect(c.values, out, &info), c.result) << c.what;
        EXPECT_EQ(name_of(out), c.name) << c.what;
        // The format name is read by its stored length.
        EXPECT_EQ(std::string(info.format_name, static_cast<std::size_t>(info.format_name_length)), c.format) << c.what;
    }
}

TEST_F(DetectTest, InformationHoldsTheSeason) {
    IntervalDesc out;
    IntervalInfo info;
    // Three month ends are enough for a clean detection here.
    ASSERT_EQ(detect({double(day(2023, 1, 31)), double(day(2023, 2, 28)), double(day(2023, 3, 31))}, out, &info), 0);
    // Monthly data carries a yearly season of 12 periods.
    EXPECT_EQ(info.season.kind, kIntYear);
    EXPECT_EQ(info.seasonality, 12);
}

// zintget2 guesses from two values and a one-letter kind: "d" for dates, "s" for datetimes in
// seconds, "o" for observation numbers. The letter "x" gives NONE with 1.
TEST_F(DetectTest, TwoValues) {
    struct Two {
        double a, b;
        const char* kind;
        int32_t result;
        const char* name;
    };
    // 5 January 2024 is a Friday, so three days later is the next Monday and the step reads as one
    // working day. From a Tuesday the same three-day step becomes DAY3 with a shift. A missing
    // second value gives 2; a half-day step or values outside the calendar give 3.
    const std::vector<Two> cases = {
        {double(day(2024, 1, 5)), double(day(2024, 1, 8)), "d", 0, "WEEKDAY"},  // a Friday
        {double(day(1960, 1, 5)), double(day(1960, 1, 8)), "d", 0, "DAY3.2"},   // a Tuesday
        {double(day(2023, 1, 1)), double(day(2024, 1, 1)), "d", 0, "YEAR"},
        {double(day(2023, 1, 1)), double(day(2023, 1, 2)), "d", 0, "DAY"},
        {double(day(2023, 1, 1)), double(day(2023, 1, 11)), "d", 0, "TENDAY"},
        {double(day(2023, 1, 16)), double(day(2023, 2, 1)), "d", 0, "SEMIMONTH"},
        {double(day(2023, 2, 15)), double(day(2023, 5, 15)), "d", 0, "QTR.2"},
        // Month ends keep their place in the quarter only by the day count.
        {double(day(2023, 2, 28)), double(day(2023, 5, 31)), "d", 0, "DAY92.70"},
        {dt(2023, 1, 5, 8, 0), dt(2023, 2, 5, 8, 0), "s", 0, "DTMONTH"},
        {dt(2023, 1, 5, 8, 0), dt(2023, 1, 5, 11, 0), "s", 0, "HOUR3.3"},
        {3, 7, "o", 0, "OBS4.4"},
        {3, 7, "x", 1, "NONE"},
        {5, missing_value(), "d", 2, ""},
        {5, 5.5, "d", 3, ""},
        // Outside the calendar: refused, as by the three-value guess.
        {-200000, -199000, "d", 3, ""},
        {double(day(2023, 1, 1)), 7000000, "d", 3, ""},
    };
    for (const Two& c : cases) {
        IntervalDesc out;
        IntervalInfo info;
        EXPECT_EQ(zintget2(c.a, c.b, c.kind, &out, &info), c.result) << c.name;
        // An empty expected name marks a refused pair, whose output must be all zero.
        if (c.name[0] != '\0') EXPECT_EQ(name_of(out), c.name);
        else EXPECT_TRUE(all_zero(out));
    }
}

TEST_F(DetectTest, CheckOfAGivenInterval) {
    const IntervalDesc month = parsed("MONTH"), weekday = parsed("WEEKDAY");
    // zintchk_array checks values against a given interval: no values pass with 0, and a lone
    // missing value gives 10.
    EXPECT_EQ(zintchk_array(nullptr, 0, &month), 0);
    const double miss = missing_value();
    EXPECT_EQ(zintchk_array(&miss, 1, &month), 10);
    const std::vector<double> months = {double(day(2023, 1, 1)), double(day(2023, 2, 1)), double(day(2023, 4, 1))};
    // 1 January, 1 February and 1 April skip March, so the check reports the gap with 1.
    EXPECT_EQ(zintchk_array(months.data(), 3, &month), 1);
    const std::vector<double> inside = {double(day(2023, 1, 1)), double(day(2023, 1, 5))};
    // Two dates in one month give 2, since the second value does not start a new period.
    EXPECT_EQ(zintchk_array(inside.data(), 2, &month), 2);
    const std::vector<double> saturday = {double(day(2024, 1, 5)), double(day(2024, 1, 6))};
    // Friday to Saturday under WEEKDAY gives 2, Saturday being a weekend day of the default
    // pattern.
    EXPECT_EQ(zintchk_array(saturday.data(), 2, &weekday), 2);
    const std::vector<double> seconds = {dt(2024, 1, 5, 0, 0), dt(2024, 1, 8, 0, 0)};
    EXPECT_EQ(zintchk_array(seconds.data(), 2, &weekday), 2);  // datetimes on a date interval
}

// The three-value fit never divides by a zero count.
TEST_F(DetectTest, FitWithZeroCounts) {
    IntervalDesc k = parsed("MONTH");
    const IntervalDesc b = parsed("MONTH");
    const double a1 = day(2023, 1, 1), a2 = day(2023, 2, 1), a3 = day(2023, 3, 1);
    // A count of 0 returns 0. With a count of 1 the result is 1 only when a month boundary lies
    // between the first two values, as 1 February does and 5 January does not.
    EXPECT_EQ(zintfit_months(&k, &b, 0, a1, a2, a3), 0);
    const double inside = day(2023, 1, 5);
    EXPECT_EQ(zintfit_months(&k, &b, 1, a1, inside, a3), 0);  // no month boundary between the first two
    EXPECT_EQ(zintfit_months(&k, &b, 1, a1, a2, a3), 1);
}

// Regular series from the standard library's calendar: every generated
// series is detected with the periods it came from, over its whole range.
TEST_F(DetectTest, GeneratedSeriesOfEveryKind) {
    // Kinds with multipliers and one-based shifts in the name. MONTH5.3, for example, is
    // five-month periods with a stored shift of 2.
    const std::vector<std::string> names = {
        "DAY",     "DAY2",     "DAY3.2",    "DAY5.4", "WEEK",    "WEEK.2",   "WEEK.5",   "WEEK2.3", "WEEKDAY",
        "TENDAY",  "TENDAY2.2", "SEMIMONTH", "SEMIMONTH3.2", "MONTH", "MONTH2.2", "MONTH5.3", "QTR", "QTR.3",
        "SEMIYEAR.4", "YEAR",   "YEAR.7",   "YEAR3.5",
    };
    // Sixty years of calendar give even YEAR3.5 at least the 12 periods the assertion below
    // demands.
    const int64_t lo = day(2001, 1, 1), hi = day(2060, 12, 31);
    for (const std::string& n : names) {
        const IntervalDesc want = parsed(n);
        // oracle_starts lists the start day of each period of the interval between lo and hi.
        // These starts are the series, cut to 40 values.
        std::vector<int64_t> s = oracle_starts(want, lo, hi);
        if (s.size() > 40) s.resize(40);
        ASSERT_GE(s.size(), 12u) << n;
        // Compares period starts over the series' span rather than names, so a detected descriptor
        // with a different name but the same periods there passes.
        auto same_periods = [&](const IntervalDesc& got, int64_t from, int64_t to) {
            return oracle_starts(got, from, to) == oracle_starts(want, from, to);
        };
        std::vector<double> v(s.begin(), s.end());
        IntervalDesc out;
        ASSERT_EQ(detect(v, out), 0) << n;
        EXPECT_TRUE(same_periods(out, s.front(), s.back())) << n << " detected as " << name_of(out);

        // Gaps: every fourth value dropped after the first eight.
        std::vector<double> gaps;
        // Indices 8, 12, 16 and so on are dropped. The first eight values still step one period at
        // a time, and each later gap is one period wide.
        for (std::size_t i = 0; i < v.size(); ++i)
            if (i < 8 || i % 4 != 0) gaps.push_back(v[i]);
        // Gaps give 1, and the detected periods must still match.
        ASSERT_EQ(detect(gaps, out), 1) << n;
        EXPECT_TRUE(same_periods(out, s.front(), s.back())) << n << " with gaps detected as " << name_of(out);

        // One irregular step: the last value a day late, inside its period.
        if (want.kind != kIntWeekday && (want.kind != kIntDay || want.multiplier > 1)) {
            std::vector<double> late = v;
            late.back() += 1;
            EXPECT_EQ(detect(late, out), 0) << n;
            EXPECT_TRUE(same_periods(out, s.front(), s.back())) << n << " with a late value detected as " << name_of(out);
        }

        // The same periods as datetimes.
        std::vector<double> secs;
        // Each start day becomes that day's midnight in seconds.
        for (double x : v) secs.push_back(x * 86400);
        ASSERT_EQ(detect(secs, out), 0) << n;
        EXPECT_EQ(out.state, kStateSeconds) << n;
        // A copy with the days state lets the day-based oracle compare periods. The seconds
        // descriptor must therefore cut the same periods apart from its unit.
        IntervalDesc as_days = out;
        as_days.state = kStateDays;
        EXPECT_TRUE(same_periods(as_days, s.front(), s.back())) << n << " as datetimes detected as " << name_of(out);
    }
}

// Sub-day steps with an offset inside the step. The one-based shift in the expected name is the
// offset in units plus one: 900 seconds with offset 300 is MINUTE15 with shift 5 + 1 = 6.
TEST_F(DetectTest, GeneratedSubDaySeries) {
    struct Sub {
        int64_t step, offset;  // seconds
        const char* name;
    };
    const std::vector<Sub> cases = {
        {3600, 0, "HOUR"}, {7200, 3600, "HOUR2.2"}, {5400, 0, "MINUTE90."}, {60, 0, "MINUTE"},
        {900, 300, "MINUTE15.6"}, {1, 0, "SECOND"}, {45, 5, "SECOND45.6"},
    };
    // A whole day in seconds is a multiple of every step here, since 86400 divides by 3600, 7200,
    // 5400, 60, 900, 1 and 45. So the offset alone decides the shift.
    const double base = day(2015, 6, 1) * 86400.0;
    for (const Sub& c : cases) {
        std::vector<double> v;
        for (int i = 0; i < 30; ++i) v.push_back(base + static_cast<double>(c.offset + i * c.step));
        IntervalDesc out;
        EXPECT_EQ(detect(v, out), 0) << c.name;
        EXPECT_EQ(name_of(out), c.name);
        // Removing the 21st value leaves one gap of two steps, which gives 1 with the same name.
        v.erase(v.begin() + 20);
        EXPECT_EQ(detect(v, out), 1) << c.name;
        EXPECT_EQ(name_of(out), c.name);
    }
}

}  // namespace
}  // namespace qor::test
