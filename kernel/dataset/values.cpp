/*
 * Turns one numeric cell into text that read_cell reads back to the same bits. Non-finite values
 * become "inf", "-inf" or a missing code. Whole values of date, time and datetime columns become
 * ISO text when in range. Non-whole times and datetimes get the fewest decimals that round-trip.
 * Anything else goes to number_chars.
 */
#include "kernel/dataset/values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/civil.h"

namespace qor::kernel::dataset_values {

namespace {

// Integer forms of the day bounds, so the datetime upper bound can add one day.
constexpr auto kFirstIsoDay = static_cast<int64_t>(kFirstIsoDayValue);
constexpr auto kLastIsoDay = static_cast<int64_t>(kLastIsoDayValue);

// Comparing raw bits tells -0 from 0, which a double comparison would not.
uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// Expects 0 to 99; for example 7 gives "07".
void put2(std::string& out, int64_t v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void put_date(std::string& out, int64_t day) {
    char text[10];
    out.append(text, date_chars(day, text));
}

// Expects seconds in [0, 86400); for example 37845 gives "10:30:45".
void put_tod(std::string& out, int64_t s) {
    put2(out, s / 3600);
    out.push_back(':');
    put2(out, s / 60 % 60);
    out.push_back(':');
    put2(out, s % 60);
}

// -0 is not whole here, so it reaches number_chars and keeps its sign.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v) && !(v == 0 && std::signbit(v)); }

}  // namespace

// The year is written as two two-digit halves, so only years 1 to 9999 fit the ten characters.
char* date_chars(int64_t day, char* out) {
    const auto c = civil::civil_from_days(day);
    const auto two = [](char* p, int64_t v) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
    };
    two(out, c.year / 100);
    two(out + 2, c.year % 100);
    out[4] = '-';
    two(out + 5, c.month);
    out[7] = '-';
    two(out + 8, c.day);
    return out + 10;
}

// Plain digits for small whole numbers first, otherwise the shortest round-tripping form from
// to_chars.
void number_chars(double v, std::string& out) {
    char buf[40];
    if (char* end = small_whole_chars(v, buf)) {
        out.append(buf, end);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void write_cell(double v, Kind kind, std::string& out) {
    if (is_not_finite(v)) {
        if (std::isinf(v)) {
            out += v > 0 ? "inf" : "-inf";
            return;
        }
        // Index 1 writes "._", index 3 and above a letter (4 gives ".B"), and any other index a
        // bare ".".
        const int k = MissingIndex(v);
        out.push_back('.');
        if (k == 1) out.push_back('_');
        else if (k >= 3) out.push_back(static_cast<char>('A' + k - 3));
        return;
    }
    // Whole dates, times or datetimes outside their range skip the else-if and end in
    // number_chars.
    if (kind != Kind::Number && whole(v)) {
        if (kind == Kind::Date) {
            if (v >= static_cast<double>(kFirstIsoDay) && v <= static_cast<double>(kLastIsoDay)) {
                put_date(out, static_cast<int64_t>(v));
                return;
            }
        } else if (kind == Kind::Datetime) {
            // The upper bound is exclusive: midnight after the last day.
            const double lo = static_cast<double>(kFirstIsoDay) * civil::kSecondsPerDayDouble;
            const double hi = static_cast<double>(kLastIsoDay + 1) * civil::kSecondsPerDayDouble;
            if (v >= lo && v < hi) {
                const int64_t s = static_cast<int64_t>(v);
                // Floor division keeps the time of day in [0, 86400) for seconds before day zero.
                put_date(out, civil::floor_div(s, civil::kSecondsPerDay));
                out.push_back('T');
                put_tod(out, civil::floor_mod(s, civil::kSecondsPerDay));
                return;
            }
        } else if (v >= 0 && v < civil::kSecondsPerDayDouble) {
            put_tod(out, static_cast<int64_t>(v));
            return;
        }
    } else if ((kind == Kind::Datetime || kind == Kind::Time) && std::isfinite(v) &&
               v >= (kind == Kind::Time ? 0.0 : static_cast<double>(kFirstIsoDay) * civil::kSecondsPerDayDouble) &&
               v < (kind == Kind::Time ? civil::kSecondsPerDayDouble
                                       : static_cast<double>(kLastIsoDay + 1) * civil::kSecondsPerDayDouble)) {
        // Fractions of a second follow the seconds ("10:30:00.25"), when
        // that text reads back to the same value (it nearly always does).
        const double day = kind == Kind::Datetime ? std::floor(v / civil::kSecondsPerDayDouble) : 0.0;
        const double tod = v - day * civil::kSecondsPerDayDouble;
        const double sec = std::floor(tod);
        // Whole values were handled above, so only a real fraction of a second reaches here.
        if (sec >= 0 && sec < civil::kSecondsPerDayDouble && tod - sec > 0) {
            // The place to cut back to if no fraction round-trips.
            const std::size_t mark = out.size();
            if (kind == Kind::Datetime) {
                put_date(out, static_cast<int64_t>(day));
                out.push_back('T');
            }
            put_tod(out, static_cast<int64_t>(sec));
            const std::size_t whole_end = out.size();
            // The fewest decimals that read back to the same value.
            for (int decimals = 1; decimals <= 17; ++decimals) {
                char frac[32];
                const auto r = std::to_chars(frac, frac + sizeof frac, tod - sec, std::chars_format::fixed, decimals);
                // Rounding up can give "1.0" or more, which cannot follow the seconds, so that
                // precision is skipped.
                if (r.ec != std::errc() || frac[0] != '0' || frac[1] != '.') continue;
                out.resize(whole_end);
                out.append(frac + 1, r.ptr);
                double back;
                // For 37800.25 as a time, ".2" reads back as 37800.2, but ".25" matches.
                if (read_cell(std::string_view(out).substr(mark), kind, back) && bits_of(back) == bits_of(v)) return;
            }
            // When no precision up to 17 digits round-trips, the cell is written as a plain
            // number.
            out.resize(mark);
        }
    }
    number_chars(v, out);
}

}  // namespace qor::kernel::dataset_values
