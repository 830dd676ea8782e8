// The 25 holidays against an independent calendar: <chrono>'s nth and last
// weekdays of a month, and a second Easter formulation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>

#include "events/holidays.h"
#include "host/missing.h"
#include "host/vocabulary.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Day 0 is 1 January 1960; the helpers below give expected dates in this numbering for comparison
// with zhol_date.
constexpr sys_days kEpoch = sys_days{1960y / January / 1};

// Days since kEpoch as a double, negative before 1960, so they compare exactly with the double
// results of zhol_date.
double day_number(sys_days d) { return static_cast<double>((d - kEpoch).count()); }
double ymd(int y, unsigned m, unsigned d) { return day_number(sys_days{year{y} / month{m} / day{d}}); }
// w[n] is the nth such weekday of the month; callers use n up to 4 and last_of for the last.
double nth(int y, unsigned m, weekday w, unsigned n) { return day_number(sys_days{year{y} / month{m} / w[n]}); }
double last_of(int y, unsigned m, weekday w) { return day_number(sys_days{year{y} / month{m} / w[last]}); }

// Easter Sunday by the formulation that works through the epact-like
// correction i and the weekday j (not the one the code uses).
double easter(int y) {
    // For 2024: g is 10, c is 20, h is 214 mod 30 = 4, i is 4, j is 2521 mod 7 = 1, p is 3, so d
    // is 1 + 30 = 31 and m is 3, which gives 31 March.
    const int g = y % 19;
    const int c = y / 100;
    const int h = (c - c / 4 - (8 * c + 13) / 25 + 19 * g + 15) % 30;
    // i equals h except when h is 28 or 29: h of 29, or 28 with g up to 10, gives 28, and 28 with
    // g above 10 gives 27.
    const int i = h - (h / 28) * (1 - (h / 28) * (29 / (h + 1)) * ((21 - g) / 11));
    const int j = (y + y / 4 + i + 2 - c + c / 4) % 7;
    const int p = i - j;
    // p + 26 over 30 moves the month to April once p reaches 4, and the (p + 6) / 40 term adds 1
    // only when p is 34 or more.
    const int d = 1 + (p + 27 + (p + 6) / 40) % 31;
    const int m = 3 + (p + 26) / 30;
    return ymd(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

// A fixed day moved off Sunday to Monday, and off Saturday to Friday when asked.
double observed(int y, unsigned m, unsigned d, bool saturday_too) {
    const sys_days date{year{y} / month{m} / day{d}};
    const weekday w{date};
    if (w == Sunday) return day_number(date + days{1});
    if (saturday_too && w == Saturday) return day_number(date - days{1});
    return day_number(date);
}

// Gives each holiday code an independent chrono date; the main test passes every code from 20 to
// 44, so each of them needs a case here, since the default 0 would count as a mismatch.
double oracle(int32_t code, int y) {
    switch (code) {
        case kHolEaster: return easter(y);
        case kHolThanksgiving: return nth(y, 11, Thursday, 4);
        case kHolBoxing: return ymd(y, 12, 26);
        case kHolCanada: return ymd(y, 7, 1);
        case kHolChristmas: return ymd(y, 12, 25);
        case kHolFathers: return nth(y, 6, Sunday, 3);
        case kHolHalloween: return ymd(y, 10, 31);
        case kHolUsIndependence: return ymd(y, 7, 4);
        case kHolLabor: return nth(y, 9, Monday, 1);
        case kHolMemorial: return last_of(y, 5, Monday);
        case kHolMothers: return nth(y, 5, Sunday, 2);
        case kHolNewYear: return ymd(y, 1, 1);
        case kHolThanksgivingCanada: return nth(y, 10, Monday, 2);
        case kHolValentines: return ymd(y, 2, 14);
        case kHolVictoria: {  // the Monday before 25 May
            const sys_days d{year{y} / May / 24};
            // Subtracting weekdays gives 0 to 6 days back to a Monday, so 24 May counts when it is
            // a Monday: in 2021 it is kept, while 2023's Wednesday moves back 2 days to 22 May.
            return day_number(d - (weekday{d} - Monday));
        }
        case kHolCanadaObserved: {
            // Only a Sunday moves, to Monday 2 July as in 2018; a Saturday stays where it is.
            const sys_days d{year{y} / July / 1};
            return day_number(weekday{d} == Sunday ? d + days{1} : d);
        }
        case kHolMlk: return nth(y, 1, Monday, 3);
        case kHolUsPresidents: return nth(y, 2, Monday, 3);
        case kHolVeterans: return ymd(y, 11, 11);
        case kHolVeteransUsg: return observed(y, 11, 11, true);
        case kHolVeteransUsps: return observed(y, 11, 11, false);
        case kHolColumbus: return nth(y, 10, Monday, 2);
        case kHolJuneteenth: return ymd(y, 6, 19);
        case kHolJuneteenthUsg: return observed(y, 6, 19, true);
        case kHolJuneteenthUsps: return observed(y, 6, 19, false);
        default: return 0;
    }
}

using testsupport::is_dot;

class Holidays : public ::testing::Test {
protected:
    Holidays() { s_.log().set_stream(nullptr); }
    kernel::Session s_;
};

// Each code is checked in every year of the supported range; only the first three mismatches per
// code are reported, and the final count still requires none. kHolidays is indexed by code minus
// 20.
TEST_F(Holidays, EveryHolidayAgreesWithTheCalendarFrom1583To20000) {
    for (int32_t code = 20; code <= 44; ++code) {
        int mismatches = 0;
        for (int y = 1583; y <= 20000; ++y) {
            const double got = zhol_date(code, y);
            const double want = oracle(code, y);
            // The && means mismatches is incremented only on a real mismatch, and reporting stops
            // after the third.
            if (got != want && ++mismatches <= 3)
                ADD_FAILURE() << vocab::kHolidays[code - 20].name << " " << y << ": " << got << " != " << want;
        }
        EXPECT_EQ(mismatches, 0) << vocab::kHolidays[code - 20].name;
    }
}

// Fixed cases, including the range ends 1582 and 20000; Veterans Day USG moves Saturday 11
// November 2023 to Friday the 10th and Sunday 11 November 2018 to Monday the 12th.
TEST_F(Holidays, ExamplesOfTheRules) {
    const struct {
        int32_t code;
        int year;
        double want;
    } cases[] = {
        {kHolEaster, 2024, ymd(2024, 3, 31)},
        {kHolEaster, 2025, ymd(2025, 4, 20)},
        {kHolEaster, 2000, ymd(2000, 4, 23)},
        {kHolEaster, 1582, ymd(1582, 4, 18)},
        {kHolThanksgiving, 2023, ymd(2023, 11, 23)},
        {kHolThanksgiving, 2018, ymd(2018, 11, 22)},
        {kHolMemorial, 2021, ymd(2021, 5, 31)},
        {kHolMemorial, 2022, ymd(2022, 5, 30)},
        {kHolVictoria, 2021, ymd(2021, 5, 24)},
        {kHolVictoria, 2023, ymd(2023, 5, 22)},
        {kHolCanadaObserved, 2018, ymd(2018, 7, 2)},
        {kHolCanadaObserved, 2017, ymd(2017, 7, 1)},
        {kHolVeteransUsg, 2023, ymd(2023, 11, 10)},
        {kHolVeteransUsg, 2018, ymd(2018, 11, 12)},
        {kHolVeteransUsps, 2023, ymd(2023, 11, 11)},
        {kHolChristmas, 20000, ymd(20000, 12, 25)},
        {kHolNewYear, 1582, ymd(1582, 1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(zhol_date(c.code, c.year), c.want) << c.code << " " << c.year;
}

// Years below 1582 or above 20000, 100 and negative years, missing values, NaN, infinity and huge
// values give dot for every code, as do codes 19 and 45 just outside the table and zhol_easter on
// such years.
TEST_F(Holidays, YearsOutsideTheRangeAndBadCodesGiveDot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double year : {1581.0, 20001.0, 100.0, -5.0, MissingValue::ordinary(), MissingValue::letter('A'), nan,
                              inf, 1e12}) {
        for (int32_t code = 20; code <= 44; ++code) EXPECT_TRUE(is_dot(zhol_date(code, year))) << code << " " << year;
    }
    EXPECT_TRUE(is_dot(zhol_date(19, 2020)));
    EXPECT_TRUE(is_dot(zhol_date(45, 2020)));
    EXPECT_TRUE(is_dot(zhol_easter(1581)));
    EXPECT_TRUE(is_dot(zhol_easter(20001)));
    EXPECT_TRUE(is_dot(zhol_easter(MissingValue::ordinary())));
}

// By default 25 maps to 2025, 26 to 1926 and 0 to 2000; after YEARCUTOFF is set to 1950, for which
// set must return an empty string here, 49 maps to 2049 and 50 to 1950.
TEST_F(Holidays, TwoDigitYearsFollowTheCutoffWindow) {
    EXPECT_EQ(zhol_date(kHolChristmas, 25), ymd(2025, 12, 25));
    EXPECT_EQ(zhol_date(kHolChristmas, 26), ymd(1926, 12, 25));
    EXPECT_EQ(zhol_date(kHolChristmas, 0), ymd(2000, 12, 25));
    EXPECT_EQ(zhol_date(kHolEaster, 99), ymd(1999, 4, 4));
    ASSERT_EQ(s_.options().set("YEARCUTOFF", "1950"), "");
    EXPECT_EQ(zhol_date(kHolChristmas, 49), ymd(2049, 12, 25));
    EXPECT_EQ(zhol_date(kHolChristmas, 50), ymd(1950, 12, 25));
}

// zhol_yearcheck reports validity and may rewrite the year in place: kYearTwoDigitWrite turns 25
// into 2025, kYearTwoDigitMap accepts 25 but leaves it, and kYearTwoDigitInvalid rejects it.
// 20000.9 is accepted and left as it is, and an underscore missing value gives kYearMissing.
TEST_F(Holidays, YearCheckModes) {
    const struct {
        double year;
        int32_t mode;
        int32_t want;
        double after;
    } cases[] = {
        {25, kYearTwoDigitInvalid, kYearInvalid, 25},  {25, kYearTwoDigitWrite, kYearValid, 2025},
        {25, kYearTwoDigitMap, kYearValid, 25},        {26, kYearTwoDigitWrite, kYearValid, 1926},
        {100, kYearTwoDigitWrite, kYearInvalid, 100},  {1581, kYearTwoDigitWrite, kYearInvalid, 1581},
        {1582, kYearTwoDigitWrite, kYearValid, 1582},  {20000, kYearTwoDigitWrite, kYearValid, 20000},
        {20000.9, kYearTwoDigitWrite, kYearValid, 20000.9}, {-1, kYearTwoDigitWrite, kYearInvalid, -1},
    };
    for (const auto& c : cases) {
        double y = c.year;
        EXPECT_EQ(zhol_yearcheck(&y, c.mode), c.want) << c.year << " mode " << c.mode;
        EXPECT_EQ(y, c.after) << c.year << " mode " << c.mode;
    }
    double missing = MissingValue::underscore();
    EXPECT_EQ(zhol_yearcheck(&missing, kYearTwoDigitWrite), kYearMissing);
}

// Arguments are n, weekday from 1 for Sunday to 7 for Saturday, month and year; an n beyond the
// month's count gives the last such day, weekday 0 or 8 gives dot, and a missing n gives a value
// that is not finite.
TEST_F(Holidays, NthWeekday) {
    EXPECT_EQ(zhol_nthweekday(5, 4, 2, 2020), ymd(2020, 2, 26));  // four Wednesdays: the last
    EXPECT_EQ(zhol_nthweekday(9, 2, 5, 2021), ymd(2021, 5, 31));  // capped to the last Monday
    EXPECT_EQ(zhol_nthweekday(1, 7, 2, 2020), ymd(2020, 2, 1));   // the first is the 1st
    EXPECT_TRUE(is_dot(zhol_nthweekday(1, 0, 2, 2020)));
    EXPECT_TRUE(is_dot(zhol_nthweekday(1, 8, 2, 2020)));
    EXPECT_TRUE(is_not_finite(zhol_nthweekday(MissingValue::ordinary(), 2, 2, 2020)));
    // Every n, weekday and month over a span of years, against <chrono>.
    for (int y = 1996; y <= 2031; ++y)
        for (unsigned m = 1; m <= 12; ++m)
            for (unsigned d = 1; d <= 7; ++d)
                for (unsigned n = 1; n <= 5; ++n) {
                    // d - 1 turns the 1-based weekday into chrono's Sunday-0 encoding; n of 5 is
                    // checked against the last such day, which is the fifth when a month has one
                    // and the fourth otherwise.
                    const weekday w{d - 1};
                    const double want = n == 5 ? last_of(y, m, w) : nth(y, m, w, n);
                    ASSERT_EQ(zhol_nthweekday(n, static_cast<int32_t>(d), m, y), want) << y << "/" << m << " " << d
                                                                                     << "[" << n << "]";
                }
}

// Lookup needs the exact upper-case name and length: lower case, a trailing blank, a prefix or an
// empty name give 0, and table entry i maps back to code 20 + i.
TEST_F(Holidays, CodeLookupIsExact) {
    const struct {
        const char* name;
        int32_t length;
        int32_t want;
    } cases[] = {
        {"EASTER", 6, 20},      {"JUNETEENTHUSPS", 14, 44}, {"easter", 6, 0},  {"EASTER ", 7, 0},
        {"EASTE", 5, 0},        {"COLUMBUS", 8, 41},        {"MLK", 3, 36},    {"", 0, 0},
        {"THANKSGIVINGCANADA", 18, 32},
    };
    for (const auto& c : cases) EXPECT_EQ(zhol_code(c.name, c.length), c.want) << c.name;
    // Every table name finds its own code.
    for (int32_t i = 0; i < vocab::kHolidayCount; ++i) {
        const char* name = vocab::kHolidays[i].name;
        EXPECT_EQ(zhol_code(name, static_cast<int32_t>(std::strlen(name))), 20 + i) << name;
    }
}

// A name lookup followed by the date: a two-digit year follows the cutoff, and an unknown name or
// a year out of range gives dot.
TEST_F(Holidays, ByName) {
    EXPECT_EQ(zhol_byname("CHRISTMAS", 9, 2024), ymd(2024, 12, 25));
    EXPECT_EQ(zhol_byname("CHRISTMAS", 9, 24), ymd(2024, 12, 25));
    EXPECT_TRUE(is_dot(zhol_byname("XMAS", 4, 2024)));
    EXPECT_TRUE(is_dot(zhol_byname("CHRISTMAS", 9, 1581)));
}

}  // namespace
}  // namespace qor::events
