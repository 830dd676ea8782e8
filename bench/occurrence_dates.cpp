// Listing the occurrences of predefined codes and the PERIOD repetitions of
// one timing value over a weekly axis of 520 points (ten years), as one
// evaluation of a definition does once per BY group.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/support.h"
#include "eval/dates.h"
#include "eval/timing.h"
#include "events/services.h"
#include "interval/axis.h"

namespace {

using qor::bench::interval;

qor::SeriesAxis weekly_axis() {
    qor::SeriesAxis a{};
    a.first_value = 14606;  // Sunday 27 December 1999
    a.interval.desc = interval("WEEK");
    a.points = 520;
    return a;
}

qor::events::EventShapeParams point() {
    qor::events::EventShapeParams p{};
    p.shape = qor::events::kShapePoint;
    p.value = 1;
    p.before = 1;
    p.after = 1;
    p.rule = qor::events::kRuleAdd;
    return p;
}

void BM_CodeDates(benchmark::State& state) {
    const qor::SeriesAxis axis = weekly_axis();
    const qor::events::EventShapeParams params = point();
    qor::MemPool* pool = qor::events::pool_new();
    const auto code = static_cast<int32_t>(state.range(0));
    int64_t listed = 0;
    for (auto _ : state) {
        int64_t n = 0;
        int32_t kind = 0, status = 0;
        double* v = qor::eval::zevt_timing_code_dates(code, &params, axis, &n, &kind, pool, &status);
        benchmark::DoNotOptimize(v);
        listed += n;
        qor::eval::zevt_timing_free(pool, v, qor::events::kFreeAnySize, qor::events::kFreeFlags);
    }
    state.counters["values"] = benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kAvgIterations);
}
// Christmas, an nth weekday, March, quarter 2, Sunday, week 10, ISO week 53.
BENCHMARK(BM_CodeDates)->Arg(24)->Arg(9000 + 5 + 35 * 8)->Arg(1203)->Arg(402)->Arg(701)->Arg(5310)->Arg(5253);

void BM_PeriodDates(benchmark::State& state) {
    const qor::SeriesAxis axis = weekly_axis();
    const qor::events::EventShapeParams params = point();
    const qor::IntervalDesc period = interval(state.range(0) == 0 ? "MONTH" : "WEEK");
    qor::MemPool* pool = qor::events::pool_new();
    for (auto _ : state) {
        int64_t n = 0;
        int32_t kind = qor::events::kTimingDate, status = 0;
        double* v = qor::eval::zevt_timing_period_dates(15000, axis, period, params, &n, &kind, pool, &status);
        benchmark::DoNotOptimize(v);
        qor::eval::zevt_timing_free(pool, v, qor::events::kFreeAnySize, qor::events::kFreeFlags);
    }
}
BENCHMARK(BM_PeriodDates)->Arg(0)->Arg(1);

}  // namespace
