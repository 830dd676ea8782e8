// Missing values: the two tests for missing, the values of characters and
// their order index.
#include "host/missing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qor {
namespace {

// Pins down the missing-value encoding: the bit patterns misschar gives for characters, the index
// MissingIndex maps them back to, and how is_coded_missing and is_not_finite divide NaNs and
// infinities. Expected values are compared as raw 64-bit patterns through bits, because missing
// values are NaNs and any double comparison with them is false. Coded missing means the top 16
// bits are all set, while not finite follows std::isfinite, so every coded value is also not
// finite but not the reverse.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(MissingValues, FromCharacters) {
    EXPECT_EQ(bits(misschar('.')), 0xFFFFD10000000000ull);
    EXPECT_EQ(bits(misschar('_')), 0xFFFFD20000000000ull);
    EXPECT_EQ(bits(misschar('-')), 0xFFFFD20000000000ull);
    EXPECT_EQ(bits(misschar('A')), 0xFFFFBE0000000000ull);
    EXPECT_EQ(bits(misschar('a')), 0xFFFFBE0000000000ull);
    EXPECT_EQ(bits(misschar('Z')), 0xFFFFA50000000000ull);
    EXPECT_EQ(bits(misschar('z')), 0xFFFFA50000000000ull);
    EXPECT_EQ(bits(misschar('?')), 0xFFFFD10000000000ull);
    EXPECT_EQ(bits(misschar(0x141)), 0xFFFFD10000000000ull);  // 16-bit code, not a letter
    // Letters ignore case, and each later letter lies 1 << 40 below the one before, so 'A' has the
    // highest letter pattern and 'Z', 25 steps down, the lowest.
    for (char c = 'A'; c <= 'Z'; ++c)
        EXPECT_EQ(bits(misschar(static_cast<uint16_t>(c))), 0xFFFFBE0000000000ull - (static_cast<uint64_t>(c - 'A') << 40));
}

// Every character maps to a value whose index names that character back.
TEST(MissingValues, IndexRoundTripsThroughItsCharacter) {
    // Indexes 1 to 28 each name a character whose value must round-trip; index 0 is what
    // MissingIndex gives for ordinary numbers, checked below.
    for (int32_t k = 1; k <= 28; ++k) {
        const double v = misschar(static_cast<uint16_t>(kMissingIndexChars[k]));
        EXPECT_TRUE(is_not_finite(v));
        EXPECT_EQ(MissingIndex(v), k) << kMissingIndexChars[k];
    }
    EXPECT_EQ(MissingIndex(std::bit_cast<double>(0xFFFFA50000000000ull)), 28);
    // The ordinary missing value has index 2, and so do coded patterns that fall between or
    // outside the letters' ones, as the next lines show.
    EXPECT_EQ(MissingIndex(MissingValue::ordinary()), 2);
    EXPECT_EQ(MissingIndex(1.0), 0);
    EXPECT_EQ(MissingIndex(-0.0), 0);
    EXPECT_EQ(MissingIndex(std::bit_cast<double>(0xFFFFC00000000000ull)), 2);  // other missing
    EXPECT_EQ(MissingIndex(std::bit_cast<double>(0xFFFFBF0000000000ull)), 2);  // just above .A
    EXPECT_EQ(MissingIndex(std::bit_cast<double>(0xFFFFA40000000000ull)), 2);  // just below .Z
}

TEST(MissingValues, AreQuietNaNsThatCompareFalse) {
    const double m = MissingValue::ordinary();
    EXPECT_TRUE(is_not_finite(m));
    EXPECT_FALSE(is_not_finite(0.0));
    EXPECT_FALSE(m < 1.0);
    EXPECT_FALSE(m > 1.0);
    // m == m is false, as for any NaN, which is why these tests compare bit patterns rather than
    // values.
    EXPECT_FALSE(m == m);
    EXPECT_NE(bits(m) & 0x0008000000000000ull, 0u);  // quiet
}

// The two tests for missing differ on exactly the values that are not
// finite but not coded: NaNs arithmetic makes and infinities.
struct MissingCase {
    const char* what;
    double value;
    bool coded;
    bool not_finite;
};

TEST(MissingValues, CodedMissingIsTheTop16Bits) {
    const MissingCase cases[] = {
        {"ordinary", MissingValue::ordinary(), true, true},
        {"underscore", MissingValue::underscore(), true, true},
        {".Z", MissingValue::letter('Z'), true, true},
        {"top 16 bits, other byte 5", std::bit_cast<double>(0xFFFF000000000001ull), true, true},
        {"quiet NaN", std::numeric_limits<double>::quiet_NaN(), false, true},
        {"0/0", std::nan(""), false, true},
        {"+inf", std::numeric_limits<double>::infinity(), false, true},
        {"-inf", -std::numeric_limits<double>::infinity(), false, true},
        {"top 15 bits only", std::bit_cast<double>(0xFFFE000000000000ull), false, true},
        {"largest double", std::numeric_limits<double>::max(), false, false},
        {"-0", -0.0, false, false},
        {"denormal", std::numeric_limits<double>::denorm_min(), false, false},
    };
    for (const MissingCase& c : cases) {
        // Second formulation: the bit fields read one by one.
        const uint64_t b = std::bit_cast<uint64_t>(c.value);
        // Checks is_coded_missing against a direct reading of the top 16 bits, independent of the
        // table's own expected flag.
        EXPECT_EQ(is_coded_missing(c.value), (b >> 48) == 0xFFFFu) << c.what;
        EXPECT_EQ(is_coded_missing(c.value), c.coded) << c.what;
    }
}

TEST(MissingValues, NotFiniteIsEveryNaNAndInfinity) {
    const MissingCase cases[] = {
        {"ordinary", MissingValue::ordinary(), true, true},
        {"quiet NaN", std::numeric_limits<double>::quiet_NaN(), false, true},
        {"signalling NaN", std::numeric_limits<double>::signaling_NaN(), false, true},
        {"+inf", std::numeric_limits<double>::infinity(), false, true},
        {"-inf", -std::numeric_limits<double>::infinity(), false, true},
        {"largest double", std::numeric_limits<double>::max(), false, false},
        {"1", 1.0, false, false},
    };
    for (const MissingCase& c : cases) {
        EXPECT_EQ(is_not_finite(c.value), !std::isfinite(c.value)) << c.what;
        EXPECT_EQ(is_not_finite(c.value), c.not_finite) << c.what;
        // Every coded missing value is also not finite.
        if (is_coded_missing(c.value)) {
            EXPECT_TRUE(is_not_finite(c.value)) << c.what;
        }
    }
    // missing_value() works in a constant expression and passes both tests there, so the tests are
    // usable at compile time.
    static_assert(is_not_finite(missing_value()) && is_coded_missing(missing_value()));
}

}  // namespace
}  // namespace qor
