// The shapes program (tests/programs/shapes_monthly.qor) draws one or more
// definitions of every shape on a monthly axis of two years. Its ctest
// proves that qor writes exactly tests/programs/shapes_monthly.out; this
// test reads that expected dummy data set and checks every definition's
// column, row by row, against the curve worked out here from the shapes'
// formulas: plain loops over the month index, positions from <chrono>
// month arithmetic, and nothing from the evaluator. Together the two prove
// that what the program writes is what the formulas give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qor::eval::testing {
namespace {

using namespace std::chrono;

// The axis: the months of the data, January 2020 to December 2021.
constexpr year_month kAxisStart = 2020y / January;
constexpr int kPoints = 24;

using Curve = std::array<double, kPoints>;

// The axis position of the month that holds a date (negative before the
// axis), by <chrono>.
int at(year_month_day d) { return static_cast<int>((year_month{d.year(), d.month()} - kAxisStart).count()); }

// The axis position of the first month of the quarter that holds a date.
int quarter_start(year_month_day d) {
    const unsigned first_month = (static_cast<unsigned>(d.month()) - 1) / 3 * 3 + 1;
    return at(d.year() / month{first_month} / 1);
}

// Definitions are drawn into a column that starts with every point
// untouched; a point no occurrence touched reads 0 in the data set.
struct Column {
    std::array<std::optional<double>, kPoints> s{};

    // ADD of the definitions without RULE=: an untouched point takes v.
    void add(int i, double v) {
        if (i < 0 || i >= kPoints) return;
        s[i] = s[i] ? *s[i] + v : v;
    }
    void mult(int i, double v) {
        if (i < 0 || i >= kPoints) return;
        s[i] = s[i] ? *s[i] * v : v;
    }
    Curve result() const {
        Curve c{};
        for (int i = 0; i < kPoints; ++i) c[i] = s[i].value_or(0.0);
        return c;
    }
};

// pt: POINT, VALUE 2.5, one month before and two after, two occurrences
// whose windows overlap and add.
Curve point() {
    Column c;
    for (int t0 : {at(2020y / March / 15), at(2020y / May / 15)})
        for (int i = t0 - 1; i <= t0 + 2; ++i) c.add(i, 2.5);
    return c.result();
}

// ptq: POINT with a quarterly pulse: the whole quarter that holds the date.
Curve point_quarter() {
    Column c;
    const int q0 = quarter_start(2020y / August / 15);
    for (int i = q0; i <= q0 + 2; ++i) c.add(i, 1.0);
    return c.result();
}

// ls: LS, VALUE -1.5, SHIFT 2: from two months after each date to the axis
// end; the second level adds to the first.
Curve level_shift() {
    Column c;
    for (int date : {at(2020y / June / 1), at(2021y / January / 1)}) {
        const int t0 = date + 2;
        for (int i = t0; i < kPoints; ++i) c.add(i, -1.5);
    }
    return c.result();
}

// ramp: RAMP, VALUE 3, falling over the 3 months before the occurrence and
// rising over the 2 after it: a valley at 0 whose ends reach VALUE, so the
// level VALUE holds on both sides beyond the window.
Curve ramp_valley() {
    Column c;
    const int t0 = at(2021y / May / 1);
    const int nb = 3, na = 2;
    const double v = 3;
    for (int i = 0; i < kPoints; ++i) {
        if (i < t0 - nb || i > t0 + na) c.add(i, v);
        else if (i < t0) c.add(i, v * (t0 - i) / nb);
        else if (i == t0) c.add(i, 0.0);
        else c.add(i, v * (i - t0) / na);
    }
    return c.result();
}

// rampdef: RAMP with every default: 0 at the occurrence, then VALUE more
// every month to the axis end; nothing before.
Curve ramp_default() {
    Column c;
    const int t0 = at(2020y / November / 1);
    for (int i = t0; i < kPoints; ++i) c.add(i, 1.0 * (i - t0));
    return c.result();
}

// rampall: RAMP, VALUE 2, rising over the 2 months before the occurrence
// and falling at VALUE/2 a month from it to the axis end (AFTER=ALL).
Curve ramp_after_all() {
    Column c;
    const int t0 = at(2020y / April / 1);
    const int nb = 2;
    const double v = 2;
    for (int i = t0 - nb; i < t0; ++i) c.add(i, v * (i - (t0 - nb)) / nb);
    for (int i = t0; i < kPoints; ++i) c.add(i, v - v * (i - t0) / nb);
    return c.result();
}

// rampq: RAMP with a quarterly pulse and no durations: one straight line
// across the quarter that holds the date, 0 at its first month and VALUE
// at its last, then the level VALUE to the axis end.
Curve ramp_quarter() {
    Column c;
    const int ws = quarter_start(2020y / August / 15);
    const int we = ws + 2;
    for (int i = ws; i <= we; ++i) c.add(i, 1.0 * (i - ws) / (we - ws));
    for (int i = we + 1; i < kPoints; ++i) c.add(i, 1.0);
    return c.result();
}

// rampqall: the same with BEFORE=ALL: the line across the quarter runs
// on back to the axis start, below 0 there, and the level VALUE holds
// after the quarter.
Curve ramp_quarter_before_all() {
    Column c;
    const int ws = quarter_start(2020y / August / 15);
    const int we = ws + 2;
    for (int i = 0; i <= we; ++i) c.add(i, 1.0 * (i - ws) / (we - ws));
    for (int i = we + 1; i < kPoints; ++i) c.add(i, 1.0);
    return c.result();
}

// rampoff: RAMP, VALUE 5, falling over 3 months before and 2 after an
// occurrence two months after the axis end: one line from VALUE at the
// window start down to 0 at its end, of which the axis sees the start,
// and the level VALUE before it.
Curve ramp_after_the_axis() {
    Column c;
    const int t0 = at(2022y / February / 1);
    const int nb = 3, na = 2;
    const int ws = t0 - nb, we = t0 + na;
    const double v = 5;
    for (int i = 0; i < kPoints; ++i) c.add(i, i < ws ? v : v * (we - i) / (nb + na));
    return c.result();
}

// tr: TR, VALUE 4, rising over 2 months to the occurrence and falling over
// the 4 after it; nothing outside the window.
Curve temporary_ramp() {
    Column c;
    const int t0 = at(2020y / September / 1);
    const int nb = 2, na = 4;
    const double v = 4;
    for (int i = t0 - nb; i < t0; ++i) c.add(i, v * (i - (t0 - nb)) / nb);
    c.add(t0, v);
    for (int i = t0 + 1; i <= t0 + na; ++i) c.add(i, v * (t0 + na - i) / na);
    return c.result();
}

// trall: TR, VALUE 3, RULE MULT, BEFORE=ALL rising and falling over the 3
// months after: VALUE at the occurrence, VALUE/3 less per month before it
// back to the axis start, 0 at the window end, and a 0 written one month
// beyond it, which clears what the other occurrence left there.
Curve temporary_ramp_before_all() {
    Column c;
    const int na = 3;
    const double v = 3;
    for (int t0 : {at(2021y / January / 1), at(2020y / April / 1)}) {
        for (int i = 0; i <= t0; ++i) c.mult(i, v - v * (t0 - i) / na);
        for (int i = t0 + 1; i <= t0 + na; ++i) c.mult(i, v * (t0 + na - i) / na);
        c.mult(t0 + na + 1, 0.0);
    }
    return c.result();
}

// troff: TR with 2 months on each side of an occurrence one month before
// the axis, both rising: one line from 0 at the window start to VALUE at
// its end, of which the axis sees the last two months; nothing after.
Curve temporary_ramp_before_the_axis() {
    Column c;
    const int t0 = at(2019y / December / 1);
    const int ws = t0 - 2, we = t0 + 2;
    for (int i = std::max(ws, 0); i <= we; ++i) c.add(i, 1.0 * (i - ws) / (we - ws));
    return c.result();
}

// tc: TC with its default slopes and durations, VALUE 10, TCPARM 0.8:
// VALUE at the occurrence, times 0.8 every month after it.
Curve temporary_change() {
    Column c;
    const int t0 = at(2020y / February / 1);
    for (int i = t0; i < kPoints; ++i) c.add(i, 10 * std::pow(0.8, i - t0));
    return c.result();
}

// tcvalley: TC, VALUE 2, TCPARM 0.5, SHIFT -1, falling over 2 months
// before and rising over 3 after: the exponent is 3 (the longer side)
// at the occurrence and one less each month away from it.
Curve temporary_change_valley() {
    Column c;
    const int t0 = at(2021y / August / 1) - 1;
    const int nb = 2, na = 3;
    const int m = std::max(nb, na);
    for (int i = t0 - nb; i <= t0 + na; ++i) c.add(i, 2 * std::pow(0.5, m - std::abs(i - t0)));
    return c.result();
}

// tcq: TC with a quarterly pulse, VALUE 3, TCPARM 0.25, default slopes:
// VALUE at the occurrence, times TCPARM a month away from it, over the
// quarter.
Curve temporary_change_quarter() {
    Column c;
    const int t0 = at(2020y / August / 15);
    const int ws = quarter_start(2020y / August / 15);
    for (int i = ws; i <= ws + 2; ++i) c.add(i, 3 * std::pow(0.25, std::abs(i - t0)));
    return c.result();
}

// tcoff: TC, VALUE 16, TCPARM 0.25, falling on both sides, 3 months
// before an occurrence one month after the axis end: the exponent counts
// from the window start.
Curve temporary_change_after_the_axis() {
    Column c;
    const int t0 = at(2022y / January / 1);
    const int ws = t0 - 3;
    for (int i = ws; i < kPoints; ++i) c.add(i, 16 * std::pow(0.25, i - ws));
    return c.result();
}

// The polynomial trends: VALUE times the signed distance from the
// occurrence to the power 1, 2 or 3, over [first, last].
Curve trend(int t0, int first, int last, double v, int degree) {
    Column c;
    for (int i = std::max(first, 0); i <= std::min(last, kPoints - 1); ++i) {
        double p = 1;
        for (int d = 0; d < degree; ++d) p *= (i - t0);
        c.add(i, v * p);
    }
    return c.result();
}

// linear: LINEAR with its default durations: the whole axis, VALUE 0.5.
Curve linear() {
    const int t0 = at(2021y / January / 1);
    return trend(t0, 0, kPoints - 1, 0.5, 1);
}

// quad: QUAD, VALUE -0.25, 3 months before and 5 after.
Curve quad() {
    const int t0 = at(2020y / July / 15);
    return trend(t0, t0 - 3, t0 + 5, -0.25, 2);
}

// cubic: CUBIC, VALUE 0.125, SHIFT -3, 4 months before, AFTER=ALL.
Curve cubic() {
    const int t0 = at(2021y / December / 1) - 3;
    return trend(t0, t0 - 4, kPoints - 1, 0.125, 3);
}

// inverse: INVERSE, VALUE 6, 3 months before an occurrence 3 months
// before the axis, AFTER=ALL: VALUE/k with k = 1 at the span start, so
// the first month of the axis is k = 7.
Curve inverse() {
    Column c;
    const int t0 = at(2019y / October / 1);
    const int s = t0 - 3;
    for (int i = 0; i < kPoints; ++i) c.add(i, 6.0 / (i - s + 1));
    return c.result();
}

// invq: INVERSE with a quarterly pulse, VALUE 2, AFTER=ALL: k = 1 at the
// first month of the quarter that holds the date, to the axis end.
Curve inverse_quarter() {
    Column c;
    const int s = quarter_start(2020y / August / 15);
    for (int i = s; i < kPoints; ++i) c.add(i, 2.0 / (i - s + 1));
    return c.result();
}

// log: LOG with its default durations, VALUE 2: 2 ln k, k = 1 at the
// occurrence.
Curve logarithm() {
    Column c;
    const int t0 = at(2021y / March / 1);
    for (int i = t0; i < kPoints; ++i) c.add(i, 2 * std::log(static_cast<double>(i - t0 + 1)));
    return c.result();
}

struct Expected {
    const char* column;
    Curve (*curve)();
    // Exact: every value is a small multiple of a power of two, which any
    // order of the operations gives exactly. Otherwise the values are
    // rounded, and the program's operations may round differently from
    // these (a power by repeated squaring against std::pow, a quotient
    // against its own order of operations, a logarithm that the math
    // library does not round correctly): those compare to a few units in
    // the last place, far below any wrong exponent, distance or k.
    bool exact;
};

const Expected kExpected[] = {
    {"pt", point, true},
    {"ptq", point_quarter, true},
    {"ls", level_shift, true},
    {"ramp", ramp_valley, true},
    {"rampdef", ramp_default, true},
    {"rampall", ramp_after_all, true},
    {"rampq", ramp_quarter, true},
    {"rampqall", ramp_quarter_before_all, true},
    {"rampoff", ramp_after_the_axis, true},
    {"tr", temporary_ramp, true},
    {"trall", temporary_ramp_before_all, true},
    {"troff", temporary_ramp_before_the_axis, true},
    {"tc", temporary_change, false},
    {"tcvalley", temporary_change_valley, true},
    {"tcq", temporary_change_quarter, true},
    {"tcoff", temporary_change_after_the_axis, true},
    {"linear", linear, true},
    {"quad", quad, true},
    {"cubic", cubic, true},
    {"inverse", inverse, false},
    {"invq", inverse_quarter, false},
    {"log", logarithm, false},
};

constexpr double kRelativeTolerance = 1e-14;

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    return cells;
}

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

Table read_output() {
    Table t;
    std::ifstream in(std::string(QOR_SOURCE_DIR) + "/tests/programs/shapes_monthly.out/shapes.csv");
    std::string line;
    if (std::getline(in, line)) t.header = split(line);
    while (std::getline(in, line)) t.rows.push_back(split(line));
    return t;
}

double number(const std::string& cell) {
    double v = std::nan("");
    const auto r = std::from_chars(cell.data(), cell.data() + cell.size(), v);
    if (r.ec != std::errc{} || r.ptr != cell.data() + cell.size()) ADD_FAILURE() << "not a number: " << cell;
    return v;
}

TEST(ShapesProgram, RowsAreTheMonthsOfTheAxisAndColumnsTheDefinitions) {
    const Table t = read_output();
    std::vector<std::string> want = {"month", "units"};
    for (const Expected& e : kExpected) want.emplace_back(e.column);
    EXPECT_EQ(t.header, want);
    ASSERT_EQ(t.rows.size(), static_cast<size_t>(kPoints));
    for (int i = 0; i < kPoints; ++i) {
        const year_month ym = kAxisStart + months{i};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-01", static_cast<int>(ym.year()),
                      static_cast<unsigned>(ym.month()));
        ASSERT_FALSE(t.rows[i].empty());
        EXPECT_EQ(t.rows[i][0], text) << "row " << i;
    }
}

TEST(ShapesProgram, EveryColumnFollowsItsShapesFormula) {
    const Table t = read_output();
    ASSERT_EQ(t.rows.size(), static_cast<size_t>(kPoints));
    for (const Expected& e : kExpected) {
        size_t col = 0;
        while (col < t.header.size() && t.header[col] != e.column) ++col;
        ASSERT_LT(col, t.header.size()) << "no column " << e.column;
        const Curve want = e.curve();
        for (int i = 0; i < kPoints; ++i) {
            ASSERT_LT(col, t.rows[i].size()) << e.column << " row " << i;
            const double got = number(t.rows[i][col]);
            if (e.exact)
                EXPECT_EQ(got, want[i]) << e.column << " at month " << i;
            else
                EXPECT_NEAR(got, want[i], kRelativeTolerance * std::abs(want[i])) << e.column << " at month " << i;
        }
    }
}

}  // namespace
}  // namespace qor::eval::testing
