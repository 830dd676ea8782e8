// The SIMPLE and KALMARK evaluator: timing values under the rules, AND as
// an intersection of items, KALMARK drawn as POINT with 0/1 values, the
// statuses that zero the series, missing references and their order.
#include <gtest/gtest.h>

#include "eval/evaluate_status.h"
#include "eval/simple.h"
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

}  // namespace
}  // namespace qor::eval
