/*
 * Computes holiday dates for a year. zhol_byname maps a name to a code with zhol_code, checks the
 * year with zhol_yearcheck, and passes both to zhol_date. zhol_date hands the code to rule, which
 * builds each date from a fixed month and day, a weekend-observed shift, or week steps on the
 * WEEK.1 to WEEK.7 intervals through zintnx2. Every failure gives the ordinary missing value.
 */
#include "events/holidays.h"

#include <cstring>

#include "host/calls.h"
#include "host/convert.h"
#include "host/missing.h"
#include "host/services.h"
#include "host/vocabulary.h"
#include "interval/interval.h"

namespace qor::events {

namespace {

// Host option read for the two-digit year cutoff; when the read returns a negative status,
// kDefaultYearCutoff is used.
constexpr int32_t kYearCutoffOption = 4443;
// Weekdays are numbered 1 = Sunday to 7 = Saturday, matching weekday_of and the digit of WEEK.n.
constexpr int32_t kSunday = 1;
constexpr int32_t kMonday = 2;
constexpr int32_t kThursday = 5;
constexpr int32_t kSaturday = 7;

double missing() { return MissingValue::ordinary(); }

double mdy(double month, double day, double year) { return host::host_fn_mdy(month, day, year); }
double weekday_of(double date) { return host::host_fn_weekday(date); }

// The interval of weeks that begin on a weekday: WEEK.1 (Sunday) to WEEK.7.
IntervalDesc week_from(int32_t weekday) {
    // The weekday is one digit for 1 to 7, so the name is always six characters.
    const char name[] = {'W', 'E', 'E', 'K', '.', static_cast<char>('0' + weekday), '\0'};
    IntervalDesc desc{};
    zintparse(name, 6, &desc);
    return desc;
}

// The first day of the week k weeks after the one that holds date, weeks
// beginning on the weekday.
double weeks_on(int32_t weekday, double date, double k) {
    const IntervalDesc week = week_from(weekday);
    return zintnx2(&week, date, k);
}

// k is `when` steps when the first of the month falls on the weekday, else `other`.
double week_rule(int32_t weekday, double month, double year, double when, double other) {
    const double first = mdy(month, 1, year);
    // Trace for Thanksgiving (Thursday, November, 3, 4): if November 1 is a Thursday, 3 weeks on
    // is the fourth Thursday. Otherwise the week holding November 1 began on the Thursday before
    // it, so 4 weeks on lands on the fourth Thursday of November.
    return weeks_on(weekday, first, weekday_of(first) == weekday ? when : other);
}

// A fixed day moved off Sundays (to the Monday) and, when asked, off
// Saturdays (to the Friday).
double observed(double month, double day, double year, bool saturday_too) {
    const double date = mdy(month, day, year);
    const double w = weekday_of(date);
    // A Sunday always moves to the Monday; a Saturday moves to the Friday only for the variants
    // that pass saturday_too.
    if (w == kSunday) return date + 1;
    if (saturday_too && w == kSaturday) return date - 1;
    return date;
}

double rule(int32_t code, double year) {
    switch (code) {
        case kHolEaster: return zhol_easter(year);
        case kHolThanksgiving: return week_rule(kThursday, 11, year, 3, 4);
        case kHolBoxing: return mdy(12, 26, year);
        case kHolCanada: return mdy(7, 1, year);
        case kHolChristmas: return mdy(12, 25, year);
        case kHolFathers: return zhol_nthweekday(3, kSunday, 6, year);
        case kHolHalloween: return mdy(10, 31, year);
        case kHolUsIndependence: return mdy(7, 4, year);
        case kHolLabor: return zhol_nthweekday(1, kMonday, 9, year);
        case kHolMemorial: {
            const double d = week_rule(kMonday, 5, year, 4, 5);
            // If May 1 is a Tuesday, its week starts April 30 and 5 weeks on is June 4, which is
            // outside May. Stepping back 7 days gives May 28, the last Monday.
            return host::host_fn_month(d) != 5 ? d - 7 : d;
        }
        case kHolMothers: return week_rule(kSunday, 5, year, 1, 2);
        case kHolNewYear: return mdy(1, 1, year);
        case kHolThanksgivingCanada: return week_rule(kMonday, 10, year, 1, 2);
        case kHolValentines: return mdy(2, 14, year);
        // The Monday strictly after May 17, so a date from May 18 to May 24.
        case kHolVictoria: return weeks_on(kMonday, mdy(5, 17, year), 1);
        case kHolCanadaObserved: {
            const double d = mdy(7, 1, year);
            // Only a Sunday July 1 moves, to July 2; a Saturday stays.
            return weekday_of(d) == kSunday ? mdy(7, 2, year) : d;
        }
        case kHolMlk: return week_rule(kMonday, 1, year, 2, 3);
        case kHolUsPresidents: return week_rule(kMonday, 2, year, 2, 3);
        case kHolVeterans: return mdy(11, 11, year);
        case kHolVeteransUsg: return observed(11, 11, year, true);
        case kHolVeteransUsps: return observed(11, 11, year, false);
        case kHolColumbus: return zhol_nthweekday(2, kMonday, 10, year);
        case kHolJuneteenth: return mdy(6, 19, year);
        case kHolJuneteenthUsg: return observed(6, 19, year, true);
        case kHolJuneteenthUsps: return observed(6, 19, year, false);
        default: return missing();
    }
}

}  // namespace

int32_t zhol_code(const char* name, int32_t length) {
    // 0 means no holiday. A match needs the exact length, and the code is kFirstHolidayCode plus
    // the table index.
    if (name == nullptr || length <= 0) return 0;
    for (int32_t i = 0; i < vocab::kHolidayCount; ++i) {
        const char* entry = vocab::kHolidays[i].name;
        if (static_cast<std::size_t>(length) == std::strlen(entry) && host::host_mem_compare(name, entry, length) == 0)
            return vocab::kFirstHolidayCode + i;
    }
    return 0;
}

int32_t zhol_yearcheck(double* year, int32_t mode) {
    if (is_coded_missing(*year)) return kYearMissing;
    ConvertStatus converted = ConvertStatus::kOk;
    int64_t y = trunc_i32(*year, &converted);
    if (converted != ConvertStatus::kOk) return kYearInvalid;
    // Worked case with a cutoff of 1926: century_part is 26 and y becomes y + 1900, plus 100 when
    // below 26. So 30 gives 1930 and 25 gives 2025. The range test below uses the widened year in
    // every mode, but only kYearTwoDigitWrite stores it back.
    if (y >= 0 && y <= 99) {
        if (mode == kYearTwoDigitInvalid) return kYearInvalid;
        int32_t cutoff = 0;
        int32_t second = 0;
        if (host::host_opt_get_int(kYearCutoffOption, 0, &cutoff, &second, host::context()) < 0)
            cutoff = kDefaultYearCutoff;
        const int64_t century_part = cutoff % 100;
        const int64_t two_digits = y;
        y = y + cutoff - century_part;
        if (two_digits < century_part) y += 100;
        if (mode == kYearTwoDigitWrite) *year = static_cast<double>(y);
    }
    return y < kFirstYear || y > kLastYear ? kYearInvalid : kYearValid;
}

double zhol_date(int32_t code, double year) {
    // The widened year is written to this local copy only.
    if (zhol_yearcheck(&year, kYearTwoDigitWrite) != kYearValid) return missing();
    if (code < vocab::kFirstHolidayCode || code > vocab::kLastHolidayCode) return missing();
    const double date = rule(code, year);
    return is_not_finite(date) ? missing() : date;
}

double zhol_nthweekday(double n, int32_t weekday, double month, double year) {
    if (weekday < 1 || weekday > 7) return missing();
    // 5 and above stand for the last; a missing n stays missing.
    const double m = n >= 5 ? 5 : n;
    const double first = mdy(month, 1, year);
    const IntervalDesc week = week_from(weekday);
    // Same stepping as week_rule. For the second Monday with October 1 a Monday, 1 week on gives
    // October 8.
    double d = zintnx2(&week, first, weekday_of(first) == weekday ? m - 1 : m);
    // For the last occurrence, a fifth step that spills into the next month is pulled back one
    // week.
    if (m == 5 && host::host_fn_month(d) != month) d -= 7;
    return d;
}

double zhol_easter(double year) {
    ConvertStatus converted = ConvertStatus::kOk;
    const int32_t y = trunc_i32(year, &converted);
    if (converted != ConvertStatus::kOk || y < kFirstYear || y > kLastYear) return missing();
    // Integer Gregorian Easter computation. For 2024: h = 4, l = 5, m = 0, so (h + l + 114) is
    // 123, giving month 3 and day 31.
    const int32_t a = y % 19;
    const int32_t b = y / 100;
    const int32_t c = y % 100;
    const int32_t d = b / 4;
    const int32_t e = b % 4;
    const int32_t f = (b + 8) / 25;
    const int32_t g = (b - f + 1) / 3;
    const int32_t h = (19 * a + b - d - g + 15) % 30;
    const int32_t i = c / 4;
    const int32_t k = c % 4;
    const int32_t l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int32_t m = (a + 11 * h + 22 * l) / 451;
    const int32_t month = (h + l - 7 * m + 114) / 31;
    const int32_t day = (h + l - 7 * m + 114) % 31 + 1;
    return mdy(month, day, year);
}

double zhol_byname(const char* name, int32_t length, double year) {
    const int32_t code = zhol_code(name, length);
    if (code == 0) return missing();
    if (zhol_yearcheck(&year, kYearTwoDigitWrite) != kYearValid) return missing();
    return zhol_date(code, year);
}

}  // namespace qor::events
