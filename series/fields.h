// Fixed-width text helpers and missing-value tests of the series layer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "host/fields.h"
#include "host/missing.h"

namespace qor {

namespace series {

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
