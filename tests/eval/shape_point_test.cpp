// POINT and LS: the own window with and without a pulse, off-axis
// occurrences, the outer window of a definition a key names, and the rule.
#include <gtest/gtest.h>

#include <cfloat>

#include "eval/evaluate_status.h"
#include "eval/shape_point.h"
#include "tests/eval/eval_fixture.h"

namespace qor::eval {
namespace {

using testing::Axis;
using testing::range;

// Fixture for the POINT shape on a 12-point DAY axis, positions 0..11, with each day at its own
// position; drawn records the call's status in status_ so tests can check it after a run of draws.
class PointShape : public testing::EvalTest {
protected:
    // A definition with counts, SHIFT and an optional pulse, finalised.
    events::EventDef* def(const char* name, int32_t before = 1, int32_t after = 1, int32_t shift = 0,
                          const char* pulse_name = nullptr) {
        events::EventDef* d = finalized(simple(name, {}));
        if (pulse_name != nullptr) {
            pulse(d, pulse_name);
            finalized(d);
        }
        // Counts and SHIFT are written after finalising, so these are the effective values the
        // shape reads, whatever finalising left there.
        d->eff.before = before;
        d->eff.after = after;
        d->eff.shift = shift;
        return d;
    }
    // Draws one occurrence into an empty column; the points drawn.
    std::vector<int64_t> drawn(const events::EventDef* d, double value, const events::EventDef* outer = nullptr,
                               int32_t kind = events::kTimingDate) {
        // The column starts all missing, so only the positions the shape writes become finite.
        std::vector<double> column(static_cast<size_t>((*axis_).points), missing_value());
        status_ = zevt_shape_point(value, kind, d, outer, *axis_, column.data());
        std::vector<int64_t> out;
        for (size_t i = 0; i < column.size(); ++i) {
            // Each drawn position must hold exactly 1.0; streaming the index makes a failure name
            // the position.
            if (is_not_finite(column[i])) continue;
            EXPECT_EQ(column[i], 1.0) << i;
            out.push_back(static_cast<int64_t>(i));
        }
        return out;
    }
    Axis axis_{"DAY", 0, 12};
};

TEST_F(PointShape, OwnWindow) {
    const std::vector<int64_t> none;
    const std::vector<int64_t> all = range(0, 11);
    // A count of n covers n - 1 periods on its side: B, with counts 3 and 2 at 5, spans 5-2 .. 5+1
    // = 3..6, and a count of 0 (ALL) runs to the axis edge.
    EXPECT_EQ(drawn(def("A"), 5), std::vector<int64_t>{5});
    EXPECT_EQ(drawn(def("B", 3, 2), 5), range(3, 6));
    EXPECT_EQ(drawn(def("C", 1, 0), 5), range(5, 11));
    EXPECT_EQ(drawn(def("D", 0, 1), 5), range(0, 5));
    EXPECT_EQ(drawn(def("E", 1, 1, 2), 5), std::vector<int64_t>{7});
    // SHIFT -7 moves 5 to -2, and after count 3 gives -2..0, which is clipped to position 0 alone.
    EXPECT_EQ(drawn(def("F", 1, 3, -7), 5), std::vector<int64_t>{0});
    EXPECT_EQ(drawn(def("G", 1, 4), -2), range(0, 1));
    EXPECT_EQ(drawn(def("H", 4, 1), 14), std::vector<int64_t>{11});
    // With BEFORE=ALL the window reaches back over the whole axis even when the occurrence lies
    // past its end.
    EXPECT_EQ(drawn(def("I", 0, 1), 14), all);
    EXPECT_EQ(drawn(def("J", 1, 0), -3), all);
    EXPECT_EQ(drawn(def("K", 1, 2), -3), none);
    EXPECT_EQ(drawn(def("L", 1, 1, 0, "WEEK"), 5), range(2, 8));
    // Day 9 lies in the week 9..15, and before count 2 starts the window a week earlier at 2; the
    // end is clipped to 11.
    EXPECT_EQ(drawn(def("M", 2, 1, 0, "WEEK"), 9), range(2, 11));
    EXPECT_EQ(drawn(def("N", 1, 1, 3, "DAY"), 5), std::vector<int64_t>{8});
    // An observation number lands at 2 here, and after count 2 covers 2..3.
    EXPECT_EQ(drawn(def("O", 1, 2), 3, nullptr, events::kTimingObs), range(2, 3));
    EXPECT_EQ(status_, 0);
}

TEST_F(PointShape, OuterWindow) {
    const std::vector<int64_t> all = range(0, 11);
    events::EventDef* week = def("WEEKLY", 1, 1, 0, "WEEK");
    // The own default counts add nothing, so the result is the outer WEEK window 2..8 itself.
    EXPECT_EQ(drawn(def("A"), 5, week), range(2, 8));
    // Own counts 2 and 2 widen the outer window by one point at each end, giving 1..9.
    EXPECT_EQ(drawn(def("B", 2, 2), 5, week), range(1, 9));
    EXPECT_EQ(drawn(def("C", 1, 1, 1), 5, week), range(3, 9));
    EXPECT_EQ(drawn(def("D", 1, 1, 0, "WEEK"), 5, def("DAY3", 3, 1, 0, "DAY")), range(2, 8));
    // The outer definition's SHIFT of 3 does not move the result: the occurrence stays at 5.
    EXPECT_EQ(drawn(def("E"), 5, def("SHIFTED", 1, 1, 3)), std::vector<int64_t>{5});
    events::EventDef* day = def("DAYS", 1, 1, 0, "DAY");
    // The outer DAY window is -1 alone; own after count 3 widens it to -1..1, clipped to 0..1.
    EXPECT_EQ(drawn(def("F", 1, 3), -1, day), range(0, 1));
    EXPECT_EQ(drawn(def("G", 1, 3), -2, day), std::vector<int64_t>{0});
    events::EventDef* all_before = def("ALLB", 0, 1, 0, "DAY");
    EXPECT_EQ(drawn(def("H"), 15, all_before), all);
    EXPECT_EQ(drawn(def("I", 1, 1, 1), 15, all_before), std::vector<int64_t>{});
    // The outer operation hands back to the own one when the outer
    // definition brings no window.
    std::vector<double> column(12, missing_value());
    EXPECT_EQ(zevt_shape_point_outer(5, events::kTimingDate, def("J", 1, 2), def("PLAIN"), *axis_, column.data()), 0);
    EXPECT_EQ(column[5], 1.0);
    EXPECT_EQ(column[6], 1.0);
    // Before count 1 adds nothing, so position 4 stays missing.
    EXPECT_TRUE(is_not_finite(column[4]));
}

// An outer definition without a pulse takes part through its counts alone:
// its window is counted in axis points.
TEST_F(PointShape, OuterWindowWithoutAPulseIsCountedInPoints) {
    events::EventDef* outer = def("WIDE", 2, 3);  // points t-1 .. t+2
    EXPECT_EQ(drawn(def("A"), 5, outer), range(4, 7));
    // Own before count 2 moves the start of the outer window t-1..t+2 back one more point, giving
    // 3..7.
    EXPECT_EQ(drawn(def("B", 2, 1), 5, outer), range(3, 7));
    EXPECT_EQ(drawn(def("C", 1, 1, -4), 5, outer), range(0, 3));
    EXPECT_EQ(drawn(def("D", 1, 1, 0, "WEEK"), 5, outer), range(2, 8));  // own weeks at days 4 and 7
}

// The outer window's ends are values of its interval: on an hourly axis a
// daily outer pulse gives seconds, which must not be scaled again.
TEST_F(PointShape, OuterWindowEndsKeepTheirUnits) {
    Axis hours("HOUR", 0, 72);
    events::EventDef* outer = def("DAILY", 1, 1, 0, "DAY");
    events::EventDef* own = def("HOURLY", 2, 1, 0, "HOUR");
    std::vector<double> column(72, missing_value());
    ASSERT_EQ(zevt_shape_point(1, events::kTimingDate, own, outer, *hours, column.data()), 0);
    std::vector<int64_t> got;
    for (int64_t i = 0; i < 72; ++i)
        if (!is_not_finite(column[static_cast<size_t>(i)])) got.push_back(i);
    // The daily window covers hours 24..47, and the own HOUR before count 2 adds one hour ahead of
    // it, giving 23..47.
    EXPECT_EQ(got, range(23, 47));
}

TEST_F(PointShape, OffTheAxisAndUnplaceable) {
    Axis obs("OBS", 1, 12);
    std::vector<double> column(12, missing_value());
    // A date on an observation axis is dropped, not refused: status 0 and the column untouched.
    EXPECT_EQ(zevt_shape_point(5, events::kTimingDate, def("A"), nullptr, *obs, column.data()), 0);
    for (double v : column) EXPECT_TRUE(is_not_finite(v));
    EXPECT_EQ(zevt_shape_point(missing_value(), events::kTimingDate, def("B"), nullptr, *axis_, column.data()),
              kEvalCannotPlace);
    // A kind that is neither a date nor an observation number cannot be placed.
    EXPECT_EQ(zevt_shape_point(5, 7, def("C"), nullptr, *axis_, column.data()), kEvalCannotPlace);
}

TEST_F(PointShape, RuleCombinesWithWhatIsThere) {
    events::EventDef* d = def("A", 2, 1);
    d->eff.value = 3;
    std::vector<double> column(12, missing_value());
    column[4] = 5;
    ASSERT_EQ(zevt_shape_point(5, events::kTimingDate, d, nullptr, *axis_, column.data()), 0);
    // With ADD, 5 already there plus VALUE 3 gives 8; the missing position 5 simply takes 3.
    EXPECT_EQ(column[4], 8);
    EXPECT_EQ(column[5], 3);
    d->eff.rule = events::kRuleMax;
    ASSERT_EQ(zevt_shape_point(5, events::kTimingDate, d, nullptr, *axis_, column.data()), 0);
    // MAX keeps 8 over 3 and 3 over 3, so the second draw changes nothing.
    EXPECT_EQ(column[4], 8);
    EXPECT_EQ(column[5], 3);
    d->eff.value = DBL_MAX;
    d->eff.rule = events::kRuleAdd;
    ASSERT_EQ(zevt_shape_point(5, events::kTimingDate, d, nullptr, *axis_, column.data()), 0);
    EXPECT_EQ(column[5], DBL_MAX);  // saturates
    d->eff.rule = 9;
    // Positions 4 and 5 already hold values, so the unknown rule 9 is reported as kEvalBadRule.
    EXPECT_EQ(zevt_shape_point(5, events::kTimingDate, d, nullptr, *axis_, column.data()), kEvalBadRule);
}

}  // namespace
}  // namespace qor::eval
