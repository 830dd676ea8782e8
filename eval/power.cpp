// Powers for the event shapes. The order of the tests below is the
// contract: each step sees only what the earlier ones let through.
#include "eval/power.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "host/convert.h"
#include "host/messages.h"
#include "host/missing.h"

namespace qor::eval {

namespace {

constexpr double kIntMax = 2147483647.0;
// ln(DBL_MAX) and the point below which e^t is 0 in doubles.
constexpr double kExpHigh = 709.782712893384;
constexpr double kExpLow = -708.3964185;
// zmath_exp's own bounds.
constexpr double kExpOverflow = 709.78271289339;
constexpr double kExpTiny = 2.710505e-20;
// 2^512: beyond it every power of a base other than 1 leaves the doubles.
constexpr double kHuge = 1.3407807929943e154;
// 104 ln 2: below it repeated squaring stays exact enough.
constexpr double kSquaringBound = 72.0873067782343;
// Widens y ln d by a few units in the last place so that a power just
// below an overflow is counted as one.
constexpr double kWiden = 1.0000000000000007;

// Paths no shape reaches: logged for the developers, DBL_MAX returned.
double overflow_signal(const char* routine, double x, double y) {
    host::internal_error("%s: floating-point overflow (C0000091), x=%f y=%f", routine, x, y);
    return DBL_MAX;
}

double domain_signal(double x, double y) {
    host::internal_error("zmath_pow: negative base with a non-integral exponent (E0000001), x=%f y=%f", x, y);
    return DBL_MAX;
}

// x^n: from the lowest bit of n up, the result takes the current x for each
// set bit, x being squared between bits.
double by_squaring(double x, uint32_t n) {
    double r = 1.0;
    while (n != 0) {
        if ((n & 1u) != 0) r *= x;
        n >>= 1;
        if (n != 0) x *= x;
    }
    return r;
}

uint32_t magnitude(int32_t n) { return n < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(n)) : static_cast<uint32_t>(n); }

}  // namespace

double zmath_pow(double x, double y) {
    if (x == 0) return y == 0 ? 1.0 : 0.0;
    const bool huge = y < -kIntMax || y > kIntMax;
    if (huge && !(x < 0)) {
        const double t = std::log(x) * y;
        if (t > kExpHigh) return overflow_signal("zmath_pow", x, y);
        if (t < kExpLow) return 0.0;
        return zmath_exp(t);
    }
    if (!huge) {
        const int32_t n = trunc_i32(y);
        if (static_cast<double>(n) == y) return by_squaring(n < 0 ? 1.0 / x : x, magnitude(n));
    }
    if (!(x < 0)) {
        if (y == 0.5) return std::sqrt(x);
        const double r = std::pow(x, y);
        if (std::isinf(r) && std::isfinite(x)) return MissingValue::ordinary();
        return r;
    }
    return domain_signal(x, y);
}

double zmath_exp(double x) {
    if (x > kExpOverflow) return overflow_signal("zmath_exp", x, 1.0);
    if (x < kExpLow) return 0.0;
    if (std::fabs(x) < kExpTiny) return 1.0;
    return std::exp(x);
}

double zmath_scalbn(double x, int32_t n) {
    constexpr uint64_t kSign = 0x8000000000000000ull;
    constexpr uint64_t kField = 0x7FF0000000000000ull;
    const uint64_t b = std::bit_cast<uint64_t>(x);
    // A zero has no exponent to scale.
    if ((b & ~kSign) == 0) return x;
    const int64_t e = static_cast<int64_t>((b & kField) >> 52) + n;
    if (e >= 2047) return std::numeric_limits<double>::infinity();
    // No gradual underflow: below the normal range the result is +0.
    if (e <= 0) return 0.0;
    return std::bit_cast<double>((b & ~kField) | (static_cast<uint64_t>(e) << 52));
}

double zmath_powstat(double x, double y, int32_t* status) {
    const double dot = MissingValue::ordinary();
    *status = kPowOk;
    if (y > 0) {
        if (x == 0) return 0.0;
        if (y == 1) return x;
    } else {
        if (x == 0) {
            *status = kPowPole;
            return dot;
        }
        if (y == 0) return 1.0;
    }

    const double c = std::fabs(y);
    const double d = std::fabs(x);
    bool integral = false;
    bool odd = false;
    int32_t h = 0;
    if (c >= kIntMax) {
        if (x < 0) {
            *status = kPowDomain;
            return dot;
        }
        if (d == 1) return 1.0;
    } else {
        h = trunc_i32(c);
        integral = static_cast<double>(h) == c;
        if (integral) {
            odd = (h & 1) != 0;
            if (d == 1) return x >= 0 || !odd ? 1.0 : -1.0;
        } else {
            if (x < 0) {
                *status = kPowDomain;
                return dot;
            }
            if (d == 1) return 1.0;
        }
    }

    if (c >= kHuge) {
        if ((d > 1 && y > 0) || (d < 1 && y < 0)) {
            *status = kPowOverflow;
            return dot;
        }
        return 0.0;
    }

    const double l = kWiden * y * std::log(d);
    if (l >= kExpHigh) {
        *status = kPowOverflow;
        return dot;
    }
    if (l <= kExpLow) return 0.0;

    double r;
    if (integral && std::fabs(l) < kSquaringBound) {
        r = by_squaring(d, static_cast<uint32_t>(h));
        if (y <= 0) r = 1.0 / r;
    } else {
        r = zmath_pow(d, y);
    }
    return x < 0 && odd ? -r : r;
}

}  // namespace qor::eval
