// Time-ID indexing: period numbers, range and order results, the fallbacks
// of the aligned extremes, the set-882 messages and the byte map.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "kernel/session.h"
#include "series/idx.h"
#include "series/idx_core.h"
#include "tests/support/support.h"

namespace qor {
namespace {


using testsupport::is_dot;

// A parse failure is recorded as a test failure, but the zero-initialised descriptor is still
// returned and used.
IntervalDesc interval(const char* name) {
    IntervalDesc d{};
    EXPECT_EQ(zintparse(name, -1, &d), 0) << name;
    return d;
}

// The log is silenced, not disabled: the message tests read back what ztsidxmsg records in it.
class Index : public ::testing::Test {
protected:
    Index() { s.log().set_stream(nullptr); }
    kernel::Session s;
};

// One zintidx call per case: the expected return code, the period numbers expected as far as
// indexing got, the largest period, and the first and last extremes.
struct IdxCase {
    const char* name;
    const char* interval;
    const char* align;
    std::vector<double> values;
    double start;
    int32_t flag;
    int32_t result;
    std::vector<int32_t> periods;  // as far as written
    int32_t largest;
    double first, last;
};

// Results: 1 means periods strictly rise, 2 means a period repeats, and 3 means one decreases.
// With more than one value, a nonzero flag becomes the result in place of 1, 2 or 3. Periods count
// from the start's period when a start is given, so they can be negative, but largest is never
// below 0. Negative results stop before a period is written, except -4, which keeps period 0. In
// the decrease case, 3 and 40 align to 0 and 31.
TEST_F(Index, PeriodNumbersAndResults) {
    const double m = missing_value();
    const double dot = m;
    const IdxCase cases[] = {
        {"months, start at the first", "MONTH", "B", {1, 32, 60}, m, 0, 1, {0, 1, 2}, 2, 0, 60},
        {"flag replaces the order result", "MONTH", "B", {1, 32, 60}, m, 2, 2, {0, 1, 2}, 2, 0, 60},
        {"same month twice", "MONTH", "B", {3, 10}, m, 0, 2, {0, 0}, 0, 0, 0},
        {"a decrease", "MONTH", "B", {40, 3}, m, 0, 3, {1, 0}, 1, 0, 31},
        {"the flag skips the order test", "MONTH", "B", {40, 3}, m, 5, 5, {1, 0}, 1, 0, 31},
        {"one value ignores the flag", "MONTH", "B", {40}, m, 2, 1, {0}, 0, 31, 31},
        {"start before the data", "MONTH", "B", {31, 59}, -1, 0, 2, {2, 2}, 2, 31, 31},
        {"start after the data, largest not below 0", "MONTH", "B", {1, 32}, 100, 0, 1, {-3, -2}, 0, 0, 31},
        {"end alignment", "MONTH", "E", {1, 32}, m, 0, 1, {0, 1}, 1, 30, 59},
        {"middle alignment", "MONTH", "M", {1, 32}, m, 0, 1, {0, 1}, 1, 15, 45},
        {"same position", "MONTH", "S", {1, 32, 60}, m, 0, 1, {0, 1, 2}, 2, 1, 60},
        {"same position, start a month early", "MONTH", "S", {40, 70}, 5, 0, 1, {1, 2}, 2, 40, 70},
        {"missing value", "DAY", "B", {1, m, 6589336}, m, 0, -1, {}, 0, dot, dot},
        {"out of range before missing", "DAY", "B", {1, 6589336, m}, m, 0, -2, {}, 0, dot, dot},
        {"below the first date", "DAY", "B", {-138062}, m, 0, -2, {}, 0, dot, dot},
        {"datetime range", "DTHOUR", "B", {-11928470401.0}, m, 0, -2, {}, 0, dot, dot},
        {"seconds beyond 32 bits", "SECOND", "B", {0, 3e9}, m, 0, -4, {0}, 0, 0, 3e9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IntervalDesc d = interval(c.interval);
        // The 77 prefill lets the loop below prove that nothing was written past the expected
        // periods.
        std::vector<int32_t> out(c.values.size(), 77);
        int32_t largest = -9;
        // 1e300 marks first and last as unwritten, so a call that skips them fails the comparison.
        double first = 1e300, last = 1e300;
        const int32_t rc = zintidx(&d, c.align, c.values.data(), static_cast<int32_t>(c.values.size()), c.start,
                                   c.flag, out.data(), &largest, &first, &last);
        EXPECT_EQ(rc, c.result);
        for (std::size_t i = 0; i < c.periods.size(); ++i) EXPECT_EQ(out[i], c.periods[i]) << i;
        for (std::size_t i = c.periods.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 77) << "written " << i;
        EXPECT_EQ(largest, c.largest);
        // Expected missing extremes are checked with is_dot instead of EXPECT_EQ.
        if (is_dot(c.first)) EXPECT_TRUE(is_dot(first));
        else EXPECT_EQ(first, c.first);
        if (is_dot(c.last)) EXPECT_TRUE(is_dot(last));
        else EXPECT_EQ(last, c.last);
    }
}

// 3e9 seconds fits in 64-bit period numbers, so this form returns 1 where the 32-bit call above
// returned -4.
TEST_F(Index, SixtyFourBitPeriodNumbers) {
    const IntervalDesc d = interval("SECOND");
    const double v[] = {0, 3e9};
    int64_t out[2] = {};
    int64_t largest = -1;
    EXPECT_EQ(zintidx64(&d, "B", v, 2, missing_value(), 0, out, &largest, nullptr, nullptr), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 3000000000);
    EXPECT_EQ(largest, 3000000000);

    // Beyond 64 bits: the plain interval counts whole numbers of any size.
    const IntervalDesc none = interval("NONE");
    const double w[] = {-1e19, 1e19};
    // ±1e19 lies beyond the int64 range of about ±9.2e18, so the call returns -3.
    EXPECT_EQ(zintidx64(&none, "B", w, 2, missing_value(), 0, out, &largest, nullptr, nullptr), -3);
}

// Zero values with null arrays return 1, set largest to 0 and leave first and last missing, even
// though the flag is 2.
TEST_F(Index, NoValues) {
    const IntervalDesc d = interval("DAY");
    int32_t largest = -1;
    double first = 0, last = 0;
    EXPECT_EQ(zintidx(&d, "B", nullptr, 0, missing_value(), 2, nullptr, &largest, &first, &last), 1);
    EXPECT_EQ(largest, 0);
    EXPECT_TRUE(is_dot(first));
    EXPECT_TRUE(is_dot(last));
}

// A parsed DAY descriptor is given the custom kind. Indexing two values then returns -5, while
// indexing none still returns 1.
TEST_F(Index, CustomIntervalIndexerNotAvailable) {
    IntervalDesc d = interval("DAY");
    d.kind = kIntCustom;
    const double v[] = {1, 2};
    int32_t out[2];
    EXPECT_EQ(zintidx(&d, "B", v, 2, missing_value(), 0, out, nullptr, nullptr, nullptr), -5);
    EXPECT_EQ(zintidx(&d, "B", v, 0, missing_value(), 0, out, nullptr, nullptr, nullptr), 1);
}

// What the custom interval's indexer gives, as the indexers report it.
TEST(IndexCore, CustomIndexerResults) {
    struct Case {
        int32_t rc, total_status, order_flags;
        int64_t count;
        int32_t flag, result;
    };
    const Case cases[] = {
        {-1, 0, 0, 3, 0, -5},       // a value could not be located
        {128, 10, 0, 3, 0, -1},     // a missing value
        {0x8000, 0, 0, 3, 0, -1},   // no points
        {-3, 0, 0, 3, 0, -3},
        {-4, 0, 0, 3, 0, -4},
        {7, 0, 0, 3, 0, -1},        // any other failure
        {0, 1, 0, 3, 0, -2},        // a value before the table
        {0, 4, 0, 3, 2, -2},        // after it: the flag does not hide it
        {0, 0, 3, 1, 2, 1},         // one value: ascending, whatever the flag
        {0, 0, 3, 3, 2, 2},         // the flag skips the order test
        {0, 0, 0, 3, 0, 1},
        {0, 0, 1, 3, 0, 2},         // two values in one period
        {0, 0, 2, 3, 0, 3},         // an earlier period
        {0, 0, 3, 3, 0, 3},
    };
    // Expected mapping: rc -1 gives -5, rc -3 and -4 pass through, and rc 128, 0x8000 or any other
    // nonzero rc gives -1. A total_status of 1 or 4 gives -2 whatever the flag. Otherwise,
    // order_flags 0 gives 1, 1 gives 2, and 2 or 3 give 3; a count of 1 always gives 1, and a
    // nonzero flag replaces the order result.
    for (const Case& c : cases)
        EXPECT_EQ(series::custom_result(c.rc, c.total_status, c.order_flags, c.count, c.flag), c.result)
            << c.rc << " " << c.total_status << " " << c.order_flags << " " << c.count << " " << c.flag;
}

// An interval whose alignment fails above 100 and below -100 (the limits
// the fallbacks try are far outside), counting whole units.
struct FakeOps {
    // When false, align_with returns M as well, so the path where the fallback itself fails can be
    // exercised.
    bool fallback_ok = true;
    double align(double v) const { return std::fabs(v) > 100 ? missing_value() : std::floor(v); }
    double align_with(double v, const char*) const { return fallback_ok ? std::floor(v) : missing_value(); }
    double count(double from, double to) const { return to - from; }
};

TEST(IndexCore, ExtremesThatCannotBeAlignedFallBack) {
    const double v[] = {-200000, 5};
    int32_t out[2];
    int32_t largest;
    double first, last;
    // Not below the first valid day: the smallest value stands in; the value
    // itself then fails to align.
    EXPECT_EQ(series::index_standard<int32_t>(FakeOps{}, 'u', v, 2, missing_value(), 0, out, &largest, &first,
                                              &last),
              -2);
    EXPECT_EQ(first, -200000.0);
    EXPECT_EQ(last, 5.0);

    const double low[] = {-150, 5};
    EXPECT_EQ(series::index_standard<int32_t>(FakeOps{}, 'u', low, 2, missing_value(), 0, out, &largest, &first,
                                              &last),
              -2);
    EXPECT_TRUE(is_dot(first));  // above the first valid day: stays missing

    const double big[] = {5, 7e6};
    EXPECT_EQ(series::index_standard<int32_t>(FakeOps{}, 'u', big, 2, missing_value(), 0, out, &largest, &first,
                                              &last),
              -2);
    EXPECT_EQ(first, 5.0);
    EXPECT_EQ(last, 7e6);  // not below the day past the last valid one

    const double mid[] = {5, 200};
    EXPECT_EQ(series::index_standard<int32_t>(FakeOps{}, 'u', mid, 2, missing_value(), 0, out, &largest, &first,
                                              &last),
              -2);
    EXPECT_TRUE(is_dot(last));  // below that day: stays missing

    // The fallback alignment now fails too. first is set to 0 beforehand, so a missing value there
    // can only have come from the call.
    FakeOps failing;
    failing.fallback_ok = false;
    first = 0;
    EXPECT_EQ(series::index_standard<int32_t>(failing, 'u', mid, 2, missing_value(), 0, out, &largest, &first,
                                              &last),
              -2);
    EXPECT_TRUE(is_dot(first));  // preset, never stored
}

// number is the message expected in set 882 for that result, interval kind and form.
struct MsgCase {
    const char* name;
    int32_t result;
    bool custom;
    bool full;  // every item of the long form given
    int32_t number;
};

// Every failing result returns 1020 and logs exactly one set-882 message. Its number depends on
// the result, on a custom interval and on the long or short form. The long form carries four
// values: the ID name, the library with trailing blanks dropped, the member and the interval name.
// Results -3 and -4 share 1004 with no values, in either form.
TEST_F(Index, MessagesOfAFailedIndexing) {
    const MsgCase cases[] = {
        {"missing", -1, false, true, 1012},      {"missing, short", -1, true, false, 1032},
        {"range", -2, false, true, 1016},        {"range, custom", -2, true, true, 1015},
        {"range, short", -2, false, false, 1036}, {"range, short custom", -2, true, false, 1035},
        {"beyond 64", -3, false, true, 1004},    {"beyond 32", -4, true, false, 1004},
        {"custom failed", -5, false, true, 1020}, {"custom failed, custom", -5, true, true, 1022},
        {"custom failed, short", -5, false, false, 1040}, {"custom failed, short custom", -5, true, false, 1042},
        {"other", -7, false, true, 1017},        {"other, short", -7, true, false, 1037},
    };
    // lib is eight blank-padded characters with no terminator, while set_text is given each name's
    // length.
    TsName id{}, member{};
    series::set_text(id, "DATE", 4);
    series::set_text(member, "SALES", 5);
    const char lib[8] = {'W', 'O', 'R', 'K', ' ', ' ', ' ', ' '};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared so each case sees only its own message.
        s.log().clear();
        IntervalDesc d = interval("MONTH");
        if (c.custom) d.kind = kIntCustom;
        const int32_t rc = c.full ? ztsidxmsg(&id, lib, &member, &d, c.result)
                                  : ztsidxmsg(nullptr, lib, &member, &d, c.result);
        EXPECT_EQ(rc, 1020);
        ASSERT_EQ(s.log().messages().size(), 1u);
        const auto& m = s.log().messages()[0];
        EXPECT_EQ(m.set, 882);
        EXPECT_EQ(m.number, c.number);
        if (c.full && c.number != 1004) {
            ASSERT_EQ(m.values.size(), 4u);
            EXPECT_EQ(m.values[0].s, "DATE");
            EXPECT_EQ(m.values[1].s, "WORK");
            EXPECT_EQ(m.values[2].s, "SALES");
            EXPECT_EQ(m.values[3].s, "MONTH");
        } else {
            EXPECT_TRUE(m.values.empty());
        }
    }
}

// A missing interval, library or member, or an empty ID name, each makes the range failure fall
// back to the short message 1036 with no values, still returning 1020.
TEST_F(Index, LongFormNeedsEveryItem) {
    TsName id{}, member{}, empty{};
    series::set_text(id, "DATE", 4);
    series::set_text(member, "SALES", 5);
    const char lib[8] = {'W', 'O', 'R', 'K', ' ', ' ', ' ', ' '};
    const IntervalDesc d = interval("MONTH");
    EXPECT_EQ(ztsidxmsg(&id, lib, &member, nullptr, -2), 1020);
    EXPECT_EQ(ztsidxmsg(&id, nullptr, &member, &d, -2), 1020);
    EXPECT_EQ(ztsidxmsg(&id, lib, nullptr, &d, -2), 1020);
    EXPECT_EQ(ztsidxmsg(&empty, lib, &member, &d, -2), 1020);  // no ID variable
    ASSERT_EQ(s.log().messages().size(), 4u);
    for (const auto& m : s.log().messages()) {
        EXPECT_EQ(m.number, 1036);
        EXPECT_TRUE(m.values.empty());
    }
}

TEST_F(Index, NoMessageForASuccess) {
    // Results 0 to 3 return 0 and log nothing, even with every pointer null.
    for (int32_t r : {0, 1, 2, 3}) EXPECT_EQ(ztsidxmsg(nullptr, nullptr, nullptr, nullptr, r), 0);
    EXPECT_TRUE(s.log().messages().empty());
}

struct MapCase {
    const char* name;
    std::vector<int32_t> periods;
    int32_t span;
    int32_t result;
    std::vector<uint8_t> map;
    int32_t repeats, gaps;
};

// Map bytes: 1 marks a period used once, 2 a period used more than once, 0 an empty period between
// used ones, 3 one before the first used period, and 4 one after the last. The result is 0 when
// the map is clean, 1 when it has gaps only, and -1 when a period repeats. An index outside 0 to
// span - 1 gives -99, stops marking there, and sets both counts to 0. With no periods, the map is
// {3,4,4}.
TEST(IndexMap, UsedRepeatedAndEmptyPeriods) {
    const MapCase cases[] = {
        {"repeat and gap", {0, 2, 2}, 5, -1, {1, 0, 2, 4, 4}, 1, 1},
        {"leading periods", {1, 2}, 3, 0, {3, 1, 1}, 0, 0},
        {"gap only", {4, 1}, 6, 1, {3, 1, 0, 0, 1, 4}, 0, 2},
        {"out of order is fine", {2, 0, 1}, 3, 0, {1, 1, 1}, 0, 0},
        {"index beyond the span", {0, 3, 1}, 3, -99, {1, 0, 0}, 0, 0},
        {"negative index", {-1}, 3, -99, {0, 0, 0}, 0, 0},
        {"no periods", {}, 3, 0, {3, 4, 4}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> map(static_cast<std::size_t>(c.span), 0);
        int32_t repeats = -1, gaps = -1;
        EXPECT_EQ(ztsidxmap(c.periods.data(), static_cast<int32_t>(c.periods.size()), c.span, map.data(), &repeats,
                            &gaps),
                  c.result);
        EXPECT_EQ(map, c.map);
        EXPECT_EQ(repeats, c.repeats);
        EXPECT_EQ(gaps, c.gaps);

        // The same cases run through the 64-bit form with widened period numbers, and must give
        // identical maps and counts.
        std::vector<int64_t> wide(c.periods.begin(), c.periods.end());
        std::vector<uint8_t> map64(static_cast<std::size_t>(c.span), 0);
        int64_t r64 = -1, g64 = -1;
        EXPECT_EQ(ztsidxmap64(wide.data(), static_cast<int64_t>(wide.size()), c.span, map64.data(), &r64, &g64),
                  c.result);
        EXPECT_EQ(map64, c.map);
        EXPECT_EQ(r64, c.repeats);
        EXPECT_EQ(g64, c.gaps);
    }
}

}  // namespace
}  // namespace qor
