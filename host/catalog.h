// The message catalog: (set, number) -> severity and text.
//
// The entries live in host/messages.def, one line each:
//   M(Name, set, number, severity, "text")
// The set and number are the contract (the log shows them, tests compare
// them); the name is how the code refers to the entry: msgid::kName. A new
// entry is one more line in its area's file. A text's directives give the values
// the message takes, in order:
//   %i  64-bit integer          %f  double
//   %s  counted text (64-bit length, address)
//   %8  8-character field (address)
//   %z  NUL-terminated name (address; at most 32 bytes are read, blanks trimmed)
//   %F  format identifier (64-bit) then a double shown in that format
//   %%  a percent sign
// Severity letters: N note, W warning, E error, G an error that fails one BY
// group (a warning when the step goes on with the next group, an error when
// there are no BY groups and the step fails), F a note that only adds to
// the message before it (within a BY group no group note follows it), S an
// error that ends the whole step (no group note follows it: the step reads
// no further group), T raw
// text (used as data: keyword, holiday and interval names; no directives,
// never logged).
#pragma once

#include <cstdint>

namespace qor::catalog {

struct Entry {
    const char* name;
    int32_t set;
    int32_t number;
    char severity;
    const char* text;
};

inline constexpr Entry kEntries[] = {
#define M(name, set, number, severity, text) {#name, set, number, severity, text},
#include "host/messages.def"
#undef M
};

inline constexpr int kEntryCount = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));

constexpr int find(int32_t set, int32_t number) {
    for (int i = 0; i < kEntryCount; ++i)
        if (kEntries[i].set == set && kEntries[i].number == number) return i;
    return -1;
}

// Every (set, number) is in the catalog once.
constexpr bool numbers_unique() {
    for (int i = 0; i < kEntryCount; ++i)
        if (find(kEntries[i].set, kEntries[i].number) != i) return false;
    return true;
}
static_assert(numbers_unique(), "a message number is in the catalog twice");

struct Signature {
    char data[24];
    int count;
};

// The value signature of a text: one letter per directive.
constexpr Signature signature_of(const char* text) {
    Signature s{};
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '\0') break;
        switch (*p) {
            case 'i': case 'f': case 's': case '8': case 'z': case 'F':
                if (s.count < 23) s.data[s.count++] = *p;
                break;
            default:
                break;
        }
    }
    s.data[s.count] = '\0';
    return s;
}

constexpr Signature signature(int32_t set, int32_t number) {
    const int i = find(set, number);
    return i < 0 ? Signature{} : signature_of(kEntries[i].text);
}

}  // namespace qor::catalog

namespace qor {

// A catalog entry by name: its set and number.
struct MsgId {
    int32_t set;
    int32_t number;
};

namespace msgid {
#define M(name, set, number, severity, text) inline constexpr MsgId k##name{set, number};
#include "host/messages.def"
#undef M
}  // namespace msgid

}  // namespace qor
