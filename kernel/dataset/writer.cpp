// Writing data sets: rows appended to a temporary file of the library,
// which replaces the data set when the output is committed.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "kernel/dataset/state.h"
#include "kernel/dataset/streaming.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel::dataset {

std::string error_text() { return platform::last_error_text(); }

namespace {

// Bytes of rows after which they are put on disk while the step goes on.
constexpr std::size_t kSyncAfterBytes = std::size_t{32} << 20;
std::size_t g_sync_after_bytes = kSyncAfterBytes;

// Asks `sync` (made at the first call) to put what was written to `out` on
// disk. Without a thread for it, the commit's sync does it all.
void sync_in_background(std::unique_ptr<DiskSync>& sync, std::FILE* out) {
    if (!sync) {
        try {
            sync = std::make_unique<DiskSync>(out);
        } catch (const std::system_error&) {
            return;
        }
    }
    sync->request();
}

void finish_worker(DataSet& d, bool keep);

}  // namespace

void close_data_set(DataSet& d, int32_t rc) {
    if (!d.open) return;
    d.open = false;
    if (d.mode == Mode::Input) {
        d.reader.close();
        d.host.current = nullptr;
        return;
    }
    finish_worker(d, rc < 1000 && !d.not_written);
    if (d.not_written) {
        // The step said why it writes nothing here.
        discard_output(d);
        return;
    }
    if (rc >= 1000) {
        discard_output(d);
        issue(msgid::kOutputKeptAfterError, {text_value(d.full_name), int_value(rc)});
        return;
    }
    if (d.failed) {
        // Why the output could not be written was said when it happened.
        raise_kernel_rc(host::kRcKernelError);
        discard_output(d);
        return;
    }
    if (!d.defined || d.schema.columns.empty()) {
        issue(msgid::kOutputNoVariables, {text_value(d.full_name)});
        discard_output(d);
        return;
    }
    if (prepare_output(d)) scope_of(d).prepared.push_back(&d);
}

namespace {

// Room a numeric cell's text takes at most (the longest is a datetime with
// a fraction of a second, 37 characters).
constexpr std::size_t kNumberRoom = 64;

void make_plan(DataSet& d) {
    RowPlan& plan = d.plan;
    plan.items.clear();
    std::size_t bound = 1;  // the line end
    for (const Column& c : d.schema.columns) {
        RowPlan::Cell cell = RowPlan::Cell::Text;
        if (c.numeric) {
            switch (c.kind) {
                case dataset_values::Kind::Number: cell = RowPlan::Cell::Number; break;
                case dataset_values::Kind::Date: cell = RowPlan::Cell::Date; break;
                case dataset_values::Kind::Time: cell = RowPlan::Cell::Time; break;
                case dataset_values::Kind::Datetime: cell = RowPlan::Cell::Datetime; break;
            }
        }
        plan.items.push_back(RowPlan::Item{c.offset, c.length, cell});
        // A separator, then the cell: a quoted text doubles its quotes.
        bound += 1 + (c.numeric ? kNumberRoom : 2 * static_cast<std::size_t>(c.length) + 2);
    }
    plan.line_bound = bound;
    int32_t numbers = 0;
    for (std::size_t k = plan.items.size(); k-- > 0;) {
        RowPlan::Item& it = plan.items[k];
        if (it.cell != RowPlan::Cell::Number) {
            numbers = 0;
            continue;
        }
        const bool next_adjacent = k + 1 < plan.items.size() && plan.items[k + 1].cell == RowPlan::Cell::Number &&
                                   plan.items[k + 1].offset == it.offset + 8;
        numbers = next_adjacent ? numbers + 1 : 1;
        it.numbers = numbers;
    }
}

char* slow_number(double v, dataset_values::Kind kind, char* p, std::string& cell) {
    cell.clear();
    dataset_values::write_cell(v, kind, cell);
    std::memcpy(p, cell.data(), cell.size());
    return p + cell.size();
}

// Bits of the doubles 0 and 1, the values of indicator columns.
constexpr uint64_t kZeroBits = 0;
constexpr uint64_t kOneBits = 0x3FF0000000000000u;
// "0,0,", as the bytes of a 32-bit word in memory.
constexpr uint32_t kZeroCommaTwice = 0x2c302c30u;
// "0,0,0,0,", as the bytes of a 64-bit word; and what four digits given as
// the bits of n add to it (1 to the k-th '0' for bit k).
constexpr uint64_t kZeroCommaFour = 0x2c302c302c302c30u;
constexpr auto kDigitsOfFour = [] {
    std::array<uint64_t, 16> t{};
    for (uint64_t n = 0; n < 16; ++n)
        for (int k = 0; k < 4; ++k) t[n] |= ((n >> k) & 1u) << (16 * k);
    return t;
}();

// Whether each 32-bit half of the two values is a half of 0 or of 1: both
// values are then 0 or 1.
inline __m128i zero_or_one(__m128i v, __m128i zero, __m128i one) {
    return _mm_or_si128(_mm_cmpeq_epi32(v, zero), _mm_cmpeq_epi32(v, one));
}

// The digits (0 or 1) of two values that are 0 or 1, as bits 0 and 1: the
// lowest bits of their exponents.
inline uint32_t digits_of_two(__m128i v) {
    return static_cast<uint32_t>(_mm_movemask_pd(_mm_castsi128_pd(_mm_slli_epi64(v, 11))));
}

// The ISO text of a date cell (a whole day of the years 1 to 9999, not -0)
// at p, by the column's last day when the day is that one or the next in
// the same month; null for any other value.
char* date_cell(RowPlan::Item& it, double v, char* p) {
    if (!(v >= dataset_values::kFirstIsoDayValue && v <= dataset_values::kLastIsoDayValue)) return nullptr;
    const auto day = static_cast<int64_t>(v);
    if (static_cast<double>(day) != v || (day == 0 && std::signbit(v))) return nullptr;
    char* const d = it.date;
    if (day == it.day + 1 && (d[8] < '2' || (d[8] == '2' && d[9] < '8'))) {
        // Days 1 to 27 of any month have a next day in the same month.
        if (d[9] == '9') {
            d[9] = '0';
            ++d[8];
        } else {
            ++d[9];
        }
        it.day = day;
    } else if (day != it.day) {
        dataset_values::date_chars(day, d);
        it.day = day;
    }
    std::memcpy(p, d, sizeof it.date);
    return p + sizeof it.date;
}

// Writes the line of a record at p, which has plan.line_bound bytes of
// room, and returns its end; `cell` is room for one cell's text.
char* format_line(RowPlan& plan, const uint8_t* rec, char* p, std::string& cell) {
    if (plan.items.empty()) {
        *p++ = '\n';
        return p;
    }
    const std::size_t items = plan.items.size();
    for (std::size_t i = 0; i < items;) {
        RowPlan::Item& it = plan.items[i];
        if (it.cell == RowPlan::Cell::Number) {
            // A run of number cells in one go, the 0s and 1s inline, two at
            // a time where two follow each other.
            const uint8_t* at = rec + it.offset;
            const uint8_t* const end = at + 8 * static_cast<std::size_t>(it.numbers);
            const __m128i zero = _mm_setzero_si128();
            const __m128i one = _mm_set1_epi64x(static_cast<int64_t>(kOneBits));
            for (; at != end; at += 8) {
                if (end - at >= 64) {
                    // Eight at a time where eight follow each other.
                    const auto* v = reinterpret_cast<const __m128i*>(at);
                    const __m128i v0 = _mm_loadu_si128(v), v1 = _mm_loadu_si128(v + 1);
                    const __m128i v2 = _mm_loadu_si128(v + 2), v3 = _mm_loadu_si128(v + 3);
                    const __m128i all = _mm_and_si128(_mm_and_si128(zero_or_one(v0, zero, one), zero_or_one(v1, zero, one)),
                                                      _mm_and_si128(zero_or_one(v2, zero, one), zero_or_one(v3, zero, one)));
                    if (_mm_movemask_epi8(all) == 0xFFFF) {
                        const uint32_t digits = digits_of_two(v0) | digits_of_two(v1) << 2 | digits_of_two(v2) << 4 |
                                                digits_of_two(v3) << 6;
                        const uint64_t text[2] = {kZeroCommaFour + kDigitsOfFour[digits & 15u],
                                                  kZeroCommaFour + kDigitsOfFour[digits >> 4]};
                        std::memcpy(p, text, sizeof text);
                        p += sizeof text;
                        at += 56;
                        continue;
                    }
                }
                if (end - at >= 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                    if (_mm_movemask_epi8(zero_or_one(v, zero, one)) == 0xFFFF) {
                        const uint32_t digits = digits_of_two(v);
                        const uint32_t text = kZeroCommaTwice + (digits & 1u) + ((digits & 2u) << 15);
                        std::memcpy(p, &text, sizeof text);
                        p += sizeof text;
                        at += 8;
                        continue;
                    }
                }
                uint64_t bits;
                std::memcpy(&bits, at, sizeof bits);
                if ((bits == kZeroBits) | (bits == kOneBits)) {
                    p[0] = static_cast<char>('0' + ((bits >> 52) & 1));
                    p[1] = ',';
                    p += 2;
                    continue;
                }
                double v;
                std::memcpy(&v, &bits, sizeof v);
                char* cell_end = dataset_values::small_whole_chars(v, p);
                p = cell_end != nullptr ? cell_end : slow_number(v, dataset_values::Kind::Number, p, cell);
                *p++ = ',';
            }
            i += static_cast<std::size_t>(it.numbers);
            continue;
        }
        if (it.cell == RowPlan::Cell::Text) {
            const char* t = reinterpret_cast<const char*>(rec + it.offset);
            auto n = static_cast<std::size_t>(it.length);
            while (n > 0 && t[n - 1] == ' ') --n;
            p = csv_field_chars(std::string_view(t, n), p);
        } else {
            double v;
            std::memcpy(&v, rec + it.offset, 8);
            char* end = nullptr;
            switch (it.cell) {
                case RowPlan::Cell::Date:
                    end = date_cell(it, v, p);
                    if (end == nullptr) end = slow_number(v, dataset_values::Kind::Date, p, cell);
                    break;
                case RowPlan::Cell::Time: end = slow_number(v, dataset_values::Kind::Time, p, cell); break;
                default: end = slow_number(v, dataset_values::Kind::Datetime, p, cell); break;
            }
            p = end;
        }
        *p++ = ',';
        ++i;
    }
    p[-1] = '\n';
    return p;
}

std::size_t g_block_bytes = kOutputBlockBytes;

// Records of one block (at least one).
std::size_t block_records(const DataSet& d) {
    const auto size = static_cast<std::size_t>(std::max<int32_t>(d.schema.record_size, 1));
    return std::max<std::size_t>(g_block_bytes / size, 1);
}

// Records go into an output block with streamed stores (streaming.h): the
// output thread reads the block, and the step's thread writes it again.

// Blocks handed to the worker and not yet written, at most.
constexpr int kBlocksInFlight = 2;

}  // namespace

void set_output_block_bytes(std::size_t bytes) { g_block_bytes = bytes == 0 ? kOutputBlockBytes : bytes; }

void set_sync_after_bytes(std::size_t bytes) { g_sync_after_bytes = bytes == 0 ? kSyncAfterBytes : bytes; }

// The worker formats the lines of the blocks it is handed, in order, and
// writes them. It owns the file while it runs; the step's thread takes it
// back when it has joined it. A failure stops the writing: the step's
// thread reports it.
struct OutputWorker {
    RowPlan plan;
    std::size_t record_size = 0;
    std::FILE* out = nullptr;

    std::mutex m;
    std::condition_variable wake;  // to the worker: a block, the end or the stop
    std::condition_variable room;  // to the step: a block written, or a failure
    std::deque<std::vector<uint8_t>> queue;
    std::vector<std::vector<uint8_t>> spare;  // written blocks, for reuse
    int in_flight = 0;                        // queued or being written
    bool closing = false;                     // no more blocks come
    std::atomic<bool> stopping{false};        // write nothing more
    std::atomic<bool> failed{false};
    std::string why;  // the failure's text (under m)
    std::thread thread;

    // Text of the lines, written in pieces of about this size.
    std::vector<char> text;
    std::string cell;
    std::size_t unsynced = 0;
    std::unique_ptr<DiskSync> sync;  // taken by the data set when the worker ends

    void run() {
        text.resize(std::max<std::size_t>(std::size_t{1} << 20, 2 * plan.line_bound));
        for (;;) {
            std::vector<uint8_t> b;
            {
                std::unique_lock lock(m);
                wake.wait(lock, [&] { return stopping.load() || closing || !queue.empty(); });
                if (stopping.load() || queue.empty()) return;
                b = std::move(queue.front());
                queue.pop_front();
            }
            std::string problem;
            const bool ok = failed.load() || write_block(b, problem);
            // The block goes back as it is: the step's thread writes its
            // records over the old ones.
            {
                std::lock_guard lock(m);
                if (!ok && !failed.load()) {
                    why = std::move(problem);
                    failed.store(true);
                }
                spare.push_back(std::move(b));
                --in_flight;
            }
            room.notify_one();
        }
    }

    bool write_block(const std::vector<uint8_t>& b, std::string& problem) {
        char* const base = text.data();
        char* const limit = base + text.size();
        char* p = base;
        const auto flush = [&] {
            const auto n = static_cast<std::size_t>(p - base);
            p = base;
            if (std::fwrite(base, 1, n, out) != n) {
                problem = error_text();
                return false;
            }
            // Large outputs go to disk while the step runs, not all at the commit.
            unsynced += n;
            if (unsynced >= g_sync_after_bytes) {
                sync_in_background(sync, out);
                unsynced = 0;
            }
            return true;
        };
        for (std::size_t at = 0; at + record_size <= b.size(); at += record_size) {
            if (static_cast<std::size_t>(limit - p) < plan.line_bound) {
                if (stopping.load() || !flush()) return stopping.load();
            }
            p = format_line(plan, b.data() + at, p, cell);
        }
        return stopping.load() || flush();
    }
};

void OutputWorkerEnd::operator()(OutputWorker* w) const {
    {
        std::lock_guard lock(w->m);
        w->stopping.store(true);
    }
    w->wake.notify_all();
    if (w->thread.joinable()) w->thread.join();
    delete w;
}

namespace {

void report_write_failure(DataSet& d, const std::string& why) {
    if (d.failed) return;
    issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value(why)});
    d.failed = true;
    raise_kernel_rc(host::kRcKernelError);
}

// Reports the failure the worker found.
void report_worker_failure(DataSet& d) {
    OutputWorker& w = *d.worker;
    std::string why;
    {
        std::lock_guard lock(w.m);
        why = w.why;
    }
    report_write_failure(d, why);
}

// Reports a failure the worker found; true when there is one. Asked at
// every row, so the report is made apart.
inline bool worker_failed(DataSet& d) {
    if (!d.worker->failed.load()) [[likely]]
        return false;
    report_worker_failure(d);
    return true;
}

// The rows of the current block go to the worker (which may first have to
// write one of those it holds).
void hand_off(DataSet& d) {
    OutputWorker& w = *d.worker;
    stream_fence();
    d.block.resize(d.block_used);
    d.block_used = 0;
    {
        std::unique_lock lock(w.m);
        w.room.wait(lock, [&] { return w.in_flight < kBlocksInFlight || w.failed.load(); });
        if (w.failed.load()) {
            d.block.clear();
            return;
        }
        w.queue.push_back(std::move(d.block));
        ++w.in_flight;
        d.block.clear();
        if (!w.spare.empty()) {
            d.block = std::move(w.spare.back());
            w.spare.pop_back();
        }
    }
    w.wake.notify_one();
    ++d.blocks_handed;
    d.block.reserve(d.block_limit);
}

// From now on the worker writes the lines.
void start_worker(DataSet& d) {
    std::unique_ptr<OutputWorker, OutputWorkerEnd> w(new OutputWorker);
    w->plan = d.plan;
    w->record_size = static_cast<std::size_t>(d.schema.record_size);
    w->out = d.out;
    OutputWorker* raw = w.get();
    try {
        raw->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error&) {
        // No thread to be had: this output writes its rows itself.
        d.direct_only = true;
        return;
    }
    d.worker = std::move(w);
    d.block.reserve(d.block_limit);
}

// Ends the worker: with keep, once it has written every row (and a failure
// it found is reported); otherwise at once, writing nothing more.
void finish_worker(DataSet& d, bool keep) {
    if (!d.worker) return;
    OutputWorker& w = *d.worker;
    if (keep) {
        if (d.block_used > 0 && !d.failed) hand_off(d);
        {
            std::lock_guard lock(w.m);
            w.closing = true;
        }
        w.wake.notify_all();
        w.thread.join();
        worker_failed(d);
        // Its syncs go on until the commit's.
        if (w.sync) d.disk_sync = std::move(w.sync);
    }
    d.worker.reset();
    std::vector<uint8_t>().swap(d.block);
}

}  // namespace

namespace {

// Makes the moves of a writer's binds once its columns are defined, again
// when the binds change.
void remake_moves(const Cursor& c) {
    const DataSet& d = *c.data_set;
    const auto& cols = d.schema.columns;
    c.moves.clear();
    c.number_moves.clear();
    c.text_moves.clear();
    for (const auto& b : c.binds) {
        const Column& col = cols[static_cast<std::size_t>(b.col)];
        c.moves.push_back(Cursor::Move{b.buffer, col.offset, col.length, b.width, col.numeric});
        if (!col.numeric) {
            c.text_moves.push_back(c.moves.back());
            continue;
        }
        if (!c.number_moves.empty()) {
            Cursor::NumberMove& run = c.number_moves.back();
            const auto at = reinterpret_cast<std::uintptr_t>(run.buffer) + static_cast<std::uintptr_t>(run.bytes);
            if (at == reinterpret_cast<std::uintptr_t>(b.buffer) && run.offset + run.bytes == col.offset) {
                run.bytes += 8;
                continue;
            }
        }
        c.number_moves.push_back(Cursor::NumberMove{b.buffer, col.offset, 8});
    }
    // Every column bound or copied from a BY group: nothing else is in a
    // record (the columns lie side by side).
    std::vector<bool> filled(cols.size(), false);
    for (const auto& b : c.binds) filled[static_cast<std::size_t>(b.col)] = true;
    for (const auto& bc : c.by_copies) filled[static_cast<std::size_t>(bc.col)] = true;
    c.moves_fill_record = std::find(filled.begin(), filled.end(), false) == filled.end();
}

inline void make_moves(const Cursor& c) {
    if (c.moves.size() != c.binds.size()) remake_moves(c);
}

// Copies n bytes; a single number (the commonest case of a record's
// columns) without a call.
inline void copy_value(uint8_t* to, const void* from, std::size_t n) {
    if (n == 8) std::memcpy(to, from, 8);
    else std::memcpy(to, from, n);
}

// Moves the bound buffers into a record (the moves made).
void apply_moves(const Cursor& c, uint8_t* rec) {
    // A column is either numeric or text, so the two kinds never write the
    // same bytes.
    for (const auto& m : c.number_moves) copy_value(rec + m.offset, m.buffer, static_cast<std::size_t>(m.bytes));
    for (const auto& m : c.text_moves) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m.length), static_cast<std::size_t>(m.width));
        const void* nul = std::memchr(m.buffer, '\0', n);
        if (nul != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(nul) - m.buffer);
        std::memcpy(rec + m.offset, m.buffer, n);
        std::memset(rec + m.offset + n, ' ', static_cast<std::size_t>(m.length) - n);
    }
}

// The BY values of the input groups go into the output's own record, where
// a column keeps its value while its input has none; `rec`, when given,
// then takes them from there (streamed, for a record in a block).
void copy_by_values(DataSet& d, uint8_t* rec, bool streamed = false) {
    for (const auto& bc : d.writer->by_copies) {
        const DataSet* s = bc.source;
        const Column& to = d.schema.columns[static_cast<std::size_t>(bc.col)];
        const auto length = static_cast<std::size_t>(to.length);
        const uint8_t* src = nullptr;
        if (s->groups_returned > 0 && !s->group_rec.empty()) src = s->group_rec.data();
        else if (s->host.current != nullptr) src = static_cast<const uint8_t*>(s->host.current);
        if (src != nullptr) {
            const Column& from = s->schema.columns[static_cast<std::size_t>(bc.source_col)];
            copy_value(d.out_rec.data() + to.offset, src + from.offset, length);
        }
        if (rec == nullptr) continue;
        if (streamed) stream_copy(rec + to.offset, d.out_rec.data() + to.offset, length);
        else std::memcpy(rec + to.offset, d.out_rec.data() + to.offset, length);
    }
}

}  // namespace

int32_t write_row(DataSet& d) {
    if (!d.open || d.mode != Mode::Output || !d.defined || d.out == nullptr) return kStatusBadCall;
    if (d.failed) return kStatusIo;
    if (d.worker) {
        if (worker_failed(d)) return kStatusIo;
        // The record is made in the block's next place, not copied there.
        if (d.block.size() < d.block_limit) d.block.resize(d.block_limit);
        uint8_t* rec = d.block.data() + d.block_used;
        if (d.writer == nullptr) {
            stream_copy(rec, d.out_rec.data(), d.out_rec.size());
        } else {
            make_moves(*d.writer);
            if (d.writer->moves_fill_record && d.writer->text_moves.empty()) {
                // Numbers alone, each column written by a move or a BY copy:
                // streamed into the block from where they are.
                copy_by_values(d, rec, true);
                for (const auto& m : d.writer->number_moves)
                    stream_copy(rec + m.offset, m.buffer, static_cast<std::size_t>(m.bytes));
            } else {
                // The record is made where it stays in the cache, then
                // streamed into the block past it.
                d.staged.resize(d.out_rec.size());
                uint8_t* staged = d.staged.data();
                if (!d.writer->moves_fill_record) std::memcpy(staged, d.out_rec.data(), d.out_rec.size());
                apply_moves(*d.writer, staged);
                copy_by_values(d, staged);
                stream_copy(rec, staged, d.out_rec.size());
            }
        }
        d.block_used += d.out_rec.size();
        ++d.rows_written;
        if (d.block_used >= d.block_limit) {
            hand_off(d);
            if (worker_failed(d)) return kStatusIo;
        }
        return 0;
    }
    if (d.writer != nullptr) {
        // The bound buffers as they are now, then the group's BY values.
        move_out(*d.writer, d.out_rec.data());
        copy_by_values(d, nullptr);
    }
    if (d.plan.items.size() != d.schema.columns.size() || d.plan.line_bound == 0) {
        make_plan(d);
        d.line.resize(d.plan.line_bound);
        d.block_limit = block_records(d) * d.out_rec.size();
    }
    const auto length =
        static_cast<std::size_t>(format_line(d.plan, d.out_rec.data(), d.line.data(), d.cell) - d.line.data());
    if (std::fwrite(d.line.data(), 1, length, d.out) != length) {
        report_write_failure(d, error_text());
        return kStatusIo;
    }
    ++d.rows_written;
    // Large outputs go to disk while the step runs, not all at the commit.
    d.unsynced_bytes += length;
    if (d.unsynced_bytes >= g_sync_after_bytes) {
        std::fflush(d.out);
        sync_in_background(d.disk_sync, d.out);
        d.unsynced_bytes = 0;
    }
    // An output beyond one block's worth of rows has its lines written by
    // a thread of its own.
    if (!d.direct_only && !d.out_rec.empty() &&
        static_cast<std::size_t>(d.rows_written) * d.out_rec.size() >= d.block_limit)
        start_worker(d);
    return 0;
}

void move_out(const Cursor& c, uint8_t* rec) {
    const auto& cols = c.data_set->schema.columns;
    if (c.data_set->defined) {
        make_moves(c);
        apply_moves(c, rec);
        return;
    }
    for (const auto& b : c.binds) {
        const Column& col = cols[static_cast<std::size_t>(b.col)];
        if (col.numeric) {
            std::memcpy(rec + col.offset, b.buffer, 8);
        } else {
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(col.length), static_cast<std::size_t>(b.width));
            const void* nul = std::memchr(b.buffer, '\0', n);
            if (nul != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(nul) - b.buffer);
            std::memcpy(rec + col.offset, b.buffer, n);
            std::memset(rec + col.offset + n, ' ', static_cast<std::size_t>(col.length) - n);
        }
    }
}

}  // namespace qor::kernel::dataset
