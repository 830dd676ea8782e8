// Combination rules: every rule on present operands (saturation included),
// the precedence of a missing operand over a bad rule in the scalar form,
// the series form's missing-operand table, aliasing and its refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "eval/rules.h"
#include "host/missing.h"

namespace qor::eval {
namespace {

const double kDot = MissingValue::ordinary();
const double kDotA = MissingValue::letter('A');
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

struct Case {
    int32_t rule;
    double a;
    double b;
    double want;
};

// Both operands present: the same in both forms.
const Case kPresent[] = {
    {events::kRuleAdd, 2, 3, 5},
    {events::kRuleAdd, 1e308, 1e308, DBL_MAX},
    {events::kRuleAdd, -1e308, -1e308, -DBL_MAX},
    {events::kRuleAdd, 1e308, -1e308, 0},
    {events::kRuleAdd, DBL_MAX, 1, DBL_MAX},
    {events::kRuleAdd, DBL_MAX, 0, DBL_MAX},
    {events::kRuleAdd, 9e307, 8e307, 1.7e308},  // below the bound: plain sum
    {events::kRuleMax, 2, 3, 3},
    {events::kRuleMax, -1, -4, -1},
    {events::kRuleMin, 2, 3, 2},
    {events::kRuleMin, -1, -4, -4},
    {events::kRuleMinNz, 0, 4, 4},
    {events::kRuleMinNz, 4, 0, 4},
    {events::kRuleMinNz, 0, 0, 0},
    {events::kRuleMinNz, 3, 4, 3},
    {events::kRuleMinNz, 3, -4, -4},
    {events::kRuleMinMag, 2, -2, -2},
    {events::kRuleMinMag, -1, 3, -1},
    {events::kRuleMinMag, 5, 0.5, 0.5},
    {events::kRuleMult, 1e200, -1e200, -DBL_MAX},
    {events::kRuleMult, -1e200, -1e200, DBL_MAX},
    {events::kRuleMult, -1e200, 1e200, -DBL_MAX},
    {events::kRuleMult, 1e200, 1e200, DBL_MAX},
    {events::kRuleMult, 0.5, 1e308, 5e307},  // one magnitude below 1: no saturation
    {events::kRuleMult, 3, -4, -12},
    {events::kRuleAnd, 5, 2, 1},
    {events::kRuleAnd, 5, 0, 0},
    {events::kRuleAnd, 0, -2, 0},
    {events::kRuleOr, 0, -3, 1},
    {events::kRuleOr, 0, 0, 0},
    {events::kRuleOr, 2, 3, 1},
};

TEST(Rules, ScalarFormOnPresentOperands) {
    for (const Case& c : kPresent) {
        int32_t st = -1;
        const double got = zevt_eval_rule(c.a, c.b, c.rule, &st);
        EXPECT_TRUE(same(got, c.want)) << "rule " << c.rule << ": " << c.a << ", " << c.b << " -> " << got;
        EXPECT_EQ(st, 0);
    }
}

TEST(Rules, SeriesFormOnPresentOperandsInPlace) {
    for (const Case& c : kPresent) {
        // The destination is the first operand, as the evaluation passes it.
        std::vector<double> a = {c.a, c.a, 1};
        const std::vector<double> b = {c.b, c.b, 2};
        ASSERT_EQ(zevt_eval_rule_series(a.data(), b.data(), a.data(), 2, c.rule), 0);
        EXPECT_TRUE(same(a[0], c.want)) << "rule " << c.rule << ": " << c.a << ", " << c.b << " -> " << a[0];
        EXPECT_TRUE(same(a[1], c.want));
        EXPECT_EQ(a[2], 1);  // beyond the count
    }
}

TEST(Rules, ScalarFormAMissingOperandWinsOverEveryRuleAndABadRule) {
    // Any value with all exponent bits set is missing.
    for (double m : {kDot, kDotA, kInf, -kInf, kNaN}) {
        for (int32_t rule : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 99, -1}) {
            int32_t st = -1;
            EXPECT_TRUE(same(zevt_eval_rule(m, 5, rule, &st), 5)) << rule;
            EXPECT_EQ(st, 0);
            st = -1;
            EXPECT_TRUE(same(zevt_eval_rule(2.5, m, rule, &st), 2.5)) << rule;
            EXPECT_EQ(st, 0);
            st = -1;
            // Both missing: the second operand.
            EXPECT_TRUE(same(zevt_eval_rule(m, kDotA, rule, &st), kDotA)) << rule;
            EXPECT_EQ(st, 0);
        }
    }
    for (int32_t rule : {0, 9, 99, -1}) {
        int32_t st = -1;
        EXPECT_TRUE(same(zevt_eval_rule(2, 3, rule, &st), kDot)) << rule;
        EXPECT_EQ(st, kEvalBadRule);
    }
}

TEST(Rules, SeriesFormMissingOperands) {
    // Per rule: a missing with b = 7, a = 7 with b missing, a = 0 with b
    // missing, both missing.
    struct Row {
        int32_t rule;
        double missing_a;
        double missing_b;
        double zero_present;
        double both;
    };
    const Row rows[] = {
        {events::kRuleAdd, 7, 7, 0, kDotA},          {events::kRuleMax, 7, 7, 0, kDotA},
        {events::kRuleMin, 7, 7, 0, kDotA},          {events::kRuleMinNz, 7, 7, 0, kDotA},
        {events::kRuleMinMag, 7, 7, 0, kDotA}, {events::kRuleMult, kDot, kDot, kDot, kDot},
        {events::kRuleAnd, kDot, kDot, kDot, kDot},  {events::kRuleOr, 1, 1, 0, 0},
    };
    for (const Row& r : rows) {
        const std::vector<double> a = {kDot, 7, 0, kDot};
        const std::vector<double> b = {7, kDotA, kInf, kDotA};
        std::vector<double> d(4, -9);
        ASSERT_EQ(zevt_eval_rule_series(a.data(), b.data(), d.data(), 4, r.rule), 0);
        EXPECT_TRUE(same(d[0], r.missing_a)) << "rule " << r.rule << " got " << d[0];
        EXPECT_TRUE(same(d[1], r.missing_b)) << "rule " << r.rule << " got " << d[1];
        EXPECT_TRUE(same(d[2], r.zero_present)) << "rule " << r.rule << " got " << d[2];
        EXPECT_TRUE(same(d[3], r.both)) << "rule " << r.rule << " got " << d[3];
    }
}

TEST(Rules, SeriesFormRefusesABadRuleAndIgnoresAnEmptyCount) {
    const std::vector<double> a = {1, 2}, b = {3, 4};
    std::vector<double> d = {-1, -1};
    for (int32_t rule : {0, 9, -3}) {
        EXPECT_EQ(zevt_eval_rule_series(a.data(), b.data(), d.data(), 2, rule), kEvalBadRule);
        EXPECT_EQ(zevt_eval_rule_series(a.data(), b.data(), d.data(), 0, rule), kEvalBadRule);
    }
    EXPECT_EQ(zevt_eval_rule_series(a.data(), b.data(), d.data(), 0, events::kRuleAdd), 0);
    EXPECT_EQ(zevt_eval_rule_series(a.data(), b.data(), d.data(), -5, events::kRuleAdd), 0);
    EXPECT_EQ(d, (std::vector<double>{-1, -1}));
}

TEST(Rules, AValueDrawnIntoAnEmptySeriesKeepsItsOwnValue) {
    // Drawing puts each new value in with the scalar form: under AND and OR
    // only a meeting of two values becomes 0 or 1.
    for (int32_t rule : {events::kRuleAnd, events::kRuleOr}) {
        int32_t st = -1;
        double v = kDot;
        v = zevt_eval_rule(v, 2.5, rule, &st);
        EXPECT_EQ(v, 2.5);
        v = zevt_eval_rule(v, 4, rule, &st);
        EXPECT_EQ(v, 1.0);
    }
}

// The range form chooses the rule once; point by point it must give the
// scalar form's bits, and the scalar form's last status.
TEST(Rules, RangeFormEqualsThePlainLoop) {
    const double pool[] = {kDot, kDotA, kNaN, kInf, -kInf, 0.0, -0.0, 1.0, -2.5, 3.0, 1e308, -1e308, DBL_MAX, 0.5, 1e-300};
    std::mt19937 gen(20261214);
    std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
    for (int32_t rule = -1; rule <= 10; ++rule) {
        for (double value : pool) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<double> plain(16);
                for (double& x : plain) x = pool[pick(gen)];
                std::vector<double> ranged = plain;
                const int64_t first = trial % 5, last = 15 - trial % 7;
                int32_t want_status = 0;
                for (int64_t i = first; i <= last; ++i)
                    plain[static_cast<size_t>(i)] = zevt_eval_rule(plain[static_cast<size_t>(i)], value, rule, &want_status);
                EXPECT_EQ(zevt_eval_rule_range(ranged.data(), first, last, value, rule), want_status)
                    << "rule " << rule << " value " << value;
                for (size_t i = 0; i < plain.size(); ++i)
                    ASSERT_TRUE(same(plain[i], ranged[i])) << "rule " << rule << " value " << value << " at " << i;
            }
        }
    }
    std::vector<double> s = {1, 2};
    EXPECT_EQ(zevt_eval_rule_range(s.data(), 1, 0, 5, 99), 0);
    EXPECT_EQ(s, (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace qor::eval

namespace qor::eval {
namespace {

// ADD applied n times by zevt_eval_rule, one addition at a time.
double added_one_by_one(double x, double value, int64_t n) {
    int32_t status = 0;
    for (int64_t i = 0; i < n; ++i) x = zevt_eval_rule(x, value, events::kRuleAdd, &status);
    return x;
}

// Repeated ADD taken in runs gives, bit for bit, what adding one at a time
// gives: sums that round (0.1), values halfway between two spacings of the
// sum (ties to even), sums that cross zero, shrink through many binary
// exponents, reach the saturation at DBL_MAX, stall where the value is below
// half a spacing, and sums among the smallest numbers; then random values
// and starts of every magnitude.
TEST(AddRepeated, GivesWhatAddingOneAtATimeGives) {
    const double ulp_of_one = std::ldexp(1.0, -52);
    struct Fixed {
        double x, value;
        int64_t times;
    } fixed[] = {
        {0.1, 0.1, 100000},
        {0.0, 0.1, 300000},
        {1.0, 1.5 * ulp_of_one, 200000},      // halfway, odd whole part
        {1.0, 2.5 * ulp_of_one, 200000},      // halfway, even whole part
        {1.0 + ulp_of_one, 0.5 * ulp_of_one, 1000},  // halfway below one spacing
        {-1000.0, 0.37, 10000},
        {1e6, -0.3, 5000000},                  // down through zero and on
        {3.0, -1e-5, 1000000},
        {DBL_MAX / 2, DBL_MAX / 1e5, 300000},  // into the saturation
        {-DBL_MAX / 2, -DBL_MAX / 1e5, 300000},
        {std::ldexp(1.0, 60), 1.0, 1000},      // below half a spacing: stays
        {std::ldexp(1.0, 53), 1.0, 1000},      // exactly half a spacing
        {5e-324, 5e-324, 100000},              // among the smallest numbers
        {std::ldexp(1.0, -1022), -3e-320, 100000},
        {1.0, 1e-300, 100000},
        {-2.5, 2.5, 7},
        {0.3, -0.1, 1},
        {0.3, -0.1, 0},
    };
    for (const Fixed& f : fixed)
        EXPECT_TRUE(same(zevt_eval_add_repeated(f.x, f.value, f.times), added_one_by_one(f.x, f.value, f.times)))
            << f.x << " + " << f.value << " x " << f.times;

    std::mt19937_64 random(491);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::uniform_int_distribution<int64_t> times(0, 20000);
    for (int i = 0; i < 3000; ++i) {
        const double value = std::ldexp(mantissa(random), exponent(random));
        double x = i % 4 == 0 ? 0.0 : std::ldexp(mantissa(random), exponent(random));
        if (i % 7 == 0) x = -value * static_cast<double>(times(random));  // runs through zero
        const int64_t n = times(random);
        const double want = added_one_by_one(x, value, n);
        ASSERT_TRUE(same(zevt_eval_add_repeated(x, value, n), want))
            << x << " + " << value << " x " << n << ": " << zevt_eval_add_repeated(x, value, n) << " against " << want;
    }
}

// A count far beyond adding one at a time: 10^15 additions of 1 from 0
// are exact, and 2^60 of them stop at 2^53, where adding 1 changes nothing.
TEST(AddRepeated, TakesCountsFarBeyondAddingOneAtATime) {
    EXPECT_EQ(zevt_eval_add_repeated(0.0, 1.0, 1000000000000000), 1e15);
    EXPECT_EQ(zevt_eval_add_repeated(0.0, 1.0, int64_t{1} << 60), std::ldexp(1.0, 53));
    EXPECT_EQ(zevt_eval_add_repeated(0.0, 0.25, int64_t{1} << 40), std::ldexp(1.0, 38));
}

// A rule applied many times at once gives what applying it one time after
// another gives, bit for bit, under every rule, from missing and present
// values, for sums that round, products that settle, swing in sign or
// saturate, and zeros of both signs.
TEST(RuleTimes, GivesWhatApplyingOneTimeAfterAnotherGives) {
    const double operands[] = {missing_value(), 0.0, -0.0, 0.1, -1.0, 1.5, -2.0, 1.0 / 3.0, 1e300, -1e-300, 7.0};
    const int64_t counts[] = {0, 1, 2, 3, 5, 64, 1000, 2501};
    for (int32_t rule = events::kRuleAdd; rule <= events::kRuleOr; ++rule)
        for (const double a : operands)
            for (const double b : operands)
                for (const int64_t times : counts) {
                    double want = a;
                    int32_t status = 0;
                    for (int64_t k = 0; k < times; ++k) want = zevt_eval_rule(want, b, rule, &status);
                    const double got = zevt_eval_rule_times(a, b, rule, times, &status);
                    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
                        << "rule " << rule << " " << a << " with " << b << " " << times << " times";
                    EXPECT_EQ(status, 0);
                }
}

// Within a bound on the work: the same numbers where it suffices, and
// where a rule does not settle within it (a product by a value near 1
// grows for billions of steps before it saturates, additions among the
// smallest numbers move one by one), false with the result untouched and
// no more than the bound spent.
TEST(RuleTimes, WithinABoundGivesTheSameNumbersOrGivesUp) {
    const double operands[] = {missing_value(), 0.0, -0.0, 0.1, -1.0, 1.5, -3.0, 0.5, 1.0001, 1e300};
    const int64_t counts[] = {0, 1, 2, 3, 64, 1000, 2501, int64_t{1} << 40};
    for (int32_t rule = events::kRuleAdd; rule <= events::kRuleOr; ++rule)
        for (const double a : operands)
            for (const double b : operands)
                for (const int64_t times : counts) {
                    int32_t status = 0;
                    const double want = zevt_eval_rule_times(a, b, rule, times, &status);
                    double got = 42;
                    int64_t work = int64_t{1} << 26;
                    ASSERT_TRUE(zevt_eval_rule_times_within(a, b, rule, times, &work, &got))
                        << "rule " << rule << " " << a << " with " << b << " " << times << " times";
                    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
                        << "rule " << rule << " " << a << " with " << b << " " << times << " times";
                }
    const struct {
        double a, b;
        int32_t rule;
        int64_t times;
    } unsettled[] = {
        {1.0, 1.0000001, events::kRuleMult, int64_t{1} << 40},
        {-1.0, 1.0000001, events::kRuleMult, int64_t{1} << 40},
        {5e-324, 5e-324, events::kRuleAdd, int64_t{1} << 40},
    };
    for (const auto& u : unsettled) {
        double got = 42;
        int64_t work = 100000;
        EXPECT_FALSE(zevt_eval_rule_times_within(u.a, u.b, u.rule, u.times, &work, &got)) << u.a << " " << u.b;
        EXPECT_EQ(got, 42);
        EXPECT_LT(work, 0);
        EXPECT_GE(work, -1);
    }
    // Runs of additions are one step each: 2^40 additions of 1 from 0 take
    // one run per spacing.
    double sum = 0;
    int64_t work = 200;
    EXPECT_TRUE(zevt_eval_add_repeated_within(0.0, 1.0, int64_t{1} << 40, &work, &sum));
    EXPECT_EQ(sum, std::ldexp(1.0, 40));
}

}  // namespace
}  // namespace qor::eval
