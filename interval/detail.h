// Internals of the interval engine shared by its units: missing values, the
// one double-to-integer conversion, and the inlined calendar pieces (ISO
// weeks, retail months, working-day positions).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "host/civil.h"
#include "host/missing.h"
#include "interval/custom.h"
#include "interval/interval.h"

namespace qor::interval_detail {

// Floor division without a branch on the remainder (a divisor of either
// sign): the remainder's sign is random on the hot paths, so a branch on it
// would be mispredicted half the time.
constexpr int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    const int64_t r = a % b;
    return q - static_cast<int64_t>((r != 0) & ((r ^ b) < 0));
}
using civil::floor_mod;
// The same by a constant divisor, which the compiler turns into a multiply.
// Within 2^31 divisors either way of 0 (every value of the hot paths) the
// dividend is moved up by 2^31 divisors and divided unsigned: one multiply
// and a shift, without the sign fix-ups of a signed division.
template <int64_t B>
constexpr int64_t floor_div_by(int64_t a) {
    static_assert(B > 0 && B < (int64_t{1} << 31));
    constexpr int64_t kBias = B << 31;
    const uint64_t u = static_cast<uint64_t>(a) + static_cast<uint64_t>(kBias);
    if (u < static_cast<uint64_t>(2 * kBias)) [[likely]]
        return static_cast<int64_t>(u / static_cast<uint64_t>(B)) - (int64_t{1} << 31);
    const int64_t q = a / B;
    return q - static_cast<int64_t>(a % B < 0);
}

// ---------------------------------------------------------------------------
// Missing values.

inline constexpr uint64_t kMissingIBits = MissingValue::bits_for(kCustomAfter);   // .I
inline constexpr uint64_t kMissingMBits = MissingValue::bits_for(kCustomBefore);  // .M
static_assert(kMissingIBits == 0xFFFFB60000000000ull && kMissingMBits == 0xFFFFB20000000000ull);

inline uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v); }
// The lettered missing values .I and .M, which custom intervals pass through.
inline bool is_kept_custom(double v) {
    const uint64_t b = bits_of(v);
    return (b >> 48) == 0xFFFF && (((b >> 40) & 0xFF) == 0xB6 || ((b >> 40) & 0xFF) == 0xB2);
}

// Largest magnitude the counting accepts.
inline constexpr double kValueLimit = 1.3407807929942597e152;
// Largest 32-bit integer less the largest valid day: steps that could carry
// a day number past 32 bits are refused.
inline constexpr int64_t kGuard = 2140894312;

// The one conversion of a double to an integer: the whole part rounded
// toward minus infinity, or kNoInteger for NaN, infinities and magnitudes
// from 2^62 on (never a valid day, second or count).
inline constexpr int64_t kNoInteger = INT64_MIN;
inline int64_t floor_i64(double v) {
    if (!(v > -0x1p62 && v < 0x1p62)) return kNoInteger;
    const auto t = static_cast<int64_t>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
}

// The same for a value known to be below 2^52 in magnitude.
inline int64_t floor_small(double v) {
    const auto t = static_cast<int64_t>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
}

// Floor division by an interval length (positive): the lengths the
// standard names and their usual multiples give are constant divisors, the
// rest a 32-bit division where both operands fit, else a 64-bit one.
[[gnu::always_inline]] inline int64_t div_length(int64_t a, int64_t length) {
    switch (length) {
        case 1: return a;
        case 2: return floor_div_by<2>(a);
        case 3: return floor_div_by<3>(a);
        case 4: return floor_div_by<4>(a);
        case 6: return floor_div_by<6>(a);
        case 7: return floor_div_by<7>(a);
        case 12: return floor_div_by<12>(a);
        case 14: return floor_div_by<14>(a);
        case 24: return floor_div_by<24>(a);
        case 52: return floor_div_by<52>(a);
        default: break;
    }
    if (a >= INT32_MIN && a <= INT32_MAX && length <= INT32_MAX) {
        const auto a32 = static_cast<int32_t>(a), l32 = static_cast<int32_t>(length);
        const int32_t q = a32 / l32;
        return q - (a32 % l32 < 0 ? 1 : 0);
    }
    return floor_div(a, length);
}

// True when the guard refuses a step of n intervals of `length` days:
// kGuard / |n| < length, which is kGuard < |n| * length (a product past 64
// bits is refused too). A multiplication, not a division: this runs on
// every step.
inline bool refused(int64_t n, int64_t length) {
    if (n == 0) return false;
    int64_t product;
    if (__builtin_mul_overflow(n < 0 ? -n : n, length, &product)) return true;
    return kGuard < product;
}

// Days per unit of a month-family kind, for the guard.
constexpr int64_t month_unit_days(uint32_t kind) { return kind == kIntTenday ? 11 : kind == kIntSemimonth ? 16 : 31; }

// std::floor, bit for bit, without the library call the baseline
// instruction set makes of it: whole values (and -0) come back as they
// are, others from their truncation.
inline double floor_exact(double x) {
    if (!(std::fabs(x) < 0x1p52)) return std::isfinite(x) ? x : std::floor(x);
    const auto t = static_cast<double>(static_cast<int64_t>(x));
    return t == x ? x : t > x ? t - 1.0 : t;
}

// Day numbers are clamped to this magnitude before calendar arithmetic on
// dates that were not range-checked (far outside the valid dates, it keeps
// every intermediate value defined).
inline constexpr int64_t kFarDay = INT64_MAX / 4;
constexpr int64_t clamp_day(int64_t z) { return z < -kFarDay ? -kFarDay : z > kFarDay ? kFarDay : z; }

// Day of a value under a day kind's state ('d': the value, 's': the day that
// holds the second), rounded toward minus infinity; false for another state
// or a day outside the valid range.
inline bool day_of(char state, double v, int64_t& day) {
    if (state == kStateSeconds) {
        // The range check on the value itself (its floor is a valid second
        // exactly when it is), then the seconds counted from the first
        // valid one, divided unsigned.
        if (!(v >= static_cast<double>(civil::kMinDatetime) && v < static_cast<double>(civil::kMaxDatetimeExcl))) return false;
        const auto t = static_cast<int64_t>(v);
        const int64_t z = t - (static_cast<double>(t) > v ? 1 : 0);
        day = civil::kMinDate + static_cast<int64_t>(static_cast<uint64_t>(z - civil::kMinDatetime) / civil::kSecondsPerDay);
        return true;
    }
    if (state != kStateDays) return false;
    // Likewise: the floor is a valid date exactly when the value is below
    // the day after the last one.
    if (!(v >= static_cast<double>(civil::kMinDate) && v < static_cast<double>(civil::kMaxDate + 1))) return false;
    const auto t = static_cast<int64_t>(v);
    day = t - (static_cast<double>(t) > v ? 1 : 0);
    return true;
}

// ---------------------------------------------------------------------------
// Kind table.

// Shift units per multiplier step.
constexpr int32_t kind_units(uint32_t kind) {
    switch (kind) {
        case kIntWeek: case kIntWeekV: return 7;
        case kIntQtr: case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr: return 3;
        case kIntSemiyear: return 6;
        case kIntYear: case kIntR445Yr: case kIntR454Yr: case kIntR544Yr: return 12;
        case kIntYearV: return 52;
        default: return 1;
    }
}

// Retail pattern index of a kind: 0 = 445, 1 = 454, 2 = 544, -1 = none.
constexpr int retail_index(uint32_t kind) {
    switch (kind) {
        case kIntR445Mon: case kIntR445Qtr: case kIntR445Yr: return 0;
        case kIntR454Mon: case kIntR454Qtr: case kIntR454Yr: return 1;
        case kIntR544Mon: case kIntR544Qtr: case kIntR544Yr: return 2;
        default: return -1;
    }
}

constexpr bool is_month_family(uint32_t kind) {
    switch (kind) {
        case kIntTenday: case kIntSemimonth:
        case kIntMonth: case kIntR445Mon: case kIntR454Mon: case kIntR544Mon:
        case kIntQtr: case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr:
        case kIntSemiyear:
        case kIntYear: case kIntR445Yr: case kIntR454Yr: case kIntR544Yr: return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Calendar pieces.

// The ISO week and the day of the year are the calendar core's.
using civil::day_of_year;
using civil::iso_week;
using civil::iso_weekday;
using civil::IsoWeek;
using civil::weekv_date;
using civil::year_day;
using civil::YearDay;

// Retail calendars: start-week offsets of the 12 months per pattern.
inline constexpr int8_t kRetailStart[3][12] = {
    {0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47},
    {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48},
    {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48},
};

// Retail month (1..12) of each ISO week 1..53 per pattern.
struct RetailMonths {
    int8_t month[3][54];
    constexpr RetailMonths() : month{} {
        for (int p = 0; p < 3; ++p) {
            for (int w = 1; w <= 53; ++w) {
                int m = 12;
                for (int j = 1; j <= 11; ++j) {
                    if (w <= kRetailStart[p][j]) { m = j; break; }
                }
                month[p][w] = static_cast<int8_t>(m);
            }
        }
    }
};
inline constexpr RetailMonths kRetailMonths{};

// ISO years by whole weeks: the Monday-based week count from week 1 of ISO
// year 800 repeats in 400-year cycles of 20,871 weeks; the table holds the
// weeks that open each year of a cycle.
struct IsoCycle {
    static constexpr int64_t kWeeks = 20871;
    static constexpr int64_t kFirstYear = 800;
    // First Monday of ISO year 800.
    static constexpr int64_t kFirstMonday = civil::days_from_civil(800, 1, 4) - (civil::iso_weekday(civil::days_from_civil(800, 1, 4)) - 1);
    int16_t first[402];     // weeks from the cycle's start that open each ISO year
    uint16_t year[kWeeks];  // ISO year of the cycle of each week
    uint16_t yearv[kWeeks]; // 52 per ISO year of the cycle plus the week (week 53 as 52)
    constexpr IsoCycle() : first{}, year{}, yearv{} {
        for (int i = 0; i <= 401; ++i) {
            const int64_t j4 = civil::days_from_civil(kFirstYear + i, 1, 4);
            first[i] = static_cast<int16_t>((j4 - (civil::iso_weekday(j4) - 1) - kFirstMonday) / 7);
        }
        for (int i = 0; i < 400; ++i) {
            for (int w = first[i]; w < first[i + 1]; ++w) {
                year[w] = static_cast<uint16_t>(i);
                const int week = w - first[i] + 1;
                yearv[w] = static_cast<uint16_t>(52 * i + (week > 52 ? 52 : week));
            }
        }
    }
};
inline constexpr IsoCycle kIsoCycle{};
static_assert(kIsoCycle.first[400] == IsoCycle::kWeeks);

// ISO week-year and week (1..53) of a valid date, from the cycle table.
struct IsoYearWeek {
    int64_t year;
    int32_t week;
};
inline IsoYearWeek iso_year_week(int64_t day) {
    const auto weeks = static_cast<uint32_t>(day - IsoCycle::kFirstMonday) / 7;  // a valid date is after it
    const uint32_t cycle = weeks / IsoCycle::kWeeks;
    const uint32_t w = weeks - cycle * IsoCycle::kWeeks;
    const uint32_t y = kIsoCycle.year[w];
    return IsoYearWeek{IsoCycle::kFirstYear + 400 * static_cast<int64_t>(cycle) + y,
                       static_cast<int32_t>(w - static_cast<uint32_t>(kIsoCycle.first[y])) + 1};
}

// The Monday of ISO week `week` (may run past the year's weeks) of an ISO
// year within a trillion years of 1960.
inline int64_t iso_week_monday(int64_t year, int64_t week) {
    const int64_t q = year - IsoCycle::kFirstYear;
    const int64_t cycle = floor_div_by<400>(q);
    return IsoCycle::kFirstMonday + 7 * (IsoCycle::kWeeks * cycle + kIsoCycle.first[q - 400 * cycle] + week - 1);
}

// The Monday that opens the ISO year n years after that of a valid date,
// |n| below 2^40: within the date's 400-year cycle straight from the table.
inline int64_t iso_year_monday_after(int64_t day, int64_t n) {
    const auto weeks = static_cast<uint32_t>(day - IsoCycle::kFirstMonday) / 7;  // a valid date is after it
    const uint32_t cycle = weeks / IsoCycle::kWeeks;
    const int64_t y = kIsoCycle.year[weeks - cycle * IsoCycle::kWeeks] + n;
    if (y >= 0 && y <= 400) return IsoCycle::kFirstMonday + 7 * (IsoCycle::kWeeks * static_cast<int64_t>(cycle) + kIsoCycle.first[y]);
    return iso_week_monday(IsoCycle::kFirstYear + 400 * static_cast<int64_t>(cycle) + y, 1);
}

// Starts of two intervals in a row (kNoInteger where a step is refused).
struct StartPair {
    int64_t first, next;
};

// The Mondays that open the ISO years n and n + 1 years after that of a
// valid date, as iso_year_monday_after gives each.
inline StartPair iso_year_mondays_after(int64_t day, int64_t n) {
    const auto weeks = static_cast<uint32_t>(day - IsoCycle::kFirstMonday) / 7;  // a valid date is after it
    const uint32_t cycle = weeks / IsoCycle::kWeeks;
    const int64_t y = kIsoCycle.year[weeks - cycle * IsoCycle::kWeeks] + n;
    const int64_t base = IsoCycle::kFirstMonday + 7 * IsoCycle::kWeeks * static_cast<int64_t>(cycle);
    if (y >= 0 && y < 400) return StartPair{base + 7 * kIsoCycle.first[y], base + 7 * kIsoCycle.first[y + 1]};
    const int64_t year = IsoCycle::kFirstYear + 400 * static_cast<int64_t>(cycle) + y;
    return StartPair{iso_week_monday(year, 1), iso_week_monday(year + 1, 1)};
}

// Retail months by whole weeks: over one 400-year cycle of ISO years (from
// ISO year 800) the retail month of every week and the week that opens
// every retail month, per pattern.
struct RetailCycle {
    static constexpr int64_t kMonths = 4800;
    // Month index (0 = January 1960) of the first retail month of ISO year 800.
    static constexpr int64_t kFirstMonth = 12 * IsoCycle::kFirstYear + 1 - 23521;
    int16_t month[IsoCycle::kWeeks]{};  // retail month of the cycle of each week
    int16_t first_week[kMonths]{};      // week of the cycle that opens each month

    constexpr RetailCycle() = default;
    constexpr explicit RetailCycle(int pattern) {
        for (int32_t year = 0; year < 400; ++year) {
            const int32_t first = kIsoCycle.first[year];
            const int32_t weeks = kIsoCycle.first[year + 1] - first;  // 52 or 53
            for (int32_t w = 1; w <= weeks; ++w) {
                month[first + w - 1] = static_cast<int16_t>(12 * year + kRetailMonths.month[pattern][w] - 1);
            }
            for (int32_t m = 0; m < 12; ++m) {
                first_week[12 * year + m] = static_cast<int16_t>(first + kRetailStart[pattern][m]);
            }
        }
    }
};
struct RetailCycles {
    RetailCycle cycle[3];
    constexpr RetailCycles() : cycle{RetailCycle(0), RetailCycle(1), RetailCycle(2)} {}
};
inline constexpr RetailCycles kRetailCycles{};
constexpr const RetailCycle& retail_cycle(int pattern) { return kRetailCycles.cycle[pattern]; }

// Retail month index (0 = January 1960) of a valid date.
constexpr int64_t retail_position(const RetailCycle& t, int64_t day) {
    const auto weeks = static_cast<uint32_t>(day - IsoCycle::kFirstMonday) / 7;  // a valid date is after it
    const uint32_t cycle = weeks / IsoCycle::kWeeks;
    return RetailCycle::kFirstMonth + RetailCycle::kMonths * cycle + t.month[weeks - cycle * IsoCycle::kWeeks];
}

// The Monday that opens retail month p; p within a few hundred million
// months of 1960.
constexpr int64_t retail_start(const RetailCycle& t, int64_t p) {
    const int64_t q = p - RetailCycle::kFirstMonth;
    const int64_t cycle = floor_div_by<RetailCycle::kMonths>(q);
    return IsoCycle::kFirstMonday + 7 * (IsoCycle::kWeeks * cycle + t.first_week[q - RetailCycle::kMonths * cycle]);
}

// Calendar months by a 400-year cycle (146,097 days, 4,800 months) from
// January 1600: the first day of each month of the cycle.
struct MonthCycle {
    static constexpr int64_t kMonths = 4800;
    static constexpr int64_t kDays = 146097;
    static constexpr int64_t kFirstMonth = 12 * 1600 + 1 - 23521;  // January 1600
    static constexpr int64_t kFirstDay = civil::days_from_civil(1600, 1, 1);
    int32_t first_day[kMonths];  // days from the cycle's start
    constexpr MonthCycle() : first_day{} {
        for (int64_t k = 0; k < kMonths; ++k) {
            first_day[k] = static_cast<int32_t>(civil::days_from_civil(1600 + k / 12, static_cast<int32_t>(k % 12) + 1, 1) - kFirstDay);
        }
    }
};
inline constexpr MonthCycle kMonthCycle{};
static_assert(civil::days_from_civil(2000, 1, 1) - MonthCycle::kFirstDay == MonthCycle::kDays);

// First day of calendar month p (0 = January 1960); p within a few hundred
// million months of 1960.
constexpr int64_t calendar_month_start(int64_t p) {
    const int64_t q = p - MonthCycle::kFirstMonth;
    const int64_t cycle = floor_div_by<MonthCycle::kMonths>(q);
    return MonthCycle::kFirstDay + MonthCycle::kDays * cycle + kMonthCycle.first_day[q - MonthCycle::kMonths * cycle];
}

// Month, day and year of a day in a retail calendar.
constexpr civil::Ymd retail_split(int64_t day, int pattern) {
    const IsoWeek w = iso_week(day);
    const int32_t month = kRetailMonths.month[pattern][w.week];
    return civil::Ymd{w.year, month, 7 * (w.week - 1 - kRetailStart[pattern][month - 1]) + w.weekday};
}

// Retail patterns by the numbers callers pass: 445, 454, 544.
constexpr int retail_pattern_index(int32_t pattern) {
    return pattern == 445 ? 0 : pattern == 454 ? 1 : pattern == 544 ? 2 : -1;
}

// ---------------------------------------------------------------------------
// Working days (WEEKDAY).
//
// Week blocks start on Saturdays: block q holds days 7q+1 .. 7q+7 (day 1 =
// Saturday 2 January 1960). The position N of a day counts working days from
// day 1; a non-working day shares the position of the working day before it.
struct WorkWeek {
    // A multiple of every count, added to positions before dividing.
    static constexpr int64_t kBias = int64_t{420} << 32;
    int32_t count = 0;      // working days per week (from the flags)
    int32_t before[8]{};    // working days among offsets 1..r of a block
    int32_t offset[8]{};    // offset (1..7) of the j-th working day, j = 1..count
    uint64_t reciprocal = 0;    // 2^64 / count rounded down, plus 1 (count 2 to 7)
    int64_t bias_quotient = 0;  // kBias / count

    // An empty week (no working day); its tables are not read.
    constexpr WorkWeek() = default;
    constexpr explicit WorkWeek(const uint8_t weekend[7]) : WorkWeek(mask_of(weekend)) {}
    // From a mask of the non-working days (bit 0 = Sunday).
    constexpr explicit WorkWeek(uint32_t weekend_mask) {
        for (int r = 1; r <= 7; ++r) {
            const int wd = (r + 5) % 7;  // 0 = Sunday; offset 1 is a Saturday
            const bool works = (weekend_mask >> wd & 1) == 0;
            before[r] = before[r - 1] + (works ? 1 : 0);
            if (works) offset[++count] = r;
        }
        if (count >= 2) reciprocal = ~uint64_t{0} / static_cast<uint64_t>(count) + 1;
        if (count >= 1) bias_quotient = kBias / count;
    }
    static constexpr uint32_t mask_of(const uint8_t weekend[7]) {
        if (std::is_constant_evaluated()) {
            uint32_t m = 0;
            for (int i = 0; i < 7; ++i) m |= (weekend[i] != 0 ? 1u : 0u) << i;
            return m;
        }
        // Bytes 0 to 3 and 3 to 6, as two loads (byte 3 twice, the same).
        uint32_t low, high;
        std::memcpy(&low, weekend, 4);
        std::memcpy(&high, weekend + 3, 4);
        return mask_of_bytes(low | static_cast<uint64_t>(high) << 24);
    }
    // The mask of seven flag bytes held in the low bytes of a word (the
    // top byte zero), all at once: the top bit of each byte set where the
    // byte is not zero, then those bits gathered into the top byte by one
    // multiplication (byte i's bit lands on bit 56 + i; no two partial
    // products share a bit, so nothing carries into it).
    static constexpr uint32_t mask_of_bytes(uint64_t b) {
        constexpr uint64_t kLow7 = 0x007F7F7F7F7F7F7Full, kHigh = 0x0080808080808080ull;
        const uint64_t nonzero = ((((b & kLow7) + kLow7) | b) & kHigh) >> 7;
        constexpr uint64_t kGather = (1ull << 56) | (1ull << 49) | (1ull << 42) | (1ull << 35) | (1ull << 28) |
                                     (1ull << 21) | (1ull << 14);
        return static_cast<uint32_t>((nonzero * kGather) >> 56) & 0x7F;
    }

    // Position of a day, with w working days per whole week.
    int64_t position(int64_t day, int64_t w) const {
        const int64_t q = floor_div_by<7>(day);
        return q * w + before[day - 7 * q];
    }
    // The same for a valid date, in unsigned 32-bit arithmetic: counted
    // from a block far before the first valid date.
    int64_t valid_position(int64_t day, int64_t w) const {
        constexpr int64_t kBlocks = 20000;  // 140,000 days
        static_assert(civil::kMinDate + 7 * kBlocks > 0 && civil::kMaxDate + 7 * kBlocks < INT32_MAX);
        const auto u = static_cast<uint32_t>(day + 7 * kBlocks);
        const uint32_t q = u / 7;
        return (static_cast<int64_t>(q) - kBlocks) * w + before[u - 7 * q];
    }
    // The working day at a position (count >= 1).
    int64_t day_at(int64_t pos) const {
        // Floor division by the count: within 2^60 positions of the bias
        // (every position a guarded step reaches) as an unsigned
        // multiplication by the count's reciprocal, exact there (the
        // reciprocal's excess over 2^64 / count is at most 1, so the error
        // stays below 1 / count for dividends under 2^64 / 7).
        const uint64_t u = static_cast<uint64_t>(pos - 1) + static_cast<uint64_t>(kBias);
        int64_t q;
        if (u < (uint64_t{1} << 60)) [[likely]] {
            const auto hi = static_cast<uint64_t>((static_cast<unsigned __int128>(u) * reciprocal) >> 64);
            q = static_cast<int64_t>(count == 1 ? u : hi) - bias_quotient;
        } else {
            q = floor_div(pos - 1, count);
        }
        return 7 * q + offset[pos - q * count];
    }
};

// The working week of every weekend, by its mask.
struct WorkWeeks {
    WorkWeek week[128];
    constexpr WorkWeeks() {
        for (uint32_t m = 0; m < 128; ++m) week[m] = WorkWeek(m);
    }
};
inline constexpr WorkWeeks kWorkWeeks{};
inline const WorkWeek& work_week(const uint8_t weekend[7]) { return kWorkWeeks.week[WorkWeek::mask_of(weekend)]; }
// The working week of an interval's weekend flags: the count byte and the
// seven flags that follow it read as one word.
inline const WorkWeek& work_week(const IntervalDesc& d) {
    static_assert(offsetof(IntervalDesc, weekend) == offsetof(IntervalDesc, working_days) + 1);
    static_assert(std::endian::native == std::endian::little);
    uint64_t b;
    std::memcpy(&b, &d.working_days, 8);
    return kWorkWeeks.week[WorkWeek::mask_of_bytes(b >> 8)];
}

// Month index of a civil year and month: 0 = January 1960.
constexpr int64_t month_index(int64_t year, int32_t month) { return 12 * year + month - 23521; }

// Position of a valid date on the unit line of a month-family kind (months;
// thirds of months for TENDAY, halves for SEMIMONTH; retail months for the
// retail kinds) and the length of one interval in those units for multiplier m.
[[gnu::always_inline]] constexpr int64_t month_position(uint32_t kind, int64_t day) {
    const int pattern = retail_index(kind);
    if (pattern >= 0) return retail_position(retail_cycle(pattern), day);
    const civil::wide::MarchDay t = civil::march_day(day);
    if (kind == kIntTenday || kind == kIntSemimonth) {
        // The March-based month and, in the low half, 2141 per day of the
        // month from day 1: the day is past the 10th, 15th or 20th when
        // that half reaches 10, 15 or 20 times 2141.
        const uint32_t n3 = civil::march_month_and_day(t.doy);
        const uint32_t in_month = n3 & 0xFFFF;
        const int64_t k = month_index(t.year, static_cast<int32_t>(n3 >> 16));
        return kind == kIntTenday ? 3 * k + (in_month >= 10 * 2141) + (in_month >= 20 * 2141)
                                  : 2 * k + (in_month >= 15 * 2141);
    }
    // Months counted from March need no split of the year: month 13 of a
    // March-based year is January of the next.
    return month_index(t.year, civil::march_month(t.doy));
}

// The day that opens unit position p of a month-family kind (months;
// thirds of months for TENDAY, halves for SEMIMONTH; retail months), from
// the 400-year tables. Positions of years beyond a trillion from 1960 stand
// for a day far outside the valid dates.
constexpr int64_t month_unit_start(uint32_t kind, int64_t p) {
    constexpr int64_t kFarYears = 1000000000000LL;
    const int64_t per_year = kind == kIntTenday ? 36 : kind == kIntSemimonth ? 24 : 12;
    if (p < per_year * (-kFarYears - 1960)) return -kFarDay;
    if (p >= per_year * (kFarYears - 1960 + 1)) return kFarDay;
    if (kind == kIntTenday) {
        const int64_t k = floor_div_by<3>(p);
        return calendar_month_start(k) + 10 * (p - 3 * k);
    }
    if (kind == kIntSemimonth) {
        const int64_t k = floor_div_by<2>(p);
        return calendar_month_start(k) + 15 * (p - 2 * k);
    }
    const int pattern = retail_index(kind);
    return pattern >= 0 ? retail_start(retail_cycle(pattern), p) : calendar_month_start(p);
}

// The kind whose periods are the units of a month-family kind.
constexpr uint32_t month_unit_kind(uint32_t kind) {
    switch (kind) {
        case kIntTenday: return kIntTenday;
        case kIntSemimonth: return kIntSemimonth;
        case kIntR445Mon: case kIntR445Qtr: case kIntR445Yr: return kIntR445Mon;
        case kIntR454Mon: case kIntR454Qtr: case kIntR454Yr: return kIntR454Mon;
        case kIntR544Mon: case kIntR544Qtr: case kIntR544Yr: return kIntR544Mon;
        default: return kIntMonth;
    }
}

constexpr int64_t month_length(uint32_t kind, int64_t m) {
    switch (kind) {
        case kIntQtr: case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr: return 3 * m;
        case kIntSemiyear: return 6 * m;
        case kIntYear: case kIntR445Yr: case kIntR454Yr: case kIntR544Yr: return 12 * m;
        default: return m;
    }
}

// The ISO year and week (ws) that open the YEARV interval (multiplier m,
// shift s) holding ISO week `w`.
inline void yearv_anchor(const IsoYearWeek& w, int64_t m, int64_t s, int64_t& ys, int64_t& ws) {
    const int64_t r = w.year - 1960 - m * div_length(w.year - 1960, m);
    const int64_t years = floor_div_by<52>(s);
    ws = s - 52 * years + 1;
    ys = w.year - r + years;
    if (ys > w.year || (ys == w.year && ws > w.week)) ys -= m;
}
// Years a YEARV step may reach; beyond them it is refused.
constexpr bool yearv_year_in_range(int64_t year) { return year >= -1000000000000LL && year <= 1000000000000LL; }

// ISO week position of a day for YEARV: 52 per week-year, week 53 counted
// as 52; 0 = week 1 of 1960.
inline int64_t yearv_position(int64_t day) {
    const auto weeks = static_cast<uint32_t>(day - IsoCycle::kFirstMonday) / 7;  // a valid date is after it
    const uint32_t cycle = weeks / IsoCycle::kWeeks;
    return 52 * (IsoCycle::kFirstYear + 400 * static_cast<int64_t>(cycle)) +
           kIsoCycle.yearv[weeks - cycle * IsoCycle::kWeeks] - 101921;
}

// The written name of a kind, or an empty view for a code that is no kind
// (custom intervals are written by their own name).
constexpr std::string_view written_name(uint32_t kind) {
    switch (kind) {
        case kIntNone: return "NONE";
        case kIntObs: return "OBS";
        case kIntSecond: return "SECOND";
        case kIntMinute: return "MINUTE";
        case kIntHour: return "HOUR";
        case kIntDay: return "DAY";
        case kIntWeekday: return "WEEKDAY";
        case kIntWeek: return "WEEK";
        case kIntWeekV: return "WEEKV";
        case kIntTenday: return "TENDAY";
        case kIntSemimonth: return "SEMIMONTH";
        case kIntMonth: return "MONTH";
        case kIntR445Mon: return "R445MON";
        case kIntR454Mon: return "R454MON";
        case kIntR544Mon: return "R544MON";
        case kIntQtr: return "QTR";
        case kIntR445Qtr: return "R445QTR";
        case kIntR454Qtr: return "R454QTR";
        case kIntR544Qtr: return "R544QTR";
        case kIntSemiyear: return "SEMIYEAR";
        case kIntYear: return "YEAR";
        case kIntR445Yr: return "R445YR";
        case kIntR454Yr: return "R454YR";
        case kIntR544Yr: return "R544YR";
        case kIntYearV: return "YEARV";
        default: return {};
    }
}

// The descriptor the parser makes of a kind's written name, with the
// datetime prefix when `dt` is set (not for NONE and OBS).
inline IntervalDesc standard_desc(uint32_t kind, bool dt) {
    IntervalDesc d{};
    const std::string_view name = written_name(kind);
    dt = dt && kind > kIntObs;
    int32_t n = 0;
    if (dt) {
        std::memcpy(d.name, "DT", 2);
        n = 2;
    }
    std::memcpy(d.name + n, name.data(), name.size());
    d.name_length = static_cast<int16_t>(n + static_cast<int32_t>(name.size()));
    d.kind = static_cast<uint8_t>(kind);
    d.multiplier = 1;
    d.state = dt ? kStateSeconds
                 : kind == kIntNone ? kStateNone : kind == kIntObs ? kStateObs : kind < kIntDay ? kStateSeconds : kStateDays;
    if (kind == kIntWeekday) {
        d.working_days = 5;
        d.weekend[0] = 1;
        d.weekend[6] = 1;
    }
    return d;
}

// A working-day interval with the weekend of `from`, named as the parser
// would name "WEEKDAY" with that weekend's day list ("DTWEEKDAY" with `dt`).
inline IntervalDesc weekday_like(const IntervalDesc& from, bool dt) {
    IntervalDesc w = standard_desc(kIntWeekday, dt);
    std::memcpy(w.weekend, from.weekend, sizeof w.weekend);
    w.working_days = from.working_days;
    const bool standard = w.working_days == 5 && w.weekend[0] != 0 && w.weekend[6] != 0;
    if (!standard) {
        int32_t n = w.name_length;
        for (int i = 0; i < 7; ++i) {
            if (w.weekend[i] != 0) w.name[n++] = static_cast<char>('1' + i);
        }
        w.name[n++] = 'W';
        w.name[n] = '\0';
        w.name_length = static_cast<int16_t>(n);
    }
    return w;
}

// Runs a custom-interval operation on an interval record made from d and
// releases the table the operation loaded.
template <typename Op>
inline double with_custom(const IntervalDesc* d, Op op) {
    IntervalSpec spec{};
    spec.desc = *d;
    const double result = op(&spec);
    if (spec.custom != nullptr) zintcus_release(spec.custom);
    return result;
}

// zintnxa_axis of a custom interval aligned to the begins: the begins of the
// periods first, first + 1, ... from the value's, as zintnx2 gives them one
// by one, with the table found once for each run of points and the value
// located once.
void custom_begins(const IntervalDesc* d, double value, double first, int64_t count, double* out);

// Seconds in one unit of a sub-day kind; 0 for any other kind.
constexpr double subday_unit(int kind) {
    return kind == kIntSecond ? 1.0 : kind == kIntMinute ? 60.0 : kind == kIntHour ? 3600.0 : 0.0;
}

// Length and start offset of a sub-day interval in seconds: the starts are
// the seconds t with t + offset a multiple of the length.
struct SubdayLine {
    double length, offset;
    explicit SubdayLine(const IntervalDesc* d) {
        const double unit = subday_unit(d->kind);
        const double m = d->multiplier < 1 ? 1.0 : static_cast<double>(d->multiplier);
        length = m * unit;
        const double a = static_cast<double>(d->shift) * unit;
        offset = a != 0.0 ? length - a : 0.0;
    }
    // The plain interval of a kind.
    explicit SubdayLine(int kind) : length(1.0 * subday_unit(kind)), offset(0.0) {}
    // The start n intervals from that of second v (a whole number).
    double start(double v, double n) const { return (floor_exact((v + offset) / length) + n) * length - offset; }
    // Interval starts passed from second `from` to second `to`.
    double count(double from, double to) const {
        return floor_exact((to + offset) / length) - floor_exact((from + offset) / length);
    }
};

}  // namespace qor::interval_detail
