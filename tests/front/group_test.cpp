// The BY-group reader: rows through the record protocol, the time ID
// checks, the span with START=, END= and LEAD=, the axis values, memory
// failures, and the handler's BY loop over real groups.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "front/steps.h"
#include "group_fixture.h"
#include "host/text.h"
#include "kernel/memory.h"

namespace qor::front::testing {
namespace {

struct GroupSetup {
    const char* interval = "MONTH";   // null: no INTERVAL= (OBS)
    bool id = true;
    int vars = 1;
    double lead = -1;
    double start = -1;               // a date, or -1
    double end = -1;
    bool by = false;
    bool not_sorted = false;
    const ProcVariant* variant = &kKalmarks;
};

class GroupTest : public FrontTest {
protected:
    GroupTest() {
        kernel.vars[1] = {"SALES", "", "", 0};
        kernel.vars[2] = {"UNITS", "", "", 0};
        kernel.vars[5] = {"REGION", "", "", 0};
        kernel.vars[9] = {"DATE", "", "", 0};
        kernel.attrs[3] = 100;
    }

    // Runs the option driver and the input set-up over the fake data set.
    void prepare(const GroupSetup& s, int mode = 0) {
        variant = s.variant;
        stmt.data(&data_set.object);
        if (s.id) stmt.list(grammar::proc_slot::kId, {9});
        if (s.interval != nullptr) stmt.interval(s.interval);
        if (s.vars > 0)
            stmt.list(grammar::proc_slot::kVar, s.vars == 1 ? std::vector<int32_t>{1} : std::vector<int32_t>{1, 2});
        if (s.lead >= 0) stmt.number(grammar::proc_slot::kLead, s.lead);
        if (s.start >= 0) stmt.number(grammar::proc_slot::kStartDate, s.start);
        if (s.end >= 0) stmt.number(grammar::proc_slot::kEndDate, s.end);
        if (s.by) stmt.list(grammar::proc_slot::kBy, {5});
        if (s.not_sorted) stmt.flag(grammar::proc_flag::kNotSorted);
        ASSERT_EQ(opts(*variant), -1);
        ASSERT_EQ(exit_code([&] { procinput(state(), *variant); }), -1);
        install_fake_data_set(session, data_set, state(), mode);
    }

    // Reads group k of the fake data set; the step exit code or -1.
    int32_t read_group(std::size_t k) {
        data_set.group = k;
        data_set.next = 0;
        state().abort = 0;
        state().failed_bytes = 0;
        return exit_code([&] { procgroup(state(), *variant); });
    }

    std::vector<double> axis() {
        const RunState& st = state();
        return std::vector<double>(st.axis_values, st.axis_values + st.axis_points);
    }

    static std::vector<Row> monthly(int year, int month, int n) {
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) {
            const int m = month - 1 + i;
            rows.push_back({day(year + m / 12, m % 12 + 1, 15), {static_cast<double>(i)}});
        }
        return rows;
    }
    static std::vector<double> month_starts(int year, int month, int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            const int m = month - 1 + i;
            v.push_back(day(year + m / 12, m % 12 + 1, 1));
        }
        return v;
    }

    FakeDataSet data_set;
    const ProcVariant* variant = &kKalmarks;
};

TEST_F(GroupTest, LeadExtendsTheAxisPastTheLastRow) {
    data_set.groups = {monthly(2020, 1, 12)};
    prepare({.lead = 3});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 0);
    EXPECT_EQ(reader().rows, 12);
    EXPECT_EQ(state().axis_points, 15);
    EXPECT_EQ(reader().axis.period_count, 15);
    EXPECT_EQ(reader().axis.values, state().axis_values);
    EXPECT_EQ(axis(), month_starts(2020, 1, 15));
    EXPECT_EQ(reader().first_period, day(2020, 1, 1));
    EXPECT_EQ(reader().last_period, day(2020, 12, 1));
    EXPECT_EQ(reader().first_obs, 1);
    EXPECT_EQ(reader().last_obs, 12);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(state().rc, 0);
}

TEST_F(GroupTest, EveryReadPathGivesTheSameGroup) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        data_set = FakeDataSet{};
        data_set.groups = {monthly(2020, 1, 4)};
        stmt.reset();
        prepare({.vars = 2}, mode);
        EXPECT_EQ(read_group(0), -1);
        EXPECT_EQ(reader().rows, 4);
        EXPECT_EQ(axis(), month_starts(2020, 1, 4));
        EXPECT_EQ(data_set.reads, 4);
    }
    EXPECT_EQ(data_set.object.records_read, 4);  // counted by the kernel's status service
}

TEST_F(GroupTest, StartOnePeriodEarly) {
    data_set.groups = {monthly(2020, 1, 12)};
    prepare({.start = day(2019, 12, 10)});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(reader().start_offset, 1);
    EXPECT_EQ(state().axis_points, 13);
    EXPECT_EQ(axis(), month_starts(2019, 12, 13));
}

TEST_F(GroupTest, EndBeforeTheFirstRowLeavesEndsPeriodAlone) {
    data_set.groups = {monthly(2020, 1, 6)};
    prepare({.lead = 2, .end = day(2019, 10, 5)});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(reader().rows, 0);
    EXPECT_EQ(messages(), (Messages{{1023, 490}}));
    // The smallest time still counts the filtered rows: three periods from
    // END's period (October 2019) to the first row's (January 2020).
    EXPECT_EQ(reader().start_offset, 3);
    EXPECT_EQ(state().axis_points, 3);
    EXPECT_EQ(axis(), month_starts(2019, 10, 3));
    EXPECT_EQ(state().abort, 0);
}

TEST_F(GroupTest, StartAfterTheLastRowLeavesStartsPeriodAlone) {
    data_set.groups = {monthly(2020, 1, 3)};
    prepare({.start = day(2020, 6, 20)});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(reader().rows, 0);
    EXPECT_EQ(reader().end_offset, 3);  // March to June
    EXPECT_EQ(reader().start_offset, -5);
    EXPECT_EQ(axis(), month_starts(2020, 6, 1));
}

TEST_F(GroupTest, RowsOutsideStartAndEndStillBuildTheAxis) {
    data_set.groups = {monthly(2020, 1, 3)};
    prepare({.start = day(2021, 1, 1), .end = day(2021, 3, 31), .variant = &kVeldranix});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(messages(), (Messages{{743, 3025}, {779, 490}}));
    EXPECT_EQ(axis(), month_starts(2021, 1, 3));
}

TEST_F(GroupTest, MissingIdBetweenGoodRowsIsSkippedWithAWarning) {
    auto rows = monthly(2020, 1, 4);
    rows.insert(rows.begin() + 2, Row{MissingValue::ordinary(), {7}});
    data_set.groups = {rows};
    prepare({});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(reader().rows, 4);
    EXPECT_EQ(state().rc, 4);
    EXPECT_EQ(state().abort, 0);
    const auto* m = find(1023, 5);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->values.size(), 3u);
    EXPECT_EQ(m->values[0].s, "DATE");
    EXPECT_EQ(m->values[1].i, 3);  // the observation number
    EXPECT_EQ(m->values[2].s, "WORK.SALES");
    EXPECT_EQ(axis(), month_starts(2020, 1, 4));
}

TEST_F(GroupTest, VeldranixReportsTheGroupReadersMessagesInSet743) {
    data_set.groups = {{Row{day(2020, 1, 1), {1}}, Row{MissingValue::ordinary(), {2}}}};
    prepare({.variant = &kVeldranix});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(messages(), (Messages{{743, 5}}));
    EXPECT_EQ(state().rc, 4);
}

TEST_F(GroupTest, AllIdsMissingGivesNoAxisPoints) {
    data_set.groups = {{Row{MissingValue::ordinary(), {1}}, Row{MissingValue::letter('A'), {2}}}};
    prepare({.lead = 2});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().axis_points, 0);
    EXPECT_EQ(state().abort, 0);
    EXPECT_EQ(state().rc, 4);
    EXPECT_EQ(messages(), (Messages{{1023, 5}, {1023, 5}, {1023, 490}, {9011, 3}}));
}

TEST_F(GroupTest, RowsOutOfOrderFailTheGroup) {
    data_set.groups = {{Row{day(2020, 3, 1), {1}}, Row{day(2020, 1, 1), {2}}}};
    prepare({.variant = &kVeldranix});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 1);
    EXPECT_EQ(state().rc, 1008);
    const auto* m = find(882, 1024);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->values.size(), 3u);
    EXPECT_EQ(m->values[0].s, "DATE");
    EXPECT_EQ(m->values[1].s.substr(0, 4), "WORK");
    EXPECT_EQ(m->values[2].s, "SALES");
}

TEST_F(GroupTest, RowsOutOfOrderWithBy) {
    data_set.groups = {{Row{day(2020, 3, 1), {1}}, Row{day(2020, 1, 1), {2}}}};
    prepare({.by = true});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().rc, 108);
}

TEST_F(GroupTest, FailedIntervalCountBetweenRows) {
    // Day numbers far past the valid range cannot be counted.
    data_set.groups = {{Row{1e9, {1}}, Row{1e9 + 1, {2}}}};
    prepare({.interval = "DAY", .by = true});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().rc, 108);
    EXPECT_EQ(state().abort, 1);
    const auto* m = find(1023, 8);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->values.size(), 4u);
    EXPECT_EQ(m->values[1].f, 1e9 + 1);
    EXPECT_EQ(m->values[2].i, 2);
}

TEST_F(GroupTest, ARowTooFarFromTheOthersFailsTheGroup) {
    // 3e9 seconds from the first row: more periods than 32 bits hold.
    data_set.groups = {{Row{0, {1}}, Row{60, {1}}, Row{3e9, {1}}}};
    prepare({.interval = "SECOND"});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 1);
    EXPECT_EQ(state().rc, 1008);
    // The note after it names the variable and the interval.
    EXPECT_EQ(messages(), (Messages{{882, 1004}, {9011, 5}}));
    EXPECT_NE(session.log().messages().back().text.find("DATE and the interval SECOND"), std::string::npos)
        << session.log().messages().back().text;
}

TEST_F(GroupTest, ASpanThatCannotBeCountedFailsTheGroup) {
    // START= before the first valid day: the periods up to the data cannot
    // be counted, so there is no axis (not a single point).
    data_set.groups = {{Row{100, {1}}, Row{101, {2}}}};
    prepare({.interval = "DAY", .start = 0, .by = true});
    state().start_value = -1e7;
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 1);
    EXPECT_EQ(state().rc, 108);
    EXPECT_EQ(state().axis_points, 0);
    EXPECT_EQ(messages(), (Messages{{882, 1016}}));
}

TEST_F(GroupTest, StartAndEndWithoutAnIdStatementPlayNoPart) {
    data_set.groups = {{Row{0, {1}}, Row{0, {2}}}};
    prepare({.interval = nullptr, .id = false});
    state().start_kind = 'd';
    state().start_value = 21915;
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(axis(), (std::vector<double>{1, 2}));
}

TEST_F(GroupTest, RepeatsAndGapsOnADailyAxis) {
    data_set.groups = {{Row{1, {1}}, Row{2, {1}}, Row{2, {1}}, Row{4, {1}}}};
    prepare({.interval = "DAY"});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(reader().repeats, 1);
    EXPECT_EQ(reader().gaps, 1);
    // The gaps, then the repeated value 2 (its second row is not used).
    EXPECT_EQ(messages(), (Messages{{882, 1021}, {9027, 5}}));
    EXPECT_EQ(state().abort, 0);
    EXPECT_EQ(axis(), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(state().period_numbers, state().period_numbers + 4),
              (std::vector<int32_t>{0, 1, 1, 3}));
}

TEST_F(GroupTest, NoIdStatementNumbersTheRows) {
    data_set.groups = {{Row{0, {5}}, Row{0, {6}}, Row{0, {7}}}};
    prepare({.interval = nullptr, .id = false, .lead = 1});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(reader().rows, 3);
    EXPECT_EQ(std::vector<double>(reader().tid.row_times, reader().tid.row_times + 3),
              (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(axis(), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(GroupTest, IntervalNoneCountsFromZero) {
    data_set.groups = {{Row{0, {1}}, Row{0, {1}}, Row{0, {1}}, Row{0, {1}}, Row{0, {1}}}};
    prepare({.interval = "NONE", .id = false, .lead = 2});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(axis(), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(GroupTest, TooManyAxisPointsOverALongSecondSpan) {
    data_set.groups = {{Row{100, {1}}, Row{200, {1}}}};
    stmt.number(grammar::proc_slot::kStartDatetime, 0.0);  // START= and END= as datetime literals
    stmt.number(grammar::proc_slot::kEndDatetime, 1e11);
    prepare({.interval = "SECOND"});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 1);
    EXPECT_EQ(state().rc, 1008);
    EXPECT_EQ(state().axis_points, 0);
    const auto* m = find(1023, 31);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->values[0].i, 100000000001);
    EXPECT_EQ(m->values[1].i, 268435455);
    const auto* hint = find(9011, 5);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->values.at(0).s, "DATE");
    EXPECT_EQ(hint->values.at(1).s, "SECOND");
}

TEST_F(GroupTest, OffsetsBeyond32BitsAreHeldAtTheLimits) {
    // START= 3e9 seconds after the data: the axis is START's second alone,
    // and the offsets, more periods than 32 bits hold, stop at the limits.
    data_set.groups = {{Row{100, {1}}, Row{200, {1}}}};
    stmt.number(grammar::proc_slot::kStartDatetime, 3e9);
    prepare({.interval = "SECOND"});
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 0);
    EXPECT_EQ(reader().rows, 0);
    EXPECT_EQ(axis(), (std::vector<double>{3e9}));
    EXPECT_EQ(reader().start_offset, INT32_MIN);
    EXPECT_EQ(reader().end_offset, INT32_MAX);
    EXPECT_EQ(messages(), (Messages{{1023, 490}}));
}

TEST_F(GroupTest, MemoryFailureOfTheWorkArrays) {
    struct Case {
        bool by;
        int32_t rc;
    };
    for (const Case c : {Case{true, 116}, Case{false, 1016}}) {
        SCOPED_TRACE(c.rc);
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        data_set = FakeDataSet{};
        data_set.groups = {monthly(2020, 1, 3)};
        stmt.reset();
        prepare({.by = c.by});
        session.memory().fail_nth(3);  // row times grow, period numbers, axis values
        EXPECT_EQ(read_group(0), -1);
        EXPECT_EQ(state().abort, 1);
        EXPECT_EQ(state().rc, c.rc);
        EXPECT_EQ(state().failed_bytes, 0);  // cleared for the next group
        EXPECT_EQ(state().axis_points, 0);
    }
}

TEST_F(GroupTest, MemoryFailureWhileReadingRows) {
    data_set.groups = {monthly(2020, 1, 3)};
    prepare({.by = true});
    session.memory().fail_nth(1);  // growing the row times on the first row
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 1);
    EXPECT_EQ(state().rc, 116);
    EXPECT_NE(find(9022, 1), nullptr);
}

// A shortage that fails one BY group, while the step goes on with the next,
// is a warning followed by the group's name; without BY groups the step
// fails and the kernel reports the shortage as an error.
TEST_F(GroupTest, AShortageThatFailsOneGroupIsAWarning) {
    struct Case {
        bool by;
        int32_t set, number;
        char severity;
        int32_t rc;
    };
    for (const Case c : {Case{true, 9022, 1, 'W', 116}, Case{false, 9000, 7, 'E', 1016}}) {
        SCOPED_TRACE(c.rc);
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        data_set = FakeDataSet{};
        data_set.groups = {monthly(2020, 1, 3)};
        stmt.reset();
        session.log().clear();
        prepare({.by = c.by});
        // The kernel names the current group while one is set.
        session.log().set_group(c.by ? "region=north" : "");
        for (const int32_t nth : {1, 3}) {  // reading the rows; the work arrays
            SCOPED_TRACE(nth);
            session.log().clear();
            session.memory().fail_nth(nth);
            EXPECT_EQ(read_group(0), -1);
            EXPECT_EQ(state().rc, c.rc);
            const auto& m = session.log().messages();
            ASSERT_FALSE(m.empty());
            EXPECT_EQ(m.front().set, c.set);
            EXPECT_EQ(m.front().number, c.number);
            EXPECT_EQ(m.front().severity, c.severity);
            bool error = false;
            for (const auto& line : session.log().lines()) error = error || line.rfind("ERROR", 0) == 0;
            EXPECT_EQ(error, !c.by);
            if (c.by) {
                EXPECT_EQ(session.log().lines().back(), "NOTE: The message above is for the BY group region=north.");
            }
        }
        session.log().set_group("");
    }
}

// The rows a group's read leaves for the dummy writer: every row as the
// cursor moved it, in order, those the series leaves out included, and
// only when the group was read whole and its rows fit their memory.
TEST_F(GroupTest, EveryRowReadIsKeptForTheDummyWriter) {
    const double dot = MissingValue::ordinary();
    const std::vector<Row> rows = {
        {day(2019, 12, 15), {1, 10}},  // before START=
        {day(2020, 1, 15), {2, dot}},  {dot, {3, 30}},  // no time ID
        {day(2020, 1, 15), {4, 40}},   // the same day again
        {day(2020, 4, 15), {5, 50}},   // after a gap
        {day(2020, 9, 15), {6, 60}},   // after END=
    };
    struct Case {
        const char* what;
        int outputs;          // dummy data sets of the step
        int32_t memory;       // MEMSIZE; 0: the default
        int fail_at;          // observation whose read fails; 0: none
        bool kept;
    };
    const Case cases[] = {
        {"one dummy data set", 1, 0, 0, true},
        {"no dummy data set", 0, 0, 0, false},
        {"two dummy data sets", 2, 0, 0, false},
        {"rows beyond their share of MEMSIZE", 1, 5 * 8 * 24, 0, false},
        {"rows within their share of MEMSIZE", 1, 6 * 8 * 24, 0, true},
        {"a read that fails", 1, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        data_set = FakeDataSet{};
        data_set.groups = {rows};
        data_set.fail_at = c.fail_at;
        stmt.reset();
        kernel.available = c.memory > 0 ? c.memory : int32_t{1} << 30;
        prepare({.vars = 2, .start = day(2020, 1, 1), .end = day(2020, 6, 30), .variant = &kVeldranix});
        events::EventDataSetNode nodes[2]{};
        if (c.outputs > 1) nodes[0].next = &nodes[1];
        state().repository.dummy_out = c.outputs > 0 ? &nodes[0] : nullptr;
        EXPECT_EQ(read_group(0), -1);
        state().repository.dummy_out = nullptr;
        const eval::KeptRows& k = state().kept_rows;
        EXPECT_EQ(k.complete, c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(reader().rows, 3);
        ASSERT_EQ(k.count, static_cast<int64_t>(rows.size()));
        EXPECT_EQ(k.var_count, 2);
        EXPECT_TRUE(k.id_bound);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const double* got = k.row(static_cast<int64_t>(i));
            const std::vector<double> want = {rows[i].id, rows[i].values[0], rows[i].values[1]};
            EXPECT_EQ(std::memcmp(got, want.data(), 3 * sizeof(double)), 0) << "row " << i;
        }
    }
}

// The kept rows grow to the largest group and are reused after it; a
// refused request for them fails the group with a shortage.
TEST_F(GroupTest, KeptRowsGrowToTheLargestGroup) {
    data_set.groups = {monthly(2000, 1, 3), monthly(2001, 1, 5000), monthly(2020, 1, 7)};
    prepare({.by = true});
    events::EventDataSetNode node{};
    state().repository.dummy_out = &node;
    for (std::size_t g = 0; g < data_set.groups.size(); ++g) {
        ASSERT_EQ(read_group(g), -1);
        EXPECT_TRUE(state().kept_rows.complete);
        EXPECT_EQ(state().kept_rows.count, static_cast<int64_t>(data_set.groups[g].size()));
        EXPECT_EQ(state().kept_rows.row(state().kept_rows.count - 1)[1], data_set.groups[g].back().values[0]);
    }
    EXPECT_EQ(state().kept_rows.capacity, 8192);
    const double* kept = state().kept_rows.values;
    ASSERT_EQ(read_group(1), -1);
    EXPECT_EQ(state().kept_rows.values, kept);

    session.memory().fail_nth(1);  // the first growth of the kept rows
    std::memset(static_cast<void*>(&state().kept_rows), 0, sizeof(eval::KeptRows));
    EXPECT_EQ(read_group(0), -1);
    EXPECT_EQ(state().abort, 1);
    EXPECT_EQ(state().rc, 116);
    EXPECT_FALSE(state().kept_rows.complete);
    state().repository.dummy_out = nullptr;
}

TEST_F(GroupTest, TheAxisArrayIsReusedFromGroupToGroup) {
    for (int g = 0; g < 50; ++g) data_set.groups.push_back(monthly(2000 + g % 5, 1, 12 - g % 3));
    prepare({.by = true});
    auto* pool = static_cast<kernel::Pool*>(state().buffer_pool);
    ASSERT_EQ(read_group(0), -1);
    const int64_t blocks = pool->blocks();
    const double* first_array = state().axis_values;
    for (std::size_t g = 1; g < data_set.groups.size(); ++g) {
        ASSERT_EQ(read_group(g), -1);
        ASSERT_EQ(state().abort, 0);
        EXPECT_EQ(axis(), month_starts(2000 + static_cast<int>(g) % 5, 1, 12 - static_cast<int>(g) % 3));
    }
    EXPECT_EQ(pool->blocks(), blocks);
    EXPECT_EQ(state().axis_values, first_array);
}

// Groups whose spans are alike take the axis the group before made; a
// group whose start or length differs (even by one point) has its own.
TEST_F(GroupTest, GroupsOfTheSameSpanShareAnAxisAndOthersHaveTheirOwn) {
    const std::vector<std::array<int, 3>> spans = {{2000, 1, 12}, {2000, 1, 12}, {2001, 1, 12}, {2000, 1, 12}, {2000, 2, 12},
                                                   {2000, 2, 12}, {2000, 1, 11}, {2000, 1, 12}, {1999, 12, 12}, {2000, 1, 12}};
    for (const auto& [year, month, n] : spans) data_set.groups.push_back(monthly(year, month, n));
    prepare({.by = true});
    for (std::size_t g = 0; g < spans.size(); ++g) {
        ASSERT_EQ(read_group(g), -1);
        ASSERT_EQ(state().abort, 0);
        const auto& [year, month, n] = spans[g];
        EXPECT_EQ(axis(), month_starts(year, month, n)) << "group " << g;
    }
}

TEST_F(GroupTest, SeasonStepLeavesTheGroupAlone) {
    data_set.groups = {monthly(2020, 1, 2)};
    prepare({});
    ASSERT_EQ(read_group(0), -1);
    procseason(state());
    EXPECT_EQ(state().abort, 0);
    EXPECT_EQ(axis(), month_starts(2020, 1, 2));
}

// ---------------------------------------------------------------------------
// The handler's BY loop over real groups, with recording writers.

struct Written {
    std::vector<std::vector<double>> axes;
    std::vector<int32_t> rows;
};
Written* g_written;

void no_parseinit() {}
void no_setcb() {}
GrammarBlock* no_grammar(const grammar::GrammarTables*) {
    static GrammarBlock block;
    return &block;
}
void no_parse(GrammarBlock*, int32_t) {}
void record_axis(events::EventRepository*, SeriesAxis axis, const TimeIdBlock*, const ZTSInput* copy,
                 const eval::KeptRows*) {
    g_written->axes.emplace_back(axis.values, axis.values + axis.points);
    g_written->rows.push_back(copy->rows);
}
void no_periods(events::EventRepository*, SeriesAxis, const TimeIdBlock*) {}

class LoopTest : public GroupTest {
protected:
    int32_t run(const ProcVariant& v) {
        g_written = &written;
        ProcSteps steps = kProcSteps;
        steps.parseinit = &no_parseinit;
        steps.setcb = &no_setcb;
        steps.grammar = &no_grammar;
        steps.parse = &no_parse;
        steps.dummy_write = &record_axis;
        steps.periods_write = &no_periods;
        // The handler's run state is its own: the fake data set is bound to
        // its reader after the input set-up.
        steps.input = +[](RunState& st, const ProcVariant& pv) {
            procinput(st, pv);
            install_fake_data_set(*kernel::Session::current(), *g_data_set, st, 0);
        };
        return exit_code([&] { procmain_with(v, steps); });
    }
    Written written;
};

TEST_F(LoopTest, AnUnsortedGroupIsSkippedAndTheOthersAreWritten) {
    g_data_set = &data_set;
    data_set.groups = {monthly(2020, 1, 3),
                 {Row{day(2020, 5, 1), {1}}, Row{day(2020, 2, 1), {2}}},
                 monthly(2021, 6, 2)};
    stmt.data(&data_set.object);
    stmt.list(grammar::proc_slot::kId, {9});
    stmt.interval("MONTH");
    stmt.list(grammar::proc_slot::kVar, {1});
    stmt.list(grammar::proc_slot::kBy, {5});
    EXPECT_EQ(run(kKalmarks), 108);
    ASSERT_EQ(written.axes.size(), 2u);
    EXPECT_EQ(written.axes[0], month_starts(2020, 1, 3));
    EXPECT_EQ(written.axes[1], month_starts(2021, 6, 2));
    EXPECT_EQ(written.rows, (std::vector<int32_t>{3, 2}));
    // The error is followed by the observation and the two values.
    EXPECT_EQ(messages(), (Messages{{883, 600}, {882, 1024}, {9012, 8}}));
}

TEST_F(LoopTest, AGroupCutShortByAReadErrorIsNotWritten) {
    g_data_set = &data_set;
    data_set.groups = {monthly(2020, 1, 3), monthly(2021, 6, 3), monthly(2022, 1, 2)};
    data_set.fail_at = 5;  // the second row of the second group
    stmt.data(&data_set.object);
    stmt.list(grammar::proc_slot::kId, {9});
    stmt.interval("MONTH");
    stmt.list(grammar::proc_slot::kVar, {1});
    stmt.list(grammar::proc_slot::kBy, {5});
    EXPECT_EQ(run(kKalmarks), 108);
    ASSERT_EQ(written.axes.size(), 2u);
    EXPECT_EQ(written.axes[0], month_starts(2020, 1, 3));
    EXPECT_EQ(written.axes[1], month_starts(2022, 1, 2));
}

TEST_F(LoopTest, WithoutByTheFailedGroupGives1008) {
    g_data_set = &data_set;
    data_set.groups = {{Row{day(2020, 5, 1), {1}}, Row{day(2020, 2, 1), {2}}}};
    stmt.data(&data_set.object);
    stmt.list(grammar::proc_slot::kId, {9});
    stmt.interval("MONTH");
    EXPECT_EQ(run(kVeldranix), 1008);
    EXPECT_TRUE(written.axes.empty());
}

}  // namespace
}  // namespace qor::front::testing
