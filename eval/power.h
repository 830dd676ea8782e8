// Powers for the event shapes: x to the power y, e to the power x, scaling
// by a power of two, and a power with a status word that lets the TC shape
// saturate instead of overflowing.
//
// The shapes reach only integral exponents. The paths they never reach (an
// overflow of a huge exponent, a negative base with a non-integral
// exponent) write a line to the kernel's internal-error log and return
// DBL_MAX.
#pragma once

#include <cstdint>

namespace qor::eval {

// Status words of zmath_powstat; the result is '.' with each non-zero one.
inline constexpr int32_t kPowOk = 0;
inline constexpr int32_t kPowOverflow = 1;
inline constexpr int32_t kPowDomain = 2;  // negative base, non-integral exponent
inline constexpr int32_t kPowPole = 3;    // zero base, exponent 0 or below

// x to the power y. 0^y is 1 for y = 0 and 0 otherwise (NaN included);
// integral exponents by repeated squaring (an overflow gives an infinity);
// a non-integral power that overflows gives '.'.
double zmath_pow(double x, double y);

// e to the power x: 0 below -708.3964185, 1 for |x| below 2.710505e-20.
double zmath_exp(double x);

// x times 2^n by the exponent field alone: +infinity when the exponent
// leaves the range above (whatever the sign of x), +0 below it; zeros stay.
double zmath_scalbn(double x, int32_t n);

// x to the power y with the status word: overflow, domain error and pole
// give '.' and their status instead of an infinity.
double zmath_powstat(double x, double y, int32_t* status);

}  // namespace qor::eval
