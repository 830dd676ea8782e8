// Checked conversions of doubles to integers: a double that is missing, not
// a number or outside the target's range never reaches a plain cast.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qor {

// Truncates toward zero; NaN (every missing value) and values below the
// range give INT32_MIN, values above it INT32_MAX.
inline int32_t trunc_i32(double v) {
    if (!(v >= -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// The same for 64 bits.
inline int64_t trunc_i64(double v) {
    if (!(v >= -9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(v);
}

}  // namespace qor
