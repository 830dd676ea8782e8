// A brute-force oracle of interval starts, built on the standard library's
// calendar: a day is a start when it opens a base unit (month, ISO week,
// retail month, working day...) whose position is the shift modulo the
// interval length. It shares nothing with the engine but the definitions.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "interval/interval.h"

namespace qor::test {

// Gives a remainder in [0, b) for a positive b, so that days before day 0 still test correctly:
// fmod64(-3, 7) is 4, where % alone gives -3.
inline int64_t fmod64(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

struct CivilDay {
    int64_t year;
    int month, day;
    int iso_year, iso_week, iso_weekday;  // ISO week date, 1 = Monday
    int weekday;                          // 0 = Sunday
};

// Day t is counted from 1 January 1960, which is day 0. The ISO year is the year of the Thursday
// in the same Monday-based week, and the week number is that Thursday's day of year divided by 7,
// plus 1: a Thursday on 8 January gives 7 / 7 + 1 = 2.
inline CivilDay civil_day(int64_t t) {
    using namespace std::chrono;
    const sys_days d = sys_days{1960y / January / 1} + days{t};
    const year_month_day ymd{d};
    const weekday wd{d};
    const sys_days thursday = d - days{wd.iso_encoding() - 1} + days{3};
    const year_month_day ty{thursday};
    return CivilDay{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(ty.year()),
                    static_cast<int>((thursday - sys_days{ty.year() / January / 1}).count() / 7 + 1),
                    static_cast<int>(wd.iso_encoding()), static_cast<int>(wd.c_encoding())};
}

// Sorted interval starts of a day interval within [lo, hi].
inline std::vector<int64_t> oracle_starts(const IntervalDesc& d, int64_t lo, int64_t hi) {
    // For each retail family, kRetail lists the zero-based ISO week on which each of the 12 months
    // begins. A month begins where iso_week equals an entry plus 1.
    static constexpr int kRetail[3][12] = {
        {0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47},
        {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48},
        {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48},
    };
    const int64_t m = d.multiplier, s = d.shift;
    // Working-day position of lo - 1, counted from day 0.
    int64_t n = 0;
    auto works = [&](int64_t t) { return d.weekend[civil_day(t).weekday] == 0; };
    // Working days are numbered from day 0. For lo = 1 both loops are skipped and n stays 0, so a
    // working day 1 then gets position 1.
    if (d.kind == kIntWeekday) {
        if (lo - 1 >= 0) {
            for (int64_t t = 1; t <= lo - 1; ++t) n += works(t);
        } else {
            for (int64_t t = lo; t <= 0; ++t) n -= works(t);
        }
    }
    std::vector<int64_t> out;
    for (int64_t t = lo; t <= hi; ++t) {
        const CivilDay c = civil_day(t);
        // Months are counted from January 1960, since 12 * 1960 + 1 is 23521.
        const int64_t k = 12 * c.year + c.month - 23521;
        bool boundary = true;
        int64_t pos = t, length = m;
        switch (d.kind) {
            case kIntDay: break;
            // With these offsets, day -5 is position 0 for WEEK and day -4 is position 0 for
            // WEEKV.
            case kIntWeek: pos = t + 5; length = 7 * m; break;
            case kIntWeekV: pos = t + 4; length = 7 * m; break;
            case kIntWeekday: {
                const bool w = d.weekend[c.weekday] == 0;
                n += w;
                boundary = w;
                pos = n;
                break;
            }
            case kIntTenday:
                boundary = c.day == 1 || c.day == 11 || c.day == 21;
                // A month holds three positions, one per third. Day 15 of month k has position 3k
                // + 1.
                pos = 3 * k + (c.day > 10) + (c.day > 20);
                break;
            case kIntSemimonth:
                boundary = c.day == 1 || c.day == 16;
                pos = 2 * k + (c.day > 15);
                break;
            case kIntMonth: case kIntQtr: case kIntSemiyear: case kIntYear:
                boundary = c.day == 1;
                pos = k;
                length = m * (d.kind == kIntQtr ? 3 : d.kind == kIntSemiyear ? 6 : d.kind == kIntYear ? 12 : 1);
                break;
            case kIntYearV:
                // Weeks are counted from ISO week 1 of 1960, since 52 * 1960 + 1 is 101921. Week
                // 53 gets the same position as week 1 of the next ISO year, so it is kept from
                // being a boundary.
                boundary = c.iso_weekday == 1 && c.iso_week != 53;
                pos = 52 * c.iso_year + c.iso_week - 101921;
                length = 52 * m;
                break;
            default: {
                // Retail kinds.
                const int family = d.kind <= kIntR544Mon ? d.kind - kIntR445Mon
                                   : d.kind <= kIntR544Qtr ? d.kind - kIntR445Qtr
                                                           : d.kind - kIntR445Yr;
                int month = 0;
                // month stays 0 when no retail month begins on this ISO week.
                for (int j = 0; j < 12; ++j) {
                    if (c.iso_week == kRetail[family][j] + 1) month = j + 1;
                }
                boundary = c.iso_weekday == 1 && month != 0;
                pos = 12 * static_cast<int64_t>(c.iso_year) + month - 23521;
                length = m * (d.kind >= kIntR445Yr ? 12 : d.kind >= kIntR445Qtr ? 3 : 1);
                break;
            }
        }
        // A day is a start only when it opens a base unit and its position, less the shift, is a
        // multiple of the period length.
        if (boundary && fmod64(pos - s, length) == 0) out.push_back(t);
    }
    return out;
}

}  // namespace qor::test
