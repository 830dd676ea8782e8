#include "host/cells.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/civil.h"
#include "host/missing.h"

namespace qor::cells {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int64_t& out) {
    if (pos + n > s.size()) return false;
    int64_t v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// A number that from_chars found beyond the range of doubles: an infinity
// when its decimal exponent is positive, else a zero, each of the text's
// sign (what rounding to the nearest double gives). s is a well-formed
// decimal number.
double beyond_range(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    // The position of the first significant digit relative to the point.
    int64_t magnitude = 0;
    bool seen = false;
    bool after_point = false;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        const char c = s[i];
        if (c == '.') {
            after_point = true;
        } else if (!seen && c == '0') {
            if (after_point) --magnitude;
        } else {
            seen = true;
            if (!after_point) ++magnitude;
        }
    }
    int64_t exponent = 0;
    if (i < s.size()) {
        std::size_t k = i + 1;
        const bool minus = k < s.size() && s[k] == '-';
        if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
        for (; k < s.size(); ++k)
            if (exponent < (int64_t{1} << 40)) exponent = exponent * 10 + (s[k] - '0');
        if (minus) exponent = -exponent;
    }
    const double big = seen && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -big : big;
}

}  // namespace

bool parse_iso_date(std::string_view s, int64_t& day) {
    int64_t y, m, d;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return false;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > civil::days_in_month(y, static_cast<int32_t>(m))) return false;
    day = civil::days_from_civil(y, static_cast<int32_t>(m), static_cast<int32_t>(d));
    return true;
}

bool parse_iso_time(std::string_view s, double& seconds) {
    int64_t h, m;
    if (s.size() < 5 || s[2] != ':' || !digits(s, 0, 2, h) || !digits(s, 3, 2, m)) return false;
    if (h > 23 || m > 59) return false;
    double sec = 0;
    if (s.size() > 5) {
        if (s[5] != ':' || s.size() < 8) return false;
        int64_t whole_s;
        if (!digits(s, 6, 2, whole_s) || whole_s > 59) return false;
        if (s.size() > 8) {
            if (s[8] != '.' || s.size() == 9) return false;
            for (std::size_t i = 9; i < s.size(); ++i)
                if (s[i] < '0' || s[i] > '9') return false;
            auto r = std::from_chars(s.data() + 6, s.data() + s.size(), sec);
            if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
        } else {
            sec = static_cast<double>(whole_s);
        }
    }
    seconds = static_cast<double>(h * 3600 + m * 60) + sec;
    return true;
}

bool parse_iso_datetime(std::string_view s, double& seconds) {
    if (s.size() < 16 || (s[10] != 'T' && s[10] != ' ')) return false;
    int64_t day;
    double tod;
    if (!parse_iso_date(s.substr(0, 10), day) || !parse_iso_time(s.substr(11), tod)) return false;
    seconds = static_cast<double>(day * civil::kSecondsPerDay) + tod;
    return true;
}

bool read_cell(std::string_view cell, Kind kind, double& out) {
    std::string_view s = trim(cell);
    if (s.empty()) {
        out = misschar('.');
        return true;
    }
    if (s[0] == '.') {
        if (s.size() == 1) {
            out = misschar('.');
            return true;
        }
        if (s.size() == 2) {
            const char c = s[1];
            if (c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                out = misschar(c);
                return true;
            }
        }
    }
    if (kind != Kind::Number && s.size() >= 5) {
        if (kind == Kind::Date) {
            int64_t day;
            if (parse_iso_date(s, day)) {
                out = static_cast<double>(day);
                return true;
            }
        } else if (kind == Kind::Datetime) {
            int64_t day;
            if (parse_iso_datetime(s, out)) return true;
            if (parse_iso_date(s, day)) {
                out = static_cast<double>(day * civil::kSecondsPerDay);
                return true;
            }
        } else if (parse_iso_time(s, out)) {
            return true;
        }
    }
    if (s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    // Up to 15 digits make a whole number below 2^53, which a double holds
    // exactly: the same value the general conversion gives.
    if (s.size() <= 15) {
        int64_t whole = 0;
        std::size_t i = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') whole = whole * 10 + (s[i++] - '0');
        if (i == s.size()) {
            out = static_cast<double>(whole);
            return true;
        }
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    if (r.ptr != s.data() + s.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // A number beyond the range of doubles rounds as IEEE arithmetic
        // does: to an infinity, or to a zero of its sign.
        out = beyond_range(s);
        return true;
    }
    if (r.ec != std::errc()) return false;
    // A NaN read from a file ("nan") is the ordinary missing value, as the
    // writer writes every NaN that is not a coded missing value.
    if (std::isnan(out)) out = misschar('.');
    return true;
}

}  // namespace qor::cells
