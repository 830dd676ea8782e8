// Evaluating a definition: the class dispatch, COMB members combined by the
// rule, members that resolve nowhere, cycles, the final conversion, and the
// definitions finalising makes so that evaluating makes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <string>
#include <vector>

#include "eval/evaluate.h"
#include "eval/evaluate_status.h"
#include "events/members.h"
#include "tests/eval/eval_fixture.h"
#include "tests/support/support.h"

namespace qor::eval {
namespace {

using testing::Axis;
using testing::key_item;

class Evaluate : public testing::EvalTest {
protected:
    // A COMB definition of the members under the rule, finalised.
    events::EventDef* comb(const char* name, std::vector<const char*> members, int32_t rule,
                           events::EventRepository* r = nullptr) {
        events::EventRepository* repo = r != nullptr ? r : repo_;
        const events::EventKeyItem none = key_item(nullptr);
        events::zevt_create_comb(repo, nullptr, name, &none);
        events::EventDef* d = repo->last;
        for (const char* m : members) events::zevt_member_add_lenient(repo, &d->members, m);
        opt(name, events::kOptRule, rule, repo);
        return finalized(d, repo);
    }
    // A SIMPLE definition of value v at the given dates.
    events::EventDef* at(const char* name, std::vector<double> dates, double v) {
        events::EventDef* d = simple(name, std::move(dates));
        opt(name, events::kOptValue, v);
        return finalized(d);
    }
    Axis axis_{"DAY", 0, 6};
};

TEST_F(Evaluate, ClassesWithoutAnEvaluationStayMissing) {
    for (int32_t cls : {events::kClassNone, events::kClassComplex, events::kClassPredefComp}) {
        int32_t st = 0;
        events::EventDef* d = events::zevt_create(repo_, nullptr, "OTHER", cls, &st);
        const std::vector<double> s = eval(d, axis_);
        EXPECT_EQ(status_, 0);
        ASSERT_EQ(s.size(), 6u);
        for (double v : s) EXPECT_TRUE(qor::testsupport::is_dot(v));
    }
}

TEST_F(Evaluate, NoPoolAndNoPoints) {
    events::EventDef* d = at("A", {1}, 1);
    double* series = nullptr;
    EXPECT_EQ(zevt_eval(repo_, d, *axis_, &series, nullptr), kEvalNoPool);
    EXPECT_EQ(series, nullptr);
    Axis empty("DAY", 0, 0);
    EXPECT_EQ(zevt_eval(repo_, d, *empty, &series, repo_->pool), kEvalNoPoints);
    EXPECT_EQ(series, nullptr);
}

TEST_F(Evaluate, TheSeriesIsReusedAndOverwrittenInFull) {
    events::EventDef* a = at("A", {1}, 1);
    events::EventDef* b = at("B", {4}, 2);
    double* series = nullptr;
    ASSERT_EQ(zevt_eval(repo_, a, *axis_, &series, repo_->pool), 0);
    double* const first = series;
    ASSERT_EQ(zevt_eval(repo_, b, *axis_, &series, repo_->pool), 0);
    EXPECT_EQ(series, first);
    EXPECT_EQ(std::vector<double>(series, series + 6), (std::vector<double>{0, 0, 0, 0, 2, 0}));
}

TEST_F(Evaluate, CombWithoutMembersIsTheRulesStartConverted) {
    for (int32_t rule = events::kRuleAdd; rule <= events::kRuleOr; ++rule) {
        events::EventDef* d = comb("EMPTY", {}, rule);
        const std::vector<double> s = eval(d, axis_);
        EXPECT_EQ(status_, 0);
        const double want = rule == events::kRuleMult || rule == events::kRuleAnd ? 1.0 : 0.0;
        EXPECT_EQ(s, std::vector<double>(6, want)) << "rule " << rule;
    }
}

TEST_F(Evaluate, CombMembersCombineByTheRule) {
    at("TWO", {1, 2}, 2);
    at("THREE", {2, 3}, 3);
    struct {
        int32_t rule;
        std::vector<double> want;
    } cases[] = {
        {events::kRuleAdd, {0, 2, 5, 3, 0, 0}},
        {events::kRuleMult, {0, 0, 6, 0, 0, 0}},
        {events::kRuleAnd, {0, 0, 1, 0, 0, 0}},
        {events::kRuleMax, {0, 2, 3, 3, 0, 0}},
        {events::kRuleOr, {0, 1, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        events::EventDef* d = comb("BOTH", {"TWO", "THREE"}, c.rule);
        EXPECT_EQ(eval(d, axis_), c.want) << "rule " << c.rule;
        EXPECT_EQ(status_, 0);
    }
    // A rule outside 1 to 8 leaves the series as it starts: 0 after the
    // conversion, with the rule's status.
    events::EventDef* bad = comb("BAD", {"TWO"}, events::kRuleAdd);
    bad->eff.rule = 12;
    EXPECT_EQ(eval(bad, axis_), std::vector<double>(6, 0.0));
    EXPECT_EQ(status_, kEvalBadRule);
}

// A member that resolves nowhere ends the combination with status 3; the
// series is converted all the same, so no missing value reaches a writer.
TEST_F(Evaluate, UnresolvedMemberStillConvertsTheSeries) {
    at("TWO", {1}, 2);
    for (const char* missing : {"NOSUCH", "SEASONAL"}) {
        events::EventDef* d = comb("PART", {"TWO", missing}, events::kRuleAdd);
        EXPECT_EQ(eval(d, axis_), (std::vector<double>{0, 2, 0, 0, 0, 0})) << missing;
        EXPECT_EQ(status_, kEvalNotFound) << missing;
        events::EventDef* m = comb("PARTM", {missing, "TWO"}, events::kRuleMult);
        const std::vector<double> s = eval(m, axis_);
        EXPECT_EQ(status_, kEvalNotFound) << missing;
        for (double v : s) EXPECT_FALSE(is_not_finite(v));
    }
}

TEST_F(Evaluate, FailingMemberZeroesTheSeries) {
    at("TWO", {1}, 2);
    events::EventDef* empty = finalized(simple("EMPTY", {}));  // neither timing nor keys: 16
    (void)empty;
    events::EventDef* d = comb("BROKEN", {"TWO", "EMPTY"}, events::kRuleAdd);
    EXPECT_EQ(eval(d, axis_), std::vector<double>(6, 0.0));
    EXPECT_EQ(status_, kEvalNoTiming);
}

TEST_F(Evaluate, CombCyclesStopWithAStatus) {
    at("TWO", {1}, 2);
    events::EventDef* x = comb("X", {"TWO", "Y"}, events::kRuleAdd);
    comb("Y", {"X"}, events::kRuleAdd);
    EXPECT_EQ(eval(x, axis_), std::vector<double>(6, 0.0));
    EXPECT_EQ(status_, kEvalNotResolvable);
    EXPECT_EQ(count(883, 603), 1);
    EXPECT_EQ(s_.log().messages().back().text,
              "The occurrences of event X cannot be collected: a definition it refers to is missing or refers back "
              "to itself.");
    EXPECT_EQ(x->in_progress, 0);

    events::EventDef* self = comb("SELF", {"SELF"}, events::kRuleAdd);
    EXPECT_EQ(eval(self, axis_), std::vector<double>(6, 0.0));
    EXPECT_EQ(status_, kEvalNotResolvable);
    EXPECT_EQ(self->in_progress, 0);
}

// Chains deeper than the bound: KALMARKs each keyed to the one before, and
// COMBs each combining the one before, down to a definition of day 3. Every
// definition is evaluated twice (as for a second output or BY group). Those
// at most 128 deep mark day 3; each deeper one is zero with status 13 and
// gets one warning that names it and the bound, never a cycle message. The
// warnings stop at the limit plus one, with one closing note.
TEST_F(Evaluate, ChainsDeeperThanTheBoundWarnOncePerDefinitionCapped) {
    struct Case {
        bool comb;
        int32_t depth;
        int32_t limit;
    };
    for (const Case c : {Case{false, 200, INT32_MAX}, Case{false, 1000, 25}, Case{true, 200, INT32_MAX},
                         Case{true, 1000, 3}}) {
        const std::string what = (c.comb ? "COMB " : "KALMARK ") + std::to_string(c.depth);
        repo_ = events::zevt_repo_new(nullptr);
        repo_->note_limit = c.limit;
        const std::size_t before = s_.log().messages().size();
        std::vector<events::EventDef*> chain;
        auto name = [](int32_t i) { return (i == 0 ? "X" : "C") + std::to_string(i); };
        if (c.comb) {
            chain.push_back(at("X0", {3}, 1));
            for (int32_t i = 1; i <= c.depth; ++i)
                chain.push_back(comb(name(i).c_str(), {name(i - 1).c_str()}, events::kRuleAdd));
        } else {
            repo_->kind = events::kRepoKindKalmark;
            chain.push_back(simple("X0", {3}));
            for (int32_t i = 1; i <= c.depth; ++i) chain.push_back(simple(name(i).c_str(), {}, events::kTimingDate, name(i - 1).c_str()));
            for (events::EventDef* d : chain) d->cls = events::kClassKalmark;
            events::zevt_finalize_all(repo_, nullptr);
        }
        for (int round = 0; round < 2; ++round) {
            for (int32_t i = 0; i <= c.depth; ++i) {
                const std::vector<double> s = eval(chain[static_cast<std::size_t>(i)], axis_);
                if (i <= 128) {
                    ASSERT_EQ(s, (std::vector<double>{0, 0, 0, 1, 0, 0})) << what << " " << i;
                    ASSERT_EQ(status_, 0) << what << " " << i;
                } else {
                    ASSERT_EQ(s, std::vector<double>(6, 0.0)) << what << " " << i;
                    ASSERT_EQ(status_, kEvalNotResolvable) << what << " " << i;
                }
            }
        }
        std::vector<std::string> warned;
        int notes = 0;
        int cycles = 0;
        const auto& messages = s_.log().messages();
        for (std::size_t k = before; k < messages.size(); ++k) {
            const kernel::IssuedMessage& m = messages[k];
            if (m.set == 9025 && m.number == 1) {
                warned.push_back(m.values.at(1).s);  // after the word for its kind
                EXPECT_EQ(m.values.at(2).i, 128) << what;
                EXPECT_EQ(notes, 0) << what << ": a warning after the closing note";
            }
            notes += m.set == 9025 && m.number == 2;
            cycles += m.set == 883 && m.number == 603;
        }
        const int64_t cut = c.depth - 128;
        const int64_t shown = std::min<int64_t>(cut, int64_t{c.limit} + 1);
        std::vector<std::string> want;
        for (int32_t i = 129; i < 129 + shown; ++i) want.push_back(name(i));
        EXPECT_EQ(warned, want) << what;
        EXPECT_EQ(notes, cut >= int64_t{c.limit} + 1 ? 1 : 0) << what;
        EXPECT_EQ(cycles, 0) << what;
    }
}

TEST_F(Evaluate, CombMemberFromTheLinkedRepository) {
    events::EventRepository* linked = events::zevt_repo_new(nullptr);
    repo_->linked = linked;
    const std::vector<double> dates{3};
    const events::EventKeyItem none = key_item(nullptr);
    events::zevt_create_simple(linked, nullptr, "KM", dates.data(), 1, events::kTimingDate, &none);
    linked->last->cls = events::kClassKalmark;
    at("TWO", {1}, 2);
    events::EventDef* d = comb("WITHKM", {"TWO", "KM"}, events::kRuleAdd);
    events::zevt_finalize_all(repo_, nullptr);
    const int32_t defs = repo_->count;
    EXPECT_EQ(eval(d, axis_), (std::vector<double>{0, 2, 0, 1, 0, 0}));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(repo_->count, defs);
}

// A member only the predefined vocabulary knows (WEASTER listed without an
// alias) gets its definition when the definitions are finalised; evaluating
// adds nothing to the list.
TEST_F(Evaluate, FinalisingMakesPredefinedMembers) {
    const events::EventKeyItem weaster = key_item("WEASTER");
    events::zevt_create_comb(repo_, nullptr, "X", &weaster);
    events::EventDef* x = repo_->last;
    ASSERT_NE(x->members, nullptr);
    int32_t st = 0;
    ASSERT_EQ(events::zevt_find(repo_, "WEASTER", &st), nullptr);
    events::zevt_finalize_all(repo_, nullptr);
    events::EventDef* made = events::zevt_find(repo_, "WEASTER", &st);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->cls, events::kClassPredef);
    const int32_t defs = repo_->count;
    Axis year("DAY", testing::day(std::chrono::year{2020} / 1 / 1), 366);
    eval(x, year);
    EXPECT_EQ(repo_->count, defs);
    EXPECT_EQ(repo_->last, made);
}

// The final conversion turns missing values into 0 and infinities into the
// largest finite value of their sign, never into 0.
TEST_F(Evaluate, InfinitiesSaturateInsteadOfVanishing) {
    const double inf = std::numeric_limits<double>::infinity();
    at("UP", {1}, inf);
    at("DOWN", {2}, -inf);
    events::EventDef* d = comb("EDGES", {"UP", "DOWN"}, events::kRuleAdd);
    EXPECT_EQ(eval(d, axis_), (std::vector<double>{0, DBL_MAX, -DBL_MAX, 0, 0, 0}));
    std::vector<double> s{missing_value(), inf, -inf, 1.5, std::numeric_limits<double>::quiet_NaN(),
                          MissingValue::letter('Z')};
    convert_missing(s.data(), static_cast<int64_t>(s.size()));
    EXPECT_EQ(s, (std::vector<double>{0, DBL_MAX, -DBL_MAX, 1.5, 0, 0}));
}

TEST_F(Evaluate, SimpleAndKalmarkResolveInAKalmarkRepositoryItself) {
    EXPECT_EQ(resolving_repository(nullptr), nullptr);
    events::EventRepository* linked = events::zevt_repo_new(nullptr);
    repo_->linked = linked;
    EXPECT_EQ(resolving_repository(repo_), linked);
    repo_->kind = events::kRepoKindKalmark;
    EXPECT_EQ(resolving_repository(repo_), repo_);
}

}  // namespace
}  // namespace qor::eval
