// The per-row time bookkeeping and the time-ID indexer over a million rows
// of daily dates (counted into DAY and MONTH periods).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "interval/interval.h"
#include "bench/support.h"
#include "kernel/session.h"
#include "series/idx.h"
#include "series/reader.h"

namespace {

using qor::bench::session;
using qor::bench::interval;

// Rows per pass, and also the reader's block size and row capacity.
constexpr int32_t kRows = 1000000;

// Sorted daily dates from 1960 on, two rows on every seventh day.
const std::vector<double>& dates() {
    // The day advances after every row except rows 0, 7, 14, …. Rows 0 and 1 both get day 0, rows
    // 7 and 8 both get day 6, and so on: six distinct days in every seven rows.
    static const std::vector<double> v = [] {
        std::vector<double> out(kRows);
        double day = 0;
        for (int32_t i = 0; i < kRows; ++i) {
            out[static_cast<std::size_t>(i)] = day;
            if (i % 7 != 0) day += 1;
        }
        return out;
    }();
    return v;
}

void RowTime(benchmark::State& state, const char* name) {
    const qor::IntervalDesc d = interval(name);
    qor::MemPool* pool = qor::host::host_pool_new(0, 1024, 6);
    auto r = std::make_unique<qor::ZTSInput>();
    qor::ZTSInSetAllocator(r.get(), pool);
    r->tid.interval = d;
    r->tid.id_var = 1;
    r->rows_per_block = kRows;
    // One double per row, with the capacity set to match.
    r->tid.row_times = static_cast<double*>(qor::pool_alloc(pool, 8LL * kRows, qor::kAllocList));
    r->tid.row_capacity = kRows;
    const auto& v = dates();
    for (auto _ : state) {
        // The group state, the kernel row count and (below) rows are reset before each pass. rows
        // counts only the rows for which ZTSInRowTime returned 0.
        qor::ZTSInResetGroup(r.get());
        r->obs_from_kernel = 0;
        for (int32_t i = 0; i < kRows; ++i) {
            r->tid.id_value = v[static_cast<std::size_t>(i)];
            if (qor::ZTSInRowTime(r.get()) == 0) ++r->rows;
        }
        // Keeps the reader's repeats field live after the pass.
        benchmark::DoNotOptimize(r->repeats);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK_CAPTURE(RowTime, day, "DAY")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RowTime, month, "MONTH")->Unit(benchmark::kMillisecond);

void Index(benchmark::State& state, const char* name) {
    const qor::IntervalDesc d = interval(name);
    const auto& v = dates();
    std::vector<int32_t> periods(kRows);
    for (auto _ : state) {
        int32_t largest = 0;
        // Writes one period index per row into periods and the largest index into largest. The
        // return code is kept only so the call is not optimised away.
        const int32_t rc = qor::zintidx(&d, "B", v.data(), kRows, qor::missing_value(), 2, periods.data(),
                                        &largest, nullptr, nullptr);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(largest);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK_CAPTURE(Index, day, "DAY")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Index, month, "MONTH")->Unit(benchmark::kMillisecond);

}  // namespace
