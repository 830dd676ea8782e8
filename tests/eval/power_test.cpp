// Powers: the edge values of each routine, integral powers against the
// standard library where both are exact, the status word against the
// standard library's power, and the overflow and domain signals going to
// the internal-error log with DBL_MAX.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "eval/power.h"
#include "host/missing.h"
#include "kernel/session.h"

namespace qor::eval {
namespace {

const double kDot = MissingValue::ordinary();
const double kInf = std::numeric_limits<double>::infinity();

// Compares bit patterns rather than using ==, so 0.0 and -0.0 differ, each missing value matches
// only itself, and an expected NaN-like missing value can still be matched.
bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

class Power : public ::testing::Test {
protected:
    // The log's stream is set to null before each test runs; internal_errors and
    // last_internal_error read the messages the log keeps, not its stream.
    Power() { session_.log().set_stream(nullptr); }
    int internal_errors() {
        int n = 0;
        // Each message with set 9000 and number 8 counts as one internal error; the bool adds as 0
        // or 1.
        for (const auto& m : session_.log().messages()) n += m.set == 9000 && m.number == 8;
        return n;
    }
    // Gives the first value's text of the latest such message that has values, or an empty string
    // when there is none.
    std::string last_internal_error() {
        std::string t;
        for (const auto& m : session_.log().messages())
            if (m.set == 9000 && m.number == 8 && !m.values.empty()) t = m.values[0].s;
        return t;
    }
    kernel::Session session_;
};

struct Case {
    double x;
    double y;
    double want;
};

TEST_F(Power, PowEdgeValues) {
    // Worked cases: 0 ^ -2 gives 0 here, not infinity; 3 ^ -3e9 gives 0; 1.5 ^ 2147483647 uses the
    // int32 maximum as an integral exponent and overflows to infinity with no signal, while 2 ^
    // 1024.5 overflows on the non-integral path and gives the missing value.
    const Case cases[] = {
        {0, 0, 1},       {0, -2, 0},   {0, kDot, 0},      {-2, 3, -8},     {2, -3, 0.125},
        {0.5, -1100, kInf},  // integral: ordinary arithmetic overflows, no signal
        {-0.5, -1101, -kInf}, {3, -3e9, 0}, {4, 0.5, 2},  {1, 0.3, 1},     {0.25, -0.5, 2},
        {2, 1024.5, kDot},   // non-integral overflow
        {2, -1100.5, 0},     {-3, 0, 1},   {7, 1, 7},      {1.5, 2147483647, kInf},
    };
    for (const Case& c : cases) {
        // The second call only feeds the failure message.
        EXPECT_TRUE(same(zmath_pow(c.x, c.y), c.want)) << c.x << " ^ " << c.y << " = " << zmath_pow(c.x, c.y);
    }
    // None of these edge values may reach the internal-error log.
    EXPECT_EQ(internal_errors(), 0);
}

TEST_F(Power, IntegralPowersEqualTheStandardLibraryWhereExact) {
    // Bases whose powers are exact doubles over these ranges; negative
    // exponents only for powers of two (1/x exact).
    struct Base {
        double x;
        int lo;
        int hi;
    };
    // Each range keeps every power exact: 2^-1070 is a subnormal but exact, 3^33 is about 5.6e15,
    // below 2^53, 10^22 is exact in a double, and (-1.5)^33 is -3^33 over 2^33.
    const Base bases[] = {{2, -1070, 1023}, {-2, -1070, 1023}, {0.5, -1023, 1070}, {3, 0, 33},
                          {-1.5, 0, 33},    {10, 0, 22},       {-1, -41, 41}};
    for (const Base& b : bases)
        for (int n = b.lo; n <= b.hi; ++n)
            ASSERT_TRUE(same(zmath_pow(b.x, n), std::pow(b.x, n))) << b.x << " ^ " << n;
}

TEST_F(Power, AHalfIsTheSquareRoot) {
    // Multiplying by 1.7 covers 1e-300 to 1e300 in about 2600 steps; the second check moves x off
    // those products.
    for (double x = 1e-300; x < 1e300; x *= 1.7) {
        ASSERT_TRUE(same(zmath_pow(x, 0.5), std::sqrt(x))) << x;
        ASSERT_TRUE(same(zmath_pow(x * 1.0000000001, 0.5), std::sqrt(x * 1.0000000001))) << x;
    }
    EXPECT_EQ(zmath_pow(kInf, 0.5), kInf);
}

TEST_F(Power, ExpAndScalbnEdgeValues) {
    // -709 lies below ln(DBL_MIN), about -708.4, so the expected 0 means a subnormal result is not
    // kept.
    EXPECT_EQ(zmath_exp(-709), 0.0);
    EXPECT_EQ(zmath_exp(1e-21), 1.0);
    EXPECT_EQ(zmath_exp(-1e-21), 1.0);
    EXPECT_NEAR(zmath_exp(1), 2.718281828459045, 4e-16);
    EXPECT_NEAR(zmath_exp(-3.5) / std::exp(-3.5), 1.0, 1e-15);
    // 709.7 is just under ln(DBL_MAX), about 709.78, so the result stays finite; a ratio is
    // checked because the value is near 1.65e308.
    EXPECT_NEAR(zmath_exp(709.7) / 1.6549840276802644e308, 1.0, 1e-14);

    // 1 scaled by -1022 keeps DBL_MIN, the smallest normal, but by -1023 gives 0 rather than a
    // subnormal.
    const Case scalbn[] = {{1.5, 3, 12},   {-2, 1, -4},        {0, 5, 0},
                           {1, -1100, 0},  {1, 1100, kInf},    {-1, 1100, kInf},
                           {1, -1022, DBL_MIN}, {1, -1023, 0}, {DBL_MAX, 0, DBL_MAX}, {3, -2, 0.75}};
    for (const Case& c : scalbn) {
        // Case holds doubles, so the count is narrowed to the int32 the routine takes.
        const double got = zmath_scalbn(c.x, static_cast<int32_t>(c.y));
        EXPECT_TRUE(same(got, c.want)) << "scalbn(" << c.x << ", " << c.y << ") = " << got;
    }
    // The sign of a zero survives scaling, checked by bits.
    EXPECT_TRUE(same(zmath_scalbn(-0.0, 7), -0.0));
    // The scaling by the exponent field agrees with the library over the
    // normal range.
    for (int n = -1000; n <= 1000; n += 37) EXPECT_EQ(zmath_scalbn(1.2345, n), std::ldexp(1.2345, n)) << n;
    EXPECT_EQ(internal_errors(), 0);
}

struct StatusCase {
    double x;
    double y;
    double want;
    int32_t status;
};

TEST_F(Power, PowstatEdgeValues) {
    // zmath_powstat marks 0 ^ 0 as a pole, where zmath_pow gives 1; -3 ^ 1e10 is a domain error,
    // while -1 ^ 8 gives 1.
    const StatusCase cases[] = {
        {0, 0, kDot, kPowPole},       {0, -1, kDot, kPowPole},      {0, 2, 0, kPowOk},
        {0.5, -3, 8, kPowOk},         {0.5, -1100, kDot, kPowOverflow}, {-2, 0.5, kDot, kPowDomain},
        {-1, 7, -1, kPowOk},          {-1, 8, 1, kPowOk},           {-1, -7, -1, kPowOk},
        {1, 1e300, 1, kPowOk},        {1, 0.3, 1, kPowOk},          {-3, 1e10, kDot, kPowDomain},
        {2, 1e155, kDot, kPowOverflow}, {0.5, 1e155, 0, kPowOk},    {2, -1e155, 0, kPowOk},
        {0.5, -1e155, kDot, kPowOverflow}, {-2, 3, -8, kPowOk},     {-2, -3, -0.125, kPowOk},
        {5, 0, 1, kPowOk},            {-5, 1, -5, kPowOk},          {10, 400, kDot, kPowOverflow},
        {10, -400, 0, kPowOk},        {2, 1023, 0x1p1023, kPowOk},  {2, 1024, kDot, kPowOverflow},
        {-2, 1023, -0x1p1023, kPowOk},
    };
    for (const StatusCase& c : cases) {
        // Starting at -1 makes a call that never writes the status fail the check.
        int32_t st = -1;
        const double got = zmath_powstat(c.x, c.y, &st);
        EXPECT_TRUE(same(got, c.want)) << c.x << " ^ " << c.y << " = " << got;
        EXPECT_EQ(st, c.status) << c.x << " ^ " << c.y;
    }
    EXPECT_EQ(internal_errors(), 0);
}

TEST_F(Power, PowstatAgreesWithTheStandardLibraryAwayFromTheBounds) {
    const double bases[] = {0.001, 0.3, 0.999, 1.7, 2.5, 7, 123.25, -0.3, -1.7, -2.5, -7};
    int compared = 0;
    for (double x : bases) {
        for (int k = -400; k <= 400; ++k) {
            for (double frac : {0.0, 0.25, 0.5}) {
                const double y = k + frac;
                // A negative base with a fractional exponent must give the domain status and the
                // missing value.
                const bool domain = x < 0 && frac != 0;
                const double want = std::pow(std::fabs(x), y);
                int32_t st = -1;
                const double got = zmath_powstat(x, y, &st);
                if (domain) {
                    EXPECT_EQ(st, kPowDomain);
                    EXPECT_TRUE(same(got, kDot));
                    continue;
                }
                // The negated test also skips infinite results, so only results in [1e-300, 1e300)
                // are compared.
                if (!(want < 1e300) || want < 1e-300) continue;  // near the bounds the widening decides
                ASSERT_EQ(st, kPowOk) << x << " ^ " << y;
                // The sign follows the parity of k; k % 2 is -1 for odd negative k, so the != 0
                // test covers both signs.
                const double signed_want = x < 0 && (k % 2 != 0) ? -want : want;
                ASSERT_NEAR(got / signed_want, 1.0, 1e-13) << x << " ^ " << y;
                ++compared;
            }
        }
    }
    // Makes sure the skips above leave a real comparison.
    EXPECT_GT(compared, 10000);
}

TEST_F(Power, UnreachedPathsSignalThroughTheInternalErrorLogAndGiveDblMax) {
    EXPECT_EQ(zmath_pow(3, 3e9), DBL_MAX);
    EXPECT_EQ(internal_errors(), 1);
    EXPECT_NE(last_internal_error().find("C0000091"), std::string::npos) << last_internal_error();
    EXPECT_EQ(zmath_pow(-2, 0.5), DBL_MAX);
    EXPECT_EQ(internal_errors(), 2);
    EXPECT_NE(last_internal_error().find("E0000001"), std::string::npos) << last_internal_error();
    EXPECT_EQ(zmath_pow(-2, 3e9), DBL_MAX);
    EXPECT_EQ(internal_errors(), 3);
    EXPECT_EQ(zmath_exp(710), DBL_MAX);
    EXPECT_EQ(internal_errors(), 4);
    EXPECT_NE(last_internal_error().find("zmath_exp"), std::string::npos) << last_internal_error();
    // Just inside the bounds nothing is signalled.
    EXPECT_NEAR(zmath_pow(1.0000001, 3e9) / std::exp(std::log(1.0000001) * 3e9), 1.0, 1e-15);
    // 0.5 ^ 3e9 gives 0 with no signal, so the count stays at 4.
    EXPECT_EQ(zmath_pow(0.5, 3e9), 0.0);
    EXPECT_EQ(internal_errors(), 4);
}

}  // namespace
}  // namespace qor::eval
