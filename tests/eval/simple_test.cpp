// The SIMPLE and KALMARK evaluator: timing values under the rules, AND as
// an intersection of items, KALMARK drawn as POINT with 0/1 values, the
// statuses that zero the series, missing references and their order.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "eval/collect.h"
#include "eval/evaluate_status.h"
#include "eval/rules.h"
#include "eval/shape_dispatch.h"
#include "eval/dates.h"
#include "eval/simple.h"
#include "eval/timing.h"
#include "events/build.h"
#include "events/codes.h"
#include "events/predefined.h"
#include "tests/eval/eval_fixture.h"
#include "tests/support/support.h"

namespace qor::eval {
namespace {

using namespace std::chrono;
using testing::Axis;
using testing::day;

class Simple : public testing::EvalTest {
protected:
    // A weekly axis of 8 weeks from the week that holds 3 January 2021.
    Axis weeks_{"WEEK", day(2021y / January / 3), 8};
    const double sun_ = day(2021y / January / 3);
};

TEST_F(Simple, TimingValuesUnderTheRules) {
    struct {
        std::vector<double> dates;
        int32_t rule;
        std::vector<double> want;
    } cases[] = {
        {{sun_ + 8, sun_ + 15}, events::kRuleAdd, {0, 1, 1, 0, 0, 0, 0, 0}},
        {{sun_ + 8, sun_ + 10}, events::kRuleAdd, {0, 2, 0, 0, 0, 0, 0, 0}},
        {{sun_ + 8, sun_ + 10}, events::kRuleOr, {0, 1, 0, 0, 0, 0, 0, 0}},
        {{sun_ + 8, sun_ + 10}, events::kRuleMax, {0, 1, 0, 0, 0, 0, 0, 0}},
        // AND: the timing values are one item.
        {{sun_ + 8, sun_ + 15}, events::kRuleAnd, {0, 1, 1, 0, 0, 0, 0, 0}},
        {{sun_ + 8, sun_ + 10}, events::kRuleAnd, {0, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        events::EventDef* d = simple("W", c.dates);
        opt("W", events::kOptRule, c.rule);
        finalized(d);
        EXPECT_EQ(eval(d, weeks_), c.want) << "rule " << c.rule;
        EXPECT_EQ(status_, 0);
    }
}

TEST_F(Simple, KalmarkIsDrawnAsPointWithValuesOfOne) {
    events::EventDef* d = simple("KM", {sun_ + 8, sun_ + 10, sun_ + 30});
    opt("KM", events::kOptType, events::kShapeRamp);
    opt("KM", events::kOptValue, 5);
    finalized(d);
    d->cls = events::kClassKalmark;
    // RAMP's counts (1 and ALL) stay: each occurrence runs to the axis end,
    // where ADD piles up 5, 10, 15, and every non-zero value becomes 1.
    EXPECT_EQ(eval(d, weeks_), (std::vector<double>{0, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(d->eff.shape, static_cast<uint32_t>(events::kShapeRamp));
    d->eff.after = 1;
    EXPECT_EQ(eval(d, weeks_), (std::vector<double>{0, 1, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(d->in_progress, 0);
}

TEST_F(Simple, NeitherTimingNorKeys) {
    events::EventDef* d = finalized(simple("NONE", {}));
    EXPECT_EQ(eval(d, weeks_), std::vector<double>(8, 0.0));
    EXPECT_EQ(status_, kEvalNoTiming);
    std::vector<double> s(8, 7.0);
    EXPECT_EQ(zevt_eval_shapes(d, repo_, *weeks_, s.data()), kEvalNoTiming);
    for (double v : s) EXPECT_TRUE(qor::testsupport::is_dot(v));
}

TEST_F(Simple, ShapeOutsideTheTableDrawsNothing) {
    events::EventDef* d = finalized(simple("ODD", {sun_ + 8}));
    d->eff.shape = 11;
    EXPECT_EQ(eval(d, weeks_), std::vector<double>(8, 0.0));
    EXPECT_EQ(status_, 0);
    std::vector<double> s(8, missing_value());
    EXPECT_EQ(zevt_eval_shapes(d, repo_, *weeks_, s.data()), kEvalShapeNotHandled);
}

TEST_F(Simple, WrongClass) {
    int32_t st = 0;
    events::EventDef* d = events::zevt_create(repo_, nullptr, "C", events::kClassComb, &st);
    double* series = nullptr;
    EXPECT_EQ(zevt_eval_simple(d, repo_, *weeks_, &series, repo_->pool), kEvalWrongClass);
    EXPECT_EQ(series, nullptr);
    std::vector<double> s(8, 0.0);
    d->eff.shape = events::kShapePoint;
    EXPECT_EQ(zevt_eval_shapes(d, repo_, *weeks_, s.data()), kEvalWrongClass);
}

// An occurrence that cannot be placed stops the drawing: the series is all
// 0 whatever was drawn before it.
TEST_F(Simple, UnplaceableOccurrenceZeroesTheSeries) {
    events::EventDef* d = finalized(simple("FAR", {sun_ + 8, 1e300}));
    EXPECT_EQ(eval(d, weeks_), std::vector<double>(8, 0.0));
    EXPECT_EQ(status_, kEvalCannotPlace);
}

// A key naming a definition that does not exist: (883, 602) every
// evaluation; as the last step it decides the status, which zeroes what
// the timing values drew.
TEST_F(Simple, MissingReferenceIssuesItsMessageAndDecidesTheStatus) {
    events::EventDef* d = finalized(simple("REF", {sun_ + 8}, events::kTimingDate, "NOSUCH"));
    d->key_codes[0] = 19;  // as finalising leaves a reference
    EXPECT_EQ(eval(d, weeks_), std::vector<double>(8, 0.0));
    EXPECT_EQ(status_, kEvalNotResolvable);
    eval(d, weeks_);
    EXPECT_EQ(count(883, 602), 2);
    EXPECT_EQ(s_.log().messages().back().values.at(0).s, "NOSUCH");
    // Without a repository to look in, the same.
    double* series = nullptr;
    EXPECT_EQ(zevt_eval_simple(d, nullptr, *weeks_, &series, repo_->pool), kEvalNotResolvable);
    EXPECT_EQ(count(883, 602), 3);
}

// Under AND a key without dates is still an item: the intersection is
// empty and the status is the intersection's.
TEST_F(Simple, AndWithAMissingReferenceIsEmpty) {
    events::EventDef* d = simple("ANDREF", {sun_ + 8}, events::kTimingDate, "NOSUCH");
    opt("ANDREF", events::kOptRule, events::kRuleAnd);
    finalized(d);
    d->key_codes[0] = 19;
    EXPECT_EQ(eval(d, weeks_), std::vector<double>(8, 0.0));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(count(883, 602), 1);
}

// ---------------------------------------------------------------------------
// Keys

class Keys : public testing::EvalTest {
protected:
    Keys() { repo_->kind = events::kRepoKindKalmark; }
    // Replaces key k by a reference to the name.
    static void refer(events::EventDef* d, int32_t k, const char* name) {
        d->keys[k] = testing::key_item(name);
        d->key_codes[k] = 19;
    }
    Axis days_{"DAY", day(2020y / December / 20), 14};  // Christmas at 5
};

// In a repository that resolves KALMARKs itself, a SIMPLE definition's keys
// resolve there too, as finalising resolved them.
TEST_F(Keys, SimpleKeysResolveInAKalmarkRepository) {
    events::EventDef* km = simple("HOL", {day(2020y / December / 22), day(2020y / December / 30)});
    km->cls = events::kClassKalmark;
    simple("EV", {}, events::kTimingDate, "HOL");
    events::zevt_finalize_all(repo_, nullptr);
    int32_t st = 0;
    events::EventDef* ev = events::zevt_find(repo_, "EV", &st);
    ASSERT_NE(ev, nullptr);
    ASSERT_EQ(ev->key_codes[0], 19);
    EXPECT_EQ(testing::nonzero(eval(ev, days_)), (std::vector<int64_t>{2, 10}));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(count(883, 602), 0);
}

TEST_F(Keys, SelfReferenceAndReferenceCyclesStopWithAStatus) {
    events::EventDef* self = finalized(simple("SELF", {day(2020y / December / 22)}, events::kTimingDate, "CHRISTMAS"));
    refer(self, 0, "SELF");
    EXPECT_EQ(eval(self, days_), std::vector<double>(14, 0.0));
    EXPECT_EQ(status_, events::kKeyUnresolved);
    EXPECT_GE(count(883, 603), 1);
    EXPECT_EQ(self->in_progress, 0);

    events::EventDef* a = finalized(simple("A", {day(2020y / December / 22)}, events::kTimingDate, "CHRISTMAS"));
    events::EventDef* b = finalized(simple("B", {day(2020y / December / 23)}, events::kTimingDate, "CHRISTMAS"));
    refer(a, 0, "B");
    refer(b, 0, "A");
    const int before = count(883, 603);
    EXPECT_EQ(eval(a, days_), std::vector<double>(14, 0.0));
    EXPECT_EQ(status_, events::kKeyUnresolved);
    EXPECT_GT(count(883, 603), before);
    EXPECT_EQ(s_.log().messages().back().values.at(1).s, "B");  // after the word for its kind
    EXPECT_EQ(a->in_progress, 0);
    EXPECT_EQ(b->in_progress, 0);
}

// The status is the last one set: a missing reference as the last key
// zeroes the series, as the first key it is overwritten by the next.
TEST_F(Keys, AFailingKeyDecidesOnlyWhenItIsLast) {
    events::EventDef* last = simple("LAST", {}, events::kTimingDate, "CHRISTMAS");
    events::EventKeyItem item = testing::key_item("CHRISTMAS");
    events::zevt_add_key(repo_, "LAST", &item, events::kAddressLast);
    finalized(last);
    ASSERT_EQ(last->key_count, 2);
    refer(last, 1, "NOSUCH");
    EXPECT_EQ(eval(last, days_), std::vector<double>(14, 0.0));
    EXPECT_EQ(status_, events::kKeyUnresolved);

    events::EventDef* first = simple("FIRST", {}, events::kTimingDate, "CHRISTMAS");
    events::zevt_add_key(repo_, "FIRST", &item, events::kAddressLast);
    finalized(first);
    refer(first, 0, "NOSUCH");
    EXPECT_EQ(testing::nonzero(eval(first, days_)), std::vector<int64_t>{5});
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(count(883, 602), 2);
}

TEST_F(Keys, AndIntersectsTheTimingValuesWithEachKey) {
    events::EventDef* d = simple("BOTH", {day(2020y / December / 25), day(2020y / December / 26)},
                                 events::kTimingDate, "CHRISTMAS");
    opt("BOTH", events::kOptRule, events::kRuleAnd);
    finalized(d);
    EXPECT_EQ(eval(d, days_), (std::vector<double>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(status_, 0);
}

// A referenced definition with counts other than 1 and 1 lends its window;
// with 1 and 1 and no pulse the own window is used.
TEST_F(Keys, AReferencedDefinitionLendsItsWindow) {
    simple("WIDE", {day(2020y / December / 25)});
    opt("WIDE", events::kOptBefore, 2);
    simple("NARROW", {day(2020y / December / 25)});
    simple("USEWIDE", {}, events::kTimingDate, "WIDE");
    simple("USENARROW", {}, events::kTimingDate, "NARROW");
    opt("USENARROW", events::kOptBefore, 1);
    events::zevt_finalize_all(repo_, nullptr);
    int32_t st = 0;
    EXPECT_EQ(testing::nonzero(eval(events::zevt_find(repo_, "USEWIDE", &st), days_)), testing::range(3, 5));
    EXPECT_EQ(testing::nonzero(eval(events::zevt_find(repo_, "USENARROW", &st), days_)), testing::range(4, 5));
}

TEST_F(Keys, DatedKeysOnAnObservationAxisDrawNothing) {
    Axis obs("OBS", 1, 10);
    events::EventDef* d = finalized(simple("X", {3}, events::kTimingObs, "CHRISTMAS"));
    EXPECT_EQ(testing::nonzero(eval(d, obs)), std::vector<int64_t>{2});
    EXPECT_EQ(status_, 0);
}

// PERIOD repeats each timing value; where it cannot, the value is drawn
// once.
TEST_F(Keys, PeriodRepeatsTheValue) {
    Axis days("DAY", 0, 30);
    events::EventDef* d = simple("REP", {3});
    period(d, "WEEK");
    finalized(d);
    EXPECT_EQ(testing::nonzero(eval(d, days)), (std::vector<int64_t>{3, 10, 17, 24}));
    EXPECT_EQ(status_, 0);
    Axis obs("OBS", 1, 12);
    events::EventDef* o = simple("ONCE", {3}, events::kTimingObs);
    period(o, "WEEK");
    finalized(o);
    EXPECT_EQ(testing::nonzero(eval(o, obs)), std::vector<int64_t>{2});
    EXPECT_EQ(status_, 0);
}

// POINT and LS count their windows and combine each point once: the
// numbers must be those of drawing every repetition one by one, for every
// rule, for values whose repeated sums round (0.1), and from series that
// already hold values.
TEST_F(Keys, CountedWindowsGiveTheNumbersOfOneByOneDrawing) {
    Axis days("DAY", 0, 40);
    const SeriesAxis& axis = *days;
    const int32_t rules[] = {events::kRuleAdd,   events::kRuleMax,  events::kRuleMin, events::kRuleMinNz,
                             events::kRuleMinMag, events::kRuleMult, events::kRuleOr};
    struct Shape {
        int32_t shape;
        double before, after;  // durations; -1 leaves the default
    };
    const Shape shapes[] = {{events::kShapePoint, 2, 3}, {events::kShapeLs, -1, -1}, {events::kShapePoint, -1, -1}};
    const double values[] = {0.1, -3, 0, 1.7};
    std::vector<double> start(static_cast<std::size_t>(axis.points));
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = i % 3 == 0 ? missing_value() : 0.3 * static_cast<double>(i % 5) - 0.5;
    int checked = 0;
    for (int32_t rule : rules) {
        for (const Shape& shape : shapes) {
            for (double value : values) {
                events::EventDef* d = simple("CNT", {3, 4, 11, -2});
                period(d, "DAY2");
                opt("CNT", events::kOptRule, rule);
                opt("CNT", events::kOptType, shape.shape);
                opt("CNT", events::kOptValue, value);
                if (shape.before >= 0) opt("CNT", events::kOptBefore, shape.before);
                if (shape.after >= 0) opt("CNT", events::kOptAfter, shape.after);
                finalized(d);
                for (bool from_missing : {true, false}) {
                    std::vector<double> want = from_missing ? std::vector<double>(start.size(), missing_value()) : start;
                    for (int32_t i = 0; i < d->value_count; ++i) {
                        int64_t n = 0;
                        int32_t kind = events::kTimingDate;
                        int32_t status = 0;
                        const double* reps = zevt_timing_period_dates(d->values[i], axis, d->given.period, d->eff, &n,
                                                                      &kind, repo_->pool, &status);
                        ASSERT_NE(reps, nullptr);
                        for (int64_t j = 0; j < n; ++j)
                            zevt_draw_shape(shape.shape, reps[j], kind, d, nullptr, axis, want.data());
                    }
                    std::vector<double> got = from_missing ? std::vector<double>(start.size(), missing_value()) : start;
                    EXPECT_EQ(zevt_eval_shapes(d, repo_, axis, got.data()), kEvalOk);
                    ASSERT_TRUE(testing::same_bits(want, got))
                        << "rule " << rule << " shape " << shape.shape << " value " << value;
                    ++checked;
                }
                events::zevt_unlink(repo_, d, events::kUnlinkFree);
            }
        }
    }
    EXPECT_EQ(checked, 7 * 3 * 4 * 2);
}

// Repetitions of a PERIOD finer than the axis, drawn as POINT or LS without
// a pulse, are counted in runs of one window without being made: the
// numbers must be those of drawing every listed repetition one by one, for
// windows widened, moved and run to the axis edges, and the plan must give
// the repetitions the listing gives.
TEST_F(Keys, RepetitionsCountedInRunsGiveTheNumbersOfOneByOneDrawing) {
    struct AxisCase {
        const char* interval;
        double first;
        int64_t points;
        const char* period;
        double value;
        int32_t kind;
    };
    const double t0 = day(2021y / January / 1) * 86400.0;
    const AxisCase axes[] = {
        {"MONTH", day(2019y / January / 1), 14, "DAY", day(2019y / March / 5), events::kTimingDate},
        {"MONTH", day(2019y / January / 1), 5, "HOUR7", day(2018y / December / 30), events::kTimingDate},
        {"WEEK", day(2021y / January / 3), 9, "DAY3", day(2021y / February / 1), events::kTimingDate},
        {"DAY", day(2021y / January / 1), 20, "HOUR5", day(2021y / January / 9), events::kTimingDate},
        {"HOUR", t0, 30, "MINUTE7", t0 + 3600.0 * 5 + 17, events::kTimingDatetime},
        {"DTDAY", t0, 6, "SECOND97", t0 + 86400.0 * 3, events::kTimingDatetime},
    };
    struct Params {
        double before, after, shift;  // -1 leaves the default
    };
    const Params params[] = {{-1, -1, -1}, {2, 3, -1}, {0, 1, -1}, {1, 0, -1}, {-1, -1, 2}, {3, 1, -1}, {1, 2, -40}};
    struct Drawn {
        int32_t shape, rule;
        double value;
    };
    const Drawn drawn[] = {{events::kShapePoint, events::kRuleAdd, 0.1},
                           {events::kShapeLs, events::kRuleMax, 2},
                           {events::kShapePoint, events::kRuleMult, 1.5}};
    int checked = 0;
    for (const AxisCase& ac : axes) {
        Axis built(ac.interval, ac.first, ac.points);
        const SeriesAxis& axis = *built;
        for (const Params& p : params) {
            for (const Drawn& dr : drawn) {
                events::EventDef* d = simple("RUNS", {ac.value}, ac.kind);
                period(d, ac.period);
                opt("RUNS", events::kOptRule, dr.rule);
                opt("RUNS", events::kOptType, dr.shape);
                opt("RUNS", events::kOptValue, dr.value);
                if (p.before >= 0) opt("RUNS", events::kOptBefore, p.before);
                if (p.after >= 0) opt("RUNS", events::kOptAfter, p.after);
                if (p.shift != -1) opt("RUNS", events::kOptShift, p.shift);
                finalized(d);
                int64_t n = 0;
                int32_t kind = ac.kind;
                int32_t status = 0;
                const double* reps = zevt_timing_period_dates(d->values[0], axis, d->given.period, d->eff, &n, &kind,
                                                              repo_->pool, &status);
                ASSERT_NE(reps, nullptr) << ac.interval << " " << ac.period;
                ASSERT_EQ(status, kEvalOk);
                std::vector<double> want(static_cast<std::size_t>(axis.points), missing_value());
                for (int64_t j = 0; j < n; ++j) zevt_draw_shape(dr.shape, reps[j], kind, d, nullptr, axis, want.data());
                // The plan lists what the listing lists.
                PeriodRepetitions plan;
                ASSERT_TRUE(zevt_timing_period_plan(d->values[0], axis, d->given.period, d->eff, ac.kind, &plan,
                                                    &status));
                EXPECT_EQ(plan.kind, kind);
                std::vector<double> planned;
                for (int64_t j = plan.first; j <= plan.last; ++j)
                    if (const double y = plan.at(j); !is_not_finite(y)) planned.push_back(y);
                ASSERT_EQ(planned, std::vector<double>(reps, reps + n)) << ac.interval << " " << ac.period;

                std::vector<double> got(static_cast<std::size_t>(axis.points), missing_value());
                EXPECT_EQ(zevt_eval_shapes(d, repo_, axis, got.data()), kEvalOk);
                ASSERT_TRUE(testing::same_bits(want, got))
                    << ac.interval << " by " << ac.period << " before " << p.before << " after " << p.after
                    << " shift " << p.shift << " shape " << dr.shape;
                ++checked;
                events::zevt_unlink(repo_, d, events::kUnlinkFree);
            }
        }
    }
    EXPECT_EQ(checked, 6 * 7 * 3);
}

// Repetitions of a PERIOD under a usable pulse, drawn as POINT or LS, are
// counted in runs of one window (the pulse interval that holds them, or
// that many axis intervals for an OBS pulse) without being made: the
// numbers must be those of drawing every listed repetition one by one, for
// pulses coarser and finer than the axis and the PERIOD, windows widened,
// moved and run to the axis edges, and far fewer positions are worked out
// than are listed.
TEST_F(Keys, RepetitionsUnderAPulseCountedInRunsGiveTheNumbersOfOneByOneDrawing) {
    struct AxisCase {
        const char* interval;
        double first;
        int64_t points;
        const char* period;
        double value;
        int32_t kind;
        std::vector<const char*> pulses;
    };
    const double t0 = day(2024y / January / 20) * 86400.0;
    const AxisCase axes[] = {
        {"DTDAY", t0, 12, "HOUR", t0 + 3600.0 * 30 + 59, events::kTimingDatetime, {"MONTH", "WEEK", "HOUR5", "OBS3"}},
        {"DAY", day(2021y / February / 20), 40, "HOUR5", day(2021y / March / 2), events::kTimingDate,
         {"WEEK", "TENDAY", "DAY3", "MONTH"}},
        {"MONTH", day(2019y / January / 1), 6, "DAY", day(2019y / March / 5), events::kTimingDate,
         {"QTR", "SEMIMONTH", "WEEK", "OBS2"}},
        {"HOUR", t0 + 3600.0 * 7, 30, "MINUTE7", t0 + 3600.0 * 12 + 17, events::kTimingDatetime,
         {"DTDAY", "HOUR2", "MINUTE30"}},
        {"WEEK", day(2021y / January / 3), 9, "DAY3", day(2021y / February / 1), events::kTimingDate,
         {"MONTH", "DAY", "WEEK2"}},
    };
    struct Params {
        double before, after, shift;  // -1 leaves the default
    };
    const Params params[] = {{-1, -1, -1}, {2, 3, -1}, {0, 1, -1}, {1, 0, -1}, {-1, -1, 2}, {1, 2, -3}};
    struct Drawn {
        int32_t shape, rule;
        double value;
    };
    const Drawn drawn[] = {{events::kShapePoint, events::kRuleAdd, 0.1},
                           {events::kShapeLs, events::kRuleMax, 2},
                           {events::kShapePoint, events::kRuleMult, 1.5}};
    int checked = 0;
    int64_t listed = 0;
    int64_t made = 0;
    for (const AxisCase& ac : axes) {
        Axis built(ac.interval, ac.first, ac.points);
        const SeriesAxis& axis = *built;
        for (const char* pulse_name : ac.pulses) {
            for (const Params& p : params) {
                for (const Drawn& dr : drawn) {
                    events::EventDef* d = simple("RUNS", {ac.value}, ac.kind);
                    period(d, ac.period);
                    pulse(d, pulse_name);
                    opt("RUNS", events::kOptRule, dr.rule);
                    opt("RUNS", events::kOptType, dr.shape);
                    opt("RUNS", events::kOptValue, dr.value);
                    if (p.before >= 0) opt("RUNS", events::kOptBefore, p.before);
                    if (p.after >= 0) opt("RUNS", events::kOptAfter, p.after);
                    if (p.shift != -1) opt("RUNS", events::kOptShift, p.shift);
                    finalized(d);
                    const std::string what = std::string(ac.interval) + " by " + ac.period + " pulse " + pulse_name +
                                             " before " + std::to_string(p.before) + " after " +
                                             std::to_string(p.after) + " shift " + std::to_string(p.shift) +
                                             " shape " + std::to_string(dr.shape);
                    int64_t n = 0;
                    int32_t kind = ac.kind;
                    int32_t status = 0;
                    const double* reps = zevt_timing_period_dates(d->values[0], axis, d->given.period, d->eff, &n,
                                                                  &kind, repo_->pool, &status);
                    ASSERT_NE(reps, nullptr) << what;
                    ASSERT_EQ(status, kEvalOk) << what;
                    listed += n;
                    std::vector<double> want(static_cast<std::size_t>(axis.points), missing_value());
                    for (int64_t j = 0; j < n; ++j)
                        zevt_draw_shape(dr.shape, reps[j], kind, d, nullptr, axis, want.data());
                    // The plan lists what the listing lists.
                    PeriodRepetitions plan;
                    ASSERT_TRUE(zevt_timing_period_plan(d->values[0], axis, d->given.period, d->eff, ac.kind, &plan,
                                                        &status))
                        << what;
                    std::vector<double> planned;
                    for (int64_t j = plan.first; j <= plan.last; ++j)
                        if (const double y = plan.at(j); !is_not_finite(y)) planned.push_back(y);
                    ASSERT_EQ(planned, std::vector<double>(reps, reps + n)) << what;

                    std::vector<double> got(static_cast<std::size_t>(axis.points), missing_value());
                    const int64_t before = zevt_timing_positions_made();
                    EXPECT_EQ(zevt_eval_shapes(d, repo_, axis, got.data()), kEvalOk) << what;
                    made += zevt_timing_positions_made() - before;
                    ASSERT_TRUE(testing::same_bits(want, got)) << what;
                    ++checked;
                    events::zevt_unlink(repo_, d, events::kUnlinkFree);
                }
            }
        }
    }
    EXPECT_EQ(checked, (4 + 4 + 4 + 3 + 3) * 6 * 3);
    EXPECT_GT(listed, 100000);
    EXPECT_LT(made * 4, listed);
}

// A value repeated every second under a monthly pulse over a daily axis of
// datetimes: every point counts the seconds of its month (the calendar
// computed here), and a few thousand of the 7.9 million repetitions are
// worked out.
TEST_F(Keys, RepetitionsOfEverySecondUnderAMonthlyPulseAreCountedNotMade) {
    const double t0 = day(2024y / January / 20) * 86400.0;
    Axis days("DTDAY", t0, 70);
    events::EventDef* d = simple("SECS", {t0 + 3600.0 * 5}, events::kTimingDatetime);
    period(d, "SECOND");
    pulse(d, "MONTH");
    opt("SECS", events::kOptRule, events::kRuleAdd);
    finalized(d);
    const int64_t before = zevt_timing_positions_made();
    const std::vector<double> got = eval(d, days);
    const int64_t made = zevt_timing_positions_made() - before;
    EXPECT_EQ(status_, kEvalOk);
    ASSERT_EQ(got.size(), 70u);
    for (int i = 0; i < 70; ++i) {
        const year_month_day ymd{sys_days{2024y / January / 20} + std::chrono::days{i}};
        const year_month m = ymd.year() / ymd.month();
        const double seconds =
            static_cast<double>((sys_days{(m + months{1}) / 1} - sys_days{m / 1}).count()) * 86400.0;
        EXPECT_EQ(got[static_cast<std::size_t>(i)], seconds) << i;
    }
    EXPECT_LT(made, 20000);
}

// The occurrences of a code listed by one walk (second, minute, hour,
// tenday, semimonth and weekday seasons), drawn as POINT or LS, are
// counted in runs of one window without being made: the numbers must be
// those of drawing every listed occurrence one by one, with and without a
// pulse, for windows widened, moved and run to the axis edges, and the
// walk must give the dates the listing gives.
TEST_F(Keys, CodeOccurrencesCountedInRunsGiveTheNumbersOfOneByOneDrawing) {
    struct AxisCase {
        const char* interval;
        double first;
        int64_t points;
    };
    const double t0 = day(2021y / January / 1) * 86400.0;
    const AxisCase axes[] = {
        {"HOUR", t0 + 3600.0 * 7, 30},
        {"DAY", day(2021y / February / 20), 25},
        {"WEEK", day(2021y / January / 3), 9},
        {"MONTH", day(2020y / November / 1), 5},
    };
    const char* const codes[] = {"SECOND_60", "MINUTE_7", "HOUR_5", "TENDAY_2", "SEMIMONTH_3", "MONDAY"};
    struct Params {
        const char* pulse;  // null: none
        double before, after, shift;  // -1 leaves the default
    };
    const Params params[] = {{nullptr, -1, -1, -1}, {nullptr, 2, 3, -1}, {nullptr, 0, 1, -1}, {nullptr, 1, 0, 2},
                             {"TENDAY", -1, 4, -1}, {"HOUR3", 2, 2, 1},  {"WEEK", 0, 1, -1}, {"DAY", 1, 3, -2}};
    struct Drawn {
        int32_t shape, rule;
        double value;
    };
    const Drawn drawn[] = {{events::kShapePoint, events::kRuleAdd, 1}, {events::kShapeLs, events::kRuleMax, 0.1}};
    int checked = 0;
    int64_t listed = 0;
    for (const AxisCase& ac : axes) {
        Axis built(ac.interval, ac.first, ac.points);
        const SeriesAxis& axis = *built;
        for (const char* code_name : codes) {
            // Every 60th second over weeks and months is too many to draw one
            // by one here.
            const bool many = std::string(code_name) == "SECOND_60" && axis.interval.desc.kind >= kIntWeek;
            if (many) continue;
            for (const Params& p : params) {
                for (const Drawn& dr : drawn) {
                    events::EventDef* d = simple("WALK", {}, events::kTimingDate, code_name);
                    if (p.pulse != nullptr) pulse(d, p.pulse);
                    opt("WALK", events::kOptRule, dr.rule);
                    opt("WALK", events::kOptType, dr.shape);
                    opt("WALK", events::kOptValue, dr.value);
                    if (p.before >= 0) opt("WALK", events::kOptBefore, p.before);
                    if (p.after >= 0) opt("WALK", events::kOptAfter, p.after);
                    if (p.shift != -1) opt("WALK", events::kOptShift, p.shift);
                    finalized(d);
                    ASSERT_EQ(d->key_count, 1) << code_name;
                    const int32_t code = d->key_codes[0];
                    int64_t n = 0;
                    int32_t kind = 0;
                    int32_t status = 0;
                    const double* dates = zevt_timing_code_dates(code, &d->eff, axis, &n, &kind, repo_->pool, &status);
                    ASSERT_EQ(status, kEvalOk) << code_name;
                    std::vector<double> want(static_cast<std::size_t>(axis.points), missing_value());
                    for (int64_t j = 0; j < n; ++j)
                        zevt_draw_shape(dr.shape, dates[j], kind, d, nullptr, axis, want.data());
                    listed += n;
                    // The walk lists what the listing lists.
                    CodeWalk walk;
                    ASSERT_TRUE(zevt_timing_code_walk(code, &d->eff, axis, &walk, &status)) << code_name;
                    EXPECT_EQ(walk.kind, kind);
                    std::vector<double> walked;
                    for (int64_t j = walk.first; j <= walk.last; ++j)
                        if (const double y = walk.at(j); !is_not_finite(y)) walked.push_back(y);
                    ASSERT_EQ(walked, std::vector<double>(dates, dates + n)) << code_name << " on " << ac.interval;

                    std::vector<double> got(static_cast<std::size_t>(axis.points), missing_value());
                    EXPECT_EQ(zevt_eval_shapes(d, repo_, axis, got.data()), kEvalOk);
                    ASSERT_TRUE(testing::same_bits(want, got))
                        << code_name << " on " << ac.interval << " pulse " << (p.pulse ? p.pulse : "-")
                        << " before " << p.before << " after " << p.after << " shift " << p.shift << " shape "
                        << dr.shape;
                    ++checked;
                    events::zevt_unlink(repo_, d, events::kUnlinkFree);
                }
            }
        }
    }
    EXPECT_EQ(checked, (4 * 6 - 2) * 8 * 2);
    EXPECT_GT(listed, 100000);
}

// A value repeated every second over 36 months: 95 million repetitions,
// of which a few thousand positions are worked out; each month counts its
// seconds (the calendar computed here).
TEST_F(Keys, RepetitionsOfEverySecondOverMonthsAreCountedNotMade) {
    Axis monthly("MONTH", day(2019y / January / 1), 36);
    events::EventDef* d = simple("SECS", {3});
    period(d, "DTSECOND");
    opt("SECS", events::kOptRule, events::kRuleAdd);
    finalized(d);
    const int64_t before = zevt_timing_positions_made();
    const std::vector<double> got = eval(d, monthly);
    const int64_t made = zevt_timing_positions_made() - before;
    EXPECT_EQ(status_, kEvalOk);
    ASSERT_EQ(got.size(), 36u);
    int64_t repetitions = 0;
    for (int m = 0; m < 36; ++m) {
        const year_month first = 2019y / January + months{m};
        const double seconds =
            static_cast<double>((sys_days{(first + months{1}) / 1} - sys_days{first / 1}).count()) * 86400.0;
        EXPECT_EQ(got[static_cast<std::size_t>(m)], seconds) << m;
        repetitions += static_cast<int64_t>(seconds);
    }
    EXPECT_EQ(repetitions, 94694400);
    EXPECT_LT(made, 20000);
}

// ---------------------------------------------------------------------------
// Holiday and seasonal dummies through the evaluator, against the calendar
// computed here: a point is 1 exactly when one of its days is in the season
// (or is the holiday).

using DayTest = bool (*)(year_month_day);

bool on_any_day(const SeriesAxis& a, int64_t i, DayTest test, double unit) {
    const double begin = a.values[i];
    const double end = i + 1 < a.points ? a.values[i + 1] : begin + (begin - a.values[i - 1]);
    for (double t = begin; t < end; t += unit) {
        const sys_days d = sys_days{1960y / January / 1} + days{static_cast<int64_t>(std::floor(t / unit))};
        if (test(year_month_day{d})) return true;
    }
    return false;
}

class Dummies : public testing::EvalTest {
protected:
    std::vector<double> evaluate(const char* name, const Axis& axis) {
        uint32_t status = 99;
        events::EventDef* d = events::zevt_predefined(repo_, nullptr, nullptr, name, &status);
        EXPECT_NE(d, nullptr) << name;
        if (d == nullptr) return {};
        return eval(d, axis);
    }
    void check(const char* name, DayTest test, const Axis& axis, double unit = 1) {
        const std::vector<double> s = evaluate(name, axis);
        EXPECT_EQ(status_, 0) << name;
        const SeriesAxis& a = *axis;
        ASSERT_EQ(s.size(), static_cast<size_t>(a.points));
        int64_t ones = 0;
        for (int64_t i = 0; i < a.points; ++i) {
            const double want = on_any_day(a, i, test, unit) ? 1.0 : 0.0;
            ones += want != 0;
            ASSERT_EQ(s[static_cast<size_t>(i)], want) << name << " at point " << i;
        }
        EXPECT_GT(ones, 0) << name;
    }
};

template <unsigned M, unsigned D>
bool fixed(year_month_day d) { return d.month() == month{M} && d.day() == std::chrono::day{D}; }
template <unsigned M, unsigned K, unsigned N>
bool nth(year_month_day d) {
    return d == year_month_day{year_month_weekday{d.year() / month{M} / weekday{K}[N]}};
}
template <unsigned M, unsigned K>
bool last_of(year_month_day d) {
    return d == year_month_day{year_month_weekday_last{d.year() / month{M} / weekday_last{weekday{K}}}};
}
template <unsigned M>
bool in_month(year_month_day d) { return d.month() == month{M}; }
template <unsigned K>
bool on_weekday(year_month_day d) { return weekday{sys_days{d}}.c_encoding() == K; }
template <unsigned Q>
bool in_quarter(year_month_day d) { return (static_cast<unsigned>(d.month()) - 1) / 3 + 1 == Q; }
template <unsigned H>
bool in_half(year_month_day d) { return (static_cast<unsigned>(d.month()) - 1) / 6 + 1 == H; }

TEST_F(Dummies, HolidaysOnDailyWeeklyAndMonthlyAxes) {
    const struct {
        const char* name;
        DayTest test;
    } holidays[] = {
        {"CHRISTMAS", fixed<12, 25>},     {"NEWYEAR", fixed<1, 1>},          {"VALENTINES", fixed<2, 14>},
        {"HALLOWEEN", fixed<10, 31>},     {"USINDEPENDENCE", fixed<7, 4>},   {"THANKSGIVING", nth<11, 4, 4>},
        {"LABOR", nth<9, 1, 1>},          {"MLK", nth<1, 1, 3>},             {"MOTHERS", nth<5, 0, 2>},
        {"MEMORIAL", last_of<5, 1>},
    };
    Axis days("DAY", day(2018y / January / 1), 1826);
    Axis weeks("WEEK", day(2017y / December / 31), 261);
    Axis months("MONTH", day(2018y / January / 1), 60);
    for (const auto& h : holidays) {
        check(h.name, h.test, days);
        check(h.name, h.test, weeks);
        check(h.name, h.test, months);
    }
}

TEST_F(Dummies, SeasonalDummiesOnGeneratedAxes) {
    const struct {
        const char* name;
        DayTest test;
    } seasons[] = {
        {"JANUARY", in_month<1>},  {"FEBRUARY", in_month<2>}, {"JULY", in_month<7>},    {"DECEMBER", in_month<12>},
        {"SUNDAY", on_weekday<0>}, {"MONDAY", on_weekday<1>}, {"SATURDAY", on_weekday<6>},
        {"QTR_1", in_quarter<1>},  {"QTR_4", in_quarter<4>},  {"SEMIYEAR_2", in_half<2>},
    };
    Axis days("DAY", day(2019y / March / 5), 800);
    Axis weeks("WEEK", day(2019y / March / 3), 150);
    Axis months("MONTH", day(2019y / January / 1), 40);
    Axis hours("HOUR", day(2020y / February / 27) * 86400, 24 * 9);
    for (const auto& c : seasons) {
        check(c.name, c.test, days);
        if (c.test != on_weekday<0> && c.test != on_weekday<1> && c.test != on_weekday<6>) {
            check(c.name, c.test, weeks);
            check(c.name, c.test, months);
        } else {
            check(c.name, c.test, hours, 86400);
        }
    }
}

}  // namespace
}  // namespace qor::eval

namespace qor::eval {
namespace {

using namespace std::chrono;
using testing::Axis;
using testing::day;

class Lattice : public testing::EvalTest {
protected:
    Lattice() { repo_->kind = events::kRepoKindKalmark; }
    // A KALMARK with dates and keys naming others.
    events::EventDef* kalmark(const std::string& name, std::vector<double> dates,
                              const std::vector<std::string>& names) {
        events::EventDef* d =
            simple(name.c_str(), std::move(dates), events::kTimingDate, names.empty() ? nullptr : names[0].c_str());
        for (std::size_t k = 1; k < names.size(); ++k) {
            const events::EventKeyItem item = testing::key_item(names[k].c_str());
            events::zevt_add_key(repo_, name.c_str(), &item, events::kAddressLast);
        }
        d->cls = events::kClassKalmark;
        return d;
    }
};

std::string member(int round, int i) { return "L" + std::to_string(round) + "_" + std::to_string(i); }

// Keys that name definitions reaching each other by many paths, drawn as
// POINT or LS: the collected occurrences are counted, each distinct one
// with how often the listing holds it. The numbers must be those of drawing
// every listed occurrence one by one (over the named definition's window
// where it lends one), for random small lattices with and without counts
// and pulses of their own, values whose repeated sums round, every rule but
// AND (an intersection of items), and series that already hold values.
TEST_F(Lattice, CollectedOccurrencesCountedGiveTheNumbersOfOneByOneDrawing) {
    Axis days("DAY", day(2021y / January / 1), 30);
    const SeriesAxis& axis = *days;
    const double first = day(2021y / January / 1);
    std::mt19937 random(491);
    const int32_t rules[] = {events::kRuleAdd,   events::kRuleMax,  events::kRuleMin, events::kRuleMinNz,
                             events::kRuleMinMag, events::kRuleMult, events::kRuleOr};
    const double values[] = {0.1, -3, 1.7, 0, 1};
    std::vector<double> start(static_cast<std::size_t>(axis.points));
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = i % 3 == 0 ? missing_value() : 0.3 * static_cast<double>(i % 5) - 0.5;
    int checked = 0;
    int64_t listed = 0;
    for (int round = 0; round < 150; ++round) {
        const int n = 6 + static_cast<int>(random() % 9);
        for (int i = 0; i < n; ++i) {
            std::vector<double> dates;
            for (uint32_t j = random() % 3; j > 0; --j) dates.push_back(first - 2 + static_cast<double>(random() % 34));
            std::vector<std::string> names;
            if (i >= 1) names.push_back(member(round, i - 1));
            if (i >= 2) names.push_back(member(round, i - 2));
            if (i >= 3 && random() % 3 == 0) names.push_back(member(round, i - 3));
            events::EventDef* d = kalmark(member(round, i), dates, names);
            if (random() % 4 == 0) opt(d->name, events::kOptBefore, random() % 3);
            if (random() % 4 == 0) opt(d->name, events::kOptAfter, random() % 3);
            if (random() % 6 == 0) pulse(d, "WEEK");
            finalized(d);
        }
        std::vector<std::string> keys;
        for (uint32_t k = 1 + random() % 3; k > 0; --k) keys.push_back(member(round, n - 1 - static_cast<int>(random() % 4)));
        const std::string top_name = "T" + std::to_string(round);
        events::EventDef* top = simple(top_name.c_str(), {}, events::kTimingDate, keys[0].c_str());
        for (std::size_t k = 1; k < keys.size(); ++k) {
            const events::EventKeyItem item = testing::key_item(keys[k].c_str());
            events::zevt_add_key(repo_, top_name.c_str(), &item, events::kAddressLast);
        }
        const int32_t shape = random() % 2 == 0 ? events::kShapePoint : events::kShapeLs;
        const int32_t rule = rules[random() % std::size(rules)];
        const double value = values[random() % std::size(values)];
        opt(top_name.c_str(), events::kOptType, shape);
        opt(top_name.c_str(), events::kOptRule, rule);
        opt(top_name.c_str(), events::kOptValue, value);
        if (random() % 3 == 0) opt(top_name.c_str(), events::kOptBefore, random() % 3);
        if (random() % 3 == 0) opt(top_name.c_str(), events::kOptAfter, random() % 3);
        if (random() % 5 == 0) pulse(top, "WEEK");
        finalized(top);
        for (bool from_missing : {true, false}) {
            std::vector<double> want = from_missing ? std::vector<double>(start.size(), missing_value()) : start;
            for (int32_t k = 0; k < top->key_count; ++k) {
                ASSERT_EQ(top->key_codes[k], events::kCodeReference);
                int32_t st = 0;
                events::EventDef* outer = events::zevt_find(repo_, keys[static_cast<std::size_t>(k)].c_str(), &st);
                ASSERT_NE(outer, nullptr);
                double* dates = nullptr;
                int32_t* kinds = nullptr;
                int64_t count = 0;
                zevt_timing_collect(outer, repo_, axis, repo_->pool, &dates, &count, &kinds, nullptr, nullptr);
                listed += count;
                for (int64_t j = 0; j < count; ++j)
                    zevt_draw_shape(shape, dates[j], kinds[j], top, outer, axis, want.data());
            }
            std::vector<double> got = from_missing ? std::vector<double>(start.size(), missing_value()) : start;
            zevt_eval_shapes(top, repo_, axis, got.data());
            ASSERT_TRUE(testing::same_bits(want, got))
                << "round " << round << " rule " << rule << " shape " << shape << " value " << value;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 300);
    EXPECT_GT(listed, 10000);
    EXPECT_EQ(count(883, 603), 0);
}

// RAMP, TR and TC keyed to lattices whose listings run to thousands: the
// few distinct occurrences are drawn once each and combined point by point
// in the listing's order. The numbers must be those of drawing every listed
// occurrence one by one, under every rule, with values whose sums round or
// saturate and zeros of both signs, over series that already hold values;
// and far fewer drawings are made than occurrences listed.
TEST_F(Lattice, ShapesKeyedToALatticeGiveTheNumbersOfOneByOneDrawing) {
    Axis days("DAY", day(2021y / January / 1), 30);
    const SeriesAxis& axis = *days;
    const double first = day(2021y / January / 1);
    std::mt19937 random(544);
    const int32_t shapes[] = {events::kShapeRamp, events::kShapeTr, events::kShapeTc};
    const double values[] = {0.1, -3, 1.0 / 3.0, 0, -0.0, 1e300};
    std::vector<double> start(static_cast<std::size_t>(axis.points));
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = i % 3 == 0 ? missing_value() : 0.3 * static_cast<double>(i % 5) - 0.5;
    int checked = 0;
    int64_t listed = 0;
    int64_t made = 0;
    for (int round = 0; round < 32; ++round) {
        const int n = 16 + static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i) {
            std::vector<double> dates;
            const uint32_t own = i < 2 ? 1 + random() % 2 : random() % 5 == 0 ? 1 : 0;
            for (uint32_t j = own; j > 0; --j) dates.push_back(first - 2 + static_cast<double>(random() % 34));
            std::vector<std::string> names;
            if (i >= 1) names.push_back(member(100 + round, i - 1));
            if (i >= 2) names.push_back(member(100 + round, i - 2));
            events::EventDef* d = kalmark(member(100 + round, i), dates, names);
            if (random() % 6 == 0) opt(d->name, events::kOptAfter, random() % 3);
            finalized(d);
        }
        const std::string top_name = "S" + std::to_string(round);
        const std::string key = member(100 + round, n - 1);
        events::EventDef* top = simple(top_name.c_str(), {}, events::kTimingDate, key.c_str());
        const int32_t shape = shapes[random() % std::size(shapes)];
        const auto rule = static_cast<int32_t>(events::kRuleAdd + random() % 6);
        const double value = values[random() % std::size(values)];
        opt(top_name.c_str(), events::kOptType, shape);
        opt(top_name.c_str(), events::kOptRule, rule);
        opt(top_name.c_str(), events::kOptValue, value);
        if (random() % 2 == 0) opt(top_name.c_str(), events::kOptBefore, random() % 4);
        if (random() % 2 == 0) opt(top_name.c_str(), events::kOptAfter, random() % 4);
        if (shape == events::kShapeTc) opt(top_name.c_str(), events::kOptTcparm, 0.5);
        finalized(top);
        ASSERT_EQ(top->key_codes[0], events::kCodeReference);
        int32_t st = 0;
        events::EventDef* outer = events::zevt_find(repo_, key.c_str(), &st);
        ASSERT_NE(outer, nullptr);
        for (bool from_missing : {true, false}) {
            std::vector<double> want = from_missing ? std::vector<double>(start.size(), missing_value()) : start;
            double* dates = nullptr;
            int32_t* kinds = nullptr;
            int64_t count = 0;
            zevt_timing_collect(outer, repo_, axis, repo_->pool, &dates, &count, &kinds, nullptr, nullptr);
            listed += count;
            for (int64_t j = 0; j < count; ++j) zevt_draw_shape(shape, dates[j], kinds[j], top, outer, axis, want.data());
            std::vector<double> got = from_missing ? std::vector<double>(start.size(), missing_value()) : start;
            const int64_t before = shape_draws_made();
            zevt_eval_shapes(top, repo_, axis, got.data());
            made += shape_draws_made() - before;
            ASSERT_TRUE(testing::same_bits(want, got))
                << "round " << round << " rule " << rule << " shape " << shape << " value " << value;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 64);
    EXPECT_GT(listed, 20000);
    EXPECT_LT(made * 20, listed);
}

// A lattice K_i = K_(i-1) K_(i-2) of 60 KALMARKs: the last one reaches K0
// and K1 by F(58) and F(59) paths (near 10^12). It is drawn from the
// counts: as a KALMARK 1 on both days, and an event that names it with
// VALUE=1 and VALUE=0.5 under ADD holds the counts (halves are exact).
TEST_F(Lattice, ALatticeOfSixtyIsDrawnFromItsCounts) {
    Axis days("DAY", day(2020y / January / 1), 60);
    kalmark("K0", {day(2020y / January / 1)}, {});
    kalmark("K1", {day(2020y / January / 2)}, {});
    events::EventDef* top = nullptr;
    for (int i = 2; i < 60; ++i)
        top = kalmark("K" + std::to_string(i), {}, {"K" + std::to_string(i - 1), "K" + std::to_string(i - 2)});
    events::EventDef* sum = simple("SUM", {}, events::kTimingDate, "K59");
    events::EventDef* half = simple("HALF", {}, events::kTimingDate, "K59");
    opt("HALF", events::kOptValue, 0.5);
    // A repository of KALMARKs combines by OR unless told otherwise.
    opt("SUM", events::kOptRule, events::kRuleAdd);
    opt("HALF", events::kOptRule, events::kRuleAdd);
    events::zevt_finalize_all(repo_, nullptr);
    ASSERT_EQ(top->key_count, 2);
    std::vector<double> fib{0, 1};
    while (fib.size() < 60) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
    std::vector<double> want(60, 0.0);
    want[0] = 1;
    want[1] = 1;
    EXPECT_EQ(eval(top, days), want);
    EXPECT_EQ(status_, 0);
    want[0] = fib[58];
    want[1] = fib[59];
    EXPECT_EQ(eval(sum, days), want);
    want[0] = fib[58] / 2;
    want[1] = fib[59] / 2;
    EXPECT_EQ(eval(half, days), want);
    EXPECT_EQ(status_, 0);
}

// The occurrences a lattice K_i = K_(i-1) K_(i-2) lists from K_(n-1), K0
// and K1 listing one each, counted path by path (F(n)).
double lattice_listed(int n) {
    std::vector<double> paths(static_cast<std::size_t>(n), 1.0);
    for (std::size_t i = 2; i < paths.size(); ++i) paths[i] = paths[i - 1] + paths[i - 2];
    return paths.back();
}

class BoundedLattice : public Lattice {
protected:
    struct Event {
        int32_t shape;
        int32_t rule;
        double value;
        double tcparm = 0;
        int32_t after = -1;
    };
    // In a step of its own under MEMSIZE=`memsize`: a lattice of 60
    // KALMARKs on days 4 and 5 of a daily axis of 40 from 1 January 2023
    // (K59 lists F(60), near 1.5 * 10^12, occurrences) and an event keyed
    // to `key`, evaluated. The step's return code; the series in *out when
    // it ends with 0.
    int32_t eval_in_step(const Event& e, const std::string& key, const char* memsize, std::vector<double>* out) {
        EXPECT_TRUE(s_.options().set("MEMSIZE", memsize).empty());
        return s_.run_kernel_step("TEST", [&] {
            repo_ = events::zevt_repo_new(nullptr);
            repo_->kind = events::kRepoKindKalmark;
            kalmark("K0", {first_ + 4}, {});
            kalmark("K1", {first_ + 5}, {});
            for (int i = 2; i < 60; ++i)
                kalmark("K" + std::to_string(i), {}, {"K" + std::to_string(i - 1), "K" + std::to_string(i - 2)});
            simple("E", {}, events::kTimingDate, key.c_str());
            opt("E", events::kOptType, e.shape);
            opt("E", events::kOptRule, e.rule);
            opt("E", events::kOptValue, e.value);
            if (e.tcparm != 0) opt("E", events::kOptTcparm, e.tcparm);
            if (e.after >= 0) opt("E", events::kOptAfter, e.after);
            events::zevt_finalize_all(repo_, nullptr);
            int32_t st = 0;
            *out = eval(events::zevt_find(repo_, "E", &st), days_);
        });
    }
    // The bytes the last (9032, 1) or (9032, 7) names, and what it names.
    std::pair<int64_t, std::string> memsize_figure() {
        for (auto m = s_.log().messages().rbegin(); m != s_.log().messages().rend(); ++m) {
            if (m->set != 9032 || m->values.size() < 3) continue;
            if (m->number == 1) return {m->values[2].i, m->values[1].s};
            if (m->number == 7) return {std::stoll(m->values[2].s), m->values[1].s};
        }
        return {-1, ""};
    }

    const double first_ = day(2023y / January / 1);
    Axis days_{"DAY", first_, 40};
};

// Keys to a lattice whose listing MEMSIZE does not hold: the step ends with
// 1016 at once, naming what the listing would take, counted from the
// collections: the listing (a value and a kind an occurrence, F(n) of
// them, counted here path by path) beside the few collections kept. RAMP,
// TR and TC under MULT whose values never settle cannot be folded within
// what may be spent in its place (a product that reaches 0 or saturates
// soon is folded whole, and so are those of the comparing tests above),
// nor can counted POINT and LS draws whose value takes billions of
// products to settle.
TEST_F(BoundedLattice, AListingMemsizeDoesNotHoldEndsTheStepWithWhatItTakes) {
    const struct {
        int n;
        const char* memsize;
        Event event;
    } cases[] = {
        {40, "1M", {events::kShapeTc, events::kRuleMult, 1.0001, 0.999}},
        {44, "1M", {events::kShapeTc, events::kRuleMult, 1.0001, 0.999}},
        {60, "1M", {events::kShapeTc, events::kRuleMult, 1.0001, 0.999}},
        {60, "2G", {events::kShapeTc, events::kRuleMult, 1.0001, 0.999}},
        {60, "2G", {events::kShapeRamp, events::kRuleMult, 1.0000001, 0, 3}},
        {60, "2G", {events::kShapeTc, events::kRuleMult, 1, 0.9999999}},
        {60, "2G", {events::kShapePoint, events::kRuleMult, 1.0000001}},
        {60, "2G", {events::kShapeLs, events::kRuleMult, 1.0000001}},
    };
    for (const auto& c : cases) {
        const std::string key = "K" + std::to_string(c.n - 1);
        std::vector<double> series;
        EXPECT_EQ(eval_in_step(c.event, key, c.memsize, &series), host::kRcShortage)
            << c.n << " shape " << c.event.shape;
        const auto [bytes, what] = memsize_figure();
        EXPECT_EQ(what, "the listed occurrences of definition " + key);
        const double listing = lattice_listed(c.n) * static_cast<double>(sizeof(double) + sizeof(int32_t));
        ASSERT_LT(listing, 9e15);
        EXPECT_GE(bytes, static_cast<int64_t>(listing)) << c.n;
        EXPECT_LT(bytes - static_cast<int64_t>(listing), 256 * c.n) << c.n;
    }
}

// POINT and LS under MULT keyed to the lattice of 60 take each count at
// once: the products settle (VALUE=1 at once, -1 and -3 going back and
// forth, 2 at the largest value, 0.5 at 0 after about a thousand), so the
// numbers are those of multiplying once per listed occurrence, told by the
// counts' parity (counted here path by path) where they go back and forth.
TEST_F(BoundedLattice, CountedProductsOfALatticeOfSixtyAreTakenOnceTheySettle) {
    const double on_k0 = lattice_listed(58);       // paths from K59 to K0
    const double on_both = lattice_listed(60);     // ... to K0 and K1
    const double on_k1 = on_both - on_k0;
    const auto odd = [](double c) { return std::fmod(c, 2.0) != 0; };
    const auto sign = [&](double c) { return odd(c) ? -1.0 : 1.0; };
    const struct {
        Event event;
        double at4, at5;  // days 4 and 5; POINT gives 0 elsewhere, LS keeps day 5's value after
    } cases[] = {
        {{events::kShapePoint, events::kRuleMult, 1}, 1, 1},
        {{events::kShapePoint, events::kRuleMult, -1}, sign(on_k0), sign(on_k1)},
        {{events::kShapePoint, events::kRuleMult, -3}, sign(on_k0) * DBL_MAX, sign(on_k1) * DBL_MAX},
        {{events::kShapeLs, events::kRuleMult, -1}, sign(on_k0), sign(on_both)},
        {{events::kShapeLs, events::kRuleMult, 2}, DBL_MAX, DBL_MAX},
        {{events::kShapeLs, events::kRuleMult, 0.5}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<double> series;
        ASSERT_EQ(eval_in_step(c.event, "K59", "2G", &series), 0) << c.event.shape << " " << c.event.value;
        std::vector<double> want(40, 0.0);
        want[4] = c.at4;
        want[5] = c.at5;
        if (c.event.shape == events::kShapeLs)
            for (std::size_t i = 6; i < want.size(); ++i) want[i] = c.at5;
        EXPECT_TRUE(testing::same_bits(want, series)) << c.event.shape << " " << c.event.value;
    }
    EXPECT_TRUE(odd(on_k0) != odd(on_both));  // both signs are seen
}

// Repetitions of a PERIOD drawn as RAMP, TR or TC: neighbours placed alike
// are drawn at once, each point combined as many times over. The numbers
// must be those of drawing every listed repetition one by one, under every
// rule, with values that sums round, products that go back and forth in
// sign, and zeros of both signs; and far fewer drawings are made than
// repetitions listed.
TEST_F(Keys, RepetitionsPlacedAlikeDrawnAtOnceGiveTheNumbersOfOneByOneDrawing) {
    struct AxisCase {
        const char* interval;
        double first;
        int64_t points;
        const char* period;
        double value;
        int32_t kind;
        const char* pulse;  // null: none
    };
    const double t0 = day(2024y / January / 20) * 86400.0;
    const AxisCase axes[] = {
        {"DAY", day(2021y / February / 20), 40, "HOUR", day(2021y / March / 2), events::kTimingDate, "MONTH"},
        {"DAY", day(2021y / February / 20), 40, "HOUR5", day(2021y / March / 2), events::kTimingDate, "WEEK"},
        {"DAY", day(2021y / February / 20), 30, "HOUR3", day(2021y / March / 2), events::kTimingDate, nullptr},
        {"DTDAY", t0, 12, "MINUTE30", t0 + 3600.0 * 30 + 59, events::kTimingDatetime, "DTDAY"},
        {"MONTH", day(2019y / January / 1), 8, "DAY", day(2019y / March / 5), events::kTimingDate, nullptr},
        {"DAY", day(2021y / February / 20), 30, "HOUR7", day(2021y / March / 2), events::kTimingDate, nullptr},
        {"DAY", day(2021y / February / 20), 30, "HOUR13", day(2021y / March / 2), events::kTimingDate, nullptr},
        {"DAY", day(2021y / February / 20), 30, "DAY", day(2021y / March / 2), events::kTimingDate, "WEEK"},
    };
    const int32_t shapes[] = {events::kShapeRamp, events::kShapeTr, events::kShapeTc};
    std::mt19937_64 rng(52);
    std::uniform_int_distribution<int> counts(0, 4);
    std::uniform_int_distribution<int> picks(0, 5);
    const double values[] = {0.1, -1.0, 1.0 / 3.0, 0.0, -0.0, 1e300};
    int checked = 0;
    int64_t listed = 0;
    int64_t made = 0;
    for (const AxisCase& ac : axes) {
        Axis built(ac.interval, ac.first, ac.points);
        const SeriesAxis& axis = *built;
        for (const int32_t shape : shapes) {
            for (int32_t rule = events::kRuleAdd; rule <= events::kRuleOr; ++rule) {
                events::EventDef* d = simple("ALIKE", {ac.value}, ac.kind);
                period(d, ac.period);
                if (ac.pulse != nullptr) pulse(d, ac.pulse);
                opt("ALIKE", events::kOptRule, rule);
                opt("ALIKE", events::kOptType, shape);
                opt("ALIKE", events::kOptValue, values[picks(rng)]);
                opt("ALIKE", events::kOptBefore, counts(rng));
                opt("ALIKE", events::kOptAfter, counts(rng));
                if (shape == events::kShapeTc) opt("ALIKE", events::kOptTcparm, 0.5);
                finalized(d);
                const std::string what = std::string(ac.interval) + " by " + ac.period + " shape " +
                                         std::to_string(shape) + " rule " + std::to_string(rule);
                int64_t n = 0;
                int32_t kind = ac.kind;
                int32_t status = 0;
                const double* reps = zevt_timing_period_dates(d->values[0], axis, d->given.period, d->eff, &n, &kind,
                                                              repo_->pool, &status);
                ASSERT_NE(reps, nullptr) << what;
                ASSERT_EQ(status, kEvalOk) << what;
                listed += n;
                std::vector<double> want(static_cast<std::size_t>(axis.points), missing_value());
                for (int64_t j = 0; j < n; ++j) zevt_draw_shape(shape, reps[j], kind, d, nullptr, axis, want.data());
                if (rule == events::kRuleAnd) {
                    // The timing values are one item of the intersection.
                    const std::vector<double> all(want.size(), 1.0);
                    zevt_eval_rule_series(want.data(), all.data(), want.data(), axis.points, rule);
                }
                std::vector<double> got(static_cast<std::size_t>(axis.points), missing_value());
                const int64_t before = shape_draws_made();
                EXPECT_EQ(zevt_eval_shapes(d, repo_, axis, got.data()), kEvalOk) << what;
                made += shape_draws_made() - before;
                ASSERT_TRUE(testing::same_bits(want, got)) << what;
                ++checked;
                events::zevt_unlink(repo_, d, events::kUnlinkFree);
            }
        }
    }
    EXPECT_EQ(checked, 8 * 3 * 8);
    EXPECT_GT(listed, 20000);
    EXPECT_LT(made * 8, listed);
}

}  // namespace
}  // namespace qor::eval
