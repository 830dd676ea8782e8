// Timing values on the axis: the index codes of single values, the
// repetitions over a PERIOD (against a brute-force walk of the PERIOD's
// periods), the custom-interval rules of the span and their statuses.
#include <gtest/gtest.h>

#include <random>

#include "eval/timing.h"
#include "host/missing.h"
#include "timing_fixture.h"

namespace qor::eval {
namespace {

using namespace qor::eval::testing;

// Checks how timing values sit on an axis: zevt_timing_index turns one value of a given kind into
// an index code and a raw index, and zevt_timing_period_dates lists a value's repetitions over a
// PERIOD inside the span that the axis and the shape's durations allow. Each call runs inside a
// kernel step of the Timing fixture, and its status, returned kind and dates are copied out into
// Reps. The results are checked against fixed lists, against a brute-force walk over the periods
// with zintnx2, and against status codes. CustomTiming registers GAPS, whose rows leave a hole
// from 20 to 24, for the span, period and zevt_timing_align checks.
struct Reps {
    int32_t status = -99;
    int32_t kind = -99;
    std::vector<double> values;
};

// Wraps every kernel call in step() so pool() and the session are live; results leave the step
// only through captured locals.
class Timing : public SessionTest {
protected:
    Reps reps(double v, int32_t kind, const SeriesAxis& axis, const std::string& period,
              const events::EventShapeParams& p = point_params()) {
        Reps out;
        step([&] {
            // An empty period name leaves the descriptor zero-initialised, which the status test
            // expects to give 24.
            IntervalDesc per{};
            if (!period.empty()) per = interval(period);
            // n starts at -1 so a null result proves the call reset it to 0.
            int64_t n = -1;
            // The kind goes in and comes back through the same pointer, so it is seeded with the
            // value's kind before the call.
            out.kind = kind;
            const double* r = zevt_timing_period_dates(v, axis, per, p, &n, &out.kind, pool(), &out.status);
            if (r != nullptr) out.values.assign(r, r + n);
            else EXPECT_EQ(n, 0);
        });
        return out;
    }
    std::pair<int64_t, int64_t> index(double v, int32_t kind, const SeriesAxis& axis) {
        // Both outputs start at 99 so an output the call leaves unwritten shows up.
        int64_t raw = 99, code = 99;
        step([&] { code = zevt_timing_index(v, kind, axis, &raw); });
        return {code, raw};
    }
};

// A POINT shape with the given durations and SHIFT; the pulse is set only when a name is passed.
events::EventShapeParams with(int32_t before, int32_t after, int32_t shift = 0, const char* pulse = nullptr) {
    events::EventShapeParams p = point_params();
    p.before = before;
    p.after = after;
    p.shift = shift;
    if (pulse != nullptr) p.pulse = interval(pulse);
    return p;
}

using V = std::vector<double>;

TEST_F(Timing, IndexCodes) {
    const SeriesAxis day = make_axis("DAY", 0, 12);
    // Observations count from 1, so observation 1 is index 0 and observation 0 falls before the
    // axis with raw index -1.
    EXPECT_EQ(index(1, events::kTimingObs, day), std::make_pair(int64_t{0}, int64_t{0}));
    EXPECT_EQ(index(0, events::kTimingObs, day), std::make_pair(kIndexBefore, int64_t{-1}));
    EXPECT_EQ(index(20, events::kTimingDate, day), std::make_pair(kIndexAfter, int64_t{20}));
    // Kind 0 maps like a date here: day 11 is the last of the 12 points.
    EXPECT_EQ(index(11, 0, day), std::make_pair(int64_t{11}, int64_t{11}));
    EXPECT_EQ(index(MissingValue::ordinary(), events::kTimingDate, day).first, kIndexUnmappable);
    EXPECT_EQ(index(MissingValue::ordinary(), events::kTimingObs, day).first, kIndexUnmappable);
    EXPECT_EQ(index(1e300, events::kTimingObs, day).first, kIndexUnmappable);
    EXPECT_EQ(index(3, 9, day).first, kIndexUnmappable);
    // A datetime on a day axis: the day that holds it, also before day 0.
    EXPECT_EQ(index(3 * 86400.0 + 5, events::kTimingDatetime, day).first, 3);
    // One second before day 0 lies in day -1, so the day is floored rather than truncated toward
    // zero.
    EXPECT_EQ(index(-1, events::kTimingDatetime, day), std::make_pair(kIndexBefore, int64_t{-1}));
    // A date on a seconds axis: its first second.
    const SeriesAxis hour = make_axis("HOUR", 0, 48);
    // Day 1 starts at second 86400, which is hour 24 of an HOUR axis that starts at 0.
    EXPECT_EQ(index(1, events::kTimingDate, hour).first, 24);
    // Without a start: -4.
    SeriesAxis none = day;
    none.first_value = MissingValue::ordinary();
    EXPECT_EQ(index(3, events::kTimingDate, none).first, kIndexNoStart);
    // The first of the time values stands in for a missing first value.
    double values[] = {5, 6, 7};
    none.values = values;
    // With values {5, 6, 7} the axis starts at 5, so date 6 is index 1.
    EXPECT_EQ(index(6, events::kTimingDate, none).first, 1);
}

TEST_F(Timing, RepetitionsOnADailyAxis) {
    const SeriesAxis day = make_axis("DAY", 0, 12);
    // The span is days 0 to 11. A nonzero AFTER widens its start back by AFTER-1 and a nonzero
    // BEFORE widens its end by BEFORE-1, and SHIFT moves both ends back. For example, with(1, 6)
    // starts the span at -5 and so admits -4, while with(1, 1, 2) leaves -2 to 9 and keeps only 3.
    const struct {
        double v;
        int32_t kind;
        const char* period;
        events::EventShapeParams p;
        V want;
        int32_t want_kind;
    } cases[] = {
        {3, events::kTimingDate, "WEEK", with(1, 1), {3, 10}, events::kTimingDate},
        {3, events::kTimingDate, "WEEK", with(1, 3), {3, 10}, events::kTimingDate},
        {3, events::kTimingDate, "WEEK", with(1, 6), {-4, 3, 10}, events::kTimingDate},
        {3, events::kTimingDate, "WEEK", with(1, 1, 2), {3}, events::kTimingDate},
        {3, events::kTimingDate, "WEEK", with(1, 2, 0, "WEEK"), {-11, -4, 3, 10}, events::kTimingDate},
        {1, events::kTimingDate, "DAY3", with(1, 1), {1, 4, 7, 10}, events::kTimingDate},
        {4, events::kTimingObs, "WEEK", with(1, 1), {3, 10}, events::kTimingDate},
        {3, events::kTimingDate, "OBS5", with(1, 1), {4, 9}, events::kTimingObs},
        {3 * 86400.0 + 7, events::kTimingDatetime, "WEEK", with(1, 1), {3, 10}, events::kTimingDate},
        {3, events::kTimingDate, "HOUR12", with(1, 1), {}, events::kTimingDatetime},
        // ALL leaves its end of the span where it is.
        {0, events::kTimingDate, "WEEK", with(0, 0), {0, 7}, events::kTimingDate},
    };
    // The case index is traced because the cases have no names.
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        const Reps r = reps(c.v, c.kind, day, c.period, c.p);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.kind, c.want_kind);
        if (c.want_kind == events::kTimingDatetime) {
            // Every half day from the axis start to its end, at the value's time of day.
            V want;
            // Forward from day 3 to the axis's last second, then backward to 0: every half day
            // over the 12 days.
            for (double t = 3 * 86400.0; t <= 12 * 86400.0 - 1; t += 43200) want.push_back(t);
            for (double t = 3 * 86400.0 - 43200; t >= 0; t -= 43200) want.insert(want.begin(), t);
            EXPECT_EQ(r.values, want);
        } else {
            EXPECT_EQ(r.values, c.want);
        }
    }
}

TEST_F(Timing, RepetitionsOnMonthlyAndObservationAxes) {
    const SeriesAxis month = make_axis("MONTH", 0, 12);
    V fifteenths;
    // Day 45 is 1960-02-15 (31 January days plus 14), so a MONTH period repeats it on the 15th of
    // each axis month.
    for (unsigned m = 1; m <= 12; ++m) fifteenths.push_back(dn(1960, m, 15));
    EXPECT_EQ(reps(45, events::kTimingDate, month, "MONTH").values, fifteenths);
    // A YEAR period's next repetition falls after the 12-month axis, so only the value stays.
    EXPECT_EQ(reps(45, events::kTimingDate, month, "YEAR").values, V{45});
    // Three MONTH pulses after reach the span back two months to 1959-11-01, which lets in
    // 1959-11-15 (day -47).
    EXPECT_EQ(reps(45, events::kTimingDate, month, "QTR", with(1, 3, 0, "MONTH")).values,
              (V{-47, 45, 135, 227, 319}));

    const SeriesAxis obs = make_axis("OBS", 1, 12);
    const Reps o = reps(3, events::kTimingObs, obs, "OBS5");
    EXPECT_EQ(o.values, (V{3, 8}));
    EXPECT_EQ(o.kind, events::kTimingObs);
    // SHIFT 1 with AFTER 3 starts the span at 1 - 1 - 2 = -2 and ends it at 12, so -2 joins and 13
    // stays out.
    EXPECT_EQ(reps(3, events::kTimingObs, obs, "OBS5", with(2, 3, 1)).values, (V{-2, 3, 8}));
}

TEST_F(Timing, StatusesOfRepetitions) {
    const SeriesAxis day = make_axis("DAY", 0, 12);
    const SeriesAxis obs = make_axis("OBS", 1, 12);
    SeriesAxis none = day;
    // A zeroed interval descriptor gives the axis no interval at all.
    none.interval.desc = IntervalDesc{};
    EXPECT_EQ(reps(3, events::kTimingDate, none, "WEEK").status, 12);
    EXPECT_EQ(reps(3, events::kTimingDate, day, "").status, 24);
    EXPECT_EQ(reps(3, events::kTimingObs, obs, "WEEK").status, 22);
    EXPECT_EQ(reps(3, events::kTimingDate, obs, "OBS2").status, 15);
    EXPECT_EQ(reps(MissingValue::ordinary(), events::kTimingDate, day, "WEEK").status, 15);
    SeriesAxis no_start = day;
    no_start.first_value = MissingValue::ordinary();
    // A missing first value leaves the axis without a start, reported as -4 just as the index code
    // is.
    EXPECT_EQ(reps(3, events::kTimingDate, no_start, "WEEK").status, -4);
    // More repetitions than a 32-bit step count can name: a status, no array.
    const SeriesAxis long_axis = make_axis("YEAR", 0, 200);
    EXPECT_EQ(reps(3, events::kTimingDatetime, long_axis, "SECOND").status, 15);
    step([&] {
        int64_t n = 5;
        int32_t kind = events::kTimingDate, status = 0;
        const IntervalDesc w = interval("WEEK");
        // No pool to hold the array: status 1, a null result and a count of 0.
        EXPECT_EQ(zevt_timing_period_dates(3, day, w, point_params(), &n, &kind, nullptr, &status), nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(n, 0);
    });
}

// The brute force: every start of the PERIOD's periods from far before to far
// after, at the value's offset into its own period, kept when it lies in the
// span that the durations and SHIFT widen (on a DAY axis with a DAY pulse).
TEST_F(Timing, RandomRepetitionsAgreeWithAWalkOverThePeriods) {
    // A fixed seed makes every failing trial repeat with the same numbers.
    std::mt19937 rng(5);
    const char* periods[] = {"WEEK", "DAY3", "DAY", "WEEK.4", "DAY5.2"};
    for (int trial = 0; trial < 300; ++trial) {
        const int64_t points = 1 + static_cast<int64_t>(rng() % 60);
        const double first = static_cast<double>(static_cast<int>(rng() % 400) - 200);
        const SeriesAxis day = make_axis("DAY", first, points);
        const int32_t before = static_cast<int32_t>(rng() % 5), after = static_cast<int32_t>(rng() % 5);
        const int32_t shift = static_cast<int32_t>(rng() % 9) - 4;
        const double v = first + static_cast<double>(static_cast<int>(rng() % 200) - 100);
        const std::string period = periods[trial % 5];
        SCOPED_TRACE(period + " v " + std::to_string(v) + " first " + std::to_string(first) + " points " +
                     std::to_string(points) + " b/a/s " + std::to_string(before) + "/" + std::to_string(after) +
                     "/" + std::to_string(shift));
        const Reps r = reps(v, events::kTimingDate, day, period, with(before, after, shift));
        ASSERT_EQ(r.status, 0);
        // The same span rule as the daily cases: e.g. first 10, 5 points, SHIFT 2 and AFTER 3 give
        // s0 = 10 - 2 - 2 = 6 and s1 = 12 before BEFORE widens it.
        double s0 = first - shift, s1 = first + static_cast<double>(points) - 1 - shift;
        if (after != 0) s0 -= after - 1;
        if (before != 0) s1 += before - 1;
        V want;
        std::vector<double> starts;
        int64_t length = 0;
        step([&] {
            const IntervalDesc p = interval(period);
            // zintnx2 with step 0 gives the start of the PERIOD's period that holds v; v's offset
            // from that start is kept for every repetition.
            const double own = zintnx2(&p, v, 0);
            length = static_cast<int64_t>(zintnx2(&p, v, 1) - own);
            for (int k = -200; k <= 200; ++k) {
                // The start of the k-th period from v's own, plus v's offset into its own period.
                const double y = zintnx2(&p, v, k) + (v - own);
                if (y >= s0 && y <= s1) want.push_back(y);
            }
        });
        EXPECT_EQ(r.values, want);
    }
}

// ---------------------------------------------------------------------------
// Custom intervals.

class CustomTiming : public Timing {
protected:
    void SetUp() override {
        Timing::SetUp();
        // Four rows with a hole from 20 to 24; only rows 3 and 4 continue past it to 44.
        write("gaps", "BEGIN,END,SEASON\n0,9,1\n10,19,2\n25,34,1\n35,44,2\n");
        intervalds("(GAPS=gaps)");
    }
};

TEST_F(CustomTiming, ACustomPulseFreezesTheEndsOfTheSpan) {
    const SeriesAxis day = make_axis("DAY", 0, 12);
    // With a GAPS pulse the span's ends stick to row bounds rather than moving by whole days.
    EXPECT_EQ(reps(3, events::kTimingDate, day, "WEEK", with(1, 2, 0, "GAPS")).values, (V{3, 10, 17}));
    EXPECT_EQ(reps(3, events::kTimingDate, day, "WEEK", with(1, 3, 0, "GAPS")).status, 15);
    // A longer BEFORE reaches into the later rows, up to day 38 of the fourth row at BEFORE 4.
    EXPECT_EQ(reps(3, events::kTimingDate, day, "WEEK", with(2, 1, 0, "GAPS")).values, (V{3, 10, 17, 24, 31}));
    EXPECT_EQ(reps(3, events::kTimingDate, day, "WEEK", with(4, 1, 0, "GAPS")).values, (V{3, 10, 17, 24, 31, 38}));
    // A frozen end is not moved by SHIFT; the span then ends before its
    // start: a status, not a negative size.
    EXPECT_EQ(reps(3, events::kTimingDate, day, "WEEK", with(4, 1, -30, "GAPS")).status, 15);
}

TEST_F(CustomTiming, ACustomPulseOfDaysOnAnHourlyAxisCountsOnItsDays) {
    const SeriesAxis hours = make_axis("HOUR", 0, 12 * 24);
    // The datetime value is midnight of day 3, and the repetitions come back as dates because the
    // pulse counts in days.
    const Reps r = reps(3 * 86400.0, events::kTimingDatetime, hours, "WEEK", with(1, 2, 0, "GAPS"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.kind, events::kTimingDate);
    EXPECT_EQ(r.values, (V{3, 10, 17}));
}

TEST_F(CustomTiming, ACustomAxisThatStartsBeforeItsTableFreezesTheStart) {
    // The span starts at the first row's BEGIN and stays there however far
    // the durations reach back.
    const SeriesAxis custom = make_axis("GAPS", -5, 4);
    // The axis starts at -5, before the first row's BEGIN of 0.
    const Reps r = reps(3, events::kTimingDate, custom, "WEEK", with(1, 3));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.values, (V{3, 10, 17, 24, 31, 38}));
}

TEST_F(CustomTiming, ACustomPeriodRepeatsOnTheBeginOfEveryRow) {
    const SeriesAxis day = make_axis("DAY", 0, 40);
    // Day 3 lies in the first row, and each repetition is a row's BEGIN; day 22 lies in the hole,
    // so it has no row to repeat from.
    EXPECT_EQ(reps(3, events::kTimingDate, day, "GAPS").values, (V{0, 10, 25, 35}));
    EXPECT_EQ(reps(22, events::kTimingDate, day, "GAPS").status, 15);
}

TEST_F(CustomTiming, AligningStepsOverHoles) {
    step([&] {
        const IntervalDesc g = interval("GAPS");
        const struct {
            char hole;
            const char* align;
            double want;
        } cases[] = {{'N', "B", 10}, {'P', "B", 25}, {'L', "B", 10}, {'R', "E", 34}, {'C', "B", 25}, {'C', "E", 19}};
        for (const auto& c : cases) {
            // Steps is 0 in every case, and the call is expected to leave it 0.
            double value = 22, steps = 0;
            EXPECT_EQ(zevt_timing_align(g, c.align, 1, c.hole, &value, &steps), 0) << c.hole;
            EXPECT_EQ(value, c.want) << c.hole << c.align;
            EXPECT_EQ(steps, 0) << c.hole;
        }
        // Inside a row: stepped as asked, the rows counted back.
        double value = 12, steps = 2;
        EXPECT_EQ(zevt_timing_align(g, "B", 1, 'N', &value, &steps), 0);
        EXPECT_EQ(value, 35);
        EXPECT_EQ(steps, -2);
        // Far beyond the table: 15; an ordinary interval answering missing: -4.
        value = 3;
        steps = -5;
        EXPECT_EQ(zevt_timing_align(g, "B", 1, 'N', &value, &steps), 15);
        const IntervalDesc month = interval("MONTH");
        value = 0;
        steps = 1e9;
        EXPECT_EQ(zevt_timing_align(month, "B", 1, 'N', &value, &steps), -4);
        EXPECT_TRUE(is_coded_missing(steps));
    });
}

}  // namespace
}  // namespace qor::eval
