// Evaluating definitions by name: holidays made on demand, outliers by
// their built names, the summaries, and lists into a matrix.
#include "tests/eval/eval_fixture.h"

#include <cstring>

#include "eval/named.h"
#include "events/members.h"

namespace qor::eval::testing {
namespace {

using namespace std::chrono;

// The fixture adds the pool and status out-parameters that every named evaluation fills in; repo_,
// simple, opt, key_item, last and nonzero come from EvalTest, and nonzero is used here as the
// indexes of a series' nonzero points.
class Named : public EvalTest {
protected:
    MemPool* pool_ = nullptr;
    // Starting at -99 means an ASSERT_EQ(st_, 0) can only pass if the call actually stored 0.
    int32_t st_ = -99;
};

// No step defines "christmas", so the repository makes it on demand: ten days from 20 December run
// to 29 December and put 25 December at index 5, and the single 1.0 makes both the largest and the
// smallest nonzero magnitude 1.0.
TEST_F(Named, AHolidayTheStepNeverDefined) {
    Axis axis("DAY", day(2021y / December / 20), 10);
    EventSeriesResult* r = zevt_eval_name("christmas", repo_, *axis, &pool_, &st_);
    ASSERT_EQ(st_, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->points, 10);
    std::vector<double> s(r->series, r->series + 10);
    EXPECT_EQ(nonzero(s), std::vector<int64_t>{5});  // 25 December
    EXPECT_EQ(r->all_zero, 0);
    EXPECT_EQ(r->constant, 0);
    EXPECT_EQ(r->largest_magnitude, 1.0);
    EXPECT_EQ(r->smallest_nonzero_magnitude, 1.0);
    EXPECT_EQ(r->pool, pool_);
    // A failed evaluation returns nullptr and reports its reason only in st_, and a null
    // repository gets its own status, apart from an unknown name.
    EXPECT_EQ(zevt_eval_name("NOSUCHNAME", repo_, *axis, &pool_, &st_), nullptr);
    EXPECT_EQ(st_, kNamedNotFound);
    EXPECT_EQ(zevt_eval_name("X", nullptr, *axis, &pool_, &st_), nullptr);
    EXPECT_EQ(st_, kNamedNoRepository);
}

// The complex definition CX is refused as a member list, and the Kalmark-class K as not evaluated
// by name, both with a null result.
TEST_F(Named, ClassesThatAreNotEvaluatedByName) {
    Axis axis("DAY", day(2021y / May / 1), 10);
    simple("A", {day(2021y / May / 3)});
    const events::EventKeyItem a = key_item("A");
    events::zevt_create_complex(repo_, nullptr, "CX", &a);
    // The class is changed on the definition simple returns, before zevt_finalize_all runs.
    simple("K", {day(2021y / May / 3)})->cls = events::kClassKalmark;
    events::zevt_finalize_all(repo_, nullptr);
    EXPECT_EQ(zevt_eval_name("CX", repo_, *axis, &pool_, &st_), nullptr);
    EXPECT_EQ(st_, kNamedMemberList);
    EXPECT_EQ(zevt_eval_name("K", repo_, *axis, &pool_, &st_), nullptr);
    EXPECT_EQ(st_, kNamedNotByName);
}

// The day axis from 30 December 2019 puts 1 January 2020 at index 2, and observation 15 on an axis
// starting at 1 falls at index 14.
TEST_F(Named, OutliersByTheirBuiltNames) {
    Axis days("DAY", day(2019y / December / 30), 6);
    char name[32];
    std::memset(name, 'x', sizeof name);
    EventSeriesResult* r = zevt_eval_outlier(1, day(2020y / January / 1), events::kTimingDate, name, repo_, *days,
                                             &pool_, &st_);
    EXPECT_STREQ(name, "AO01JAN2020D");
    ASSERT_EQ(st_, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(nonzero({r->series, r->series + 6}), std::vector<int64_t>{2});

    // Seconds of 12:30:00 on 1 January 2020, from the day number times 86400; the hour axis starts
    // two hours earlier.
    const double dt = day(2020y / January / 1) * 86400 + 12 * 3600 + 30 * 60;
    Axis hours("HOUR", dt - 2 * 3600, 5);
    zevt_eval_outlier(2, dt, events::kTimingDatetime, name, repo_, *hours, &pool_, &st_);
    EXPECT_STREQ(name, "LS01JAN2020h12m30s00DT");

    Axis obs("OBS", 1, 20);
    r = zevt_eval_outlier(1, 15, events::kTimingObs, name, repo_, *obs, &pool_, &st_);
    EXPECT_STREQ(name, "AO15OBS");
    ASSERT_EQ(st_, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(nonzero({r->series, r->series + 20}), std::vector<int64_t>{14});

    // Refilling with 'x' shows that outlier type 3 leaves the name buffer untouched as well as
    // returning nullptr.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(zevt_eval_outlier(3, 15, events::kTimingObs, name, repo_, *obs, &pool_, &st_), nullptr);
    EXPECT_EQ(st_, kNamedBadOutlierType);
    EXPECT_EQ(name[0], 'x');
}

// On three days from 1 May 2021, Z (2022) is all zero and constant with both magnitudes 0, while
// the comb C of N (-2 on 2 May) and P (3 on 3 May) gives {0, -2, 3}, largest magnitude 3 and
// smallest nonzero 2.
TEST_F(Named, Summaries) {
    Axis axis("DAY", day(2021y / May / 1), 3);
    simple("Z", {day(2022y / May / 2)});  // off the axis: all zero
    simple("N", {day(2021y / May / 2)});
    opt("N", events::kOptValue, -2);
    simple("P", {day(2021y / May / 3)});
    opt("P", events::kOptValue, 3);
    const events::EventKeyItem n = key_item("N");
    events::zevt_create_comb(repo_, nullptr, "C", &n);
    // last() is taken as the comb C just created, so P joins its member list.
    events::zevt_member_add_lenient(repo_, &last()->members, "P");
    events::zevt_finalize_all(repo_, nullptr);
    EventSeriesResult* z = zevt_eval_name("Z", repo_, *axis, &pool_, &st_);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->all_zero, 1);
    EXPECT_EQ(z->constant, 1);
    EXPECT_EQ(z->largest_magnitude, 0.0);
    EXPECT_EQ(z->smallest_nonzero_magnitude, 0.0);
    EventSeriesResult* c = zevt_eval_name("C", repo_, *axis, &pool_, &st_);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<double>(c->series, c->series + 3), (std::vector<double>{0, -2, 3}));
    EXPECT_EQ(c->all_zero, 0);
    EXPECT_EQ(c->constant, 0);
    EXPECT_EQ(c->largest_magnitude, 3.0);
    EXPECT_EQ(c->smallest_nonzero_magnitude, 2.0);
}

// The list stops at NOTDEFINED: a matrix still comes back with only A's column, while st_ reports
// kNamedNotFound.
TEST_F(Named, AListStopsAtAnUndefinedName) {
    Axis axis("DAY", day(2021y / May / 1), 4);
    simple("A", {day(2021y / May / 2)});
    simple("B", {day(2021y / May / 4)});
    events::zevt_finalize_all(repo_, nullptr);
    events::EventMember* list = nullptr;
    for (const char* name : {"A", "NOTDEFINED", "B"}) events::zevt_member_add_lenient(repo_, &list, name);
    EventMatrixResult* m = zevt_eval_list(list, repo_, *axis, &pool_, &st_);
    EXPECT_EQ(st_, kNamedNotFound);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->columns, 1);
    EXPECT_EQ(m->points, 4u);
    EXPECT_EQ(std::vector<double>(m->matrix, m->matrix + 4), (std::vector<double>{0, 1, 0, 0}));
    EXPECT_EQ(m->all_zero[0], 0);

    events::EventMember* both = nullptr;
    for (const char* name : {"B", "A"}) events::zevt_member_add_lenient(repo_, &both, name);
    m = zevt_eval_list(both, repo_, *axis, &pool_, &st_);
    EXPECT_EQ(st_, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->columns, 2);
    // Columns follow list order one after another: B's column (1 at index 3, 4 May) comes first,
    // then A's (1 at index 1).
    EXPECT_EQ(std::vector<double>(m->matrix, m->matrix + 8), (std::vector<double>{0, 0, 0, 1, 0, 1, 0, 0}));

    // A zero-point axis gives no matrix and the status kNamedNoPoints.
    Axis empty("DAY", day(2021y / May / 1), 0);
    EXPECT_EQ(zevt_eval_list(both, repo_, *empty, &pool_, &st_), nullptr);
    EXPECT_EQ(st_, kNamedNoPoints);
}

}  // namespace
}  // namespace qor::eval::testing
