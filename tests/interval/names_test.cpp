// Interval names: parsing, writing back, the builders.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interval/detail.h"
#include "support.h"

namespace qor::test {
namespace {

using NamesTest = IntervalTest;

// Weekend flags as a bit mask, bit 0 = Sunday.
int flag_mask(const IntervalDesc& d) {
    // Sets bit i when weekend[i] is non-zero. WEEKDAY's default weekend of Sunday and Saturday
    // gives bits 0 and 6, which is 0x41.
    int mask = 0;
    for (int i = 0; i < 7; ++i) mask |= d.weekend[i] != 0 ? 1 << i : 0;
    return mask;
}

// Writes d's name and checks that the returned size equals the string length, so size comes back
// without the terminator. The buffer starts zeroed.
std::string written(const IntervalDesc& d, int32_t size = 64) {
    char buf[64] = {};
    const int32_t rc = zintname(buf, &size, &d);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(size, static_cast<int32_t>(std::strlen(buf)));
    return buf;
}

// One parse expectation. Fields after kind are checked only when rc is 0; kind is checked for
// every code but 101.
struct ParseCase {
    const char* name;
    int32_t rc;
    int kind;
    char state;
    int32_t multiplier;
    int32_t shift;
    int working;
    int flags;  // bit mask, bit 0 = Sunday
};

// Shifts are written one-based and stored zero-based, so MONTH3.2 stores 1. A shift must stay
// below multiplier times the kind's units: MONTH3.3 passes and MONTH3.4 gives 2, and QTR2 allows
// six shift units, so QTR2.6 stores 5 while QTR2.7 fails. Multipliers past the 32-bit maximum give
// 1.
TEST_F(NamesTest, ParsesNamesIntoDescriptors) {
    // Weekend digits count from 1 for Sunday. 17W is Sunday and Saturday (0x41, 5 working days),
    // while 1234567W leaves no working day and is refused. 22 characters give 101; an unknown
    // 21-character name gives 103.
    const ParseCase cases[] = {
        {"month", 0, 45, 'd', 1, 0, 0, 0},
        {"Month", 0, 45, 'd', 1, 0, 0, 0},
        {"MONTH", 0, 45, 'd', 1, 0, 0, 0},
        {"MONTHLY", 0, 45, 'd', 1, 0, 0, 0},
        {"MON", 0, 45, 'd', 1, 0, 0, 0},
        {"MONTH3.2", 0, 45, 'd', 3, 1, 0, 0},
        {"MONTH3.", 0, 45, 'd', 3, 0, 0, 0},
        {"MONTH.", 0, 45, 'd', 1, 0, 0, 0},
        {"MONTH3.3", 0, 45, 'd', 3, 2, 0, 0},
        {"MONTH3.4", 2, 0, 0, 0, 0, 0, 0},
        {"MONTH0", 1, 0, 0, 0, 0, 0, 0},
        {"MONTH3.0", 2, 0, 0, 0, 0, 0, 0},
        {"MONTH..2", 102, 0, 0, 0, 0, 0, 0},
        {"MONTH2147483647", 0, 45, 'd', 2147483647, 0, 0, 0},
        {"MONTH2147483648", 1, 0, 0, 0, 0, 0, 0},
        {"MONTH99999999999", 1, 0, 0, 0, 0, 0, 0},
        {"YEAR.12", 0, 60, 'd', 1, 11, 0, 0},
        {"YEAR.13", 2, 0, 0, 0, 0, 0, 0},
        {"WEEK.7", 0, 30, 'd', 1, 6, 0, 0},
        {"WEEK.8", 2, 0, 0, 0, 0, 0, 0},
        {"YEARV.52", 0, 64, 'd', 1, 51, 0, 0},
        {"QTR2.6", 0, 50, 'd', 2, 5, 0, 0},
        {"QTR2.7", 2, 0, 0, 0, 0, 0, 0},
        // The shift bound is the exact product, also past 32 bits.
        {"YEAR200000000.1", 0, 60, 'd', 200000000, 0, 0, 0},
        {"YEARV50000000.2147483", 0, 64, 'd', 50000000, 2147482, 0, 0},
        {"WEEK2147483647.15", 0, 30, 'd', 2147483647, 14, 0, 0},
        {"DTDAY", 0, 25, 's', 1, 0, 0, 0},
        {"TDAY", 0, 25, 's', 1, 0, 0, 0},
        {"TENDAY", 0, 35, 'd', 1, 0, 0, 0},
        {"DTTENDAY", 0, 35, 's', 1, 0, 0, 0},
        {"DTHOUR", 0, 20, 's', 1, 0, 0, 0},
        {"HOUR", 0, 20, 's', 1, 0, 0, 0},
        {"HOUR8.7", 0, 20, 's', 8, 6, 0, 0},
        {"SEC", 0, 10, 's', 1, 0, 0, 0},
        {"DTMONTH", 0, 45, 's', 1, 0, 0, 0},
        {"WEEKDAY", 0, 27, 'd', 1, 0, 5, 0x41},
        {"weekdays", 0, 27, 'd', 1, 0, 5, 0x41},
        {"WEEKDAY17W", 0, 27, 'd', 1, 0, 5, 0x41},
        {"WEEKDAY67W", 0, 27, 'd', 1, 0, 5, 0x60},
        {"WEEKDAY1W", 0, 27, 'd', 1, 0, 6, 0x01},
        {"WEEKDAY123456W", 0, 27, 'd', 1, 0, 1, 0x3F},
        {"WEEKDAY17W3.2", 0, 27, 'd', 3, 1, 5, 0x41},
        {"WEEKDAY8W", 102, 0, 0, 0, 0, 0, 0},
        {"WEEKDAY0W", 102, 0, 0, 0, 0, 0, 0},
        {"WEEKDAY1234567W", 102, 0, 0, 0, 0, 0, 0},
        {"DAY17W", 102, 0, 0, 0, 0, 0, 0},
        {"WEEKDAYW", 103, 0, 0, 0, 0, 0, 0},
        {"R445MON2", 0, 46, 'd', 2, 0, 0, 0},
        {"R445YR", 0, 61, 'd', 1, 0, 0, 0},
        {"R544QTR.3", 0, 53, 'd', 1, 2, 0, 0},
        {"DTR454MON", 0, 47, 's', 1, 0, 0, 0},
        // Marker digits of one pattern in the suffix of another.
        {"R454MON445", 0, 47, 'd', 445, 0, 0, 0},
        {"R544YR1000.8445", 0, 63, 'd', 1000, 8444, 0, 0},
        {"X445YR", 103, 0, 0, 0, 0, 0, 0},
        {"R445", 103, 0, 0, 0, 0, 0, 0},
        {"5", 0, 1, 'o', 5, 0, 0, 0},
        {"5.", 0, 1, 'o', 5, 0, 0, 0},
        {".", 0, 1, 'o', 1, 0, 0, 0},
        {"OBS3.2", 0, 1, 'o', 3, 1, 0, 0},
        {"5.1", 2, 0, 0, 0, 0, 0, 0},
        {"5W", 102, 0, 0, 0, 0, 0, 0},
        {"0", 1, 0, 0, 0, 0, 0, 0},
        {"NONE", 0, 0, 'u', 1, 0, 0, 0},
        {"NONE2", 103, 0, 0, 0, 0, 0, 0},
        {"HOLIDAYS", 103, 0, 0, 0, 0, 0, 0},
        {"MY_HOLS2.2", 103, 0, 0, 0, 0, 0, 0},
        {"MY.HOLS", 102, 0, 0, 0, 0, 0, 0},
        {"M", 103, 0, 0, 0, 0, 0, 0},
        {"DT", 103, 0, 0, 0, 0, 0, 0},
        {"ABCDEFGHIJKLMNOPQRSTU", 103, 0, 0, 0, 0, 0, 0},
        {"ABCDEFGHIJKLMNOPQRSTUV", 101, 0, 0, 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalDesc d{};
        // The descriptor is first filled with a non-zero byte pattern, so any field the parse
        // leaves unset fails the comparisons, above all the reserved bytes.
        std::memset(&d, 0x5A, sizeof d);
        // Length -1 reads the text up to its terminator, as the stored length equalling strlen
        // shows.
        const int32_t rc = zintparse(c.name, -1, &d);
        EXPECT_EQ(rc, c.rc);
        // A 101 leaves the descriptor untouched, as LengthAndNullChecks shows, so nothing else is
        // compared.
        if (rc == 101) continue;
        // Every other code, failures included, stores the text as given, in its own case, with its
        // length.
        EXPECT_EQ(d.name_length, static_cast<int16_t>(std::strlen(c.name)));
        EXPECT_STREQ(d.name, c.name);
        EXPECT_EQ(d.kind, c.kind);  // a rejected name leaves no kind
        // State, multiplier, shift and weekend are only defined for a name that parsed.
        if (rc != 0) continue;
        EXPECT_EQ(d.state, c.state);
        EXPECT_EQ(d.multiplier, c.multiplier);
        EXPECT_EQ(d.shift, c.shift);
        EXPECT_EQ(d.working_days, c.working);
        EXPECT_EQ(flag_mask(d), c.flags);
        // The parse must zero the reserved bytes rather than leave them at the fill pattern.
        for (uint8_t r : d.reserved) EXPECT_EQ(r, 0);
    }
}

TEST_F(NamesTest, LengthAndNullChecks) {
    IntervalDesc d{};
    std::memset(&d, 0x5A, sizeof d);
    // A 22-character name and a zero length give 101 without writing anything, and a null text or
    // null descriptor gives 1001.
    const IntervalDesc before = d;
    EXPECT_EQ(zintparse("ABCDEFGHIJKLMNOPQRSTUV", -1, &d), 101);
    EXPECT_EQ(zintparse("MONTH", 0, &d), 101);
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);  // untouched
    EXPECT_EQ(zintparse(nullptr, 5, &d), 1001);
    EXPECT_EQ(zintparse("MONTH", 5, nullptr), 1001);
    // An explicit length takes a prefix of the text.
    EXPECT_EQ(zintparse("QTRXYZ", 3, &d), 0);
    EXPECT_EQ(d.kind, kIntQtr);
    EXPECT_STREQ(d.name, "QTR");
}

// zintkind maps exact upper-case text to a kind code. Full words and abbreviations such as DAILY
// or HR are accepted. Lower case, a partial word, an extra letter or a multiplier gives -1,
// although zintparse accepts "month".
TEST_F(NamesTest, KindTableIsExact) {
    struct {
        const char* text;
        int32_t kind;
    } cases[] = {
        {"NONE", 0}, {"OBS", 1}, {"SECONDS", 10}, {"MIN", 15}, {"HR", 20}, {"DAILY", 25}, {"WEEKDAYS", 27},
        {"WEEKLY", 30}, {"WEEKV", 31}, {"TENDAY", 35}, {"SEMIMON", 40}, {"MONTHS", 45}, {"R544MON", 48},
        {"QUARTERLY", 50}, {"R454QTR", 52}, {"SEMIANN", 55}, {"ANNUALLY", 60}, {"R544YR", 63}, {"YEARV", 64},
        {"MONT", -1}, {"MONTHX", -1}, {"month", -1}, {"", -1}, {"ZZZ", -1}, {"WEEKV2", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zintkind(c.text, static_cast<int32_t>(std::strlen(c.text))), c.kind) << c.text;
    }
}

// Written names are canonical. The DT prefix is dropped for HOUR and OBS, the default weekend 17W
// is left out, TDAY comes back as DTDAY, and a multiplier without a shift keeps its dot, as in
// WEEK1. and MONTH3.
TEST_F(NamesTest, WritesNames) {
    struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"WEEK", "WEEK1."},        {"WEEK2.4", "WEEK2.4"},   {"MONTH3.3", "MONTH3.3"},   {"MONTH3", "MONTH3."},
        {"DTMONTH", "DTMONTH"},    {"DTWEEK", "DTWEEK"},     {"HOUR", "HOUR"},         {"DTHOUR8.3", "HOUR8.3"},
        {"WEEKDAY", "WEEKDAY"},    {"WEEKDAY17W", "WEEKDAY"}, {"WEEKDAY67W", "WEEKDAY67W"},
        {"weekday71w2.2", "WEEKDAY2.2"}, {"5", "OBS5."},    {".", "OBS"},             {"DTOBS", "OBS"},
        {"NONE", "NONE"},          {"R445YR", "R445YR"},     {"qtrly", "QTR"},         {"TDAY", "DTDAY"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(parsed(c.name)), c.written) << c.name;

    // A shift without a written multiplier.
    IntervalDesc shifted = parsed("MONTH");
    // Stored shift 2 is written one-based as .3, with no multiplier before the dot.
    shifted.shift = 2;
    EXPECT_EQ(written(shifted), "MONTH.3");

    // The size must leave room for the terminator.
    const IntervalDesc d = parsed("MONTH");
    char buf[8];
    // MONTH needs six bytes with its terminator. Size 5 gives 101 and leaves size alone; size 6
    // writes the name and sets size to 5.
    int32_t size = 5;
    EXPECT_EQ(zintname(buf, &size, &d), 101);
    EXPECT_EQ(size, 5);
    size = 6;
    EXPECT_EQ(zintname(buf, &size, &d), 0);
    EXPECT_EQ(size, 5);
    EXPECT_STREQ(buf, "MONTH");
    // A null buffer or a null descriptor gives 1001.
    EXPECT_EQ(zintname(nullptr, &size, &d), 1001);
    EXPECT_EQ(zintname(buf, &size, nullptr), 1001);

    // Codes that are no kind are written NONE; custom intervals by their name.
    IntervalDesc odd{};
    // A kind code missing from the kind table is written as NONE.
    odd.kind = 2;
    odd.multiplier = 1;
    odd.state = 'd';
    EXPECT_EQ(written(odd), "NONE");
    // A custom interval is written by its stored name as it stands. Its seven characters need a
    // size of at least 8, so size 7 gives 101.
    IntervalDesc custom{};
    custom.kind = kIntCustom;
    custom.multiplier = 2;
    std::memcpy(custom.name, "Hols2.1", 8);
    custom.name_length = 7;
    EXPECT_EQ(written(custom), "Hols2.1");
    size = 7;
    EXPECT_EQ(zintname(buf, &size, &custom), 101);
}

// zintbase fills a descriptor from a bare kind code. Codes it refuses give 1 and leave the
// descriptor as it was, 61 to 63 among them, which zintparse accepts as R445YR, R454YR and R544YR.
TEST_F(NamesTest, BaseAndMake) {
    IntervalDesc d{};
    EXPECT_EQ(zintbase(kIntMonth, &d), 0);
    EXPECT_EQ(d.kind, kIntMonth);
    EXPECT_STREQ(d.name, "MONTH");
    EXPECT_EQ(zintbase(kIntR445Qtr, &d), 0);
    EXPECT_EQ(d.kind, kIntR445Qtr);
    for (uint32_t code : {61u, 62u, 63u, 65u, 2u, 26u, 66u, 255u, 1000u}) {
        IntervalDesc untouched{};
        untouched.kind = 99;
        EXPECT_EQ(zintbase(code, &untouched), 1) << code;
        EXPECT_EQ(untouched.kind, 99);
    }

    // zintmake takes a one-based shift and a multiplier where 0 means 1. (60, 1, 12) builds
    // YEAR1.12 with stored shift 11, and a shift past the bound gives 2, as in parsing.
    struct {
        int32_t kind, multiplier, shift, rc;
        const char* name;
        int32_t m, s;
    } cases[] = {
        {45, 0, 0, 0, "MONTH", 1, 0},
        {60, 1, 12, 0, "YEAR1.12", 1, 11},
        {25, 7, 4, 0, "DAY7.4", 7, 3},
        {31, 2, 14, 0, "WEEKV2.14", 2, 13},
        {60, 0, 13, 2, "YEAR.13", 0, 0},
        {45, 0, 0, 0, "MONTH", 1, 0},
        {61, 1, 1, 103, "", 0, 0},
        {65, 1, 1, 103, "", 0, 0},
        {-1, 1, 1, 103, "", 0, 0},
        {45, -1, 0, 1, "", 0, 0},
        {45, 1, -1, 2, "", 0, 0},
        {40, 2147483647, 2147483647, 101, "", 0, 0},  // composed name too long
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalDesc out{};
        EXPECT_EQ(zintmake(c.kind, c.multiplier, c.shift, &out), c.rc);
        // In failing cases the name only labels the trace; only the code is checked.
        if (c.rc != 0) continue;
        EXPECT_STREQ(out.name, c.name);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.multiplier, c.m);
        EXPECT_EQ(out.shift, c.s);
    }
}

// Writing a parsed descriptor and parsing the text again gives the same
// interval, over every kind, multipliers, shifts, states and weekend patterns.
TEST_F(NamesTest, NamesRoundTrip) {
    const int kinds[] = {0, 1, 10, 15, 20, 25, 27, 30, 31, 35, 40, 45, 46, 47, 48,
                         50, 51, 52, 53, 55, 60, 61, 62, 63, 64};
    const int32_t multipliers[] = {1, 2, 3, 7, 12, 52, 1000};
    // Compares the interval's meaning rather than the name text, which writing may change.
    auto same = [](const IntervalDesc& a, const IntervalDesc& b) {
        return a.kind == b.kind && a.state == b.state && a.multiplier == b.multiplier && a.shift == b.shift &&
               a.working_days == b.working_days && std::memcmp(a.weekend, b.weekend, 7) == 0;
    };
    int64_t checked = 0;
    for (int kind : kinds) {
        IntervalDesc plain{};
        // zintbase refuses 61 to 63, so those start from parsing their names.
        if (kind >= 61 && kind <= 63) {
            const char* names[] = {"R445YR", "R454YR", "R544YR"};
            plain = parsed(names[kind - 61]);
        } else {
            ASSERT_EQ(zintbase(static_cast<uint32_t>(kind), &plain), 0);
        }
        const std::string root(plain.name);
        for (bool dt : {false, true}) {
            for (int32_t m : multipliers) {
                if (kind == 0 && m != 1) continue;
                // The largest one-based shift is m times the kind's units. s runs from 0, meaning
                // no shift written, up to that bound, so MONTH3 is tried as MONTH3. through
                // MONTH3.3. NONE gets only its bare name.
                const int64_t shifts = kind == 0 ? 1 : static_cast<int64_t>(m) * interval_detail::kind_units(kind);
                for (int64_t s = 0; s <= shifts; ++s) {
                    if (kind == 0 && s > 0) continue;
                    std::string name = (dt ? "DT" : "") + root;
                    // With s at 0 the name ends in a dot, which parses as no shift.
                    if (kind != 0) name += std::to_string(m) + "." + (s > 0 ? std::to_string(s) : "");
                    // WEEKDAY: every weekend pattern with a working day left;
                    // pattern 127 stands for the default name without a list.
                    const int patterns = kind == kIntWeekday ? 127 : 1;
                    // p is a weekend bit mask in which bit i stands for digit i + 1. 127 would
                    // leave no working day, which is why it can stand for the default name.
                    for (int p = 1; p <= patterns; ++p) {
                        std::string full = name;
                        if (kind == kIntWeekday && p != 127) {
                            // Weekend days from the bit mask, at least one working day left.
                            std::string days;
                            for (int i = 0; i < 7; ++i) {
                                if (p & (1 << i)) days += static_cast<char>('1' + i);
                            }
                            // The weekend list goes between the root and the multiplier part, so
                            // WEEKDAY3.2 with p = 0x41 becomes WEEKDAY17W3.2.
                            full = (dt ? "DT" : "") + root + days + "W" + name.substr(name.find(root) + root.size());
                        }
                        // Names over 21 characters would give 101, so they are skipped rather than
                        // counted as failures.
                        if (full.size() > 21) continue;
                        IntervalDesc d{};
                        if (zintparse(full.c_str(), -1, &d) != 0) {
                            ADD_FAILURE() << full;
                            continue;
                        }
                        char buf[32];
                        int32_t size = sizeof buf;
                        ASSERT_EQ(zintname(buf, &size, &d), 0) << full;
                        IntervalDesc back{};
                        // The written text is parsed by its returned length.
                        ASSERT_EQ(zintparse(buf, size, &back), 0) << full << " -> " << buf;
                        if (kind <= kIntObs && dt) {
                            // A datetime prefix on NONE or OBS is not written.
                            EXPECT_EQ(back.state, kind == 0 ? 'u' : 'o') << full;
                            back.state = d.state;
                        }
                        EXPECT_TRUE(same(d, back)) << full << " -> " << buf;
                        ++checked;
                    }
                }
            }
        }
    }
    // The lower bound fails the test if the loops checked almost nothing.
    EXPECT_GT(checked, 10000);
}

// Random names from the characters names are made of: whatever parses keeps
// the descriptor's invariants and writes back to itself.
TEST_F(NamesTest, RandomNamesKeepTheInvariants) {
    // Letters of kind words, digits, dots, lower case, underscore and blank, so both valid and
    // broken names come out.
    const std::string alphabet = "DTWEKAYMONHQRS4570123.VLIBUXdtwek._ ";
    // A fixed seed makes every run try the same names.
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> size(1, 21);
    const std::vector<std::string> seeds = {"WEEKDAY", "MONTH", "R445", "DTWEEK", "QTR", "YEARV", "TENDAY", "HOUR"};
    std::uniform_int_distribution<std::size_t> seed(0, seeds.size() - 1);
    int parsed_ok = 0;
    for (int i = 0; i < 200000; ++i) {
        // Every other name starts from a seed word, so enough of them parse to be worth checking.
        std::string name = i % 2 == 0 ? seeds[seed(rng)] : std::string();
        const int n = size(rng);
        while (static_cast<int>(name.size()) < n) name += alphabet[pick(rng)];
        // Cuts a seed word longer than n: WEEKDAY at n = 3 gives WEE.
        name.resize(static_cast<std::size_t>(n));
        IntervalDesc d{};
        // The text is passed with its length and is not terminated.
        if (zintparse(name.data(), n, &d) != 0) {
            // A refused name must leave the kind 0.
            ASSERT_EQ(d.kind, 0) << name;
            continue;
        }
        ++parsed_ok;
        ASSERT_GE(d.multiplier, 1) << name;
        ASSERT_GE(d.shift, 0) << name;
        // The bound is computed in 64 bits because multiplier times units can pass 32 bits, as
        // YEAR200000000.1 showed.
        ASSERT_LT(static_cast<int64_t>(d.shift), static_cast<int64_t>(d.multiplier) * interval_detail::kind_units(d.kind)) << name;
        int working = 0;
        // Working days are the zero weekend flags. Only WEEKDAY may have weekend days, and it must
        // keep at least one working day.
        for (uint8_t f : d.weekend) working += f == 0;
        if (d.kind == kIntWeekday) {
            ASSERT_EQ(d.working_days, working) << name;
            ASSERT_GE(working, 1) << name;
        } else {
            ASSERT_EQ(d.working_days, 0) << name;
            ASSERT_EQ(working, 7) << name;
        }
        char buf[32];
        int32_t len = sizeof buf;
        ASSERT_EQ(zintname(buf, &len, &d), 0) << name;
        IntervalDesc back{};
        ASSERT_EQ(zintparse(buf, len, &back), 0) << name << " -> " << buf;
        ASSERT_EQ(back.kind, d.kind) << name;
        ASSERT_EQ(back.multiplier, d.multiplier) << name;
        ASSERT_EQ(back.shift, d.shift) << name;
        ASSERT_EQ(std::memcmp(back.weekend, d.weekend, 7), 0) << name;
        // The state is compared only above OBS, since a DT prefix on NONE or OBS is not written
        // back.
        if (d.kind > kIntObs) {
            ASSERT_EQ(back.state, d.state) << name;
        }
    }
    // At least 1000 of the 200000 names must parse, so the checks above ran on enough descriptors.
    EXPECT_GT(parsed_ok, 1000);
}

TEST_F(NamesTest, UpperCasesThroughTheKernelWhenItDoesText) {
    // With set_nls_compare(true) on the session, the lowercase name must still parse as QTR with
    // stored shift 1, while its text is kept as typed.
    session_.set_nls_compare(true);
    const IntervalDesc d = parsed("qtr.2");
    EXPECT_EQ(d.kind, kIntQtr);
    EXPECT_EQ(d.shift, 1);
    EXPECT_STREQ(d.name, "qtr.2");
}

}  // namespace
}  // namespace qor::test
