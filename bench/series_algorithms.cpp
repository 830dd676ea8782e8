// Order-statistic selection beside std::nth_element, and a million daily
// rows accumulated into months.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/support.h"
#include "interval/interval.h"
#include "kernel/session.h"
#include "series/accum.h"
#include "series/select.h"
#include "series/stats.h"

namespace {

using qor::bench::interval;
using qor::bench::session;

const std::vector<double>& random_doubles(std::size_t n) {
    static std::vector<double> v;
    if (v.size() != n) {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        v.resize(n);
        for (auto& x : v) x = d(rng);
    }
    return v;
}

void SelectMedian(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& src = random_doubles(n);
    std::vector<double> v(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(src.begin(), src.end(), v.begin());
        state.ResumeTiming();
        double rank = static_cast<double>(n / 2), out = 0;
        benchmark::DoNotOptimize(qor::zts_select_ranks(static_cast<int32_t>(n), v.data(), nullptr, 1, &rank, &out,
                                                       nullptr, nullptr, 0, nullptr));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SelectMedian)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void NthElement(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& src = random_doubles(n);
    std::vector<double> v(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(src.begin(), src.end(), v.begin());
        state.ResumeTiming();
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end());
        benchmark::DoNotOptimize(v[n / 2]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(NthElement)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// A million daily rows from 1960 on, their month slots and random values.
void AccumulateToMonth(benchmark::State& state, uint32_t code) {
    constexpr int32_t kRows = 1000000;
    const qor::IntervalDesc month = interval("MONTH");
    std::vector<int32_t> slot(kRows);
    std::vector<double> x(kRows);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> d(0.0, 100.0);
    for (int32_t i = 0; i < kRows; ++i) {
        slot[static_cast<std::size_t>(i)] = static_cast<int32_t>(qor::zintck2(&month, 0.0, static_cast<double>(i)));
        x[static_cast<std::size_t>(i)] = d(rng);
    }
    const int32_t slots = slot.back() + 1;
    std::vector<double> out(static_cast<std::size_t>(slots));
    session().run_kernel_step("BENCH", [&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(qor::ztsaccum(slot.data(), kRows, x.data(), 1, 0, slots, qor::kLayoutByVariable,
                                                   code, out.data()));
            benchmark::ClobberMemory();
        }
    });
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK_CAPTURE(AccumulateToMonth, median, qor::kAccMedian)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AccumulateToMonth, total, qor::kAccTotal)->Unit(benchmark::kMillisecond);

}  // namespace
