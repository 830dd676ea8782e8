// How ADD moves a sum among numbers of one spacing: the rule that repeated
// additions (eval/rules.h) and the listing fold (eval/listing_fold.h) both
// take runs of additions by.
//
// Numbers of one spacing are those whose magnitude has the binary exponent
// e (2^e <= |s| < 2^(e+1)), spaced 2^(e-52) apart, for e from the smallest
// normal exponent up: s = m * 2^(e-52) with m a whole number of 53 bits. A
// sum of that range plus a value of q spacings (|q| below 2^52) is rounded
// at that spacing while the exact sum stays in the range, so it moves by a
// whole number k of spacings: q rounded to the nearest, or, when q lies
// halfway, to the even neighbour of m + q (so that m is even after one such
// addition). Each exact sum lies within half a spacing of the sum it gives:
// sums whose m stays within [kLowestMantissa, highest_mantissa(e)] all stay
// in the range.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace qor::eval::add_spacing {

inline constexpr int32_t kMantissaBits = 52;
inline constexpr int64_t kRangeLow = int64_t{1} << kMantissaBits;         // m at 2^e
inline constexpr int64_t kRangeHigh = int64_t{1} << (kMantissaBits + 1);  // m at 2^(e+1)
inline constexpr int32_t kLowestExponent = DBL_MIN_EXP - 1;              // -1022
inline constexpr int32_t kHighestExponent = DBL_MAX_EXP - 1;             // 1023

// The least m a moved sum may reach and stay in its range.
inline constexpr int64_t kLowestMantissa = kRangeLow + 1;
// The most: in the highest range below the largest finite magnitude, where
// a sum saturates.
inline constexpr int64_t highest_mantissa(int32_t e) {
    return (e == kHighestExponent ? kRangeHigh - 1 : kRangeHigh) - 2;
}

// Whether sums of exponent e are counted in spacings.
inline bool counted_exponent(int32_t e) { return e >= kLowestExponent && e <= kHighestExponent; }

// m of a sum s != 0 of exponent e (its magnitude in spacings).
inline int64_t mantissa(double s, int32_t e) {
    return static_cast<int64_t>(std::ldexp(std::fabs(s), kMantissaBits - e));
}

// The sum of m spacings of exponent e, of the sign of `sign`.
inline double sum_of(int64_t m, int32_t e, double sign) {
    const double magnitude = std::ldexp(static_cast<double>(m), e - kMantissaBits);
    return sign < 0 ? -magnitude : magnitude;
}

// The spacings (k, of the sign of x) that adding x moves a sum of exponent
// e and of parity `parity` (m & 1) by; *halfway when x lies halfway between
// two whole numbers of spacings. False when x is 2^52 spacings or more.
inline bool spacings_moved(double x, int32_t e, int64_t parity, int64_t* k, bool* halfway) {
    const double q = std::ldexp(std::fabs(x), kMantissaBits - e);
    if (!(q < static_cast<double>(kRangeLow))) return false;
    const double whole = std::floor(q);
    const double fraction = q - whole;
    const auto n = static_cast<int64_t>(whole);
    int64_t magnitude = n;
    if (fraction > 0.5) magnitude = n + 1;
    else if (fraction == 0.5 && ((parity + n) & 1) != 0) magnitude = n + 1;
    *halfway = fraction == 0.5;
    *k = x < 0 ? -magnitude : magnitude;
    return true;
}

}  // namespace qor::eval::add_spacing
