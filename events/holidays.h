// The 25 holidays: their codes (20 to 44, in the order of the vocabulary
// table), their date rules, and the calendar helpers the rules rest on.
//
// Dates are day numbers from 1 January 1960, as doubles; weekdays run from
// 1 (Sunday) to 7 (Saturday). Every rule applies to every year from 1582 to
// 20000; a year of 0 to 99 is read in the two-digit-year window of the
// YEARCUTOFF option. Nothing is reported: every failure is '.'.
#pragma once

#include <cstdint>

namespace qor::events {

// Holiday codes.
enum HolidayCode : int32_t {
    kHolEaster = 20,
    kHolThanksgiving = 21,
    kHolBoxing = 22,
    kHolCanada = 23,
    kHolChristmas = 24,
    kHolFathers = 25,
    kHolHalloween = 26,
    kHolUsIndependence = 27,
    kHolLabor = 28,
    kHolMemorial = 29,
    kHolMothers = 30,
    kHolNewYear = 31,
    kHolThanksgivingCanada = 32,
    kHolValentines = 33,
    kHolVictoria = 34,
    kHolCanadaObserved = 35,
    kHolMlk = 36,
    kHolUsPresidents = 37,
    kHolVeterans = 38,
    kHolVeteransUsg = 39,
    kHolVeteransUsps = 40,
    kHolColumbus = 41,
    kHolJuneteenth = 42,
    kHolJuneteenthUsg = 43,
    kHolJuneteenthUsps = 44,
};

inline constexpr int32_t kFirstYear = 1582;
inline constexpr int32_t kLastYear = 20000;
inline constexpr int32_t kDefaultYearCutoff = 1926;

// Results of zhol_yearcheck.
inline constexpr int32_t kYearValid = 0;
inline constexpr int32_t kYearInvalid = 1;
inline constexpr int32_t kYearMissing = 2;

// Modes of zhol_yearcheck: what happens to a two-digit year.
inline constexpr int32_t kYearTwoDigitInvalid = 0;
inline constexpr int32_t kYearTwoDigitWrite = 1;
inline constexpr int32_t kYearTwoDigitMap = 2;

// The holiday's code for an exact name (case counts, no blank trimmed), 0 for none.
int32_t zhol_code(const char* name, int32_t length);

// The date of holiday `code` in `year`, or '.'.
double zhol_date(int32_t code, double year);

// The n-th weekday (1 Sunday to 7 Saturday) of a month; n of 5 or more
// gives the last one. The year is not checked.
double zhol_nthweekday(double n, int32_t weekday, double month, double year);

// Easter Sunday of a year from 1582 to 20000, or '.'.
double zhol_easter(double year);

// 0 valid, 1 invalid, 2 missing. A two-digit year is invalid in mode 0,
// written back as its full year in mode 1 and only mapped in other modes.
int32_t zhol_yearcheck(double* year, int32_t mode);

// zhol_code and zhol_date together.
double zhol_byname(const char* name, int32_t length, double year);

}  // namespace qor::events
