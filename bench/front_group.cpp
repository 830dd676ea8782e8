// The BY-group reader over a million rows of daily dates read through the
// record protocol (read routine and fast move), mapped onto DAY and MONTH
// axes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support.h"
#include "front/run_state.h"
#include "front/steps.h"
#include "host/dataset.h"
#include "host/text.h"
#include "interval/interval.h"
#include "kernel/session.h"
#include "series/reader.h"

namespace {

using qor::bench::session;

using namespace qor;
using namespace qor::front;

// Row count used three ways: the number of dates generated, the reader's block size, and the row
// total each pass must reach.
constexpr int32_t kRows = 1000000;

// The one record the read routine hands back; each read only repoints value at the next date, and
// cursor.source points at this same instance.
struct Source {
    uint8_t kernel0[32];
    const double* value;  // 32: the row the fast move copies
};

// Holds everything the callbacks need; they are captureless lambdas turned into function pointers,
// so they reach this through g_input. next is the index of the next date to hand out.
struct Input {
    std::vector<double> dates;
    std::size_t next = 0;
    HostDataSet object{};
    HostCursor cursor{};
    HostDsRoutines routines{};
    HostMoveRoutine move = nullptr;
    Source source{};
    ZTSInput* reader = nullptr;
};
// Points at the Input local to run, so it is valid only while run is executing.
Input* g_input;

void run(benchmark::State& state, const char* interval_name) {
    session();
    Input in;
    g_input = &in;
    in.dates.resize(kRows);
    // i / 2 gives two rows per day: rows 0 and 1 get day 0, rows 2 and 3 get day 1, so the million
    // rows cover 500,000 days.
    for (int32_t i = 0; i < kRows; ++i) in.dates[static_cast<std::size_t>(i)] = i / 2;  // two rows a day

    auto st = std::make_unique<RunState>();
    // Every RunState field starts at zero; only the fields set below differ from that.
    std::memset(static_cast<void*>(st.get()), 0, sizeof(RunState));
    ZTSInput& r = st->reader;
    in.reader = &r;
    st->buffer_pool = host::host_pool_new(0, 32767, 6);
    ZTSInSetAllocator(&r, st->buffer_pool);
    // A failure here, or in parsing the interval below, aborts the process instead of timing a
    // half-built reader.
    if (ZTSInCreate(&r, nullptr, 0, nullptr) != 0) std::abort();
    IntervalDesc d{};
    if (zintparse(interval_name, -1, &d) != 0) std::abort();
    r.ops->set_interval(&r, &d);
    r.tid.id_var = 1;
    r.tid.align = 'B';
    st->time_id_given = 1;
    st->alignment = 'B';
    st->start_value = MissingValue::ordinary();
    st->end_value = MissingValue::ordinary();
    r.rows_per_block = kRows;
    // One double per row for all kRows rows, taken from the run's buffer pool.
    r.tid.row_times = static_cast<double*>(pool_alloc(st->buffer_pool, 8LL * kRows, kAllocList));

    // Hands out the dates in order, passing the record back through the part's request. Once every
    // date is used it clears object.current and returns a nonzero status.
    in.routines.read = +[](void* part) -> int32_t {
        Input& f = *g_input;
        if (f.next >= f.dates.size()) {
            f.object.current = nullptr;
            return static_cast<int32_t>(0x80000801u);
        }
        f.source.value = &f.dates[f.next++];
        static_cast<DataSetPart*>(part)->request.record = &f.source;
        return 0;
    };
    // The fast move copies the double at cursor.move_source into the reader's time ID value.
    in.move = +[](void*) -> int32_t {
        g_input->reader->tid.id_value = *static_cast<const double*>(g_input->cursor.move_source);
        return 0;
    };
    in.object.routines = &in.routines;
    in.cursor.flags = kCursorFlagFastRead;
    in.cursor.source = &in.source;
    in.cursor.move_ref = &in.move;
    r.ds.request.handle = &in.object;
    r.ds.cursor = &in.cursor;
    // The record-status service does nothing but clear object.current.
    session().provide<svc::host_rec_status>(+[](void*, int32_t, int32_t) -> int32_t {
        g_input->object.current = nullptr;
        return 0;
    });
    // Writes the number of rows handed out so far as a 4-byte integer at byte 32 of the caller's
    // buffer.
    session().provide<svc::host_ds_request>(+[](void*, void* buffer) -> int32_t {
        const auto n = static_cast<int32_t>(g_input->next);
        std::memcpy(static_cast<uint8_t*>(buffer) + 32, &n, 4);
        return 0;
    });

    const ProcVariant variant{Procedure::Kalmarks, 1023, 1023, nullptr};
    for (auto _ : state) {
        // Rewinding next and clearing abort lets every iteration read all rows again from the
        // first one.
        in.next = 0;
        st->abort = 0;
        procgroup(*st, variant);
        // A pass that aborted or read a row count other than kRows ends the process, so only
        // complete passes are timed.
        if (st->abort != 0 || r.rows != kRows) std::abort();
        benchmark::DoNotOptimize(st->axis_values);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_GroupDay(benchmark::State& state) { run(state, "DAY"); }
void BM_GroupMonth(benchmark::State& state) { run(state, "MONTH"); }

BENCHMARK(BM_GroupDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupMonth)->Unit(benchmark::kMillisecond);

}  // namespace
