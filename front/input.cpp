// The input set-up: binds the ID and VAR variables of the input data set
// to the reader's buffers and sizes the per-group buffers by the input's
// observation count and the memory at hand.
#include <algorithm>

#include "front/steps.h"
#include "host/calls.h"
#include "host/messages.h"
#include "host/return_codes.h"
#include "host/text.h"
#include "series/reader.h"

namespace qor::front {

namespace {

constexpr int64_t kMaxObs = 0x0FFFFFFF;     // larger counts are taken as unknown
constexpr int64_t kByRows = 16384;          // rows per buffer with BY groups
constexpr int64_t kDefaultRows = 4096;

void add_failed_bytes(RunState& st) { st.failed_bytes += host::host_mem_failed_bytes(); }

}  // namespace

// Rows a group buffer holds and the pool's block value, from the
// observation count, the BY and attribute-35 switch and the memory
// available (a 32-bit count of bytes).
void input_sizing(int64_t count, bool limited, int32_t available, int64_t* rows, int64_t* block) {
    if (count > kMaxObs) count = 0;
    int64_t length = count;
    if (limited) length = count < 0 ? kByRows : std::min(count, kByRows);
    if (length <= 1) length = kDefaultRows;
    const int64_t room = available / 8;
    if (length >= room) {
        *rows = kDefaultRows;
        *block = kDefaultRows;
    } else {
        *rows = length;
        *block = std::max<int64_t>(1024, std::min<int64_t>(length, 32767));
    }
}

void procinput(RunState& st, const ProcVariant& variant) {
    ZTSInput& r = st.reader;
    void* handle = r.ds.request.handle;
    const int32_t nvars = std::max(st.vars.count, 0);

    // The VAR value array, one double per VAR variable in record order.
    r.ds.values = static_cast<double*>(pool_alloc(st.step_pool, 8 * static_cast<int64_t>(nvars), kAllocList));

    host::host_ds_read_prepare(handle);
    const bool has_id = r.tid.id_var > 0;
    host::host_ds_cursor_open(handle, nvars + (has_id ? 1 : 0), &r.ds.cursor);

    add_failed_bytes(st);
    if (st.failed_bytes != 0) {
        st.rc = imax(st.rc, host::kRcShortage);
        st.abort = 1;
    } else {
        if (has_id) host::host_ds_bind_var(r.ds.cursor, r.tid.id_var, 0, &r.tid.id_value, 8, 8, 0, 0);
        // Each record carries its own variable number (the records may be
        // sorted by name).
        for (int32_t i = 0; i < nvars; ++i)
            host::host_ds_bind_var(r.ds.cursor, st.vars.items[i].number, 0, &r.ds.values[i], 8, 8, 0, 0);
        host::host_ds_cursor_ready(r.ds.cursor);
    }

    host::host_ds_attr(handle, 17, &r.obs_from_kernel);
    int32_t limited = 0;
    host::host_ds_attr(handle, 35, &limited);
    int64_t count = 0;
    host::host_ds_attr(handle, 3, &count);
    if (count <= 0) host::host_ds_attr(handle, 2, &count);

    int64_t rows = 0, block = 0;
    input_sizing(count, r.by_count > 0 || limited != 0, host::host_mem_available(), &rows, &block);

    st.buffer_pool = host::host_pool_new(20 * rows, block, 6);
    if (st.buffer_pool == nullptr) {
        add_failed_bytes(st);
        host::host_mem_report_shortage(st.failed_bytes);
        st.rc = imax(st.rc, host::kRcShortage);
        host::step_exit(st.rc, 0);
    }

    ZTSInSetAllocator(&r, st.buffer_pool);
    r.rows_per_block = static_cast<int32_t>(rows);
    r.tid.row_times = static_cast<double*>(pool_alloc(st.buffer_pool, 8 * rows, kAllocList));
    if (st.storage_mode == 1)
        st.second_times = static_cast<double*>(pool_alloc(st.buffer_pool, 8 * rows, kAllocList));

    add_failed_bytes(st);
    if (st.failed_bytes != 0) {
        st.rc = imax(st.rc, host::kRcShortage);
        st.abort = 1;
    }
    // Storage modes above 1 keep rows in a pair of utility files, which
    // this build cannot create; no option of either procedure selects them.
    if (st.storage_mode > 1) host::step_exit(imax(st.rc, host::kRcScratchFiles), 0);

    if (st.failed_bytes != 0) {
        host::msg_either<msgid::kKalmarksInputBuffersShort, msgid::kInputBuffersShort>(variant.procedure ==
                                                                                        Procedure::Kalmarks);
        host::host_mem_report_shortage(st.failed_bytes);
        st.rc = imax(st.rc, host::kRcShortage);
        st.abort = 1;
    }

    if (st.rc > 4) host::step_exit(st.rc, 0);
}

}  // namespace qor::front
