// TC against the worked tables: the defaults, the four slope pairs, an
// occurrence off the axis, saturation on 1,100 points, negative and zero
// TCPARM, the fill's run rules and the power kept per base.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "eval/evaluate_status.h"
#include "eval/power.h"
#include "eval/shape_tc.h"
#include "tests/eval/shape_fixture.h"

namespace qor::eval {
namespace {

using testing::kUntouched;
using testing::same_column;
constexpr double _ = kUntouched;
constexpr int32_t G = events::kSlopeGrowth;
constexpr int32_t D = events::kSlopeDecay;

class TcShape : public testing::ShapeTest {
protected:
    events::EventDef* tc(int32_t before, int32_t after, int32_t before_slope, int32_t after_slope, double value,
                         double tcparm, int32_t shift = 0, const char* pulse_name = nullptr) {
        events::EventDef* d = def(events::kShapeTc, before, after, before_slope, after_slope, value, shift, pulse_name);
        d->eff.tcparm = tcparm;
        return d;
    }
};

TEST_F(TcShape, Defaults) {
    // BEFORE count 1, AFTER=ALL, GROWTH before and DECAY after.
    EXPECT_TRUE(same_column({_, _, _, _, _, 2, 1, .5, .25, .125, .0625, .03125}, draw(tc(1, 0, G, D, 2, .5), 5, 12)));
    EXPECT_EQ(status_, 0);
}

TEST_F(TcShape, SlopePairs) {
    struct Case {
        int32_t b, a;
        std::vector<double> values;  // positions 3..7
    } cases[] = {
        {G, G, {.125, .25, .5, 1, 2}},
        {D, D, {2, 1, .5, .25, .125}},
        {G, D, {.5, 1, 2, 1, .5}},
        {D, G, {2, 1, .5, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<double> want(12, _);
        std::copy(c.values.begin(), c.values.end(), want.begin() + 3);
        EXPECT_TRUE(same_column(want, draw(tc(3, 3, c.b, c.a, 2, .5), 5, 12))) << c.b << c.a;
    }
    // DECAY/GROWTH with nb 1 and na 3: exponents 2, 3, 2, 1, 0.
    EXPECT_TRUE(same_column({_, _, _, _, .25, .125, .25, .5, 1, _}, draw(tc(2, 4, D, G, 1, .5), 5, 10)));
}

TEST_F(TcShape, OccurrenceAfterTheAxis) {
    // t0 = 12 on 12 points, DECAY/DECAY, BEFORE count 4: ws = 9, exponents
    // 0, 1, 2 at the last three positions.
    EXPECT_TRUE(same_column({_, _, _, _, _, _, _, _, _, 1, .5, .25}, draw(tc(4, 1, D, D, 1, .5), 12, 12)));
    // Before the axis: the exponent of position 0 counts the skipped ones.
    EXPECT_TRUE(same_column({.125, .0625, .03125}, draw(tc(1, 0, G, D, 1, .5), -3, 3)));
}

TEST_F(TcShape, OverflowSaturates) {
    // T = 0.5 growing on both sides with AFTER=ALL from position 0: 2^i.
    const int64_t n = 1100;
    std::vector<double> three = draw(tc(1, 0, G, G, 3, .5), 0, n);
    std::vector<double> minus = draw(tc(1, 0, G, G, -3, .5), 0, n);
    std::vector<double> half = draw(tc(1, 0, G, G, .5, .5), 0, n);
    for (int64_t i = 0; i < n; ++i) {
        const double p = std::ldexp(1.0, static_cast<int>(std::min<int64_t>(i, 1023)));  // 2^i where finite
        SCOPED_TRACE(i);
        ASSERT_EQ(three[i], i >= 1023 ? DBL_MAX : 3 * p);
        ASSERT_EQ(minus[i], i >= 1023 ? -DBL_MAX : -3 * p);
        ASSERT_EQ(half[i], i >= 1024 ? DBL_MAX * .5 : .5 * p);
    }
}

TEST_F(TcShape, NegativeAndZeroTcparm) {
    // Alternating signs away from the occurrence.
    EXPECT_TRUE(same_column({.5, -1, 2, -1, .5}, draw(tc(3, 3, G, D, 2, -.5), 2, 5)));
    // T = 0: every position of the span 0, the exponent 0 included.
    EXPECT_TRUE(same_column({_, 0, 0, 0, 0}, draw(tc(1, 0, G, D, 2, 0), 1, 5)));
    // A negative base: the overflow keeps the sign of the true power,
    // (-0.5)^-1025 being negative.
    EXPECT_EQ(tc_value(3, -.5, -1025), -DBL_MAX);
    EXPECT_EQ(tc_value(3, -.5, -1024), DBL_MAX);
    EXPECT_EQ(tc_value(.5, -.5, -1025), -DBL_MAX * .5);
    // A large negative power within range saturates by magnitude.
    EXPECT_EQ(tc_value(16, -.5, -1021), -DBL_MAX);
    EXPECT_EQ(tc_value(-16, -.5, -1021), DBL_MAX);
    EXPECT_EQ(tc_value(4, -.5, -1021), -4 * std::ldexp(1.0, 1021));
}

TEST_F(TcShape, BothCountsAllCoverTheWholeAxis) {
    // ws = we = t0: GROWTH/DECAY is a peak at the occurrence.
    EXPECT_TRUE(same_column({.25, .5, 1, .5, .25}, draw(tc(0, 0, G, D, 1, .5), 2, 5)));
    EXPECT_TRUE(same_column({4, 2, 1, .5, .25}, draw(tc(0, 0, D, D, 1, .5), 2, 5)));
}

TEST_F(TcShape, WindowCase) {
    // A DAY pulse on a DAY axis: the plain case's values; SHIFT alike.
    EXPECT_TRUE(same_column(draw(tc(3, 3, G, D, 2, .5), 5, 12), draw(tc(3, 3, G, D, 2, .5, 0, "DAY"), 5, 12)));
    EXPECT_TRUE(same_column(draw(tc(1, 0, G, D, 2, .5, 2), 5, 12), draw(tc(1, 0, G, D, 2, .5, 2, "DAY"), 5, 12)));
    // A WEEK pulse: the week 2..8 around 5, DECAY/DECAY from ws = 2.
    EXPECT_TRUE(same_column({_, _, 1, .5, .25, .125, .0625, .03125, .015625, _}, draw(tc(1, 1, D, D, 1, .5, 0, "WEEK"), 5, 10)));
}

TEST_F(TcShape, FillRuns) {
    std::vector<double> s(4, missing_value());
    int64_t pos = 5;
    int64_t k = 0;
    EXPECT_EQ(zevt_shape_tc_fill(s.data(), 4, &pos, 8, &k, 1, .5, 1, events::kRuleAdd), kEvalEmptySeries);
    pos = 3;
    EXPECT_EQ(zevt_shape_tc_fill(s.data(), 4, &pos, 2, &k, 1, .5, 1, events::kRuleAdd), kEvalEmptySeries);
    pos = -5;
    k = 0;
    EXPECT_EQ(zevt_shape_tc_fill(s.data(), 4, &pos, -1, &k, 1, .5, 1, events::kRuleAdd), kEvalEmptySeries);
    // A negative start moves to 0 with the counter advanced; last cut to n - 1.
    pos = -2;
    k = 0;
    EXPECT_EQ(zevt_shape_tc_fill(s.data(), 4, &pos, 10, &k, 1, .5, 1, events::kRuleAdd), 0);
    EXPECT_TRUE(same_column({.25, .125, .0625, .03125}, s));
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(k, 6);
    // A rule outside 1 to 8 reaches the fill's status but not the shape's.
    EXPECT_EQ(zevt_shape_tc_fill(s.data(), 4, &(pos = 0), 0, &(k = 0), 1, .5, 1, 99), kEvalBadRule);
    events::EventDef* bad = tc(1, 0, G, D, 1, .5);
    bad->eff.rule = 99;
    draw(bad, 1, 4);
    EXPECT_EQ(status_, 0);
}

TEST_F(TcShape, FillManyTimesIsTheFillRepeated) {
    // A fill combining each value `times` times leaves the series, the
    // position and the counter as that many fills one after the other.
    struct Case {
        int64_t pos, last, k;
        double dir;
        int32_t rule;
        int64_t times;
    };
    const Case cases[] = {
        {0, 5, 0, 1, events::kRuleAdd, 3},   {-2, 10, 1, 1, events::kRuleAdd, 2}, {2, 4, 3, -1, events::kRuleMult, 4},
        {-3, 1, -2, -1, events::kRuleMax, 5}, {1, 1, 0, 1, events::kRuleAdd, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pos << ".." << c.last << " k " << c.k << " x" << c.times);
        std::vector<double> once(6, 2.0), many(6, 2.0);
        int64_t pos1 = 0, k1 = 0;
        for (int64_t t = 0; t < c.times; ++t) {
            pos1 = c.pos;
            k1 = c.k;
            ASSERT_EQ(zevt_shape_tc_fill(once.data(), 6, &pos1, c.last, &k1, 1.5, .5, c.dir, c.rule), 0);
        }
        int64_t pos = c.pos, k = c.k;
        ASSERT_EQ(zevt_shape_tc_fill(many.data(), 6, &pos, c.last, &k, 1.5, .5, c.dir, c.rule, c.times), 0);
        EXPECT_TRUE(same_column(once, many));
        EXPECT_EQ(pos, pos1);
        EXPECT_EQ(k, k1);
        // Both one past the run; a negative start advanced the counter too.
        EXPECT_EQ(pos, std::min<int64_t>(c.last, 5) + 1);
        EXPECT_EQ(k, c.k + (pos - c.pos));
    }
}

TEST_F(TcShape, KeptPowersAreThePowerFunctionsValues) {
    // Many occurrences of one base: each value equals the direct power.
    for (int64_t e = -1100; e <= 1100; e += 7) {
        int32_t st = 0;
        const double p = zmath_powstat(.7, static_cast<double>(e), &st);
        const double want = st == kPowOk ? p * 1.5 : st == kPowOverflow ? DBL_MAX * 1.5 : 0;
        SCOPED_TRACE(e);
        ASSERT_EQ(tc_value(1.5, .7, e), st == kPowOk && std::fabs(p) > DBL_MAX / 1.5 ? DBL_MAX : want);
        ASSERT_EQ(tc_value(1.5, .7, e), tc_value(1.5, .7, e));
    }
    // A second base in between gives its own powers.
    EXPECT_EQ(tc_value(1, .5, 3), .125);
    EXPECT_EQ(tc_value(1, .25, 3), .015625);
    EXPECT_EQ(tc_value(1, .5, 3), .125);
}

}  // namespace
}  // namespace qor::eval
