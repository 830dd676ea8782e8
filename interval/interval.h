// Time intervals: the interval descriptor, interval names, and counting and
// advancing values by intervals.
//
// Values are doubles: a date is a day number (day 0 = 1 January 1960), a
// datetime a count of seconds from its midnight, an observation value an
// observation number. The operations never report errors: every failure
// gives the ordinary missing value. Nothing here keeps state between calls;
// services are read through qor::host::g_host only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// Kind of values an interval applies to.
enum IntervalState : char {
    kStateDays = 'd',
    kStateSeconds = 's',
    kStateObs = 'o',
    kStateNone = 'u',
};

// Interval kind codes (stored in IntervalDesc::kind).
enum IntervalKind : uint8_t {
    kIntNone = 0,
    kIntObs = 1,
    kIntSecond = 10,
    kIntMinute = 15,
    kIntHour = 20,
    kIntDay = 25,
    kIntWeekday = 27,
    kIntWeek = 30,
    kIntWeekV = 31,
    kIntTenday = 35,
    kIntSemimonth = 40,
    kIntMonth = 45,
    kIntR445Mon = 46,
    kIntR454Mon = 47,
    kIntR544Mon = 48,
    kIntQtr = 50,
    kIntR445Qtr = 51,
    kIntR454Qtr = 52,
    kIntR544Qtr = 53,
    kIntSemiyear = 55,
    kIntYear = 60,
    kIntR445Yr = 61,
    kIntR454Yr = 62,
    kIntR544Yr = 63,
    kIntYearV = 64,
    kIntCustom = 65,
};

// A parsed interval, copied whole by value.
struct IntervalDesc {
    char state;              // 0: IntervalState
    uint8_t kind;            // 1: IntervalKind
    uint8_t pad0[2];         // 2
    int32_t multiplier;      // 4: at least 1
    int32_t shift;           // 8: 0-based, in the kind's shift units
    uint8_t working_days;    // 12: WEEKDAY only
    uint8_t weekend[7];      // 13: WEEKDAY only; [0] = Sunday ... [6] = Saturday
    char name[22];           // 20: the name as passed, NUL-terminated
    int16_t name_length;     // 42
    uint8_t reserved[12];    // 44: cleared by the parser, read by nobody
};
static_assert(offsetof(IntervalDesc, state) == 0);
static_assert(offsetof(IntervalDesc, kind) == 1);
static_assert(offsetof(IntervalDesc, multiplier) == 4);
static_assert(offsetof(IntervalDesc, shift) == 8);
static_assert(offsetof(IntervalDesc, working_days) == 12);
static_assert(offsetof(IntervalDesc, weekend) == 13);
static_assert(offsetof(IntervalDesc, name) == 20);
static_assert(offsetof(IntervalDesc, name_length) == 42);
static_assert(offsetof(IntervalDesc, reserved) == 44);
static_assert(sizeof(IntervalDesc) == 56);

// The table of a custom interval; owned by the custom-interval extension.
struct CustomIntervalTable;

// An interval with the custom table, the display format and the season.
struct IntervalSpec {
    IntervalDesc desc;            // 0
    CustomIntervalTable* custom;  // 56: kind 65 only; released after each operation
    int64_t reserved;             // 64: kept 0
    int16_t format_width;         // 72
    int16_t format_name_length;   // 74: at most 9
    char format_name[9];          // 76
    uint8_t pad1[3];              // 85
    int32_t seasonality;          // 88: 0 = not computed
    uint8_t pad2[4];              // 92
    IntervalSpec* season;         // 96: null = none
};
static_assert(offsetof(IntervalSpec, desc) == 0);
static_assert(offsetof(IntervalSpec, custom) == 56);
static_assert(offsetof(IntervalSpec, reserved) == 64);
static_assert(offsetof(IntervalSpec, format_width) == 72);
static_assert(offsetof(IntervalSpec, format_name_length) == 74);
static_assert(offsetof(IntervalSpec, format_name) == 76);
static_assert(offsetof(IntervalSpec, seasonality) == 88);
static_assert(offsetof(IntervalSpec, season) == 96);
static_assert(sizeof(IntervalSpec) == 104);

// Results of the name operations.
inline constexpr int32_t kIntOk = 0;
inline constexpr int32_t kIntBadMultiplier = 1;
inline constexpr int32_t kIntBadShift = 2;
inline constexpr int32_t kIntBadLength = 101;
inline constexpr int32_t kIntBadSuffix = 102;
inline constexpr int32_t kIntUnknownName = 103;
inline constexpr int32_t kIntNullArgument = 1001;
inline constexpr int32_t kIntNoCustomTable = -1;

// ---------------------------------------------------------------------------
// Names.

// Parses an interval name (length < 0: NUL-terminated) into *desc.
int32_t zintparse(const char* name, int32_t length, IntervalDesc* desc);
// Kind code of an upper-case name or synonym, or -1.
int32_t zintkind(const char* text, int32_t length);
// The plain interval of a kind: 0, or 1 for a code without a written name
// (the retail years, custom and codes that are no kind).
int32_t zintbase(uint32_t kind, IntervalDesc* desc);
// Kind, multiplier (0 = 1) and 1-based shift (0 = none) to a descriptor.
int32_t zintmake(int32_t kind, int32_t multiplier, int32_t shift, IntervalDesc* desc);
// Writes the name of a descriptor; *size is the capacity in, the length out.
int32_t zintname(char* buffer, int32_t* size, const IntervalDesc* desc);

// ---------------------------------------------------------------------------
// Counting and advancing.

// Number of interval starts passed from `from` to `to` (negative backwards).
double zintck2(const IntervalDesc* desc, double from, double to);
// Start of the interval n intervals away from the one holding `value`.
double zintnx2(const IntervalDesc* desc, double value, double n);
// WEEKDAY advance on a day; missing when the step is refused.
double zintnx2_weekday(const IntervalDesc* desc, int32_t day, int32_t n, int32_t multiplier, int32_t shift);
// Month-family advance (TENDAY to the retail years) on a day.
double zintnx2_yearbase(int32_t kind, double day, int32_t n, int32_t multiplier, int32_t shift);
// Month, day and year of a date in the ordinary calendar (pattern 0) or a
// retail calendar (445, 454, 544); -2 for another pattern.
int32_t zintretailmdy(int32_t* month, int32_t* day, int32_t* year, double date, int32_t pattern);

// The value n intervals away aligned by the first letter of `alignment`: "B"
// beginning (also any other letter), "M" middle, "E" end, "S" the same
// position as the value inside its interval, measured in the reference
// interval (given, filled when its kind is 0, or made for the call when null).
double zintnxa(const IntervalDesc* desc, double value, double n, const char* alignment, IntervalDesc* reference);
// Fills out[j] = zintnxa(desc, value, first + j, alignment, reference) for
// j = 0 .. count - 1 (a time axis), splitting the value only once.
void zintnxa_axis(const IntervalDesc* desc, double value, double first, int64_t count, const char* alignment,
                  IntervalDesc* reference, double* out);
// The reference interval of same-position alignment; 2 for a code without one.
int32_t zintsameref(const IntervalDesc* desc, IntervalDesc* reference);

// ---------------------------------------------------------------------------
// Seasons.

// Season interval and seasonality (intervals per season) of an interval:
// 0 found, 1 no season (season cleared, seasonality 0), 2 bad arguments.
int32_t zintseas(const IntervalDesc* desc, double value, IntervalDesc* season, int32_t* seasonality);
// The same for an IntervalSpec; *seasonality is read first as the prior
// seasonality (WEEK and WEEKV choose 52 or 53 by it), and OBS has a season.
int32_t zintseas_spec(IntervalSpec* spec, double value, IntervalDesc* season, int32_t* seasonality);
// Start of the interval n seasonal positions away; `other` is the interval
// the caller works in when `spec` is its season (may be null).
double zintnxseas(IntervalSpec* spec, double value, double n, IntervalSpec* other);
// Seasonal positions from `from` to `to`.
double zintckseas(IntervalSpec* spec, double from, double to, IntervalSpec* other);

// ---------------------------------------------------------------------------
// Relations.

// How two intervals relate: 0 the same periods; +k (k >= 2) every period of
// a is k periods of b; -k every period of b is k periods of a; +1 / -1 a
// whole but varying number; else a missing value that says why not: .M the
// lengths do not divide, .S the starts are offset, .B the kinds never nest,
// .E a relation through whole days failed, .W weekend patterns that do not
// fit, and the ordinary missing value for custom intervals that differ, a
// day interval that does not fit the month family, or an internal error.
double zintc(const IntervalDesc* a, const IntervalDesc* b);

// ---------------------------------------------------------------------------
// Detection: which interval a series of time values follows.

// What detection tells about the interval it found.
struct IntervalInfo {
    IntervalDesc season;         // 0: the season of the interval (zintseas)
    int32_t seasonality;         // 56: intervals per season; 0 = none
    int16_t format_width;        // 60: default display width
    int16_t format_name_length;  // 62: at most 9
    char format_name[16];        // 64: default display format
};
static_assert(offsetof(IntervalInfo, seasonality) == 56);
static_assert(offsetof(IntervalInfo, format_width) == 60);
static_assert(offsetof(IntervalInfo, format_name_length) == 62);
static_assert(offsetof(IntervalInfo, format_name) == 64);
static_assert(sizeof(IntervalInfo) == 80);

// Results of detection.
inline constexpr int32_t kDetectExact = 0;        // every step one period
inline constexpr int32_t kDetectGaps = 1;         // some steps span more periods
inline constexpr int32_t kDetectNone = 2;         // no interval fits
inline constexpr int32_t kDetectMissing = 10;     // a value (or a count) is missing
inline constexpr int32_t kDetectDescending = 20;  // values not ascending
inline constexpr int32_t kDetectEqual = 21;       // two equal neighbours
inline constexpr int32_t kDetectTooFew = 30;      // fewer than three values
// Results of the three- and two-value guesses.
inline constexpr int32_t kGuessFound = 0;
inline constexpr int32_t kGuessNone = 1;
inline constexpr int32_t kGuessMissing = 2;
inline constexpr int32_t kGuessBadStep = 3;  // a step below one unit, or out of the calendar

// Detection over ascending values: 0, 1, 2, 10, 20, 21 or 30. Callers test
// the result: after 2 the descriptor may hold the guess that failed.
int32_t zintget_array(const double* values, int32_t count, IntervalDesc* out, IntervalInfo* info);
// Checks an interval against values: 0, 1, 2 (a step below one period or
// a value off the working days of a WEEKDAY interval), 10, 20, 21.
int32_t zintchk_array(const double* values, int32_t count, const IntervalDesc* desc);
// The guess from three consecutive values: 0 found, 1 none (out is NONE),
// 2 a value is missing, 3 a step below one unit or a value out of range.
int32_t zintget3(double a, double b, double c, IntervalDesc* out, IntervalInfo* info);
// The date-family part of the guess (dt: the datetime forms): 0 or 1.
int32_t zintget3_date(int32_t dt, double a, double b, double c, IntervalDesc* out);
// Fits candidate k (multiplier, shift, name) to three values on base b with
// factor n: 1 fits, 0 not.
int32_t zintfit_months(IntervalDesc* k, const IntervalDesc* b, int32_t n, double a1, double a2, double a3);
// The guess from two consecutive values of a kind ('d' dates, 's'
// datetimes, 'o' observation numbers): 0, 1, 2 or 3 as zintget3.
int32_t zintget2(double a, double b, const char* kind, IntervalDesc* out, IntervalInfo* info);
// Fits candidate k to two values on base b: 0 fits, 1 not.
int32_t zintfit(IntervalDesc* k, const IntervalDesc* b, double a1, double a2);

// Detection and the check over a numeric variable of a data set, read
// record by record; the handle forms leave the data set before its first
// record. Results as above, and 102 a bad data-set name, 103 the data set
// cannot be opened, 104 no such variable, 105 the variable is not numeric,
// 106 a record or its value cannot be read.
inline constexpr int32_t kDetectBadName = 102;
inline constexpr int32_t kDetectCannotOpen = 103;
inline constexpr int32_t kDetectNoVariable = 104;
inline constexpr int32_t kDetectNotNumeric = 105;
inline constexpr int32_t kDetectReadFailed = 106;
int32_t zintget_ds(void* handle, int32_t variable, IntervalDesc* out, IntervalInfo* info);
int32_t zintget_dsname(const char* name, int32_t length, const char* variable, int32_t variable_length,
                       IntervalDesc* out, IntervalInfo* info);
int32_t zintchk_ds(void* handle, int32_t variable, const IntervalDesc* desc);
// range (may be null): the first value and the last value read.
int32_t zintchk_ds_range(void* handle, int32_t variable, const IntervalDesc* desc, double* range);
int32_t zintchk_dsname(const char* name, int32_t length, const char* variable, int32_t variable_length,
                       const IntervalDesc* desc, double* range);

// Sets the season and seasonality of spec from a season name (season's
// name, may be null), a given seasonality (may be null or 0), what spec
// holds, or the defaults: 0 set, 1 the season does not fit the interval,
// 2 a bad argument or a seasonality that disagrees.
int32_t zintsetseas(IntervalSpec* spec, double value, const IntervalDesc* season, const int32_t* seasonality);
// result := source with its multiplier times factor (at least 1), the
// interval it stands for (weeks into years, retail months into quarters and
// years, detection of the rest) and its season by flags: bits 0-1 the
// season mode, 4 keep weeks, 8 (or a higher bit but 16) no folding or
// detection, 16 the day rules. 0 done, 2 a bad argument.
int32_t zintscale(const IntervalSpec* source, int32_t factor, IntervalSpec* result, int32_t flags);

// ---------------------------------------------------------------------------
// Formats.

// Default display format of a descriptor (null: "D"): the name, not
// terminated or padded, into a field of at least 32 characters, its length,
// the width and the short width.
void zintfmt(const IntervalDesc* desc, char* name, int16_t* length, int16_t* width, int16_t* short_width);
// 'o', 'd' or 's' for a format of numbers, dates, or times and datetimes; 0
// for other formats and names not in the catalog. Names are upper case.
int32_t zintfmtcat_state(const char* name, int32_t length);
// 4 numbers, 8 dates, 9 times, 10 datetimes, 0 other formats, -1 a name not
// in the catalog.
int32_t zintfmtcat_kind(const char* name, int32_t length);

// ---------------------------------------------------------------------------
// Week numbering and calendar helpers.

// Week of the year under convention "U" (Sunday weeks), "W" (Monday weeks)
// or "V" (ISO 8601) with the week-numbering year and the weekday. Always 0.
int32_t zintweeknum(double date, const char* convention, int32_t length, double* year, double* week,
                    double* weekday);
// Days between two calendar dates and their actual/actual year fraction.
void zintdaydiff(int32_t m1, int32_t d1, int32_t y1, int32_t m2, int32_t d2, int32_t y2, int32_t* days,
                 double* fraction);
// Date of ISO week-year, week, day (1 = Monday); arguments are not checked.
double zintweekvdate(int32_t year, int32_t week, int32_t day);
// Date of a Sunday-based week (week 1 holds 4 January), day 1 = Sunday;
// missing for a bad week or day.
double zintweekdate(int32_t year, int32_t week, int32_t day);

}  // namespace qor
