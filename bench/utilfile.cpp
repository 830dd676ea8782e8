// Transposing utility files: the dummy writer's shapes, many points by few
// definitions and few points by many. Bytes per second count the input once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "kernel/session.h"
#include "series/utilfile.h"

namespace {

using namespace qor;

void BM_Transpose(benchmark::State& state) {
    const auto rows = static_cast<int32_t>(state.range(0));
    const auto columns = static_cast<int32_t>(state.range(1));
    // A session of its own, ended before the process ends.
    kernel::Session s;
    s.log().set_stream(nullptr);
    s.run_kernel_step("BENCH", [&] {
        void* in = nullptr;
        void* out = nullptr;
        if (zts_utilfile_create_pair(&in, &out) != 0) std::abort();
        std::vector<double> row(static_cast<std::size_t>(columns));
        for (int32_t j = 0; j < rows; ++j) {
            for (int32_t k = 0; k < columns; ++k) row[k] = j * 0.5 + k;
            if (zts_utilfile_write(in, columns, row.data()) != 0) std::abort();
        }
        for (auto _ : state) {
            if (zts_utilfile_transpose(in, out, rows, columns) != 0) std::abort();
        }
        // The input was rewound for rewriting: nothing else needs it.
    });
    const UtilTransposePlan plan = zts_utilfile_transpose_plan(rows, columns);
    state.counters["blocks"] = static_cast<double>(plan.blocks);
    state.SetBytesProcessed(state.iterations() * int64_t{rows} * columns * 8);
}
BENCHMARK(BM_Transpose)->Args({16384, 1000})->Args({51, 100000})->Unit(benchmark::kMillisecond);

}  // namespace
