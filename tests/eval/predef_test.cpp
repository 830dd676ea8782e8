// The PREDEF evaluator: WEASTER's 22 days up to Easter Sunday on daily,
// weekly, partial and datetime axes, against Easter computed here by the
// anonymous Gregorian rule; other names and classes.
#include <gtest/gtest.h>

#include <cstring>

#include "eval/evaluate_status.h"
#include "eval/predef.h"
#include "events/predefined.h"
#include "tests/eval/eval_fixture.h"

namespace qor::eval {
namespace {

using namespace std::chrono;
using testing::Axis;
using testing::day;

// Easter Sunday of a Gregorian year.
year_month_day easter(int y) {
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, dd = (h + l - 7 * m + 114) % 31 + 1;
    return year{y} / month / dd;
}

class Predef : public testing::EvalTest {
protected:
    events::EventDef* weaster() {
        uint32_t status = 99;
        events::EventDef* d = events::zevt_predefined(repo_, nullptr, "WE", "WEASTER", &status);
        EXPECT_NE(d, nullptr);
        return d;
    }
    // The oracle: 1 at every axis point whose interval holds one of the 22
    // days that end on an Easter Sunday, by brute force over the days.
    std::vector<double> oracle(const Axis& axis, double seconds_per_unit = 1) {
        const SeriesAxis& a = *axis;
        std::vector<double> want(static_cast<size_t>(a.points), 0.0);
        for (int y = 1990; y <= 2030; ++y) {
            const double sunday = day(easter(y));
            for (double d = sunday - 21; d <= sunday; ++d) {
                for (int64_t i = 0; i < a.points; ++i) {
                    const double begin = a.values[i];
                    const double end = i + 1 < a.points ? a.values[i + 1] : begin + (begin - a.values[i - 1]);
                    const double t = d * seconds_per_unit;
                    if (t >= begin && t < end) want[static_cast<size_t>(i)] = 1.0;
                }
            }
        }
        return want;
    }
};

TEST_F(Predef, WeasterOnDailyAndWeeklyAxes) {
    events::EventDef* d = weaster();
    Axis days("DAY", day(2020y / January / 1), 366);
    const std::vector<double> s = eval(d, days);
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(s, oracle(days));
    EXPECT_EQ(testing::nonzero(s).size(), 22u);
    Axis weeks("WEEK", day(2019y / December / 29), 104);
    EXPECT_EQ(eval(d, weeks), oracle(weeks));
    EXPECT_EQ(status_, 0);
}

TEST_F(Predef, WeasterOnPartialAxes) {
    events::EventDef* d = weaster();
    const double sunday = day(easter(2021));
    // Starts in the middle of the window: the days before the axis are lost.
    Axis late("DAY", sunday - 10, 30);
    const std::vector<double> s = eval(d, late);
    EXPECT_EQ(s, oracle(late));
    EXPECT_EQ(testing::nonzero(s), testing::range(0, 10));
    // Ends 10 days before Easter: the 12 days inside are drawn.
    Axis early("DAY", sunday - 39, 30);
    const std::vector<double> e = eval(d, early);
    EXPECT_EQ(e, oracle(early));
    EXPECT_EQ(testing::nonzero(e), testing::range(18, 29));
}

TEST_F(Predef, WeasterOnADatetimeAxis) {
    events::EventDef* d = weaster();
    const double sunday = day(easter(2022));
    Axis hours("DTDAY", (sunday - 30) * 86400, 40);
    const std::vector<double> s = eval(d, hours);
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(s, oracle(hours, 86400));
    EXPECT_EQ(testing::nonzero(s).size(), 22u);
}

TEST_F(Predef, OtherNamesAndClasses) {
    events::EventDef* d = weaster();
    Axis days("DAY", day(2020y / January / 1), 120);
    std::memcpy(d->members->name, "WEaster", 7);  // compared with case
    EXPECT_EQ(eval(d, days), std::vector<double>(120, 0.0));
    EXPECT_EQ(status_, kEvalNotFound);
    d->members = nullptr;
    EXPECT_EQ(eval(d, days), std::vector<double>(120, 0.0));
    EXPECT_EQ(status_, kEvalNotFound);
    events::EventDef* s = finalized(simple("S", {1}));
    double* series = nullptr;
    EXPECT_EQ(zevt_eval_predef(s, *days, &series, repo_->pool), kEvalWrongClass);
    EXPECT_EQ(zevt_eval_predef(d, *days, &series, nullptr), kEvalNoPool);
    EXPECT_EQ(series, nullptr);
}

}  // namespace
}  // namespace qor::eval
