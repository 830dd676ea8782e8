// Custom intervals: the name rule shared with the extension, and the
// default display format taken from the data set's BEGIN.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/calls.h"
#include "host/civil.h"
#include "interval/custom_internal.h"

namespace qor {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Compares two strings ignoring ASCII case, byte by byte; a length difference fails at once, so
// "QTR" and "qtr " differ unless the caller trims first.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Removes trailing spaces only; leading spaces stay, so " QTR" never equals "QTR".
std::string_view trim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Digits to a value; -1 when there are none or the value passes 32 bits.
int64_t digits(std::string_view s) {
    // An empty run of digits gives -1, the same as a bad character, so callers test for below 1 or
    // below 0.
    if (s.empty()) return -1;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
        // Checking after each digit keeps v at or below INT32_MAX before the next multiply, so v *
        // 10 + 9 cannot overflow 64 bits; "2147483648" gives -1.
        if (v > INT32_MAX) return -1;
    }
    return v;
}

// The multiplier and 1-based shift a suffix spells ("3", "03", "3.", "3.2",
// ".1"); false for anything else.
bool suffix(std::string_view rest, int64_t& m, int64_t& s) {
    // Traces: "3" gives m=3, s=1; "03" gives m=3, s=1; "3.2" gives m=3, s=2; ".1" gives m=1, s=1;
    // "3." keeps s=1; "3.2.1" fails because "2.1" has a dot.
    if (rest.empty()) return false;
    const std::size_t dot = rest.find('.');
    const std::string_view mult = rest.substr(0, dot);
    m = mult.empty() ? 1 : digits(mult);
    // This rejects both a bad multiplier (-1) and a zero one, so "0.1" fails.
    if (m < 1) return false;
    s = 1;
    if (dot != std::string_view::npos) {
        const std::string_view sh = rest.substr(dot + 1);
        if (!sh.empty()) s = digits(sh);
        // The shift is 1-based, so ".0" fails here.
        if (s < 1) return false;
    } else if (mult.empty()) {
        return false;
    }
    return true;
}

}  // namespace

// Returns the index of the matching entry, or -1 with both outputs -1. A trimmed, case-blind exact
// match wins first and reports multiplier 1, shift 0. Otherwise an entry must be a strict prefix
// of the name and the remaining suffix must spell exactly the requested multiplier and shift,
// whose 0-based value is the suffix's 1-based shift minus one. For example, entry "QTR", name
// "qtr3.2", multiplier 3 and shift 1 match.
int32_t zintcus_match(std::string_view name, const std::string_view* entries, int32_t count, int32_t multiplier,
                      int32_t shift, int32_t* multiplier_out, int32_t* shift_out) {
    *multiplier_out = -1;
    *shift_out = -1;
    name = trim(name);
    for (int32_t i = 0; i < count; ++i) {
        if (same_text(trim(entries[i]), name)) {
            *multiplier_out = 1;
            *shift_out = 0;
            return i;
        }
    }
    // Without a positive multiplier only exact names can match.
    if (multiplier <= 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const std::string_view e = trim(entries[i]);
        // Empty entries are skipped because they would be a prefix of every name.
        if (e.empty() || e.size() >= name.size() || !same_text(name.substr(0, e.size()), e)) continue;
        int64_t m = 0, s = 0;
        if (suffix(name.substr(e.size()), m, s) && m == multiplier && s - 1 == shift) {
            *multiplier_out = multiplier;
            *shift_out = shift;
            return i;
        }
    }
    return -1;
}

// Returns 0 once name, length and both widths are filled, else -1. Outputs are zeroed first, so
// any failure leaves length 0.
int32_t zintcus_fmt(IntervalSpec* spec, char* name, int16_t* length, int16_t* width, int16_t* short_width) {
    *length = 0;
    *width = 0;
    *short_width = 0;
    IntervalDsEntry entry{};
    int32_t m = -1, s = -1;
    zintcus_lookup(&entry, spec, &m, &s);
    // No data-set entry for this interval: there is nothing to open.
    if (m < 0 || entry.member_length <= 0) return -1;

    HostDsOpenBlock block{};
    std::memcpy(block.libref, entry.libref, sizeof block.libref);
    block.member_length = entry.member_length;
    std::memcpy(block.member, entry.member, sizeof block.member);
    block.mode = kDsOpenInput;
    block.minus_one = -1;
    block.one = 1;
    void* handle = nullptr;
    if (host::host_ds_open(&handle, &block) != 0 || handle == nullptr) return -1;

    double b = custom::dot(), e = custom::dot(), se = custom::dot();
    HostReadRequest request{};
    request.handle = handle;
    custom::TextColumns text;
    CustomIntervalReadCache cache{&entry, &b, &e, &se, &request, nullptr, 0, &text};
    int32_t rc = -1;
    int32_t var = 0;
    HostVarDesc* desc = nullptr;
    // BEGIN must exist and bind; END and the season column are bound only if present.
    if (host::host_ds_cursor_open(handle, 3, &cache.cursor) == 0 &&
        host::host_var_find(handle, "BEGIN", 5, &var, 0) == 0 && var > 0 &&
        custom::bind_column(handle, cache.cursor, var, "BEGIN", &b, text) == 0) {
        const int32_t flags = custom::bind_optional(handle, cache.cursor, &e, &se, text);
        cache.has_end = (flags & kCustomHasEnd) != 0 ? 1 : 0;
        // Null pointers tell the range read below that these columns are absent.
        if ((flags & kCustomHasEnd) == 0) cache.end = nullptr;
        if ((flags & kCustomHasSeason) == 0) cache.season = nullptr;
        if (host::host_ds_read_prepare(handle) == 0 && host::host_ds_cursor_ready(cache.cursor) == 0 &&
            host::host_var_info(handle, var, &desc) == 0 && desc != nullptr) {
            if (desc->format_name_length > 0) {
                // The name is capped at 32 bytes, so the caller's buffer must hold at least that
                // many.
                const int16_t n = std::min<int16_t>(desc->format_name_length, 32);
                std::memcpy(name, desc->format_name, static_cast<std::size_t>(n));
                *length = n;
                // A width on BEGIN's own format is used for both widths; otherwise both come from
                // the named format's record.
                if (desc->format_width != 0) {
                    *width = *short_width = desc->format_width;
                } else {
                    const HostFormatRecord* rec = nullptr;
                    int32_t id = 0;
                    if (host::host_fmt_lookup(host::context(), name, n, 'F', &rec, &id) == 0 && rec != nullptr) {
                        *width = rec->width;
                        *short_width = rec->short_width;
                    }
                }
                rc = 0;
            } else {
                // BEGIN has no format, so one is chosen from the range of BEGIN values.
                double first = custom::dot(), last = custom::dot();
                if (zintcus_range(spec, 0, &first, &last, &cache) == 0 && !is_not_finite(first)) {
                    // A magnitude of a day's seconds or more picks DATETIME. For example, first =
                    // 86400 gives DATETIME with width 16. First = 20000 with last = 20500 gives
                    // DATE with widths 9 and 7. A missing last below that bound leaves rc at -1.
                    if (std::fabs(first) >= civil::kSecondsPerDayDouble ||
                        (!is_not_finite(last) && std::fabs(last) >= civil::kSecondsPerDayDouble)) {
                        std::memcpy(name, "DATETIME", 8);
                        *length = 8;
                        *width = *short_width = 16;
                        rc = 0;
                    } else if (!is_not_finite(last)) {
                        std::memcpy(name, "DATE", 4);
                        *length = 4;
                        *width = 9;
                        *short_width = 7;
                        rc = 0;
                    }
                }
            }
        }
    }
    // The cursor is freed before the data set is closed, on every path that opened it.
    if (cache.cursor != nullptr) host::host_ds_cursor_free(cache.cursor);
    host::host_ds_close(handle, 0);
    return rc;
}

}  // namespace qor
