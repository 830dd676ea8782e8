// LINEAR, QUAD, CUBIC, INVERSE and LOG against the worked tables and their
// formulas computed here: spans by counts, ALL sides, SHIFT, occurrences
// off the axis, the window case and a shape INVERSE/LOG does not draw.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "eval/evaluate_status.h"
#include "eval/shape_trend.h"
#include "tests/eval/shape_fixture.h"

namespace qor::eval {
namespace {

using testing::kUntouched;
using testing::same_column;
constexpr double _ = kUntouched;

using TrendShape = testing::ShapeTest;

TEST_F(TrendShape, Polynomials) {
    // LINEAR with both counts ALL: V * (i - t0) over the whole axis.
    EXPECT_TRUE(same_column({-6, -4.5, -3, -1.5, 0, 1.5, 3, 4.5, 6, 7.5},
                            draw(def({.shape = events::kShapeLinear, .before = 0, .after = 0, .value = 1.5}), 4, 10)));
    // QUAD with counts 2 and 3 around 4: 1, 0, 1, 4 at 3..6.
    EXPECT_TRUE(same_column({_, _, _, 1, 0, 1, 4, _}, draw(def(events::kShapeQuad, 2, 3), 4, 8)));
    // CUBIC with the occurrence after the axis end: every position negative.
    const std::vector<double> cubic =
        draw(def({.shape = events::kShapeCubic, .before = 0, .after = 0, .value = 2.0}), 9, 6);
    for (int64_t i = 0; i < 6; ++i) EXPECT_EQ(cubic[i], 2.0 * std::pow(static_cast<double>(i - 9), 3)) << i;
    // SHIFT moves the occurrence; ALL on one side runs to that edge.
    EXPECT_TRUE(same_column({-3, -2, -1, 0, _, _},
                            draw(def({.shape = events::kShapeLinear, .before = 0, .after = 1, .shift = 2}), 1, 6)));
    EXPECT_TRUE(same_column({_, _, 0, 1, 4, 9}, draw(def(events::kShapeQuad, 1, 0), 2, 6)));
    // Far off the axis the values saturate.
    const std::vector<double> far =
        draw(def({.shape = events::kShapeCubic, .before = 0, .after = 0, .value = 1e300}), -100000, 2);
    EXPECT_EQ(far[0], DBL_MAX);
}

TEST_F(TrendShape, InverseAndLog) {
    // Defaults (BEFORE count 1, AFTER=ALL): from the occurrence on.
    std::vector<double> want(12, _);
    for (int k = 1; k <= 7; ++k) want[4 + k] = 1.0 / k;
    EXPECT_TRUE(same_column(want, draw(def(events::kShapeInverse, 1, 0), 5, 12)));
    // Two periods before: 1 at 3, 1/2 at 4, 1/3 at the occurrence.
    const std::vector<double> before = draw(def(events::kShapeInverse, 3, 0), 5, 12);
    EXPECT_EQ(before[3], 1.0);
    EXPECT_EQ(before[4], .5);
    EXPECT_EQ(before[5], 1.0 / 3);
    EXPECT_TRUE(std::isnan(before[2]));
    // Both counts ALL: V / (i + 1) whatever the occurrence and SHIFT.
    const std::vector<double> all =
        draw(def({.shape = events::kShapeInverse, .before = 0, .after = 0, .value = 2.0, .shift = 3}), 8, 5);
    for (int64_t i = 0; i < 5; ++i) EXPECT_EQ(all[i], 2.0 / static_cast<double>(i + 1)) << i;
    // BEFORE count 4 with the occurrence at -3: the span starts at -6.
    EXPECT_EQ(draw(def({.shape = events::kShapeInverse, .before = 4, .after = 0, .value = 3.0}), -3, 4)[0], 3.0 / 7);
    // LOG: 0 at the occurrence, V ln 2 one period later.
    const std::vector<double> log =
        draw(def({.shape = events::kShapeLog, .before = 1, .after = 0, .value = 2.0}), 1, 4);
    EXPECT_TRUE(std::isnan(log[0]));
    EXPECT_EQ(log[1], 0.0);
    EXPECT_EQ(log[2], 2.0 * std::log(2.0));
    EXPECT_EQ(log[3], 2.0 * std::log(3.0));
    // Another shape: status 21, nothing drawn.
    axis_ = std::make_unique<testing::Axis>("DAY", 0, 4);
    std::vector<double> column(4, missing_value());
    EXPECT_EQ(zevt_shape_invlog(1, events::kTimingDate, def(events::kShapeRamp, 1, 0), nullptr, **axis_, column.data()),
              kEvalShapeNotHandled);
    for (double v : column) EXPECT_TRUE(is_not_finite(v));
}

TEST_F(TrendShape, WindowCase) {
    // A WEEK pulse around 5: the week 2..8 is the span.
    std::vector<double> want(10, _);
    for (int64_t i = 2; i <= 8; ++i) want[i] = static_cast<double>((i - 5) * (i - 5));
    EXPECT_TRUE(
        same_column(want, draw(def({.shape = events::kShapeQuad, .before = 1, .after = 1, .pulse = "WEEK"}), 5, 10)));
    for (int64_t i = 2; i <= 8; ++i) want[i] = 1.0 / static_cast<double>(i - 1);
    EXPECT_TRUE(same_column(
        want, draw(def({.shape = events::kShapeInverse, .before = 1, .after = 1, .pulse = "WEEK"}), 5, 10)));
    // A DAY pulse gives the plain case's values, SHIFT included.
    EXPECT_TRUE(same_column(
        draw(def({.shape = events::kShapeLinear, .before = 3, .after = 2, .shift = 2}), 4, 12),
        draw(def({.shape = events::kShapeLinear, .before = 3, .after = 2, .shift = 2, .pulse = "DAY"}), 4, 12)));
    EXPECT_TRUE(same_column(
        draw(def({.shape = events::kShapeLog, .before = 3, .after = 0, .shift = -1}), 4, 12),
        draw(def({.shape = events::kShapeLog, .before = 3, .after = 0, .shift = -1, .pulse = "DAY"}), 4, 12)));
}

TEST_F(TrendShape, KindsAndPlacing) {
    testing::Axis obs("OBS", 1, 4);
    std::vector<double> column(4, missing_value());
    EXPECT_EQ(zevt_shape_poly(2, events::kTimingDate, def(events::kShapeLinear, 0, 0), nullptr, 1, *obs, column.data()),
              0);
    for (double v : column) EXPECT_TRUE(is_not_finite(v));
    EXPECT_EQ(zevt_shape_poly(2, events::kTimingObs, def(events::kShapeLinear, 0, 0), nullptr, 1, *obs, column.data()),
              0);
    EXPECT_TRUE(same_column({-1, 0, 1, 2}, column));
    testing::Axis days("DAY", 0, 4);
    EXPECT_EQ(zevt_shape_poly(missing_value(), events::kTimingDate, def(events::kShapeLinear, 0, 0), nullptr, 1, *days,
                              column.data()),
              kEvalCannotPlace);
    EXPECT_EQ(zevt_shape_invlog(missing_value(), events::kTimingDate, def(events::kShapeLog, 1, 0), nullptr, *days,
                                column.data()),
              kEvalCannotPlace);
}

}  // namespace
}  // namespace qor::eval
