// Text services: the upper-case and character-class tables of the session
// encoding (UTF-8, as the data files are), upper-casing and case-insensitive comparison, memory
// comparison, text to number and two-level names.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "kernel/session.h"
#include "kernel/text.h"

namespace qor::kernel {

void build_text_tables(uint8_t* upcase, uint8_t* classes) {
    for (int c = 0; c < 256; ++c) {
        uint8_t u = static_cast<uint8_t>(c);
        uint8_t k = 0;
        if (c >= 'a' && c <= 'z') { u = static_cast<uint8_t>(c - 32); k = kClassLower; }
        else if (c >= 'A' && c <= 'Z') k = kClassUpper;
        else if (c >= '0' && c <= '9') k = kClassDigit;
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters: folding
        // them one by one would corrupt the text, so they stay as they are.
        upcase[c] = u;
        classes[c] = k;
    }
}

namespace {

const uint8_t* table() { return session().host()->upcase; }

void svc_upcase(char* text, int64_t length) {
    if (text == nullptr) return;
    const uint8_t* t = table();
    for (int64_t i = 0; i < length; ++i) text[i] = static_cast<char>(t[static_cast<uint8_t>(text[i])]);
}

// Case-insensitive three-way comparison of blank-padded texts: the sign
// orders them as if the shorter were padded with blanks; the magnitude is
// the 1-based position of the first difference.
int32_t svc_compare_ci(const char* a, int32_t la, const char* b, int32_t lb, void*) {
    const uint8_t* t = table();
    la = a == nullptr ? 0 : std::max(la, 0);
    lb = b == nullptr ? 0 : std::max(lb, 0);
    const int32_t n = std::min(la, lb);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t x = t[static_cast<uint8_t>(a[i])], y = t[static_cast<uint8_t>(b[i])];
        if (x != y) return x < y ? -(i + 1) : i + 1;
    }
    const bool a_longer = la > lb;
    const char* tail = a_longer ? a : b;
    for (int32_t j = n; j < std::max(la, lb); ++j) {
        const uint8_t c = static_cast<uint8_t>(tail[j]);
        if (c == ' ') continue;
        const int32_t r = c < ' ' ? -(j + 1) : j + 1;
        return a_longer ? r : -r;
    }
    return 0;
}

int32_t svc_equal_ci(const char* a, int32_t la, const char* b, int32_t lb) {
    if (la != lb) return 0;
    const uint8_t* t = table();
    for (int32_t i = 0; i < la; ++i)
        if (t[static_cast<uint8_t>(a[i])] != t[static_cast<uint8_t>(b[i])]) return 0;
    return 1;
}

int32_t svc_mem_compare(const void* a, const void* b, int64_t length) {
    if (length <= 0) return 0;
    return std::memcmp(a, b, static_cast<std::size_t>(length));
}

int32_t svc_text_to_session(const char* name, int32_t length, char* field, int32_t* size_inout) {
    if (name == nullptr || field == nullptr || size_inout == nullptr) return -1;
    const int32_t n = std::min(std::max(length, 0), *size_inout);
    std::memcpy(field, name, static_cast<std::size_t>(n));
    *size_inout = n;
    return 0;
}

// A name of the language: letters, digits and underscores, not starting
// with a digit, 1 to 32 characters.
bool is_name(const char* p, int32_t n) {
    if (n < 1 || n > 32) return false;
    const auto c0 = static_cast<unsigned char>(p[0]);
    if (!(std::isalpha(c0) || c0 == '_')) return false;
    for (int32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (!(std::isalnum(c) || c == '_')) return false;
    }
    return true;
}

void put_part(HostNamePart* out, const char* p, int32_t n) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    out->length = static_cast<int16_t>(n);
    if (n > 0) std::memcpy(out->text, p, static_cast<std::size_t>(n));
}

// Splits "libref.member" (or "member") at its period; surrounding blanks are
// ignored, the case is kept. The caller checks the libref's length itself.
// 0, or 1 when the text is not such a name.
int32_t svc_name_parse(int32_t, const char* text, int32_t length, int32_t* word_out, int32_t, HostNamePart* first_out,
                       HostNamePart* second_out) {
    if (text == nullptr || length <= 0) return 1;
    int32_t a = 0, b = length;
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    const char* dot = static_cast<const char*>(std::memchr(text + a, '.', static_cast<std::size_t>(b - a)));
    const int32_t split = dot == nullptr ? a : static_cast<int32_t>(dot - text);
    const int32_t lib_n = dot == nullptr ? 0 : split - a;
    const int32_t mem_at = dot == nullptr ? a : split + 1;
    const int32_t mem_n = b - mem_at;
    if ((dot != nullptr && !is_name(text + a, lib_n)) || !is_name(text + mem_at, mem_n)) return 1;
    put_part(first_out, text + a, lib_n);
    put_part(second_out, text + mem_at, mem_n);
    if (word_out != nullptr) *word_out = dot == nullptr ? 1 : 2;
    return 0;
}

}  // namespace

int32_t text_to_number(const char* text, int32_t length, int32_t, int32_t* second_out, int32_t* value_out) {
    if (text == nullptr || value_out == nullptr) return -1;
    int32_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    int32_t end = length;
    while (end > i && text[end - 1] == ' ') --end;
    bool neg = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    if (i >= end) return 1;
    int64_t v = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return 1;
        v = v * 10 + (text[i] - '0');
        if (v > INT32_MAX + int64_t{1}) return 1;
    }
    if (neg) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return 1;
    *value_out = static_cast<int32_t>(v);
    if (second_out != nullptr) *second_out = 0;
    return 0;
}

void install_text_services(Session& s) {
    s.provide<svc::host_nls_upcase>(&svc_upcase);
    s.provide<svc::host_nls_compare_ci>(&svc_compare_ci);
    s.provide<svc::host_nls_equal_ci>(&svc_equal_ci);
    s.provide<svc::host_mem_compare>(&svc_mem_compare);
    s.provide<svc::host_text_to_session>(&svc_text_to_session);
    s.provide<svc::host_text_to_number>(&text_to_number);
    s.provide<svc::host_name_parse>(&svc_name_parse);
}

}  // namespace qor::kernel
