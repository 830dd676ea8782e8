// The format registry and the rendering of values with a format.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/civil.h"
#include "kernel/dataset/formats.h"
#include "kernel/log.h"

namespace qor::kernel {

namespace formats {

namespace {

// Month abbreviations are upper-case because read_day compares them with upper-cased input; the
// full month names and the day names, which start on Sunday, serve WEEKDATX.
constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Formats are numbered from 1 and informats from 101, so every id is unique; these numbers are
// what record.id and by_id carry, and reordering the enum changes them.
enum Id : int32_t {
    kBest = 1, kF, kD, kDate, kDtDate, kDatetime, kTime, kWeekdatx, kDtWkdatx, kWeekv, kDtWeekv,
    kMonyy, kDtMonyy, kYyqc, kDtYyqc, kYear, kDtYear, kInt, kChar, kDollar,
    kInInt = 101, kInDate, kInDatetime
};

// Copies the shape into the host record with decimals 0 and blank-pads the name into padded;
// memcpy copies strlen(name) bytes unchecked, so a name must stay under 32 bytes.
Format make(int32_t id, const char* name, char kind, int16_t w, int16_t sw, int16_t minw, int16_t maxw, int32_t cat) {
    Format f{};
    f.id = id;
    f.name = name;
    f.kind = kind;
    f.width = w;
    f.short_width = sw;
    f.min_width = minw;
    f.max_width = maxw;
    f.category = cat;
    f.record.kind = kind;
    f.record.width = w;
    f.record.short_width = sw;
    f.record.decimals = 0;
    f.record.id = id;
    f.record.category = cat;
    std::memset(f.padded, ' ', sizeof f.padded);
    std::memcpy(f.padded, name, std::strlen(name));
    return f;
}

// A function-local static built on first use, so the pointers that find and by_id return stay
// valid for the program's life; INT, DATE and DATETIME appear twice, told apart by kind.
const std::array<Format, 23>& registry() {
    static const std::array<Format, 23> r = {
        make(kBest, "BEST", 'F', 12, 12, 1, 32, kCatNumeric),
        make(kF, "F", 'F', 12, 12, 1, 32, kCatNumeric),
        make(kD, "D", 'F', 9, 7, 1, 32, kCatNumeric),
        make(kDate, "DATE", 'F', 9, 7, 5, 11, kCatDate),
        make(kDtDate, "DTDATE", 'F', 9, 7, 5, 9, kCatDatetime),
        make(kDatetime, "DATETIME", 'F', 16, 16, 7, 40, kCatDatetime),
        make(kTime, "TIME", 'F', 8, 8, 2, 20, kCatTime),
        make(kWeekdatx, "WEEKDATX", 'F', 17, 15, 3, 37, kCatDate),
        make(kDtWkdatx, "DTWKDATX", 'F', 17, 15, 3, 37, kCatDatetime),
        make(kWeekv, "WEEKV", 'F', 9, 7, 3, 200, kCatDate),
        make(kDtWeekv, "DTWEEKV", 'F', 9, 7, 3, 200, kCatDatetime),
        make(kMonyy, "MONYY", 'F', 7, 5, 5, 7, kCatDate),
        make(kDtMonyy, "DTMONYY", 'F', 7, 5, 5, 7, kCatDatetime),
        make(kYyqc, "YYQC", 'F', 6, 4, 4, 10, kCatDate),
        make(kDtYyqc, "DTYYQC", 'F', 6, 4, 4, 6, kCatDatetime),
        make(kYear, "YEAR", 'F', 4, 2, 2, 32, kCatDate),
        make(kDtYear, "DTYEAR", 'F', 4, 2, 2, 4, kCatDatetime),
        make(kInt, "INT", 'F', 12, 12, 1, 32, kCatNumeric),
        make(kChar, "$CHAR", 'F', 8, 8, 1, 32767, kCatCharacter),
        make(kDollar, "$", 'F', 8, 8, 1, 32767, kCatCharacter),
        make(kInInt, "INT", 'I', 12, 12, 1, 32, kCatNumeric),
        make(kInDate, "DATE", 'I', 9, 7, 5, 32, kCatDate),
        make(kInDatetime, "DATETIME", 'I', 18, 16, 13, 40, kCatDatetime),
    };
    return r;
}

// ASCII-only upper-casing that does not depend on the C locale.
char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends the last two decimal digits of v, zero-padded: 7 gives "07" and 2024 gives "24"; v must
// not be negative.
void put2(std::string& s, int64_t v) {
    s.push_back(static_cast<char>('0' + (v / 10) % 10));
    s.push_back(static_cast<char>('0' + v % 10));
}

// Short years keep two digits through floor_mod, which keeps a negative year's digits in 0..99.
std::string year_text(int64_t y, bool four) {
    if (four) return std::to_string(y);
    std::string s;
    put2(s, civil::floor_mod(y, 100));
    return s;
}

// A datetime is seconds, floored to whole days with the remainder as secs: -1 gives day -1 and
// secs 86399. A date is floored to a day. Non-finite values and days outside civil's range give
// false.
bool day_of(double v, bool datetime, int64_t& day, int64_t& secs) {
    if (!std::isfinite(v)) return false;
    if (datetime) {
        const double d = std::floor(v / civil::kSecondsPerDayDouble);
        if (d < static_cast<double>(civil::kMinDate) || d > static_cast<double>(civil::kMaxDate)) return false;
        day = static_cast<int64_t>(d);
        secs = static_cast<int64_t>(std::floor(v - d * civil::kSecondsPerDayDouble));
        // Rounding in v - d*86400 can reach a full day for values just below a day boundary; the
        // clamp keeps such a value at 23:59:59.
        if (secs >= civil::kSecondsPerDay) secs = civil::kSecondsPerDay - 1;
        return true;
    }
    const double d = std::floor(v);
    if (d < static_cast<double>(civil::kMinDate) || d > static_cast<double>(civil::kMaxDate)) return false;
    day = static_cast<int64_t>(d);
    secs = 0;
    return true;
}

// number_text is kept when it fits; otherwise %G is tried with 15 down to 1 significant digits, so
// 123456789 at width 5 ends at "1E+08". When nothing fits, the too-long text is returned and
// render fills the field with asterisks.
std::string best(double v, int w) {
    std::string s = number_text(v);
    if (static_cast<int>(s.size()) <= w) return s;
    char buf[64];
    for (int p = 15; p >= 1; --p) {
        std::snprintf(buf, sizeof buf, "%.*G", p, v);
        if (static_cast<int>(std::strlen(buf)) <= w) return buf;
    }
    return s;
}

// Width 9 gives 05JAN2024, 7 gives 05JAN24, 11 and more 05-JAN-2024, and below 7 only 05JAN.
std::string date_text(int64_t day, int w) {
    const auto c = civil::civil_from_days(day);
    std::string s;
    put2(s, c.day);
    if (w >= 11) s.push_back('-');
    s += kMonths[c.month - 1];
    if (w >= 11) s.push_back('-');
    if (w >= 7) s += year_text(c.year, w >= 9);
    return s;
}

// Indexes kDayNames with weekday less one, so weekday must count Sunday as 1. At the default width
// 17 the full "Friday, 5 January 2024" does not fit and "Fri, 5 Jan 2024" does.
std::string weekdatx(int64_t day, int w) {
    const auto c = civil::civil_from_days(day);
    const int wd = civil::weekday(day) - 1;
    const std::string d = std::to_string(c.day);
    std::string full = std::string(kDayNames[wd]) + ", " + d + " " + kMonthNames[c.month - 1] + " " + std::to_string(c.year);
    if (static_cast<int>(full.size()) <= w) return full;
    std::string mon = kMonthNames[c.month - 1];
    std::string abbr = std::string(kDayNames[wd]).substr(0, 3) + ", " + d + " " + mon.substr(0, 3) + " ";
    if (static_cast<int>(abbr.size() + 4) <= w) return abbr + std::to_string(c.year);
    if (static_cast<int>(abbr.size() + 2) <= w) return abbr + year_text(c.year, false);
    return std::string(kDayNames[wd]).substr(0, static_cast<std::size_t>(std::min(w, 3)));
}

// Width 11 and more gives 2024-W01-01, 9 gives 2024W0101, 7 gives 24W0101, 5 gives 24W01, and
// anything narrower W01.
std::string weekv(int64_t day, int w) {
    const civil::IsoWeek iso = civil::iso_week(day);
    const int iso_dow = iso.weekday;  // Monday 1 .. Sunday 7
    const int64_t iy = iso.year;
    const int64_t week = iso.week;
    std::string s;
    if (w >= 11) {
        s = std::to_string(iy) + "-W";
        put2(s, week);
        s += "-0";
        s += static_cast<char>('0' + iso_dow);
    } else if (w >= 9) {
        s = std::to_string(iy) + "W";
        put2(s, week);
        s += "0";
        s += static_cast<char>('0' + iso_dow);
    } else if (w >= 7) {
        s = year_text(iy, false) + "W";
        put2(s, week);
        s += "0";
        s += static_cast<char>('0' + iso_dow);
    } else if (w >= 5) {
        s = year_text(iy, false) + "W";
        put2(s, week);
    } else {
        s.assign(1, 'W');
        put2(s, week);
    }
    return s;
}

// A four-digit year from width 18, then hours from 10, minutes from 13 and seconds from 16: width
// 16 gives 05JAN24:13:45:30 and width 18 gives 05JAN2024:13:45:30.
std::string datetime_text(int64_t day, int64_t secs, int w) {
    std::string s = date_text(day, w >= 18 ? 9 : 7);
    if (w >= 10) {
        s.push_back(':');
        put2(s, secs / 3600);
    }
    if (w >= 13) {
        s.push_back(':');
        put2(s, secs / 60 % 60);
    }
    if (w >= 16) {
        s.push_back(':');
        put2(s, secs % 60);
    }
    return s;
}

// Hours are not wrapped at 24, so 90061 gives 25:01:01; below width 8 (but not 0) the seconds are
// dropped. The magnitude is floored and the sign kept, so -0.5 gives -0:00:00.
std::string time_text(double v, int w) {
    const bool neg = v < 0;
    const double a = std::floor(std::fabs(v));
    // Beyond 9e15 the seconds are left to best, which keeps t within int64_t.
    if (a > 9e15) return best(v, w);
    const int64_t t = static_cast<int64_t>(a);
    std::string s = neg ? "-" : "";
    s += std::to_string(t / 3600);
    s.push_back(':');
    put2(s, t / 60 % 60);
    if (w >= 8 || w == 0) {
        s.push_back(':');
        put2(s, t % 60);
    }
    return s;
}

// The text of a value before padding; empty when the format cannot show it.
std::string body(const Format* f, double v, int w, int d) {
    // Values that is_not_finite flags bypass every format.
    if (is_not_finite(v)) return number_text(v);
    // Datetime formats read v as seconds, all others as days; this chooses day_of's split below.
    const bool dt = f->category == kCatDatetime;
    int64_t day = 0, secs = 0;
    switch (f->id) {
        case kBest:
        case kD:
        case kChar:
        case kDollar:
            return best(v, w);
        case kF: {
            // Whole values below 1e15 without decimals print through %.0f. Otherwise decimals are
            // capped at 30 and a negative count means 0, so F with d=2 shows 3.14159 as 3.14; 400
            // bytes hold the widest double at 30 decimals.
            if (d <= 0 && v == std::floor(v) && std::fabs(v) < 1e15) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.0f", v);
                return buf;
            }
            char buf[400];
            std::snprintf(buf, sizeof buf, "%.*f", d < 0 ? 0 : std::min(d, 30), v);
            return buf;
        }
        case kInt: {
            const double t = std::trunc(v);
            // Truncates toward zero; magnitudes at or past 9.2e18 would not fit int64_t and go to
            // best.
            if (std::fabs(t) >= 9.2e18) return best(v, w);
            return std::to_string(static_cast<int64_t>(t));
        }
        case kTime:
            return time_text(v, w);
        default:
            break;
    }
    // A day outside civil's range falls back to best, which render_trimmed recognises.
    if (!day_of(v, dt, day, secs)) return best(v, w);
    const auto c = civil::civil_from_days(day);
    switch (f->id) {
        case kDate:
        case kDtDate:
            return date_text(day, w);
        case kDatetime:
            return datetime_text(day, secs, w);
        case kWeekdatx:
        case kDtWkdatx:
            return weekdatx(day, w);
        case kWeekv:
        case kDtWeekv:
            return weekv(day, w);
        case kMonyy:
        case kDtMonyy:
            // JAN2024 from width 7, JAN24 below.
            return std::string(kMonths[c.month - 1]) + year_text(c.year, w >= 7);
        case kYyqc:
        case kDtYyqc:
            // The quarter comes from the month, so May gives 2024:2 from width 6 and 24:2 below.
            return year_text(c.year, w >= 6) + ":" + std::to_string((c.month - 1) / 3 + 1);
        case kYear:
        case kDtYear:
            return year_text(c.year, w >= 4);
        default:
            return best(v, w);
    }
}

// read uses this cutoff when the caller passes none (year_cutoff 0 or less).
int32_t g_year_cutoff_default = 1926;

// Reads one or two day digits, an optional '-', ' ' or '/', a month abbreviation in any case,
// another optional separator and a year of two or four digits. It moves pos past them and leaves
// what follows to the caller.
bool read_day(std::string_view s, std::size_t& pos, int32_t cutoff, int64_t& day) {
    auto skip_sep = [&] {
        if (pos < s.size() && (s[pos] == '-' || s[pos] == ' ' || s[pos] == '/')) ++pos;
    };
    int64_t dd = 0;
    std::size_t n = 0;
    while (pos < s.size() && n < 2 && s[pos] >= '0' && s[pos] <= '9') dd = dd * 10 + (s[pos++] - '0'), ++n;
    if (n == 0) return false;
    skip_sep();
    if (pos + 3 > s.size()) return false;
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (up(s[pos]) == kMonths[m][0] && up(s[pos + 1]) == kMonths[m][1] && up(s[pos + 2]) == kMonths[m][2]) month = m + 1;
    if (month == 0) return false;
    pos += 3;
    skip_sep();
    int64_t y = 0;
    n = 0;
    while (pos < s.size() && n < 4 && s[pos] >= '0' && s[pos] <= '9') y = y * 10 + (s[pos++] - '0'), ++n;
    // Two digits take the cutoff's century and move on one century when that falls before the
    // cutoff: with 1926, 25 becomes 2025 and 26 becomes 1926. One or three digits fail.
    if (n == 2) {
        y += cutoff / 100 * 100;
        if (y < cutoff) y += 100;
    } else if (n != 4) {
        return false;
    }
    // The day is checked against the month's real length, so 30FEB2024 fails here.
    if (dd < 1 || dd > civil::days_in_month(y, month)) return false;
    day = civil::days_from_civil(y, month, static_cast<int32_t>(dd));
    return civil::valid_date(day);
}

}  // namespace

// Trims blanks at both ends and compares case-insensitively with the registry's upper-case names.
// kind is upper-cased too, so find("date", 'i') gives the DATE informat, not the format.
const Format* find(std::string_view name, char kind) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    kind = up(kind);
    for (const auto& f : registry()) {
        if (f.kind != kind) continue;
        const std::size_t n = std::strlen(f.name);
        if (n != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) same = up(name[i]) == f.name[i];
        if (same) return &f;
    }
    return nullptr;
}

// A linear scan, which is unambiguous because the ids are unique.
const Format* by_id(int32_t id) {
    for (const auto& f : registry())
        if (f.id == id) return &f;
    return nullptr;
}

std::string known_text() {
    // The formats (not the informats) in the registry's order, by the kind
    // of value they show.
    const struct {
        int32_t category;
        const char* what;
    } kinds[] = {{kCatNumeric, "numbers"},
                 {kCatDate, "dates, whose cells are ISO dates"},
                 {kCatDatetime, "datetimes, whose cells are ISO datetimes"},
                 {kCatTime, "times, whose cells are ISO times"},
                 {kCatCharacter, "text"}};
    // The result reads like "The formats known are BEST, F, D, INT (numbers); DATE, ... (dates,
    // whose cells are ISO dates); ... $CHAR, $ (text).".
    std::string out = "The formats known are";
    const char* sep = " ";
    for (const auto& kind : kinds) {
        std::string names;
        for (const auto& f : registry()) {
            if (f.kind != 'F' || f.category != kind.category) continue;
            if (!names.empty()) names += ", ";
            names += f.name;
        }
        out += sep + names + " (" + kind.what + ")";
        sep = "; ";
    }
    return out + ".";
}

// A null format and the numeric and character categories all count as plain numbers.
dataset_values::Kind value_kind(const Format* f) {
    if (f == nullptr) return dataset_values::Kind::Number;
    switch (f->category) {
        case kCatDate: return dataset_values::Kind::Date;
        case kCatTime: return dataset_values::Kind::Time;
        case kCatDatetime: return dataset_values::Kind::Datetime;
        default: return dataset_values::Kind::Number;
    }
}

// Reads an optional '$', letters and underscores as the name, width digits, then optionally '.'
// and decimal digits: "date9." gives DATE, 9, 0; "8.2" gives F, 8, 2; "$char" gives $CHAR, 0, 0.
bool split_spec(std::string_view spec, std::string& name, int& width, int& decimals) {
    spec = dataset_values::trim(spec);
    width = 0;
    decimals = 0;
    std::size_t i = 0;
    if (i < spec.size() && spec[i] == '$') ++i;
    while (i < spec.size() && (std::isalpha(static_cast<unsigned char>(spec[i])) || spec[i] == '_')) ++i;
    // Letters may end in digits that belong to the name only when no '.' follows.
    name.assign(spec.substr(0, i));
    std::size_t j = i;
    // Digits past a field's largest value are read but not added in, so a
    // long run of digits never wraps round to a small width.
    const auto read_field = [&](int& out, int most) {
        // Width digits 99999 stop at 32768, one past kMaxWidth, so the final check rejects them.
        while (j < spec.size() && spec[j] >= '0' && spec[j] <= '9') {
            if (out <= most) out = out * 10 + (spec[j] - '0');
            if (out > most) out = most + 1;
            ++j;
        }
    };
    read_field(width, kMaxWidth);
    if (j < spec.size() && spec[j] == '.') {
        ++j;
        read_field(decimals, kMaxDecimals);
    }
    // The whole trimmed text must be used, so "DATE9.x" fails; an empty text and a bare "." fail
    // too.
    if (j != spec.size() || (name.empty() && width == 0)) return false;
    if (name.empty()) name.assign(1, 'F');
    for (auto& c : name) c = up(c);
    // Only this check rejects an oversized field, which read_field left at its largest plus one.
    return width <= kMaxWidth && decimals <= kMaxDecimals;
}

// A null format renders as BEST. A width of 0 or less takes the format's default, and widths past
// 32767 are cut to 32767.
std::string render(const Format* f, double value, int width, int decimals, bool left) {
    if (f == nullptr) f = by_id(kBest);
    int w = width > 0 ? width : f->width;
    if (w > 32767) w = 32767;
    std::string s = body(f, value, w, decimals);
    // Too-long text is retried with best and then filled with asterisks: 123456 with F at width 3
    // gives ***.
    if (static_cast<int>(s.size()) > w) {
        s = best(value, w);
        if (static_cast<int>(s.size()) > w) s.assign(static_cast<std::size_t>(w), '*');
    }
    // After the steps above s never exceeds w, so pad cannot underflow.
    const std::size_t pad = static_cast<std::size_t>(w) - s.size();
    return left ? s + std::string(pad, ' ') : std::string(pad, ' ') + s;
}

// Unknown ids and informats give number_text. Otherwise body runs at the format's default width
// with decimals -1, so F rounds to no decimals.
std::string render_trimmed(int32_t id, double value) {
    const Format* f = by_id(id);
    if (f == nullptr || f->kind != 'F') return number_text(value);
    std::string s = body(f, value, f->width, -1);
    // A value a date, time or datetime format cannot show is given in full,
    // never squeezed into the format's width.
    if (value_kind(f) != dataset_values::Kind::Number && s == best(value, f->width)) return number_text(value);
    return s;
}

// The cutoff is year_cutoff when positive, else g_year_cutoff_default; blank text fails.
bool read(const Format* f, std::string_view text, int32_t year_cutoff, double& out) {
    if (f == nullptr) return false;
    std::string_view s = dataset_values::trim(text);
    if (s.empty()) return false;
    const int32_t cutoff = year_cutoff > 0 ? year_cutoff : g_year_cutoff_default;
    // INT takes an optional sign and decimal digits only, read as a double, so "+42" gives 42 and
    // "4.2" fails.
    if (f->id == kInInt) {
        std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
        if (i == s.size()) return false;
        for (std::size_t k = i; k < s.size(); ++k)
            if (s[k] < '0' || s[k] > '9') return false;
        // from_chars rejects a leading '+', so it is dropped once the digits have been checked.
        if (s[0] == '+') s.remove_prefix(1);
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
    }
    // DATE needs the whole text used: "5jan2024" reads and "5jan2024x" fails.
    std::size_t pos = 0;
    int64_t day;
    if (!read_day(s, pos, cutoff, day)) return false;
    if (f->id == kInDate) {
        if (pos != s.size()) return false;
        out = static_cast<double>(day);
        return true;
    }
    // A format of kind 'F' passed here gets this far and fails.
    if (f->id != kInDatetime) return false;
    // After a ':', ' ' or 'T' come hours and minutes of one or two digits with ':' between, then
    // optionally ':' and seconds with a fraction: "05JAN2024:13:45:30.5" gives day*86400 +
    // 49530.5.
    if (pos == s.size() || (s[pos] != ':' && s[pos] != ' ' && s[pos] != 'T')) return false;
    ++pos;
    int64_t parts[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        std::size_t n = 0;
        while (pos < s.size() && n < 2 && s[pos] >= '0' && s[pos] <= '9') parts[k] = parts[k] * 10 + (s[pos++] - '0'), ++n;
        if (n == 0) return false;
        if (k == 0) {
            if (pos >= s.size() || s[pos] != ':') return false;
            ++pos;
        }
    }
    double sec = 0;
    if (pos < s.size()) {
        if (s[pos] != ':') return false;
        ++pos;
        auto r = std::from_chars(s.data() + pos, s.data() + s.size(), sec);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || sec < 0 || sec >= 60) return false;
    }
    // Hours up to 24 pass, so 24:00 reads as the next day's midnight.
    if (parts[0] > 24 || parts[1] > 59) return false;
    out = static_cast<double>(day) * civil::kSecondsPerDayDouble + static_cast<double>(parts[0] * 3600 + parts[1] * 60) +
          sec;
    return true;
}

}  // namespace formats

// Ids outside the int32 range can name no registry entry, so they are shown as plain numbers
// before the narrowing cast.
std::string render_formatted(int64_t format_id, double value) {
    if (format_id < INT32_MIN || format_id > INT32_MAX) return number_text(value);
    return formats::render_trimmed(static_cast<int32_t>(format_id), value);
}

}  // namespace qor::kernel
