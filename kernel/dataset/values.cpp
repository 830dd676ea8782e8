#include "kernel/dataset/values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/civil.h"
#include "kernel/platform.h"

namespace qor::kernel::dsv {

namespace {

constexpr int64_t kFirstIsoDay = civil::days_from_civil(1, 1, 1);
constexpr int64_t kLastIsoDay = civil::days_from_civil(9999, 12, 31);

uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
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

void put2(std::string& out, int64_t v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void put_date(std::string& out, int64_t day) {
    char text[10];
    out.append(text, date_chars(day, text));
}

void put_tod(std::string& out, int64_t s) {
    put2(out, s / 3600);
    out.push_back(':');
    put2(out, s / 60 % 60);
    out.push_back(':');
    put2(out, s % 60);
}

bool whole(double v) { return std::isfinite(v) && v == std::floor(v) && !(v == 0 && std::signbit(v)); }

}  // namespace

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

char* iso_date_chars(double v, char* out) {
    if (!(v >= static_cast<double>(kFirstIsoDay) && v <= static_cast<double>(kLastIsoDay))) return nullptr;
    const auto day = static_cast<int64_t>(v);
    if (static_cast<double>(day) != v || (day == 0 && std::signbit(v))) return nullptr;
    return date_chars(day, out);
}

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

void number_chars(double v, std::string& out) {
    char buf[40];
    if (char* end = small_whole_chars(v, buf)) {
        out.append(buf, end);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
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
        out = platform::read_double_c(std::string(s));
        return true;
    }
    if (r.ec != std::errc()) return false;
    // A NaN read from a file ("nan") is the ordinary missing value, as the
    // writer writes every NaN that is not a coded missing value.
    if (std::isnan(out)) out = misschar('.');
    return true;
}

void write_cell(double v, Kind kind, std::string& out) {
    if (is_not_finite(v)) {
        if (std::isinf(v)) {
            out += v > 0 ? "inf" : "-inf";
            return;
        }
        const int k = MissingIndex(v);
        out.push_back('.');
        if (k == 1) out.push_back('_');
        else if (k >= 3) out.push_back(static_cast<char>('A' + k - 3));
        return;
    }
    if (kind != Kind::Number && whole(v)) {
        if (kind == Kind::Date) {
            if (v >= static_cast<double>(kFirstIsoDay) && v <= static_cast<double>(kLastIsoDay)) {
                put_date(out, static_cast<int64_t>(v));
                return;
            }
        } else if (kind == Kind::Datetime) {
            const double lo = static_cast<double>(kFirstIsoDay) * 86400.0;
            const double hi = static_cast<double>(kLastIsoDay + 1) * 86400.0;
            if (v >= lo && v < hi) {
                const int64_t s = static_cast<int64_t>(v);
                put_date(out, civil::floor_div(s, civil::kSecondsPerDay));
                out.push_back('T');
                put_tod(out, civil::floor_mod(s, civil::kSecondsPerDay));
                return;
            }
        } else if (v >= 0 && v < 86400.0) {
            put_tod(out, static_cast<int64_t>(v));
            return;
        }
    } else if ((kind == Kind::Datetime || kind == Kind::Time) && std::isfinite(v) &&
               v >= (kind == Kind::Time ? 0.0 : static_cast<double>(kFirstIsoDay) * 86400.0) &&
               v < (kind == Kind::Time ? 86400.0 : static_cast<double>(kLastIsoDay + 1) * 86400.0)) {
        // Fractions of a second follow the seconds ("10:30:00.25"), when
        // that text reads back to the same value (it nearly always does).
        const double day = kind == Kind::Datetime ? std::floor(v / 86400.0) : 0.0;
        const double tod = v - day * 86400.0;
        const double sec = std::floor(tod);
        if (sec >= 0 && sec < 86400.0 && tod - sec > 0) {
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
                if (r.ec != std::errc() || frac[0] != '0' || frac[1] != '.') continue;
                out.resize(whole_end);
                out.append(frac + 1, r.ptr);
                double back;
                if (read_cell(std::string_view(out).substr(mark), kind, back) && bits_of(back) == bits_of(v)) return;
            }
            out.resize(mark);
        }
    }
    number_chars(v, out);
}

}  // namespace qor::kernel::dsv
