/*
 * Converts between timing values and the literal forms written inside names. zevt_date_text
 * formats a value with the DATE, DATETIME or INT format looked up by name. The two parsers find a
 * marker (OBS, DT, or a D before trailing digits) and pass the text before or after it to
 * read_with, which looks up the informat and reads the value. Every call looks up its format or
 * informat through the host anew; nothing is kept between calls.
 */
#include "events/ds_literal.h"

#include <cstring>

#include "events/services.h"
#include "events/store.h"
#include "host/missing.h"
#include "host/services.h"
#include "host/text.h"

namespace qor::events {

namespace {

// Letters telling host_fmt_lookup to look for a format or an informat; kLiteralWidth bounds the
// padded copy of a datetime literal.
inline constexpr int32_t kFormatLetter = 'F';
inline constexpr int32_t kInformatLetter = 'I';
inline constexpr int32_t kLiteralWidth = 32;

// Reads text with an informat of the given name.
int32_t read_with(const char* informat, const char* text, int32_t length, double* value) {
    const HostFormatRecord* record = nullptr;
    int32_t id = 0;
    const int32_t st = host::host_fmt_lookup(host::context(), informat, static_cast<int32_t>(std::strlen(informat)),
                                             kInformatLetter, &record, &id);
    // A failed lookup returns its status and does not read; otherwise the found informat id reads
    // the text.
    if (st != 0) return st;
    return host::host_infmt_get(text, length, 0, id, value);
}

// The start of the trailing digits of a text (length when there are none).
int32_t trailing_digits(const char* text, int32_t length) {
    // Walks back over digits. Example: "AB12" gives 2, "12" gives 0, "AB" gives 2 (the length).
    int32_t i = length;
    while (i > 0 && is_digit(text[i - 1])) --i;
    return i;
}

}  // namespace

int32_t zevt_date_text(double value, int32_t kind, char* buffer) {
    const char* format = nullptr;
    int32_t width = 0;
    switch (kind) {
        case kTimingDate: format = "DATE"; width = 10; break;
        case kTimingDatetime: format = "DATETIME"; width = 19; break;
        case kTimingObs: format = "INT"; width = 21; break;
        default: return -1;
    }
    const HostFormatRecord* record = nullptr;
    int32_t id = 0;
    host::host_fmt_lookup(host::context(), format, static_cast<int32_t>(std::strlen(format)), kFormatLetter, &record,
                          &id);
    // The buffer is zeroed over the width, so the scan below stops where the format's output ends
    // even when it is shorter than the width.
    std::memset(buffer, 0, static_cast<std::size_t>(width));
    host::host_fmt_put(value, -width, id, buffer);
    // The format fills at most the width; what it left unset is zero.
    int32_t n = 0;
    while (n < width && buffer[n] != '\0') ++n;
    n = static_cast<int32_t>(strtrimlen(buffer, static_cast<uint64_t>(n)));
    buffer[n] = '\0';
    return n;
}

int32_t zevt_date_parse(const char* text, int32_t length, double* value, int32_t* kind) {
    if (text == nullptr || length <= 0) return kLiteralNoMarker;
    // OBS is tried before DT and before D. Example: "12OBS" reads the INT "12" as kind kTimingObs.
    if (const int32_t i = strfind(text, length, "OBS", 3); i >= 0) {
        *kind = kTimingObs;
        return read_with("INT", text, i, value);
    }
    if (const int32_t i = strfind(text, length, "DT", 2); i >= 0) {
        *kind = kTimingDatetime;
        char buffer[kLiteralWidth];
        // The padded 32-byte copy lets positions 9, 12 and 15 be tested even when the literal is
        // short.
        strpadcpy(text, length, buffer, kLiteralWidth);
        const struct {
            int32_t at;
            char letter;
        } colons[] = {{9, 'H'}, {12, 'M'}, {15, 'S'}};
        for (const auto& c : colons)
            if (buffer[c.at] == c.letter || buffer[c.at] == c.letter + ('a' - 'A')) buffer[c.at] = ':';
        return read_with("DATETIME", buffer, i < kLiteralWidth ? i : kLiteralWidth, value);
    }
    const int32_t digits = trailing_digits(text, length);
    if (digits == 0) return kLiteralNoMarker;
    // Example: "01JAN2020D" has digits equal to its length and a final D, so DATE reads
    // "01JAN2020". "01JAN2020D3" reads the same date and leaves the 3 to zevt_date_parse_num.
    if (text[digits - 1] != 'D') return kLiteralNoMarker;
    *kind = kTimingDate;
    return read_with("DATE", text, digits - 1, value);
}

int32_t zevt_date_parse_num(const char* text, int32_t length, int32_t kind, double* value) {
    *value = missing_value();
    if (text == nullptr || length <= 0) return kLiteralNoMarker;
    switch (kind) {
        case kTimingObs:
        case kTimingDatetime: {
            const char* marker = kind == kTimingObs ? "OBS" : "DT";
            const auto m = static_cast<int32_t>(std::strlen(marker));
            const int32_t i = strfind(text, length, marker, m);
            if (i < 0) return kLiteralNoMarker;
            return read_with("INT", text + i + m, length - i - m, value);
        }
        case kTimingDate: {
            const int32_t digits = trailing_digits(text, length);
            // A date literal with no digits after its D (digits == length) has no number. Example:
            // "01JAN2020D3" reads the INT 3.
            if (digits == length || digits == 0 || text[digits - 1] != 'D') return kLiteralNoMarker;
            return read_with("INT", text + digits, length - digits, value);
        }
        default:
            return kLiteralNoMarker;
    }
}

}  // namespace qor::events
