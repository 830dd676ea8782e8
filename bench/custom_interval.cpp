// Counting and indexing on a custom interval of ten years of daily periods
// (3653 rows, BEGIN only) against the same work on MONTH.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support.h"
#include "interval/interval.h"
#include "series/idx.h"

namespace {

using qor::IntervalDesc;

constexpr int64_t kDays = 3653;  // 1960-01-01 .. 1969-12-31

// Sets up the period table once: WORK.DAYS with one row per day.
const IntervalDesc& daily_custom() {
    static const IntervalDesc d = [] {
        // Made before the session, so that it goes after it.
        static const qor::bench::ScratchDir scratch("qor-bench-custom-");
        const auto& dir = scratch.path;
        auto& s = qor::bench::session();
        {
            std::ofstream out((dir / "days.csv").string());
            out << "BEGIN\n";
            for (int64_t i = 0; i < kDays; ++i) out << i << "\n";
        }
        s.work_dir = dir.string();
        s.log().set_stream(nullptr);
        s.options().set("INTERVALDS", "(TRADING=days)");
        const IntervalDesc parsed = qor::bench::interval("TRADING");
        if (parsed.kind != qor::kIntCustom) std::abort();
        return parsed;
    }();
    return d;
}

// Pairs of days inside the table, in random order.
const std::vector<double>& days() {
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(3);
        std::uniform_int_distribution<int64_t> d(0, kDays - 2);
        std::vector<double> out(2000);
        for (double& x : out) x = static_cast<double>(d(rng));
        return out;
    }();
    return v;
}

void count(benchmark::State& state, const IntervalDesc& d) {
    const auto& v = days();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) sum += qor::zintck2(&d, v[i], v[i + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size() / 2));
}

void BM_CountCustomDaily(benchmark::State& state) { count(state, daily_custom()); }
void BM_CountMonth(benchmark::State& state) {
    daily_custom();
    count(state, qor::bench::interval("MONTH"));
}

// One axis of every day of the ten years, indexed in one call.
void index(benchmark::State& state, const IntervalDesc& d) {
    std::vector<double> values(kDays);
    for (int64_t i = 0; i < kDays; ++i) values[static_cast<std::size_t>(i)] = static_cast<double>(i);
    std::vector<int64_t> periods(values.size());
    for (auto _ : state) {
        int64_t largest = 0;
        double first = 0, last = 0;
        const int32_t rc = qor::zintidx64(&d, "B", values.data(), kDays, values[0], 0, periods.data(), &largest,
                                          &first, &last);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations() * kDays);
}

void BM_IndexCustomDaily(benchmark::State& state) { index(state, daily_custom()); }
void BM_IndexMonth(benchmark::State& state) {
    daily_custom();
    index(state, qor::bench::interval("MONTH"));
}

BENCHMARK(BM_CountCustomDaily)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountMonth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexCustomDaily)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexMonth)->Unit(benchmark::kMillisecond);

}  // namespace
