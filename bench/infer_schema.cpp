// Column inference of a CSV file without a sidecar (`id,date,y`, 1,000
// daily series of 10 years): one plain pass against the pass split into
// ranges read side by side. Arg: threads (1 = the plain pass, 0 = the
// machine's cores).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support.h"
#include "kernel/dataset/infer.h"
#include "kernel/dataset/values.h"

namespace {

// The CSV is written on the first call only. The static scratch directory stays alive for the rest
// of the program, and later calls return the same path. The file holds 1000 ids × 3650 days =
// 3,650,000 rows plus the header.
const std::string& data_file() {
    static const std::string path = [] {
        static const qor::bench::ScratchDir scratch("qor-bench-infer-");
        const auto& dir = scratch.path;
        const std::string p = (dir / "daily.csv").string();
        std::ofstream out(p, std::ios::binary);
        out << "id,date,y\n";
        std::string line;
        char date[16];
        for (int id = 1; id <= 1000; ++id)
            for (int day = 0; day < 3650; ++day) {
                line = std::to_string(id);
                line += ',';
                // date_chars writes the text of day number 19724 + day into date and returns its
                // length, which append uses.
                line.append(date, qor::kernel::dataset_values::date_chars(19724 + day, date));
                line += ',';
                // A deterministic value from 0 to 999 that depends on both id and day.
                line += std::to_string((id * 7919 + day * 104729) % 1000);
                line += '\n';
                out << line;
            }
        return p;
    }();
    return path;
}

void InferSchema(benchmark::State& state) {
    const std::string& path = data_file();
    qor::kernel::InferSplit split;
    split.threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        qor::kernel::Schema schema;
        std::string error, column;
        int64_t line = 0, rows = 0;
        bool used = false;
        // If inference fails, its error text is reported and the run is marked as failed.
        if (!qor::kernel::infer_schema_split(path, schema, error, line, column, rows, split, &used)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(rows);
        // Records whether the split path was actually taken, as the call reports through used,
        // next to the row count it read.
        state.counters["split"] = used ? 1 : 0;
        state.counters["rows"] = static_cast<double>(rows);
    }
}
BENCHMARK(InferSchema)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
