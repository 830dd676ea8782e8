// zintc: the published tables of relations, the reversed pairs, hostile
// multipliers and internal errors.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "support.h"

namespace qor::test {
namespace {

// A relation as text: a number, "." or ".M", ".S" ...
std::string show(double r) {
    const uint64_t b = std::bit_cast<uint64_t>(r);
    if ((b >> 48) == 0xFFFF) {
        const char c = static_cast<char>(~static_cast<uint8_t>((b >> 40) & 0xFF));
        return c == '.' ? std::string(".") : std::string(".") + c;
    }
    return std::to_string(static_cast<long long>(r));
}

std::string rel(const std::string& a, const std::string& b) {
    const IntervalDesc x = parsed(a), y = parsed(b);
    return show(zintc(&x, &y));
}

struct Case {
    const char* a;
    const char* b;
    const char* want;
};

class RelationTest : public IntervalTest {};

TEST_F(RelationTest, PublishedTables) {
    const std::vector<Case> cases = {
        // Month family, days, weeks, observations, sub-day.
        {"MONTH", "MONTH", "0"}, {"YEAR", "MONTH", "12"}, {"MONTH", "QTR", "-3"}, {"MONTH2", "QTR", ".M"},
        {"QTR", "QTR.2", ".S"}, {"QTR.2", "MONTH", "3"}, {"MONTH12", "YEAR", "0"}, {"YEAR", "SEMIMONTH", "24"},
        {"MONTH", "TENDAY", "3"}, {"SEMIMONTH", "TENDAY", ".B"}, {"MONTH", "DAY", "1"}, {"MONTH", "DAY2", "."},
        {"DAY", "MONTH", "-1"}, {"DAY2", "MONTH", "."}, {"MONTH", "HOUR5", "."}, {"MONTH", "HOUR8", "1"},
        {"WEEK", "DAY", "7"}, {"WEEK2", "DAY", "14"}, {"WEEK", "DAY7", ".S"}, {"WEEK", "WEEKV", ".S"},
        {"WEEK.2", "WEEKV", "0"}, {"WEEK", "MONTH", ".B"}, {"OBS", "DAY", ".B"}, {"OBS2", "OBS", "2"},
        {"OBS4", "OBS6", ".M"}, {"HOUR", "DAY", "-24"}, {"DTDAY", "HOUR", "24"}, {"HOUR", "MONTH", "-1"},
        {"SECOND7", "MONTH", "."}, {"HOUR", "TENDAY", "-1"}, {"TENDAY", "HOUR", "1"}, {"DTMONTH", "MONTH", "0"},
        {"DTDAY", "DAY", "0"}, {"NONE", "NONE", "0"},
        // Working days.
        {"WEEKDAY", "WEEKDAY", "0"}, {"WEEKDAY5", "WEEKDAY", "5"}, {"WEEKDAY2", "WEEKDAY3", ".M"},
        {"WEEKDAY", "DAY", "1"}, {"WEEKDAY5", "DAY", "7"}, {"WEEKDAY5", "DAY7", "0"}, {"WEEKDAY5", "DAY7.2", ".S"},
        {"WEEKDAY", "WEEK", ".S"}, {"WEEKDAY", "WEEK.2", "-5"}, {"WEEKDAY17W", "WEEK.7", ".S"},
        {"WEEKDAY", "HOUR", "1"}, {"WEEKDAY5", "HOUR", "168"}, {"WEEKDAY", "R445MON", "-1"},
        {"WEEKDAY5", "R445MON", ".S"}, {"WEEKDAY5.2", "R445MON", "-1"}, {"WEEKDAY", "MONTH", ".B"},
        {"WEEKDAY12W", "R445MON", ".B"}, {"WEEKDAY5.2", "DAY7.4", "0"}, {"WEEKDAY5", "WEEK.2", ".S"},
        {"WEEKDAY5.2", "WEEK.2", "0"}, {"WEEKDAY5", "WEEK.6", "0"}, {"WEEKDAY", "WEEKV", "-5"},
        {"WEEKDAY5.2", "WEEKV", "0"}, {"WEEKDAY5", "WEEKV", ".S"}, {"WEEKDAY10.8", "DAY14.12", "0"},
        {"WEEKDAY12W", "WEEKDAY34567W", ".W"},
        // Retail and ISO weeks.
        {"R445MON", "R445MON2", "-2"}, {"R445QTR", "R445MON", "3"}, {"R445YR", "R445QTR", "4"},
        {"R445QTR", "R454QTR", "0"}, {"R445QTR.2", "R454QTR", ".S"}, {"R445MON", "R454MON", ".M"},
        {"R445MON3", "R454QTR", "0"}, {"R445YR", "YEARV", "0"}, {"R445MON", "YEARV", "-12"},
        {"R445YR", "YEARV.5", ".S"}, {"R445MON", "YEARV.5", "-12"}, {"R445MON", "YEARV.4", ".S"},
        {"R445MON", "WEEKV", "1"}, {"R445MON", "WEEKV2", ".M"}, {"R445MON", "WEEK", ".S"},
        {"R445MON", "WEEK.2", "1"}, {"R445MON", "WEEKDAY", "1"}, {"R445MON", "WEEKDAY5", ".S"},
        {"R445MON", "WEEKDAY5.2", "1"}, {"R445MON", "DAY", "1"}, {"R445MON", "DAY7", ".S"},
        {"R445MON", "DAY7.4", "1"}, {"R445MON", "DAY3", ".M"}, {"R445MON", "HOUR", "1"}, {"R445MON", "HOUR5", ".E"},
        {"WEEKV", "YEARV", "-1"}, {"WEEKV2", "YEARV", ".M"}, {"WEEKV.2", "R445MON", ".S"}, {"WEEKV", "DAY", "7"},
        {"WEEKV2.3", "WEEKV", ".S"}, {"YEARV", "WEEKV", "1"}, {"YEARV2", "YEARV", "2"}, {"YEARV", "MONTH", ".B"},
        // Weeks against sub-day intervals measure from the Sunday origin.
        {"WEEK", "HOUR168", ".S"}, {"HOUR168", "WEEK", ".S"}, {"WEEK", "HOUR7", ".S"}, {"WEEK", "HOUR24", "7"},
        {"WEEK", "HOUR168.49", "0"}, {"HOUR168.49", "WEEK", "0"},
        // A sub-day shift that keeps boundaries off midnight never starts a month.
        {"HOUR8.2", "MONTH", ".S"}, {"HOUR8.2", "DAY", ".S"}, {"MONTH", "HOUR8.2", ".S"},
        {"HOUR8.2", "SEMIMONTH", ".S"}, {"TENDAY", "MINUTE30.7", ".S"},
    };
    for (const Case& c : cases) EXPECT_EQ(rel(c.a, c.b), c.want) << c.a << " against " << c.b;
}

// Where the arithmetic rules miss how the periods really nest.
TEST_F(RelationTest, NestingTheRulesMiss) {
    const std::vector<Case> cases = {
        {"WEEKDAY", "DAY2", ".M"},          // the rules said +1: working days are not every other day
        {"WEEKDAY1W", "DAY", "1"},          // six working days a week
        {"WEEKDAY7W", "HOUR", "1"},
        {"WEEKDAY5", "HOUR7", "24"},        // a week is 24 seven-hour periods
        {"WEEKDAY123456W", "WEEK.7", "0"},  // one working day (Saturday) a week: Saturday weeks
        {"SEMIMONTH", "TENDAY3", "-2"},     // three ten-day periods are a month
        {"SEMIMONTH2", "TENDAY3", "0"},
        {"WEEKV.7", "HOUR7.7", "24"},       // Sunday midnights are starts of the 7-hour periods
        {"WEEKV.5", "HOUR168", "0"},        // Friday weeks, one period a week: the same periods
        {"R445MON2.2", "R454MON6.2", "-3"}, // months of two calendars that meet at week 4
        {"R445QTR.2", "R454MON3.2", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(rel(c.a, c.b), c.want) << c.a << " against " << c.b;
}

// A sub-day B whose shift is no whole number of days and whose periods do
// not fill the week-based A: the reason is the shift (.S), not a failed
// composition (.E); where the periods do fill A the count stands.
TEST_F(RelationTest, SubDayShiftsOffMidnightGiveTheShiftAsReason) {
    const std::vector<Case> cases = {
        {"R445MON", "HOUR16.9", ".S"}, {"WEEKV", "HOUR16.9", ".S"},   {"YEARV", "HOUR16.9", ".S"},
        {"R445MON", "HOUR5.3", ".S"},  {"R445MON", "MINUTE960.481", ".S"}, {"WEEKV", "SECOND7.2", ".S"},
        {"R445MON", "HOUR16", ".E"},   {"R445MON", "HOUR5", ".E"},         {"WEEKV.7", "HOUR7.7", "24"},
        {"R445MON", "MINUTE7.2", "1"},  // the 7-minute grid meets midnight on Mondays
    };
    for (const Case& c : cases) EXPECT_EQ(rel(c.a, c.b), c.want) << c.a << " against " << c.b;
}

// Reversed pairs that go through negation give the negated result.
TEST_F(RelationTest, ReversedPairsNegate) {
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"WEEKDAY", "DAY"},   {"WEEKDAY5", "DAY7.2"}, {"WEEKDAY", "WEEK.2"}, {"WEEKDAY5", "HOUR"},
        {"WEEKDAY", "WEEKV"}, {"R445MON", "WEEKDAY"}, {"R445MON", "DAY7.4"}, {"R445MON", "HOUR"},
        {"WEEKV", "DAY"},     {"YEARV", "WEEKV"},     {"R445MON", "YEARV"},  {"WEEK.2", "WEEKV"},
        {"WEEKV2.3", "WEEK"}, {"YEARV", "DAY7.4"},    {"WEEKV", "HOUR24"},   {"R445QTR", "YEARV.5"},
    };
    for (const auto& [a, b] : pairs) {
        const IntervalDesc x = parsed(a), y = parsed(b);
        const double ab = zintc(&x, &y), ba = zintc(&y, &x);
        if (std::bit_cast<uint64_t>(ab) >> 48 == 0xFFFF || ab == 0) {
            EXPECT_EQ(show(ba), show(ab)) << a << " / " << b;
        } else {
            EXPECT_EQ(ba, -ab) << a << " / " << b;
        }
    }
}

// Multipliers and shifts as large as a descriptor holds: 64-bit arithmetic,
// and no loop that grows with them (these return at once).
TEST_F(RelationTest, HostileMultipliers) {
    auto big = [](const char* name, int32_t m, int32_t s) {
        IntervalDesc d = parsed(name);
        d.multiplier = m;
        d.shift = s;
        return d;
    };
    constexpr int32_t kMax = 2147483647;
    struct Big {
        IntervalDesc a, b;
        const char* want;
    };
    const std::vector<Big> cases = {
        {big("WEEKDAY", kMax, kMax - 1), big("DAY", 1, 0), "1"},
        {big("YEARV", kMax, 0), big("YEARV", 1, 0), "2147483647"},
        {big("YEAR", kMax, 0), big("MONTH", 1, 0), "25769803764"},
        {big("WEEK", kMax, 0), big("SECOND", 1, 0), "1298798109705600"},
        {big("WEEK", kMax, 0), big("WEEK", kMax, 1), ".S"},
        {big("WEEKDAY1W", kMax, kMax - 1), big("WEEK", 1, 1), ".M"},
        {big("WEEKDAY", kMax - 2, kMax - 3), big("WEEKDAY56W", kMax, 5), ".M"},
        {big("R445MON", kMax, 3), big("R454MON", kMax - 1, 0), ".M"},
        {big("HOUR", kMax, kMax - 1), big("WEEKV", 1, 0), ".S"},  // the shift is no whole number of days
    };
    for (const Big& c : cases) {
        EXPECT_EQ(show(zintc(&c.a, &c.b)), c.want) << c.a.name << " against " << c.b.name;
        const double back = zintc(&c.b, &c.a);
        EXPECT_TRUE(std::bit_cast<uint64_t>(back) >> 48 == 0xFFFF || back == 0 || back == -zintc(&c.a, &c.b));
    }
}

// Custom intervals relate only to themselves, by the name as stored.
TEST_F(RelationTest, CustomIntervalsCompareTheirNames) {
    auto custom = [](const char* name, int32_t m) {
        IntervalDesc d{};
        d.kind = kIntCustom;
        d.state = kStateDays;
        d.multiplier = m;
        d.name_length = static_cast<int16_t>(std::strlen(name));
        std::memcpy(d.name, name, static_cast<std::size_t>(d.name_length));
        return d;
    };
    const IntervalDesc hols = custom("HOLS", 1), again = custom("HOLS", 1), twice = custom("HOLS2", 2),
                       lower = custom("hols", 1), month = parsed("MONTH");
    EXPECT_EQ(zintc(&hols, &again), 0);
    EXPECT_TRUE(is_ordinary_missing(zintc(&hols, &twice)));
    EXPECT_TRUE(is_ordinary_missing(zintc(&hols, &lower)));
    EXPECT_TRUE(is_ordinary_missing(zintc(&hols, &month)));
    EXPECT_TRUE(is_ordinary_missing(zintc(&month, &hols)));
    EXPECT_EQ(internal_errors(session_), 0);
}

TEST_F(RelationTest, KindsThatAreNoKindAreLogged) {
    IntervalDesc none = parsed("NONE"), day = parsed("DAY");
    EXPECT_TRUE(is_ordinary_missing(zintc(&none, &day)));
    EXPECT_EQ(internal_errors(session_), 1);
    EXPECT_EQ(last_internal_error(session_), "zintc: forgot A code: 0");
    IntervalDesc odd = day;
    odd.kind = 26;
    for (const char* a : {"DAY", "WEEKDAY", "R445MON", "WEEKV", "HOUR", "MONTH"}) {
        const IntervalDesc x = parsed(a);
        EXPECT_TRUE(is_ordinary_missing(zintc(&x, &odd))) << a;
        EXPECT_EQ(last_internal_error(session_), "zintc: forgot a B code: 26") << a;
    }
    EXPECT_TRUE(is_ordinary_missing(zintc(&odd, &day)));
    EXPECT_EQ(last_internal_error(session_), "zintc: forgot A code: 26");
}

}  // namespace
}  // namespace qor::test
