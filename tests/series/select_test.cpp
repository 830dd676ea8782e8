// Order-statistic selection, checked against a sorted copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "series/select.h"

namespace qor {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Picked {
    int32_t rc;
    std::vector<double> value, next;
};

// Takes the values and ranks by value, so the selection can reorder its own copy and the caller's
// vectors stay intact for the reference checks. Weights go by pointer because the selection moves
// them together with the values, which is why callers hand each call its own copy. Wide picks the
// 64-bit count entry point.
template <bool Wide>
Picked pick(std::vector<double> v, std::vector<double> ranks, std::vector<double>* weights = nullptr) {
    Picked p;
    // Both outputs are filled with -12345 first, so a rank the call leaves unwritten shows up as a
    // mismatch rather than a leftover that happens to agree.
    p.value.assign(ranks.size(), -12345.0);
    p.next.assign(ranks.size(), -12345.0);
    double* w = weights != nullptr ? weights->data() : nullptr;
    const auto k = static_cast<int32_t>(ranks.size());
    // Neither form gets a payload here: the trailing arguments are the payload array, its element
    // size and a scratch element, passed as null, 0 and null.
    if constexpr (Wide)
        p.rc = zts_select_ranks64(static_cast<int64_t>(v.size()), v.data(), w, k, ranks.data(), p.value.data(),
                                  p.next.data(), nullptr, 0, nullptr);
    else
        p.rc = zts_select_ranks(static_cast<int32_t>(v.size()), v.data(), w, k, ranks.data(), p.value.data(),
                                p.next.data(), nullptr, 0, nullptr);
    return p;
}

// Value is the element at that rank in ascending order, and next is the one at rank + 1, held at
// the last element. Rank -1 gives the smallest value for both. For example, {4, 1, 3} at rank 2
// sorts to 1, 3, 4 and gives 4, with next clamped to 4. {2, 2, 2, 7} at rank 2 gives value 2 and
// next 7.
TEST(Select, CasesByHand) {
    struct Case {
        std::vector<double> values, ranks, value, next;
    };
    // In the infinity case, -inf, 0, 1, inf give -inf then 0 at rank 0, and inf twice at rank 3.
    // In the signed-zero case, -1 sorts first and the three zeros compare equal, so EXPECT_EQ on
    // doubles accepts either sign at rank 2.
    const Case cases[] = {
        {{7.5}, {0}, {7.5}, {7.5}},
        {{5, 1, 9, 3}, {1}, {3}, {5}},
        {{4, 1, 3}, {1}, {3}, {4}},
        {{4, 1, 3}, {0}, {1}, {3}},
        {{4, 1, 3}, {2}, {4}, {4}},
        {{2, 2, 2, 7}, {1}, {2}, {2}},
        {{2, 2, 2, 7}, {2}, {2}, {7}},
        {{9, 7, 8}, {0, 1, 2}, {7, 8, 9}, {8, 9, 9}},
        {{5, 5, 5}, {0, 1, 2}, {5, 5, 5}, {5, 5, 5}},
        {{1, 0, 0, 2, 0}, {2, 2, 3, 4, 4}, {0, 0, 1, 2, 2}, {1, 1, 2, 2, 2}},
        {{3, 1, 2}, {-1}, {1}, {1}},
        {{3, 1, 2}, {-1, 2}, {1, 3}, {1, 3}},
        {{kInf, -kInf, 0.0, 1.0}, {0, 3}, {-kInf, kInf}, {0.0, kInf}},
        {{-0.0, 0.0, -0.0, 1.0, -1.0}, {2}, {0.0}, {0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values) + " ranks " + ::testing::PrintToString(c.ranks));
        // Every case runs through both the 32-bit and the 64-bit form, and each must give the same
        // results.
        for (const Picked& p : {pick<false>(c.values, c.ranks), pick<true>(c.values, c.ranks)}) {
            ASSERT_EQ(p.rc, 0);
            EXPECT_EQ(p.value, c.value);
            EXPECT_EQ(p.next, c.next);
        }
    }
}

// Ranks must be nondecreasing, lie in -1..n-1 and be numbers, and both the value count and the
// rank count must be nonzero; each case breaks one of these rules.
TEST(Select, RefusesBadArguments) {
    struct Case {
        std::vector<double> values, ranks;
    };
    const Case cases[] = {
        {{1, 2, 3}, {2, 1}},                 // decreasing
        {{1, 2, 3, 4}, {4}},                 // beyond n - 1
        {{1, 2, 3}, {-2}},                   // below -1
        {{1, 2, 3}, {std::nan("")}},         // not a number
        {{}, {0}},                           // no values
        {{1, 2}, {}},                        // no ranks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values) + " ranks " + ::testing::PrintToString(c.ranks));
        EXPECT_EQ(pick<false>(c.values, c.ranks).rc, kSelectBadArguments);
        EXPECT_EQ(pick<true>(c.values, c.ranks).rc, kSelectBadArguments);
    }
    // Weighted ranks are held below n as well.
    std::vector<double> w{1, 1, 1};
    // With three values the largest rank is 2, so rank 3 is refused even though the three weights
    // sum to 3.
    EXPECT_EQ(pick<false>({1, 2, 3}, {3}, &w).rc, kSelectBadArguments);
    // A payload needs a scratch element.
    double v[2] = {2, 1}, r = 0, out = 0;
    int32_t payload[2] = {0, 1};
    // The argument order is count, values, weights, rank count, ranks, out, next, payload, payload
    // element size, scratch. A 4-byte payload with a null scratch pointer is refused.
    EXPECT_EQ(zts_select_ranks(2, v, nullptr, 1, &r, &out, nullptr, payload, 4, nullptr), kSelectBadArguments);
}

// At the smallest and largest ranks every NaN is one group below every
// number: each round peels a group, so a NaN in the first place of the
// window ends like any other value.
TEST(Select, NaNsAtTheEndsAreOneGroupBelowEveryNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected results treat this raw bit pattern as a NaN, alongside the quiet NaN above.
    const double dot = std::bit_cast<double>(uint64_t{0xFFFFD10000000000});
    struct Case {
        std::vector<double> values, ranks, value, next;  // NaN in value/next: any NaN
    };
    const Case cases[] = {
        {{nan}, {0}, {nan}, {nan}},
        {{dot, 3}, {0}, {nan}, {3}},
        {{nan, 1, 2}, {0}, {nan}, {1}},
        {{nan, 1, 2}, {2}, {2}, {2}},
        {{nan, 1, 2}, {0, 2}, {nan, 2}, {1, 2}},
        {{dot, nan, 5, 4}, {0, 1, 3}, {nan, nan, 5}, {nan, 4, 5}},
        {{nan, nan}, {0, 1}, {nan, nan}, {nan, nan}},
        {{2, nan, 2, 1}, {3}, {2}, {2}},
    };
    // A NaN in want matches any NaN in got, whatever its bits; every other entry must compare
    // equal.
    const auto same = [](const std::vector<double>& got, const std::vector<double>& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (std::isnan(want[i]) ? !std::isnan(got[i]) : got[i] != want[i]) return false;
        return true;
    };
    // As a worked case, {2, nan, 2, 1} puts the NaN lowest, giving nan, 1, 2, 2, so rank 3 gives 2
    // with next held at 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values) + " ranks " + ::testing::PrintToString(c.ranks));
        for (const Picked& p : {pick<false>(c.values, c.ranks), pick<true>(c.values, c.ranks)}) {
            ASSERT_EQ(p.rc, 0);
            EXPECT_TRUE(same(p.value, c.value)) << ::testing::PrintToString(p.value);
            EXPECT_TRUE(same(p.next, c.next)) << ::testing::PrintToString(p.next);
        }
        // Equal weights of 2 must reproduce the unweighted values. Only the 32-bit form and only
        // value, not next, are checked here.
        std::vector<double> w(c.values.size(), 2.0);
        const Picked p = pick<false>(c.values, c.ranks, &w);
        ASSERT_EQ(p.rc, 0);
        EXPECT_TRUE(same(p.value, c.value)) << "weighted " << ::testing::PrintToString(p.value);
    }
}

TEST(Select, ThousandEqualValues) {
    // With a thousand ties every partition is made of equal values, and the call must still
    // return, with value and next both 4.25.
    const Picked p = pick<false>(std::vector<double>(1000, 4.25), {500});
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.value[0], 4.25);
    EXPECT_EQ(p.next[0], 4.25);
}

TEST(Select, WeightsByHand) {
    {
        std::vector<double> w{1, 1, 1, 1};
        // Four weights of 1 already sum to n = 4. Sorted 10, 20, 30, 40 reach cumulative weights
        // 1, 2, 3, 4, so rank 1, which needs 2, lands on 20.
        const Picked p = pick<false>({40, 10, 30, 20}, {1}, &w);
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(p.value[0], 20);
        EXPECT_EQ(p.next[0], 30);  // the cumulative weight reaches 2 at the end of 20
    }
    {
        std::vector<double> w{3, 1};  // scaled 1.5 and 0.5
        // Rank 0 needs a cumulative weight of 1, and 10 alone carries 1.5.
        const Picked p = pick<false>({10, 20}, {0}, &w);
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(p.value[0], 10);
        EXPECT_EQ(p.next[0], 20);
    }
    {
        std::vector<double> w{0, 0, 0};
        double v[3] = {3, 1, 2}, r = 1, out = 0;
        double wt[3] = {0, 0, 0};
        // The weights all sum to zero; the raw arrays let the output be read directly after the
        // refusal.
        EXPECT_EQ(zts_select_ranks(3, v, wt, 1, &r, &out, nullptr, nullptr, 0, nullptr), kSelectNoWeight);
        EXPECT_EQ(out, 2.0);  // the target is left in place
        // The 64-bit form gets the same refusal, fed from the vector of zero weights.
        EXPECT_EQ(pick<true>({3, 1, 2}, {1}, &w).rc, kSelectNoWeight);
    }
}

// The reference: value and next value of each rank in a sorted copy.
void expect_matches_sort(const std::vector<double>& values, const std::vector<double>& ranks, const Picked& p) {
    // Rank -1 maps to the smallest element for both value and next. The next index is clamped: for
    // n = 4 and rank 3, both value and next are s[3]. The values from random_values hold no NaN,
    // so std::sort gives a valid order.
    std::vector<double> s = values;
    std::sort(s.begin(), s.end());
    const auto n = static_cast<int64_t>(s.size());
    ASSERT_EQ(p.rc, 0);
    for (std::size_t k = 0; k < ranks.size(); ++k) {
        const auto r = static_cast<int64_t>(ranks[k]);
        const double v = r < 0 ? s[0] : s[static_cast<std::size_t>(r)];
        const double nx = r < 0 ? s[0] : s[static_cast<std::size_t>(std::min(r + 1, n - 1))];
        ASSERT_EQ(p.value[k], v) << "n " << n << " rank " << r;
        ASSERT_EQ(p.next[k], nx) << "n " << n << " rank " << r;
    }
}

// The shapes are: uniform reals; integers 0 to 3 with many ties; ascending; descending; an organ
// pipe that rises then falls (n = 5 gives 0, 1, 3, 2, 1); and a mix of both infinities, -0.0 and
// reals.
std::vector<double> random_values(std::mt19937_64& rng, int64_t n, int shape) {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::uniform_int_distribution<int> few(0, 3);
    for (int64_t i = 0; i < n; ++i) {
        double x;
        switch (shape) {
        case 0: x = real(rng); break;
        case 1: x = few(rng); break;                                  // many ties
        case 2: x = static_cast<double>(i); break;                    // sorted
        case 3: x = static_cast<double>(n - i); break;                // reversed
        case 4: x = static_cast<double>(i < n / 2 ? i : n - i); break;  // organ pipe
        default: {
            const int c = few(rng);
            x = c == 0 ? kInf : c == 1 ? -kInf : c == 2 ? -0.0 : real(rng);
        }
        }
        v[static_cast<std::size_t>(i)] = x;
    }
    return v;
}

// Whole weights from 1 to 7 summing to 4n: scaled by the selection, they
// are quarters, so every cumulative weight is exact.
std::vector<double> quarter_weights(std::mt19937_64& rng, int64_t n) {
    // The first weights fall between 1 and 7 each, so their sum lies between n and 7n, a range
    // that holds 4n.
    std::vector<double> w(static_cast<std::size_t>(n));
    std::uniform_int_distribution<int> wd(1, 7);
    double sum = 0;
    for (auto& x : w) sum += (x = wd(rng));
    std::uniform_int_distribution<std::size_t> at(0, w.size() - 1);
    // Each pass moves one randomly chosen weight by 1 toward the target sum and keeps it within
    // 1..7; a pick that cannot move is skipped and another one tried.
    while (sum != 4.0 * static_cast<double>(n)) {
        double& x = w[at(rng)];
        if (sum > 4.0 * static_cast<double>(n) && x > 1) --x, --sum;
        else if (sum < 4.0 * static_cast<double>(n) && x < 7) ++x, ++sum;
    }
    return w;
}

std::vector<double> random_ranks(std::mt19937_64& rng, int64_t n, int kind) {
    const int64_t mid = n / 2;
    switch (kind) {
    // For even n this is the lower median: n = 4 gives mid 2, hence rank 1.
    case 0: return {static_cast<double>(n % 2 == 1 ? mid : mid - 1)};  // a median
    case 1: return {0.0, static_cast<double>(n - 1)};
    case 2: return {-1.0};
    default: {
        std::uniform_int_distribution<int64_t> pos(-1, n - 1);
        std::uniform_int_distribution<int> count(1, 40);  // more than the fixed stack at times
        std::vector<double> r(static_cast<std::size_t>(count(rng)));
        for (auto& x : r) x = static_cast<double>(pos(rng));
        // The random ranks may repeat, and they are sorted because the selection refuses
        // decreasing ranks.
        std::sort(r.begin(), r.end());
        return r;
    }
    }
}

TEST(Select, RandomAgainstSort) {
    // The fixed seed makes any failing n, shape and kind combination reproducible.
    std::mt19937_64 rng(20261214);
    std::vector<int64_t> sizes;
    for (int64_t n = 1; n <= 64; ++n) sizes.push_back(n);
    // Every size from 1 to 64 is tried, then larger sizes, both odd and even, with one power of
    // two among them.
    for (int64_t n : {100, 101, 1000, 4097, 10000, 65536, 99999, 100000}) sizes.push_back(n);
    for (int64_t n : sizes) {
        for (int shape = 0; shape < 6; ++shape) {
            for (int kind = 0; kind < 4; ++kind) {
                const std::vector<double> v = random_values(rng, n, shape);
                const std::vector<double> r = random_ranks(rng, n, kind);
                SCOPED_TRACE(::testing::Message() << "n " << n << " shape " << shape << " kind " << kind);
                expect_matches_sort(v, r, pick<false>(v, r));
                expect_matches_sort(v, r, pick<true>(v, r));
            }
        }
    }
}

// The median-of-medians pivot that lopsided partitions fall back to gives the
// same values; forced from the first partition on, it must still agree with
// the sorted copy.
TEST(Select, GuaranteedPivotGivesTheSameValues) {
    // A depth limit of 0 forces the guaranteed pivot from the first partition on. ASSERT failures
    // inside expect_matches_sort return only from that helper, so the reset at the end still runs.
    series::set_select_depth_limit(0);
    std::mt19937_64 rng(77);
    for (int64_t n : {11, 12, 41, 100, 1001, 20000}) {
        for (int shape = 0; shape < 6; ++shape) {
            for (int kind = 0; kind < 4; ++kind) {
                const std::vector<double> v = random_values(rng, n, shape);
                const std::vector<double> r = random_ranks(rng, n, kind);
                SCOPED_TRACE(::testing::Message() << "n " << n << " shape " << shape << " kind " << kind);
                expect_matches_sort(v, r, pick<false>(v, r));
                expect_matches_sort(v, r, pick<true>(v, r));
            }
        }
    }
    // The limit is set back to -1 so later tests do not run with it at zero.
    series::set_select_depth_limit(-1);
}

TEST(Select, PayloadAndWeightsMoveWithValues) {
    // Shape 1 values, full of ties, are used so equal values have to be told apart by their
    // payload.
    std::mt19937_64 rng(7);
    for (int64_t n : {5, 40, 1000}) {
        const std::vector<double> orig = random_values(rng, n, 1);
        std::vector<double> v = orig, w(v.size());
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = 1.0 + static_cast<double>(i);
        std::vector<int32_t> payload(v.size());
        // Each payload entry holds its original index, so after the call payload[i] names where
        // v[i] came from, and w[i] must be the weight that started at that index.
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<int32_t>(i);
        int32_t scratch = 0;
        const double ranks[3] = {0.0, static_cast<double>(n / 2), static_cast<double>(n - 1)};
        double out[3], next[3];
        // Payload elements are 4 bytes to match int32_t, and a single scratch element is supplied.
        ASSERT_EQ(zts_select_ranks(static_cast<int32_t>(n), v.data(), w.data(), 3, ranks, out, next, payload.data(),
                                   4, &scratch),
                  0);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto from = static_cast<std::size_t>(payload[i]);
            ASSERT_EQ(v[i], orig[from]);
            ASSERT_EQ(w[i], 1.0 + static_cast<double>(from));
        }
    }
}

// With weights summing to 4n the scaled weights are quarters, so every
// cumulative weight is exact: the value of a rank is the first value, in
// ascending order, at which the cumulative weight reaches rank + 1.
TEST(Select, RandomWeightedValues) {
    // The reference walks sorted (value, weight / 4) pairs group by group. Rank -1 stops at the
    // first group at once, since any cumulative weight is at least 0.
    std::mt19937_64 rng(99);
    for (int64_t n : {1, 2, 3, 7, 11, 12, 39, 41, 200, 5000}) {
        for (int shape : {0, 1}) {
            std::vector<double> v = random_values(rng, n, shape);
            std::vector<double> w = quarter_weights(rng, n);
            std::vector<std::pair<double, double>> s;
            for (std::size_t i = 0; i < v.size(); ++i) s.emplace_back(v[i], w[i] / 4.0);
            std::sort(s.begin(), s.end());
            const std::vector<double> ranks = random_ranks(rng, n, 3);
            std::vector<double> expect;
            for (double r : ranks) {
                double cum = 0;
                std::size_t i = 0;
                // Equal values count together.
                while (true) {
                    std::size_t j = i;
                    while (j < s.size() && s[j].first == s[i].first) cum += s[j++].second;
                    // The j == s.size() check keeps i on a valid group even if the loop reaches
                    // the end without the sum getting there.
                    if (cum >= r + 1.0 || j == s.size()) break;
                    i = j;
                }
                expect.push_back(s[i].first);
            }
            SCOPED_TRACE(::testing::Message() << "n " << n << " shape " << shape);
            // The first call permutes w, so the 64-bit call gets an untouched copy.
            std::vector<double> w2 = w;
            const Picked p = pick<false>(v, ranks, &w);
            ASSERT_EQ(p.rc, 0);
            EXPECT_EQ(p.value, expect);
            const Picked q = pick<true>(v, ranks, &w2);
            EXPECT_EQ(q.value, expect);
        }
    }
}

// Weighted ranges fall back to the guaranteed pivot too; forced from the
// first partition on, the values and next values are the same as with the
// sampled pivots (scaled weights in quarters, so every sum is exact).
TEST(Select, WeightedGuaranteedPivotGivesTheSameValues) {
    // The result under the forced pivot is compared with the sampled-pivot result on the same
    // data, and every call gets its own weight copy.
    std::mt19937_64 rng(4242);
    for (int64_t n : {11, 41, 200, 1001, 20000}) {
        for (int shape = 0; shape < 6; ++shape) {
            const std::vector<double> v = random_values(rng, n, shape);
            std::vector<double> w = quarter_weights(rng, n);
            const std::vector<double> ranks = random_ranks(rng, n, 3);
            SCOPED_TRACE(::testing::Message() << "n " << n << " shape " << shape);
            std::vector<double> w1 = w, w2 = w;
            const Picked sampled = pick<false>(v, ranks, &w1);
            series::set_select_depth_limit(0);
            const Picked forced = pick<false>(v, ranks, &w2);
            std::vector<double> w3 = w;
            const Picked forced64 = pick<true>(v, ranks, &w3);
            // The limit is restored before the ASSERTs, so a fatal failure cannot leave it at zero
            // for later tests.
            series::set_select_depth_limit(-1);
            ASSERT_EQ(sampled.rc, 0);
            ASSERT_EQ(forced.rc, 0);
            EXPECT_EQ(forced.value, sampled.value);
            EXPECT_EQ(forced.next, sampled.next);
            EXPECT_EQ(forced64.value, sampled.value);
            EXPECT_EQ(forced64.next, sampled.next);
        }
    }
}

}  // namespace
}  // namespace qor
