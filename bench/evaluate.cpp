// Evaluation of 50 definitions (holidays, seasonal dummies, a COMB and an
// LS with AFTER=ALL) over 10,000 BY groups of 520 weekly points, and the
// drawing of a value over a range with the rule chosen once against the
// plain per-point loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/support.h"
#include "eval/evaluate.h"
#include "eval/rules.h"
#include "events/build.h"
#include "events/finalize.h"
#include "events/members.h"
#include "events/predefined.h"
#include "events/store.h"
#include "host/missing.h"
#include "host/text.h"
#include "interval/axis.h"

namespace {

using namespace qor;
using qor::bench::session;

constexpr int64_t kPoints = 520;
constexpr int32_t kGroups = 10000;
constexpr int32_t kDistinctAxes = 52;

const char* const kPredefined[] = {
    "CHRISTMAS", "NEWYEAR",  "EASTER",    "THANKSGIVING", "LABOR",     "MEMORIAL",   "MOTHERS",    "FATHERS",
    "HALLOWEEN", "VALENTINES", "USINDEPENDENCE", "MLK", "USPRESIDENTS", "VETERANS", "COLUMBUS", "BOXING",
    "CANADA",    "VICTORIA", "JANUARY",   "FEBRUARY",     "MARCH",     "APRIL",      "MAY",        "JUNE",
    "JULY",      "AUGUST",   "SEPTEMBER", "OCTOBER",      "NOVEMBER",  "DECEMBER",   "QTR_1",      "QTR_2",
    "QTR_3",     "QTR_4",    "SEMIYEAR_1", "SEMIYEAR_2",  "WEEK_1",    "WEEK_2",     "WEEK_13",    "WEEK_26",
    "WEEK_39",   "WEEK_52",  "WEEK_53",   "SEMIMONTH_1",  "SEMIMONTH_24", "TENDAY_1", "TENDAY_36",  "R445MON_1",
};
static_assert(std::size(kPredefined) == 48);

struct Setup {
    events::EventRepository* repo = nullptr;
    std::vector<events::EventDef*> defs;
    std::vector<std::vector<double>> values;
    std::vector<SeriesAxis> axes;
};

Setup& setup() {
    static Setup s = [] {
        session().log().set_stream(nullptr);
        Setup out;
        out.repo = events::zevt_repo_new(nullptr);
        for (const char* name : kPredefined) {
            uint32_t status = 0;
            if (events::zevt_predefined(out.repo, nullptr, nullptr, name, &status) == nullptr) std::abort();
        }
        events::EventKeyItem none{};
        strpadcpy(nullptr, 0, none.name, events::kNameMax);
        events::EventKeyItem first{};
        first.length = 9;
        strpadcpy("CHRISTMAS", 9, first.name, events::kNameMax);
        events::zevt_create_comb(out.repo, nullptr, "HOLIDAYS", &first);
        events::zevt_member_add(out.repo, &out.repo->last->members, "NEWYEAR");
        events::zevt_member_add(out.repo, &out.repo->last->members, "EASTER");
        const double shifts[] = {16000, 17000, 18000, 19000};
        events::zevt_create_simple(out.repo, nullptr, "SHIFTS", shifts, 4, events::kTimingDate, &none);
        events::zevt_setopt(out.repo, "SHIFTS", events::kOptType, events::kShapeLs);
        events::zevt_finalize_all(out.repo, nullptr);
        for (events::EventDef* d = out.repo->first; d != nullptr; d = d->next) out.defs.push_back(d);
        if (out.defs.size() != 50) std::abort();

        IntervalDesc week = qor::bench::interval("WEEK");
        out.values.resize(kDistinctAxes);
        out.axes.resize(kDistinctAxes);
        for (int32_t a = 0; a < kDistinctAxes; ++a) {
            auto& v = out.values[static_cast<size_t>(a)];
            v.resize(kPoints);
            zintnxa_axis(&week, 14000 + 7.0 * a, 0, kPoints, "B", nullptr, v.data());
            SeriesAxis& axis = out.axes[static_cast<size_t>(a)];
            axis.interval.desc = week;
            axis.first_value = v[0];
            axis.values = v.data();
            axis.points = kPoints;
            axis.id_format = 99;
        }
        return out;
    }();
    return s;
}

void BM_EvaluateGroups(benchmark::State& state) {
    Setup& s = setup();
    double* series = nullptr;
    for (auto _ : state) {
        double sum = 0;
        for (int32_t g = 0; g < kGroups; ++g) {
            const SeriesAxis& axis = s.axes[static_cast<size_t>(g % kDistinctAxes)];
            for (events::EventDef* d : s.defs) {
                eval::zevt_eval(s.repo, d, axis, &series, s.repo->pool);
                sum += series[g % kPoints];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations"] = benchmark::Counter(static_cast<double>(kGroups) * static_cast<double>(s.defs.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EvaluateGroups)->Unit(benchmark::kMillisecond)->Iterations(1);

// Drawing a value over every point of a 520-point series under ADD.
void BM_DrawRangeRuleOnce(benchmark::State& state) {
    std::vector<double> s(kPoints, 1.0);
    for (auto _ : state) {
        eval::zevt_eval_rule_range(s.data(), 0, kPoints - 1, 1e-9, events::kRuleAdd);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_DrawRangeRuleOnce);

void BM_DrawRangePerPoint(benchmark::State& state) {
    std::vector<double> s(kPoints, 1.0);
    for (auto _ : state) {
        int32_t status = 0;
        for (int64_t i = 0; i < kPoints; ++i) s[static_cast<size_t>(i)] = eval::zevt_eval_rule(s[static_cast<size_t>(i)], 1e-9, events::kRuleAdd, &status);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_DrawRangePerPoint);

}  // namespace

// A value repeated every hour (PERIOD=HOUR) over an hourly axis of n points:
// n occurrences, each running to the axis end (LS, RAMP, TR and TC reach
// the end by default; POINT is given AFTER=ALL). POINT and LS count their
// windows, so their time grows with n; RAMP, TR and TC draw every
// occurrence over its window, so theirs grows with n squared.
void BM_PeriodEveryHour(benchmark::State& state) {
    session().log().set_stream(nullptr);
    const auto shape = static_cast<int32_t>(state.range(0));
    const int64_t points = state.range(1);
    events::EventRepository* repo = events::zevt_repo_new(nullptr);
    events::EventKeyItem none{};
    strpadcpy(nullptr, 0, none.name, events::kNameMax);
    const double start = 0;
    events::zevt_create_simple(repo, nullptr, "HOURLY", &start, 1, events::kTimingDatetime, &none);
    events::zevt_setopt(repo, "HOURLY", events::kOptType, shape);
    if (shape == events::kShapePoint) events::zevt_setopt(repo, "HOURLY", events::kOptAfter, -1);
    events::EventDef* def = repo->last;
    def->given.period_given = 1;
    def->given.period = qor::bench::interval("HOUR");
    events::zevt_finalize_all(repo, nullptr);

    std::vector<double> values(static_cast<size_t>(points));
    SeriesAxis axis{};
    axis.interval.desc = qor::bench::interval("HOUR");
    zintnxa_axis(&axis.interval.desc, 0, 0, points, "B", nullptr, values.data());
    axis.first_value = values[0];
    axis.values = values.data();
    axis.points = points;
    axis.id_format = 99;
    double* series = nullptr;
    for (auto _ : state) {
        eval::zevt_eval(repo, def, axis, &series, repo->pool);
        benchmark::DoNotOptimize(series[points - 1]);
    }
    const char* const names[] = {"POINT", "LS", "RAMP", "TR", "TC"};
    state.SetLabel(names[shape - 1]);
}
BENCHMARK(BM_PeriodEveryHour)
    ->ArgsProduct({{events::kShapePoint, events::kShapeLs}, {25000, 50000, 100000}})
    ->ArgsProduct({{events::kShapeRamp, events::kShapeTr, events::kShapeTc}, {2500, 5000, 10000}})
    ->Unit(benchmark::kMillisecond);

// A value repeated every second under a monthly pulse (PULSE=MONTH
// PERIOD=SECOND) over a daily axis of datetimes of n points: the
// repetitions of a month share its window and are counted in runs, so the
// time does not grow with the 86,400 repetitions of each day. Under RULE=ADD
// (the second argument 1; 2 is MAX) the value added as often as a month has
// seconds is taken in runs of like additions, so ADD costs what MAX costs.
void BM_PeriodEverySecondUnderAPulse(benchmark::State& state) {
    session().log().set_stream(nullptr);
    const int64_t points = state.range(0);
    const auto rule = static_cast<int32_t>(state.range(1));
    events::EventRepository* repo = events::zevt_repo_new(nullptr);
    events::EventKeyItem none{};
    strpadcpy(nullptr, 0, none.name, events::kNameMax);
    const double start = 2e9;
    events::zevt_create_simple(repo, nullptr, "SECONDS", &start, 1, events::kTimingDatetime, &none);
    events::EventDef* def = repo->last;
    def->given.period_given = 1;
    def->given.period = qor::bench::interval("SECOND");
    def->given.pulse_given = 1;
    def->given.pulse = qor::bench::interval("MONTH");
    events::zevt_setopt(repo, "SECONDS", events::kOptRule, rule);
    events::zevt_finalize_all(repo, nullptr);

    std::vector<double> values(static_cast<size_t>(points));
    SeriesAxis axis{};
    axis.interval.desc = qor::bench::interval("DTDAY");
    zintnxa_axis(&axis.interval.desc, start, 0, points, "B", nullptr, values.data());
    axis.first_value = values[0];
    axis.values = values.data();
    axis.points = points;
    axis.id_format = 99;
    double* series = nullptr;
    for (auto _ : state) {
        eval::zevt_eval(repo, def, axis, &series, repo->pool);
        benchmark::DoNotOptimize(series[points - 1]);
    }
}
BENCHMARK(BM_PeriodEverySecondUnderAPulse)
    ->ArgsProduct({{250, 1000}, {events::kRuleAdd, events::kRuleMax}})
    ->Unit(benchmark::kMillisecond);
