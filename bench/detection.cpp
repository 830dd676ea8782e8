// The relation of every pair of a generated set of intervals, and interval
// detection over up to a million daily values (linear in their number).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support.h"
#include "interval/interval.h"

namespace {

using qor::IntervalDesc;

// Every kind, multipliers 1 to 13, shifts, weekend patterns, retail kinds,
// WEEKV and YEARV.
const std::vector<IntervalDesc>& generated() {
    static const std::vector<IntervalDesc> v = [] {
        std::vector<IntervalDesc> out;
        auto add = [&](const std::string& base, int m, int units, std::initializer_list<int> shifts) {
            for (int s : shifts) {
                if (s < 1 || s > m * units) continue;
                std::string n = base;
                if (m > 1) n.append(std::to_string(m));
                if (s > 1) n.append(".").append(std::to_string(s));
                IntervalDesc d{};
                if (qor::zintparse(n.c_str(), -1, &d) == 0) out.push_back(d);
            }
        };
        qor::bench::session();
        for (int m = 1; m <= 13; ++m) {
            for (const char* b : {"DAY", "MONTH", "SEMIMONTH", "TENDAY", "HOUR", "MINUTE", "SECOND"}) add(b, m, 1, {1, 2, m});
            for (const char* b : {"WEEKDAY", "WEEKDAY1W", "WEEKDAY67W", "WEEKDAY123456W", "WEEKDAY23456W"})
                add(b, m, 1, {1, 2, m});
            add("WEEK", m, 7, {1, 2, 6});
            add("WEEKV", m, 7, {1, 4});
            add("QTR", m, 3, {1, 2});
            add("YEAR", m, 12, {1, 7});
            for (const char* r : {"R445MON", "R454MON", "R544MON"}) add(r, m, 1, {1, 2});
        }
        for (const char* r : {"R445QTR", "R454QTR", "R544QTR"}) add(r, 1, 3, {1, 2});
        for (const char* r : {"R445YR", "R454YR", "R544YR"}) add(r, 1, 12, {1, 4});
        for (int m = 1; m <= 3; ++m) add("YEARV", m, 52, {1, 5});
        add("OBS", 1, 1, {1});
        add("OBS", 7, 1, {1});
        return out;
    }();
    return v;
}

void Relation_AllPairs(benchmark::State& state) {
    const std::vector<IntervalDesc>& v = generated();
    for (auto _ : state) {
        double sum = 0;
        for (const IntervalDesc& a : v)
            for (const IntervalDesc& b : v) sum += qor::zintc(&a, &b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size() * v.size()));
    state.counters["pairs"] = static_cast<double>(v.size() * v.size());
}
BENCHMARK(Relation_AllPairs)->Unit(benchmark::kMillisecond);

// The slowest relations: working days against a line of periods whose
// common cycle is the longest compared start by start (19999 days), and
// multipliers as large as a descriptor holds.
void Relation_Slowest(benchmark::State& state) {
    const IntervalDesc a = qor::bench::interval("WEEKDAY");
    const IntervalDesc b = qor::bench::interval("DAY2857");
    IntervalDesc big = qor::bench::interval("WEEKDAY1W");
    big.multiplier = 2147483647;
    big.shift = 2147483646;
    const IntervalDesc week = qor::bench::interval("WEEKDAY23456W");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qor::zintc(&a, &b));
        benchmark::DoNotOptimize(qor::zintc(&b, &a));
        benchmark::DoNotOptimize(qor::zintc(&big, &week));
    }
}
BENCHMARK(Relation_Slowest)->Unit(benchmark::kMicrosecond);

// Consecutive days from 1 January 2000; every seventh one dropped when the
// series has gaps.
std::vector<double> daily(int64_t n, bool gaps) {
    std::vector<double> v;
    v.reserve(static_cast<std::size_t>(n));
    for (int64_t t = 14610; static_cast<int64_t>(v.size()) < n; ++t)
        if (!gaps || t % 7 != 3) v.push_back(static_cast<double>(t));
    return v;
}

void Detect_Daily(benchmark::State& state) {
    qor::bench::session();
    const std::vector<double> v = daily(state.range(0), false);
    for (auto _ : state) {
        IntervalDesc out;
        qor::IntervalInfo info;
        benchmark::DoNotOptimize(qor::zintget_array(v.data(), static_cast<int32_t>(v.size()), &out, &info));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Detect_Daily)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Daily values with gaps: the guess, its check and the WEEKDAY alternatives.
void Detect_DailyWithGaps(benchmark::State& state) {
    qor::bench::session();
    const std::vector<double> v = daily(state.range(0), true);
    for (auto _ : state) {
        IntervalDesc out;
        benchmark::DoNotOptimize(qor::zintget_array(v.data(), static_cast<int32_t>(v.size()), &out, nullptr));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Detect_DailyWithGaps)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
