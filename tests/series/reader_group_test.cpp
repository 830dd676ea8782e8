// The single-data-set reader driven as a library user drives it: set-up,
// BY groups read into raw values and an axis, series accumulated and read
// back, the axis extended; and its settings and BY coupling.
#include <gtest/gtest.h>

#include <algorithm>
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

// Each test gets its own session over a fresh WORK directory through the fixture's SetUp and
// TearDown, so data sets written by one test are never seen by another.
class Group : public ReaderTest {};

// A reader of one data set set up the way the library's user does it.
struct Use {
    // The data set being read; null until open runs, and every later call of the reader is made
    // against it.
    HostDataSet* h = nullptr;
    // Filled from h by ztsdsinit and then handed to ZTSInCreate, which builds the reader over it.
    DataSetPart part{};
    ZTSInput r{};
    // One entry per requested variable, sized before set_vars receives its data pointer; the
    // reader writes per-item results such as missing counts and first and last rows into it, which
    // the tests then read back.
    std::vector<ZTSInputVar> items;
    // Room for four BY column numbers; open copies the looked-up columns here so set_vars gets a
    // pointer that outlives the local vector.
    int32_t by[4] = {};

    // Looks the name up in this reader's data set; an unknown name records a test failure and
    // yields 0.
    int32_t var(const char* name) const { return readertest::var(h, name); }

    // Opens the member and prepares the reader up to (not including) the
    // work files and the set-up.
    void open(const char* member, std::vector<const char*> vars, const char* id, const char* interval,
              std::vector<const char*> by_vars = {}) {
        h = kernel::dataset::open_name(member, kernel::dataset::Mode::Input);
        ASSERT_NE(h, nullptr);
        // The allocator must be attached before ZTSInCreate, which returns 0 on success and leaves
        // r.ops usable from then on.
        ztsdsinit(&part, h);
        ZTSInSetAllocator(&r, host::host_pool_new(0, 1024, 6));
        ASSERT_EQ(ZTSInCreate(&r, &part, 0, nullptr), 0);
        // BY columns are registered on the data set itself first, then passed to the reader
        // through set_vars below.
        if (!by_vars.empty()) {
            std::vector<int32_t> cols;
            for (const char* b : by_vars) cols.push_back(var(b));
            ASSERT_EQ(kernel::dataset::set_by(h, cols.data(), static_cast<int32_t>(cols.size()), false), 0);
            for (std::size_t i = 0; i < cols.size(); ++i) by[i] = cols[i];
        }
        // Sized before the pointer is handed over; a later resize could move the storage the
        // reader writes into.
        items.resize(vars.size());
        // With no BY variables the count is 0 and a null pointer is passed instead of the empty
        // array.
        r.ops->set_vars(&r, static_cast<int32_t>(by_vars.size()), by_vars.empty() ? nullptr : by,
                        static_cast<int32_t>(items.size()), items.data());
        // Each item i is bound with role 1 to the named variable of this data set; the
        // CutDatesAndEnds test relies on that role.
        for (std::size_t i = 0; i < vars.size(); ++i)
            ASSERT_EQ(r.ops->add_var(&r, static_cast<int32_t>(i), 1, h, var(vars[i]), 0, 0), 0);
        r.ops->set_num_vars(&r, 0);
        void* handle = h;
        // set_id_var takes the address of the handle; -1 means no ID variable, and the
        // ItemsAndLookUps test shows 0 also leaves none.
        r.ops->set_id_var(&r, &handle, id != nullptr ? var(id) : -1);
        // Left zeroed when no interval is named, and the tests without an interval show rows then
        // numbered 1, 2, 3 and so on.
        IntervalDesc d{};
        if (interval != nullptr) {
            ASSERT_EQ(zintparse(interval, -1, &d), 0);
        }
        r.ops->set_interval(&r, &d);
        // Alignment 'B', total accumulation, and START, END and cut date all missing with flag 0:
        // the defaults that single tests override between open and ready.
        r.ops->set_align(&r, 'B');
        r.ops->set_accumulate(&r, kAccTotal);
        r.ops->set_start(&r, M, 0);
        r.ops->set_end(&r, M, 0);
        r.ops->set_cut_date(&r, M, 0);
    }
    // Kept apart from open so a test can change settings, or fault the memory, before the work
    // files are opened and the set-up runs.
    void ready() {
        ASSERT_EQ(r.ops->open_work(&r), 0);
        ASSERT_EQ(r.ops->setup(&r), 0);
    }
    std::vector<double> axis() const {
        // Copies only period_count values; extend can write further values past that count without
        // changing it.
        return std::vector<double>(r.axis.values, r.axis.values + r.axis.period_count);
    }
    // The output is sized by the current period count; in these tests, series i is the i-th
    // accum_var call made for the current group.
    std::vector<double> series(int32_t i) {
        std::vector<double> v(static_cast<std::size_t>(ZTSInPeriodCount(&r)));
        EXPECT_EQ(r.ops->get_series(&r, i, v.data()), 0);
        return v;
    }
    // row_addr gives a pointer to item i's raw values, one per row of the group (raw_width of
    // them); a null pointer gives an empty vector.
    std::vector<double> raw(int32_t i) {
        double* p = nullptr;
        EXPECT_EQ(r.ops->row_addr(&r, i, &p), 0);
        return p != nullptr ? std::vector<double>(p, p + r.raw_width) : std::vector<double>{};
    }
};

TEST_F(Group, DaysWithAGapMakeFourPeriods) {
    // Days 1, 2 and 4 give periods 1 to 4 with day 3 empty; the y value 1e200 is beyond the bound.
    write("d", "day,x,y\n1,10,1\n2,20,1e200\n4,40,.\n");
    in_step([&] {
        Use u;
        u.open("d", {"x", "y"}, "day", "DAY");
        u.ready();
        // by_step must come before each read_group; it returns 1 when a new group starts and 0
        // when there is none.
        EXPECT_EQ(u.r.ops->by_step(&u.r), 1);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        EXPECT_EQ(u.r.rows, 3);
        EXPECT_EQ(u.r.first_period, 1);
        EXPECT_EQ(u.r.last_period, 4);
        EXPECT_TRUE(same(u.axis(), {1, 2, 3, 4}));
        // The value beyond the bound is stored as missing and counted.
        EXPECT_TRUE(same(u.raw(1), {1, M, M}));
        // Two missing values: the '.' on day 4 and the 1e200 on day 2, which is stored as missing.
        EXPECT_EQ(u.items[1].missing, 2);
        EXPECT_EQ(u.r.beyond_bound, 1);
        EXPECT_EQ(u.items[0].first_row, 0);
        EXPECT_EQ(u.items[0].last_row, 2);
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, 0), 0);
        // Here the constant -5 replaces both the stored missing values and the empty period: y
        // becomes 1, -5, -5, -5.
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 1, -5, 0, 1), 0);  // a constant fills the gaps
        EXPECT_TRUE(same(u.series(0), {10, 20, M, 40}));
        EXPECT_TRUE(same(u.series(1), {1, -5, -5, -5}));
        std::vector<double> row(3);
        // read_row returns item 0's raw row values (10, 20, 40), not per-period series values, so
        // the gap on day 3 does not show.
        EXPECT_EQ(u.r.ops->read_row(&u.r, 0, row.data()), 0);
        EXPECT_TRUE(same(row, {10, 20, 40}));
        EXPECT_EQ(u.r.ops->read_row(&u.r, -1, row.data()), kZtsBadCall);
        EXPECT_EQ(u.r.ops->by_step(&u.r), 0);  // no second group
    });
}

TEST_F(Group, HelpersOutsideTheTable) {
    write("d", "day,x,y\n1,10,.\n2,20,2\n4,40,4\n");
    in_step([&] {
        Use u;
        u.open("d", {"x", "y"}, "day", "DAY");
        u.ready();
        u.r.ops->by_step(&u.r);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        double column[2];
        // Row numbers here start at 1, so 2 is the second data row and 0 is refused with
        // kZtsBadCall.
        ASSERT_EQ(ZTSInGetColumn(&u.r, 2, column), 0);  // the second row across the items
        EXPECT_TRUE(same({column[0], column[1]}, {20, 2}));
        EXPECT_EQ(ZTSInGetColumn(&u.r, 0, column), kZtsBadCall);
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, i), 0);
        // Period 1 across both series: x gives 10 and y gives missing, because its first row holds
        // '.'.
        ASSERT_EQ(ZTSInGetAccColumn(&u.r, 1, column), 0);  // the first period of every series
        EXPECT_TRUE(same({column[0], column[1]}, {10, M}));
        // Summarises the accumulated y series over periods 0 to 3: two non-missing values, 2 and
        // 4, sum 6. After this call first_row and last_row count periods: day 2 is period 1 and
        // day 4 is period 3.
        ASSERT_EQ(ZTSInVarSummary(&u.r, &u.items[1]), 0);
        EXPECT_EQ(u.items[1].summary.nonmissing, 2);
        EXPECT_EQ(u.items[1].summary.sum, 6);
        EXPECT_EQ(u.items[1].first_row, 1);  // one leading missing period
        EXPECT_EQ(u.items[1].last_row, 3);
        EXPECT_EQ(u.items[1].first_time, 2);
        SeriesAxis axis{};
        // The copy carries its own values, point count and interval, so it can be checked apart
        // from the reader.
        ASSERT_EQ(ZTSInCopyAxis(&u.r, &axis), 0);
        EXPECT_TRUE(same(std::vector<double>(axis.values, axis.values + axis.points), {1, 2, 3, 4}));
        EXPECT_EQ(axis.interval.desc.kind, kIntDay);
        SeriesAxis built{};
        built.first_value = 31;
        const IntervalDesc month = u.r.tid.interval;
        IntervalDesc m{};
        ASSERT_EQ(zintparse("MONTH", -1, &m), 0);
        // Counting days from 1 January 1960, as the monthly test below does, 31 is 1 February
        // 1960; the leap February puts the next month start at 60 and 1 April at 91.
        ASSERT_EQ(ztsbuildaxis(3, 31, &m, u.r.allocator, &built), 0);
        EXPECT_TRUE(same(std::vector<double>(built.values, built.values + built.points), {31, 60, 91}));
        // A missing first value or a count of 0 makes ztsbuildaxis return 1 without building.
        EXPECT_EQ(ztsbuildaxis(3, M, &month, u.r.allocator, &built), 1);
        EXPECT_EQ(ztsbuildaxis(0, 31, &month, u.r.allocator, &built), 1);
    });
}

TEST_F(Group, CutDatesAndEnds) {
    write("d", "day,x\n1,1\n2,2\n4,4\n");
    struct Case {
        double cut;
        int32_t end_offset, count;
    };
    // Cut at day 3: the four periods remain and the last two are cut (end offset -2). Cut at day
    // 9: the axis runs to day 8, four periods past the last row, giving eight periods.
    const Case cases[] = {{3, -2, 4}, {9, 4, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        in_step([&] {
            Use u;
            u.open("d", {"x"}, "day", "DAY");
            u.r.ops->set_cut_date(&u.r, c.cut, 1);
            u.ready();
            u.r.ops->by_step(&u.r);
            ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
            EXPECT_EQ(u.r.end_offset, c.end_offset);
            EXPECT_EQ(ZTSInPeriodCount(&u.r), c.count);
            // A role-1 item loses the periods from the cut date on, after
            // the replacement (which therefore never fills them).
            ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, kReplacePrevious, 0, 0, 0), 0);
            const std::vector<double> got = u.series(0);
            if (c.end_offset < 0) EXPECT_TRUE(same(got, {1, 2, M, M}));
            else EXPECT_TRUE(same(got, {1, 2, 2, 4, 4, 4, 4, 4}));
        });
    }
}

TEST_F(Group, StartEndAndShortGroups) {
    write("d", "day,x\n1,1\n2,2\n4,4\n");
    in_step([&] {
        Use u;
        u.open("d", {"x"}, "day", "DAY");
        // START at day 10 with flag 1 drops all three rows, so read_group reports kZtsNoRows and
        // no series can be read.
        u.r.ops->set_start(&u.r, 10, 1);  // every row before START
        u.ready();
        u.r.ops->by_step(&u.r);
        EXPECT_EQ(u.r.ops->read_group(&u.r), kZtsNoRows);
        double out[1];
        EXPECT_EQ(u.r.ops->get_series(&u.r, 0, out), kZtsNoPeriods);
    });
    write("one", "day,x\n5,1\n");
    in_step([&] {
        Use u;
        u.open("one", {"x"}, "day", "DAY");
        u.ready();
        u.r.ops->by_step(&u.r);
        // A single row gives kZtsSinglePeriod, a non-zero result that still builds the one-point
        // axis.
        EXPECT_EQ(u.r.ops->read_group(&u.r), kZtsSinglePeriod);
        EXPECT_TRUE(same(u.axis(), {5}));
    });
}

TEST_F(Group, WithoutIntervalRowsAreNumberedAndTheAxisExtends) {
    write("d", "x\n1\n2\n3\n4\n5\n");
    in_step([&] {
        Use u;
        u.open("d", {"x"}, nullptr, nullptr);
        u.ready();
        u.r.ops->by_step(&u.r);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        EXPECT_EQ(u.r.first_period, 1);
        EXPECT_TRUE(same(u.axis(), {1, 2, 3, 4, 5}));
        // Two extra axis points follow 5 with a step of one, while the period count stays at five.
        ASSERT_EQ(u.r.ops->extend(&u.r, 2), 0);
        EXPECT_EQ(u.r.axis.values[5], 6);
        EXPECT_EQ(u.r.axis.values[6], 7);
        EXPECT_EQ(ZTSInPeriodCount(&u.r), 5);
    });
}

// An ID variable without an interval: each row is its own period in row
// order, whatever the gaps between the time values.
TEST_F(Group, WithAnIdButNoIntervalEachRowIsItsOwnPeriod) {
    // Days 3, 7 and 9 are separated by gaps, yet with no interval they take periods 2, 3 and 4 in
    // row order.
    write("d", "day,x\n1,10\n2,20\n3,30\n7,70\n9,90\n");
    in_step([&] {
        Use u;
        u.open("d", {"x"}, "day", nullptr);
        u.ready();
        u.r.ops->by_step(&u.r);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        EXPECT_EQ(ZTSInPeriodCount(&u.r), 5);
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, 0), 0);
        EXPECT_TRUE(same(u.series(0), {10, 20, 30, 70, 90}));
        EXPECT_EQ(std::vector<int32_t>(u.r.row_periods, u.r.row_periods + 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    });
}

TEST_F(Group, ExtendingFromADateAndTheCustomCaseWithoutAStart) {
    write("d", "day,x\n1,1\n2,2\n4,4\n");
    in_step([&] {
        Use u;
        u.open("d", {"x"}, "day", "DAY");
        u.ready();
        u.r.ops->by_step(&u.r);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        // On a day axis ending at 4, the added points continue with 5 and 6.
        ASSERT_EQ(u.r.ops->extend(&u.r, 2), 0);
        EXPECT_EQ(u.r.axis.values[4], 5);
        EXPECT_EQ(u.r.axis.values[5], 6);
    });
    in_step([&] {
        // A custom interval, an ID variable, no END, no cut date and nothing
        // on the axis yet: no earlier period to go on from.
        ZTSInput r{};
        ZTSInSetAllocator(&r, host::host_pool_new(0, 1024, 6));
        // Only the fields the comment lists are set: interval kind, ID variable, and END and cut
        // date left missing.
        r.tid.interval.kind = kIntCustom;
        r.tid.id_var = 1;
        r.end = M;
        r.cut_date = M;
        EXPECT_EQ(ZTSInExtend(&r, 2), kZtsExtendMissing);
    });
}

TEST_F(Group, LaterLargerGroupsAndInterleavedReadsKeepEverySeries) {
    // Group A has 2 rows and 2 periods, group B 5 rows over 6 periods.
    write("g", "k,day,x,y,z\n1,1,1,10,100\n1,2,2,20,200\n2,1,3,30,300\n2,2,4,40,400\n2,3,5,50,500\n2,5,6,60,600\n"
               "2,6,7,70,700\n");
    in_step([&] {
        Use u;
        u.open("g", {"x", "y", "z"}, "day", "DAY", {"k"});
        u.ready();
        // by_step returns 1 for each new value of the first BY variable.
        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, i), 0);
        EXPECT_TRUE(same(u.series(2), {100, 200}));
        EXPECT_TRUE(same(u.raw(0), {1, 2}));

        ASSERT_EQ(u.r.ops->by_step(&u.r), 1);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        // Days 1, 2, 3, 5 and 6 give six periods, with day 4 empty, which is why M appears fourth
        // in each series.
        EXPECT_EQ(ZTSInPeriodCount(&u.r), 6);
        // The caches were sized for group A; they grow for group B.
        EXPECT_TRUE(same(u.raw(1), {30, 40, 50, 60, 70}));
        // Accumulate 0 and 1, read 0 back, accumulate 2: series 1 is intact.
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, 0), 0);
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, 1), 0);
        EXPECT_TRUE(same(u.series(0), {3, 4, 5, M, 6, 7}));
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, 2), 0);
        EXPECT_TRUE(same(u.series(1), {30, 40, 50, M, 60, 70}));
        EXPECT_TRUE(same(u.series(2), {300, 400, 500, M, 600, 700}));
        // The series read after release still match the values read before it.
        EXPECT_EQ(u.r.ops->release(&u.r), 0);
        EXPECT_TRUE(same(u.series(0), {3, 4, 5, M, 6, 7}));
        EXPECT_EQ(u.r.ops->by_step(&u.r), 0);
    });
}

// Daily rows into months, against a per-month reference from <chrono>.
TEST_F(Group, DailyRowsAccumulateIntoMonths) {
    using namespace std::chrono;
    // Day values are counted from 1 January 1960; the expected month starts below use the same
    // count.
    const sys_days epoch = sys_days(year(1960) / January / 1);
    const sys_days from = sys_days(year(2023) / November / 20);
    std::string csv = "day,x\n";
    std::vector<std::vector<double>> per(5);
    const year_month first(year(2023), November);
    // 120 days from 20 November 2023 end in March 2024, five calendar months; per[m] gathers each
    // month's values for the reference.
    for (int i = 0; i < 120; ++i) {
        const sys_days d = from + days(i);
        // Values are whole numbers minus 0.5, so sums and midpoint averages are exact in double
        // and EXPECT_EQ can compare them directly.
        const double x = (i * 37 % 23) - 5.5;
        csv += std::to_string((d - epoch).count()) + "," + std::to_string(x) + "\n";
        const year_month_day ymd(d);
        // Month index from November 2023: November gives 0 and March 2024 gives 4.
        per[static_cast<std::size_t>((year_month(ymd.year(), ymd.month()) - first).count())].push_back(x);
    }
    write("daily", csv);
    in_step([&] {
        Use u;
        u.open("daily", {"x"}, "day", "MONTH");
        u.ready();
        u.r.ops->by_step(&u.r);
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        ASSERT_EQ(ZTSInPeriodCount(&u.r), 5);
        EXPECT_EQ(u.r.axis.values[0], (sys_days(year(2023) / November / 1) - epoch).count());
        EXPECT_EQ(u.r.axis.values[4], (sys_days(year(2024) / March / 1) - epoch).count());
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccTotal, 0, 0, 0, 0), 0);
        // Three accumulations of the same item fill series 0, 1 and 2 in call order: total, median
        // and count.
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccMedian, 0, 0, 0, 0), 0);
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccN, 0, 0, 0, 0), 0);
        const std::vector<double> total = u.series(0), median = u.series(1), n = u.series(2);
        for (std::size_t m = 0; m < 5; ++m) {
            std::vector<double> v = per[m];
            double sum = 0;
            for (double x : v) sum += x;
            std::sort(v.begin(), v.end());
            const std::size_t h = v.size() / 2;
            EXPECT_EQ(total[m], sum) << m;
            // With an even count, the median is the mean of the two middle sorted values.
            EXPECT_EQ(median[m], v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) * 0.5) << m;
            EXPECT_EQ(n[m], static_cast<double>(v.size())) << m;
        }
    });
}

TEST_F(Group, DuplicateTimesUnderNone) {
    // Two rows on day 1: under no accumulation, period 1 becomes the special missing .D and day 2
    // keeps 3.
    write("dup", "day,x\n1,1\n1,2\n2,3\n");
    in_step([&] {
        Use u;
        u.open("dup", {"x"}, "day", "DAY");
        u.r.ops->set_accumulate(&u.r, kAccNone);
        u.ready();
        u.r.ops->by_step(&u.r);
        // A standard interval does not refuse duplicates: they become .D.
        ASSERT_EQ(u.r.ops->read_group(&u.r), 0);
        ASSERT_EQ(u.r.ops->accum_var(&u.r, kAccNone, 0, 0, 0, 0), 0);
        EXPECT_TRUE(same(u.series(0), {MissingValue::letter('D'), 3}));
    });
}

// Attributes served by the test instead of the kernel.
struct FakeAttrs {
    static inline int64_t obs3 = 0, obs2 = 0;
    static inline int32_t readable = 1, inexact = 0;
    // Counts are written as 8 bytes and flags as 4; any other code gets 4 zero bytes, and the call
    // always returns 0.
    static int32_t attr(void*, int32_t code, void* out) {
        switch (code) {
        case kAttrObsCount: std::memcpy(out, &obs3, 8); break;
        case kAttrObsCount2: std::memcpy(out, &obs2, 8); break;
        case kAttrReadable: std::memcpy(out, &readable, 4); break;
        case kAttrCountInexact: std::memcpy(out, &inexact, 4); break;
        default: std::memset(out, 0, 4);
        }
        return 0;
    }
};

TEST_F(Group, RowsPerBlock) {
    struct Case {
        int64_t obs3, obs2;
        int32_t inexact, by, readable, rows;
    };
    // Each case sets obs3, obs2, inexact, BY count and readable, then the expected rows per block:
    // an exact 120000 without BY gives 120000, with one BY variable 16384, and readable 2 gives
    // -1.
    const Case cases[] = {
        {0, 120000, 0, 0, 1, 120000}, {0, 120000, 0, 1, 1, 16384}, {300000000, 0, 0, 0, 1, 4096},
        {-1, -1, 1, 0, 1, 16384},     {-1, -1, 0, 0, 1, 4096},     {1, 0, 0, 0, 1, 4096},
        {50, 0, 1, 0, 1, 50},         {50, 0, 0, 0, 2, -1},
    };
    s->provide<svc::host_ds_attr>(&FakeAttrs::attr);
    int h = 0;
    for (const auto& c : cases) {
        FakeAttrs::obs3 = c.obs3;
        FakeAttrs::obs2 = c.obs2;
        FakeAttrs::inexact = c.inexact;
        FakeAttrs::readable = c.readable;
        ZTSInput r{};
        // The handle only has to point at something; the fake attributes ignore it.
        r.ds.request.handle = &h;
        r.by_count = c.by;
        EXPECT_EQ(ZTSInBlockSize(&r), c.rows) << c.obs3 << " " << c.obs2;
    }
}

TEST_F(Group, SetUpWithoutSequentialReadingLeavesNoNegativeBlock) {
    write("d", "day,x\n1,1\n");
    in_step([&] {
        Use u;
        u.open("d", {"x"}, "day", "DAY");
        ASSERT_EQ(u.r.ops->open_work(&u.r), 0);
        // Installed after open_work so only the set-up sees readable 2; the static is reset at the
        // end because it persists into later tests.
        FakeAttrs::readable = 2;
        s->provide<svc::host_ds_attr>(&FakeAttrs::attr);
        EXPECT_EQ(u.r.ops->setup(&u.r), kZtsNoPeriods);
        // The set-up reports kZtsNoPeriods and leaves the block size at 0, not the -1 that
        // ZTSInBlockSize gives for the same attribute.
        EXPECT_EQ(u.r.rows_per_block, 0);
        FakeAttrs::readable = 1;
    });
}

TEST_F(Group, SetUpFaults) {
    write("d", "day,x\n1,1\n");
    in_step([&] {
        Use u;
        u.open("d", {"x"}, "day", "DAY");
        // The first allocation in the set-up is the value array; the case below fails the second,
        // the row times.
        s->memory().fail_nth(1);  // the value array
        EXPECT_EQ(u.r.ops->setup(&u.r), kZtsNoMemory);
    });
    in_step([&] {
        Use u;
        u.open("d", {"x"}, "day", "DAY");
        u.items[0].var = 99;  // no such variable: the binding is refused
        EXPECT_EQ(u.r.ops->setup(&u.r), kZtsKernelRefused);
        // After the refused binding no cursor is left on the reader.
        EXPECT_EQ(u.r.ds.cursor, nullptr);
    });
    in_step([&] {
        Use u;
        u.open("d", {"x"}, "day", "DAY");
        s->memory().fail_nth(2);  // the row times
        EXPECT_EQ(u.r.ops->setup(&u.r), kZtsNoMemory);
    });
}

TEST_F(Group, ItemsAndLookUps) {
    write("d", "day,a,b,c\n1,1,2,3\n");
    in_step([&] {
        Use u;
        // Items 0 and 2 both bind a; item 1 binds b, and items 1 and 2 are then given role 2.
        u.open("d", {"a", "b", "a"}, "day", "DAY");
        const int32_t a = u.var("a");
        u.items[1].role = 2;
        u.items[2].role = 2;
        // find_var returns an item's position plus one, or 0: the first a is item 0 (1), the
        // role-2 a is item 2 (3), and searching from 2 finds none.
        EXPECT_EQ(u.r.ops->find_var(&u.r, -1, u.h, a, 0), 1);
        EXPECT_EQ(u.r.ops->find_var(&u.r, -1, u.h, a, 2), 3);
        EXPECT_EQ(u.r.ops->find_var(&u.r, 2, u.h, a, 2), 0);
        int other = 0;
        // A handle that is not the bound data set matches nothing, and add_var refuses it.
        EXPECT_EQ(u.r.ops->find_var(&u.r, -1, &other, a, 0), 0);
        EXPECT_EQ(u.r.ops->add_var(&u.r, 0, 1, &other, a, 0, 0), kZtsBadCall);
        EXPECT_EQ(std::string(u.items[1].name.text, static_cast<std::size_t>(u.items[1].name.length)), "b");
        EXPECT_EQ(u.items[2].index_in_owner, 2);
        EXPECT_EQ(u.r.ops->is_id_var(&u.r, nullptr, u.var("day")), 1);
        // Variable 0 names no ID variable.
        void* handle = u.h;
        u.r.ops->set_id_var(&u.r, &handle, 0);
        EXPECT_EQ(u.r.tid.id_kind, 0);
    });
}

TEST_F(Group, ByCouplingOfTwoReaders) {
    // p has BY variables region and store, while q has only region.
    write("p", "region,store,day,x\n1,1,1,1\n1,2,1,2\n2,1,1,3\n");
    write("q", "region,day,y\n1,1,10\n2,1,30\n");
    write("r", "store,day,y\n1,1,10\n");
    in_step([&] {
        Use p, q;
        p.open("p", {"x"}, "day", "DAY", {"region", "store"});
        q.open("q", {"y"}, "day", "DAY");
        // Partial: region is found, store is not.
        EXPECT_EQ(q.r.ops->adopt_by_vars(&q.r, &p.r, 0), kZtsByVarMissing);
        EXPECT_EQ(std::string(q.r.failure_name.text, static_cast<std::size_t>(q.r.failure_name.length)), "store");
        EXPECT_EQ(q.r.failure_ds, &q.r.ds);
        ASSERT_EQ(q.r.ops->adopt_by_vars(&q.r, &p.r, 1), 0);
        EXPECT_EQ(q.r.by_count, 1);
        EXPECT_EQ(q.r.ops->adopt_by_vars(&q.r, &p.r, 1), kZtsBadCall);  // already set

        p.ready();
        q.ready();
        ASSERT_EQ(p.r.ops->by_step(&p.r), 1);
        EXPECT_EQ(q.r.ops->match_by(&q.r, &p.r), 0);
        ASSERT_EQ(q.r.ops->read_group(&q.r), kZtsSinglePeriod);
        // The primary moves to store 2 of region 1 (step result 2): the
        // secondary with one BY variable keeps its group (rewound).
        ASSERT_EQ(p.r.ops->by_step(&p.r), 2);
        EXPECT_EQ(q.r.ops->match_by(&q.r, &p.r), 0);
        EXPECT_EQ(q.r.match_state, -1);
        ASSERT_EQ(q.r.ops->read_group(&q.r), kZtsSinglePeriod);
        EXPECT_TRUE(same(q.raw(0), {10}));
        ASSERT_EQ(p.r.ops->by_step(&p.r), 1);
        EXPECT_EQ(q.r.ops->match_by(&q.r, &p.r), 0);
        ASSERT_EQ(q.r.ops->read_group(&q.r), kZtsSinglePeriod);
        EXPECT_TRUE(same(q.raw(0), {30}));

        // A step result beyond this reader's BY count, with rows read: the
        // current group is kept (rewound).
        p.r.step_result = 3;
        q.r.by_count = 2;
        q.r.ops->match_by(&q.r, &p.r);
        EXPECT_EQ(q.r.match_state, -1);
    });
}

TEST_F(Group, StepExitsAndImport) {
    // The step's return code is 9999 when these calls are made on a blank reader.
    EXPECT_EQ(in_step([&] {
                  ZTSInput r{};
                  double* p = nullptr;
                  ztsGetAccVarPtr(&r, 0, &p);
              }),
              9999);
    EXPECT_EQ(in_step([&] {
                  ZTSInput r{};
                  ZTSIOImport(&r, nullptr);
              }),
              9999);
    in_step([&] {
        // A context list: one primary and three extras, one of which does
        // not take part.
        struct alignas(8) Item {
            uint8_t bytes[688];
        };
        std::vector<Item> list(4);
        alignas(8) uint8_t ctx[24] = {};
        const int32_t announced = 1;  // fewer than the list holds: the walk is bounded by the list
        std::memcpy(ctx + 8, &announced, 4);
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::memset(list[i].bytes, 0, sizeof list[i].bytes);
            const int32_t kind = i == 0 ? 1 : 2;
            const int32_t takes_part = i == 2 ? 0 : 1;
            std::memcpy(list[i].bytes + 16, &kind, 4);
            std::memcpy(list[i].bytes + 680, &takes_part, 4);
            // The last entry links back to the head slot in the context, which closes the ring.
            void* next = i + 1 < list.size() ? static_cast<void*>(list[i + 1].bytes) : static_cast<void*>(ctx + 16);
            std::memcpy(list[i].bytes, &next, 8);
        }
        void* first = list[0].bytes;
        std::memcpy(ctx + 16, &first, 8);
        ZTSInput r{};
        ZTSInSetAllocator(&r, host::host_pool_new(0, 1024, 6));
        void* context = ctx;
        // Extras make a multi-data-set reader.
        EXPECT_EQ(ZTSIOImport(&r, &context), ZTSMultiInstall(&r, nullptr, 2, nullptr));
        // Only the primary: the single table.
        const int32_t two = 2;
        // After this, no extra takes part, so import falls back to the single-data-set operations.
        std::memcpy(list[1].bytes + 16, &two, 4);
        const int32_t zero = 0;
        std::memcpy(list[1].bytes + 680, &zero, 4);
        std::memcpy(list[3].bytes + 680, &zero, 4);
        EXPECT_EQ(ZTSIOImport(&r, &context), 0);
        ASSERT_NE(r.ops, nullptr);
        EXPECT_EQ(r.ops->setup, ZTSInSingleOps().setup);

        // Forty extras announced as one: the walk stops filling at the 32
        // places of its array.
        std::vector<Item> many(41);
        for (std::size_t i = 0; i < many.size(); ++i) {
            std::memset(many[i].bytes, 0, sizeof many[i].bytes);
            const int32_t kind = i == 0 ? 1 : 2;
            const int32_t takes_part = 1;
            std::memcpy(many[i].bytes + 16, &kind, 4);
            std::memcpy(many[i].bytes + 680, &takes_part, 4);
            void* next = i + 1 < many.size() ? static_cast<void*>(many[i + 1].bytes) : static_cast<void*>(ctx + 16);
            std::memcpy(many[i].bytes, &next, 8);
        }
        first = many[0].bytes;
        std::memcpy(ctx + 16, &first, 8);
        ZTSInput m{};
        ZTSInSetAllocator(&m, host::host_pool_new(0, 1024, 6));
        ASSERT_EQ(ZTSIOImport(&m, &context), 0);
        EXPECT_EQ(static_cast<ZTSMultiBlock*>(m.ops->multi)->extra_count, 32);
    });
}

}  // namespace
}  // namespace qor::readertest
