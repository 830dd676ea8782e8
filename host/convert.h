// Checked conversions of doubles to integers: a double that is missing, not
// a number or outside the target's range never reaches a plain cast. Every
// layer takes "the integer part" of a double through these.
#pragma once

#include <cstdint>
#include <limits>

namespace qor {

// Result of a checked conversion.
enum class ConvertStatus : int32_t {
    kOk = 0,        // the value fitted; the result is its integer part
    kNotNumber = 1, // NaN (every missing value): the result is the low bound
    kBelow = 2,     // below the range: the result is the low bound
    kAbove = 3,     // above the range: the result is the high bound
};

// Truncates toward zero; NaN (every missing value) and values below the
// range give INT32_MIN, values above it INT32_MAX. The status says which.
constexpr int32_t trunc_i32(double v, ConvertStatus* status = nullptr) {
    ConvertStatus s = ConvertStatus::kOk;
    int32_t r = 0;
    if (v != v) { s = ConvertStatus::kNotNumber; r = std::numeric_limits<int32_t>::min(); }
    else if (!(v > -2147483649.0)) { s = ConvertStatus::kBelow; r = std::numeric_limits<int32_t>::min(); }
    else if (v >= 2147483648.0) { s = ConvertStatus::kAbove; r = std::numeric_limits<int32_t>::max(); }
    else r = static_cast<int32_t>(v);
    if (status != nullptr) *status = s;
    return r;
}

// The same for 64 bits.
constexpr int64_t trunc_i64(double v, ConvertStatus* status = nullptr) {
    ConvertStatus s = ConvertStatus::kOk;
    int64_t r = 0;
    if (v != v) { s = ConvertStatus::kNotNumber; r = std::numeric_limits<int64_t>::min(); }
    else if (!(v >= -9223372036854775808.0)) { s = ConvertStatus::kBelow; r = std::numeric_limits<int64_t>::min(); }
    else if (v >= 9223372036854775808.0) { s = ConvertStatus::kAbove; r = std::numeric_limits<int64_t>::max(); }
    else r = static_cast<int64_t>(v);
    if (status != nullptr) *status = s;
    return r;
}

}  // namespace qor
