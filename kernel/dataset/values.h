// Cell values of data-set files: missing values, numbers and ISO 8601
// dates, times and datetimes, read and written exactly.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/cells.h"
#include "host/civil.h"
#include "host/missing.h"

namespace qor::kernel::dataset_values {

// Missing values are those of host/missing.h.

// Kinds of a numeric column's values, by its format's category.
using Kind = cells::Kind;

// Reading cells (host/cells.h).
using cells::read_cell;
using cells::parse_iso_date;
using cells::parse_iso_time;
using cells::parse_iso_datetime;

// Writes a numeric value so that read_cell gives back the same bits:
// missing values as their code, numbers as the shortest text that reads
// back to the same double, dates, times and datetimes in ISO 8601 when
// ISO 8601 can show them (whole days; times and datetimes with or without
// a fraction of a second; in range), else as numbers.
void write_cell(double v, Kind kind, std::string& out);

// Shortest round-tripping text of a finite double.
void number_chars(double v, std::string& out);

// Day numbers of the first and last days ISO 8601 dates are written for
// (0001-01-01 and 9999-12-31), as doubles.
inline constexpr double kFirstIsoDayValue = static_cast<double>(civil::days_from_civil(1, 1, 1));
inline constexpr double kLastIsoDayValue = static_cast<double>(civil::days_from_civil(9999, 12, 31));

// The ISO text (YYYY-MM-DD, 10 characters) of a day number of the years 1
// to 9999, written at `out`; the end is returned.
char* date_chars(int64_t day, char* out);

// A whole number of at most five digits is shortest in its plain digits
// (the exponent form takes five characters at least, and a tie goes to
// the plain form). Writes such a number at `out` (room for 8 characters)
// and returns the end; null for any other value (NaN and -0 included).
inline char* small_whole_chars(double v, char* out) {
    // 0 and 1 first: the values of indicator columns.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (bits == 0 || bits == 0x3FF0000000000000u) {
        *out = bits == 0 ? '0' : '1';
        return out + 1;
    }
    if (!(v > -100000.0 && v < 100000.0)) return nullptr;
    const auto whole = static_cast<int32_t>(v);
    if (static_cast<double>(whole) != v || (whole == 0 && std::signbit(v))) return nullptr;
    if (whole >= 0 && whole <= 9) {
        *out = static_cast<char>('0' + whole);
        return out + 1;
    }
    return std::to_chars(out, out + 8, whole).ptr;
}

// Without leading blanks and tabs, and trailing blanks, tabs and carriage
// returns.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace qor::kernel::dataset_values
