// The checked conversions of doubles to integers: results and statuses at
// the edges of each range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "host/convert.h"
#include "host/missing.h"

namespace qor {
namespace {

// Table-driven checks that trunc_i32 and trunc_i64 truncate toward zero, clamp to the type's
// limits with kAbove or kBelow when the value lies outside, and give the minimum with kNotNumber
// for missing values and NaN. Each 32-bit case is also run through the one-argument trunc_i32,
// which must give the same result without a status.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

TEST(Convert, ThirtyTwoBits) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        int32_t out;
        ConvertStatus status;
    } cases[] = {
        {2.9, 2, ConvertStatus::kOk},
        {-2.9, -2, ConvertStatus::kOk},
        {2147483647.9, kMax32, ConvertStatus::kOk},
        {2147483648.0, kMax32, ConvertStatus::kAbove},
        {-2147483648.9, kMin32, ConvertStatus::kOk},
        {-2147483649.0, kMin32, ConvertStatus::kBelow},
        {inf, kMax32, ConvertStatus::kAbove},
        {-inf, kMin32, ConvertStatus::kBelow},
        {MissingValue::ordinary(), kMin32, ConvertStatus::kNotNumber},
        {MissingValue::letter('Z'), kMin32, ConvertStatus::kNotNumber},
        {std::numeric_limits<double>::quiet_NaN(), kMin32, ConvertStatus::kNotNumber},
    };
    for (const auto& c : cases) {
        // Preset to kOk so a call that leaves the status alone on success still matches an
        // expected kOk.
        ConvertStatus status = ConvertStatus::kOk;
        EXPECT_EQ(trunc_i32(c.in, &status), c.out) << c.in;
        EXPECT_EQ(status, c.status) << c.in;
        EXPECT_EQ(trunc_i32(c.in), c.out) << c.in;
    }
}

// 9007199254740993.0 cannot be held in a double and becomes 2^53, so 9007199254740992 is the exact
// result; 9223372036854775808.0 is 2^63, one past the largest int64, hence kAbove, while -2^63
// fits exactly and stays kOk.
TEST(Convert, SixtyFourBits) {
    const struct {
        double in;
        int64_t out;
        ConvertStatus status;
    } cases[] = {
        {-7.5, -7, ConvertStatus::kOk},
        {9007199254740993.0, 9007199254740992, ConvertStatus::kOk},
        {9223372036854775808.0, kMax64, ConvertStatus::kAbove},
        {-9223372036854775808.0, kMin64, ConvertStatus::kOk},
        {-1e19, kMin64, ConvertStatus::kBelow},
        {MissingValue::underscore(), kMin64, ConvertStatus::kNotNumber},
    };
    for (const auto& c : cases) {
        ConvertStatus status = ConvertStatus::kOk;
        EXPECT_EQ(trunc_i64(c.in, &status), c.out) << c.in;
        EXPECT_EQ(status, c.status) << c.in;
    }
}

}  // namespace
}  // namespace qor
