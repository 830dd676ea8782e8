// The dummy data set's rows: per BY group and data set, every definition
// is evaluated over the axis and written as a row of the first scratch
// file; the transposition turns the definitions-by-points matrix into one
// row per point in the second file, whose rows are written with the time
// value and the VAR values of the matching input observation.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "eval/check.h"
#include "eval/collect.h"
#include "eval/cycles.h"
#include "eval/outputs_internal.h"
#include "eval/timing_status.h"
#include "events/codes.h"
#include "events/ds_records.h"
#include "events/finalize.h"
#include "host/records.h"
#include "host/calls.h"
#include "host/dataset.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/services.h"
#include "series/utilfile.h"

namespace qor::eval {

namespace {

constexpr int32_t kMethodSkip = 11;
constexpr int32_t kMethodValue = 100;
constexpr int32_t kMissingM = 15;  // order index of .M, the custom interval's passed-over mark

// The next observation of the group read from the data set into the bound
// buffers; false when the group (or the data set) has none.
bool read_observation_again(DummyRowContext& c) {
    HostDataSetPart& part = c.reader.ds;
    auto* data_set = static_cast<HostDataSet*>(part.request.handle);
    if (data_set == nullptr) {
        c.exhausted = true;
        return false;
    }
    void* record = host::read_next_record(part);
    if (record == nullptr) {
        c.exhausted = true;
        return false;
    }
    auto* cursor = static_cast<HostCursor*>(part.cursor);
    if (cursor == nullptr) return true;
    host::cursor_get_row(cursor);
    return true;
}

// The next observation of the group into the bound buffers; false when the
// group has none. Rows kept when the group was read are taken from memory,
// into the buffers the cursor would have moved them to.
inline bool read_observation(DummyRowContext& c) {
    if (c.exhausted) return false;
    const KeptRows* kept = c.kept;
    if (kept == nullptr) return read_observation_again(c);
    if (c.kept_next >= kept->count) {
        c.exhausted = true;
        return false;
    }
    const double* row = kept->row(c.kept_next++);
    if (kept->id_bound) c.time_id->id_value = row[0];
    copy_values(c.reader.ds.values, row + 1, kept->var_count);
    return true;
}

struct Aligned {
    double time = MissingValue::ordinary();
    bool passed_over = false;
};

// Aligned times of ID values, kept from group to group (the groups of a
// data set mostly share their time IDs). The aligned time of a value
// depends on the interval and the ALIGN letter alone, except for a custom
// interval, whose table may change: those are never kept.
class AlignedTimes {
public:
    // Makes the times kept those of this interval and letter (none kept
    // when they were another's).
    void take(const IntervalDesc& interval, char align) {
        if (valid_ && align_ == align && std::memcmp(&interval_, &interval, sizeof interval) == 0) return;
        interval_ = interval;
        align_ = align;
        valid_ = true;
        entries_.assign(kEntries, Entry{});
    }
    // The aligned time of `bits` under the interval taken, when kept.
    bool find(uint64_t bits, double& time) const {
        const Entry& e = entries_[slot(bits)];
        if (!e.used || e.bits != bits) return false;
        time = e.time;
        return true;
    }
    void keep(uint64_t bits, double time) { entries_[slot(bits)] = Entry{bits, time, true}; }

private:
    static constexpr std::size_t kBits = 13;
    static constexpr std::size_t kEntries = std::size_t{1} << kBits;
    struct Entry {
        uint64_t bits = 0;
        double time = 0.0;
        bool used = false;
    };
    // Consecutive whole values (days, hours in seconds) take neighbouring
    // entries, so that a group's run of ID values stays in the cache.
    static std::size_t slot(uint64_t bits) {
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (v > -4.0e18 && v < 4.0e18) {
            const auto whole = static_cast<uint64_t>(static_cast<int64_t>(v));
            return static_cast<std::size_t>((whole ^ (whole >> kBits) ^ (bits >> 40)) & (kEntries - 1));
        }
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
    }
    IntervalDesc interval_{};
    char align_ = 0;
    bool valid_ = false;
    std::vector<Entry> entries_;
};

AlignedTimes& aligned_times() {
    static AlignedTimes kept;
    return kept;
}

// The aligned time of the current ID value; each ID value is aligned once.
Aligned align_id(DummyRowContext& c) {
    uint64_t id_bits;
    std::memcpy(&id_bits, &c.time_id->id_value, sizeof id_bits);
    if (!c.aligned_known || c.aligned_id != id_bits) {
        const IntervalDesc& interval = c.time_id->interval;
        const char align = c.time_id->align;
        const bool custom = interval.kind == kIntCustom;
        AlignedTimes& kept = aligned_times();
        // The interval and letter stay those of the context's time ID
        // while it writes, and no other context aligns meanwhile: the kept
        // times are made this interval's once.
        if (!custom && !c.aligned_times_taken) {
            kept.take(interval, align);
            c.aligned_times_taken = true;
        }
        if (custom || !kept.find(id_bits, c.aligned_time)) {
            const char alignment[2] = {align, '\0'};
            c.aligned_time = zintnxa(&interval, c.time_id->id_value, 0.0, alignment, nullptr);
            if (!custom) kept.keep(id_bits, c.aligned_time);
        }
        c.aligned_passed_over = custom && MissingIndex(c.aligned_time) == kMissingM;
        c.aligned_id = id_bits;
        c.aligned_known = true;
    }
    Aligned a;
    a.time = c.aligned_time;
    a.passed_over = c.aligned_passed_over;
    return a;
}

// The aligned time of the current ID value, passed over when the value lies
// outside START= and END= (its row gives no values).
Aligned align_in_range(DummyRowContext& c) {
    Aligned a = align_id(c);
    const double t = c.time_id->id_value;
    const ZTSInput& r = c.reader;
    if ((r.start_flag != 0 && !is_not_finite(r.start) && r.start > t) ||
        (r.end_flag != 0 && !is_not_finite(r.end) && t > r.end))
        a.passed_over = true;
    return a;
}

void copy_vars(DummyRowContext& c) {
    const ZTSInput& r = c.reader;
    if (c.var_count <= 0) return;
    if (r.ds.values != nullptr) std::memcpy(c.var_values, r.ds.values, static_cast<std::size_t>(c.var_count) * 8);
    if (r.missing_method == kMethodValue)
        for (int32_t v = 0; v < c.var_count; ++v)
            if (is_not_finite(c.var_values[v])) c.var_values[v] = r.missing_value;
}

void fill_vars(DummyRowContext& c, double value) {
    for (int32_t v = 0; v < c.var_count; ++v) c.var_values[v] = value;
}

// A group's definitions-by-points matrix is transposed in memory when it
// takes at most a quarter of the memory a step may use (MEMSIZE): the
// series kept between groups may take as much again. A larger one goes
// through the scratch files, in blocks of that same share.
constexpr int64_t kInMemoryShare = 4;

int64_t matrix_budget() { return int64_t{host::host_mem_available()} / kInMemoryShare; }

bool fits_in_memory(int64_t columns, int64_t points) {
    return columns > 0 && points > 0 && points <= matrix_budget() / 8 / columns;
}

// What the writer holds of a group over the scratch files: the series of
// the definition it evaluates and, with SUMMARY=, the summary beside it,
// each one double per axis point. They must fit MEMSIZE, or the 2 MiB a
// transposition block may always take when MEMSIZE is smaller; a group
// whose axis needs more ends the step as a shortage before anything of it
// is evaluated.
constexpr int64_t kHeldFloor = int64_t{2} << 20;

void check_held(const events::EventDataSetNode* node, int64_t points, bool summary) {
    const int64_t held = points * 8 * (summary ? 2 : 1);
    if (held <= std::max<int64_t>(host::host_mem_available(), kHeldFloor)) return;
    const Text name = events::ds_name(node);
    std::string what = "the series of data set " + std::string(name.p, static_cast<std::size_t>(name.n)) +
                       " over a time axis of " + std::to_string(points) + " points";
    if (summary) what += ", with its summary beside it,";
    detail::beyond_memsize(what, held);
}

// A group's rows are kept while it is read when they take at most an
// eighth of MEMSIZE.
constexpr int64_t kKeptRowsShare = 8;

// True when the rows kept while the group was read are what reading the
// group again gives, and the writer may take them instead.
bool kept_rows_usable(const events::EventRepository* repository, const ZTSInput* reader,
                      const KeptRows* kept) {
    if (kept == nullptr || !kept->complete || kept->var_count != std::max(repository->var_count, 0)) return false;
    // A step with more than one dummy data set reads the group again for
    // each of them, as the group's read keeps no rows for it.
    if (repository->dummy_out == nullptr || repository->dummy_out->next != nullptr) return false;
    // Without the data set or its cursor a read moves nothing.
    if (reader->ds.request.handle == nullptr || reader->ds.cursor == nullptr) return false;
    return kept->var_count == 0 || reader->ds.values != nullptr;
}

// Evaluated series kept between groups. A SIMPLE or KALMARK definition
// that refers to no other definition is drawn from nothing but itself and
// the axis, so over an axis equal in every point, interval and format to
// the one it was evaluated on it gives the same series and status again.
// The cache is step memory (the repository's first pool) and ends with the
// step; it is made only for a matrix that is transposed in memory.
struct SeriesCache {
    int64_t points;
    int32_t definitions;
    double first_value;
    IntervalSpec interval;
    double id_format;
    double* axis_values;  // points
    double* series;       // definitions x points
    int32_t* statuses;    // definitions
    SeriesCheck* checks;  // definitions: the checks of the kept series
    uint8_t* kept;        // definitions: 1 when the series is kept
    // The kept series row by row (points x definitions), once every one is
    // kept: the rows of the later groups over the axis are taken from it.
    double* rows;
    bool rows_made;
};

bool cacheable(const events::EventDef* def) {
    if (def->cls != events::kClassSimple && def->cls != events::kClassKalmark) return false;
    for (int32_t k = 0; k < def->key_count; ++k)
        if (def->key_codes[k] == events::kCodeReference) return false;
    return true;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True when the cache was filled over this axis.
bool same_axis(const SeriesCache& c, const SeriesAxis& axis) {
    return c.points == axis.points && same_bits(c.first_value, axis.first_value) &&
           same_bits(c.id_format, axis.id_format) &&
           std::memcmp(&c.interval, &axis.interval, sizeof c.interval) == 0 &&
           std::memcmp(c.axis_values, axis.values, static_cast<std::size_t>(axis.points) * 8) == 0;
}

// The repository's cache, emptied and keyed on `axis` unless it was filled
// over the same axis; null when the axis is not one to cache on or memory
// is short (the series are then evaluated as usual).
SeriesCache* series_cache(events::EventRepository* repository, const SeriesAxis& axis, int32_t definitions) {
    // Custom intervals and seasonal specifications point to tables the
    // key does not compare.
    if (axis.values == nullptr || axis.interval.desc.kind == kIntCustom || axis.interval.custom != nullptr ||
        axis.interval.season != nullptr || !fits_in_memory(definitions, axis.points))
        return nullptr;
    MemPool* pool = repository->pools[0];
    auto* c = static_cast<SeriesCache*>(repository->series_cache);
    if (c != nullptr && c->definitions == definitions && same_axis(*c, axis)) return c;
    if (c != nullptr) {
        for (void* block : {static_cast<void*>(c->axis_values), static_cast<void*>(c->series),
                            static_cast<void*>(c->statuses), static_cast<void*>(c->checks),
                            static_cast<void*>(c->kept), static_cast<void*>(c->rows)})
            if (block != nullptr) pool_free(pool, block, -1, 4);
        pool_free(pool, c, -1, 4);
        repository->series_cache = nullptr;
    }
    c = static_cast<SeriesCache*>(pool_alloc(pool, sizeof(SeriesCache), kAllocRecord));
    if (c == nullptr) return nullptr;
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    repository->series_cache = c;
    c->axis_values = static_cast<double*>(pool_alloc(pool, axis.points * 8, kAllocRecord));
    c->series = static_cast<double*>(pool_alloc(pool, int64_t{definitions} * axis.points * 8, kAllocRecord));
    c->statuses = static_cast<int32_t*>(pool_alloc(pool, int64_t{definitions} * 4, kAllocRecord));
    c->checks = static_cast<SeriesCheck*>(
        pool_alloc(pool, int64_t{definitions} * static_cast<int64_t>(sizeof(SeriesCheck)), kAllocRecord));
    c->kept = static_cast<uint8_t*>(pool_alloc(pool, definitions, kAllocRecord));
    if (c->axis_values == nullptr || c->series == nullptr || c->statuses == nullptr || c->checks == nullptr ||
        c->kept == nullptr) {
        // A later group tries again; this one evaluates as usual.
        c->points = -1;
        return nullptr;
    }
    c->points = axis.points;
    c->definitions = definitions;
    c->first_value = axis.first_value;
    std::memcpy(static_cast<void*>(&c->interval), &axis.interval, sizeof c->interval);
    c->id_format = axis.id_format;
    std::memcpy(c->axis_values, axis.values, static_cast<std::size_t>(axis.points) * 8);
    std::memset(c->kept, 0, static_cast<std::size_t>(definitions));
    return c;
}

// A group's definitions-by-points matrix, made (zero-filled) when a series
// first needs its place in it: a series kept between groups is read where
// it is kept, so a group whose series are all kept makes none.
struct GroupMatrix {
    MemPool* pool;
    int64_t columns, points;
    double* data = nullptr;

    double* column(int64_t k) {
        if (data == nullptr) {
            data = static_cast<double*>(pool_alloc(pool, columns * points * 8, kAllocRecord));
            if (data == nullptr) detail::buffer_shortage();
        }
        return data + k * points;
    }
    void release() {
        if (data != nullptr) pool_free(pool, data, -1, 4);
        data = nullptr;
    }
};

// The series of every definition, checked and noted, then the summary:
// either in memory, where `starts` receives where each lies (a kept series
// where it is kept, any other in its place in `matrix`, points values
// each; the summary last), or as rows of the scratch file `file`. False
// when a write failed.
bool write_series(events::EventRepository* repository, events::EventDataSetNode* node, SeriesAxis& axis,
                  void* file, GroupMatrix* matrix, const double** starts, SeriesCache** used_cache = nullptr) {
    const int64_t points = axis.points;
    const int32_t definitions = std::max(repository->indicators, 0);
    MemPool* pool = nullptr;
    events::zevt_pool_get(&pool, repository);
    double* summary = nullptr;
    if (node->summary_wanted == 1) {
        // The matrix is zero-filled: its last series is the summary's.
        summary = matrix != nullptr ? matrix->column(definitions)
                                    : static_cast<double*>(pool_alloc(pool, points * 8, kAllocRecord));
        if (summary == nullptr) detail::buffer_shortage();
    }
    bool written = true;
    double* series = nullptr;
    const EvaluateFn evaluate = detail::evaluation();
    SeriesCache* cache = series_cache(repository, axis, definitions);
    if (used_cache != nullptr) *used_cache = cache;
    // No definition changes while they are evaluated one after another:
    // each is collected once for the group.
    const SharedCollections shared(repository);
    int32_t k = 0;
    for (events::EventDef* def = repository->first; def != nullptr && k < definitions; def = def->next) {
        if (!events::counts_as_indicator(def->cls)) continue;
        ++k;
        double* kept = cache != nullptr && cacheable(def) ? cache->series + int64_t{k - 1} * points : nullptr;
        int32_t status = 0;
        SeriesCheck check{};
        const double* values = nullptr;  // the definition's series
        if (kept != nullptr && cache->kept[k - 1] != 0) {
            values = kept;
            status = cache->statuses[k - 1];
            check = cache->checks[k - 1];
        } else {
            status = evaluate(repository, def, axis, &series, pool);
            if (series == nullptr) detail::buffer_shortage();
            values = series;
            check.series = series;
            check.count = points;
            zevt_eval_check(&check);
            if (kept != nullptr) {
                std::memcpy(kept, series, static_cast<std::size_t>(points) * 8);
                cache->statuses[k - 1] = status;
                cache->checks[k - 1] = check;
                cache->checks[k - 1].series = kept;
                cache->kept[k - 1] = 1;
                cache->rows_made = false;
            }
        }
        if (events::zevt_note_allowed(repository)) {
            const Text name{def->name, def->name_length};
            void* ctx = host::context();
            // A KALMARK is named so, an event (of either procedure) as an event.
            const bool kalmark = events::kalmark_named(def, repository);
            char word_text[events::kDsTextWidth];
            char lower_text[events::kDsTextWidth];
            const Text word = events::ds_kind_word_capital(kalmark, word_text);
            const Text lower = events::ds_kind_word(kalmark, false, lower_text);
            if (status == kEvalCannotPlace) host::msg_ctx<msgid::kIndicatorNotPlaced>(ctx, lower, name);
            if (check.all_zero != 0 || check.constant != 0) {
                if (repository->notes_issued == repository->note_limit)
                    host::msg_ctx<msgid::kDefinitionNotesLimit>(ctx);
                else if (check.all_zero != 0)
                    host::msg_ctx<msgid::kIndicatorAllZero>(ctx, word, name);
                else
                    host::msg_ctx<msgid::kIndicatorConstant>(ctx, word, name);
                ++repository->notes_issued;
            }
        }
        if (summary != nullptr && check.all_zero == 0)
            for (int64_t i = 0; i < points; ++i) summary[i] += values[i];
        if (matrix != nullptr) {
            // A kept series is read where it is kept (it holds the values
            // until the cache is next keyed, in a later group).
            if (kept != nullptr) {
                starts[k - 1] = kept;
            } else {
                double* place = matrix->column(k - 1);
                std::memcpy(place, values, static_cast<std::size_t>(points) * 8);
                starts[k - 1] = place;
            }
        } else if (host::host_file_write(file, values, points * 8) != 0)
            written = false;
    }
    if (series != nullptr) pool_free(pool, series, -1, 4);
    if (summary != nullptr && matrix != nullptr) starts[definitions] = summary;
    if (summary != nullptr && matrix == nullptr) {
        if (host::host_file_write(file, summary, points * 8) != 0) written = false;
        pool_free(pool, summary, -1, 4);
    }
    return written;
}

// The kept series row by row when every column of the rows is one of
// them (`starts` where write_series left them) and they fit the matrix's
// share of memory; null otherwise (the columns are then gathered as usual).
const double* kept_rows_of(SeriesCache* c, MemPool* pool, const double* const* starts, int32_t columns) {
    if (c == nullptr || columns != c->definitions) return nullptr;
    for (int32_t k = 0; k < columns; ++k)
        if (c->kept[k] == 0 || starts[k] != c->series + int64_t{k} * c->points) return nullptr;
    if (c->rows_made) return c->rows;
    if (c->rows == nullptr) {
        if (!fits_in_memory(columns, c->points)) return nullptr;
        c->rows = static_cast<double*>(pool_alloc(pool, int64_t{columns} * c->points * 8, kAllocRecord));
        if (c->rows == nullptr) detail::buffer_shortage();
    }
    for (int32_t k = 0; k < columns; ++k) {
        const double* from = c->series + int64_t{k} * c->points;
        for (int64_t i = 0; i < c->points; ++i) c->rows[i * columns + k] = from[i];
    }
    c->rows_made = true;
    return c->rows;
}

int32_t row_callback(void* context, int64_t row, int32_t, double*) {
    return zevtds_dummy_row(static_cast<DummyRowContext*>(context), row);
}

}  // namespace

int64_t zevtds_kept_rows_limit(int32_t var_count) {
    const int64_t row_bytes = 8 * (int64_t{std::max(var_count, 0)} + 1);
    return int64_t{host::host_mem_available()} / kKeptRowsShare / row_bytes;
}

int32_t zevtds_dummy_row(DummyRowContext* context, int64_t row) {
    DummyRowContext& c = *context;
    if (row >= c.points || row < 0) return kDummyRowStop;
    const double x = c.axis_values[row];
    const ZTSInput& r = c.reader;
    const bool has_id = c.time_id->id_name.length > 0;

    // Points after the group's last observation (LEAD=) read nothing.
    if (has_id) {
        if (!c.last_known) {
            const char alignment[2] = {c.time_id->align, '\0'};
            c.last_aligned = zintnxa(&c.time_id->interval, r.largest, 0.0, alignment, nullptr);
            c.last_known = true;
        }
        const double last = c.last_aligned;
        // Without a row within START= and END= every point lies after the
        // group's last observation.
        const bool none_in_range = (r.start_flag != 0 || r.end_flag != 0) && is_not_finite(r.largest);
        if (none_in_range || (!is_not_finite(last) && !is_not_finite(x) && x > last)) {
            fill_vars(c, MissingValue::ordinary());
            *c.time_value = x;
            return kDummyRowWrite;
        }
    }

    if (!has_id) {
        // The points take the group's observations in turn; past the last
        // one there is nothing to copy.
        *c.time_value = x;
        if (read_observation(c)) copy_vars(c);
        else fill_vars(c, MissingValue::ordinary());
        return kDummyRowWrite;
    }

    Aligned prior;
    if (!is_not_finite(c.time_id->id_value)) prior = align_in_range(c);
    if (!c.started) {
        c.started = true;
        if (read_observation(c) && !is_not_finite(c.time_id->id_value)) prior = align_in_range(c);
    }

    bool match = false;
    for (;;) {
        if (is_not_finite(c.time_id->id_value)) {
            if (!read_observation(c)) break;
            if (!is_not_finite(c.time_id->id_value)) prior = align_in_range(c);
            continue;
        }
        // An observation whose aligned time is missing falls on no point:
        // it is read over like one before the point.
        if (prior.passed_over || is_not_finite(prior.time) || prior.time < x) {
            if (!read_observation(c)) {
                match = !prior.passed_over && !is_not_finite(prior.time) && prior.time == x;
                break;
            }
            if (!is_not_finite(c.time_id->id_value)) prior = align_in_range(c);
            continue;
        }
        match = prior.time == x;
        break;
    }

    if (match) {
        copy_vars(c);
        *c.time_value = x;
        return kDummyRowWrite;
    }
    if (r.missing_method == kMethodSkip) return kDummyRowSkip;
    fill_vars(c, r.missing_method == kMethodValue ? r.missing_value : MissingValue::ordinary());
    *c.time_value = x;
    return kDummyRowWrite;
}

void zevtds_dummy_write(events::EventRepository* repository, SeriesAxis axis, const TimeIdBlock* time_id,
                        const ZTSInput* reader_copy, const KeptRows* kept) {
    // Without the step's buffers (no dummy output was asked for) there is
    // nothing to write into.
    if (repository->dummy_out == nullptr || repository->def_values == nullptr || axis.points <= 0) return;
    void* first = repository->dummy_scratch[0];
    void* second = repository->dummy_scratch[1];
    const int32_t definitions = std::max(repository->indicators, 0);
    auto* live = const_cast<TimeIdBlock*>(time_id);

    MemPool* pool = nullptr;
    events::zevt_pool_get(&pool, repository);
    const KeptRows* from_memory = kept_rows_usable(repository, reader_copy, kept) ? kept : nullptr;

    for (events::EventDataSetNode* node = repository->dummy_out; node != nullptr; node = node->next) {
        const int32_t columns = definitions + (node->summary_wanted == 1 ? 1 : 0);
        bool made = true;
        // Without the step's scratch files the rows cannot be made, however
        // they would be transposed.
        const bool scratch = first != nullptr && second != nullptr;
        GroupMatrix matrix{pool, columns, axis.points};
        const bool in_memory = columns > 0 && scratch && fits_in_memory(columns, axis.points);
        std::vector<const double*> starts;
        SeriesCache* cache = nullptr;
        if (in_memory) {
            starts.assign(static_cast<std::size_t>(columns), nullptr);
            write_series(repository, node, axis, nullptr, &matrix, starts.data(), &cache);
            // A column no series was written to reads as zeros.
            for (int32_t k = 0; k < columns; ++k)
                if (starts[static_cast<std::size_t>(k)] == nullptr) starts[static_cast<std::size_t>(k)] = matrix.column(k);
        } else if (columns > 0) {
            check_held(node, axis.points, node->summary_wanted == 1);
            made = write_series(repository, node, axis, first, nullptr, nullptr);
            const int32_t transposed =
                zts_utilfile_transpose_in(first, second, columns, static_cast<int32_t>(axis.points), matrix_budget());
            if (transposed == kUtilTransposeNoMemory) detail::buffer_shortage();
            made = made && transposed == 0;
        }

        DummyRowContext c{};
        c.time_id = live;
        c.axis_values = axis.values;
        c.points = axis.points;
        std::memcpy(static_cast<void*>(&c.reader), reader_copy, kReaderCopyBytes);
        c.var_values = repository->var_values;
        c.var_count = repository->var_count;
        c.time_value = &repository->time_value;
        live->id_value = MissingValue::ordinary();
        // Rows taken from memory need no rewind: the data set stays at the
        // group's end, where the group's read left it and a second read
        // would leave it too (the next group is sought from either place).
        c.kept = from_memory;
        if (from_memory == nullptr) host::host_ds_rewind(reader_copy->ds.request.handle, kRewindGroup);

        if (!made) {
            // Stale or partial rows are never written: the data set is
            // reported and the step's return code raised.
            detail::rows_not_written(node);
            continue;
        }
        if (in_memory) {
            int32_t result = 0;
            if (node->part.request.handle != nullptr) {
                // Over an axis whose series are all kept, their rows are
                // laid out once and taken by every group after.
                const double* rows = kept_rows_of(cache, repository->pools[0], starts.data(), columns);
                result = rows != nullptr
                             ? zts_utilfile_rows_to_ds(node->part.request.handle, node->part.cursor, rows, columns,
                                                       axis.points, &c, repository->def_values, &row_callback)
                             : zts_utilfile_columns_to_ds(node->part.request.handle, node->part.cursor, starts.data(),
                                                          columns, axis.points, &c, repository->def_values,
                                                          &row_callback);
            }
            matrix.release();
            if (result != 0) detail::rows_not_written(node);
            continue;
        }
        if (columns == 0) {
            // No indicator column: the rows carry the time and VAR values only.
            for (int64_t i = 0;; ++i) {
                const int32_t answer = zevtds_dummy_row(&c, i);
                if (answer > kDummyRowSkip) break;
                if (answer == kDummyRowWrite) detail::append_row(node);
            }
            continue;
        }
        if (node->part.request.handle == nullptr) continue;
        const int32_t result = zts_utilfile_to_ds(node->part.request.handle, node->part.cursor, second, &c, columns,
                                                  repository->def_values, &row_callback);
        if (result != 0) detail::rows_not_written(node);
    }
}

}  // namespace qor::eval
