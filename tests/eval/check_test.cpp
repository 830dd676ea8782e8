// Series check: the edge series, and random series against a second
// formulation over a sorted copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "eval/check.h"

namespace qor::eval {
namespace {

struct Case {
    std::vector<double> values;
    int32_t all_zero;
    int32_t constant;
    double largest;
    double smallest;
};

// Sets the fields it reads back to -1 beforehand, so any figure zevt_eval_check leaves unset shows
// as -1 and fails its comparison; the status comes back through `status`.
SeriesCheck run(const std::vector<double>& v, int32_t* status) {
    SeriesCheck c{};
    c.series = v.data();
    c.count = static_cast<int64_t>(v.size());
    c.all_zero = c.constant = -1;
    c.largest = c.smallest_nonzero = -1;
    *status = zevt_eval_check(&c);
    return c;
}

TEST(SeriesCheckTest, EdgeSeries) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Each case lists the values, then the expected all_zero and constant flags, the largest
    // magnitude and the smallest non-zero magnitude (0 when no value is non-zero); for {0, -3, 2}
    // that gives 3 and 2.
    const Case cases[] = {
        {{0, 0, 0}, 1, 1, 0, 0},     {{2, 2, 2}, 0, 1, 2, 2},       {{0, -3, 2}, 0, 0, 3, 2},
        {{0, 0, 5}, 0, 0, 5, 5},     {{-4}, 0, 1, 4, 4},            {{0}, 1, 1, 0, 0},
        {{-0.0, 0.0}, 1, 1, 0, 0},   {{5, 0, -0.5, 3}, 0, 0, 5, 0.5}, {{-7, -2, -9}, 0, 0, 9, 2},
        // One non-zero value in the last full group of four, or past it.
        {{0, 0, 0, 0, 0, -1.5, 0, 0}, 0, 0, 1.5, 1.5}, {{0, 0, 0, 0, 0, 0, 0, 0, 7}, 0, 0, 7, 7},
        // Infinity is the only non-zero magnitude.
        {{0, 0, kInf, 0, 0}, 0, 0, kInf, kInf},
    };
    for (const Case& c : cases) {
        int32_t st = -1;
        const SeriesCheck r = run(c.values, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(r.all_zero, c.all_zero) << ::testing::PrintToString(c.values);
        EXPECT_EQ(r.constant, c.constant) << ::testing::PrintToString(c.values);
        EXPECT_EQ(r.largest, c.largest) << ::testing::PrintToString(c.values);
        EXPECT_EQ(r.smallest_nonzero, c.smallest) << ::testing::PrintToString(c.values);
    }
}

TEST(SeriesCheckTest, AnEmptySeriesGivesTenWithTheStartingFigures) {
    // Counts of 0 and -1 are both expected to give kEvalEmptySeries with the figures 1, 1, 0, 0,
    // whatever value lies at the series pointer.
    for (int64_t n : {0, -1}) {
        const double v = 3;
        SeriesCheck c{&v, n, -1, -1, -1, -1};
        EXPECT_EQ(zevt_eval_check(&c), kEvalEmptySeries);
        EXPECT_EQ(c.all_zero, 1);
        EXPECT_EQ(c.constant, 1);
        EXPECT_EQ(c.largest, 0);
        EXPECT_EQ(c.smallest_nonzero, 0);
    }
}

TEST(SeriesCheckTest, RandomSeriesAgreeWithASortedCopy) {
    // The fixed seed makes all 2000 rounds repeat identically from run to run.
    std::mt19937_64 gen(14);
    std::uniform_int_distribution<int> len(1, 60), pick(0, 9), small(-3, 3);
    for (int round = 0; round < 2000; ++round) {
        std::vector<double> v(static_cast<std::size_t>(len(gen)));
        const int kind = round % 3;  // mostly zeros, a constant, or anything
        const double k = small(gen);
        // Kind 0 makes about one value in ten a non-zero half step; kind 1 repeats k, which may be
        // 0 and so also tests an all-zero series; kind 2 takes multiples of 1.25.
        for (double& x : v) x = kind == 0 ? (pick(gen) == 0 ? small(gen) * 0.5 : 0) : kind == 1 ? k : small(gen) * 1.25;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        std::vector<double> mags;
        for (double x : v)
            if (x != 0) mags.push_back(std::fabs(x));
        int32_t st = -1;
        const SeriesCheck r = run(v, &st);
        ASSERT_EQ(st, 0);
        // In the sorted copy both flags depend only on the two ends, and the largest magnitude
        // lies at one end: {-2.5, 0, 1.25} gives 2.5.
        EXPECT_EQ(r.all_zero, s.front() == 0 && s.back() == 0);
        EXPECT_EQ(r.constant, s.front() == s.back());
        EXPECT_EQ(r.largest, std::max(std::fabs(s.front()), std::fabs(s.back())));
        // Taken from the magnitudes of the non-zero values, 0 when there are none.
        EXPECT_EQ(r.smallest_nonzero, mags.empty() ? 0 : *std::min_element(mags.begin(), mags.end()));
    }
}

}  // namespace
}  // namespace qor::eval
