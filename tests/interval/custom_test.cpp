// Custom intervals: the period model, counting, advancing, locating, seasons
// and indexing on tables held in memory; then every operation on data sets
// through the kernel's extension, once with its tables and once read
// directly, with equal results.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/messages.h"
#include "host/missing.h"
#include "interval/custom.h"
#include "interval/custom_internal.h"
#include "kernel/extension.h"
#include "kernel/session.h"
#include "support.h"
#include "tests/support/support.h"

namespace qor::test {
namespace {

const double kDot = MissingValue::ordinary();
double L(char c) { return MissingValue::letter(c); }
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Equal values, missing values compared by their code.
#define EXPECT_SAME(a, b) EXPECT_EQ(bits(a), bits(b)) << (a) << " vs " << (b)

// A table in memory, its releases counted.
struct Table {
    std::vector<double> begin, end, season;
    CustomIntervalTable t{};
    static inline int releases = 0;
    static int32_t release(CustomIntervalTable*) {
        ++releases;
        return 0;
    }
    Table(std::vector<double> b, std::vector<double> e = {}, std::vector<double> s = {})
        : begin(std::move(b)), end(std::move(e)), season(std::move(s)) {
        t.release = &release;
        t.rows = static_cast<int32_t>(begin.size());
        t.begin = begin.data();
        t.end = end.empty() ? nullptr : end.data();
        t.season = season.empty() ? nullptr : season.data();
    }
    IntervalSpec spec(int32_t m = 1, int32_t s = 0) {
        IntervalSpec sp{};
        sp.desc.kind = kIntCustom;
        sp.desc.state = kStateDays;
        sp.desc.multiplier = m;
        sp.desc.shift = s;
        sp.custom = &t;
        return sp;
    }
};

Table t1() { return Table({1, 11, 21}); }
Table t2() { return Table({1, 11, 21}, {5, 15, 25}); }
// Eight rows of ten values each, with END.
Table t3() { return Table({1, 11, 21, 31, 41, 51, 61, 71}, {10, 20, 30, 40, 50, 60, 70, 80}); }

struct Located {
    int32_t rc;
    double k, b, e, s;
};
Located locate(IntervalSpec sp, double x) {
    Located r{};
    r.rc = zintcus_locate(&sp, x, &r.k, &r.b, &r.e, &r.s);
    return r;
}

class CustomTable : public IntervalTest {};

// A view of rows held in vectors (an empty `end`: no END), grouped by m.
custom::Rows rows_view(const std::vector<double>& begin, const std::vector<double>& end, int64_t m = 1) {
    custom::Rows t;
    t.n = static_cast<int64_t>(begin.size());
    t.begin = begin.data();
    t.end = end.empty() ? nullptr : end.data();
    t.m = m;
    return t;
}

TEST_F(CustomTable, LocatingFindsThePeriodOrTheEdgesOfTheTable) {
    Table a = t1(), b = t2(), c = t3();
    struct Case {
        Table* t;
        int32_t m, s;
        double x;
        int32_t rc;
        double k, begin, end;
    };
    const Case cases[] = {
        {&a, 1, 0, 15, 0, 2, 11, 20},  {&a, 1, 0, 25, 0, 3, 21, L('I')}, {&a, 1, 0, 0, 0, 0, L('M'), 0},
        {&b, 1, 0, 7, -1, kDot, kDot, kDot},  // a hole
        {&b, 1, 0, 30, 0, 4, 26, L('I')},      {&b, 1, 0, 5, 0, 1, 1, 5},
        {&c, 2, 1, 25, 0, 1, 11, 30},          {&c, 2, 1, 5, 0, 0, L('M'), 10},
        {&c, 2, 1, 75, 0, 4, 71, L('I')},      {&c, 2, 2, 25, -1, kDot, kDot, kDot},  // shift >= multiplier
        {&b, 1, 0, MissingValue::underscore(), -1, kDot, kDot, kDot},
        {&b, 1, 0, L('F'), 0, 1, 1, 5},        {&b, 1, 0, L('L'), 0, 3, 21, 25},
    };
    for (const Case& k : cases) {
        const Located r = locate(k.t->spec(k.m, k.s), k.x);
        SCOPED_TRACE(testing::Message() << "x=" << k.x << " m=" << k.m << " s=" << k.s);
        EXPECT_EQ(r.rc, k.rc);
        EXPECT_SAME(r.k, k.k);
        EXPECT_SAME(r.b, k.begin);
        EXPECT_SAME(r.e, k.end);
    }
}

TEST_F(CustomTable, UnsortedRowsTakeTheFirstMatch) {
    Table t({1, 5}, {10, 20});
    EXPECT_EQ(locate(t.spec(), 7).k, 1);
    EXPECT_EQ(locate(t.spec(), 15).k, 2);
}

// Two rows that share a value, by brute force over the values: any two
// rows, or, for a season, two rows one of which is of that season. Random
// tables, rows in any order, some without a BEGIN or ending before they
// begin (no period: they overlap nothing).
TEST_F(CustomTable, OverlappingRowsAreFoundForTheTableAndForEachSeason) {
    std::mt19937 rng(6403);
    int found = 0, none = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + static_cast<int>(rng() % 8);
        std::vector<double> b, e, s;
        for (int r = 0; r < n; ++r) {
            const double first = static_cast<double>(rng() % 60);
            b.push_back(rng() % 12 == 0 ? kDot : first);
            e.push_back(first + static_cast<double>(rng() % 12) - (rng() % 10 == 0 ? 20 : 0));
            s.push_back(static_cast<double>(1 + rng() % 4));
        }
        Table t(b, e, s);
        const auto gives_period = [&](int r) { return !is_not_finite(b[r]) && b[r] <= e[r]; };
        const auto share = [&](int p, int q) {
            if (!gives_period(p) || !gives_period(q)) return false;
            for (double v = -40; v <= 80; ++v)
                if (b[p] <= v && v <= e[p] && b[q] <= v && v <= e[q]) return true;
            return false;
        };
        for (int season = 0; season <= 4; ++season) {  // 0: any rows
            SCOPED_TRACE(testing::Message() << "round " << round << " season " << season);
            bool want = false;
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q)
                    if (p != q && share(p, q) && (season == 0 || s[p] == season)) want = true;
            IntervalSpec sp = t.spec();
            int64_t first = -1, second = -1;
            const double wanted = season;
            const int32_t rc = zintcus_overlap(&sp, &first, &second, season == 0 ? nullptr : &wanted);
            ASSERT_EQ(rc == 0, want);
            if (!want) {
                EXPECT_EQ(first, 0);
                EXPECT_EQ(second, 0);
                ++none;
                continue;
            }
            ++found;
            ASSERT_LT(first, second);
            ASSERT_GE(first, 1);
            ASSERT_LE(second, n);
            const int p = static_cast<int>(first - 1), q = static_cast<int>(second - 1);
            EXPECT_TRUE(share(p, q)) << first << " " << second;
            EXPECT_TRUE(season == 0 || s[p] == season || s[q] == season) << first << " " << second;
        }
    }
    EXPECT_GT(found, 300);
    EXPECT_GT(none, 300);
}

TEST_F(CustomTable, PeriodsGroupRowsByMultiplierAndShift) {
    // Seven rows with END, multiplier 2, shift 1.
    Table t({1, 11, 21, 31, 41, 51, 61}, {10, 20, 30, 40, 50, 60, 70});
    IntervalSpec sp = t.spec(2, 1);
    double b, e, s;
    ASSERT_EQ(zintcus_row(&sp, 1, &b, &e, &s), 0);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(e, 30);
    EXPECT_SAME(s, kDot);
    ASSERT_EQ(zintcus_row(&sp, 3, &b, &e, &s), 0);
    EXPECT_EQ(b, 51);
    EXPECT_EQ(e, 70);
    ASSERT_EQ(zintcus_row(&sp, 0, &b, &e, &s), 0);
    EXPECT_SAME(b, L('M'));
    EXPECT_EQ(e, 10);
    EXPECT_EQ(zintcus_row(&sp, 6, &b, &e, &s), -1);
}

TEST_F(CustomTable, CountingAndAdvancing) {
    Table a = t1(), b = t2(), c = t3();
    IntervalSpec s1 = a.spec(), s2 = b.spec(), s3 = c.spec(2, 1);
    EXPECT_EQ(zintcus_ck(&s3, 5, 75), 4);
    EXPECT_EQ(zintcus_ck(&s1, 15, 0), -2);
    EXPECT_SAME(zintcus_ck(&s2, 7, 12), kDot);
    struct Case {
        IntervalSpec* sp;
        double x, n, begin, end;
    };
    const Case cases[] = {
        {&s3, 25, 1, 31, 50},         {&s3, L('F'), 0, 11, 30},      {&s3, L('M'), 0, L('M'), 10},
        {&s3, L('I'), 0, 71, L('I')}, {&s3, L('I'), -1, 51, 70},     {&s3, L('I'), 1, kDot, kDot},
        {&s1, L('I'), 0, 21, L('I')}, {&s1, L('I'), -1, 11, 20},     {&s1, 15, 0, 11, 20},
        {&s2, 12, -1, 1, 5},          {&s2, L('L'), 0, 21, 25},      {&s2, MissingValue::underscore(), 0, kDot, kDot},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << k.x << " n=" << k.n);
        EXPECT_SAME(zintcus_nx_begin(k.sp, k.x, k.n), k.begin);
        EXPECT_SAME(zintcus_nx_end(k.sp, k.x, k.n), k.end);
    }
    // The period of the last row of a multiplied table is the open one.
    double b3, e3, x3;
    ASSERT_EQ(zintcus_row(&s3, L('L'), &b3, &e3, &x3), 0);
    EXPECT_EQ(b3, 71);
    EXPECT_SAME(e3, L('I'));
    // A missing n: nothing, except for the three-value form.
    EXPECT_SAME(zintcus_nx_begin(&s2, 12, kDot), kDot);
    zintcus_nx_all(&s2, 12, kDot, &b3, &e3, &x3);
    EXPECT_EQ(b3, 11);
    EXPECT_EQ(e3, 15);
}

TEST_F(CustomTable, SeasonsComeFromTheSeasonColumnOfPlainIntervalsOnly) {
    Table t({1, 11, 21, 31, 41, 51}, {10, 20, 30, 40, 50, 60}, {1, 2, 3, 4, 1, 2});
    IntervalSpec plain = t.spec(), doubled = t.spec(2, 0);
    EXPECT_EQ(zintcus_seas(&plain), 4);
    EXPECT_SAME(zintcus_seas(&doubled), kDot);
    EXPECT_EQ(zintcus_nx_season(&plain, 35, 0), 4);
    EXPECT_SAME(zintcus_nx_season(&doubled, 35, 0), kDot);
    Table none = t2();
    IntervalSpec ns = none.spec();
    EXPECT_SAME(zintcus_seas(&ns), kDot);
}

TEST_F(CustomTable, FindTellsBeforeHoleAndAfter) {
    Table b = t2(), a = t1();
    IntervalSpec s2 = b.spec(), s1 = a.spec();
    struct Case {
        IntervalSpec* sp;
        double x, result, row, begin, end;
    };
    const Case cases[] = {
        {&s2, 7, L('H'), 1, 6, 10},       {&s2, 30, L('A'), 4, 26, L('I')}, {&s2, 25, 3, 3, 21, 25},
        {&s2, 0, L('B'), 0, L('M'), 0},   {&s1, 25, 3, 3, 21, L('I')},      {&s1, 0, L('B'), 0, L('M'), 0},
        {&s1, 15, 2, 2, 11, 20},          {&s2, L('I'), L('A'), 4, 26, L('I')},
    };
    for (const Case& k : cases) {
        double row, begin, end;
        SCOPED_TRACE(testing::Message() << "x=" << k.x);
        EXPECT_SAME(zintcus_find(k.sp, k.x, &row, &begin, &end, nullptr), k.result);
        EXPECT_SAME(row, k.row);
        EXPECT_SAME(begin, k.begin);
        EXPECT_SAME(end, k.end);
    }
}

TEST(CustomOption, EntriesSplitAtAnyRunOfDelimiters) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;  // name|libref|member
    };
    const Case cases[] = {
        {"(A=LIB.DS1 B=DS2)", {"A|LIB|DS1", "B||DS2"}},
        {"(A=WORK.X, B=Y)", {"A|WORK|X", "B||Y"}},
        {"A", {}},
        {"A=", {}},
        {"", {}},
        {"  ((A == B.C)),, D=E  F", {"A|B|C", "D||E"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        const char* cursor = nullptr;
        IntervalDsEntry e{};
        while (zintcus_optnext(c.text, &e, &cursor) == 0) {
            got.push_back(std::string(e.name, static_cast<std::size_t>(e.name_length)) + "|" +
                          std::string(e.libref, static_cast<std::size_t>(e.libref_length)) + "|" +
                          std::string(e.member, static_cast<std::size_t>(e.member_length)));
            EXPECT_EQ(e.libref_length == 0, e.libref[0] == ' ');
        }
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(got, c.entries) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Indexing

struct Indexed {
    int32_t rc;
    std::vector<int64_t> relative;
    std::vector<int32_t> status;
    std::vector<double> values;
    int32_t order = 0, total = 0;
    int64_t after = 0, before = 0;
    double first = 0, last = 0;
};

Indexed index(Table& t, std::vector<double> values, const char* align = nullptr, int64_t stop = 0) {
    Indexed r;
    SeriesAxis axis{};
    axis.first_value = kDot;
    axis.interval = t.spec();
    axis.values = values.data();
    axis.points = static_cast<int64_t>(values.size());
    r.relative.assign(values.size(), 99);
    r.status.assign(values.size(), 99);
    r.rc = zintcus_idx64(&axis, align, stop, nullptr, r.relative.data(), &r.order, &r.total, r.status.data(),
                         &r.after, &r.before, &r.first, &r.last);
    r.values = values;
    return r;
}

TEST_F(CustomTable, IndexingGivesPeriodsStatusesOrderAndRoom) {
    Table b = t2();
    Table::releases = 0;
    Indexed r = index(b, {1, 11, 21}, "E");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.relative, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(r.values, (std::vector<double>{5, 15, 25}));
    EXPECT_EQ(r.order, 0);
    EXPECT_EQ(r.after, 0);
    EXPECT_EQ(r.before, 0);
    EXPECT_EQ(r.first, 5);
    EXPECT_EQ(r.last, 25);
    EXPECT_EQ(Table::releases, 0) << "the axis's own table is not released";

    r = index(b, {0, 30, 12, 13});
    EXPECT_EQ(r.status, (std::vector<int32_t>{1, 4, 0, 0}));
    EXPECT_EQ(r.total, 5);
    EXPECT_EQ(r.order, 2 | 1);
    EXPECT_EQ(r.relative, (std::vector<int64_t>{0, 4, 2, 2}));

    r = index(b, {0, 12}, "M");
    EXPECT_SAME(r.values[0], kDot) << "period 0 has no middle";
    EXPECT_EQ(r.values[1], 13);  // floor((11 + 15) / 2)
    r = index(b, {21, 22}, "M");
    EXPECT_EQ(r.values[0], 23);

    EXPECT_EQ(index(b, {1, kDot, 11}, nullptr, 1).rc, 128);
    EXPECT_EQ(index(b, {1, 7, 11}, nullptr, 1).rc, -1);
    EXPECT_EQ(index(b, {22}).after, 0);
    EXPECT_EQ(index(b, {1}).after, 2);

    // A BEGIN-only table: its last row is the open period.
    Table a = t1();
    r = index(a, {1, 11, 21});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.status[2], kCustomIdxEndOpen);
}

TEST_F(CustomTable, AnEmptyAxisLeavesTheOutputsPreset) {
    Table b = t2();
    SeriesAxis axis{};
    axis.interval = b.spec();
    int32_t order = 5, total = 5, after = 5, before = 5;
    EXPECT_EQ(zintcus_idx(&axis, nullptr, 0, nullptr, nullptr, &order, &total, nullptr, &after, &before, nullptr,
                          nullptr),
              kCustomIdxNoPoints);
    EXPECT_EQ(order, -1);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(after, -1);
    EXPECT_EQ(before, -1);
}

// ---------------------------------------------------------------------------
// Data sets through the kernel's extension: tables against direct reads.

class CustomDataSets : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::fresh_dir("qor-custom");
        s_ = std::make_unique<kernel::Session>();
        s_->work_dir = dir_.string();
        s_->log().set_stream(nullptr);
    }
    void TearDown() override {
        s_.reset();
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& member, const std::string& csv) {
        std::ofstream((dir_ / (member + ".csv")).string()) << csv;
    }
    kernel::CustomCounters counters() { return kernel::custom_counters(*s_); }
    std::filesystem::path dir_;
    std::unique_ptr<kernel::Session> s_;
};

// Everything an interval answers on a grid of values, as bit patterns.
std::vector<uint64_t> answers(const std::string& name) {
    std::vector<uint64_t> out;
    IntervalDesc d{};
    out.push_back(static_cast<uint64_t>(zintparse(name.c_str(), static_cast<int32_t>(name.size()), &d)));
    out.push_back(static_cast<uint64_t>(d.state));
    const double specials[] = {L('F'), L('M'), L('L'), L('I'), MissingValue::underscore()};
    std::vector<double> xs = {-5, 0, 1, 3, 7, 12, 15, 20, 21, 25, 26, 33, 49, 60, 75, 80, 81, 200};
    xs.insert(xs.end(), std::begin(specials), std::end(specials));
    for (double x : xs) {
        IntervalSpec sp{};
        sp.desc = d;
        double k, b, e, s;
        out.push_back(static_cast<uint64_t>(zintcus_locate(&sp, x, &k, &b, &e, &s)));
        for (double v : {k, b, e, s}) out.push_back(bits(v));
        for (double n : {-2.0, -1.0, 0.0, 1.0, 3.0}) {
            zintcus_nx_all(&sp, x, n, &b, &e, &s);
            for (double v : {b, e, s}) out.push_back(bits(v));
            out.push_back(bits(zintck2(&d, x, 21)));
        }
        if (sp.custom != nullptr) zintcus_release(sp.custom);
    }
    IntervalDesc season{};
    int32_t seasonality = 0;
    zintseas(&d, 0, &season, &seasonality);
    out.push_back(static_cast<uint64_t>(seasonality));
    out.push_back(std::hash<std::string>{}(std::string(season.name)));
    char fmt[32];
    int16_t len = 0, w = 0, sw = 0;
    zintfmt(&d, fmt, &len, &w, &sw);
    out.push_back(std::hash<std::string>{}(std::string(fmt, static_cast<std::size_t>(len))));
    out.push_back(static_cast<uint64_t>(w));
    return out;
}

TEST_F(CustomDataSets, TablesAndDirectReadsAgreeOnEveryOperation) {
    write("t1", "BEGIN\n1\n11\n21\n");
    write("t2", "BEGIN,END\n1,5\n11,15\n21,25\n");
    write("t3", "BEGIN,END,SEASON\n1,10,1\n11,20,2\n21,30,3\n31,40,4\n41,50,1\n51,60,2\n61,70,3\n71,80,4\n");
    write("t4", "BEGIN,SEASON\n1,1\n,2\n21,3\n31,\n61,1\n");  // missing values in both columns
    write("hols", "BEGIN\n1\n20\n");
    write("hols2", "BEGIN\n5\n50\n");
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(ONE=t1 TWO=WORK.t2 THREE=t3 FOUR=t4 HOLS=hols HOLS2=hols2)").empty());
    const std::vector<std::string> names = {"ONE", "two", "THREE", "THREE2", "THREE2.2", "THREE.1", "THREE3.", "three02.2", "FOUR", "FOUR2", "HOLS", "HOLS2", "hols3"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<uint64_t> with_tables, direct;
        s_->run_kernel_step("TEST", [&] { with_tables = answers(name); });
        EXPECT_EQ(with_tables[0], 0u) << "parses";
        EXPECT_EQ(counters().references, 0);
        kernel::custom_knobs(*s_).no_tables = true;
        s_->run_kernel_step("TEST", [&] { direct = answers(name); });
        kernel::custom_knobs(*s_).no_tables = false;
        EXPECT_EQ(with_tables, direct);
    }
    EXPECT_EQ(counters().leaked, 0);
    // The direct path really reads: counts come out, and no table is loaded.
    const int64_t loads = counters().loads;
    kernel::custom_knobs(*s_).no_tables = true;
    s_->run_kernel_step("TEST", [&] {
        const IntervalDesc three = parsed("THREE"), three2 = parsed("THREE2.2"), two = parsed("TWO");
        EXPECT_EQ(zintck2(&three, 5, 75), 7);
        EXPECT_EQ(zintck2(&three2, 5, 75), 4);
        EXPECT_EQ(zintnx2(&two, 12, 1), 21);
    });
    EXPECT_EQ(counters().loads, loads);
    // Six entries registered once, however many parses.
    EXPECT_EQ(counters().registrations, 6);
    EXPECT_GT(counters().loads, 0);
}

// The axis of a custom interval, filled in runs with the table found once,
// gives bit for bit what zintnxa gives point by point: on tables, read
// directly, and on a table that cannot be had (with as many status lines).
TEST_F(CustomDataSets, AxisFillMatchesSingleValues) {
    write("t1", "BEGIN\n1\n11\n21\n");
    write("t3", "BEGIN,END,SEASON\n1,10,1\n11,20,2\n21,30,3\n31,40,4\n41,50,1\n51,60,2\n61,70,3\n71,80,4\n");
    write("t4", "BEGIN,SEASON\n1,1\n,2\n21,3\n31,\n61,1\n");
    write("over", "BEGIN,END\n1,30\n11,20\n25,40\n");  // overlapping rows: searched row by row
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(ONE=t1 THREE=t3 FOUR=t4 OVER=over GONE=nothere)").empty());
    const auto compare = [&](const std::string& name, const std::vector<double>& values, const std::vector<double>& firsts) {
        IntervalDesc d{};
        zintparse(name.c_str(), static_cast<int32_t>(name.size()), &d);
        if (name == "GONE") {
            d.kind = kIntCustom;
            d.multiplier = 1;
            std::memcpy(d.name, "GONE", 5);
            d.name_length = 4;
        }
        ASSERT_EQ(d.kind, kIntCustom) << name;
        for (const char* how : {"B", static_cast<const char*>(nullptr)}) {
            for (const double value : values) {
                for (const double first : firsts) {
                    constexpr int kPoints = 520;  // more than one run of points
                    std::vector<double> out(kPoints);
                    const int64_t lines = counters().status_lines;
                    zintnxa_axis(&d, value, first, kPoints, how, nullptr, out.data());
                    const int64_t axis_lines = counters().status_lines - lines;
                    for (int j = 0; j < kPoints; ++j) {
                        const double want = zintnxa(&d, value, first + j, how, nullptr);
                        ASSERT_EQ(bits(out[static_cast<std::size_t>(j)]), bits(want))
                            << name << " " << value << " " << first << "+" << j;
                    }
                    EXPECT_EQ(axis_lines, counters().status_lines - lines - axis_lines) << name;
                }
            }
        }
    };
    const std::vector<double> values = {-5, 0, 1, 3.5, 12, 20, 21, 26, 45, 79, 81, 200, L('F'), L('L'), L('M'), L('I'),
                                        L('A'), MissingValue::underscore(), kDot};
    const std::vector<double> firsts = {0, -3, 1.5, 2147483640, -2147483647, kDot};
    for (const std::string name : {"ONE", "ONE2.2", "THREE", "THREE3.2", "FOUR", "OVER"})
        s_->run_kernel_step("TEST", [&] { compare(name, values, firsts); });
    // A table that cannot be had, and rows read directly.
    s_->run_kernel_step("TEST", [&] { compare("GONE", {26, L('L')}, {0, kDot}); });
    kernel::custom_knobs(*s_).no_tables = true;
    for (const std::string name : {"THREE3.2", "OVER"})
        s_->run_kernel_step("TEST", [&] { compare(name, {-5, 26, L('L')}, {0, 1.5}); });
    kernel::custom_knobs(*s_).no_tables = false;
    EXPECT_EQ(counters().leaked, 0);
}

TEST_F(CustomDataSets, NamesParseToTheEntryTheOtherPathsFind) {
    write("hols", "BEGIN\n1\n20\n");
    write("hols2", "BEGIN\n5\n50\n");
    write("empty", "BEGIN\n");
    write("nobegin", "START\n1\n");
    write("dt", "BEGIN\n1900000000\n1900086400\n");
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(HOLS=hols HOLS2=hols2 EMPTY=empty NOBEGIN=nobegin DT=dt)").empty());
    s_->run_kernel_step("TEST", [&] {
        struct Case {
            const char* name;
            int32_t rc, m, s;
            char state;
        };
        const Case cases[] = {
            {"hols2.1", 0, 2, 0, 'd'}, {"HOLS2", 0, 1, 0, 'd'},   {"HOLS3.2", 0, 3, 1, 'd'},
            {"hols", 0, 1, 0, 'd'},    {"DT", 0, 1, 0, 's'},      {"HOLSX", kIntUnknownName, 0, 0, 0},
            {"EMPTY", kIntNoCustomTable, 0, 0, 0}, {"NOBEGIN", kIntNoCustomTable, 0, 0, 0},
        };
        for (const Case& c : cases) {
            IntervalDesc d{};
            SCOPED_TRACE(c.name);
            ASSERT_EQ(zintparse(c.name, -1, &d), c.rc);
            if (c.rc != 0) continue;
            EXPECT_EQ(d.kind, kIntCustom);
            EXPECT_EQ(d.multiplier, c.m);
            EXPECT_EQ(d.shift, c.s);
            EXPECT_EQ(d.state, c.state);
        }
        // Lookup upper-cases the name in place and finds the same entry.
        IntervalSpec sp{};
        ASSERT_EQ(zintparse("hols2.1", -1, &sp.desc), 0);
        IntervalDsEntry e{};
        int32_t m = 0, s = 0;
        zintcus_lookup(&e, &sp, &m, &s);
        EXPECT_EQ(std::string(sp.desc.name), "HOLS2.1");
        EXPECT_EQ(std::string(e.member, 4), "HOLS");
        EXPECT_EQ(e.member[4], ' ');
        EXPECT_EQ(m, 2);
        EXPECT_EQ(s, 0);
    });
    bool no_rows = false;
    for (const auto& msg : s_->log().messages()) no_rows |= msg.set == 9001 && msg.number == 4;
    EXPECT_TRUE(no_rows) << "the empty data set is named as such";
}

TEST_F(CustomDataSets, AFailedAnchorRegistrationDestroysTheObjectOnceThroughItsSlot) {
    write("hols", "BEGIN\n1\n20\n");
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(hols=hols)").empty());
    s_->run_kernel_step("TEST", [&] {
        kernel::custom_knobs(*s_).fail_anchor_register = -42;
        EXPECT_EQ(zintcus_isname("HOLS", 4), -42);
        EXPECT_EQ(counters().instances, 0) << "the object went with its slot";
        kernel::custom_knobs(*s_).fail_anchor_register = 0;
        kernel::custom_knobs(*s_).fail_register = -3;
        EXPECT_EQ(zintcus_isname("HOLS", 4), kStatusExtensionFailed);
        EXPECT_EQ(counters().instances, 0) << "a failed registration destroys the instance through the slot";
        kernel::custom_knobs(*s_).fail_register = 0;
        kernel::custom_knobs(*s_).fail_anchor_register = 0;
        EXPECT_EQ(zintcus_isname("HOLS", 4), kIntCustom);
        EXPECT_EQ(zintcus_isname("hols", 4), kIntCustom);
        EXPECT_EQ(counters().instances, 1);
    });
    // The kernel's option text is never changed by the modules.
    EXPECT_EQ(s_->options().get("INTERVALDS").value_or(""), "hols=hols");
}

TEST_F(CustomDataSets, AMultipliedIntervalIsItsOwnSeason) {
    write("q", "BEGIN,SEASON\n1,1\n11,2\n21,3\n31,4\n41,1\n");
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(QQ=q)").empty());
    for (bool direct : {false, true}) {
        kernel::custom_knobs(*s_).no_tables = direct;
        s_->run_kernel_step("TEST", [&] {
            IntervalDesc season{};
            int32_t seasonality = 0;
            const IntervalDesc plain = parsed("QQ"), doubled = parsed("QQ2");
            ASSERT_EQ(zintseas(&plain, 0, &season, &seasonality), 0);
            EXPECT_EQ(seasonality, 4);
            EXPECT_EQ(std::string(season.name), "QQ4");
            EXPECT_EQ(season.multiplier, 4);
            ASSERT_EQ(zintseas(&doubled, 0, &season, &seasonality), 0);
            EXPECT_EQ(seasonality, 1) << "the table path and the direct path agree";
            EXPECT_EQ(season.multiplier, 2);
        });
    }
}

TEST_F(CustomDataSets, TheRowReaderStoresAtMostTheRowsItWasGiven) {
    write("five", "BEGIN,SEASON\n1,1\n2,2\n3,3\n4,4\n5,5\n");
    s_->run_kernel_step("TEST", [&] {
        HostDsOpenBlock block{};
        std::memset(block.libref, ' ', sizeof block.libref);
        std::memset(block.member, ' ', sizeof block.member);
        std::memcpy(block.member, "FIVE", 4);
        block.member_length = 4;
        block.mode = kDsOpenInput;
        void* data_set = nullptr;
        ASSERT_EQ(host::host_ds_open(&data_set, &block), 0);
        CustomIntervalReadContext ctx{};
        ctx.request.handle = data_set;
        ASSERT_EQ(host::host_ds_cursor_open(data_set, 3, &ctx.cursor), 0);
        int32_t var = 0;
        ASSERT_EQ(host::host_var_find(data_set, "BEGIN", 5, &var, 0), 0);
        ASSERT_EQ(host::host_ds_bind_var(ctx.cursor, var, 0, &ctx.begin, 8, 8, 0, 0), 0);
        ASSERT_EQ(host::host_var_find(data_set, "SEASON", 6, &var, 0), 0);
        ASSERT_EQ(host::host_ds_bind_var(ctx.cursor, var, 0, &ctx.season, 8, 8, 0, 0), 0);
        ASSERT_EQ(host::host_ds_cursor_ready(ctx.cursor), 0);
        CustomIntervalLoadParams params{};
        params.flags = kCustomHasSeason;
        params.rows = 3;
        std::vector<double> b(3, -1), s(3, -1);
        CustomIntervalTable t{};
        t.begin = b.data();
        t.season = s.data();
        EXPECT_EQ(zintcus_readrows(&ctx, &params, &t), 0);
        EXPECT_EQ(t.rows, 3);
        EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(s, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(static_cast<HostDataSet*>(data_set)->records_read, 4) << "the fourth record ended the reading";
        host::host_ds_cursor_free(ctx.cursor);
        host::host_ds_close(data_set, 0);
    });
}

TEST_F(CustomDataSets, AFailingDataSetIsToldOncePerStep) {
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(GONE=nothere)").empty());
    int64_t lines = 0;
    s_->run_kernel_step("TEST", [&] {
        IntervalDesc d{};
        EXPECT_EQ(zintparse("GONE", 4, &d), kIntNoCustomTable);
        d.kind = kIntCustom;
        d.multiplier = 1;
        std::memcpy(d.name, "GONE", 5);
        d.name_length = 4;
        for (int i = 0; i < 50; ++i) EXPECT_SAME(zintck2(&d, i, 100), kDot);
    });
    for (const auto& m : s_->log().messages()) lines += m.set == 9001 || (m.set == 9002 && m.number == 3);
    EXPECT_LE(lines, 3) << "one line per status and one for the missing data set";
    EXPECT_GE(counters().status_lines, 50);
}

TEST_F(CustomDataSets, ACharacterBeginIsRefusedNamingItsFirstCellThatIsNoDate) {
    write("chars", "BEGIN\n2023-01-01\nsecond\nthird\n");
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(C=chars)").empty());
    s_->run_kernel_step("TEST", [&] {
        IntervalDesc d{};
        EXPECT_EQ(zintparse("C", 1, &d), kIntNoCustomTable);
    });
    std::vector<std::string> told;
    for (const auto& m : s_->log().messages()) {
        EXPECT_FALSE(m.set == 9002 && m.number == 11) << "the column is read as text, not refused";
        if (m.set == 9023 && m.number == 1) {
            ASSERT_GE(m.values.size(), 4u);
            told.push_back(std::to_string(m.values[0].i) + " " + m.values[1].s + " " + m.values[2].s + " " + m.values[3].s);
        }
    }
    EXPECT_EQ(told, (std::vector<std::string>{"2 WORK.CHARS BEGIN second"})) << "once, the first cell at fault";
}

// BEGIN, END and SEASON held as text (a sidecar says character, whatever
// the length) give every operation what the numeric columns give, on
// tables and read directly.
TEST_F(CustomDataSets, ColumnsHeldAsTextAnswerAsTheNumericColumns) {
    const std::string rows = "BEGIN,END,SEASON\n1,10,1\n11,20,2\n21,30,3\n31,40,4\n41,50,1\n51,60,2\n61,70,3\n71,80,4\n";
    write("t3", rows);
    write("t3c", rows);
    std::ofstream((dir_ / "t3c.schema.json").string())
        << R"({"columns":[{"name":"BEGIN","type":"character","length":8},)"
        << R"({"name":"END","type":"character","length":5},{"name":"SEASON","type":"character","length":8}]})";
    ASSERT_TRUE(s_->options().set("INTERVALDS", "(THREE=t3 TEXT=t3c)").empty());
    for (const bool no_tables : {false, true}) {
        for (const std::string suffix : {"", "2", "3.2"}) {
            SCOPED_TRACE(suffix + (no_tables ? " read directly" : " tables"));
            kernel::custom_knobs(*s_).no_tables = no_tables;
            std::vector<uint64_t> numeric, text;
            s_->run_kernel_step("TEST", [&] { numeric = answers("THREE" + suffix); });
            s_->run_kernel_step("TEST", [&] { text = answers("TEXT" + suffix); });
            EXPECT_EQ(numeric[0], 0u) << "parses";
            ASSERT_EQ(numeric.size(), text.size());
            // All but the seasonal interval's name, which is the entry's.
            numeric.erase(numeric.end() - 3);
            text.erase(text.end() - 3);
            EXPECT_EQ(numeric, text);
        }
    }
    kernel::custom_knobs(*s_).no_tables = false;
    for (const auto& m : s_->log().messages()) EXPECT_NE(m.severity, 'E') << m.text;
    EXPECT_EQ(counters().leaked, 0);
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// Searching an ascending table by halves gives what the scan gives, on
// random tables with and without END, gaps between rows, and any grouping.
TEST(CustomSearch, HalvesAgreeWithTheScanOnAscendingTables) {
    std::mt19937_64 rng(7);
    int checked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const bool with_end = trial % 2 == 0;
        // Now and then a long table with periods of very unequal length,
        // where a first guess by interpolation lands far from the row.
        const bool long_table = trial % 3 == 0;
        const int n = 1 + static_cast<int>(rng() % (long_table ? 300 : 12));
        std::vector<double> b, e;
        double v = static_cast<double>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            b.push_back(v);
            const bool wide = long_table && rng() % 10 == 0;
            v += 1 + static_cast<double>(rng() % (wide ? 400 : 4));
            e.push_back(v - 1 - (with_end ? static_cast<double>(rng() % 2) : 0));  // with END: holes now and then
        }
        custom::Rows t;
        t.n = n;
        t.begin = b.data();
        t.end = with_end ? e.data() : nullptr;
        t.m = 1 + static_cast<int64_t>(rng() % 3);
        t.s = static_cast<int64_t>(rng() % static_cast<uint64_t>(t.m));
        if (!custom::ascending(t)) continue;
        ++checked;
        for (double x = -3; x <= v + 3; x += long_table ? 0.75 : 0.5) {
            custom::Period a, c;
            const bool ra = custom::locate(t, x, a, false), rc = custom::locate(t, x, c, true);
            ASSERT_EQ(ra, rc) << "trial " << trial << " x " << x;
            EXPECT_SAME(a.number, c.number);
            EXPECT_SAME(a.begin, c.begin);
            EXPECT_SAME(a.end, c.end);
            EXPECT_SAME(a.season, c.season);
        }
    }
    EXPECT_GT(checked, 100);
}

// The first rows that break the order, ignoring rows with missing values.
TEST(CustomSearch, TheFirstFaultNamesTheRowsThatBreakTheOrder) {
    const double M = MissingValue::ordinary();
    struct Case {
        std::vector<double> begin, end;  // end empty: no END
        int64_t first, second;
    };
    const Case cases[] = {
        {{1, 11, 21}, {10, 20, 30}, 0, 0},
        {{1, 11, 21}, {10, 11, 30}, 0, 0},           // a one-day period
        {{1, 11, 21}, {10, 21, 30}, 2, 3},           // row 2 ends as row 3 begins
        {{1, 11, 21}, {10, 9, 30}, 2, 2},            // row 2 ends before it begins
        {{1, 5, 21}, {10, 20, 30}, 1, 2},            // row 2 begins inside row 1
        {{1, M, 21}, {10, M, 30}, 0, 0},             // a row without values is passed over
        {{1, 11, 21}, {10, M, 15}, 3, 3},
        {{1, 11, 21, 31}, {}, 0, 0},
        {{1, 11, 11, 31}, {}, 2, 3},                 // without END two rows begin together
        {{1, 21, 11, 31}, {}, 2, 3},
        {{1, 11, 21, 5}, {}, 3, 4},
        {{1, M, 21, 31}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        custom::Rows t;
        t.n = static_cast<int64_t>(c.begin.size());
        t.begin = c.begin.data();
        t.end = c.end.empty() ? nullptr : c.end.data();
        const custom::RowFault f = custom::first_fault(t);
        EXPECT_EQ(f.first, c.first) << &c - cases;
        EXPECT_EQ(f.second, c.second) << &c - cases;
        // A table with a fault is never searched by halves.
        if (f.first > 0) {
            EXPECT_FALSE(custom::ascending(t)) << &c - cases;
        }
    }
}

// What a table lacks to place a value: the note names the value, the row
// (or rows) and the column at fault, read off the table by hand for each
// case.
TEST_F(CustomTable, TheNoteOnAValueNamesWhatTheTableLacks) {
    const double M = MissingValue::ordinary();
    struct Case {
        std::vector<double> begin, end;  // end empty: no END
        double x;
        int32_t number;                  // of set 9022
        std::vector<int64_t> rows;       // the integer values of the note
        const char* column;              // the column named, or ""
        double shown;                    // the table's value shown beside x, or M
    };
    const Case cases[] = {
        {{1, 11, 21}, {}, 25, 4, {3}, "", 21},              // the open last period of a table without END
        {{1, 11, 21}, {}, 0, 3, {1}, "", 1},                // before the first row
        {{M, 11, 21}, {}, 5, 6, {1}, "BEGIN", M},           // before a first row without BEGIN
        {{1, 11, 21}, {5, 15, 25}, 30, 5, {3}, "", 25},     // after the last END
        {{1, 11, 21}, {5, 15, 25}, 7, 7, {1, 2}, "", M},    // between two rows
        {{1, M, 21}, {10, 20, 30}, 15, 6, {2}, "BEGIN", M}, // in a row without BEGIN
        {{1, M, 21, 31}, {}, 15, 6, {2}, "BEGIN", M},       // the same without END
        {{1, 11, 21}, {10, M, 30}, 15, 6, {2}, "END", M},   // in a row without END
        {{1, 11, 21}, {10, 20, M}, 40, 6, {3}, "END", M},   // past a last row without END value
        {{1, 21, 11}, {30, 25, 15}, 40, 5, {3}, "", 15},    // after the END of the last row, as the rows lie
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        session_.log().clear();
        custom::explain_value(rows_view(c.begin, c.end), c.x, 0, Text{"FY", 2}, Text{"LIB.FY", 6});
        const auto& m = session_.log().messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].set, 9022);
        EXPECT_EQ(m[0].number, c.number);
        EXPECT_EQ(m[0].severity, 'N');
        std::vector<int64_t> rows;
        std::vector<double> shown;
        std::string column;
        for (const auto& v : m[0].values) {
            if (v.kind == 'i') rows.push_back(v.i);
            if (v.kind == 'F') shown.push_back(v.f);
            if (v.kind == 'z') column = v.s;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(column, c.column);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0], c.x);
        if (!is_not_finite(c.shown)) {
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[1], c.shown);
        }
        EXPECT_NE(m[0].text.find("LIB.FY"), std::string::npos) << m[0].text;
    }
}

// An axis that runs past the last period a table closes: the note says
// where that period ends and how many of the axis's points the table
// holds, both read off the rows by hand; a table that closes no period
// says nothing.
TEST_F(CustomTable, TheNoteOnAnAxisPastTheTableSaysWhereBothEnd) {
    const double M = MissingValue::ordinary();
    struct Case {
        std::vector<double> begin, end;  // end empty: no END
        int64_t m;
        double start;
        int64_t points;
        double last_end;  // M: no note
        int64_t held;
    };
    const Case cases[] = {
        {{1, 11, 21}, {}, 1, 1, 7, 20, 2},                // the last row begins the open period
        {{1, 11, 21}, {}, 1, -5, 7, 20, 3},               // from period 0, before the first row
        {{1, 11, 21}, {5, 15, 25}, 1, 11, 4, 25, 2},      // the last row ends the last period
        {{1, 11, 21}, {5, 15, 25}, 1, 30, 1, 25, 0},      // an axis that starts past the table
        {{1, 11, 21}, {}, 1, 25, 1, 20, 0},               // ... or in its open period
        {{1, 11, 21, 31, 41, 51, 61, 71}, {10, 20, 30, 40, 50, 60, 70, 80}, 2, 21, 5, 80, 3},  // rows in pairs
        {{1, 11, 21, 31, 41}, {}, 2, 1, 4, 40, 2},        // pairs without END: 41 begins the open one
        {{1}, {}, 1, 1, 3, M, 0},                         // no period ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        CustomAxisReach axis;
        axis.start = c.start;
        axis.points = c.points;
        axis.lead = 2;
        axis.last_value = 12;
        session_.log().clear();
        const bool said =
            custom::explain_reach(rows_view(c.begin, c.end, c.m), axis, 0, Text{"FY", 2}, Text{"LIB.FY", 6});
        const auto& m = session_.log().messages();
        if (is_not_finite(c.last_end)) {
            EXPECT_FALSE(said);
            EXPECT_TRUE(m.empty());
            continue;
        }
        EXPECT_TRUE(said);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].set, 9022);
        EXPECT_EQ(m[0].number, 11);
        EXPECT_EQ(m[0].severity, 'N');
        ASSERT_EQ(m[0].values.size(), 9u);
        EXPECT_EQ(m[0].values[2].f, c.last_end);
        EXPECT_EQ(m[0].values[3].i, c.held);
        EXPECT_EQ(m[0].values[4].i, c.points);
        EXPECT_EQ(m[0].values[5].f, c.start);
        EXPECT_EQ(m[0].values[6].i, 2);
        EXPECT_EQ(m[0].values[7].f, 12);
    }
    session_.log().clear();
    CustomAxisReach axis;
    axis.start = 1;
    axis.points = 7;
    axis.lead = 5;
    axis.last_value = 12;
    custom::explain_reach(rows_view({1, 11, 21}, {}), axis, 0, Text{"FY", 2}, Text{"LIB.FY", 6});
    ASSERT_EQ(session_.log().messages().size(), 1u);
    EXPECT_EQ(session_.log().messages()[0].text,
              "The periods of custom interval FY (data set LIB.FY) end on 20: they hold 2 of the 7 points of the time "
              "axis, which runs from the period of 1 to the period LEAD=5 after that of 12. Add rows to LIB.FY, or "
              "lower LEAD= (or END=).");
}

// An axis whose last value before LEAD= lies past the table: the table
// cannot tell how many points the axis has, so the note gives only those
// it holds and names where the axis ends, with LEAD= or without.
TEST_F(CustomTable, TheNoteOnAnAxisThatEndsPastTheTableGivesNoCountItCannotKnow) {
    struct Case {
        int64_t lead;
        int32_t number;
        const char* text;
    };
    const Case cases[] = {
        {0, 15,
         "The periods of custom interval FY (data set LIB.FY) end on 25: they hold 2 points of the time axis, which "
         "runs from the period of 12 to the period of 90, past them. Add rows to LIB.FY, or lower END=."},
        {3, 16,
         "The periods of custom interval FY (data set LIB.FY) end on 25: they hold 2 points of the time axis, which "
         "runs from the period of 12 to the period LEAD=3 after that of 90, past them. Add rows to LIB.FY, or lower "
         "END= (or LEAD=)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lead " << c.lead);
        CustomAxisReach axis;
        axis.start = 12;
        axis.points = 3 + c.lead;  // as counted to the period after the table
        axis.lead = c.lead;
        axis.last_value = 90;
        axis.start_option = "START=";
        axis.last_option = "END=";
        session_.log().clear();
        EXPECT_TRUE(custom::explain_reach(rows_view({1, 11, 21}, {5, 15, 25}), axis, 0, Text{"FY", 2},
                                          Text{"LIB.FY", 6}));
        const auto& m = session_.log().messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].set, 9022);
        EXPECT_EQ(m[0].number, c.number);
        EXPECT_EQ(m[0].text, c.text);
    }
}

// What keeps rows from giving each point of an axis a period, read off the
// rows by hand: an axis that begins in period 0 (before the first row, or in
// the rows a shift leaves before the first period), or one whose periods are
// made of a row without BEGIN (or END); the row, its column and the point.
TEST_F(CustomTable, AnAxisThatBeginsBeforeTheTableOrTakesInABlankRowIsFound) {
    const double M = MissingValue::ordinary();
    struct Case {
        std::vector<double> begin, end;  // end empty: no END
        int64_t m, s;
        double start;
        int64_t points;
        CustomAxisFault fault;
        int64_t row;
        const char* column;
        int64_t point;
    };
    using F = CustomAxisFault;
    const Case cases[] = {
        {{1, 11, 21, 31}, {10, 20, 30, 40}, 1, 0, 12, 3, F::kNone, 0, "", 0},
        {{1, 11, 21, 31}, {10, 20, 30, 40}, 1, 0, -5, 2, F::kBeforeTable, 0, "", 0},   // before row 1
        {{1, 11, 21, 31}, {10, 20, 30, 40}, 1, 0, 0, 1, F::kBeforeTable, 0, "", 0},    // the day before
        {{1, 11, 21, 31}, {10, 20, 30, 40}, 2, 1, 5, 1, F::kBeforeTable, 0, "", 0},    // row 1 is period 0
        {{1, 11, 21, 31, 41}, {10, 20, 30, 40, 50}, 2, 1, 12, 2, F::kNone, 0, "", 0},  // rows 2-3, 4-5
        {{1, 11, 21, 31}, {10, 20, 30, 40}, 2, 0, -5, 1, F::kBeforeTable, 0, "", 0},   // pairs from row 1
        {{1, M, 21, 31}, {10, 20, 30, 40}, 1, 0, 2, 3, F::kBlankRow, 2, "BEGIN", 2},
        {{1, 11, 21, 31}, {10, M, 30, 40}, 1, 0, 2, 4, F::kBlankRow, 2, "END", 2},
        {{1, M, 21, 31}, {10, 20, 30, 40}, 1, 0, 25, 2, F::kNone, 0, "", 0},            // the axis leaves row 2 out
        {{1, 11, M, 31, 41}, {}, 1, 0, 2, 2, F::kBlankRow, 3, "BEGIN", 2},             // row 3 ends row 2
        {{1, 11, 21, 31, 41}, {10, 20, M, 40, 50}, 2, 0, 2, 2, F::kBlankRow, 3, "END", 2},  // row 3 in pair 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        custom::Rows t = rows_view(c.begin, c.end, c.m);
        t.s = c.s;
        const CustomAxisRows r = custom::axis_rows(t, c.start, c.points);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.row, c.row);
        EXPECT_STREQ(r.column, c.column);
        EXPECT_EQ(r.point, c.point);
    }
}

// A table with a blank BEGIN (or END) cell is warned about once, at its
// first such row, naming the column.
TEST_F(CustomTable, TheFirstBlankCellOfATableIsWarnedAbout) {
    const double M = MissingValue::ordinary();
    struct Case {
        std::vector<double> begin, end;
        int64_t row;  // 0: no warning
        const char* column;
    };
    const Case cases[] = {
        {{1, 11, 21}, {}, 0, ""},
        {{1, 11, 21}, {10, 20, 30}, 0, ""},
        {{1, M, 21}, {}, 2, "BEGIN"},
        {{1, 11, 21}, {10, M, M}, 2, "END"},
        {{1, 11, M}, {10, M, 30}, 2, "END"},
        {{M, M, 21}, {10, 20, 30}, 1, "BEGIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        Table t(c.begin, c.end);
        session_.log().clear();
        custom::warn_blank_cells(t.t, Text{"FY", 2}, Text{"LIB.FY", 6});
        const auto& m = session_.log().messages();
        if (c.row == 0) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].set, 9022);
        EXPECT_EQ(m[0].number, 2);
        EXPECT_EQ(m[0].severity, 'W');
        EXPECT_EQ(m[0].values.at(0).i, c.row);
        EXPECT_EQ(m[0].values.at(3).s, c.column);
    }
}

}  // namespace
}  // namespace qor::test
