// The multi-data-set reader: members stepped together by BY group and their
// series given back on the primary data set's axis.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "kernel/dataset/datasets.h"
#include "series/accum.h"
#include "series/reader.h"
#include "series/reader_ops.h"
#include "tests/series/reader_fixture.h"

namespace qor::readertest {
namespace {

// Adds nothing to ReaderTest and only names this group of tests.
class Multi : public ReaderTest {};

// A multi reader over a primary data set (item x) and a second one (item y),
// by month, with the BY variables given on the primary.
struct Pair {
    // Kernel handles of the primary and the second data set; both stay null until open runs, and
    // every other member of Pair relies on open having succeeded.
    HostDataSet* hp = nullptr;
    HostDataSet* hq = nullptr;
    // Parts filled by ztsdsinit from the two handles; pq is the single entry of the extras array
    // given to ZTSInCreate, which is what makes r a multi reader rather than a single one.
    DataSetPart pp{}, pq{};
    ZTSInput r{};
    // Item 0 is bound by open to x on the primary and item 1 to y on the second data set, and the
    // tests address the two series by these indexes.
    ZTSInputVar items[2] = {};
    // Column numbers of the BY variables on the primary; the tests here pass two BY names or
    // fewer.
    int32_t by[2] = {};

    // Runs the set-up step by step: the allocator before ZTSInCreate, variables and BY columns
    // before the ID and interval settings, and open_work before setup. Each ASSERT here returns
    // only from open and not from the test, so the failure is reported but the caller goes on.
    void open(const char* p, const char* q, std::vector<const char*> by_vars = {}, const char* interval = "MONTH") {
        hp = kernel::dataset::open_name(p, kernel::dataset::Mode::Input);
        hq = kernel::dataset::open_name(q, kernel::dataset::Mode::Input);
        ASSERT_TRUE(hp != nullptr && hq != nullptr);
        ztsdsinit(&pp, hp);
        ztsdsinit(&pq, hq);
        // The allocator goes in before ZTSInCreate; a reader without one gets kZtsNoMemory from
        // it, as TableAllocationFailureLeavesNoOperations shows.
        ZTSInSetAllocator(&r, host::host_pool_new(0, 1024, 6));
        const DataSetPart* extras[] = {&pq};
        // A count of 1 with one extra part gives a multi reader whose block holds two members, the
        // primary's and the second data set's.
        ASSERT_EQ(ZTSInCreate(&r, &pp, 1, extras), 0);
        std::vector<int32_t> cols;
        // BY names are looked up on the primary only; how the second data set matches them is
        // checked in ByVariablesMatchedByName.
        for (const char* b : by_vars) cols.push_back(var(hp, b));
        if (!cols.empty()) {
            ASSERT_EQ(kernel::dataset::set_by(hp, cols.data(), static_cast<int32_t>(cols.size()), false), 0);
        }
        for (std::size_t i = 0; i < cols.size(); ++i) by[i] = cols[i];
        // With no BY variables a null array goes with the count 0; the 2 is the number of entries
        // in items.
        ASSERT_EQ(r.ops->set_vars(&r, static_cast<int32_t>(cols.size()), cols.empty() ? nullptr : by, 2, items), 0);
        ASSERT_EQ(r.ops->add_var(&r, 0, 1, hp, var(hp, "x"), 0, 0), 0);
        ASSERT_EQ(r.ops->add_var(&r, 1, 1, hq, var(hq, "y"), 0, 0), 0);
        ASSERT_EQ(r.ops->set_num_vars(&r, 0), 0);
        void* h = hp;
        // The ID variable t is named on the primary only; set_id_var takes the address of a
        // handle, hence the local copy h.
        ASSERT_EQ(r.ops->set_id_var(&r, &h, var(hp, "t")), 0);
        IntervalDesc d{};
        ASSERT_EQ(zintparse(interval, -1, &d), 0);
        r.ops->set_interval(&r, &d);
        r.ops->set_align(&r, 'B');
        // Accumulation code 1 is the one AccumulateSettingThroughTheTable shows labelled TOTAL.
        r.ops->set_accumulate(&r, 1);
        r.ops->set_start(&r, M, 0);
        r.ops->set_end(&r, M, 0);
        r.ops->set_cut_date(&r, M, 0);
        // open_work runs before setup, and both must return 0 before any test below can step
        // through a group.
        ASSERT_EQ(r.ops->open_work(&r), 0);
        ASSERT_EQ(r.ops->setup(&r), 0);
    }
    // Reaches member k through the table's multi pointer, so it is valid only after ZTSInCreate
    // built a multi reader; the tests treat member 0 as the primary's and member 1 as the second
    // data set's.
    ZTSInput* member(int k) { return &static_cast<ZTSMultiBlock*>(r.ops->multi)->members[k]; }
    // The buffer is sized by the multi reader's period count, the primary's axis, so a member's
    // series comes back padded or cut to that length; EXPECT rather than ASSERT lets the vector be
    // returned even when get_series fails.
    std::vector<double> series(int32_t i) {
        std::vector<double> v(static_cast<std::size_t>(ZTSInPeriodCount(&r)));
        EXPECT_EQ(r.ops->get_series(&r, i, v.data()), 0);
        return v;
    }
};

// Mid-month days of January to June 1960.
const char* kPrimary = "t,x\n10,1\n40,2\n70,3\n100,4\n130,5\n160,6\n";

// Both data sets hold one row in each month from January to June 1960, days 10 and 12 both falling
// in January and so on, so member 1 starts and ends on the primary's periods: both offsets are 0
// and it is marked aligned.
TEST_F(Multi, SameSpanGivesEachMembersOwnSeries) {
    write("p", kPrimary);
    write("q", "t,y\n12,10\n41,20\n71,30\n101,40\n131,50\n161,60\n");
    in_step([&] {
        Pair u;
        u.open("p", "q");
        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        EXPECT_EQ(u.member(1)->member_start_offset, 0);
        EXPECT_EQ(u.member(1)->member_end_offset, 0);
        EXPECT_EQ(u.member(1)->member_aligned, 1);
        EXPECT_EQ(ZTSInPeriodCount(&u.r), 6);
        // accum_var fills one item at a time, item 0 then item 1, with accumulation code 1, before
        // either series is read.
        ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, 0, 0, 0, 0), 0);
        ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, 0, 0, 0, 1), 0);
        EXPECT_TRUE(same(u.series(0), {1, 2, 3, 4, 5, 6}));
        EXPECT_TRUE(same(u.series(1), {10, 20, 30, 40, 50, 60}));
    });
}

// Days 70, 100 and 130 fall in March, April and May 1960, so against the primary's January to June
// the member starts two periods late, offset 2, and ends one period early, offset -1.
TEST_F(Multi, ShorterMemberIsPaddedOnThePrimaryAxis) {
    write("p", kPrimary);
    write("q", "t,y\n70,30\n100,40\n130,50\n");
    in_step([&] {
        Pair u;
        u.open("p", "q");
        u.r.ops->by_step(&u.r);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        EXPECT_EQ(u.member(1)->member_start_offset, 2);
        EXPECT_EQ(u.member(1)->member_end_offset, -1);
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, 0, 0, 0, i), 0);
        // The periods the member lacks come back as M at both ends; its values stay at their own
        // months rather than being moved to the front.
        EXPECT_TRUE(same(u.series(1), {M, M, 30, 40, 50, M}));
        // The same through the accumulation buffer.
        double* p = nullptr;
        ASSERT_EQ(u.r.ops->get_acc_var_ptr(&u.r, 1, &p), 0);
        EXPECT_TRUE(same(std::vector<double>(p, p + 6), {M, M, 30, 40, 50, M}));
        // A replacement kept with the item applies on the primary's axis.
        ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, kReplaceFirst, 0, 0, 1), 0);
        EXPECT_TRUE(same(u.series(1), {30, 30, 30, 40, 50, 30}));
    });
}

// The primary's days 400 and 430 fall in February and March 1961 while the member's 10 and 40 fall
// in January and February 1960, so the member ends before the primary starts and read_group
// refuses the group.
TEST_F(Multi, MemberWhollyBeforeThePrimaryCannotBeAligned) {
    write("p", "t,x\n400,1\n430,2\n");
    write("q", "t,y\n10,1\n40,2\n");
    in_step([&] {
        Pair u;
        u.open("p", "q");
        u.r.ops->by_step(&u.r);
        EXPECT_EQ(u.r.ops->read_group(&u.r), kZtsNotAlignable);
        // failure_ds points at the failing member's own part, so a caller can tell which data set
        // could not be aligned.
        EXPECT_EQ(u.r.failure_ds, &u.member(1)->ds);
    });
}

TEST_F(Multi, MemberWithoutTheGroupGetsAnAllMissingGroup) {
    // The primary has k=1 with two rows and k=2 with three; the second data set has k=1 and k=3
    // but no k=2, so on the second step it finds no match.
    write("p", "k,t,x\n1,10,1\n1,40,2\n2,10,3\n2,40,4\n2,70,5\n");
    write("q", "k,t,y\n1,10,10\n1,40,20\n3,10,99\n");
    in_step([&] {
        Pair u;
        u.open("p", "q", {"k"});
        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, 0, 0, 0, i), 0);
        EXPECT_TRUE(same(u.series(1), {10, 20}));

        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        // A nonzero match state marks that member 1 holds no rows for k=2; its k=3 row is not read
        // into this group, as the all-M series below shows.
        EXPECT_NE(u.member(1)->match_state, 0);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        // All three of the primary's periods count as missing for item 1 and none as values, while
        // read_group still returns 0.
        EXPECT_EQ(u.items[1].missing, 3);
        EXPECT_EQ(u.items[1].values, 0);
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, 0, 0, 0, i), 0);
        EXPECT_TRUE(same(u.series(0), {3, 4, 5}));
        EXPECT_TRUE(same(u.series(1), {M, M, M}));
    });
}

// With the OBS interval the periods are observation numbers, so three rows against two cannot
// share one axis.
TEST_F(Multi, ObservationNumbersMustAgree) {
    write("p", "t,x\n1,1\n2,2\n3,3\n");
    write("q", "t,y\n1,1\n2,2\n");
    in_step([&] {
        Pair u;
        u.open("p", "q", {}, "OBS");
        u.r.ops->by_step(&u.r);
        EXPECT_EQ(u.r.ops->read_group(&u.r), kZtsNotAlignable);
        // failure_name holds the name of the ID variable t, read by its stored length.
        EXPECT_EQ(std::string(u.r.failure_name.text, static_cast<std::size_t>(u.r.failure_name.length)), "t");
    });
}

TEST_F(Multi, AlignedSeriesNeverWritePastTheBuffer) {
    // The member has more rows than periods; asked for its series before it
    // was accumulated, its record width is still its row count.
    write("p", "t,x\n10,1\n40,2\n70,3\n");
    // Days 40, 41, 70 and 71 give two rows in each of February and March 1960: four rows against
    // the primary's three periods, January to March.
    write("q", "t,y\n40,1\n41,2\n70,3\n71,4\n");
    in_step([&] {
        Pair u;
        u.open("p", "q");
        u.r.ops->by_step(&u.r);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        ZTSInput* q = u.member(1);
        ASSERT_EQ(q->ser_width, 4);
        // -7.0 marks what ZTSMultiAlignSeries writes: only the first three slots may change.
        std::vector<double> buf(4, -7.0);  // three periods and a guard
        ZTSMultiAlignSeries(u.member(0), q, &u.items[1], buf.data());
        EXPECT_EQ(buf[3], -7.0);
        // January has no member row, so slot 0 takes M; comparing bits keeps the check valid for
        // any bit pattern of M, even one that compares unequal to itself.
        EXPECT_EQ(std::bit_cast<uint64_t>(buf[0]), std::bit_cast<uint64_t>(M));
    });
}

TEST_F(Multi, InstallRefusesWhatCannotHaveMembers) {
    in_step([&] {
        ZTSInput r{};
        ZTSInSetAllocator(&r, host::host_pool_new(0, 1024, 6));
        // The largest int32 count and a negative one are both refused with kZtsBadCall before
        // anything is installed, so ops stays null.
        EXPECT_EQ(ZTSMultiInstall(&r, nullptr, 2147483647, nullptr), kZtsBadCall);
        EXPECT_EQ(r.ops, nullptr);
        EXPECT_EQ(ZTSMultiInstall(&r, nullptr, -1, nullptr), kZtsBadCall);
        // The second member's table cannot be had.
        s->memory().fail_nth(4);  // table, members, first member's table, second member's table
        // Failing the fourth allocation returns kZtsNoMemory and still leaves ops null, so the
        // next call starts over from nothing.
        EXPECT_EQ(ZTSMultiInstall(&r, nullptr, 1, nullptr), kZtsNoMemory);
        EXPECT_EQ(r.ops, nullptr);
        // With memory available the same call succeeds: a count of 1 gives two members, the
        // primary's and one extra, and the block points back at the reader that owns it.
        ASSERT_EQ(ZTSMultiInstall(&r, nullptr, 1, nullptr), 0);
        EXPECT_EQ(static_cast<ZTSMultiBlock*>(r.ops->multi)->member_count, 2);
        EXPECT_EQ(static_cast<ZTSMultiBlock*>(r.ops->multi)->owner, &r);
    });
}

TEST_F(Multi, ByVariablesMatchedByName) {
    write("p", "region,store,t,x\n1,1,10,1\n1,2,10,2\n");
    write("q", "region,t,y\n1,10,5\n");
    in_step([&] {
        Pair u;
        u.open("p", "q", {"region", "store"});
        // The second data set lacks store: its groups follow region only.
        EXPECT_EQ(u.member(1)->by_count, 1);
        // is_by_var answers 1 for region on the second data set, although the BY columns were
        // given on the primary.
        EXPECT_EQ(u.r.ops->is_by_var(&u.r, u.hq, var(u.hq, "region")), 1);
        EXPECT_EQ(u.r.ops->find_var(&u.r, -1, u.hq, var(u.hq, "y"), 0), 2);
        EXPECT_EQ(u.r.ops->is_id_var(&u.r, u.hp, var(u.hp, "t")), 1);
        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        // Each primary group holds one row on day 10, a single January period, so read_group
        // answers kZtsSinglePeriod instead of 0, yet accum_var still works on the group.
        ASSERT_EQ(u.r.ops->read_group(&u.r), kZtsSinglePeriod);
        ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, 0, 0, 0, 1), 0);
        // by_step answers 2 on this step; the primary's store goes from 1 to 2 while region, the
        // only BY variable the second data set has, stays 1.
        ASSERT_EQ(u.r.ops->by_step(&u.r), 2);
        EXPECT_EQ(u.member(1)->match_state, -1);  // keeps region 1
        ASSERT_EQ(u.r.ops->read_group(&u.r), kZtsSinglePeriod);
        // A member that keeps its group keeps its series: nothing is
        // accumulated again.
        ASSERT_EQ(u.r.ops->accum_var(&u.r, 1, 0, 0, 0, 1), 0);
        EXPECT_TRUE(same(u.series(1), {5}));
    });
}

// Days since 1 January 1960 of a calendar date.
int64_t day(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // Subtracts two sys_days values, so dates before 1960 come out negative; day(2021, 1, 1) is
    // 22281, that is 61 years of 365 days plus the 16 leap days from 1960 to 2020.
    return (sys_days{year{y} / month{m} / d} - sys_days{year{1960} / January / 1}).count();
}

// Monthly rows of 2021 as "g,t,value" lines.
std::string rows(int g, const std::vector<std::pair<int64_t, int>>& at) {
    std::string out;
    // Each pair becomes one line with the day count written as an integer; an empty list gives an
    // empty string.
    for (const auto& [t, v] : at) out += std::to_string(g) + "," + std::to_string(t) + "," + std::to_string(v) + "\n";
    return out;
}

std::string primary_2021(int g) {
    std::vector<std::pair<int64_t, int>> at;
    // The first day of each month from January to June 2021, with the month number as the value,
    // so the primary's series reads 1 to 6 in every group.
    for (unsigned m = 1; m <= 6; ++m) at.emplace_back(day(2021, m, 1), static_cast<int>(m));
    return rows(g, at);
}

// A member's group of one period is compared with the primary like any
// other: its alignment is its own, not the previous group's, and in a
// first group it is not refused.
TEST_F(Multi, AMemberGroupOfOnePeriodIsAlignedAfresh) {
    write("p", "g,t,x\n" + primary_2021(1) + primary_2021(2));
    // The second data set's group 1 covers March to May; its group 2 has two rows, on 1 and 15
    // February, which fall in a single period.
    write("q", "g,t,y\n" + rows(1, {{day(2021, 3, 1), 3}, {day(2021, 4, 1), 4}, {day(2021, 5, 1), 5}}) +
                   rows(2, {{day(2021, 2, 1), 400}, {day(2021, 2, 15), 1}}));
    write("p1", "g,t,x\n" + primary_2021(1));
    write("q1", "g,t,y\n" + rows(1, {{day(2021, 2, 1), 400}, {day(2021, 2, 15), 1}}));
    in_step([&] {
        Pair u;
        u.open("p", "q", {"g"});
        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        // kAccTotal adds up a period's rows, which is how February's 400 and 1 become the 401 read
        // below.
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, i), 0);
        EXPECT_TRUE(same(u.series(1), {M, M, 3, 4, 5, M}));

        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        // The one-period group is aligned on its own dates: February is one period after January,
        // offset 1, and four before June, offset -4, not the 2 and -1 the group before had.
        EXPECT_EQ(u.member(1)->member_start_offset, 1);
        EXPECT_EQ(u.member(1)->member_end_offset, -4);
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, i), 0);
        // Pre-filled with -7.0 so the test shows that get_series writes all six slots, with M
        // where the member has no period.
        std::vector<double> got(6, -7.0);  // what a caller's buffer held
        ASSERT_EQ(u.r.ops->get_series(&u.r, 1, got.data()), 0);
        EXPECT_TRUE(same(got, {M, 401, M, M, M, M}));
        EXPECT_TRUE(same(u.series(0), {1, 2, 3, 4, 5, 6}));

        // A second reader over p1 and q1 puts the one-period group first, where it is aligned and
        // read like any other instead of being refused.
        Pair v;
        v.open("p1", "q1", {"g"});
        ASSERT_EQ(v.r.ops->by_step(&v.r), 1);
        ASSERT_EQ(v.r.ops->read_group(&v.r), 0);
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(v.r.ops->accum_var(&v.r, kAccTotal, 0, 0, 0, i), 0);
        EXPECT_TRUE(same(v.series(1), {M, 401, M, M, M, M}));
    });
}

}  // namespace
}  // namespace qor::readertest
