// Fixed-width text fields and missing-value tests of the series layer.
//
// Names and labels travel as a 16-bit length followed by a blank-padded
// character field; the records that hold them are read by byte offset, so
// these fields have alignment 2 and no padding of their own.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qor {

struct TsName {
    int16_t length;
    char text[32];
};
static_assert(sizeof(TsName) == 34 && alignof(TsName) == 2);

struct TsLabel {
    int16_t length;
    char text[256];
};
static_assert(sizeof(TsLabel) == 258 && alignof(TsLabel) == 2);

// A format as text ("DATE9."), written by ztsfmtname.
struct TsFormatText {
    int16_t length;
    char text[40];
};
static_assert(sizeof(TsFormatText) == 42 && alignof(TsFormatText) == 2);

namespace series {

// The ordinary missing value ".".
inline constexpr uint64_t kMissingBits = 0xFFFFD10000000000ull;
inline double missing_value() { return std::bit_cast<double>(kMissingBits); }

// Missing by value: the top 16 bits are all ones (every missing value).
inline bool is_missing(double v) { return (std::bit_cast<uint64_t>(v) >> 48) == 0xFFFF; }

// Not finite: the exponent field is all ones (missing values, infinities, NaNs).
inline bool exponent_all_ones(double v) {
    return ((std::bit_cast<uint64_t>(v) >> 52) & 0x7FF) == 0x7FF;
}

// Copies len characters of src (clamped to 0..n) into a field of n
// characters, blank-padded; returns the length stored.
inline int16_t pad_copy(char* field, int32_t n, const char* src, int32_t len) {
    if (len < 0 || src == nullptr) len = 0;
    if (len > n) len = n;
    if (len > 0) std::memcpy(field, src, static_cast<std::size_t>(len));
    std::memset(field + len, ' ', static_cast<std::size_t>(n - len));
    return static_cast<int16_t>(len);
}

template <typename Field>
inline void set_text(Field& f, const char* src, int32_t len) {
    f.length = pad_copy(f.text, static_cast<int32_t>(sizeof f.text), src, len);
}

}  // namespace series
}  // namespace qor
