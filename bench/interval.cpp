// Counting, advancing and aligning over a million values, beside a baseline
// loop that only converts each day to a civil date.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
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

// Size of each value vector and the item count per iteration for every benchmark here.
constexpr std::size_t kValues = 1000000;

// Days of 1960 to 2060 and seconds within them, in random order.
const std::vector<double>& days() {
    // Built once with the fixed seed 1, so every run sees the same day numbers, drawn from 0 to
    // 36890 inclusive.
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
        // Covers the same span in seconds (36890 × 86400), with its own seed 2.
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
    // Converted to integers before timing so the loop measures only the conversion.
    std::vector<int64_t> whole(v.begin(), v.end());
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t x : whole) {
            const auto c = qor::civil::civil_from_days(x);
            // The parts are summed and the sum kept live so the conversions cannot be optimised
            // away.
            sum += c.year + c.month + c.day;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}
BENCHMARK(Baseline_DayToCivil)->Unit(benchmark::kMillisecond);

// Every standard kind, plain, multiplied and shifted, on dates and on
// datetimes.
const char* const kNames[] = {
    "DAY",      "WEEK",      "WEEKV",     "WEEKDAY",   "WEEKDAY1W", "TENDAY",    "SEMIMONTH", "MONTH",
    "QTR",      "SEMIYEAR",  "YEAR",      "R445MON",   "R454MON",   "R544MON",   "R445QTR",   "R544YR",
    "YEARV",    "DAY7.3",    "WEEK.2",    "WEEKDAY3.2", "MONTH3",   "MONTH3.2",  "YEAR2.7",   "R445MON2.2",
    "DTDAY",    "DTWEEK",    "DTWEEKDAY", "DTMONTH",   "DTQTR",     "DTYEAR",    "DTYEARV",   "HOUR",
    "DTHOUR",   "MINUTE",    "SECOND",    "HOUR8.3",
};

// Descriptors whose state is 's' are measured on the seconds; all others are measured on the days.
const std::vector<double>& values_for(const qor::IntervalDesc& d) { return d.state == 's' ? seconds() : days(); }

void Count(benchmark::State& state, const char* name) {
    const qor::IntervalDesc d = interval(name);
    const std::vector<double>& v = values_for(d);
    // Every count starts from the vector's first value, so later values fall both before and after
    // it.
    const double from = v[0];
    for (auto _ : state) {
        double sum = 0;
        // The counts are summed only to keep each call's result live.
        for (double x : v) sum += qor::zintck2(&d, from, x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}

void Advance(benchmark::State& state, const char* name) {
    const qor::IntervalDesc d = interval(name);
    const std::vector<double>& v = values_for(d);
    for (auto _ : state) {
        double sum = 0;
        // Each value is advanced by one interval.
        for (double x : v) sum += qor::zintnx2(&d, x, 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}

// Alignment of every value, one call per value.
void Align(benchmark::State& state, const char* name, const char* how) {
    const qor::IntervalDesc d = interval(name);
    const std::vector<double>& v = values_for(d);
    for (auto _ : state) {
        double sum = 0;
        // Each value is advanced by one interval and aligned with the given letter.
        for (double x : v) sum += qor::zintnxa(&d, x, 1, how, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kValues));
}

// Named Count/KIND, Advance/KIND and Align/KIND/HOW.
const bool kRegistered = [] {
    for (const char* name : kNames) {
        benchmark::RegisterBenchmark((std::string("Count/") + name).c_str(), Count, name)->Unit(benchmark::kMillisecond);
    }
    for (const char* name : kNames) {
        benchmark::RegisterBenchmark((std::string("Advance/") + name).c_str(), Advance, name)->Unit(benchmark::kMillisecond);
    }
    for (const char* how : {"B", "M", "E", "S"}) {
        for (const char* name : kNames) {
            benchmark::RegisterBenchmark((std::string("Align/") + name + "/" + how).c_str(), Align, name, how)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

// A time axis of a million points: one call per point against the fill.
void AxisPerPoint(benchmark::State& state) {
    // The argument indexes kNames: 0 is DAY, 7 is MONTH, 3 is WEEKDAY. DAY gets a million points
    // and the other two get 100,000.
    const qor::IntervalDesc d = interval(kNames[state.range(0)]);
    const auto points = static_cast<int64_t>(state.range(0) == 0 ? kValues : 100000);
    std::vector<double> out(static_cast<std::size_t>(points));
    for (auto _ : state) {
        // Point j is 0 advanced by j intervals and aligned to the beginning, computed one call at
        // a time.
        for (int64_t j = 0; j < points; ++j) out[static_cast<std::size_t>(j)] = qor::zintnxa(&d, 0, static_cast<double>(j), "B", nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * points);
}
// The arguments match AxisFill's, so each per-point run has a fill run to compare against.
BENCHMARK(AxisPerPoint)->Arg(0)->Arg(7)->Arg(3)->Unit(benchmark::kMillisecond);

void AxisFill(benchmark::State& state) {
    const qor::IntervalDesc d = interval(kNames[state.range(0)]);
    const auto points = static_cast<int64_t>(state.range(0) == 0 ? kValues : 100000);
    std::vector<double> out(static_cast<std::size_t>(points));
    for (auto _ : state) {
        // A single call fills all points, using the same descriptor, point count and "B" alignment
        // as the per-point loop.
        qor::zintnxa_axis(&d, 0, 0, points, "B", nullptr, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * points);
}
BENCHMARK(AxisFill)->Arg(0)->Arg(7)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
