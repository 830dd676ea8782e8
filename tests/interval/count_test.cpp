// Counting interval boundaries.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "oracle.h"
#include "support.h"

namespace qor::test {
namespace {

using CountTest = IntervalTest;

// Parses the name afresh on each call and returns zintck2's signed count of interval starts passed
// going from `from` to `to`, so no case shares a descriptor with another.
double ck(const std::string& name, double from, double to) {
    const IntervalDesc d = parsed(name);
    return zintck2(&d, from, to);
}

// Each row fixes a count read off the calendar by hand. For example, DAY2 gives 0 from 0 to 1 but
// 1 from 1 to 2, and WEEKDAY gives 5 from 0 to 7.
TEST_F(CountTest, WorkedExamples) {
    struct {
        const char* name;
        double from, to, count;
    } cases[] = {
        {"DAY", 0, 1, 1},
        {"DAY2", 0, 1, 0},
        {"DAY2", 1, 2, 1},
        {"DAY2.2", 0, 1, 1},
        {"WEEK", 1, 2, 1},
        {"WEEK", 2, 8, 0},
        {"WEEK", 2, 9, 1},
        {"WEEKV", 3, 4, 0},
        {"WEEKV", 2, 3, 1},
        {"WEEKDAY", 0, 3, 1},
        {"WEEKDAY", 1, 2, 0},
        {"WEEKDAY", 1, 3, 1},
        {"WEEKDAY", 0, 7, 5},
        {"MONTH", 30, 31, 1},
        {"QTR", 90, 91, 1},
        {"QTR", 0, 90, 0},
        {"QTR.2", 30, 31, 1},
        {"TENDAY", 9, 10, 1},
        {"TENDAY", 19, 20, 1},
        {"TENDAY", 20, 30, 0},
        {"SEMIMONTH", 14, 15, 1},
        {"YEARV", 16431, 16432, 0},
        {"YEARV", 16432, 16439, 1},
        {"DTDAY", 0, 86399, 0},
        {"DTDAY", 86399, 86400, 1},
        {"DTDAY", -1, 0, 1},
        {"HOUR", 3599, 3600, 1},
        {"HOUR2.2", 3599, 3600, 1},
        {"HOUR2.2", 3600, 7199, 0},
        {"OBS3", 2, 3, 1},
        {"OBS3", 3, 5, 0},
        {"OBS3.2", 2, 3, 1},
        {"NONE", 1.7, 3.2, 2},
        {"DAY", 0.9, 1.0, 1},  // plain floor, no epsilon
        {"DAY", 0.999999999999999, 1.0, 1},
        {"YEAR", -1, 0, 1},
        {"YEAR.7", 181, 182, 1},  // 1 July 1960
        {"R445MON", static_cast<double>(day(2015, 1, 25)), static_cast<double>(day(2015, 1, 26)), 1},
        {"R445MON", static_cast<double>(day(2015, 11, 23)), static_cast<double>(day(2016, 1, 3)), 0},
        {"R445QTR", static_cast<double>(day(2015, 3, 29)), static_cast<double>(day(2015, 3, 30)), 1},
        {"R445YR", static_cast<double>(day(2016, 1, 3)), static_cast<double>(day(2016, 1, 4)), 1},
    };
    // Three rules are checked per row: the forward count, its negation when the ends are swapped,
    // and zero for equal ends. For example, WEEK from 2 to 9 gives 1, so 9 to 2 must give -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.from) + " " + std::to_string(c.to));
        EXPECT_EQ(ck(c.name, c.from, c.to), c.count);
        EXPECT_EQ(ck(c.name, c.to, c.from), -c.count);
        EXPECT_EQ(ck(c.name, c.from, c.from), 0);
    }
    // HOUR in a date state counts from the starts of the days.
    IntervalDesc hour = parsed("HOUR");
    // Only the state is overridden after parsing. With 0 and 1 read as days, the 24 is the hours
    // of one day.
    hour.state = 'd';
    EXPECT_EQ(zintck2(&hour, 0, 1), 24);
    // None of the rows above may raise the session's internal-error count, unlike the unknown kind
    // codes tested below.
    EXPECT_EQ(internal_errors(session_), 0);
}

// Each range row pairs a bound with the value one past it. For example, DAY at -138061 is valid,
// but -138062 is not.
TEST_F(CountTest, MissingValuesAndTheValidRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        const char* name;
        double from, to;
        bool valid;
    } cases[] = {
        {"DAY", -138061, 6589335, true},
        {"DAY", -138062, 0, false},
        {"DAY", 0, 6589336, false},
        {"DAY", -138061.5, 0, false},  // rounds down to -138062
        {"MONTH", -138061, 6589335, true},
        {"MONTH", 0, 6589336, false},
        {"R445YR", -138061, 6589335, true},
        {"YEARV", -138061, 6589335, true},
        {"WEEKDAY", -138061, 6589335, true},
        {"DTDAY", -11928470400.0, 569318630399.0, true},
        {"DTDAY", -11928470401.0, 0, false},
        {"DTDAY", 0, 569318630400.0, false},
        {"DTMONTH", 0, 569318630400.0, false},
        {"HOUR", 0, 1e15, true},  // sub-day counts have no range check
        {"DAY", missing_value(), 0, false},
        {"DAY", 0, missing_value(), false},
        {"NONE", missing_value(), 0, false},
        {"DAY", nan, 0, false},
        {"DAY", 0, -inf, false},
        {"NONE", 0, 1.3407807929942597e152, true},
        {"NONE", 0, 1.35e152, false},
        {"HOUR", -1.4e152, 0, false},
        {"DAY", 0, 1e300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.from) + " " + std::to_string(c.to));
        const double r = ck(c.name, c.from, c.to);
        // A valid row only has to give a number, not a particular count.
        if (c.valid) {
            EXPECT_FALSE(std::isnan(r));
        } else {
            // This is stricter than isnan: a missing value of any other code fails.
            EXPECT_TRUE(is_ordinary_missing(r));
        }
    }
    // A lettered missing value is ordinary missing for standard intervals.
    const IntervalDesc d = parsed("DAY");
    // The input is built from raw bits, so this checks that the result carries the ordinary code
    // rather than passing the input's own code through.
    EXPECT_TRUE(is_ordinary_missing(zintck2(&d, std::bit_cast<double>(0xFFFFB60000000000ull), 0)));

    // Wrong states.
    IntervalDesc obs = parsed("OBS");
    // A state that does not match the kind (a date state for OBS, 'o' for MONTH, 'u' for HOUR)
    // gives missing instead of a count.
    obs.state = 'd';
    EXPECT_TRUE(is_ordinary_missing(zintck2(&obs, 1, 2)));
    IntervalDesc month = parsed("MONTH");
    month.state = 'o';
    EXPECT_TRUE(is_ordinary_missing(zintck2(&month, 1, 2)));
    IntervalDesc hour = parsed("HOUR");
    hour.state = 'u';
    EXPECT_TRUE(is_ordinary_missing(zintck2(&hour, 1, 2)));
    // A null descriptor is answered with missing rather than dereferenced.
    EXPECT_TRUE(is_ordinary_missing(zintck2(nullptr, 1, 2)));
    // These refusals must not log internal errors.
    EXPECT_EQ(internal_errors(session_), 0);
}

// The kind code is forced after a valid parse, so only the code is wrong. The table shows the two
// wordings: codes 2 and 24 are "bad", and 26 and above are "invalid".
TEST_F(CountTest, UnknownKindCodesAreLogged) {
    struct {
        int kind;
        char state;
        const char* line;
    } cases[] = {
        {2, 's', "zintck2: bad intcode=2"},
        {24, 'd', "zintck2: bad intcode=24"},
        {26, 'd', "zintck2: invalid intcode=26"},
        {49, 'd', "zintck2: invalid intcode=49"},
        {66, 'd', "zintck2: invalid intcode=66"},
        {200, 's', "zintck2: invalid intcode=200"},
    };
    for (const auto& c : cases) {
        IntervalDesc d = parsed("DAY");
        d.kind = static_cast<uint8_t>(c.kind);
        d.state = c.state;
        // Taking the count before the call means each call is checked for adding exactly one
        // error, whatever earlier cases logged.
        const int before = internal_errors(session_);
        EXPECT_TRUE(is_ordinary_missing(zintck2(&d, 0, 10)));
        EXPECT_EQ(internal_errors(session_), before + 1);
        EXPECT_EQ(last_internal_error(session_), c.line);
    }
}

// Large multipliers count in 64 bits: lengths of 7m, 12m and 52m days or
// months would wrap in 32.
TEST_F(CountTest, LargeMultipliersDoNotWrap) {
    // 2147483647 is the largest 32-bit int, so one period covers the whole tested range. Crossing
    // the boundary at 0 counts 1, and the rest of the range counts none.
    EXPECT_EQ(ck("YEAR2147483647", -1, 0), 1);
    EXPECT_EQ(ck("YEAR2147483647", 0, 6589335), 0);
    EXPECT_EQ(ck("WEEKDAY2147483647", -1, 0), 1);
    EXPECT_EQ(ck("WEEKDAY2147483647", 0, 6589335), 0);
    // For WEEK the one boundary lies between -6 and -5, so the 0 check starts at -5.
    EXPECT_EQ(ck("WEEK2147483647", -6, -5), 1);
    EXPECT_EQ(ck("WEEK2147483647", -5, 6589335), 0);
    EXPECT_EQ(ck("YEARV2147483647", -138061, 6589335), 1);  // one start: Monday 4 January 1960
    EXPECT_EQ(ck("YEARV2147483647", 2, 3), 1);
    EXPECT_EQ(internal_errors(session_), 0);
}

// Counts against the brute-force starts of the standard calendar, for every
// day kind with multipliers and shifts, over windows around 1960, the 53-week
// ISO year 2015 and both ends of the valid range.
TEST_F(CountTest, CountsMatchTheCalendarOracle) {
    const char* names[] = {
        "DAY", "DAY7.4", "DAY3.3", "WEEK", "WEEK.4", "WEEK2.10", "WEEKV", "WEEKV3.15", "WEEKDAY", "WEEKDAY67W",
        "WEEKDAY1W3.2", "WEEKDAY135W", "WEEKDAY17W260.100", "TENDAY", "TENDAY4.3", "SEMIMONTH", "SEMIMONTH5.2",
        "MONTH", "MONTH3.2", "MONTH5.5", "QTR", "QTR.2", "QTR2.6", "SEMIYEAR", "SEMIYEAR.4", "YEAR", "YEAR.7",
        "YEAR2", "YEAR3.30", "YEARV", "YEARV2.60", "YEARV.52", "R445MON", "R454MON2.2", "R544MON", "R445QTR",
        "R454QTR.3", "R544QTR2.5", "R445YR", "R454YR2", "R544YR.7",
    };
    // Inclusive day windows. The last two run 800 days in from each bound of the valid range
    // checked in the range test above.
    const int64_t windows[][2] = {
        {day(1957, 6, 1), day(1962, 12, 31)},
        {day(2014, 1, 1), day(2017, 6, 30)},
        {-138061, -138061 + 800},
        {6589335 - 800, 6589335},
    };
    for (const char* name : names) {
        const IntervalDesc d = parsed(name);
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(name) + " from " + std::to_string(w[0]));
            const std::vector<int64_t> starts = oracle_starts(d, w[0], w[1]);
            // Starts up to each day of the window.
            std::vector<int64_t> upto(static_cast<std::size_t>(w[1] - w[0] + 1));
            std::size_t i = 0;
            for (int64_t t = w[0]; t <= w[1]; ++t) {
                while (i < starts.size() && starts[i] <= t) ++i;
                upto[static_cast<std::size_t>(t - w[0])] = static_cast<int64_t>(i);
            }
            int failures = 0;
            // `from` steps by 37 to keep the pairs affordable. At most four mismatches are
            // printed, and once the count reaches five the sweep stops after the current `from`.
            for (int64_t from = w[0]; from <= w[1] && failures < 5; from += 37) {
                for (int64_t to = w[0]; to <= w[1]; ++to) {
                    const double want = static_cast<double>(upto[static_cast<std::size_t>(to - w[0])] -
                                                            upto[static_cast<std::size_t>(from - w[0])]);
                    const double got = zintck2(&d, static_cast<double>(from), static_cast<double>(to));
                    if (got != want && ++failures < 5) ADD_FAILURE() << from << " -> " << to << ": " << got;
                }
            }
        }
    }
}

// Every weekend pattern with a working day left, with block lengths and
// shifts: counts and starts against the brute-force working days, on both
// sides of 1 January 1960 where the working-day positions change sign.
TEST_F(CountTest, EveryWeekendPattern) {
    // Shift 0 leaves nothing after the dot. The bit mask p = 5 gives days "13" and, with block {3,
    // 2}, the name "WEEKDAY13W3.2".
    struct {
        int32_t m, s;  // multiplier, shift as written (0 = none)
    } blocks[] = {{1, 0}, {3, 2}, {7, 7}};
    // p runs from 1 to 126, skipping the empty pattern and 127, where all seven days would be
    // weekend.
    for (int p = 1; p < 127; ++p) {
        std::string days;
        for (int i = 0; i < 7; ++i) {
            if (p & (1 << i)) days += static_cast<char>('1' + i);
        }
        for (const auto& b : blocks) {
            const std::string name = "WEEKDAY" + days + "W" + std::to_string(b.m) + "." +
                                     (b.s > 0 ? std::to_string(b.s) : std::string());
            const IntervalDesc d = parsed(name);
            // The oracle is asked for 100 extra days on each side, so every v in [-60, 60] has
            // starts before and after it. The ASSERT below checks this.
            const int64_t lo = -60, hi = 60;
            const std::vector<int64_t> starts = oracle_starts(d, lo - 100, hi + 100);
            int failures = 0;
            for (int64_t v = lo; v <= hi && failures < 3; ++v) {
                // `at` is the index of the last start at or before v, that is, the start of v's
                // own period. zintnx2 with n = -1, 0 and 1 must give starts[at + n].
                const auto at = std::upper_bound(starts.begin(), starts.end(), v) - starts.begin() - 1;
                ASSERT_TRUE(at >= 1 && at + 1 < static_cast<std::ptrdiff_t>(starts.size())) << name;
                for (int n = -1; n <= 1; ++n) {
                    const double got = zintnx2(&d, static_cast<double>(v), n);
                    if (got != static_cast<double>(starts[static_cast<std::size_t>(at + n)])) {
                        ++failures;
                        ADD_FAILURE() << name << " " << v << " n=" << n << ": " << got;
                    }
                }
                // The expected count is the difference between the period indexes of `to` and v,
                // both found by upper_bound on the same starts.
                for (int64_t to = lo; to <= hi; to += 7) {
                    const auto upto = std::upper_bound(starts.begin(), starts.end(), to) - starts.begin() - 1;
                    const double got = zintck2(&d, static_cast<double>(v), static_cast<double>(to));
                    if (got != static_cast<double>(upto - at)) {
                        ++failures;
                        ADD_FAILURE() << name << " " << v << " -> " << to << ": " << got;
                    }
                }
            }
        }
    }
}

// The same counts in the datetime state, and sub-day counts against plain
// integer arithmetic on seconds.
TEST_F(CountTest, DatetimeForms) {
    // A fixed seed keeps the draws reproducible. The second range matches the DTDAY bounds of the
    // range test.
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int64_t> second(-11928470400LL, 569318630399LL);
    const char* names[] = {"MONTH3.2", "WEEKV", "WEEKDAY67W2", "R445QTR", "YEARV"};
    for (const char* name : names) {
        const IntervalDesc d = parsed(name);
        const IntervalDesc dt = parsed(std::string("DT") + name);
        for (int i = 0; i < 2000; ++i) {
            const int64_t a = second(rng), b = second(rng);
            // Flooring maps each second to its day, negative seconds included. For example, -1
            // falls on day -1, not day 0.
            const double want = zintck2(&d, std::floor(a / 86400.0), std::floor(b / 86400.0));
            ASSERT_EQ(zintck2(&dt, static_cast<double>(a), static_cast<double>(b)), want) << name << " " << a;
        }
    }
    struct {
        const char* name;
        int64_t unit, m, s;
    } subday[] = {{"SECOND", 1, 1, 0}, {"SECOND7.3", 1, 7, 2}, {"MINUTE15.4", 60, 15, 3}, {"HOUR8.7", 3600, 8, 6},
                  {"HOUR24", 3600, 24, 0}, {"DTHOUR5.5", 3600, 5, 4}};
    std::uniform_int_distribution<int64_t> near(-400000, 400000);
    for (const auto& c : subday) {
        const IntervalDesc d = parsed(c.name);
        // The shift as written minus one, times the unit, gives the offset. For MINUTE15.4, length
        // = 60 * 15 = 900 and a = 60 * 3 = 180.
        const int64_t length = c.unit * c.m, a = c.unit * c.s;
        // This is floor division: C++ truncates toward zero, so 1 is taken off for negative
        // inexact quotients. For example, fdiv(-1, 900) = 0 - 1 = -1.
        auto fdiv = [](int64_t x, int64_t l) { return x / l - ((x % l != 0) && (x < 0)); };
        for (int i = 0; i < 20000; ++i) {
            const int64_t x = near(rng), y = near(rng);
            // Periods are counted from offset a, so the wanted count is the difference of the
            // floored period indexes of y and x.
            const double want = static_cast<double>(fdiv(y - a, length) - fdiv(x - a, length));
            ASSERT_EQ(zintck2(&d, static_cast<double>(x), static_cast<double>(y)), want) << c.name << " " << x;
        }
    }
}

}  // namespace
}  // namespace qor::test
