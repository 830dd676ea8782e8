// Calendar core: proleptic Gregorian day numbers <-> civil dates, the day
// of the year and ISO week dates.
//
// Day 0 is 1 January 1960; datetimes are seconds since its midnight. The
// conversions are integer arithmetic over 400-year eras, valid for any
// 64-bit day count; within a few million years of day 0 (far beyond the
// valid dates) they take a 32-bit path with the same results. Callers check
// the valid range themselves. Shared by the kernel's date services and the
// interval engine's hot paths.
//
// Where the constants come from:
// - `wide`: the era split of the paper "chrono-Compatible Low-Level Date
//   Algorithms" (days_from_civil and civil_from_days): 400-year eras of
//   146097 days counted from 1 March of year 0, (153 * month + 2) / 5 for
//   the days before a March-based month, and the year of the era as
//   (doe - doe/1460 + doe/36524 - doe/146096) / 365.
// - `narrow` and `march_month_and_day`: the 32-bit forms of "Euclidean
//   affine functions and their application to calendar algorithms"
//   (Software: Practice and Experience 53(4), 2023): 1461 * year / 4 and
//   (979 * month - 2919) / 32 towards day numbers; 2939745 / 2^32 for the
//   year of a century and 2141 * doy + 197913 (month in the high 16 bits,
//   day times 2141 in the low ones) back from them. Each such function
//   equals its exact division over the range `holds_day` / `holds_year`
//   allows; the tests check the narrow path against the wide one at its
//   seams and every valid day against <chrono>.
#pragma once

#include <cstdint>

namespace qor::civil {

// Valid date range: 1 January 1582 (-138061) to 26 December 20000 (6589335).
inline constexpr int64_t kMinDate = -138061;
inline constexpr int64_t kMaxDate = 6589335;
inline constexpr int64_t kSecondsPerDay = 86400;
// The same for day and datetime values held as doubles.
inline constexpr double kSecondsPerDayDouble = static_cast<double>(kSecondsPerDay);
inline constexpr int64_t kMinDatetime = kMinDate * kSecondsPerDay;            // -11928470400
inline constexpr int64_t kMaxDatetimeExcl = (kMaxDate + 1) * kSecondsPerDay;  // 569318630400
// Days from 1 March of year 0 to 1 January 1960.
inline constexpr int64_t kEpochShift = 715815;

struct Ymd {
    int64_t year;
    int32_t month;  // 1..12
    int32_t day;    // 1..31
};

// Floor division and modulo for a positive divisor.
constexpr int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q - ((a % b) != 0 && ((a < 0) != (b < 0)));
}
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// A century year is a leap year when it is a multiple of 400, that is of 16.
constexpr bool is_leap(int64_t y) { return y % 100 != 0 ? (y & 3) == 0 : (y & 15) == 0; }

constexpr int32_t days_in_month(int64_t y, int32_t m) {
    constexpr int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

namespace wide {

// Day number of a civil date over 400-year eras in 64-bit arithmetic (any
// year; month 1..12, day 1..31, no range check).
constexpr int64_t days_from_civil(int64_t y, int32_t m, int32_t d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;                                    // [0, 399]
    const int64_t mp = (m + 9) % 12;                                      // March = 0
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;                       // [0, 365]
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
    return era * 146097 + doe - kEpochShift;
}

// Year that begins on 1 March and the day within it (0 = 1 March) of any
// day number.
struct MarchDay {
    int64_t year;
    int32_t doy;  // [0, 365]
};
constexpr MarchDay march_day(int64_t z) {
    z += kEpochShift;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;                                 // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // [0, 365]
    return MarchDay{yoe + era * 400, static_cast<int32_t>(doy)};
}

}  // namespace wide

// Near day 0 (a few million years either way, far beyond the valid dates)
// the same splits run in 32-bit unsigned arithmetic, with the divisions by
// 36524.25 and 365.25 done as one multiply and shift each: counting from
// 1 March of year -kNarrowYears keeps every intermediate value positive.
namespace narrow {

inline constexpr uint32_t kEras = 82;
inline constexpr int64_t kYears = 400 * kEras;                                     // 32800
inline constexpr uint32_t kShift = static_cast<uint32_t>(kEpochShift + 146097 * kEras);
inline constexpr int64_t kLowDay = -static_cast<int64_t>(kShift);                  // day of 1 March -32800
inline constexpr int64_t kHighDay = 1000000000;                                    // 4 * (day + kShift) + 3 fits
inline constexpr int64_t kLowYear = -kYears + 1;
inline constexpr int64_t kHighYear = 2000000;                                      // 1461 * year fits

constexpr bool holds_day(int64_t z) { return z >= kLowDay && z < kHighDay; }
constexpr bool holds_year(int64_t y) { return y >= kLowYear && y <= kHighYear; }

constexpr wide::MarchDay march_day(int64_t z) {
    const uint32_t n = static_cast<uint32_t>(z + kShift);
    const uint32_t n1 = 4 * n + 3;
    const uint32_t century = n1 / 146097;
    const uint32_t n2 = (n1 % 146097) | 3;                                // 4 * (day of the century) + 3
    const uint64_t p = uint64_t{2939745} * n2;
    const uint32_t year_of_century = static_cast<uint32_t>(p >> 32);
    const uint32_t doy = static_cast<uint32_t>(p) / 2939745 / 4;          // [0, 365]
    return wide::MarchDay{static_cast<int64_t>(100 * century + year_of_century) - kYears,
                          static_cast<int32_t>(doy)};
}

constexpr int64_t days_from_civil(int64_t y, int32_t m, int32_t d) {
    const uint32_t jf = m <= 2;
    const uint32_t year = static_cast<uint32_t>(y + kYears) - jf;
    const uint32_t month = jf ? static_cast<uint32_t>(m) + 12 : static_cast<uint32_t>(m);
    const uint32_t century = year / 100;
    const uint32_t year_days = 1461 * year / 4 - century + century / 4;
    const uint32_t month_days = (979 * month - 2919) / 32;
    return static_cast<int64_t>(year_days + month_days) + (d - 1) - static_cast<int64_t>(kShift);
}

}  // namespace narrow

// Day number of a civil date (no range check; month 1..12, day 1..31).
constexpr int64_t days_from_civil(int64_t y, int32_t m, int32_t d) {
    return narrow::holds_year(y) ? narrow::days_from_civil(y, m, d) : wide::days_from_civil(y, m, d);
}

// Year from 1 March and the day within it.
constexpr wide::MarchDay march_day(int64_t z) {
    return narrow::holds_day(z) ? narrow::march_day(z) : wide::march_day(z);
}

// Month (3 = March ... 14 = February of the next year) of a day of a
// March-based year, and its day of the month.
constexpr uint32_t march_month_and_day(int32_t doy) { return 2141 * static_cast<uint32_t>(doy) + 197913; }
constexpr int32_t march_month(int32_t doy) { return static_cast<int32_t>(march_month_and_day(doy) >> 16); }

// Civil date of a March-based split.
constexpr Ymd civil_from_march(const wide::MarchDay& t) {
    const uint32_t n3 = march_month_and_day(t.doy);
    const int32_t m = static_cast<int32_t>(n3 >> 16);                     // 3..14
    const int32_t d = static_cast<int32_t>((n3 & 0xFFFF) / 2141) + 1;
    return m > 12 ? Ymd{t.year + 1, m - 12, d} : Ymd{t.year, m, d};
}

// Civil date of a day number.
constexpr Ymd civil_from_days(int64_t z) { return civil_from_march(march_day(z)); }

// 1 = Sunday ... 7 = Saturday (1 January 1960 was a Friday).
constexpr int32_t weekday(int64_t z) { return static_cast<int32_t>(floor_mod(z + 5, 7)) + 1; }

constexpr bool valid_date(int64_t z) { return z >= kMinDate && z <= kMaxDate; }

// ---------------------------------------------------------------------------
// Day of the year and ISO weeks.

// 0-based day of the year of a civil date.
constexpr int32_t day_of_year(const Ymd& c) {
    constexpr int16_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return kBefore[c.month - 1] + c.day - 1 + (c.month > 2 && is_leap(c.year) ? 1 : 0);
}

// 1 = Monday ... 7 = Sunday.
constexpr int32_t iso_weekday(int64_t day) { return static_cast<int32_t>(floor_mod(day + 4, 7)) + 1; }

struct IsoWeek {
    int64_t year;     // ISO week-numbering year
    int32_t week;     // 1..53
    int32_t weekday;  // 1 = Monday ... 7 = Sunday
};

// Calendar year and 0-based day of the year of a day number (the civil
// split without the month).
struct YearDay {
    int64_t year;
    int32_t yday;
};
constexpr YearDay year_day(int64_t z) {
    const wide::MarchDay t = march_day(z);
    const bool jan_feb = t.doy >= 306;
    const int32_t leap = is_leap(t.year) ? 1 : 0;
    return YearDay{t.year + jan_feb, jan_feb ? t.doy - 306 : t.doy + 59 + leap};
}

// ISO week of a day: the week-year is the year of the week's Thursday.
// Within ten million days of day 0 the weekday, the leap year and the week
// come from unsigned 32-bit arithmetic.
constexpr IsoWeek iso_week(int64_t day) {
    if (day >= -10000000 && day < 100000000) {
        const int32_t wd = static_cast<int32_t>(static_cast<uint32_t>(day + 4 + 7 * 10000000) % 7) + 1;
        const wide::MarchDay t = narrow::march_day(day - wd + 4);
        const bool jan_feb = t.doy >= 306;
        const auto y = static_cast<uint32_t>(t.year + narrow::kYears);  // a multiple of 400 apart
        const uint32_t leap = y % 100 != 0 ? (y & 3) == 0 : (y & 15) == 0;
        const uint32_t yday = jan_feb ? static_cast<uint32_t>(t.doy) - 306 : static_cast<uint32_t>(t.doy) + 59 + leap;
        return IsoWeek{t.year + jan_feb, static_cast<int32_t>(yday / 7) + 1, wd};
    }
    const int32_t wd = iso_weekday(day);
    const YearDay t = year_day(day - wd + 4);
    return IsoWeek{t.year, t.yday / 7 + 1, wd};
}

// Day of an ISO week date (week and day may run past their ranges).
constexpr int64_t weekv_date(int64_t year, int64_t week, int64_t day) {
    const int64_t j4 = days_from_civil(year, 1, 4);
    return j4 + (1 - iso_weekday(j4)) + 7 * (week - 1) + (day - 1);
}

// Round trips checked at compile time over windows around century leap
// rules and the ends of the valid range: a day to its civil date and back,
// to its day of the year and back, and to its ISO week date and back.
constexpr bool round_trips(int64_t from, int64_t to) {
    for (int64_t z = from; z <= to; ++z) {
        const Ymd c = civil_from_days(z);
        if (days_from_civil(c.year, c.month, c.day) != z) return false;
        const YearDay t = year_day(z);
        if (t.year != c.year || t.yday != day_of_year(c)) return false;
        if (days_from_civil(c.year, 1, 1) + t.yday != z) return false;
        const IsoWeek w = iso_week(z);
        if (w.week < 1 || w.week > 53 || weekv_date(w.year, w.week, w.weekday) != z) return false;
        if (w.weekday != (weekday(z) + 5) % 7 + 1) return false;
    }
    return true;
}
static_assert(round_trips(kMinDate, kMinDate + 800));
static_assert(round_trips(days_from_civil(1899, 12, 1), days_from_civil(1901, 1, 31)));
static_assert(round_trips(days_from_civil(1999, 12, 1), days_from_civil(2001, 1, 31)));
static_assert(round_trips(days_from_civil(2099, 12, 1), days_from_civil(2101, 1, 31)));
static_assert(round_trips(kMaxDate - 800, kMaxDate));
// ISO weeks against known dates: 1 January 2021 is in week 53 of 2020,
// 29 December 2008 in week 1 of 2009.
static_assert(iso_week(days_from_civil(2021, 1, 1)).year == 2020 && iso_week(days_from_civil(2021, 1, 1)).week == 53);
static_assert(iso_week(days_from_civil(2008, 12, 29)).year == 2009 && iso_week(days_from_civil(2008, 12, 29)).week == 1);
static_assert(day_of_year(Ymd{2024, 12, 31}) == 365 && day_of_year(Ymd{2023, 12, 31}) == 364);

}  // namespace qor::civil
