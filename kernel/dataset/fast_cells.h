// Short ways to the values of the commonest cells, each giving exactly what
// the general readers of host/cells.h give.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/cells.h"
#include "host/civil.h"

namespace qor::kernel::dataset_values {

inline constexpr std::size_t kSmallWholeDigits = 15;  // below 2^53: a double holds it exactly

// A cell of 1 to 15 decimal digits and nothing else: its value, which
// read_cell gives for it whatever the kind (it is no ISO text). False for
// any other cell, which read_cell is to read.
inline bool small_whole(std::string_view t, double& out) {
    if (t.empty() || t.size() > kSmallWholeDigits) return false;
    int64_t v = 0;
    for (const char c : t) {
        const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
        if (digit > 9) return false;
        v = v * 10 + digit;
    }
    out = static_cast<double>(v);
    return true;
}

// ISO dates of a column read with the month of the date before: the cells
// of a column of dates mostly share their year and month with the cell
// above them, and then only the day's two digits need reading.
class MonthMemo {
public:
    // parse_iso_date(t, day), with what the last date read says of t's month.
    bool parse_date(std::string_view t, int64_t& day) {
        if (same_month(t, day)) return true;
        if (!cells::parse_iso_date(t, day)) return false;
        remember(t, day);
        return true;
    }

private:
    // A date's day number is its month's first day's plus the day of the
    // month less one, by either formulation of civil::days_from_civil.
    bool same_month(std::string_view t, int64_t& day) const {
        if (days_ == 0 || t.size() != kDateChars || std::memcmp(t.data(), prefix_, kPrefixChars) != 0) return false;
        const unsigned tens = static_cast<unsigned char>(t[8]) - unsigned{'0'};
        const unsigned ones = static_cast<unsigned char>(t[9]) - unsigned{'0'};
        if (tens > 9 || ones > 9) return false;
        const int32_t d = static_cast<int32_t>(tens * 10 + ones);
        if (d < 1 || d > days_) return false;
        day = first_day_ + (d - 1);
        return true;
    }

    // t, which parse_iso_date read as day: YYYY-MM-DD, a valid date.
    void remember(std::string_view t, int64_t day) {
        const auto digit = [&](std::size_t i) { return static_cast<int32_t>(t[i] - '0'); };
        const int64_t year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
        const int32_t month = digit(5) * 10 + digit(6);
        std::memcpy(prefix_, t.data(), kPrefixChars);
        first_day_ = day - (digit(8) * 10 + digit(9) - 1);
        days_ = civil::days_in_month(year, month);
    }

    static constexpr std::size_t kDateChars = 10;    // YYYY-MM-DD
    static constexpr std::size_t kPrefixChars = 8;   // YYYY-MM-
    char prefix_[kPrefixChars] = {};
    int64_t first_day_ = 0;   // of the month remembered
    int32_t days_ = 0;        // its length; 0 while none is
};

}  // namespace qor::kernel::dataset_values
