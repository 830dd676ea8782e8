// The 64-bit twins of the summary operations agree with their 32-bit twins
// wherever both can take the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "kernel/session.h"
#include "series/fields.h"
#include "series/summary.h"

namespace qor {
namespace {

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Field by field, doubles to the bit; the corrected sum of squares and what
// follows from it are made in one pass by the 64-bit twins (USS - sum^2 / n)
// and agree to rounding only.
::testing::AssertionResult same(const SlotSummary& a, const SlotSummary64& b) {
    const bool counts = a.count == b.count && a.nonmissing == b.nonmissing && a.missing == b.missing && a.large == b.large;
    // The failure message names a field by its place in these lists: field 5, for example, is uss.
    const double da[] = {a.minimum, a.maximum, a.range, a.sum, a.mean, a.uss, a.median};
    const double db[] = {b.minimum, b.maximum, b.range, b.sum, b.mean, b.uss, b.median};
    for (int i = 0; i < 7; ++i)
        if (bits(da[i]) != bits(db[i])) return ::testing::AssertionFailure() << "field " << i;
    // These three come from USS - sum^2 / n, so they need only agree to rounding.
    const double rounded_a[] = {a.css, a.variance, a.std}, rounded_b[] = {b.css, b.variance, b.std};
    for (int i = 0; i < 3; ++i) {
        const double x = rounded_a[i], y = rounded_b[i];
        if (bits(x) == bits(y)) continue;
        // The tolerance grows with the size of uss, since the subtraction loses precision against
        // it. Example: uss 1e6 allows a difference of 1e-3, while any uss below 1 allows 1e-9.
        const double scale = std::max(1.0, std::abs(a.uss));
        // Bit-equal NaNs already passed above; a NaN on only one side, or NaNs with different
        // bits, fail.
        if (std::isnan(x) || std::isnan(y) || std::abs(x - y) > 1e-9 * scale)
            return ::testing::AssertionFailure() << "rounded field " << i << ": " << x << " " << y;
    }
    // Counts are checked after the doubles, so a record that is wrong in both is reported by its
    // field first.
    if (!counts) return ::testing::AssertionFailure() << "counts";
    if (a.sum_overflow != b.sum_overflow || a.square_overflow != b.square_overflow || a.median_status != b.median_status)
        return ::testing::AssertionFailure() << "flags";
    return ::testing::AssertionSuccess();
}

// Copies a 32-bit record field by field into a 64-bit one, so both merges below start from the
// same records.
SlotSummary64 widened(const SlotSummary& a) {
    SlotSummary64 b{};
    b.count = a.count;
    b.nonmissing = a.nonmissing;
    b.missing = a.missing;
    b.large = a.large;
    b.minimum = a.minimum;
    b.maximum = a.maximum;
    b.range = a.range;
    b.sum = a.sum;
    b.mean = a.mean;
    b.uss = a.uss;
    b.css = a.css;
    b.variance = a.variance;
    b.std = a.std;
    b.median = a.median;
    b.sum_overflow = a.sum_overflow;
    b.square_overflow = a.square_overflow;
    b.median_status = a.median_status;
    return b;
}

// The values, the slot of each value, and the two slot bounds passed to the summary and the
// candidate calls.
struct Input {
    std::string name;
    std::vector<double> values;
    std::vector<int32_t> slots;
    int32_t first, count;
};

// Six fixed inputs, among them the empty, all-missing and overflow-prone cases, then twelve random
// ones.
std::vector<Input> inputs() {
    const double M = missing_value();
    std::vector<Input> in = {
        {"empty", {}, {}, 0, 2},
        {"one value", {4.5}, {0}, 0, 1},
        {"all missing", {M, M, M}, {0, 1, 1}, 0, 2},
        {"huge values", {1e300, 1e300, -1e300, 2}, {0, 0, 1, 1}, 0, 2},
        {"daily times", {0, 1, 2, 3, 4, 11, 12, 13}, {0, 0, 1, 1, 2, 2, 2, 3}, 1, 3},
        {"months", {0, 31, 60, 91, 121, 152, 182}, {0, 1, 2, 3, 4, 5, 6}, 0, 7},
    };
    // A fixed seed gives the same random inputs on every run.
    std::mt19937_64 rng(3131);
    for (int t = 0; t < 12; ++t) {
        // Sizes run 5, 42, 79, and so on up to 412.
        const int n = 5 + t * 37;
        Input x{"random " + std::to_string(t), {}, {}, t % 3, 6};
        std::uniform_int_distribution<int> sd(0, 9), md(0, 6);
        std::uniform_real_distribution<double> vd(-100, 100);
        double at = 0;
        for (int i = 0; i < n; ++i) {
            // at rises by 1 to 3 each step, so it is strictly ascending.
            at += 1 + md(rng) % 3;
            // For even t, md == 0 (one chance in seven) makes the value missing.
            x.values.push_back(t % 2 == 0 ? (md(rng) == 0 ? M : vd(rng)) : at);  // odd: ascending times
            // Slots run 0 to 9, matching the ten entries of group_of.
            x.slots.push_back(sd(rng));
        }
        in.push_back(x);
    }
    return in;
}

TEST(Twins, SixtyFourBitTwinsAgreeWithTheirThirtyTwoBitTwins) {
    kernel::Session session;
    session.log().set_stream(nullptr);
    int with_candidates = 0;
    session.run_kernel_step("TEST", [&] {
        for (const Input& x : inputs()) {
            SCOPED_TRACE(x.name);
            const auto n = static_cast<int32_t>(x.values.size());
            // The 64-bit twin takes int64_t slots; the values are the same.
            std::vector<int64_t> slots64(x.slots.begin(), x.slots.end());
            std::vector<double> scratch(2 * x.values.size() + 2);
            constexpr int32_t kGroups = 3;
            std::vector<int32_t> group_of(10);
            // Slots 0 to 9 map to groups 0,1,2,0,1,2,0,1,2,0.
            for (int32_t s = 0; s < 10; ++s) group_of[static_cast<std::size_t>(s)] = (s * 7) % kGroups;

            // Group summaries.
            std::vector<SlotSummary> g(kGroups);
            std::vector<SlotSummary64> g64(kGroups);
            const int32_t r32 = ztsgroupsummary(x.values.data(), x.slots.data(), n, x.first, x.count, kGroups,
                                                group_of.data(), scratch.data(), g.data());
            const int32_t r64 = ztsgroupsummary64(x.values.data(), slots64.data(), n, x.first, x.count, kGroups,
                                                  group_of.data(), scratch.data(), g64.data());
            EXPECT_EQ(r32, r64);
            // With no values, only the return codes are compared.
            for (int32_t k = 0; k < kGroups && n > 0; ++k) EXPECT_TRUE(same(g[k], g64[k])) << "group " << k;

            // Merging the group records, with a median given.
            SlotSummary merged{};
            SlotSummary64 merged64{};
            std::vector<SlotSummary64> wide;
            // Merging widened copies of g, not g64, keeps any difference in the group step from
            // showing up as a merge difference.
            for (const SlotSummary& r : g) wide.push_back(widened(r));
            if (n > 0) {
                EXPECT_EQ(ztssummerge(g.data(), kGroups, 2.5, &merged), ztssummerge64(wide.data(), kGroups, 2.5, &merged64));
                EXPECT_TRUE(same(merged, merged64));
            }

            // Interval candidates of the values taken as times.
            IntervalDesc c[4], c64[4];
            // Zeroing both arrays makes their padding equal, so the byte comparison below tests
            // only what the calls wrote.
            std::memset(c, 0, sizeof c);
            std::memset(c64, 0, sizeof c64);
            const int32_t k32 = ztsintvcand(x.values.data(), n, 0, 4, c);
            const int32_t k64 = ztsintvcand64(x.values.data(), n, 0, 4, c64);
            EXPECT_EQ(k32, k64);
            with_candidates += k32 >= 1;
            // The k < 4 bound keeps the loop inside the arrays if a count above 4 were returned.
            for (int32_t k = 0; k < k32 && k < 4; ++k) EXPECT_EQ(std::memcmp(&c[k], &c64[k], sizeof c[k]), 0) << k;
        }
    });
    // The daily times, the months and the six odd random inputs hold ascending values.
    EXPECT_GE(with_candidates, 6);  // the time-like inputs give candidates to compare
}

}  // namespace
}  // namespace qor
