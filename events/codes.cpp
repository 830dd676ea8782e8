/*
 * Resolves event key names to numeric event codes. A name is tried in turn as a seasonal dummy (a
 * dummy row's message text, or INTERVAL_n with n within the interval's season count), as a
 * holiday, as an nth-weekday name, as an outlier name with a date, datetime or observation, and
 * finally as the name of another definition in the repository. Seasonal codes come from a table
 * built at compile time that gives each interval kind a base code and a season count, so season n
 * maps to base + n. Outlier names are read with the host's informats, and their value, kind and
 * TLS second number come back through out pointers.
 */
#include "events/codes.h"

#include <array>
#include <cstring>

#include "events/holidays.h"
#include "events/services.h"
#include "host/text.h"
#include "host/convert.h"
#include "host/missing.h"
#include "host/vocabulary.h"

namespace qor::events {

namespace {

// Size of the per-kind table, which is indexed by interval kind code.
constexpr int32_t kKindCount = 66;

struct KindSeasons {
    int32_t base;
    int32_t count;
};

// Kinds absent from the dummy rows keep base 0 and count 0, meaning no seasonal codes. OBS and
// custom kinds are filled explicitly; custom gets a count of 0 because zevt_underscore_code bounds
// its n by overflow instead.
constexpr std::array<KindSeasons, kKindCount> make_kind_table() {
    std::array<KindSeasons, kKindCount> t{};
    t[kIntObs] = {kCodeObsBase, kObsSeasons};
    t[kIntCustom] = {kCodeCustomBase, 0};
    for (const vocab::DummyRow& r : vocab::kDummyRows) t[static_cast<std::size_t>(r.kind)] = {r.base, r.count};
    return t;
}
constexpr auto kKindTable = make_kind_table();

struct Prefix {
    const char* text;
    int32_t length;
    int32_t code;
};
// Outlier prefixes, each compared against the start of the name over its own length and tried in
// this order; the first match wins.
constexpr Prefix kPrefixes[] = {
    {"AO", 2, kOutlierAo},  {"CBLS", 4, kOutlierCbls}, {"LS", 2, kOutlierLs},
    {"NLS", 3, kOutlierNls}, {"TLS", 3, kOutlierTls},   {"TC", 2, kOutlierTc},
};

// Index m holds month m + 1.
constexpr const char* kMonthAbbrev[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr int32_t kInformatStatusUnreadable = 11;

// A name copied into a blank-filled 32-character field with a NUL behind.
struct NameCopy {
    char text[kNameMax + 1];
    int32_t length;
    // A negative length becomes 0 and one above kNameMax is cut to kNameMax; the rest of the field
    // is blank-filled, so fixed positions can be read even on short names.
    NameCopy(const char* name, int32_t n, bool upper) {
        length = n < 0 ? 0 : (n > kNameMax ? kNameMax : n);
        strpadcpy(name, length, text, kNameMax);
        text[kNameMax] = '\0';
        if (upper) host::upcase(text, length);
    }
};

// Reads a text with an informat: true with the value unless the kernel
// says it is unreadable or the value is missing.
bool read_informat(const char* informat, const char* text, int32_t length, double* value, int32_t* status) {
    // The informat is looked up by name as an input format ('I') and its id passed to the kernel
    // reader; *value and *status are written only on success.
    int32_t id = 0;
    host::host_fmt_lookup(host::context(), informat, static_cast<int32_t>(std::strlen(informat)), 'I', nullptr, &id);
    double v = MissingValue::ordinary();
    const int32_t st = host::host_infmt_get(text, length, 0, id, &v);
    if (st == kInformatStatusUnreadable || is_coded_missing(v)) return false;
    *value = v;
    *status = st;
    return true;
}

}  // namespace

// The underscore form INTERVAL_n, n from 1 to the interval's season count.
int32_t zevt_underscore_code(const char* name, int32_t length, int32_t* kind_out, IntervalDesc* parsed) {
    // b is the underscore's position; the text before it must parse as an interval and the text
    // after it as a number n of at least 1.
    const int32_t b = strfind(name, length, "_", 1);
    if (b < 0) return 0;
    IntervalDesc desc{};
    if (zintparse(name, b, &desc) != 0) return 0;
    int32_t n = 0;
    int32_t second = 0;
    if (host::host_text_to_number(name + b + 1, length - b - 1, 0, &second, &n) != 0) return 0;
    if (n < 1) return 0;
    const int32_t kind = desc.kind;
    int32_t code = 0;
    // OBS takes n up to kObsSeasons, and custom intervals any n whose code fits in 32 bits. Other
    // kinds count only above HOUR, with seconds state and a table entry, and n up to the season
    // count: a kind with base 100 and count 12 turns n 3 into 103, while n 13 gives 0.
    if (kind == kIntObs) {
        if (n <= kObsSeasons) code = kCodeObsBase + n;
    } else if (kind == kIntCustom) {
        if (n <= INT32_MAX - kCodeCustomBase) code = kCodeCustomBase + n;
    } else if (kind > kIntHour && desc.state == kStateSeconds) {
        const KindSeasons& s = kKindTable[static_cast<std::size_t>(kind)];
        if (s.base != 0 && n <= s.count) code = s.base + n;
    }
    // Outputs are written only for a valid code, so a failed parse leaves *kind_out as it was.
    if (code == 0) return 0;
    *kind_out = kind;
    if (parsed != nullptr) *parsed = desc;
    return code;
}

// Base code of an interval kind's seasons; 0 for kinds outside the table or without seasons.
int32_t season_base(int32_t kind) {
    return kind >= 0 && kind < kKindCount ? kKindTable[static_cast<std::size_t>(kind)].base : 0;
}

int32_t zevt_dummy_text_code(const char* name, int32_t length, int32_t* kind_out) {
    if (name == nullptr || length <= 0) return 0;
    // Each dummy row's codes base+1 to base+count are checked against their message texts byte for
    // byte at equal length, so case matters and the first matching code wins.
    for (const vocab::DummyRow& r : vocab::kDummyRows) {
        for (int32_t j = r.base + 1; j <= r.base + r.count; ++j) {
            const char* text = nullptr;
            int32_t text_length = 0;
            host::host_msg_text(vocab::kSet, j, &text, &text_length);
            if (text_length == length && host::host_mem_compare(name, text, length) == 0) {
                *kind_out = r.kind;
                return j;
            }
        }
    }
    return 0;
}

int32_t zevt_timing_seascode(const char* name, int32_t length, int32_t* kind_out) {
    // Message texts are tried before the underscore form, so a name matching both gets the text's
    // code.
    if (const int32_t code = zevt_dummy_text_code(name, length, kind_out); code != 0) return code;
    return zevt_underscore_code(name, length, kind_out, nullptr);
}

int32_t zevt_nthweekday_code(const char* name, int32_t length, int32_t* n_out, int32_t* weekday_out,
                             int32_t* month_out) {
    if (name == nullptr) return 0;
    const NameCopy u(name, length, true);
    const char* t = u.text;
    // The upper-cased, blank-padded copy must have a digit at 1, W at 2, a digit at 3, a month
    // abbreviation at 4 to 6 and YR at 7 and 8; character 0 is not examined. Characters 1 to 8
    // reading 2W3MARYR give n 2, weekday 3 and month 3.
    if (t[2] != 'W' || !is_digit(t[1]) || !is_digit(t[3]) || t[7] != 'Y' || t[8] != 'R') return 0;
    int32_t month = 0;
    for (int32_t m = 0; m < 12 && month == 0; ++m)
        if (std::memcmp(t + 4, kMonthAbbrev[m], 3) == 0) month = m + 1;
    if (month == 0) return 0;
    const int32_t n = t[1] - '0';
    const int32_t d = t[3] - '0';
    // n must be 1 to 5 and the weekday 1 to 7; a digit outside either range gives 0.
    if (n < 1 || n > 5 || d < 1 || d > 7) return 0;
    if (n_out != nullptr) *n_out = n;
    if (weekday_out != nullptr) *weekday_out = d;
    if (month_out != nullptr) *month_out = month;
    return nthweekday_code(n, d, month);
}

int32_t zevt_outlier_name(const char* name, int32_t length, int32_t keep_case, double* value_out,
                          int32_t* kind_out, int64_t* second_out, int32_t* status) {
    *status = 0;
    if (value_out != nullptr) *value_out = MissingValue::ordinary();
    if (kind_out != nullptr) *kind_out = 0;
    if (second_out != nullptr) *second_out = 0;
    if (name == nullptr || length < 4) {
        *status = kOutlierNotOne;
        return 0;
    }
    // The copy is upper-cased only when keep_case is 0, so with keep_case set, lower-case prefixes
    // do not match.
    const NameCopy u(name, length, keep_case == 0);
    const Prefix* prefix = nullptr;
    for (const Prefix& p : kPrefixes) {
        if (strpadcmp(u.text, p.length, p.text, p.length) == 0) {
            prefix = &p;
            break;
        }
    }
    if (prefix == nullptr) {
        *status = kOutlierNotOne;
        return 0;
    }
    const char* rest = u.text + prefix->length;
    const int32_t rest_length = u.length - prefix->length;

    double value = MissingValue::ordinary();
    int32_t kind = 0;
    int32_t read_status = 0;
    int32_t second_at = -1;  // where a TLS second number begins, -1 none
    bool ok = false;
    // The first marker found chooses the form: OBS reads an integer from the text before it, DT a
    // datetime before it, and otherwise a D ahead of trailing digits reads a date before the D.
    // The text after the marker is kept for a TLS second number.
    if (const int32_t i = strfind(rest, rest_length, "OBS", 3); i >= 0) {
        kind = kTimingObs;
        ok = read_informat("INT", rest, i, &value, &read_status);
        second_at = i + 3;
    } else if (const int32_t i = strfind(rest, rest_length, "DT", 2); i >= 0) {
        kind = kTimingDatetime;
        char field[kNameMax];
        strpadcpy(rest, rest_length, field, kNameMax);
        // Letters H, M or S at positions 9, 12 and 15 of the copy become colons, so the DATETIME
        // informat reads them as time separators.
        for (const int32_t at : {9, 12, 15}) {
            const char c = field[at];
            if (c == 'H' || c == 'M' || c == 'S' || c == 'h' || c == 'm' || c == 's') field[at] = ':';
        }
        ok = read_informat("DATETIME", field, i, &value, &read_status);
        second_at = i + 2;
    } else {
        // Trailing digits are skipped backwards; the character before them must be D, and the
        // digits after it are the TLS second number. A rest ending in D12 reads the date from the
        // text before the D and 12 as the second.
        int32_t j = rest_length - 1;
        while (j >= 0 && is_digit(rest[j])) --j;
        if (j >= 0 && rest[j] == 'D') {
            kind = kTimingDate;
            ok = read_informat("DATE", rest, j, &value, &read_status);
            second_at = j + 1 < rest_length ? j + 1 : -1;
        }
    }
    if (!ok) {
        *status = kOutlierNotOne;
        return 0;
    }
    *status = read_status;
    if (value_out != nullptr) *value_out = value;
    if (kind_out != nullptr) *kind_out = kind;
    // Prefixes other than TLS return their code here; TLS also needs a readable second number
    // after the marker, else the whole name is rejected.
    if (prefix->code != kOutlierTls) return prefix->code;

    double second = MissingValue::ordinary();
    if (second_at < 0 || second_at >= rest_length ||
        !read_informat("INT", rest + second_at, rest_length - second_at, &second, &read_status)) {
        *status = kOutlierNotOne;
        return 0;
    }
    *status = read_status;
    // The second number keeps only its integer part.
    if (second_out != nullptr) *second_out = trunc_i64(second);
    return kOutlierTls;
}

int32_t zevt_name_code(const EventKeyItem* item, EventRepository* repository) {
    // Only the trimmed length of the blank-padded name takes part in matching.
    const auto length = static_cast<int32_t>(strtrimlen(item->name, kNameMax));
    int32_t kind = 0;
    // The first nonzero code among seasonal, holiday, nth-weekday and outlier forms wins, so a
    // name matching an earlier form never reaches the repository lookup.
    if (const int32_t code = zevt_timing_seascode(item->name, length, &kind); code != 0) return code;
    if (const int32_t code = zhol_code(item->name, length); code != 0) return code;
    if (const int32_t code = zevt_nthweekday_code(item->name, length, nullptr, nullptr, nullptr); code != 0)
        return code;
    // Names shorter than four characters are not tried as outliers, the same lower bound
    // zevt_outlier_name applies.
    if (length >= 4) {
        int32_t status = 0;
        if (const int32_t code = zevt_outlier_name(item->name, length, 0, nullptr, nullptr, nullptr, &status);
            code != 0)
            return code;
    }
    // Without a repository, no definition can be referenced, so the name is unresolved.
    if (repository == nullptr) return kCodeNone;
    // The item's text is blank-padded, not terminated: measure it as a name.
    char name[kNameMax + 1];
    std::memcpy(name, item->name, kNameMax);
    name[kNameMax] = '\0';
    int32_t status = 0;
    // A name matching a definition gets kCodeReference rather than any code of that definition.
    return zevt_find(repository, name, &status) != nullptr ? kCodeReference : kCodeNone;
}

}  // namespace qor::events
