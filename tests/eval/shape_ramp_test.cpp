// RAMP and TR against the worked tables: the four slope pairs, occurrences
// off the axis, AFTER=ALL and BEFORE=ALL (with the 0 after a peak), the
// whole-axis line, SHIFT, the window case and the rule.
#include <gtest/gtest.h>

#include <cfloat>

#include "eval/evaluate_status.h"
#include "eval/shape_ramp.h"
#include "tests/eval/shape_fixture.h"

namespace qor::eval {
namespace {

using testing::kUntouched;
using testing::same_column;
constexpr double _ = kUntouched;
constexpr int32_t G = events::kSlopeGrowth;
constexpr int32_t D = events::kSlopeDecay;

using RampShape = testing::ShapeTest;

TEST_F(RampShape, SlopePairsAroundAnOccurrenceOnTheAxis) {
    // VALUE 1, 14 points, t0 = 6, two periods on each side.
    struct Case {
        int32_t before_slope, after_slope;
        std::vector<double> ramp;
    } cases[] = {
        {G, G, {_, _, _, _, 0, .25, .5, .75, 1, 1, 1, 1, 1, 1}},
        {D, D, {1, 1, 1, 1, 1, .75, .5, .25, 0, _, _, _, _, _}},
        {G, D, {_, _, _, _, 0, .5, 1, .5, 0, _, _, _, _, _}},
        {D, G, {1, 1, 1, 1, 1, .5, 0, .5, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same_column(c.ramp, draw(def({.shape = events::kShapeRamp,
                                                  .before = 3,
                                                  .after = 3,
                                                  .before_slope = c.before_slope,
                                                  .after_slope = c.after_slope}),
                                             6)))
            << c.before_slope << c.after_slope;
        EXPECT_EQ(status_, 0);
        // TR: the window 4..8 only.
        std::vector<double> tr(c.ramp);
        for (size_t i = 0; i < tr.size(); ++i)
            if (i < 4 || i > 8) tr[i] = _;
        EXPECT_TRUE(same_column(tr, draw(def({.shape = events::kShapeTr,
                                              .before = 3,
                                              .after = 3,
                                              .before_slope = c.before_slope,
                                              .after_slope = c.after_slope}),
                                         6)))
            << c.before_slope << c.after_slope;
    }
}

TEST_F(RampShape, OccurrencesOffTheAxis) {
    EXPECT_TRUE(same_column({.75, 1, 1, 1, 1, 1}, draw(def(events::kShapeRamp, 3, 3), -1, 6)));
    EXPECT_TRUE(same_column({.75, 1, _, _, _, _}, draw(def(events::kShapeTr, 3, 3), -1, 6)));
    // The whole window before the axis.
    EXPECT_TRUE(same_column({1, 1, 1, 1, 1, 1}, draw(def(events::kShapeRamp, 3, 3), -5, 6)));
    EXPECT_TRUE(same_column({_, _, _, _, _, _}, draw(def(events::kShapeTr, 3, 3), -5, 6)));
    // Two periods after the last position, DECAY/DECAY: the window starts
    // at the last position, where the ramp is still at VALUE.
    EXPECT_TRUE(same_column(
        {1, 1, 1, 1, 1, 1},
        draw(def({.shape = events::kShapeRamp, .before = 3, .after = 3, .before_slope = D, .after_slope = D}), 7, 6)));
    // Far off the axis the held level alone reaches it, without a walk over
    // the distance.
    EXPECT_TRUE(same_column({1, 1, 1}, draw(def(events::kShapeRamp, 3, 3), -100000, 3)));
    EXPECT_TRUE(same_column({-2, -2, -2},
                            draw(def({.shape = events::kShapeRamp, .before = 3, .after = 3, .value = -2.0}), -5, 3)));
}

TEST_F(RampShape, BothCountsOneWritesZeroAtTheOccurrence) {
    for (int32_t shape : {events::kShapeRamp, events::kShapeTr})
        for (int32_t b : {G, D})
            for (int32_t a : {G, D})
                EXPECT_TRUE(same_column({_, _, 0, _}, draw(def(shape, 1, 1, b, a), 2, 4))) << shape << b << a;
}

TEST_F(RampShape, AfterAll) {
    // The default RAMP: 0 at the occurrence and V*k k periods later; TR alike.
    EXPECT_TRUE(same_column({_, _, 0, 2, 4, 6},
                            draw(def({.shape = events::kShapeRamp, .before = 1, .after = 0, .value = 2.0}), 2, 6)));
    EXPECT_TRUE(same_column({_, _, 0, 2, 4, 6},
                            draw(def({.shape = events::kShapeTr, .before = 1, .after = 0, .value = 2.0}), 2, 6)));
    // Rising over two periods to VALUE, then on with the same slope.
    EXPECT_TRUE(
        same_column({_, 0, .5, 1, 1.5, 2}, draw(def({.shape = events::kShapeRamp, .before = 3, .after = 0}), 3, 6)));
    // Falling from VALUE to 0, then down: RAMP holds VALUE before the window.
    EXPECT_TRUE(same_column(
        {1, 1, .5, 0, -.5, -1},
        draw(def({.shape = events::kShapeRamp, .before = 3, .after = 0, .before_slope = D, .after_slope = D}), 3, 6)));
    EXPECT_TRUE(same_column(
        {_, 1, .5, 0, -.5, -1},
        draw(def({.shape = events::kShapeTr, .before = 3, .after = 0, .before_slope = D, .after_slope = D}), 3, 6)));
    // A peak: VALUE at the occurrence, falling after it.
    EXPECT_TRUE(same_column({_, 0, .5, 1, .5, 0},
                            draw(def({.shape = events::kShapeRamp, .before = 3, .after = 0, .after_slope = D}), 3, 6)));
}

TEST_F(RampShape, BeforeAll) {
    // A peak with BEFORE=ALL: the line up to VALUE at t0, the ramp down to
    // 0 at we, and 0 once more right after it.
    EXPECT_TRUE(same_column({-.5, 0, .5, 1, .5, 0, 0, _},
                            draw(def({.shape = events::kShapeTr, .before = 0, .after = 3, .after_slope = D}), 3, 8)));
    // With MULT that 0 clears what an earlier occurrence left there.
    events::EventDef* mult = def({.shape = events::kShapeTr, .before = 0, .after = 3, .after_slope = D});
    mult->eff.rule = events::kRuleMult;
    axis_ = std::make_unique<testing::Axis>("DAY", 0, 8);
    std::vector<double> column(8, 5.0);
    ASSERT_EQ(zevt_shape_ramp(3, events::kTimingDate, mult, nullptr, **axis_, column.data()), 0);
    EXPECT_EQ(column[6], 0.0);
    EXPECT_EQ(column[7], 5.0);
    // No 0 after the window when the occurrence is off the axis.
    EXPECT_TRUE(same_column({.5, 0, _},
                            draw(def({.shape = events::kShapeTr, .before = 0, .after = 3, .after_slope = D}), -1, 3)));
    // Rising to VALUE at we; RAMP holds it after.
    EXPECT_TRUE(
        same_column({-1, -.5, 0, .5, 1, 1}, draw(def({.shape = events::kShapeRamp, .before = 0, .after = 3}), 2, 6)));
    EXPECT_TRUE(
        same_column({-1, -.5, 0, .5, 1, _}, draw(def({.shape = events::kShapeTr, .before = 0, .after = 3}), 2, 6)));
}

TEST_F(RampShape, TheWholeAxisLine) {
    // sigma_b * V * (i - t0) before the occurrence, sigma_a * V * (i - t0) from it.
    EXPECT_TRUE(same_column({-4, -2, 0, 2, 4},
                            draw(def({.shape = events::kShapeRamp, .before = 0, .after = 0, .value = 2.0}), 2, 5)));
    EXPECT_TRUE(same_column(
        {4, 2, 0, 2, 4},
        draw(def({.shape = events::kShapeTr, .before = 0, .after = 0, .before_slope = D, .value = 2.0}), 2, 5)));
    EXPECT_TRUE(same_column(
        {-4, -2, 0, -2, -4},
        draw(def({.shape = events::kShapeRamp, .before = 0, .after = 0, .after_slope = D, .value = 2.0}), 2, 5)));
    // Far from the axis the line saturates instead of overflowing.
    const std::vector<double> far =
        draw(def({.shape = events::kShapeRamp, .before = 0, .after = 0, .value = 1e305}), -100000, 2);
    EXPECT_EQ(far[0], DBL_MAX);
    EXPECT_EQ(far[1], DBL_MAX);
}

TEST_F(RampShape, Shift) {
    EXPECT_TRUE(same_column({_, _, _, _, 0, 1, 2},
                            draw(def({.shape = events::kShapeRamp, .before = 1, .after = 0, .shift = 2}), 2, 7)));
    EXPECT_TRUE(same_column({_, 0, 1, 2, 3, 4, 5},
                            draw(def({.shape = events::kShapeRamp, .before = 1, .after = 0, .shift = -1}), 2, 7)));
    // The whole-axis line moves with SHIFT in the plain case, not with a pulse.
    EXPECT_TRUE(same_column({-3, -2, -1, 0},
                            draw(def({.shape = events::kShapeRamp, .before = 0, .after = 0, .shift = 2}), 1, 4)));
    EXPECT_TRUE(same_column(
        {-1, 0, 1, 2},
        draw(def({.shape = events::kShapeRamp, .before = 0, .after = 0, .shift = 2, .pulse = "DAY"}), 1, 4)));
}

TEST_F(RampShape, WindowCase) {
    // A DAY pulse on a DAY axis gives the plain case's values.
    for (int32_t b : {G, D})
        for (int32_t a : {G, D}) {
            const std::vector<double> plain = draw(
                def({.shape = events::kShapeRamp, .before = 3, .after = 3, .before_slope = b, .after_slope = a}), 6);
            EXPECT_TRUE(same_column(plain, draw(def({.shape = events::kShapeRamp,
                                                     .before = 3,
                                                     .after = 3,
                                                     .before_slope = b,
                                                     .after_slope = a,
                                                     .pulse = "DAY"}),
                                                6)))
                << b << a;
        }
    // A WEEK pulse (weeks from Sunday; day 2 is a Sunday): the window is the
    // week 2..8 around the occurrence 5, nb = 3 and na = 3.
    EXPECT_TRUE(same_column({_, _, 0, 1.0 / 6, 2.0 / 6, .5, 4.0 / 6, 5.0 / 6, 1, 1, 1},
                            draw(def({.shape = events::kShapeRamp, .before = 1, .after = 1, .pulse = "WEEK"}), 5, 11)));
    // SHIFT 1 week with the pulse: the occurrence 12 in the window 9..15.
    EXPECT_TRUE(same_column(
        {_, _, _, _, _, _, _, _, _, 0, 1.0 / 3, 2.0 / 3, 1, 2.0 / 3},
        draw(def({.shape = events::kShapeTr, .before = 1, .after = 1, .after_slope = D, .shift = 1, .pulse = "WEEK"}),
             5, 14)));
    // One count ALL, equal slopes: the window's ramp over the whole axis on
    // the ALL side (divisor max(nb + na, 1)).
    EXPECT_TRUE(same_column({_, _, 0, 1.0 / 6, 2.0 / 6, .5, 4.0 / 6, 5.0 / 6, 1, 7.0 / 6},
                            draw(def({.shape = events::kShapeRamp, .before = 1, .after = 0, .pulse = "WEEK"}), 5, 10)));
    // An outer definition's window widened by the own window at both ends:
    // outer WEEK window 2..8, own counts in axis points give the same ends.
    events::EventDef* outer = def({.shape = events::kShapePoint, .before = 1, .after = 1, .pulse = "WEEK"});
    EXPECT_TRUE(same_column({_, _, 0, 1.0 / 6, 2.0 / 6, .5, 4.0 / 6, 5.0 / 6, 1, _},
                            draw(def(events::kShapeTr, 1, 1), 5, 10, outer)));
}

TEST_F(RampShape, AnAxisWithoutAStart) {
    testing::Axis empty("DAY", 0, 0);
    SeriesAxis axis = *empty;
    axis.points = 3;
    axis.first_value = missing_value();
    std::vector<double> column(3, missing_value());
    // Plain case: nothing drawn; window case: the occurrence cannot be placed.
    EXPECT_EQ(zevt_shape_ramp(1, events::kTimingDate, def(events::kShapeRamp, 3, 3), nullptr, axis, column.data()), 0);
    EXPECT_EQ(zevt_shape_ramp(1, events::kTimingDate,
                              def({.shape = events::kShapeRamp, .before = 3, .after = 3, .pulse = "DAY"}), nullptr,
                              axis, column.data()),
              kEvalCannotPlace);
    for (double v : column) EXPECT_TRUE(is_not_finite(v));
}

TEST_F(RampShape, KindsAndRules) {
    // A date on an observation axis: nothing, status 0.
    testing::Axis obs("OBS", 1, 4);
    std::vector<double> column(4, missing_value());
    EXPECT_EQ(zevt_shape_ramp(2, events::kTimingDate, def(events::kShapeRamp, 1, 0), nullptr, *obs, column.data()), 0);
    for (double v : column) EXPECT_TRUE(is_not_finite(v));
    // An observation number there draws.
    EXPECT_EQ(zevt_shape_ramp(2, events::kTimingObs, def(events::kShapeRamp, 1, 0), nullptr, *obs, column.data()), 0);
    EXPECT_TRUE(same_column({_, 0, 1, 2}, column));
    // A value that cannot be placed; a rule outside 1 to 8.
    std::vector<double> c2(4, missing_value());
    EXPECT_EQ(zevt_shape_ramp(missing_value(), events::kTimingDate, def(events::kShapeRamp, 1, 0), nullptr, *obs,
                              c2.data()),
              0);  // a date on an OBS axis is dropped before placing
    testing::Axis days("DAY", 0, 4);
    EXPECT_EQ(zevt_shape_ramp(missing_value(), events::kTimingDate, def(events::kShapeRamp, 1, 0), nullptr, *days,
                              c2.data()),
              kEvalCannotPlace);
    events::EventDef* bad = def(events::kShapeRamp, 1, 0);
    bad->eff.rule = 99;
    EXPECT_EQ(zevt_shape_ramp(1, events::kTimingDate, bad, nullptr, *days, c2.data()), 0);  // missing in place: taken
    EXPECT_EQ(zevt_shape_ramp(1, events::kTimingDate, bad, nullptr, *days, c2.data()), kEvalBadRule);
}

}  // namespace
}  // namespace qor::eval
