// Order-statistic selection beside std::nth_element, and a million daily
// rows accumulated into months.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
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

// An input on which the sampled pivots of the selection keep coming out
// among the smallest values of their range. It is made by running the
// selection's pivot choice and partition for the middle rank on values
// fixed only when a comparison needs them (the values not yet fixed lie
// above all fixed ones, and of two unfixed values compared one is fixed
// first), so each partition peels off a handful of values.
std::vector<double> adversarial_doubles(int32_t n) {
    constexpr int64_t kUnfixed = -1;
    std::vector<int64_t> val(static_cast<std::size_t>(n), kUnfixed);
    std::vector<int32_t> at(static_cast<std::size_t>(n));  // item at each position
    for (int32_t i = 0; i < n; ++i) at[static_cast<std::size_t>(i)] = i;
    int64_t fixed = 0;
    const auto v = [&](int32_t pos) -> int64_t& { return val[static_cast<std::size_t>(at[static_cast<std::size_t>(pos)])]; };
    const auto fix = [&](int32_t pos) {
        if (v(pos) == kUnfixed) v(pos) = fixed++;
    };
    const auto less = [&](int32_t x, int32_t y) {  // positions
        if (v(x) == kUnfixed && v(y) == kUnfixed) fix(y);
        if (v(x) == kUnfixed) return false;
        if (v(y) == kUnfixed) return true;
        return v(x) < v(y);
    };
    const auto median3 = [&](int32_t a, int32_t b, int32_t c) {  // positions in, position out
        if (less(a, b)) return less(b, c) ? b : (less(a, c) ? c : a);
        return less(a, c) ? a : (less(b, c) ? c : b);
    };
    // The pivot's position for a range, as the selection samples it.
    const auto pivot_at = [&](int32_t lo, int32_t hi) {
        const int32_t s = hi - lo + 1, c = lo + s / 2;
        if (s <= 40) return median3(lo, c, hi);
        const int32_t e = s / 8, q = s / 4;
        const int32_t m1 = median3(lo, lo + e, lo + q), m2 = median3(c - e, c, c + e), m3 = median3(hi - q, hi - e, hi);
        return median3(m1, m2, m3);
    };
    const double target = static_cast<double>(n / 2) + 1.0;
    int32_t lo = 0, hi = n - 1;
    double base = 0;
    while (hi - lo + 1 > 10) {
        const int32_t pp = pivot_at(lo, hi);
        fix(pp);
        const int64_t p = v(pp);
        const auto cmp = [&](int32_t pos) { return v(pos) == kUnfixed ? 1 : (v(pos) < p ? -1 : v(pos) > p ? 1 : 0); };
        const auto swap = [&](int32_t i, int32_t j) { std::swap(at[static_cast<std::size_t>(i)], at[static_cast<std::size_t>(j)]); };
        int32_t a = lo, b = lo, c = hi, d = hi;
        for (;;) {
            while (b <= c && cmp(b) <= 0) {
                if (cmp(b) == 0) swap(a++, b);
                ++b;
            }
            while (c >= b && cmp(c) >= 0) {
                if (cmp(c) == 0) swap(c, d--);
                --c;
            }
            if (b > c) break;
            swap(b++, c--);
        }
        const double t1 = base + (b - a), t2 = t1 + (a - lo) + (hi - d);
        if (target < t1) {
            lo = a;
            hi = b - 1;
        } else if (target > t2) {
            lo = b;
            hi = d;
            base = t2;
        } else {
            break;
        }
    }
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        int64_t x = val[static_cast<std::size_t>(i)];
        if (x == kUnfixed) x = fixed + i;  // above every fixed value
        out[static_cast<std::size_t>(i)] = static_cast<double>(x);
    }
    return out;
}

// The median of the adversarial input, weighted (all weights 1) or not,
// with the fallback to the guaranteed pivot (state.range(1) = 1) or without
// it (0, the sampled pivots throughout): the ratio of the two at one size is
// what the fallback saves.
void SelectAdversarial(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const bool fallback = state.range(1) != 0, weighted = state.range(2) != 0;
    const std::vector<double> src = adversarial_doubles(n);
    std::vector<double> v(src.size()), w(src.size());
    qor::series::set_select_depth_limit(fallback ? -1 : INT32_MAX);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(src.begin(), src.end(), v.begin());
        std::fill(w.begin(), w.end(), 1.0);
        state.ResumeTiming();
        double rank = static_cast<double>(n / 2), out = 0;
        benchmark::DoNotOptimize(qor::zts_select_ranks(n, v.data(), weighted ? w.data() : nullptr, 1, &rank, &out,
                                                       nullptr, nullptr, 0, nullptr));
        benchmark::DoNotOptimize(out);
    }
    qor::series::set_select_depth_limit(-1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SelectAdversarial)
    ->ArgsProduct({{20000, 40000, 80000}, {0, 1}, {0, 1}})
    ->ArgNames({"n", "fallback", "weighted"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SelectAdversarial)->Args({1000000, 1, 1})->ArgNames({"n", "fallback", "weighted"})->Unit(benchmark::kMillisecond);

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
