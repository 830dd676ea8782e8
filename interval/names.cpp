// Interval names: parsing a name into a descriptor and writing it back.
#include <cstring>
#include <string_view>

#include "host/services.h"
#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/interval.h"

namespace qor {

namespace {

// Pairs one accepted spelling, already in upper case, with the kind code that zintkind returns for
// it.
struct KindName {
    std::string_view text;
    uint8_t code;
};

// Every accepted name and synonym with its kind.
constexpr KindName kAccepted[] = {
    {"ANNUAL", kIntYear}, {"ANNUALS", kIntYear}, {"ANNUALLY", kIntYear},
    {"DAY", kIntDay}, {"DAYS", kIntDay}, {"DAILY", kIntDay},
    {"HOUR", kIntHour}, {"HOURS", kIntHour}, {"HOURLY", kIntHour}, {"HR", kIntHour},
    {"MINUTE", kIntMinute}, {"MINUTES", kIntMinute}, {"MIN", kIntMinute},
    {"MONTH", kIntMonth}, {"MONTHS", kIntMonth}, {"MONTHLY", kIntMonth}, {"MON", kIntMonth},
    {"NONE", kIntNone},
    {"OBS", kIntObs},
    {"QTR", kIntQtr}, {"QTRS", kIntQtr}, {"QTRLY", kIntQtr},
    {"QUARTER", kIntQtr}, {"QUARTERS", kIntQtr}, {"QUARTERLY", kIntQtr},
    {"R445MON", kIntR445Mon}, {"R454MON", kIntR454Mon}, {"R544MON", kIntR544Mon},
    {"R445QTR", kIntR445Qtr}, {"R454QTR", kIntR454Qtr}, {"R544QTR", kIntR544Qtr},
    {"R445YR", kIntR445Yr}, {"R454YR", kIntR454Yr}, {"R544YR", kIntR544Yr},
    {"SECOND", kIntSecond}, {"SECONDS", kIntSecond}, {"SEC", kIntSecond},
    {"SEMIMONTH", kIntSemimonth}, {"SEMIMONTHS", kIntSemimonth}, {"SEMIMONTHLY", kIntSemimonth},
    {"SEMIMON", kIntSemimonth},
    {"SEMIYEAR", kIntSemiyear}, {"SEMIYEARS", kIntSemiyear}, {"SEMIYEARLY", kIntSemiyear},
    {"SEMIYR", kIntSemiyear}, {"SEMIANNUAL", kIntSemiyear}, {"SEMIANN", kIntSemiyear},
    {"TENDAY", kIntTenday},
    {"WEEKDAY", kIntWeekday}, {"WEEKDAYS", kIntWeekday},
    {"WEEK", kIntWeek}, {"WEEKS", kIntWeek}, {"WEEKLY", kIntWeek}, {"WEEKV", kIntWeekV},
    {"YEAR", kIntYear}, {"YEARS", kIntYear}, {"YEARLY", kIntYear}, {"YR", kIntYear}, {"YEARV", kIntYearV},
};

// Largest multiplier or written shift the parser accepts. Larger values are rejected as a bad
// multiplier or a bad shift.
constexpr int64_t kMaxInt32 = 2147483647;
// Digit strings above this are too large whatever follows.
constexpr int64_t kDigitCap = 10000000000LL;

// Both tests read the host's character-class table, indexed by the unsigned byte.
bool is_letter(uint8_t c) { return (host::g_host->char_class[c] & (kClassUpper | kClassLower)) != 0; }
bool is_digit(uint8_t c) { return (host::g_host->char_class[c] & kClassDigit) != 0; }

// Value of a run of digits (capped above 2^31), or -1 when a character is
// not a digit. An empty run gives -2.
int64_t digits_value(const char* p, int32_t n) {
    // -2 lets callers tell an absent part apart from a bad one. A missing multiplier becomes 1 and
    // a missing shift becomes 0.
    if (n <= 0) return -2;
    int64_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint8_t>(p[i]);
        if (!is_digit(c)) return -1;
        // Once v reaches the cap it stops growing, so a long run cannot overflow and still ends
        // above kMaxInt32. With 11 nines, v is 9999999999 after ten digits, 99999999999 after the
        // eleventh, and then stays there.
        if (v < kDigitCap) v = v * 10 + (c - '0');
    }
    return v;
}

// First occurrence of a three-character text, or -1.
int32_t find3(const char* s, int32_t n, const char* t) {
    // Only starts that leave three characters in range are tried, so a text shorter than three
    // gives -1.
    for (int32_t i = 0; i + 3 <= n; ++i) {
        if (s[i] == t[0] && s[i + 1] == t[1] && s[i + 2] == t[2]) return i;
    }
    return -1;
}

bool at(const char* s, int32_t n, int32_t p, std::string_view t) {
    // The bound is checked first so that memcmp never reads past the n characters of the name.
    return p + static_cast<int32_t>(t.size()) <= n && std::memcmp(s + p, t.data(), t.size()) == 0;
}

// Position of the retail marker digits in an upper-case name, or -1. The
// patterns are tried in turn; an occurrence that is no marker (digits of a
// multiplier or shift such as in R454MON445) does not hide the marker of a
// later pattern.
int32_t retail_marker(const char* up, int32_t n) {
    for (const char* digits : {"445", "454", "544"}) {
        const int32_t p = find3(up, n, digits);
        if (p < 0) continue;
        // A marker must follow an 'R' and be followed by YR, QTR or MON. For R454MON445, "445" is
        // first found at 7 after 'N' and skipped; "454" at 1 follows 'R' and precedes MON, so 1 is
        // returned.
        if (p > 0 && up[p - 1] == 'R' &&
            ((n >= p + 5 && at(up, n, p + 3, "YR")) ||
             (n >= p + 6 && (at(up, n, p + 3, "QTR") || at(up, n, p + 3, "MON"))))) {
            return p;
        }
    }
    return -1;
}

// The multiplier and shift digits of a name, parsed into the descriptor.
int32_t set_multiplier_shift(IntervalDesc* d, const char* mult, int32_t nmult, const char* shift,
                             int32_t nshift) {
    int64_t m = digits_value(mult, nmult);
    if (m == -1) return kIntBadSuffix;
    if (m == -2) m = 1;
    // A zero multiplier is rejected, but an omitted one counts as 1.
    if (m == 0 || m > kMaxInt32) return kIntBadMultiplier;
    int64_t s = digits_value(shift, nshift);
    if (s == -1) return kIntBadSuffix;
    if (s == -2) s = 0;
    else if (s == 0 || s > kMaxInt32 || s > m * interval_detail::kind_units(d->kind)) return kIntBadShift;
    d->multiplier = static_cast<int32_t>(m);
    // Shifts are stored zero-based. In MONTH3.2 the stored shift is 1, and an omitted shift is
    // stored as 0, the same as ".1".
    d->shift = s == 0 ? 0 : static_cast<int32_t>(s - 1);
    return kIntOk;
}

// The suffix of a standard or custom name: up[from..n) with the kept "."
// and "W" positions (-1 when none).
int32_t parse_suffix(IntervalDesc* d, const char* up, int32_t from, int32_t n, int32_t dot, int32_t w) {
    int32_t rest = from;
    if (d->kind == kIntWeekday) {
        if (w >= 0) {
            const int32_t ndays = w - from;
            // Between one and six weekend digits, each 1 to 7, may precede the W. A repeated digit
            // only sets the same flag again.
            if (ndays < 1 || ndays > 6) return kIntBadSuffix;
            for (int32_t i = from; i < w; ++i) {
                if (up[i] < '1' || up[i] > '7') return kIntBadSuffix;
                d->weekend[up[i] - '1'] = 1;
            }
            int32_t working = 0;
            // The working-day count comes from the flags, not the digit count, so duplicates are
            // not counted twice.
            for (uint8_t f : d->weekend) working += f == 0 ? 1 : 0;
            if (working == 0) return kIntBadSuffix;
            d->working_days = static_cast<uint8_t>(working);
            rest = w + 1;
        } else {
            // Without a W the weekend is days 1 and 7, the pattern zintname treats as standard and
            // writes with no digits.
            d->working_days = 5;
            d->weekend[0] = 1;
            d->weekend[6] = 1;
        }
    } else if (w >= 0) {
        // Only WEEKDAY may carry a W.
        return kIntBadSuffix;
    }
    if (rest >= n) return kIntOk;
    // NONE takes no multiplier or shift.
    if (d->kind == kIntNone) return kIntUnknownName;
    // The digits before the dot are the multiplier and those after it the shift. In MONTH.2 the
    // multiplier is empty, so it is 1, and the shift is 2.
    if (dot >= 0) return set_multiplier_shift(d, up + rest, dot - rest, up + dot + 1, n - dot - 1);
    return set_multiplier_shift(d, up + rest, n - rest, nullptr, 0);
}

// Proves that a custom interval's table can be had and takes its state from
// its default display format. The table is loaded first, so that a table
// that cannot be had is told once, by the load.
int32_t finish_custom(IntervalDesc* d) {
    IntervalSpec spec{};
    spec.desc = *d;
    CustomIntervalTable* table = nullptr;
    // A negative load result is explained and turned into kIntNoCustomTable. A table that was had
    // is released at once, because only its availability is being proved.
    const int32_t rc = zintcus_load(&spec, &table);
    if (rc < 0) {
        zintcus_explain(&spec, rc);
        return kIntNoCustomTable;
    }
    if (table != nullptr) zintcus_release(table);
    char format[32];
    std::memset(format, ' ', sizeof format);
    int16_t length = 0, width = 0, short_width = 0;
    // The format buffer is filled with blanks first, so whatever zintfmt leaves unwritten reads as
    // blanks.
    zintfmt(d, format, &length, &width, &short_width);
    const int32_t state = zintfmtcat_state(format, length);
    // When the format's category gives no state, the interval counts as date-based.
    d->state = state != 0 ? static_cast<char>(state) : static_cast<char>(kStateDays);
    return kIntOk;
}

// Asks the extension about the whole name; 103 when it does not know it.
int32_t whole_custom_name(IntervalDesc* d, const char* name, int32_t n) {
    // The original, not upper-cased, name is passed to the extension.
    if (zintcus_isname(name, n) != kIntCustom) return kIntUnknownName;
    d->kind = kIntCustom;
    return finish_custom(d);
}

int32_t parse_body(IntervalDesc* d, const char* name, const char* up, int32_t n) {
    // Base: the leading letters, with the digits of a retail marker.
    const int32_t marker = retail_marker(up, n);
    int32_t base = 0;
    // The marker digits join the base, so in R445QTR2 the base covers R445QTR (seven characters)
    // and the tail is "2".
    while (base < n && (is_letter(static_cast<uint8_t>(up[base])) ||
                        (marker >= 0 && base >= marker && base < marker + 3))) {
        ++base;
    }

    // Tail: digits, one ".", and a "W" before any "W" or ".".
    int32_t dot = -1, w = -1;
    bool whole_tail = true;
    for (int32_t i = base; i < n; ++i) {
        const auto c = static_cast<uint8_t>(up[i]);
        if (is_digit(c)) continue;
        if (c == '.') {
            // A second dot makes the name invalid instead of ending the tail.
            if (dot >= 0) return kIntBadSuffix;
            dot = i;
            continue;
        }
        // A W counts only once and only before a dot. Any other character makes the name a custom
        // one with other characters.
        if (c == 'W' && w < 0 && dot < 0) {
            w = i;
            continue;
        }
        whole_tail = false;
        break;
    }

    // A name of digits alone, for example "5", is OBS with multiplier 5.
    if (whole_tail && base == 0) {
        // A numeric name: observations, no shift.
        if (w >= 0) return kIntBadSuffix;
        const int32_t nmult = dot >= 0 ? dot : n;
        int64_t m = digits_value(up, nmult);
        if (m == -1) return kIntBadSuffix;
        if (m == -2) m = 1;
        if (m == 0 || m > kMaxInt32) return kIntBadMultiplier;
        if (dot >= 0 && dot + 1 < n) {
            // A numeric name takes no shift: "5.2" is a bad shift, "5.X" is a bad suffix, and "5."
            // is accepted as OBS5.
            return digits_value(up + dot + 1, n - dot - 1) == -1 ? kIntBadSuffix : kIntBadShift;
        }
        d->kind = kIntObs;
        d->state = kStateObs;
        d->multiplier = static_cast<int32_t>(m);
        return kIntOk;
    }

    if (whole_tail) {
        // Datetime prefix, then the kind table.
        char state = 0;
        int32_t skip = 0;
        // up holds 22 zeroed bytes, so up[1] is readable even for a one-character name.
        if (up[0] == 'D' && up[1] == 'T' && base >= 2) {
            state = kStateSeconds;
            skip = 2;
        } else if (up[0] == 'T' && base >= 2 && up[1] != 'E') {
            state = kStateSeconds;
            skip = 1;
        }
        // At least two letters must remain after the prefix, otherwise the kind table is not
        // consulted.
        const int32_t kind = base - skip >= 2 ? zintkind(up + skip, base - skip) : -1;
        if (kind >= 0) {
            d->kind = static_cast<uint8_t>(kind);
            const int32_t rc = parse_suffix(d, up, base, n, dot, w);
            if (rc != kIntOk) return rc;
            // A datetime prefix wins. Otherwise the state follows the kind, with every kind below
            // DAY counting as second-based.
            if (state != 0) d->state = state;
            else if (kind == kIntNone) d->state = kStateNone;
            else if (kind == kIntObs) d->state = kStateObs;
            else if (kind < kIntDay) d->state = kStateSeconds;
            else d->state = kStateDays;
            return kIntOk;
        }
        // A custom name: an entry named exactly so comes first, then an
        // entry with the tail as its multiplier and shift.
        if (base < n && zintcus_isname(name, n) == kIntCustom) return whole_custom_name(d, name, n);
        if (zintcus_isname(name, base) == kIntCustom) {
            d->kind = kIntCustom;
            const int32_t rc = parse_suffix(d, up, base, n, dot, w);
            if (rc != kIntOk) return rc;
            return finish_custom(d);
        }
        return whole_custom_name(d, name, n);
    }

    // A custom name that holds other characters, with a multiplier and a
    // ".shift" at its end.
    int32_t last_dot = -1;
    // Only the last dot can start a shift, and everything after it must be digits.
    for (int32_t i = n - 1; i >= 0; --i) {
        if (up[i] == '.') { last_dot = i; break; }
    }
    int32_t part = n;
    if (last_dot >= 0) {
        for (int32_t i = last_dot + 1; i < n; ++i) {
            if (!is_digit(static_cast<uint8_t>(up[i]))) return kIntBadSuffix;
        }
        part = last_dot;
    }
    int32_t cut = part;
    while (cut > 0 && is_digit(static_cast<uint8_t>(up[cut - 1]))) --cut;
    if (cut < n && zintcus_isname(name, n) == kIntCustom) return whole_custom_name(d, name, n);
    if (zintcus_isname(name, cut) == kIntCustom) {
        d->kind = kIntCustom;
        const int32_t rc = last_dot >= 0
                               ? set_multiplier_shift(d, up + cut, part - cut, up + last_dot + 1, n - last_dot - 1)
                               : set_multiplier_shift(d, up + cut, part - cut, nullptr, 0);
        if (rc != kIntOk) return rc;
        return finish_custom(d);
    }
    return whole_custom_name(d, name, n);
}

void append(char* out, int32_t& len, std::string_view t) {
    std::memcpy(out + len, t.data(), t.size());
    len += static_cast<int32_t>(t.size());
}

void append_int(char* out, int32_t& len, int64_t v) {
    char digits[24];
    int32_t k = 0;
    const bool negative = v < 0;
    // Negating in unsigned arithmetic also handles the most negative int64_t. Digits are produced
    // lowest first and copied out in reverse.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) out[len++] = '-';
    while (k > 0) out[len++] = digits[--k];
}

}  // namespace

// Exact, case-sensitive linear search of kAccepted. Callers pass upper-cased text, and null or
// empty text gives -1.
int32_t zintkind(const char* text, int32_t length) {
    if (text == nullptr || length <= 0) return -1;
    const std::string_view t(text, static_cast<std::size_t>(length));
    for (const KindName& k : kAccepted) {
        if (k.text == t) return k.code;
    }
    return -1;
}

int32_t zintparse(const char* name, int32_t length, IntervalDesc* desc) {
    if (name == nullptr || desc == nullptr) return kIntNullArgument;
    int32_t n = length;
    // A negative length means the name ends at a NUL. Scanning stops at 22 characters, which the
    // length check then rejects.
    if (n < 0) {
        n = 0;
        while (n < 22 && name[n] != '\0') ++n;
    }
    if (n < 1 || n > 21) return kIntBadLength;

    // Zeroing the descriptor clears the weekend flags that parse_suffix only ever sets, and the
    // kind, so later fields start from a known state.
    std::memset(desc, 0, sizeof *desc);
    std::memcpy(desc->name, name, static_cast<std::size_t>(n));
    desc->name_length = static_cast<int16_t>(n);
    desc->multiplier = 1;

    char up[22] = {};
    std::memcpy(up, name, static_cast<std::size_t>(n));
    const EncodingRecord* enc = host::g_host->encoding;
    // The host's locale-aware upcase is used when an encoding descriptor is present, otherwise the
    // host's byte table.
    if (enc != nullptr && enc->descriptor != nullptr) {
        host::host_nls_upcase(up, static_cast<int64_t>(n));
    } else {
        for (int32_t i = 0; i < n; ++i) up[i] = static_cast<char>(host::g_host->upcase[static_cast<uint8_t>(up[i])]);
    }

    const int32_t rc = parse_body(desc, name, up, n);
    // A rejected name leaves no kind behind.
    if (rc != kIntOk) desc->kind = kIntNone;
    return rc;
}

int32_t zintbase(uint32_t kind, IntervalDesc* desc) {
    // The retail year kinds have no base descriptor here and give 1, as do kinds without a written
    // name.
    if (kind == kIntR445Yr || kind == kIntR454Yr || kind == kIntR544Yr) return 1;
    const std::string_view name = interval_detail::written_name(kind);
    if (name.empty()) return 1;
    // The parse result is not checked, so zintbase reports 0 whenever a written name exists.
    zintparse(name.data(), static_cast<int32_t>(name.size()), desc);
    return 0;
}

int32_t zintmake(int32_t kind, int32_t multiplier, int32_t shift, IntervalDesc* desc) {
    // Zero omits the part from the name. For MONTH with 3 and 2, the text is MONTH3.2, which
    // parses to multiplier 3 and stored shift 1.
    if (multiplier < 0) return kIntBadMultiplier;
    if (shift < 0) return kIntBadShift;
    IntervalDesc base{};
    if (zintbase(static_cast<uint32_t>(kind), &base) != 0) return kIntUnknownName;
    // Room for a base name of up to 21 characters, two ten-digit numbers and a dot.
    char text[48];
    int32_t len = 0;
    append(text, len, std::string_view(base.name, static_cast<std::size_t>(base.name_length)));
    if (multiplier != 0) append_int(text, len, multiplier);
    if (shift != 0) {
        text[len++] = '.';
        append_int(text, len, shift);
    }
    return zintparse(text, len, desc);
}

int32_t zintname(char* buffer, int32_t* size, const IntervalDesc* desc) {
    if (buffer == nullptr || size == nullptr || desc == nullptr) return kIntNullArgument;
    if (desc->kind == kIntCustom) {
        // The stored length is clamped to 0..21 before copying.
        const int32_t len = desc->name_length < 0 ? 0 : desc->name_length > 21 ? 21 : desc->name_length;
        // On entry *size is the buffer capacity, which must leave room for the NUL. On success it
        // becomes the written length.
        if (len >= *size) return kIntBadLength;
        std::memcpy(buffer, desc->name, static_cast<std::size_t>(len));
        buffer[len] = '\0';
        *size = len;
        return kIntOk;
    }
    char text[64];
    int32_t len = 0;
    std::string_view kind = interval_detail::written_name(desc->kind);
    // A kind without a written name is written as NONE.
    if (kind.empty()) kind = "NONE";
    // The DT prefix is written only for kinds above HOUR that hold second-based state, matching
    // the prefix the parser accepts.
    if (desc->kind > kIntHour && desc->state == kStateSeconds) append(text, len, "DT");
    append(text, len, kind);
    if (desc->kind == kIntWeekday) {
        bool standard = true;
        for (int i = 0; i < 7; ++i) standard = standard && desc->weekend[i] == (i == 0 || i == 6 ? 1 : 0);
        if (!standard) {
            for (int i = 0; i < 7; ++i) {
                // A nonstandard weekend is written as its day digits followed by W. With days 6
                // and 7 the name becomes WEEKDAY67W.
                if (desc->weekend[i] != 0) text[len++] = static_cast<char>('1' + i);
            }
            text[len++] = 'W';
        }
    }
    // A name that is exactly WEEK always carries its multiplier, even when the multiplier is 1.
    const bool write_multiplier = desc->multiplier != 1 || std::string_view(text, static_cast<std::size_t>(len)) == "WEEK";
    if (write_multiplier) append_int(text, len, desc->multiplier);
    if (write_multiplier || desc->shift != 0) text[len++] = '.';
    // The shift is written one-based again, undoing the subtraction made in set_multiplier_shift.
    if (desc->shift != 0) append_int(text, len, static_cast<int64_t>(desc->shift) + 1);
    if (len >= *size) return kIntBadLength;
    std::memcpy(buffer, text, static_cast<std::size_t>(len));
    buffer[len] = '\0';
    *size = len;
    return kIntOk;
}

}  // namespace qor
