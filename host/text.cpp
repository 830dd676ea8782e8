/*
 * Byte-level helpers for fixed-width, blank-padded texts: copying with blank or NUL fill, integer
 * formatting, searching, trimming, comparing as if the shorter text were padded with blanks, and
 * justifying in place. The scans test eight bytes per step through unaligned loads and finish the
 * remainder byte by byte. The case-insensitive routines hand off to the kernel's encoding-aware
 * services when an encoding is active, and otherwise fold through the host's upcase table.
 */
#include "host/text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "host/calls.h"

namespace qor {

namespace {

// first_byte takes the lowest set bit as the lowest-addressed byte, which holds only for
// little-endian loads.
static_assert(std::endian::native == std::endian::little, "word scans assume little-endian bytes");

constexpr uint64_t kBlanks = 0x2020202020202020ull;

inline uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Index of the first byte where two words differ (they must differ).
inline int64_t first_byte(uint64_t x) { return std::countr_zero(x) / 8; }

// First position in [0, n) where a and b differ, else n.
int64_t first_difference(const char* a, const char* b, int64_t n) {
    int64_t i = 0;
    // A difference shows as nonzero XOR bits; e.g. x = 0x0000000000FF0000 has 16 trailing zeros,
    // so the first differing byte is at i + 2.
    for (; i + 8 <= n; i += 8) {
        const uint64_t x = load8(a + i) ^ load8(b + i);
        if (x != 0) return i + first_byte(x);
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// First position in [from, to) that is not a blank, else to.
int64_t first_nonblank(const char* t, int64_t from, int64_t to) {
    int64_t j = from;
    for (; j + 8 <= to; j += 8) {
        const uint64_t x = load8(t + j) ^ kBlanks;
        if (x != 0) return j + first_byte(x);
    }
    for (; j < to; ++j)
        if (t[j] != ' ') return j;
    return to;
}

inline uint8_t byte_at(const char* p, int64_t i) { return static_cast<uint8_t>(p[i]); }

}  // namespace

// ---------------------------------------------------------------------------

void strpadcpy(const char* source, int32_t length, char* field, int32_t width) {
    if (width <= 0) return;
    // A null source or negative length blanks the whole field; e.g. "AB" into width 5 gives "AB
    // ".
    const int32_t n = source == nullptr ? 0 : std::clamp(length, 0, width);
    if (n > 0) std::memmove(field, source, static_cast<std::size_t>(n));
    if (n < width) std::memset(field + n, ' ', static_cast<std::size_t>(width - n));
}

int32_t strcpyout(const char* source, int32_t length, char* destination, int32_t size) {
    const int32_t len = std::max(length, 0);
    // A nonnegative size fills exactly size bytes with blanks after the text, writes no NUL, and
    // returns the count copied.
    if (size >= 0) {
        const int32_t n = source == nullptr ? 0 : std::min(len, size);
        if (n > 0) std::memmove(destination, source, static_cast<std::size_t>(n));
        if (n < size) std::memset(destination + n, ' ', static_cast<std::size_t>(size - n));
        return n;
    }
    // NUL mode: the destination holds -size bytes, the last for the NUL.
    const int64_t capacity = -static_cast<int64_t>(size) - 1;
    // E.g. size -6 leaves room for 5 bytes, so "HELLOWORLD" becomes "HELLO" plus a NUL and 5 is
    // returned; size -1 writes only the NUL.
    const int32_t n = source == nullptr ? 0 : static_cast<int32_t>(std::min<int64_t>(len, capacity));
    if (n > 0) std::memmove(destination, source, static_cast<std::size_t>(n));
    destination[n] = '\0';
    return n;
}

int32_t itodec(int32_t value, char* destination) {
    char digits[10];
    int32_t count = 0;
    // Negating through uint32_t keeps INT32_MIN in range, and its 10 digits fit digits[]. No NUL
    // is written, so up to 11 bytes are needed.
    uint32_t u = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    int32_t k = 0;
    // Digits were gathered least significant first and are copied back reversed; e.g. -305 writes
    // "-305" and returns 4.
    if (value < 0) destination[k++] = '-';
    while (count > 0) destination[k++] = digits[--count];
    return k;
}

// ---------------------------------------------------------------------------

int32_t memidx(const void* buffer, int32_t length, int32_t byte) {
    if (buffer == nullptr || length <= 0) return -1;
    // Only the low byte of byte is sought, so -1 finds 0xFF.
    const void* hit = std::memchr(buffer, byte & 0xFF, static_cast<std::size_t>(length));
    return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(hit) - static_cast<const char*>(buffer));
}

int32_t strfind(const char* buffer, int32_t buffer_length, const char* text, int32_t text_length) {
    // An empty text is found at 0; a negative length measures text as a NUL-terminated string.
    if (text_length == 0) return 0;
    if (text_length < 0) {
        if (text == nullptr) return 0;
        const std::size_t measured = std::strlen(text);
        if (measured == 0) return 0;
        if (measured > static_cast<std::size_t>(INT32_MAX)) return -1;
        text_length = static_cast<int32_t>(measured);
    }
    if (buffer == nullptr || buffer_length <= 0 || text_length > buffer_length) return -1;
    const std::string_view hay(buffer, static_cast<std::size_t>(buffer_length));
    const auto at = hay.find(std::string_view(text, static_cast<std::size_t>(text_length)));
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

int32_t memall(int32_t value, const void* buffer, int32_t length) {
    // An empty range counts as all value; a value outside 0..255 matches no byte.
    if (length <= 0) return 1;
    if (value < 0 || value > 255 || buffer == nullptr) return 0;
    const auto* p = static_cast<const char*>(buffer);
    // The multiplier repeats the byte in every lane, e.g. 0x41 gives 0x4141414141414141.
    const uint64_t pattern = 0x0101010101010101ull * static_cast<uint64_t>(value);
    int64_t i = 0;
    for (; i + 8 <= length; i += 8)
        if (load8(p + i) != pattern) return 0;
    for (; i < length; ++i)
        if (byte_at(p, i) != static_cast<uint8_t>(value)) return 0;
    return 1;
}

uint64_t strtrimlen(const char* text, uint64_t length) {
    // E.g. "AB" plus ten blanks (length 12): the last word is all blanks, leaving 4, then two
    // single blanks go, giving 2.
    if (text == nullptr) return 0;
    while (length >= 8 && load8(text + length - 8) == kBlanks) length -= 8;
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

// ---------------------------------------------------------------------------

int64_t strpadcmp(const char* a, int64_t la, const char* b, int64_t lb) {
    // The result is the 1-based position of the first difference, negative when a sorts first;
    // bytes compare unsigned, and a null text or negative length counts as empty.
    if (a == nullptr || la < 0) la = 0;
    if (b == nullptr || lb < 0) lb = 0;
    const int64_t n = std::min(la, lb);
    const int64_t i = first_difference(a, b, n);
    if (i < n) return byte_at(a, i) < byte_at(b, i) ? -(i + 1) : i + 1;
    if (la == lb) return 0;
    // The longer text's tail against the blanks the shorter one is padded with.
    const bool a_longer = la > lb;
    const char* t = a_longer ? a : b;
    const int64_t lt = a_longer ? la : lb;
    const int64_t j = first_nonblank(t, n, lt);
    if (j == lt) return 0;
    // A tail byte below blank sorts before the padding; e.g. "AB" against "AB\t" finds the tab at
    // j = 2, so r = -3, and as b is longer 3 is returned: a is greater.
    const int64_t r = byte_at(t, j) < 0x20 ? -(j + 1) : j + 1;
    return a_longer ? r : -r;
}

int32_t strpadcasecmp(const char* a, int32_t la, const char* b, int32_t lb, void* reference) {
    if (host::encoding_active()) return host::host_nls_compare_ci(a, la, b, lb, reference);
    if (a == nullptr || la < 0) la = 0;
    if (b == nullptr || lb < 0) lb = 0;
    const uint8_t* up = host::upcase_table();
    const int32_t n = std::min(la, lb);
    int32_t i = 0;
    while (i < n) {
        // Equal words are equal after folding too.
        if (i + 8 <= n && load8(a + i) == load8(b + i)) {
            i += 8;
            continue;
        }
        const uint8_t x = up[byte_at(a, i)], y = up[byte_at(b, i)];
        if (x != y) return x < y ? -(i + 1) : i + 1;
        ++i;
    }
    if (la == lb) return 0;
    const bool a_longer = la > lb;
    const char* t = a_longer ? a : b;
    const int32_t lt = a_longer ? la : lb;
    int32_t j = n;
    while (j < lt) {
        if (j + 8 <= lt && load8(t + j) == kBlanks) {
            j += 8;
            continue;
        }
        // The tail byte is folded before the blank and 0x20 tests, with strpadcmp's signs.
        const uint8_t c = up[byte_at(t, j)];
        if (c != ' ') {
            const int32_t r = c < 0x20 ? -(j + 1) : j + 1;
            return a_longer ? r : -r;
        }
        ++j;
    }
    return 0;
}

int32_t strcaseeq(const char* a, int32_t la, const char* b, int32_t lb) {
    // Different lengths are unequal before any encoding check; equal lengths of zero or less are
    // equal.
    if (la != lb) return 0;
    if (host::encoding_active()) return host::host_nls_equal_ci(a, la, b, lb);
    if (la <= 0) return 1;
    const uint8_t* up = host::upcase_table();
    for (int32_t i = 0; i < la; ++i)
        if (up[byte_at(a, i)] != up[byte_at(b, i)]) return 0;
    return 1;
}

// ---------------------------------------------------------------------------

void strjustify(char* field, int32_t width, char letter, int32_t* content_length, int32_t* offset) {
    auto report = [&](int32_t len, int32_t off) {
        if (content_length != nullptr) *content_length = len;
        if (offset != nullptr) *offset = off;
    };
    if (field == nullptr || width <= 0) return report(0, 0);
    // An all-blank field, like a null one or nonpositive width, reports length and offset 0 and is
    // not changed.
    const int32_t start = static_cast<int32_t>(first_nonblank(field, 0, width));
    if (start == width) return report(0, 0);
    const int32_t end = static_cast<int32_t>(strtrimlen(field, static_cast<uint64_t>(width)));
    const int32_t len = end - start;
    int32_t target;
    switch (letter) {
        case 'L': case 'l': target = 0; break;
        case 'R': case 'r': target = width - len; break;
        // E.g. width 10 with "ABC" at 2..4: 'R' gives target 7, 'C' gives (10-3)/2 = 3, 'L' gives
        // 0.
        case 'C': case 'c': target = (width - len) / 2; break;
        // Any other letter leaves the field alone and reports the content's length and current
        // start.
        default: return report(len, start);
    }
    if (target != start) {
        std::memmove(field + target, field + start, static_cast<std::size_t>(len));
        // Only the bytes the content vacated are blanked: after the moved text when it went left,
        // before it when it went right.
        if (target < start)
            std::memset(field + target + len, ' ', static_cast<std::size_t>(end - (target + len)));
        else
            std::memset(field + start, ' ', static_cast<std::size_t>(target - start));
    }
    report(len, target);
}

int32_t strjustlen(char* field, int32_t width, char letter) {
    int32_t len = 0;
    strjustify(field, width, letter, &len, nullptr);
    return len;
}

int32_t strshown(const char* text, int64_t length, char* out, int32_t width) {
    const int32_t n = length < width ? static_cast<int32_t>(length > 0 ? length : 0) : width;
    // At most width bytes are copied, with no NUL; bytes below 0x20 show as '?', and a negative
    // length shows nothing.
    for (int32_t k = 0; k < n; ++k) out[k] = static_cast<unsigned char>(text[k]) < 0x20 ? '?' : text[k];
    return n;
}

}  // namespace qor
