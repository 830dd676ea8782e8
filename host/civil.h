// Calendar core: proleptic Gregorian day numbers <-> civil dates.
//
// Day 0 is 1 January 1960; datetimes are seconds since its midnight. The
// conversions are branch-light integer arithmetic over 400-year eras, valid
// for any 64-bit day count; callers check the valid range themselves. Shared
// by the kernel's date services and the interval engine's hot paths.
#pragma once

#include <cstdint>

namespace qor::civil {

// Valid date range: 1 January 1582 (-138061) to 26 December 20000 (6589335).
inline constexpr int64_t kMinDate = -138061;
inline constexpr int64_t kMaxDate = 6589335;
inline constexpr int64_t kSecondsPerDay = 86400;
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

constexpr bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int32_t days_in_month(int64_t y, int32_t m) {
    constexpr int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Day number of a civil date (no range check; month 1..12, day 1..31).
constexpr int64_t days_from_civil(int64_t y, int32_t m, int32_t d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;                                    // [0, 399]
    const int64_t mp = (m + 9) % 12;                                      // March = 0
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;                       // [0, 365]
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
    return era * 146097 + doe - kEpochShift;
}

// Civil date of a day number.
constexpr Ymd civil_from_days(int64_t z) {
    z += kEpochShift;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;                                 // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // [0, 365]
    const int64_t mp = (5 * doy + 2) / 153;                               // [0, 11]
    const int32_t d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    const int32_t m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    return Ymd{yoe + era * 400 + (m <= 2), m, d};
}

// 1 = Sunday ... 7 = Saturday (1 January 1960 was a Friday).
constexpr int32_t weekday(int64_t z) { return static_cast<int32_t>(floor_mod(z + 5, 7)) + 1; }

constexpr bool valid_date(int64_t z) { return z >= kMinDate && z <= kMaxDate; }

}  // namespace qor::civil
