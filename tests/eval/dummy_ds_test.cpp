// The dummy data set: its columns and rows over real input and output data
// sets of the kernel, checked against rows worked out here from the input
// (month arithmetic by <chrono>); the note budget; rows whose scratch-file
// steps failed are never written.
#include <algorithm>
#include <cmath>

#include "eval/cycles.h"
#include "events/build.h"
#include "events/finalize.h"
#include "tests/eval/outputs_fixture.h"

namespace qor::eval::testing {
namespace {

// A value as the output shows it.
std::string num(double v) {
    if (is_not_finite(v)) return ".";
    char buf[32];
    if (v == std::trunc(v)) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

struct Obs {
    std::string store;
    double date;
    double y;  // NaN: missing
};

// The month start of a day number, by <chrono>.
double month_of(double d) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{year{1960} / January / 1} + days{static_cast<int64_t>(d)}};
    return day(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), 1);
}

// Months from the first to the last observation's month, plus `lead`.
std::function<std::vector<double>(const std::vector<double>&)> monthly_axis(int lead) {
    return [lead](const std::vector<double>& times) {
        double lo = 0, hi = 0;
        bool first = true;
        for (double t : times) {
            if (is_not_finite(t)) continue;
            lo = first ? t : std::min(lo, t);
            hi = first ? t : std::max(hi, t);
            first = false;
        }
        std::vector<double> axis;
        for (double m = month_of(lo); m <= month_of(hi); m = month_of(m + 40)) axis.push_back(m);
        for (int i = 0; i < lead; ++i) axis.push_back(month_of(axis.back() + 40));
        return axis;
    };
}

std::string csv_of(const std::vector<Obs>& obs) {
    std::string s = "store,month,y\n";
    for (const Obs& o : obs) s += o.store + "," + iso(o.date) + "," + num(std::isnan(o.y) ? MissingValue::ordinary() : o.y) + "\n";
    return s;
}

const double kNaN = std::nan("");

// The definitions of the main case: PROMO in February and April, ZERO
// nowhere, LEVEL 0.5 everywhere.
double main_values(const std::string& name, double t) {
    if (name == "PROMO") {
        const double m = month_of(t);
        return m == day(2021, 2, 1) || m == day(2021, 4, 1) ? 1.0 : 0.0;
    }
    if (name == "LEVEL") return 0.5;
    return 0.0;
}

TEST_F(OutputsTest, RowsCarryByTimeVarAndIndicatorValuesAcrossGapsAndLeadPoints) {
    // Store A: a missing value in February, no March, a mid-month April.
    // Store B: two January observations (the first counts), then February.
    const std::vector<Obs> obs = {
        {"A", day(2021, 1, 1), 1}, {"A", day(2021, 2, 1), kNaN}, {"A", day(2021, 4, 15), 4},
        {"B", day(2021, 1, 1), 10}, {"B", day(2021, 1, 20), 11}, {"B", day(2021, 2, 1), 12},
    };
    write_file("in.csv", csv_of(obs));
    g_values = &main_values;
    Step s;
    s.by = {1};
    s.id_var = 2;
    s.id_name = "month";
    s.vars = {3};
    s.definitions = {{"PROMO"}, {"ZERO"}, {"Level"}, {"MIX", events::kClassComplex}};
    g_values = [](const std::string& name, double t) { return main_values(name == "Level" ? "LEVEL" : name, t); };
    s.dummy_outputs = {"cal", "cal2"};
    s.summaries = {"TOTAL", "TOTAL"};
    s.axis = monthly_axis(2);

    // The expected rows, worked out from the observations.
    std::string want = "store,month,y,PROMO,ZERO,Level,TOTAL\n";
    for (const std::string store : {"A", "B"}) {
        std::vector<double> times;
        for (const Obs& o : obs)
            if (o.store == store) times.push_back(o.date);
        const double last = month_of(*std::max_element(times.begin(), times.end()));
        for (double t : monthly_axis(2)(times)) {
            double y = MissingValue::ordinary();
            if (t <= last)
                for (const Obs& o : obs)
                    if (o.store == store && month_of(o.date) == t) {
                        if (!std::isnan(o.y)) y = o.y;
                        break;
                    }
            const double promo = main_values("PROMO", t), level = main_values("LEVEL", t);
            want += store + "," + iso(t) + "," + num(y) + "," + num(promo) + ",0," + num(level) + "," +
                    num(promo + level) + "\n";
        }
    }
    // ZERO and Level are noted in each group and for each data set.
    const std::vector<int32_t> expected = {462, 463, 462, 463, 462, 463, 462, 463};
    // The groups' values transposed in memory, and through the scratch
    // files when the step may use too little memory for that.
    for (const int64_t memory : {int64_t{1} << 30, int64_t{16}}) {
        SCOPED_TRACE("memory " + std::to_string(memory));
        session_->log().clear();
        session_->memory().set_available(memory);
        ASSERT_EQ(run(s), 0);
        EXPECT_EQ(read_file("cal.csv"), want);
        EXPECT_EQ(read_file("cal2.csv"), want);
        EXPECT_EQ(notes(), expected);
    }
    // Labels: the definition's own or the default; the summary's.
    const std::string sidecar = read_file("cal.schema.json");
    EXPECT_NE(sidecar.find("\"label\": \"Event PROMO\""), std::string::npos) << sidecar;
    EXPECT_NE(sidecar.find("\"label\": \"Sum of indicators\""), std::string::npos) << sidecar;
    EXPECT_NE(sidecar.find("\"format\": \"DATE\",\n      \"format_width\": 9,"), std::string::npos) << sidecar;
}

// An ID value's aligned time is kept from group to group, for one interval
// and ALIGN letter; steps with another letter or interval align afresh.
TEST_F(OutputsTest, EachIntervalAndAlignmentAlignsTheIdValuesAfresh) {
    write_file("in.csv", csv_of({{"A", day(2021, 1, 15), 1}, {"A", day(2021, 2, 15), 2}, {"B", day(2021, 1, 15), 3},
                                 {"B", day(2021, 2, 15), 4}}));
    struct Case {
        char align;
        const char* interval;
        std::vector<double> points;
        const char* rows;
    };
    const std::vector<double> starts = {day(2021, 1, 1), day(2021, 2, 1)};
    const char* by_start = "A,2021-01-01,1|A,2021-02-01,2|B,2021-01-01,3|B,2021-02-01,4|";
    const Case cases[] = {
        {'B', "MONTH", starts, by_start},
        {'E', "MONTH", {day(2021, 1, 31), day(2021, 2, 28)}, "A,2021-01-31,1|A,2021-02-28,2|B,2021-01-31,3|B,2021-02-28,4|"},
        {'B', "MONTH", starts, by_start},
        // Both observations fall in the year: the first counts.
        {'B', "YEAR", {day(2021, 1, 1)}, "A,2021-01-01,1|B,2021-01-01,3|"},
    };
    for (const Case& c : cases) {
        Step s;
        s.by = {1};
        s.id_var = 2;
        s.id_name = "month";
        s.interval = c.interval;
        s.align = c.align;
        s.vars = {3};
        s.dummy_outputs = {"out"};
        s.axis = [&c](const std::vector<double>&) { return c.points; };
        ASSERT_EQ(run(s), 0);
        std::string want = c.rows;
        std::replace(want.begin(), want.end(), '|', '\n');
        EXPECT_EQ(read_file("out.csv"), "store,month,y\n" + want) << c.align << " " << c.interval;
    }
}

TEST_F(OutputsTest, UnmatchedPointsFollowTheMissingValueMethod) {
    write_file("in.csv", csv_of({{"A", day(2021, 1, 1), 1}, {"A", day(2021, 2, 1), kNaN}, {"A", day(2021, 4, 1), 4}}));
    struct Case {
        int32_t method;
        double value;
        const char* rows;
    };
    const Case cases[] = {
        {0, 0, "2021-01-01,1|2021-02-01,.|2021-03-01,.|2021-04-01,4|2021-05-01,.|"},
        // SKIP leaves out the point without an observation, not the LEAD point.
        {11, 0, "2021-01-01,1|2021-02-01,.|2021-04-01,4|2021-05-01,.|"},
        // A number replaces every missing value but the LEAD point's.
        {100, -1, "2021-01-01,1|2021-02-01,-1|2021-03-01,-1|2021-04-01,4|2021-05-01,.|"},
    };
    for (const Case& c : cases) {
        Step s;
        s.id_var = 2;
        s.id_name = "month";
        s.vars = {3};
        s.missing_method = c.method;
        s.missing_value = c.value;
        s.dummy_outputs = {"out"};
        s.axis = monthly_axis(1);
        ASSERT_EQ(run(s), 0);
        std::string want = c.rows;
        std::replace(want.begin(), want.end(), '|', '\n');
        EXPECT_EQ(read_file("out.csv"), "month,y\n" + want) << "method " << c.method;
    }
}

TEST_F(OutputsTest, ObservationsBeforeTheAxisOrWithoutTimeAreReadOver) {
    // The axis starts in March: January and February are read over, and
    // so are the row without a date and the one whose time falls in no
    // month; March's first row counts, and April still finds its row.
    write_file("in.csv",
               "month,y\n2021-01-01,1\n2021-02-01,2\n,99\n2021-03-01,3\n2021-03-09,33\n-1e300,98\n2021-04-01,4\n");
    write_file("in.schema.json", R"({"columns": [
        {"name": "month", "type": "numeric", "format": "DATE", "format_width": 9},
        {"name": "y", "type": "numeric"}]})");
    Step s;
    s.id_var = 1;
    s.id_name = "month";
    s.vars = {2};
    s.dummy_outputs = {"out"};
    s.axis = [](const std::vector<double>&) { return std::vector<double>{day(2021, 3, 1), day(2021, 4, 1)}; };
    ASSERT_EQ(run(s), 0);
    EXPECT_EQ(read_file("out.csv"), "month,y\n2021-03-01,3\n2021-04-01,4\n");
}

TEST_F(OutputsTest, WithoutAnIdVariableThePointsTakeTheObservationsInTurn) {
    write_file("in.csv", "k,y\n7,1.5\n8,2.5\n9,3.5\n");
    Step s;
    s.interval = "";
    s.vars = {2};
    s.definitions = {{"ONE"}};
    g_values = [](const std::string&, double t) { return t == 1 ? 1.0 : 0.0; };
    s.dummy_outputs = {"out"};
    // Points 0..2 and one LEAD point.
    s.axis = [](const std::vector<double>& times) {
        std::vector<double> a;
        for (std::size_t i = 0; i <= times.size(); ++i) a.push_back(static_cast<double>(i));
        return a;
    };
    ASSERT_EQ(run(s), 0);
    EXPECT_EQ(read_file("out.csv"), "_TIMEID_,y,ONE\n0,1.5,0\n1,2.5,1\n2,3.5,0\n3,.,0\n");
    EXPECT_NE(read_file("out.schema.json").find("\"label\": \"Time index\""), std::string::npos);
}

TEST_F(OutputsTest, WithoutIndicatorColumnsEveryPointStillHasItsRow) {
    write_file("in.csv", csv_of({{"A", day(2021, 1, 1), 1}, {"A", day(2021, 3, 1), 3}}));
    Step s;
    s.id_var = 2;
    s.id_name = "month";
    s.vars = {3};
    s.definitions = {{"MIX", events::kClassComplex}};
    s.dummy_outputs = {"out"};
    s.axis = monthly_axis(0);
    ASSERT_EQ(run(s), 0);
    EXPECT_EQ(read_file("out.csv"), "month,y\n2021-01-01,1\n2021-02-01,.\n2021-03-01,3\n");
}

TEST_F(OutputsTest, ASummaryWithoutNameOrIndicatorsIsZero) {
    write_file("in.csv", csv_of({{"A", day(2021, 1, 1), 1}, {"A", day(2021, 2, 1), 2}}));
    Step s;
    s.id_var = 2;
    s.id_name = "month";
    s.definitions = {{"ZERO"}};
    s.dummy_outputs = {"out"};
    s.summaries = {"-"};
    s.axis = monthly_axis(0);
    ASSERT_EQ(run(s), 0);
    EXPECT_EQ(read_file("out.csv"), "month,ZERO,_SUMMARY_\n2021-01-01,0,0\n2021-02-01,0,0\n");
}

TEST_F(OutputsTest, GroupsOverTheSameAxisTakeTheSeriesEvaluatedBefore) {
    // A and B share their months; C's differ, and D's are A's again after C.
    const std::vector<Obs> obs = {
        {"A", day(2021, 1, 1), 1}, {"A", day(2021, 3, 1), 3},  {"B", day(2021, 1, 1), 5},
        {"B", day(2021, 3, 1), 6}, {"C", day(2021, 2, 1), 7},  {"C", day(2021, 4, 1), 8},
        {"D", day(2021, 1, 1), 9}, {"D", day(2021, 3, 1), 10},
    };
    write_file("in.csv", csv_of(obs));
    // LOST cannot be placed (noted in every group); COMBO, a combination,
    // is evaluated afresh in every group.
    g_values = [](const std::string& name, double t) {
        return name == "PROMO" ? main_values("PROMO", t) : name == "COMBO" ? 0.5 : 0.0;
    };
    g_statuses["LOST"] = 15;
    Step s;
    s.by = {1};
    s.id_var = 2;
    s.id_name = "month";
    s.vars = {3};
    s.definitions = {{"PROMO"}, {"LOST"}, {"COMBO", events::kClassComb}};
    s.dummy_outputs = {"out"};
    s.axis = monthly_axis(0);

    std::string want = "store,month,y,PROMO,LOST,COMBO\n";
    for (const std::string store : {"A", "B", "C", "D"}) {
        std::vector<double> times;
        for (const Obs& o : obs)
            if (o.store == store) times.push_back(o.date);
        for (double t : monthly_axis(0)(times)) {
            double y = MissingValue::ordinary();
            for (const Obs& o : obs)
                if (o.store == store && o.date == t) y = o.y;
            want += store + "," + iso(t) + "," + num(y) + "," + num(main_values("PROMO", t)) + ",0,0.5\n";
        }
    }
    struct Case {
        int64_t memory;
        int32_t promo_calls;  // the kept series serve B only
    };
    // With too little memory for the matrix nothing is kept.
    const Case cases[] = {{int64_t{1} << 30, 3}, {16, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("memory " + std::to_string(c.memory));
        session_->log().clear();
        session_->memory().set_available(c.memory);
        g_calls.clear();
        ASSERT_EQ(run(s), 0);
        EXPECT_EQ(read_file("out.csv"), want);
        EXPECT_EQ(g_calls["PROMO"], c.promo_calls);
        EXPECT_EQ(g_calls["LOST"], c.promo_calls);
        EXPECT_EQ(g_calls["COMBO"], 4);
        // A kept status is noted as an evaluated one.
        const std::vector<int32_t> group = {472, 462, 463};
        std::vector<int32_t> expected;
        for (int g = 0; g < 4; ++g) expected.insert(expected.end(), group.begin(), group.end());
        EXPECT_EQ(notes(), expected);
    }
}

TEST_F(OutputsTest, TheNoteBudgetIsSharedAcrossGroupsAndEndsWithOneLimitNote) {
    std::string csv = "store,month,y\n";
    for (const char* store : {"A", "B"}) csv += std::string(store) + ",2021-01-01,1\n";
    write_file("in.csv", csv);
    struct Case {
        int32_t limit;
        int32_t issued_before;
        std::vector<int32_t> want;
    };
    std::vector<int32_t> full(25, 462);
    full.push_back(3);
    const Case cases[] = {
        {25, 0, full},
        {0, 0, {3}},
        // Finalising used the budget up: no budgeted note at all.
        {25, 26, {}},
    };
    for (const Case& c : cases) {
        session_->log().clear();
        Step s;
        s.by = {1};
        s.id_var = 2;
        s.id_name = "month";
        for (int i = 0; i < 30; ++i) {
            std::string name = "Z";
            name += std::to_string(i);
            s.definitions.emplace_back(name);
        }
        s.note_limit = c.limit;
        s.dummy_outputs = {"out"};
        s.axis = monthly_axis(0);
        const int32_t before = c.issued_before;
        s.after_create = [before](events::EventRepository& repo) { repo.notes_issued = before; };
        ASSERT_EQ(run(s), 0);
        EXPECT_EQ(notes(), c.want) << "limit " << c.limit;
    }
}

TEST_F(OutputsTest, AnOccurrenceThatCannotBePlacedIsNotedOutsideTheBudget) {
    write_file("in.csv", csv_of({{"A", day(2021, 1, 1), 1}}));
    g_statuses["LOST"] = 15;
    Step s;
    s.id_var = 2;
    s.id_name = "month";
    s.definitions = {{"LOST"}, {"Z1"}};
    s.note_limit = 1;
    s.dummy_outputs = {"out"};
    s.axis = monthly_axis(0);
    ASSERT_EQ(run(s), 0);
    // 472 and 462 for LOST; Z1 meets the limit.
    EXPECT_EQ(notes(), (std::vector<int32_t>{472, 462, 3}));
}

TEST_F(OutputsTest, RowsWhoseTranspositionFailedAreNeverWritten) {
    write_file("in.csv", csv_of({{"A", day(2021, 1, 1), 1}}));
    g_values = [](const std::string&, double) { return 1.0; };
    Step s;
    s.id_var = 2;
    s.id_name = "month";
    s.definitions = {{"ONE"}};
    s.dummy_outputs = {"out"};
    s.axis = monthly_axis(0);
    s.after_create = [](events::EventRepository& repo) { repo.dummy_scratch[1] = nullptr; };
    EXPECT_GE(run(s), 1000);
    EXPECT_FALSE(exists("out.csv"));
    EXPECT_EQ(count(9002, 16), 1u);
}

TEST_F(OutputsTest, OnlyGroupsTooLargeForTheStepsMemoryGoThroughTheScratchFiles) {
    // The first scratch file is replaced by a handle the kernel refuses:
    // a group transposed in memory never touches it, one that goes through
    // the files cannot be written.
    write_file("in.csv", csv_of({{"A", day(2021, 1, 1), 1}, {"A", day(2021, 2, 1), 2}}));
    g_values = [](const std::string&, double) { return 1.0; };
    struct Case {
        int64_t memory;
        bool written;
    };
    const Case cases[] = {{int64_t{1} << 30, true}, {16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("memory " + std::to_string(c.memory));
        session_->memory().set_available(c.memory);
        std::filesystem::remove(dir_ / "out.csv");
        uint64_t refused[4] = {};
        Step s;
        s.id_var = 2;
        s.id_name = "month";
        s.vars = {3};
        s.definitions = {{"ONE"}};
        s.dummy_outputs = {"out"};
        s.axis = monthly_axis(0);
        s.after_create = [&refused](events::EventRepository& repo) { repo.dummy_scratch[0] = refused; };
        const int32_t rc = run(s);
        if (c.written) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(read_file("out.csv"), "month,y,ONE\n2021-01-01,1,1\n2021-02-01,2,1\n");
        } else {
            EXPECT_GE(rc, 1000);
            EXPECT_FALSE(exists("out.csv"));
        }
    }
}

// A chain of KALMARKs, each keyed to the one before, through both writers
// with the real evaluation: each writer's pass over the definitions checks
// the keys of each definition once for cycles (one by one, each key's
// check would look at the whole chain below it), and the columns are those
// of a chain cut off at 128.
TEST_F(OutputsTest, AChainOfDefinitionsIsCheckedForCyclesOncePerPass) {
    write_file("in.csv", "month,y\n2021-01-01,1\n2021-02-01,2\n");
    set_output_evaluation(nullptr);
    const int32_t depth = 1000;
    Step s;
    s.id_var = 1;
    s.id_name = "month";
    s.vars = {2};
    for (int32_t i = 0; i <= depth; ++i) s.definitions.push_back({"K" + std::to_string(i), events::kClassKalmark});
    s.dummy_outputs = {"out"};
    s.periods_outputs = {"periods"};
    s.axis = monthly_axis(0);
    s.after_create = [depth](events::EventRepository& repo) {
        repo.kind = events::kRepoKindKalmark;
        const double february = day(2021, 2, 10);
        ASSERT_EQ(events::zevt_add_timing(&repo, nullptr, "K0", &february, 1, events::kTimingDate, 0), 0);
        for (int32_t i = 1; i <= depth; ++i) {
            const std::string below = "K" + std::to_string(i - 1);
            events::EventKeyItem item{};
            item.length = static_cast<int16_t>(below.size());
            std::memset(item.name, ' ', sizeof item.name);
            std::memcpy(item.name, below.data(), below.size());
            ASSERT_EQ(events::zevt_add_key(&repo, ("K" + std::to_string(i)).c_str(), &item, 0), 0) << i;
        }
        events::zevt_finalize_all(&repo, nullptr);
    };
    const int64_t before = cycle_check_visits();
    ASSERT_EQ(run(s), 0);
    EXPECT_LE(cycle_check_visits() - before, 2 * (depth + 1));
    std::string header = "month,y";
    std::string january = "2021-01-01,1";
    std::string february = "2021-02-01,2";
    for (int32_t i = 0; i <= depth; ++i) {
        header += ",K" + std::to_string(i);
        january += ",0";
        february += i <= 128 ? ",1" : ",0";
    }
    EXPECT_EQ(read_file("out.csv"), header + "\n" + january + "\n" + february + "\n");
}

}  // namespace
}  // namespace qor::eval::testing
