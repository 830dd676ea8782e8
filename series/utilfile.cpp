// Utility files of rows of doubles on the kernel's scratch files.
#include "series/utilfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/records.h"
#include "host/dataset.h"
#include "host/services.h"
#include "series/utilfile_scatter.h"

namespace qor {

namespace {

constexpr int64_t kWord = 8;
// Output rows of a transposition block fill at most this many bytes (or
// one output row, when that is larger).
constexpr int64_t kBlockBytes = 2097152;
// Position of host_file_seek that makes the next write start the file anew.
constexpr int32_t kSeekRestart = -2;

bool end_of_file(int32_t status) { return (static_cast<uint32_t>(status) & 0x803FFFFFu) == 0x801u; }

void report(int32_t status) { host::host_msg_status(0, status); }

// Seeks to 0 and then to -2; the first failure is reported and returned.
int32_t restart(void* file) {
    int32_t st = host::host_file_seek(file, 0);
    if (st == 0) st = host::host_file_seek(file, kSeekRestart);
    if (st != 0) report(st);
    return st;
}

HostFileOpenBlock utility_open_block() {
    HostFileOpenBlock b;
    std::memset(&b, 0, sizeof b);
    std::memset(b.blanks8, ' ', sizeof b.blanks8);
    std::memset(b.blanks32, ' ', sizeof b.blanks32);
    std::memcpy(b.kind, "UTILITY ", sizeof b.kind);
    b.mode = kFileOpenScratch;
    return b;
}

// Memory of the step allocator, freed by the destructor.
class StepBlock {
public:
    // No bytes: no block.
    explicit StepBlock(int64_t bytes)
        : p_(bytes > 0 ? static_cast<uint64_t*>(pool_alloc(host::g_host->step_alloc, bytes, kAllocBuffer))
                       : nullptr) {}
    ~StepBlock() {
        if (p_ != nullptr) pool_free(host::g_host->step_alloc, p_, 0, 4);
    }
    StepBlock(const StepBlock&) = delete;
    StepBlock& operator=(const StepBlock&) = delete;
    uint64_t* get() const { return p_; }

private:
    uint64_t* p_;
};

// Moves the row buffer into the output record through the binding cursor:
// the fast move routine when the cursor offers it, else the service.
void put_row(void* cursor) { host::cursor_put_row(static_cast<HostCursor*>(cursor)); }

// Appends the output record to a data set: the request block is made once
// per run of rows and set afresh for each.
class RecordAppender {
public:
    explicit RecordAppender(HostDataSet* data_set) : data_set_(data_set) { clear(); }
    void append() {
        if (data_set_ == nullptr) return;
        part_.request = HostReadRequest{};
        part_.request.handle = data_set_;
        const int32_t st = data_set_->routines->write(&part_);
        data_set_->status = st;
        if (st != 0 || (data_set_->flags & kDsFlagAlwaysStatus) != 0) {
            host::host_rec_status(&part_, st, 4);
            clear();
        }
    }

private:
    void clear() { std::memset(static_cast<void*>(&part_), 0, sizeof part_); }
    HostDataSet* data_set_;
    HostDataSetPart part_;
};

}  // namespace

int32_t zts_utilfile_create_pair(void** first, void** second) {
    if (first == nullptr || second == nullptr) return kUtilPairNullSlot;
    HostFileOpenBlock b = utility_open_block();
    int32_t st = host::host_file_open(first, &b);
    if (st < 0) {
        report(st);
        return kUtilPairRefused;
    }
    b = utility_open_block();
    st = host::host_file_open(second, &b);
    if (st < 0) {
        report(st);
        return kUtilPairRefused;
    }
    return 0;
}

int32_t zts_utilfile_write(void* file, int32_t columns, const double* row) {
    if (columns <= 0 || file == nullptr || row == nullptr) return kUtilWriteBadArgs;
    const int32_t st = host::host_file_write(file, row, int64_t{columns} * kWord);
    if (st != 0) {
        report(st);
        return kUtilWriteFailed;
    }
    return 0;
}

int32_t zts_utilfile_read(void* file, int64_t row, int32_t columns, double* destination) {
    if (row < kUtilNextRow || columns <= 0 || file == nullptr || destination == nullptr) return kUtilReadFailed;
    const int64_t row_bytes = int64_t{columns} * kWord;
    if (row >= 0) {
        if (row > INT64_MAX / row_bytes) return kUtilReadSeekFailed;
        const int32_t st = host::host_file_seek64(file, row * row_bytes);
        if (st != 0) {
            report(st);
            return kUtilReadSeekFailed;
        }
    }
    const int32_t st = host::host_file_read(file, destination, row_bytes);
    if (st != 0) {
        report(st);
        return kUtilReadFailed;
    }
    return 0;
}

int32_t zts_utilfile_rewind(void* file) {
    if (file == nullptr) return kUtilRewindNullFile;
    return restart(file) == 0 ? 0 : kUtilRewindFailed;
}

UtilTransposePlan zts_utilfile_transpose_plan(int32_t rows, int32_t columns) {
    return zts_utilfile_transpose_plan(rows, columns, kBlockBytes);
}

UtilTransposePlan zts_utilfile_transpose_plan(int32_t rows, int32_t columns, int64_t block_bytes) {
    if (rows <= 0 || columns <= 0) return {0, 0};
    const int64_t row_bytes = int64_t{rows} * kWord;  // one output row
    const int64_t limit = std::max(kBlockBytes, block_bytes);
    // Whole output rows in max(limit, one row), at most all of them:
    // min(columns x R, M) / R with the product left out, as it may not fit
    // even 64 bits (min(c x R, M) / R = min(c, M / R) for whole numbers).
    const int64_t d = std::min(std::max(limit, row_bytes) / row_bytes, int64_t{columns});
    return {d, columns / d + (columns % d != 0 ? 1 : 0)};
}

int32_t zts_utilfile_transpose(void* input, void* output, int32_t rows, int32_t columns) {
    return zts_utilfile_transpose_in(input, output, rows, columns, kBlockBytes);
}

int32_t zts_utilfile_transpose_in(void* input, void* output, int32_t rows, int32_t columns, int64_t block_bytes) {
    if (rows <= 0 || columns <= 0 || input == nullptr || output == nullptr) return kUtilTransposeBadArgs;
    if (restart(output) != 0) return kUtilTransposeIoError;

    const int64_t in_row_bytes = int64_t{columns} * kWord;
    const int64_t out_row_bytes = int64_t{rows} * kWord;
    const UtilTransposePlan plan = zts_utilfile_transpose_plan(rows, columns, block_bytes);
    if (plan.blocks <= 0) {
        host::host_mem_report_shortage(out_row_bytes);
        return kUtilTransposeNoMemory;
    }
    // A block reads only its own columns of each input row: an input row
    // as long as a series of a long axis is never held whole. A single
    // input row is read straight into the block.
    const int64_t piece_bytes = plan.block_rows * kWord;
    StepBlock row(rows > 1 ? piece_bytes : 0);
    if (rows > 1 && row.get() == nullptr) {
        // Reported as twice the piece, as the whole row was before.
        host::host_mem_report_shortage(piece_bytes * 2);
        return kUtilTransposeNoMemory;
    }
    StepBlock block(plan.block_rows * out_row_bytes);
    if (block.get() == nullptr) {
        host::host_mem_report_shortage(plan.block_rows * out_row_bytes);
        return kUtilTransposeNoMemory;
    }

    const utilfile::ScatterFn scatter = utilfile::chosen_scatter();
    for (int64_t b = 0; b < plan.blocks; ++b) {
        const int64_t c0 = b * plan.block_rows;
        const int64_t w = std::min<int64_t>(columns, c0 + plan.block_rows) - c0;
        // One block takes whole rows, read in turn; several seek to their
        // columns in each row.
        const bool whole_rows = plan.blocks == 1;
        int32_t st = host::host_file_seek(input, 0);
        if (st != 0) {
            report(st);
            return kUtilTransposeIoError;
        }
        for (int64_t j = 0; j < rows; ++j) {
            if (!whole_rows) {
                st = host::host_file_seek64(input, j * in_row_bytes + c0 * kWord);
                if (st != 0) {
                    report(st);
                    return kUtilTransposeIoError;
                }
            }
            st = host::host_file_read(input, rows > 1 ? row.get() : block.get(), w * kWord);
            if (st != 0) {
                report(st);
                return end_of_file(st) ? kUtilTransposeShortInput : kUtilTransposeIoError;
            }
            if (rows > 1) scatter(block.get() + j, rows, row.get(), w);
        }
        st = host::host_file_write(output, block.get(), w * out_row_bytes);
        if (st != 0) {
            report(st);
            return kUtilTransposeIoError;
        }
    }

    int32_t st = host::host_file_seek(output, 0);
    if (st == 0) st = host::host_file_seek(input, 0);
    if (st == 0) st = host::host_file_seek(input, kSeekRestart);
    if (st != 0) {
        report(st);
        return kUtilTransposeIoError;
    }
    return 0;
}

void zts_utilfile_scatter(uint64_t* destination, int32_t stride, const uint64_t* source, int32_t count) {
    if (count <= 0) return;
    utilfile::chosen_scatter()(destination, stride, source, count);
}

namespace {

// Hands a row to the callback and writes it when taken: kUtilRowTake when
// written, kUtilRowSkip when skipped, kUtilRowStop when the callback stopped.
int32_t take_row(RecordAppender& out, void* cursor, void* context, int64_t row, int32_t columns, double* row_buffer,
                 UtilRowCallback callback) {
    if (callback != nullptr) {
        const int32_t answer = callback(context, row, columns, row_buffer);
        if (answer > kUtilRowSkip) return kUtilRowStop;
        if (answer != kUtilRowTake) return kUtilRowSkip;
    }
    if (cursor != nullptr) put_row(cursor);
    out.append();
    return kUtilRowTake;
}

}  // namespace

int32_t zts_utilfile_series_to_ds(void* data_set, void* cursor, const double* series, int32_t columns, int64_t rows,
                                  void* context, double* row_buffer, UtilRowCallback callback) {
    if (columns <= 0 || rows < 0 || (series == nullptr && rows > 0) || row_buffer == nullptr) return kUtilToDsFailed;
    std::vector<const double*> starts(static_cast<std::size_t>(columns));
    for (int32_t k = 0; k < columns; ++k) starts[static_cast<std::size_t>(k)] = rows > 0 ? series + int64_t{k} * rows : nullptr;
    return zts_utilfile_columns_to_ds(data_set, cursor, starts.data(), columns, rows, context, row_buffer, callback);
}

int32_t zts_utilfile_columns_to_ds(void* data_set, void* cursor, const double* const* columns, int32_t count, int64_t rows,
                                   void* context, double* row_buffer, UtilRowCallback callback) {
    if (count <= 0 || rows < 0 || (columns == nullptr && rows > 0) || row_buffer == nullptr) return kUtilToDsFailed;
    if (rows > 0)
        for (int32_t k = 0; k < count; ++k)
            if (columns[k] == nullptr) return kUtilToDsFailed;
    RecordAppender out(static_cast<HostDataSet*>(data_set));
    // The rows are gathered a tile at a time: each series is read forward
    // over the tile's rows rather than one value per row.
    constexpr int64_t kTileBytes = int64_t{16} << 10;
    const int64_t tile_rows = std::max<int64_t>(1, kTileBytes / (int64_t{count} * kWord));
    std::vector<double> tile(static_cast<std::size_t>(std::min(tile_rows, std::max<int64_t>(rows, 1)) * count));
    for (int64_t first = 0; first < rows; first += tile_rows) {
        const int64_t n = std::min(tile_rows, rows - first);
        for (int32_t k = 0; k < count; ++k) {
            const double* from = columns[k] + first;
            for (int64_t i = 0; i < n; ++i) std::memcpy(&tile[static_cast<std::size_t>(i * count + k)], from + i, kWord);
        }
        for (int64_t i = 0; i < n; ++i) {
            std::memcpy(row_buffer, &tile[static_cast<std::size_t>(i * count)], static_cast<std::size_t>(count) * kWord);
            if (take_row(out, cursor, context, first + i, count, row_buffer, callback) == kUtilRowStop) return 0;
        }
    }
    return 0;
}

int32_t zts_utilfile_rows_to_ds(void* data_set, void* cursor, const double* rows, int32_t count, int64_t row_count,
                                void* context, double* row_buffer, UtilRowCallback callback) {
    if (count <= 0 || row_count < 0 || (rows == nullptr && row_count > 0) || row_buffer == nullptr) return kUtilToDsFailed;
    RecordAppender out(static_cast<HostDataSet*>(data_set));
    const auto row_bytes = static_cast<std::size_t>(count) * kWord;
    for (int64_t i = 0; i < row_count; ++i) {
        std::memcpy(row_buffer, rows + i * count, row_bytes);
        if (take_row(out, cursor, context, i, count, row_buffer, callback) == kUtilRowStop) return 0;
    }
    return 0;
}

int32_t zts_utilfile_to_ds(void* data_set, void* cursor, void* file, void* context, int32_t columns,
                           double* row_buffer, UtilRowCallback callback) {
    // With no columns every read would succeed without moving: refuse it
    // rather than write observations for ever.
    if (columns <= 0 || file == nullptr || row_buffer == nullptr) return kUtilToDsFailed;
    int32_t st = host::host_file_seek(file, 0);
    if (st != 0) {
        report(st);
        return kUtilToDsFailed;
    }
    RecordAppender out(static_cast<HostDataSet*>(data_set));
    const int64_t row_bytes = int64_t{columns} * kWord;
    for (int64_t row = 0;; ++row) {
        st = host::host_file_read(file, row_buffer, row_bytes);
        if (end_of_file(st)) return 0;
        if (st != 0) {
            report(st);
            return kUtilToDsFailed;
        }
        if (take_row(out, cursor, context, row, columns, row_buffer, callback) == kUtilRowStop) return 0;
    }
}

namespace {

// Carries a callback without a context through the context of one.
struct PlainCallback {
    UtilPlainRowCallback callback;
};

int32_t call_plain(void* context, int64_t row, int32_t columns, double* row_buffer) {
    return static_cast<PlainCallback*>(context)->callback(row, columns, row_buffer);
}

}  // namespace

int32_t zts_utilfile_to_ds2(void* data_set, void* cursor, void* file, int32_t columns, double* row_buffer,
                            UtilPlainRowCallback callback) {
    PlainCallback plain{callback};
    return zts_utilfile_to_ds(data_set, cursor, file, &plain, columns, row_buffer, callback != nullptr ? call_plain : nullptr);
}

int64_t zts_utilfile_from_ds2(HostDataSetPart* part, void* cursor, void* file, void* context, int32_t columns,
                              double* row_buffer, UtilRowCallback callback) {
    // With no columns every taken row would be an empty write: refuse it.
    if (part == nullptr || columns <= 0 || file == nullptr || row_buffer == nullptr) return kUtilFromDsFailed;
    if (restart(file) != 0) return kUtilFromDsFailed;
    const int64_t row_bytes = int64_t{columns} * kWord;
    int64_t written = 0;
    while (host::read_next_record(*part) != nullptr) {
        if (cursor != nullptr) host::cursor_get_row(static_cast<HostCursor*>(cursor));
        if (callback != nullptr) {
            const int32_t answer = callback(context, written, columns, row_buffer);
            if (answer > kUtilRowSkip) return written;
            if (answer != kUtilRowTake) continue;
        }
        const int32_t st = host::host_file_write(file, row_buffer, row_bytes);
        if (st != 0) {
            report(st);
            return kUtilFromDsFailed;
        }
        ++written;
    }
    return written;
}

int64_t zts_utilfile_from_ds(void* data_set, void* cursor, void* file, int32_t columns, double* row_buffer,
                             UtilPlainRowCallback callback) {
    HostDataSetPart part;
    std::memset(static_cast<void*>(&part), 0, sizeof part);
    part.request.handle = data_set;
    PlainCallback plain{callback};
    return zts_utilfile_from_ds2(&part, cursor, file, &plain, columns, row_buffer,
                                 callback != nullptr ? call_plain : nullptr);
}

}  // namespace qor
