// Alignment within an interval.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "host/missing.h"
#include "oracle.h"
#include "support.h"

namespace qor::test {
namespace {

using AlignTest = IntervalTest;
using namespace std::chrono;

// A result that no case expects as a real number, so the loop below can test for it with == and
// then check for the ordinary missing value instead.
constexpr double kMissing = std::numeric_limits<double>::lowest();  // marks "expect missing"

// Parses the interval name on each call and aligns without a caller-given reference, so the engine
// picks its own reference interval.
double nxa(const std::string& name, double value, double n, const char* how) {
    const IntervalDesc d = parsed(name);
    return zintnxa(&d, value, n, how, nullptr);
}

TEST_F(AlignTest, WorkedExamples) {
    // jan15 is day 14 when day() counts from 1 January 1960, as the later tests assume. So with
    // MONTH and n=1: B is 1 February = 31, and E is 1 March (60) less one = 59 because 1960 is a
    // leap year. M is floor((31 - 1 + 60) * 0.5) = 45. S keeps the 14 days into the month, 31 + 14
    // = 45.
    const double jan15 = static_cast<double>(day(1960, 1, 15));
    struct {
        const char* name;
        double value, n;
        const char* how;
        double result;
    } cases[] = {
        {"MONTH", jan15, 1, "B", 31},
        {"MONTH", jan15, 1, "Begin", 31},
        {"MONTH", jan15, 1, "E", 59},
        {"MONTH", jan15, 1, "End", 59},
        {"MONTH", jan15, 1, "M", 45},
        {"MONTH", jan15, 1, "S", 45},
        {"MONTH", jan15, 1, "end", 31},  // lower case is the beginning
        {"MONTH", jan15, 1, "", 31},
        {"MONTH", jan15, 1, nullptr, 31},
        {"MONTH", jan15, 1, "X", 31},
        {"MONTH", 30, 1, "S", 59},
        {"MONTH", 30, 2, "S", 90},
        {"MONTH", 30, -1, "S", -1},
        {"QTR", 59, 1, "S", 149},
        {"QTR", 30, 1, "S", 120},
        {"YEAR", 59, 1, "S", 424},
        {"YEAR", 59, 4, "S", static_cast<double>(day(1964, 2, 29))},
        {"DTDAY", 23400, 2, "S", 196200},
        {"DTDAY", 23400, 2, "E", 259199},
        {"DTDAY", 23400, 2, "M", 215999},
        {"DTDAY", 23400.5, 2, "S", 196200.5},  // the same position keeps fractions
        {"WEEK", 5, 0, "S", 5},
        {"WEEK", 5, 0, "E", 8},
        {"WEEK", 5, 1, "S", 12},
        {"WEEKV", 5, 0, "M", 6},
        {"HOUR", 5400, 1, "S", 9000},
        {"HOUR", 5400, 1, "E", 10799},
        {"DTMONTH", 30 * 86400.0 + 36000, 1, "S", 59 * 86400.0 + 36000},
        {"DTMONTH", -86400.0 + 36000, 2, "S", 59 * 86400.0 + 36000},  // 31 Dec 1959 10:00 -> 29 Feb
        {"DTMONTH", -1, 1, "S", 30 * 86400.0 + 86399},                // TIMEPART(-1) = 86399
        {"WEEKDAY", 7, 1, "S", 10},
        {"WEEKDAY5", 3, 1, "S", 10},
        {"WEEKDAY5", 3, 1, "E", 13},  // blocks of five working days from Friday 1 January
        {"WEEKDAY67W", 0, 0, "B", -1},  // Friday off: Thursday's interval
        {"TENDAY", 29, 1, "S", 40},      // 30 January -> 10 February, 9 days into the period
        {"SEMIMONTH", 30, 1, "S", 45},   // 31 January -> 15 February, the end of that half
        // Week 53 has no counterpart in a 52-week year: the last day before it ends.
        {"YEARV", static_cast<double>(day(2015, 12, 31)), 1, "S", static_cast<double>(day(2017, 1, 1))},
        {"YEARV", static_cast<double>(day(2015, 12, 24)), 1, "S", static_cast<double>(day(2016, 12, 29))},
        {"R445MON", static_cast<double>(day(2015, 12, 31)), -1, "S", static_cast<double>(day(2015, 11, 22))},
        {"OBS3", 7, 1, "S", 10},
        {"OBS3", 7, 1, "E", 11},
        {"NONE", 2.5, 1, "S", 3.5},
        {"DAY", 0, missing_value(), "B", kMissing},
        {"DAY", 0, missing_value(), "E", kMissing},
        {"DAY", 0, std::numeric_limits<double>::quiet_NaN(), "S", kMissing},
        {"DAY", 6589335, 1, "S", kMissing},
        // The beginning before the first valid day is missing; its end is the
        // first valid interval's end.
        {"WEEK", -138061, 0, "B", kMissing},
        {"WEEK", -138061, 0, "E", -138060},
        {"WEEK", -138061, 0, "M", kMissing},
        // No end lies before the first valid day.
        {"DAY", -138061, -1, "E", kMissing},
        {"DTDAY", -138061 * 86400.0, -1, "E", kMissing},
        {"MONTH", -138061, -1, "E", kMissing},
    };
    // Each case is checked on its own; SCOPED_TRACE names the case in any failure, printing "null"
    // where the alignment text is a null pointer.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + " n=" + std::to_string(c.n) + " " +
                     (c.how != nullptr ? c.how : "null"));
        const double got = nxa(c.name, c.value, c.n, c.how);
        // Missing results are checked by kind, not by value, because == cannot match a missing
        // value's encoding.
        if (c.result == kMissing) {
            EXPECT_TRUE(is_ordinary_missing(got)) << got;
        } else {
            EXPECT_EQ(got, c.result);
        }
    }
    // Besides the answers, no case may leave an internal error recorded in the session.
    EXPECT_EQ(internal_errors(session_), 0);
}

// Checks which reference interval zintsameref picks for each interval name. Also checks what it
// does with an unknown kind, and whether zintnxa fills a blank reference or uses a given one.
TEST_F(AlignTest, ReferenceIntervals) {
    struct {
        const char* name;
        const char* reference;
    } cases[] = {
        {"NONE", "NONE"},      {"OBS5", "OBS"},           {"DTOBS", "OBS"},           {"SECOND", "DTSECOND"},
        {"MINUTE7", "DTMINUTE"}, {"HOUR", "DTHOUR"},       {"DAY7.2", "DAY"},          {"DTWEEK", "DTDAY"},
        {"WEEKV", "DAY"},      {"WEEKDAY3", "WEEKDAY"},   {"WEEKDAY17W", "WEEKDAY"},  {"WEEKDAY67W", "WEEKDAY67W"},
        {"DTWEEKDAY1W", "DTWEEKDAY1W"}, {"TENDAY", "TENDAY"}, {"SEMIMONTH2", "SEMIMONTH"}, {"QTR.2", "MONTH"},
        {"DTYEAR", "DTMONTH"}, {"SEMIYEAR", "MONTH"},     {"R445QTR", "R445MON"},     {"R454YR", "R454MON"},
        {"R544MON2", "R544MON"}, {"YEARV", "WEEKV"},      {"DTYEARV", "DTWEEKV"},
    };
    for (const auto& c : cases) {
        const IntervalDesc d = parsed(c.name);
        IntervalDesc ref{};
        // A nonzero kind goes in first; the memcmp over the whole struct then shows that
        // zintsameref overwrites every byte with the parsed reference, kind included.
        ref.kind = 99;
        ASSERT_EQ(zintsameref(&d, &ref), 0) << c.name;
        const IntervalDesc want = parsed(c.reference);
        EXPECT_EQ(std::memcmp(&ref, &want, sizeof ref), 0) << c.name << " -> " << ref.name;
    }
    // A DAY descriptor forced to kind 2 makes zintsameref return 2 and leave the reference's kind
    // at 0. The same-position alignment then yields missing.
    IntervalDesc odd = parsed("DAY");
    odd.kind = 2;
    IntervalDesc ref = parsed("MONTH");
    EXPECT_EQ(zintsameref(&odd, &ref), 2);
    EXPECT_EQ(ref.kind, 0);
    EXPECT_TRUE(is_ordinary_missing(zintnxa(&odd, 5, 1, "S", nullptr)));

    // A reference of kind 0 is filled and kept; one with a kind is used as is.
    const IntervalDesc qtr = parsed("QTR");
    IntervalDesc kept{};
    // With the MONTH reference filled in, day 59 (29 February) is 1 month plus 28 days into the
    // first quarter. One quarter on that is 1 May (day 121) plus 28, which gives 149.
    EXPECT_EQ(zintnxa(&qtr, 59, 1, "S", &kept), 149);
    EXPECT_STREQ(kept.name, "MONTH");
    IntervalDesc by_day = parsed("DAY");
    // With a DAY reference the offset is 59 days from 1 January, added to the next quarter's
    // start, 1 April (day 91): 150.
    EXPECT_EQ(zintnxa(&qtr, 59, 1, "S", &by_day), 150);  // 59 days into the quarter
}

// Beginning, middle, end and same position against the brute-force starts of
// the interval and of its reference interval (named here, not asked of the
// engine), in both states. The same position is as many reference periods
// into the target interval plus the same offset into the period; where the
// target has no such position it is the last reference unit before the end
// of that period or of the target interval.
TEST_F(AlignTest, AlignmentsMatchTheCalendarOracle) {
    // Each interval is paired with the reference the oracle uses; the DT form of the same name is
    // parsed too, and checked in seconds.
    struct {
        const char* interval;
        const char* reference;
    } cases[] = {
        {"DAY7.4", "DAY"},          {"WEEK2.3", "DAY"},         {"WEEKV", "DAY"},
        {"WEEKDAY", "WEEKDAY"},     {"WEEKDAY5", "WEEKDAY"},    {"WEEKDAY67W3.2", "WEEKDAY67W"},
        {"WEEKDAY1W4", "WEEKDAY1W"}, {"TENDAY", "TENDAY"},      {"TENDAY4.3", "TENDAY"},
        {"SEMIMONTH", "SEMIMONTH"}, {"SEMIMONTH3.2", "SEMIMONTH"}, {"MONTH3.2", "MONTH"},
        {"QTR.2", "MONTH"},         {"YEAR.7", "MONTH"},        {"R445QTR", "R445MON"},
        {"R454MON2", "R454MON"},    {"R544YR.3", "R544MON"},    {"YEARV", "WEEKV"},
        {"YEARV2.60", "WEEKV"},
    };
    // Two windows, each spanning a leap year.
    const int64_t windows[][2] = {{day(1958, 1, 1), day(1961, 12, 31)}, {day(2014, 1, 1), day(2016, 12, 31)}};
    for (const auto& c : cases) {
        const IntervalDesc d = parsed(c.interval);
        const IntervalDesc dt = parsed(std::string("DT") + c.interval);
        const IntervalDesc r = parsed(c.reference);
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(c.interval) + " from " + std::to_string(w[0]));
            // Starts are listed 3000 days beyond each window so that the indexes at + n + 1 and rt
            // + k + 1, with n up to 3, stay inside the vectors.
            const std::vector<int64_t> si = oracle_starts(d, w[0] - 3000, w[1] + 3000);
            const std::vector<int64_t> sr = oracle_starts(r, w[0] - 3000, w[1] + 3000);
            int failures = 0;
            // Stepping by 3 days moves the value through every day of week and position in month.
            // After five failures the window stops, so a broken case does not flood the output.
            for (int64_t v = w[0]; v <= w[1] && failures < 5; v += 3) {
                // Index of the last interval start at or before v, i.e. v's own interval.
                const auto at = std::upper_bound(si.begin(), si.end(), v) - si.begin() - 1;
                const int64_t own = si[at];
                // rv is the reference period holding v; ro is the first reference period at or
                // after the interval start, so k counts whole reference periods from the start.
                const auto rv = std::upper_bound(sr.begin(), sr.end(), v) - sr.begin() - 1;
                const auto ro = std::lower_bound(sr.begin(), sr.end(), own) - sr.begin();
                const int64_t k = rv - ro;  // reference periods from the interval start
                for (int n = -3; n <= 3; ++n) {
                    // next is the following interval's start; next - 1 is the expected end.
                    const int64_t start = si[at + n], next = si[at + n + 1];
                    const auto rt = std::lower_bound(sr.begin(), sr.end(), start) - sr.begin();
                    // The same position must stay below both the end of the target interval and
                    // the end of the k-th reference period in it.
                    const int64_t limit = std::min(next, sr[rt + k + 1]);
                    // Same offset into the k-th reference period of the target. For example, 20
                    // days into a month's second week maps to 20 days into the target's second
                    // week.
                    int64_t same = sr[rt + k] + (v - sr[rv]);
                    if (same >= limit) {
                        // When the offset overshoots, a weekday reference falls back to the last
                        // weekday start before the limit, which skips a weekend. Other references
                        // take the last day before the limit.
                        same = r.kind == kIntWeekday ? *(std::lower_bound(sr.begin(), sr.end(), limit) - 1) : limit - 1;
                    }
                    const double want[4] = {static_cast<double>(start), std::floor((start - 1 + next) * 0.5),
                                            static_cast<double>(next - 1), static_cast<double>(same)};
                    // Only the same position keeps the time of day; B, M and E fall on day
                    // boundaries in seconds.
                    const double t = 3723;  // 01:02:03
                    const double want_dt[4] = {start * 86400.0, std::floor((start * 86400.0 - 1 + next * 86400.0) * 0.5),
                                               next * 86400.0 - 1, same * 86400.0 + t};
                    const char* hows[4] = {"B", "M", "E", "S"};
                    for (int h = 0; h < 4; ++h) {
                        // n is passed as an int and converted to the double step the engine takes.
                        const double got = zintnxa(&d, static_cast<double>(v), n, hows[h], nullptr);
                        const double got_dt = zintnxa(&dt, v * 86400.0 + t, n, hows[h], nullptr);
                        if (got != want[h] || got_dt != want_dt[h]) {
                            ++failures;
                            ADD_FAILURE() << hows[h] << " v=" << v << " n=" << n << ": " << got << " want " << want[h]
                                          << "; datetime " << got_dt << " want " << want_dt[h];
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(internal_errors(session_), 0);
}

// Same-position steps of the month family against month arithmetic of the
// standard calendar (the day of month clamped to the target month's end).
TEST_F(AlignTest, SamePositionMatchesCalendarMonths) {
    struct {
        const char* name;
        int months;  // months per interval
    } cases[] = {{"MONTH", 1}, {"MONTH3.2", 3}, {"QTR", 3}, {"QTR.2", 3}, {"SEMIYEAR.5", 6}, {"YEAR", 12},
                 {"YEAR.7", 12}, {"YEAR2", 24}};
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int64_t> value(day(1582, 1, 1), day(2400, 12, 31));
    std::uniform_int_distribution<int> step(-50, 50);
    // Day 0 of the engine is taken as 1 January 1960, so the expected answer is a count of days
    // from this epoch.
    const sys_days epoch{1960y / January / 1};
    for (const auto& c : cases) {
        const IntervalDesc d = parsed(c.name);
        for (int i = 0; i < 20000; ++i) {
            const int64_t v = value(rng);
            const int n = step(rng);
            const year_month_day ymd{epoch + days{v}};
            // The step is n intervals times the months each interval spans; for example QTR with n
            // = -2 moves the date back 6 months.
            year_month_day target = ymd + months{static_cast<int64_t>(n) * c.months};
            // An invalid day after the month step is clamped to the month's last day. For example,
            // 31 January 1960 plus one month is 31 February, which becomes 29 February (day 59).
            if (!target.ok()) target = year_month_day{target.year() / target.month() / last};
            const double want = static_cast<double>((sys_days{target} - epoch).count());
            // Both the value's own interval and the target interval must start on
            // valid days.
            if (want < -138061 || want > 6589335 || is_ordinary_missing(zintnx2(&d, static_cast<double>(v), 0)) ||
                is_ordinary_missing(zintnx2(&d, static_cast<double>(v), n)))
                continue;
            // ASSERT stops the test at the first mismatch rather than repeating it 20000 times.
            ASSERT_EQ(zintnxa(&d, static_cast<double>(v), n, "S", nullptr), want) << c.name << " " << v << " " << n;
            // The end is the next start less one, the middle lies between.
            const double b = zintnxa(&d, static_cast<double>(v), n, "B", nullptr);
            const double e = zintnxa(&d, static_cast<double>(v), n, "E", nullptr);
            const double m = zintnxa(&d, static_cast<double>(v), n, "M", nullptr);
            if (is_ordinary_missing(b) || is_ordinary_missing(e)) continue;
            // The end is checked against the start of the following interval less one,
            // independently of E's own computation.
            ASSERT_EQ(e, zintnx2(&d, static_cast<double>(v), n + 1) - 1);
            ASSERT_EQ(m, std::floor((b + e) * 0.5));
        }
    }
}

// The alignment written out step by step from the single services (each
// start, end and same position from its own advances and counts), against
// which the engine's answers must agree bit for bit: fractional values, a
// hair below a whole day, the ends of the valid dates, steps at the guard,
// missing values, and the reference handed back.
double nxa_by_steps(const IntervalDesc* d, double value, double n, char how, IntervalDesc* reference) {
    // Reimplements zintnxa from zintnx2, zintck2 and zintsameref, so every special case of the
    // engine has a written counterpart. A NaN, infinite or coded-missing step yields the ordinary
    // missing value before anything is computed.
    if (std::isnan(n) || std::isinf(n) || is_coded_missing(n)) return missing_value();
    const double start = zintnx2(d, value, n);
    // A missing start is returned as it is, except for E. E is computed from the next start and
    // can exist even when this start is missing: for WEEK at -138061, B is missing but E is
    // -138060.
    if (is_coded_missing(start) && how != 'E') return start;
    if (how == 'B') return start;
    if (how == 'E') {
        const double next = zintnx2(d, value, n + 1);
        if (is_coded_missing(next)) return next;
        // Kinds below kIntDay count in seconds of time and are never checked against the first
        // valid day.
        if (d->kind < kIntDay) return next - 1;  // time kinds have no range check
        // The first valid day, in seconds for datetime descriptors; an end before it is missing.
        const double first = d->state == 's' ? -138061.0 * 86400 : -138061.0;
        return next - 1 >= first ? next - 1 : missing_value();
    }
    if (how == 'M') {
        // The middle is taken from the start's own following start. With start 31 and next 60 it
        // gives floor(90 * 0.5) = 45.
        const double next = zintnx2(d, start, 1);
        if (is_coded_missing(next)) return next;
        return std::floor((start - 1 + next) * 0.5);
    }
    // Without a caller reference a local blank is used. A blank reference (kind 0) is filled by
    // zintsameref, and a nonzero return from it makes the result missing.
    IntervalDesc own_ref{};
    IntervalDesc* r = reference != nullptr ? reference : &own_ref;
    if (r->kind == 0 && zintsameref(d, r) != 0) return missing_value();
    const double own = zintnx2(d, value, 0);
    // k counts reference periods from the start of the value's interval to the value. v0 is the
    // start of the reference period holding the value, so value - v0 is the offset carried over.
    const double k = zintck2(r, own, value);
    const double v0 = zintnx2(r, own, k);
    const double after_target = zintnx2(d, value, n + 1);
    const double after_position = zintnx2(r, start, k + 1);
    const double target_period = zintnx2(r, start, k);
    // A missing step anywhere makes the whole answer the ordinary missing value, not the coded one
    // that came back.
    for (double x : {own, k, v0, after_target, after_position, target_period})
        if (is_coded_missing(x)) return missing_value();
    const double limit = std::min(after_target, after_position);
    const double candidate = target_period + (value - v0);
    // An offset that fits before both limits is the answer as it stands, fractions included.
    if (candidate < limit) return candidate;
    // Time kinds simply take the last second-unit before the limit.
    if (r->kind < kIntDay) return limit - 1;
    const bool seconds = d->state == 's';
    IntervalDesc back = parsed(seconds ? "DTDAY" : "DAY");
    // A weekday reference steps back one plain weekday (multiplier 1, shift 0), so the fallback
    // lands on a working day; other references step back one day.
    if (r->kind == kIntWeekday) {
        back = *r;
        back.multiplier = 1;
        back.shift = 0;
    }
    const double last = zintnx2(&back, limit, -1);
    // In the day state the fallback day is the answer; datetimes get the value's time of day
    // added.
    if (is_coded_missing(last) || !seconds) return last;
    // The value's time of day, below midnight.
    const double t = std::fmod(value, 86400.0);
    return last + (t >= 0 ? t : std::min(t + 86400.0, std::nextafter(86400.0, 0.0)));
}

// Compares engine and step-by-step answers bit for bit over many intervals, values and steps.
// Missing encodings and signed zeros must also match, not just compare equal.
TEST_F(AlignTest, TheEngineAgreesWithTheAlignmentStepByStep) {
    const char* names[] = {"DAY", "DAY3.2", "WEEK", "WEEKDAY", "WEEKDAY17W", "WEEKDAY3.2", "WEEKDAY246W4.1",
                           "TENDAY", "TENDAY2.1", "SEMIMONTH", "MONTH", "MONTH2.2", "QTR", "YEAR", "YEAR.7",
                           "R445MON", "R454QTR", "R544YR2.13", "YEARV", "WEEKV", "SEMIYEAR", "SEMIYEAR2.3",
                           "QTR3.2", "SEMIMONTH2.2", "R445YR", "R454MON3.2", "R544QTR", "WEEKV3.2", "YEARV2.60"};
    std::mt19937_64 rng(21);
    std::uniform_int_distribution<int64_t> pick(day(1582, 1, 1), day(2400, 12, 31));
    std::uniform_int_distribution<int> step(-40, 40);
    // Fixed values at and just past the first and last valid days, plus values far outside any
    // date.
    std::vector<double> values = {-138061.0, -138060.5, 6589335.0, 6589334.25, 1e300, -1e300};
    for (int i = 0; i < 3000; ++i) {
        const double v = static_cast<double>(pick(rng));
        values.push_back(v);
        values.push_back(v + 0.5);
        // Values just below a whole day test that fractions are carried, not rounded to the next
        // day.
        values.push_back(std::nextafter(v, v - 1));       // a hair below a whole day
        values.push_back(v - 5e-13);
    }
    // The first values in the list are paired with these fixed steps: the 32-bit limits, a step
    // far beyond them, and fractional steps. Later values use random steps.
    const double steps[] = {0, 1, -1, 2147483647.0, -2147483647.0, 2147483646.0, 1e10, 0.5, -0.5};
    for (const char* name : names) {
        const IntervalDesc d = parsed(name);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            const double n = i < std::size(steps) ? steps[i] : static_cast<double>(step(rng));
            for (const char how : {'B', 'M', 'E', 'S'}) {
                // zintnxa takes the alignment as a C string.
                const char text[2] = {how, '\0'};
                const double got = zintnxa(&d, v, n, text, nullptr);
                const double want = nxa_by_steps(&d, v, n, how, nullptr);
                ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
                    << name << " " << how << " v=" << v << " n=" << n << ": " << got << " want " << want;
            }
            // An empty reference comes back filled in, as from zintsameref.
            IntervalDesc ref_got{}, ref_want{};
            // Both calls start from a blank reference; the memcmp checks that the engine fills it
            // exactly as zintsameref does in the step-by-step version.
            const double got = zintnxa(&d, v, n, "S", &ref_got);
            const double want = nxa_by_steps(&d, v, n, 'S', &ref_want);
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << name << " v=" << v;
            ASSERT_EQ(std::memcmp(&ref_got, &ref_want, sizeof ref_got), 0) << name << " v=" << v;
        }
    }
}

// The same agreement for the datetime forms and the time kinds, and for
// references given by the caller (plain ones of other kinds, ones with a
// multiplier, one of the other state).
TEST_F(AlignTest, DatetimesAndGivenReferencesAgreeWithTheAlignmentStepByStep) {
    struct {
        const char* name;
        const char* reference;  // null: none
    } cases[] = {
        {"DTDAY", nullptr},     {"DTWEEK2.3", nullptr}, {"DTWEEKDAY", nullptr}, {"DTWEEKDAY1W3.2", nullptr},
        {"DTTENDAY", nullptr},  {"DTSEMIMONTH", nullptr}, {"DTMONTH", nullptr}, {"DTQTR.2", nullptr},
        {"DTYEAR", nullptr},    {"DTR445MON", nullptr}, {"DTR544YR", nullptr}, {"DTYEARV", nullptr},
        {"HOUR", nullptr},      {"HOUR8.3", nullptr},   {"MINUTE15.4", nullptr}, {"SECOND", nullptr},
        {"QTR", "DAY"},         {"MONTH", "WEEKDAY"},   {"YEAR", "WEEKV"},      {"WEEKDAY3", "WEEKDAY17W"},
        {"R445QTR", "MONTH"},   {"TENDAY", "DAY"},      {"YEARV", "DAY"},       {"MONTH", "R454MON"},
        {"SEMIYEAR", "MONTH2"}, {"DTQTR", "MONTH"},     {"DTMONTH", "DTDAY"},   {"DTYEAR", "DTWEEKDAY1W"},
        {"DAY7.2", "DAY.1"},    {"HOUR3", "MINUTE"},    {"MINUTE", "HOUR2.2"},  {"DTMONTH", "DTR445MON"},
        {"SECOND7.3", nullptr}, {"MINUTE", nullptr},    {"HOUR24.23", nullptr}, {"DTHOUR", nullptr},
        {"WEEK.3", "DAY"},      {"DTWEEKV2", "DTDAY"},  {"DTDAY3.2", "DTDAY"},  {"DAY", "DAY"},
    };
    std::mt19937_64 rng(23);
    std::uniform_int_distribution<int64_t> pick(day(1582, 1, 1), day(2400, 12, 31));
    std::uniform_int_distribution<int> step(-40, 40);
    for (const auto& c : cases) {
        const IntervalDesc d = parsed(c.name);
        const bool seconds = d.state == 's';
        const double unit = seconds ? 86400.0 : 1.0;
        // Values are scaled to seconds for datetime descriptors, including half a second before
        // the day after the last valid day.
        std::vector<double> values = {-138061.0 * unit, 6589335.0 * unit, 6589336.0 * unit - 0.5, 1e300};
        for (int i = 0; i < 3000; ++i) {
            const double v = static_cast<double>(pick(rng)) * unit;
            values.push_back(v);
            values.push_back(v + (seconds ? 45296.5 : 0.5));  // 12:34:56.5
            values.push_back(std::nextafter(v, v - 1));      // a hair below a whole day
            values.push_back(v - 5e-13);
        }
        // Far seconds (time kinds only): about the largest the shortcuts take.
        for (const double far : {9.99e14 + 0.5, -9.99e14, 0x1p50 - 3600.0, -0x1p50 + 7200.5, 1e15 + 1})
            for (int i = 0; i < 4; ++i) values.push_back(far);
        const double steps[] = {0, 1, -1, 2147483647.0, -2147483647.0, 2147483646.0, 0.5, -0.5};
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            const double n = i < std::size(steps) ? steps[i] : static_cast<double>(step(rng));
            for (const char how : {'B', 'M', 'E', 'S'}) {
                const char text[2] = {how, '\0'};
                IntervalDesc ref_got{}, ref_want{};
                // With a given reference both sides receive the same parsed copy, which must come
                // back unchanged or changed identically.
                if (c.reference != nullptr) ref_got = ref_want = parsed(c.reference);
                const double got = zintnxa(&d, v, n, text, &ref_got);
                const double want = nxa_by_steps(&d, v, n, how, &ref_want);
                ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
                    << c.name << " " << how << " v=" << v << " n=" << n << ": " << got << " want " << want;
                ASSERT_EQ(std::memcmp(&ref_got, &ref_want, sizeof ref_got), 0) << c.name << " v=" << v;
            }
        }
    }
}

// Datetime forms keep the time of day, also before 1960.
TEST_F(AlignTest, DatetimeSamePositionKeepsTheTimeOfDay) {
    // Datetime same position must equal the day-state answer for the value's calendar day, in
    // seconds, plus the value's own time of day.
    const IntervalDesc d = parsed("DTMONTH");
    const IntervalDesc days = parsed("MONTH");
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int64_t> second(day(1700, 1, 1) * 86400, day(2200, 1, 1) * 86400);
    std::uniform_int_distribution<int> step(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        const int64_t s = second(rng);
        const int n = step(rng);
        // Floor division for negative seconds. For example, s = -1 gives dd = -((1 + 86399) /
        // 86400) = -1 and time of day s - dd * 86400 = 86399.
        const int64_t dd = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
        const double want =
            zintnxa(&days, static_cast<double>(dd), n, "S", nullptr) * 86400.0 + static_cast<double>(s - dd * 86400);
        ASSERT_EQ(zintnxa(&d, static_cast<double>(s), n, "S", nullptr), want) << s << " " << n;
    }
}

// The axis fill gives bit for bit what the single-value calls give.
TEST_F(AlignTest, AxisFillMatchesSingleValues) {
    const char* names[] = {"DAY", "DAY7.4", "WEEK", "WEEKV2.3", "WEEKDAY", "WEEKDAY67W3.2", "TENDAY", "SEMIMONTH3",
                           "MONTH", "MONTH3.2", "QTR.2", "SEMIYEAR", "YEAR", "YEAR5.3", "R445MON", "R454QTR",
                           "R544YR", "YEARV", "YEARV3.60", "WEEK400000000", "HOUR", "MINUTE15.4", "OBS3.2", "NONE"};
    const char* aligns[] = {"B", "M", "E", "S"};
    // The values include the first and last valid days and the missing value.
    const double values[] = {0, 14.5, -138061, 6589335, 6589300, -138050, 20453, missing_value()};
    // Starting steps, including runs of 12 that cross the 32-bit limit, such as 2147483640 to
    // 2147483651.
    const double firsts[] = {0, -3, 2147483640, -2147483647};
    for (const char* base : names) {
        for (bool dt : {false, true}) {
            const IntervalDesc d = parsed(dt ? std::string("DT") + base : std::string(base));
            for (const char* how : aligns) {
                for (double v : values) {
                    // Day values become seconds with 01:00:00.25 added for datetime descriptors;
                    // the missing value is passed through as it is.
                    const double value = d.state == 's' && !is_ordinary_missing(v) ? v * 86400 + 3600.25 : v;
                    for (double first : firsts) {
                        double out[12];
                        // One call fills 12 results for steps first to first + 11, each compared
                        // bit for bit with the single call for that step.
                        zintnxa_axis(&d, value, first, 12, how, nullptr, out);
                        for (int j = 0; j < 12; ++j) {
                            const double want = zintnxa(&d, value, first + j, how, nullptr);
                            ASSERT_EQ(std::bit_cast<uint64_t>(out[j]), std::bit_cast<uint64_t>(want))
                                << d.name << " " << how << " " << value << " " << first << "+" << j;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qor::test
