// The engine's arithmetic helpers against the standard library and the
// textbook floor division.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>
#include <cstring>

#include "interval/detail.h"

namespace qor::test {
namespace {

// Floors a/b from C++ division, which truncates toward zero: when there is a remainder and the
// signs differ, the truncated quotient sits one above the floor, so one is taken off. For a = -7
// and b = 2, q is -3 and the remainder -1, so the result is -4. b must not be zero.
int64_t textbook_floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Compares the bits rather than the values, so the sign of a zero result must match too: -0.0 has
// to stay -0.0 and must not come back as +0.0.
TEST(DetailTest, FloorIsTheLibrarysBitForBit) {
    // Values at 0x1p52 and beyond already have no fraction bits, so floor must return them
    // unchanged; the values just under 0x1p52 still carry a half.
    std::vector<double> xs = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 0x1p52 - 0.5, -(0x1p52 - 0.5), 0x1p52, -0x1p52,
                              0x1p53 + 2, -0x1p53 - 2, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                              9.2233720368547758e18, -9.2233720368547758e18};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 70);
    // Random doubles whose magnitudes run from about 2^-60 to 2^70, so both fractional and
    // already-integral values are covered.
    for (int i = 0; i < 200000; ++i) xs.push_back(std::ldexp(mantissa(rng), exponent(rng)));
    // Adds the nearest doubles on either side of each integer from -5 to 5, and day counts of
    // 86400 less 1e-9, which must floor down to the integer below.
    for (double w = -5; w <= 5; ++w) {
        xs.push_back(std::nextafter(w, w - 1));
        xs.push_back(std::nextafter(w, w + 1));
        xs.push_back(w * 86400.0 - 1e-9);
    }
    for (const double x : xs) {
        const double got = interval_detail::floor_exact(x), want = std::floor(x);
        // Only NaN-ness is checked for NaN, since its payload bits need not match.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << x;
            continue;
        }
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << x;
    }
}

// Checks div_length, floor_div and floor_div_by against the textbook floor for every sign of
// dividend; floor_div is also checked with negated divisors.
TEST(DetailTest, DivisionsByLengthsAndByConstants) {
    const int64_t lengths[] = {1,  2,  3,  4,   5,    6,     7,          11,         12,           13,
                               14, 24, 52, 60,  365,  3600,  28800,      2147483647, 2147483648LL, 1LL << 40};
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int64_t> big(-(1LL << 42), 1LL << 42);
    std::uniform_int_distribution<int64_t> small(-100, 100);
    for (const int64_t length : lengths) {
        for (int i = 0; i < 20000; ++i) {
            // Even iterations draw from ±2^42 and odd ones from ±100, so small quotients near zero
            // get as much coverage as large ones.
            const int64_t a = i % 2 == 0 ? big(rng) : small(rng);
            ASSERT_EQ(interval_detail::div_length(a, length), textbook_floor_div(a, length)) << a << " / " << length;
            ASSERT_EQ(interval_detail::floor_div(a, length), textbook_floor_div(a, length)) << a << " / " << length;
            ASSERT_EQ(interval_detail::floor_div(a, -length), textbook_floor_div(a, -length)) << a << " / -" << length;
        }
    }
    for (int64_t a = -1000; a <= 1000; ++a) {
        ASSERT_EQ(interval_detail::floor_div_by<7>(a), textbook_floor_div(a, 7)) << a;
        // Multiplying by 977 and 31 spreads the dividends well past the divisor, so many quotients
        // and remainders are hit.
        ASSERT_EQ(interval_detail::floor_div_by<86400>(a * 977), textbook_floor_div(a * 977, 86400)) << a;
        ASSERT_EQ(interval_detail::floor_div_by<4800>(a * 31), textbook_floor_div(a * 31, 4800)) << a;
    }
    // On both sides of the edges of the unsigned path (2^31 divisors either
    // way of 0), and anywhere.
    auto by_constants = [](int64_t a) {
        ASSERT_EQ(interval_detail::floor_div_by<3>(a), textbook_floor_div(a, 3)) << a;
        ASSERT_EQ(interval_detail::floor_div_by<7>(a), textbook_floor_div(a, 7)) << a;
        ASSERT_EQ(interval_detail::floor_div_by<12>(a), textbook_floor_div(a, 12)) << a;
        ASSERT_EQ(interval_detail::floor_div_by<400>(a), textbook_floor_div(a, 400)) << a;
        ASSERT_EQ(interval_detail::floor_div_by<4800>(a), textbook_floor_div(a, 4800)) << a;
        ASSERT_EQ(interval_detail::floor_div_by<86400>(a), textbook_floor_div(a, 86400)) << a;
        ASSERT_EQ(interval_detail::floor_div_by<146097>(a), textbook_floor_div(a, 146097)) << a;
    };
    for (const int64_t b : {3, 7, 12, 400, 4800, 86400, 146097}) {
        for (const int64_t edge : {-(b << 31), b << 31}) {
            // Small divisors are stepped one by one; larger ones in steps of b/7, which gives
            // about 42 probes on each side of an edge.
            for (int64_t d = -3 * b; d <= 3 * b; d += b < 100 ? 1 : b / 7) by_constants(edge + d);
        }
    }
    for (int i = 0; i < 200000; ++i) by_constants(i % 3 == 0 ? big(rng) : i % 3 == 1 ? small(rng) : static_cast<int64_t>(rng()));
    // The int64 extremes, where negating or offsetting the dividend would overflow.
    for (const int64_t a : {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 1}) by_constants(a);
    // div_length is checked at the 32-bit limits and near the int64 limits against every length.
    for (const int64_t a : {INT64_MIN + 1, INT64_MAX, int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{INT32_MIN} - 1}) {
        for (const int64_t length : lengths) ASSERT_EQ(interval_detail::div_length(a, length), textbook_floor_div(a, length));
    }
}

// Working-day positions of valid dates by the unsigned path against the
// general one, for every weekend.
TEST(DetailTest, ValidPositionsOfEveryWeekend) {
    // Masks 0 to 126, so mask 127, with all seven days in the weekend, is left out.
    for (uint32_t mask = 0; mask < 127; ++mask) {
        const interval_detail::WorkWeek week(mask);
        // Steps one day at a time within 50 days of either end of the date range, and in strides
        // of 9973 elsewhere.
        for (int64_t day = civil::kMinDate; day <= civil::kMaxDate; day += day < civil::kMinDate + 50 || day > civil::kMaxDate - 50 ? 1 : 9973) {
            ASSERT_EQ(week.valid_position(day, week.count), week.position(day, week.count)) << mask << " " << day;
        }
    }
}

// Working days at positions by the reciprocal against textbook floor
// division, for every weekend, near 1960, far out, and on both sides of
// where the reciprocal gives way to the division.
TEST(DetailTest, WorkingDaysAtPositionsOfEveryWeekend) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int64_t> far(-4000000000000LL, 4000000000000LL);
    const int64_t edge = (int64_t{1} << 60) - interval_detail::WorkWeek::kBias;  // first position - 1 left to the division
    for (uint32_t mask = 0; mask < 127; ++mask) {
        const interval_detail::WorkWeek week(mask);
        std::vector<int64_t> positions;
        for (int64_t p = -60; p <= 60; ++p) positions.push_back(p);
        for (int64_t p = -3; p <= 3; ++p) {
            positions.push_back(-interval_detail::WorkWeek::kBias + 1 + p);
            positions.push_back(edge + 1 + p);
        }
        for (int i = 0; i < 2000; ++i) positions.push_back(far(rng));
        for (const int64_t p : positions) {
            // Positions count from 1 within each week, so the week is floor((p-1)/count) and the
            // slot is p - q*count, in 1..count. With count 5, p = 6 gives q = 1 and slot 1; p = 0
            // gives q = -1 and slot 5.
            const int64_t q = textbook_floor_div(p - 1, week.count);
            ASSERT_EQ(week.day_at(p), 7 * q + week.offset[p - q * week.count]) << mask << " " << p;
        }
    }
}

// The weekend mask read from the seven flag bytes at once: a flag is any
// byte that is not zero, whatever its bits, and each byte stands alone.
TEST(DetailTest, WeekendMaskOfEveryFlagPattern) {
    // Includes bytes with the high bit set, and bytes with the low bit clear, so only a test for a
    // nonzero byte yields the mask.
    const uint8_t flag_values[] = {1, 2, 0x7F, 0x80, 0x81, 0xFF};
    // All 128 masks, including 127, where every day is a weekend day.
    for (uint32_t mask = 0; mask < 128; ++mask) {
        for (const uint8_t on : flag_values) {
            uint8_t weekend[7];
            for (int i = 0; i < 7; ++i) weekend[i] = (mask >> i & 1) != 0 ? on : 0;
            // Bytes of different values side by side too.
            uint8_t mixed[7];
            // Each set byte takes a different flag value, cycling through the six by (i + mask) %
            // 6.
            for (int i = 0; i < 7; ++i) mixed[i] = (mask >> i & 1) != 0 ? flag_values[(i + mask) % 6] : 0;
            EXPECT_EQ(interval_detail::WorkWeek::mask_of(weekend), mask) << static_cast<int>(on);
            EXPECT_EQ(interval_detail::WorkWeek::mask_of(mixed), mask);
            // Read from an interval, beside its count and name bytes.
            IntervalDesc d{};
            // The bytes around weekend are set to 0xFF, so counting any of them into the mask
            // would change the result.
            d.working_days = 0xFF;
            std::memcpy(d.weekend, mixed, 7);
            std::memset(d.name, 0xFF, sizeof d.name);
            // Compares addresses, so work_week must return the shared kWorkWeeks entry for the
            // mask itself.
            EXPECT_EQ(&interval_detail::work_week(d), &interval_detail::kWorkWeeks.week[mask]);
        }
    }
}

}  // namespace
}  // namespace qor::test
