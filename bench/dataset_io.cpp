// Reading and writing a large CSV data set through the module services:
// rows per second of the record protocol, BY groups included.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dataset.h"
#include "host/parse.h"
#include "host/records.h"
#include "host/services.h"
#include "kernel/dataset/datasets.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace {

// A session whose WORK library is the benchmark's folder, with a quiet log.
struct WorkSession : qor::kernel::Session {
    explicit WorkSession(const std::filesystem::path& dir) {
        work_dir = dir.string();
        log().set_stream(nullptr);
    }
};

using namespace qor;
namespace dataset = qor::kernel::dataset;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::filesystem::path bench_dir() {
    auto d = std::filesystem::temp_directory_path() / ("qor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

// Writes rows: store (character), day (date), sales, price.
void write_rows(int64_t rows) {
    HostDataSet* out = dataset::open_name("big", dataset::Mode::Output);
    void* w = nullptr;
    host::host_ds_def_begin(out, 4, 32, &w);
    char store[32];
    double day = 0, sales = 0, price = 0;
    using testsupport::ColumnSpec;
    const ColumnSpec specs[] = {{"store", false, 32}, {"day", true, 8, "", "DATE", 9}, {"sales"}, {"price"}};
    void* buffers[] = {store, &day, &sales, &price};
    for (int k = 0; k < 4; ++k) {
        HostVarDesc desc = testsupport::describe(specs[k]);
        host::host_ds_def_add(w, &desc, 0, buffers[k], specs[k].numeric ? 8 : 32, 0, 0);
    }
    host::host_ds_def_end(w);
    HostDataSetPart part{};
    part.request.handle = out;
    for (int64_t i = 0; i < rows; ++i) {
        std::memset(store, ' ', sizeof store);
        char name[16];
        const int n = std::snprintf(name, sizeof name, "store%05lld", static_cast<long long>(i / 1000));
        std::memcpy(store, name, static_cast<std::size_t>(n));
        day = static_cast<double>(i % 1000) + 20000;
        sales = static_cast<double>(i) * 0.37;
        price = 1.0 / static_cast<double>(i + 1);
        host::host_ds_cursor_put(w, 0);
        out->routines->write(&part);
    }
    dataset::finish_open_data_sets(0);
}

void BM_WriteCsv(benchmark::State& state) {
    const auto dir = bench_dir();
    for (auto _ : state) {
        WorkSession s(dir);
        write_rows(state.range(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteCsv)->Arg(1000000)->Unit(benchmark::kMillisecond);

// An indicator table as event steps write it: a group number, a day, a
// value and 30 indicators (0 or 1, bound to one array), one row per day.
// The step's thread moves and hands the records on; a thread of the output
// formats them. step_cpu_s is the CPU time of the writing thread alone.
void BM_WriteIndicatorTable(benchmark::State& state) {
    constexpr int kIndicators = 30;
    const auto dir = bench_dir();
    double step_cpu = 0;
    for (auto _ : state) {
        WorkSession s(dir);
        const double started = thread_cpu_seconds();
        HostDataSet* out = dataset::open_name("indicators", dataset::Mode::Output);
        void* w = nullptr;
        host::host_ds_def_begin(out, 3 + kIndicators, 32, &w);
        double id = 0, day = 0, y = 0;
        double flags[kIndicators] = {};
        using testsupport::ColumnSpec;
        std::vector<ColumnSpec> specs = {{"id"}, {"date", true, 8, "", "DATE", 9}, {"y"}};
        std::vector<void*> buffers = {&id, &day, &y};
        for (int k = 0; k < kIndicators; ++k) {
            specs.emplace_back("flag" + std::to_string(k));
            buffers.push_back(&flags[k]);
        }
        for (std::size_t k = 0; k < specs.size(); ++k) {
            HostVarDesc desc = testsupport::describe(specs[k]);
            host::host_ds_def_add(w, &desc, 0, buffers[k], 8, 0, 0);
        }
        host::host_ds_def_end(w);
        HostDataSetPart part{};
        part.request.handle = out;
        for (int64_t i = 0; i < state.range(0); ++i) {
            id = static_cast<double>(i / 3652 + 1);
            day = static_cast<double>(19723 + i % 3652);
            y = static_cast<double>(100 + i % 37);
            for (int k = 0; k < kIndicators; ++k) flags[k] = 0;
            flags[i % 11] = i % 97 == 0 ? 1 : 0;
            flags[11 + i % 12] = 1;
            flags[23 + i % 7] = 1;
            host::cursor_put_row(static_cast<HostCursor*>(w));
            out->routines->write(&part);
        }
        dataset::finish_open_data_sets(0);
        step_cpu += thread_cpu_seconds() - started;
    }
    state.counters["step_cpu_s"] = benchmark::Counter(step_cpu / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteIndicatorTable)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Reads the rows of the current group through the record protocol, adding
// the bound sales value of each; returns the rows read.
int64_t read_group(HostDataSet* in, HostDataSetPart& part, const double& sales, double& sum) {
    int64_t rows = 0;
    for (;;) {
        part.request.code = kReadNext;
        const int32_t st = in->routines->read(&part);
        if (st != 0) {
            host::host_rec_status(&part, st, 1);
            return rows;
        }
        in->current = part.request.record;
        host::host_ds_cursor_get(part.cursor, 0);
        sum += sales;
        ++rows;
    }
}

// Reads the groups `passes` times each, with a rewind to the group's start
// in between, as a step that passes over its group again does.
void read_by_groups(benchmark::State& state, int passes) {
    const auto dir = bench_dir();
    {
        WorkSession s(dir);
        write_rows(state.range(0));
    }
    int64_t rows = 0;
    for (auto _ : state) {
        WorkSession s(dir);
        HostDataSet* in = dataset::open_name("big", dataset::Mode::Input);
        int32_t by = 1;
        OptionSlot slot{};
        slot.present = 1;
        slot.count = 1;
        slot.items = &by;
        host::host_ds_set_by(in, 1, nullptr, 2, &slot, nullptr);
        HostDataSetPart part{};
        part.request.handle = in;
        double day = 0, sales = 0;
        host::host_ds_cursor_open(in, 2, &part.cursor);
        host::host_ds_bind_var(part.cursor, 2, 0, &day, 8, 8, 0, 0);
        host::host_ds_bind_var(part.cursor, 3, 0, &sales, 8, 8, 0, 0);
        double sum = 0;
        while (host::host_ds_next_group(in) != 0) {
            for (int pass = 0; pass < passes; ++pass) {
                if (pass > 0) host::host_ds_rewind(in, kRewindGroup);
                rows += read_group(in, part, sales, sum);
            }
        }
        benchmark::DoNotOptimize(sum);
        dataset::finish_open_data_sets(0);
    }
    state.SetItemsProcessed(rows);
    std::filesystem::remove_all(dir);
}

void BM_ReadCsvByGroups(benchmark::State& state) { read_by_groups(state, 1); }
BENCHMARK(BM_ReadCsvByGroups)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReadCsvByGroupsTwice(benchmark::State& state) { read_by_groups(state, 2); }
BENCHMARK(BM_ReadCsvByGroupsTwice)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A CSV file as users bring it: no sidecar, so opening infers the columns;
// the input set-up then asks for the observation count before the rows are
// read.
void BM_OpenWithoutSidecarCountAndRead(benchmark::State& state) {
    const auto dir = bench_dir();
    {
        WorkSession s(dir);
        write_rows(state.range(0));
    }
    std::filesystem::remove(dir / "big.schema.json");
    int64_t rows = 0;
    for (auto _ : state) {
        WorkSession s(dir);
        HostDataSet* in = dataset::open_name("big", dataset::Mode::Input);
        int64_t count = 0;
        host::host_ds_attr(in, kAttrObsCount, &count);
        HostDataSetPart part{};
        part.request.handle = in;
        double day = 0, sales = 0;
        host::host_ds_cursor_open(in, 2, &part.cursor);
        host::host_ds_bind_var(part.cursor, 2, 0, &day, 8, 8, 0, 0);
        host::host_ds_bind_var(part.cursor, 3, 0, &sales, 8, 8, 0, 0);
        double sum = 0;
        host::host_ds_next_group(in);
        rows += read_group(in, part, sales, sum);
        benchmark::DoNotOptimize(sum);
        dataset::finish_open_data_sets(0);
    }
    state.SetItemsProcessed(rows);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OpenWithoutSidecarCountAndRead)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A wide file: 3 rows of N columns, opened without a sidecar (the columns
// inferred, every name checked against the earlier ones) and each column
// looked up by name. Time grows with N, not with N squared.
void BM_WideFileByName(benchmark::State& state) {
    const auto dir = bench_dir();
    const int64_t columns = state.range(0);
    {
        std::string text = "day";
        for (int64_t c = 1; c <= columns; ++c) text.append(",c").append(std::to_string(c));
        text += '\n';
        for (int r = 1; r <= 3; ++r) {
            text.append("2020-01-0").append(std::to_string(r));
            for (int64_t c = 1; c <= columns; ++c) text.append(",").append(std::to_string(c));
            text += '\n';
        }
        std::FILE* f = std::fopen((dir / "wide.csv").c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        WorkSession s(dir);
        HostDataSet* in = dataset::open_name("wide", dataset::Mode::Input);
        int32_t found = 0;
        for (int64_t c = columns; c >= 1; --c) {
            const std::string name = std::string(1, 'C').append(std::to_string(c));
            int32_t number = 0;
            if (host::host_var_find(in, name.c_str(), static_cast<int32_t>(name.size()), &number, 0) == 0) ++found;
        }
        benchmark::DoNotOptimize(found);
        dataset::finish_open_data_sets(0);
    }
    state.SetItemsProcessed(state.iterations() * columns);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WideFileByName)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
