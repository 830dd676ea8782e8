// Counting, advancing and aligning over a million values, beside a baseline
// loop that only converts each day to a civil date.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/civil.h"
#include "interval/interval.h"
#include "bench/support.h"
#include "kernel/session.h"

namespace {

using qor::bench::session;
using qor::bench::interval;

constexpr std::size_t kValues = 1000000;

// Days of 1960 to 2060 and seconds within them, in random order.
const std::vector<double>& days() {
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(1);
        std::uniform_int_distribution<int64_t> d(0, 36890);
        std::vector<double> out(kValues);
        for (double& x : out) x = static_cast<double>(d(rng));
        return out;
    }();
    return v;
}

const std::vector<double>& seconds() {
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(2);
        std::uniform_int_distribution<int64_t> s(0, 36890LL * 86400);
        std::vector<double> out(kValues);
        for (double& x : out) x = static_cast<double>(s(rng));
        return out;
    }();
    return v;
}

// The unit the others are measured against: one bare conversion of a day
// number to its civil date, nothing more.
void Baseline_DayToCivil(benchmark::State& state) {
    const std::vector<double>& v = days();
    std::vector<int64_t> whole(v.begin(), v.end());
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t x : whole) {
            const auto c = qor::civil::civil_from_days(x);
            sum += c.year + c.month + c.day;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}
BENCHMARK(Baseline_DayToCivil)->Unit(benchmark::kMillisecond);

const char* const kNames[] = {"DAY", "WEEK", "MONTH", "R445MON", "WEEKDAY", "DTHOUR"};

void Count(benchmark::State& state) {
    const qor::IntervalDesc d = interval(kNames[state.range(0)]);
    const std::vector<double>& v = d.state == 's' ? seconds() : days();
    const double from = v[0];
    for (auto _ : state) {
        double sum = 0;
        for (double x : v) sum += qor::zintck2(&d, from, x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}
BENCHMARK(Count)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void Advance(benchmark::State& state) {
    const qor::IntervalDesc d = interval(kNames[state.range(0)]);
    const std::vector<double>& v = d.state == 's' ? seconds() : days();
    for (auto _ : state) {
        double sum = 0;
        for (double x : v) sum += qor::zintnx2(&d, x, 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}
BENCHMARK(Advance)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Alignment of every value, one call per value.
void Align(benchmark::State& state) {
    static const char* const kAligns[] = {"B", "M", "E", "S"};
    const qor::IntervalDesc d = interval(kNames[state.range(0)]);
    const char* how = kAligns[state.range(1)];
    const std::vector<double>& v = d.state == 's' ? seconds() : days();
    for (auto _ : state) {
        double sum = 0;
        for (double x : v) sum += qor::zintnxa(&d, x, 1, how, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::string(kNames[state.range(0)]) + " " + how);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}
BENCHMARK(Align)->ArgsProduct({{0, 2, 3, 4}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

// A time axis of a million points: one call per point against the fill.
void AxisPerPoint(benchmark::State& state) {
    const qor::IntervalDesc d = interval(kNames[state.range(0)]);
    const auto points = static_cast<int64_t>(state.range(0) == 0 ? kValues : 100000);
    std::vector<double> out(static_cast<std::size_t>(points));
    for (auto _ : state) {
        for (int64_t j = 0; j < points; ++j) out[static_cast<std::size_t>(j)] = qor::zintnxa(&d, 0, static_cast<double>(j), "B", nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * points);
}
BENCHMARK(AxisPerPoint)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void AxisFill(benchmark::State& state) {
    const qor::IntervalDesc d = interval(kNames[state.range(0)]);
    const auto points = static_cast<int64_t>(state.range(0) == 0 ? kValues : 100000);
    std::vector<double> out(static_cast<std::size_t>(points));
    for (auto _ : state) {
        qor::zintnxa_axis(&d, 0, 0, points, "B", nullptr, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * points);
}
BENCHMARK(AxisFill)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
