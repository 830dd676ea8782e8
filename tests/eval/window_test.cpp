// Event windows: windows built by a pulse, by axis points, the shifted
// occurrence, the single shifted point and the shifted index.
#include <gtest/gtest.h>

#include "eval/evaluate_status.h"
#include "eval/timing.h"
#include "eval/window.h"
#include "tests/eval/eval_fixture.h"

namespace qor::eval {
namespace {

using testing::Axis;

// Checks how event windows are placed on an axis: zevt_timing_window for windows counted in pulse
// periods, zevt_timing_point_window and zevt_timing_ramp_window for windows counted in axis
// points, and also the shifted start, the shifted index and whether a pulse fits an axis. The
// params helper builds point-shaped, additive shape parameters with a parsed pulse, before and
// after counts and a shift. Each test builds an Axis and compares the window's clipped first and
// last indexes and its unclipped raw bounds with expected numbers. In the two main tests each
// window is rebuilt through the _known variant, using a KnownIndex from zevt_timing_index, and
// must come out the same.
events::EventShapeParams params(const char* pulse, int32_t before = 1, int32_t after = 1, int32_t shift = 0) {
    events::EventShapeParams p{};
    p.shape = events::kShapePoint;
    p.value = 1;
    p.rule = events::kRuleAdd;
    // With a null pulse, p.pulse stays as value-initialized by the {} above; the tests that count
    // in axis points pass nullptr this way.
    if (pulse != nullptr) {
        EXPECT_EQ(zintparse(pulse, -1, &p.pulse), 0);
    }
    p.before = before;
    p.after = after;
    p.shift = shift;
    return p;
}

// One row of ByPulse: the axis interval, its first value and point count, the pulse text, the
// counts and shift, the occurrence value and its timing kind, then the expected clipped first/last
// and the unclipped raw_first/raw_last.
struct WindowCase {
    const char* axis;
    double first;
    int64_t points;
    const char* pulse;
    int32_t before, after, shift;
    double value;
    int32_t kind;
    int64_t want_first, want_last, want_raw_first, want_raw_last;
};

class Windows : public testing::EvalTest {};

TEST_F(Windows, ByPulse) {
    // Day 0 (1 January 1960) is a Friday; weeks begin on Sunday (day 2).
    const double feb15 = testing::day(std::chrono::year{1960} / 2 / 15);
    // Traced rows: value 5 with 3 before and 2 after gives 5-(3-1)=3 through 5+(2-1)=6, inside the
    // 20-point axis, so clipped and raw agree. With 4 before at value 1 the raw start is 1-3=-2
    // and first is clipped to 0. At value 25 with 7 before, the raw stretch 19..25 is cut to
    // 19..19. With 0 before and 0 after the window spans 0..19 while raw stays at the occurrence,
    // 5.
    const WindowCase cases[] = {
        {"DAY", 0, 20, "DAY", 3, 2, 0, 5, 8, 3, 6, 3, 6},
        {"DAY", 0, 20, "WEEK", 1, 1, 0, 5, 8, 2, 8, 2, 8},
        {"DAY", 0, 20, "DAY", 1, 1, 2, 5, 8, 7, 7, 7, 7},
        {"DAY", 0, 20, "DAY", 0, 0, 0, 5, 8, 0, 19, 5, 5},
        {"DAY", 0, 20, "DAY", 4, 1, 0, 1, 8, 0, 1, -2, 1},
        {"DAY", 0, 20, "DAY", 1, 3, 0, -5, 8, 0, -3, -5, -3},
        {"DAY", 0, 20, "DAY", 1, 0, 0, -5, 8, 0, 19, -5, -5},
        {"DAY", 0, 20, "DAY", 7, 1, 0, 25, 8, 19, 19, 19, 25},
        {"DAY", 0, 20, "DAY", 0, 1, 0, 25, 8, 0, 19, 25, 25},
        {"DAY", 0, 20, "DAY", 2, 2, 0, 6, events::kTimingObs, 4, 6, 4, 6},
        {"DAY", 0, 20, "OBS3", 1, 1, 0, 5, 8, 3, 5, 3, 5},
        {"DAY", 0, 20, "OBS", 2, 1, 0, 5, 8, 4, 5, 4, 5},
        {"MONTH", 0, 12, "DAY", 20, 1, 0, feb15, 8, 0, 1, 0, 1},
        {"MONTH", 0, 12, "WEEK", 1, 1, 0, feb15, 8, 1, 1, 1, 1},
        {"HOUR", 0, 48, "DAY", 1, 1, 0, 1, 8, 24, 47, 24, 47},
        {"HOUR", 0, 48, "HOUR", 3, 1, 0, 90000, 10, 23, 25, 23, 25},
        {"HOUR", 0, 48, "OBS2", 1, 1, 0, 90000, 10, 24, 25, 24, 25},
        {"OBS", 1, 12, "OBS2", 1, 1, 0, 5, events::kTimingObs, 3, 4, 3, 4},  // OBS2 periods begin at even numbers
        {"OBS", 1, 12, "OBS", 3, 1, 1, 5, events::kTimingObs, 3, 5, 3, 5},
    };
    // More traced rows: day 5 is a Wednesday, so its WEEK runs from Sunday, day 2, to day 8. With
    // kind kTimingObs, value 6 lands on index 5, and 2 before and 2 after give 4..6. On the hourly
    // axis, 90000 seconds is hour 25, so an HOUR pulse with 3 before gives 23..25. On the MONTH
    // axis, 20 days before 15 February reach back into January, index 0.
    for (const WindowCase& c : cases) {
        Axis axis(c.axis, c.first, c.points);
        const events::EventShapeParams p = params(c.pulse, c.before, c.after, c.shift);
        EventWindow w;
        SCOPED_TRACE(::testing::Message() << c.axis << " " << c.pulse << " value " << c.value << " counts "
                                          << c.before << "," << c.after << " shift " << c.shift);
        // ASSERT ends the whole test on a nonzero status, so the remaining rows are then not
        // checked.
        ASSERT_EQ(zevt_timing_window(&p, c.value, c.kind, *axis, &w), 0);
        EXPECT_EQ(w.first, c.want_first);
        EXPECT_EQ(w.last, c.want_last);
        EXPECT_EQ(w.raw_first, c.want_raw_first);
        EXPECT_EQ(w.raw_last, c.want_raw_last);
        // The occurrence's index given beforehand, and an index given for
        // another value or kind (which must not be taken): the same window.
        int64_t raw = 0;
        // zevt_timing_index returns the occurrence's code and writes its raw index. Both go
        // unchanged into the first KnownIndex; the other two carry a code and raw off by 7, which
        // would move the window if they were taken.
        const int64_t code = zevt_timing_index(c.value, c.kind, *axis, &raw);
        const KnownIndex knowns[] = {{c.value, c.kind, code, raw},
                                     {c.value + 1, c.kind, code + 7, raw + 7},
                                     {c.value, c.kind + 1, code + 7, raw + 7}};
        for (const KnownIndex& known : knowns) {
            EventWindow k;
            ASSERT_EQ(zevt_timing_window_known(&p, c.value, c.kind, *axis, &k, known), 0);
            EXPECT_EQ(k.first, c.want_first);
            EXPECT_EQ(k.last, c.want_last);
            EXPECT_EQ(k.raw_first, c.want_raw_first);
            EXPECT_EQ(k.raw_last, c.want_raw_last);
        }
    }
}

// A window also carries its bounds as axis values. On an hourly axis a DAY pulse around day 1
// covers seconds 86400 (1×86400) through 172799, one second before day 2, and its state character
// maps back through kind_of_state to the datetime kind. On a daily axis the values are day
// numbers, 3 through 6 as in the first ByPulse row.
TEST_F(Windows, ValuesAreInTheWindowIntervalsUnits) {
    Axis hours("HOUR", 0, 48);
    const events::EventShapeParams p = params("DAY");
    EventWindow w;
    ASSERT_EQ(zevt_timing_window(&p, 1, events::kTimingDate, *hours, &w), 0);
    EXPECT_EQ(w.first_value, 86400);
    EXPECT_EQ(w.last_value, 172799);
    EXPECT_EQ(w.state, 's');
    EXPECT_EQ(kind_of_state(w.state), events::kTimingDatetime);

    Axis days("DAY", 0, 20);
    const events::EventShapeParams d = params("DAY", 3, 2);
    ASSERT_EQ(zevt_timing_window(&d, 5, events::kTimingDate, *days, &w), 0);
    EXPECT_EQ(w.first_value, 3);
    EXPECT_EQ(w.last_value, 6);
    EXPECT_EQ(kind_of_state(w.state), events::kTimingDate);
}

TEST_F(Windows, CannotBeBuilt) {
    Axis days("DAY", 0, 20);
    const events::EventShapeParams p = params("DAY");
    EventWindow w;
    // A missing occurrence value gives kEvalCannotPlace. So does an axis whose first value and
    // first point are both missing, as set below.
    EXPECT_EQ(zevt_timing_window(&p, missing_value(), events::kTimingDate, *days, &w), kEvalCannotPlace);
    // An axis without a start.
    days.get().first_value = missing_value();
    days.get().values[0] = missing_value();
    EXPECT_EQ(zevt_timing_window(&p, 5, events::kTimingDate, *days, &w), kEvalCannotPlace);
}

// Without a pulse the window is counted in axis points: a brute-force
// oracle over every occurrence, count and shift on a 12-point axis.
TEST_F(Windows, InAxisPointsAgreeWithACountOverTheAxis) {
    Axis days("DAY", 0, 12);
    const int64_t n = 12;
    // The loops cover every pair of counts 0..4, shifts -3..3 and occurrences from 8 points before
    // the 12-point axis to 8 past its end, so windows lying wholly or partly off the axis are
    // included.
    for (int32_t before = 0; before <= 4; ++before) {
        for (int32_t after = 0; after <= 4; ++after) {
            for (int32_t shift = -3; shift <= 3; ++shift) {
                for (int64_t t = -8; t <= 20; ++t) {
                    const events::EventShapeParams p = params(nullptr, before, after, shift);
                    EventWindow w;
                    ASSERT_EQ(zevt_timing_point_window(&p, static_cast<double>(t), events::kTimingDate, *days, &w),
                              0);
                    // With the occurrence's index given beforehand: the same window.
                    int64_t raw = 0;
                    const double v = static_cast<double>(t);
                    const KnownIndex known{v, events::kTimingDate,
                                           zevt_timing_index(v, events::kTimingDate, *days, &raw), raw};
                    EventWindow k;
                    ASSERT_EQ(zevt_timing_point_window_known(&p, v, events::kTimingDate, *days, &k, known), 0);
                    ASSERT_EQ(k.first, w.first);
                    ASSERT_EQ(k.last, w.last);
                    ASSERT_EQ(k.raw_first, w.raw_first);
                    ASSERT_EQ(k.raw_last, w.raw_last);
                    ASSERT_EQ(k.first_value, w.first_value);
                    ASSERT_EQ(k.last_value, w.last_value);
                    // The points the window covers: all of them on an ALL
                    // side, else the stretch around the shifted point.
                    const int64_t h = t + shift;
                    std::vector<int64_t> want;
                    for (int64_t i = 0; i < n; ++i) {
                        // The oracle's rule: before reaches back to h-(before-1) and after reaches
                        // forward to h+(after-1); a count of 0 lifts that bound.
                        const bool from_ok = before == 0 || i >= h - (before - 1);
                        const bool to_ok = after == 0 || i <= h + (after - 1);
                        if (from_ok && to_ok) want.push_back(i);
                    }
                    std::vector<int64_t> got;
                    // Only the part of w.first..w.last that lies on the axis is listed. An empty
                    // window (first > last, as when the stretch lies wholly off the axis) gives no
                    // points and must match an empty want.
                    for (int64_t i = std::max<int64_t>(w.first, 0); i <= std::min<int64_t>(w.last, n - 1); ++i)
                        got.push_back(i);
                    ASSERT_EQ(got, want) << "t " << t << " counts " << before << "," << after << " shift " << shift;
                }
            }
        }
    }
}

TEST_F(Windows, ShiftedOccurrence) {
    Axis days("DAY", 0, 12);
    events::EventDef* own = finalized(simple("OWN", {}));
    events::EventDef* outer = finalized(simple("OUTER", {}));
    int64_t code = 0;
    double value = 0;

    // With no pulse the shift counts axis points: 5+2=7, and both the code and the axis value at
    // index 7 are 7.
    own->eff.shift = 2;
    EXPECT_EQ(zevt_timing_start(own, nullptr, 5, events::kTimingDate, *days, &code, &value), 7);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(value, 7);

    // 5-9=-4 lies before the axis, so the return is still -4 while the code becomes kIndexBefore.
    own->eff.shift = -9;
    EXPECT_EQ(zevt_timing_start(own, nullptr, 5, events::kTimingDate, *days, &code, &value), -4);
    EXPECT_EQ(code, kIndexBefore);

    // With a WEEK pulse, a shift of 1 from day 5 lands at value 12, past the 12-point axis
    // (indexes 0..11), so the code is kIndexAfter.
    pulse(own, "WEEK");
    finalized(own);
    own->eff.shift = 1;
    zevt_timing_start(own, nullptr, 5, events::kTimingDate, *days, &code, &value);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(code, kIndexAfter);

    // The own SHIFT wins over the outer one.
    own->given.pulse_given = 0;
    // pulse_given is cleared so the shift counts axis points again. An own shift of 1 gives 6; an
    // own shift of 0 lets the outer shift of 2 apply, giving 7.
    own->eff.shift = 1;
    outer->eff.shift = 2;
    EXPECT_EQ(zevt_timing_start(own, outer, 5, events::kTimingDate, *days, &code, &value), 6);
    own->eff.shift = 0;
    EXPECT_EQ(zevt_timing_start(own, outer, 5, events::kTimingDate, *days, &code, &value), 7);
    EXPECT_EQ(value, 7);
}

TEST_F(Windows, SingleShiftedPoint) {
    Axis days("DAY", 0, 12);
    EventWindow w;
    events::EventShapeParams p = params(nullptr, 1, 1, 3);
    // A single point: 5 shifted by 3 is 8, so the window is 8..8.
    ASSERT_EQ(zevt_timing_ramp_window(&p, 5, events::kTimingDate, *days, &w), 0);
    EXPECT_EQ(w.first, 8);
    EXPECT_EQ(w.last, 8);
    p = params(nullptr, 1, 1, 0);
    // At -3, without a shift, the point lies before the axis: first is clipped to 0 while last
    // stays -3, which is an empty window.
    ASSERT_EQ(zevt_timing_ramp_window(&p, -3, events::kTimingDate, *days, &w), 0);
    EXPECT_EQ(w.first, 0);
    EXPECT_EQ(w.last, -3);
    // With after 0 the window runs to the axis end, 11, even though the point at -3 is off the
    // axis.
    p = params(nullptr, 1, 0, 0);
    ASSERT_EQ(zevt_timing_ramp_window(&p, -3, events::kTimingDate, *days, &w), 0);
    EXPECT_EQ(w.first, 0);
    EXPECT_EQ(w.last, 11);
    // Timing kind 3 in place of kTimingDate gives kEvalCannotPlace.
    EXPECT_EQ(zevt_timing_ramp_window(&p, 5, 3, *days, &w), kEvalCannotPlace);
}

TEST_F(Windows, ShiftedIndex) {
    int64_t code = 0;
    // zevt_timing_shift_index(5, shift, 12, &code) returns 5+shift. It sets code to that index
    // when it lies in 0..11, else to kIndexBefore or kIndexAfter.
    EXPECT_EQ(zevt_timing_shift_index(5, 2, 12, &code), 7);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(zevt_timing_shift_index(5, -7, 12, &code), -2);
    EXPECT_EQ(code, kIndexBefore);
    // 5+7.9 comes out as 12, which equals the length 12 and so is past the last index.
    EXPECT_EQ(zevt_timing_shift_index(5, 7.9, 12, &code), 12);
    EXPECT_EQ(code, kIndexAfter);
    // A shift that cannot be an integer stays far off the axis.
    EXPECT_LT(zevt_timing_shift_index(5, missing_value(), 12, &code), 0);
    EXPECT_EQ(code, kIndexBefore);
    EXPECT_GT(zevt_timing_shift_index(5, 1e300, 12, &code), 12);
    EXPECT_EQ(code, kIndexAfter);
}

TEST_F(Windows, UsablePulse) {
    Axis days("DAY", 0, 12);
    Axis obs("OBS", 1, 12);
    events::EventDef* d = finalized(simple("D", {}));
    // A definition without a pulse is not usable on the day axis. WEEK is usable there but not on
    // an observation axis, where OBS2 and R445YR are accepted.
    EXPECT_FALSE(usable_pulse(d, *days));
    pulse(d, "WEEK");
    finalized(d);
    EXPECT_TRUE(usable_pulse(d, *days));
    EXPECT_FALSE(usable_pulse(d, *obs));  // a dated pulse on an observation axis
    pulse(d, "OBS2");
    finalized(d);
    EXPECT_TRUE(usable_pulse(d, *obs));
    pulse(d, "R445YR");
    finalized(d);
    EXPECT_TRUE(usable_pulse(d, *obs));  // above YEAR
}

}  // namespace
}  // namespace qor::eval
