// Reading data sets: rows streamed from the CSV file into records, BY
// groups with their sort check, rewinds to the group start and positioned
// reads.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "kernel/dataset/applying.h"
#include "kernel/dataset/fast_cells.h"
#include "kernel/dataset/formats.h"
#include "kernel/dataset/state.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel::dataset {

namespace fs = std::filesystem;

namespace {

// A problem at a line of a data file, and at a column when there is one
// to name ("-" when none).
void file_error(const std::string& path, int64_t line, std::string_view column, std::string_view problem) {
    if (column.empty() || column == "-") issue(msgid::kDataFileLineError, {text_value(path), int_value(line), text_value(problem)});
    else issue(msgid::kDataFileError, {text_value(path), int_value(line), text_value(column), text_value(problem)});
}

void data_error(DataSet& d, int64_t line, std::string_view column, std::string_view problem) {
    if (!d.failed) file_error(d.csv_path, line, column, problem);
    d.failed = true;
    raise_kernel_rc(host::kRcKernelError);
}

std::string column_label(const DataSet& d, std::size_t k) {
    if (k < d.schema.columns.size()) return d.schema.columns[k].name;
    std::string label(1, '#');
    label += std::to_string(k + 1);
    return label;
}

// The record of one row's fields, or a blank line to pass over, or the
// problem of a column. Depends on the columns' shapes alone, so the thread
// that reads rows ahead runs it too.
struct Shape {
    bool numeric;
    dataset_values::Kind kind;
    int32_t offset, length;
    // The format the sidecar gives a numeric column when the kernel does
    // not know it (the column then holds numbers alone); empty otherwise.
    std::string unknown_format;
};

// memos: one per column, what the column's last date said of its month.
CsvReader::Use convert_row(const std::vector<Shape>& cols, std::vector<dataset_values::MonthMemo>& memos, const std::vector<std::string_view>& f,
                           uint8_t* rec, std::size_t& column, std::string& problem) {
    const std::size_t n = cols.size();
    if (f.size() == 1 && f[0].empty() && n > 1) return CsvReader::Use::Skip;  // a blank line
    if (f.size() != n) {
        column = std::min(f.size(), n);
        problem = "the row has " + fields_text(f.size()) + " where the header has " + fields_text(n);
        return CsvReader::Use::Problem;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const Shape& c = cols[k];
        if (c.numeric) {
            double v;
            // An ISO date reads as read_cell reads it.
            if (int64_t day; c.kind == dataset_values::Kind::Date && memos[k].parse_date(f[k], day)) {
                v = static_cast<double>(day);
            } else if (!dataset_values::small_whole(f[k], v) && !dataset_values::read_cell(f[k], c.kind, v)) {
                const char* what = c.kind == dataset_values::Kind::Date       ? "is neither a number, an ISO date nor a missing value"
                                   : c.kind == dataset_values::Kind::Datetime ? "is neither a number, an ISO datetime nor a missing value"
                                   : c.kind == dataset_values::Kind::Time     ? "is neither a number, an ISO time nor a missing value"
                                                                   : "is neither a number nor a missing value";
                column = k;
                problem = "the value \"" + std::string(f[k].substr(0, 64)) + "\" " + what;
                if (!c.unknown_format.empty())
                    problem += ": the sidecar gives the column the format " + c.unknown_format +
                               ", which is not known, so the column holds numbers alone. " + formats::known_text();
                return CsvReader::Use::Problem;
            }
            std::memcpy(rec + c.offset, &v, 8);
        } else {
            std::string_view v = f[k];
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            if (v.size() > static_cast<std::size_t>(c.length)) {
                column = k;
                problem = "the value is " + std::to_string(v.size()) + " bytes long, longer than the column's length " +
                          std::to_string(c.length);
                return CsvReader::Use::Problem;
            }
            std::memcpy(rec + c.offset, v.data(), v.size());
            std::memset(rec + c.offset + v.size(), ' ', static_cast<std::size_t>(c.length) - v.size());
        }
    }
    return CsvReader::Use::Record;
}

std::vector<Shape> shapes(const Schema& schema) {
    std::vector<Shape> v;
    for (const Column& c : schema.columns)
        v.push_back(Shape{c.numeric, c.kind, c.offset, c.length,
                          c.numeric && c.fmt == nullptr ? c.format : std::string()});
    return v;
}

// Reads the next row: 1 a row (its record at rec: the reader's, or
// scratch, which a row converted here is written to), 0 end of data, -1 an
// error (reported).
int fetch(DataSet& d, uint8_t* scratch, const uint8_t*& rec) {
    for (;;) {
        const auto r = d.reader.next();
        if (r == CsvReader::Result::End) return 0;
        if (r == CsvReader::Result::Error) {
            data_error(d, d.reader.row_line(), column_label(d, d.reader.error_field()), d.reader.error());
            return -1;
        }
        CsvReader::Use use;
        std::size_t column = 0;
        std::string problem;
        if (d.reader.reads_ahead()) {
            use = d.reader.converted();
            rec = d.reader.converted_record();
            if (use == CsvReader::Use::Problem) {
                column = d.reader.problem_column();
                problem = d.reader.problem();
            }
        } else {
            std::vector<dataset_values::MonthMemo> memos(d.schema.columns.size());
            use = convert_row(shapes(d.schema), memos, d.reader.fields(), scratch, column, problem);
            rec = scratch;
        }
        if (use == CsvReader::Use::Skip) continue;
        if (use == CsvReader::Use::Record) return 1;
        data_error(d, d.reader.row_line(), column_label(d, column), problem);
        return -1;
    }
}

std::size_t record_bytes(const DataSet& d) { return static_cast<std::size_t>(d.schema.record_size); }

bool in_row_buffers(const DataSet& d, const uint8_t* p) {
    return p == d.row_buffers[0].data() || p == d.row_buffers[1].data();
}

// The row buffer that does not hold `busy`.
uint8_t* other_buffer(DataSet& d, const uint8_t* busy) {
    return d.row_buffers[0].data() != busy ? d.row_buffers[0].data() : d.row_buffers[1].data();
}

// Makes rec, which lies where the next read may overwrite it, the ahead
// row's record in a row buffer of its own.
void keep_ahead(DataSet& d, const uint8_t* rec) {
    uint8_t* b = other_buffer(d, d.cur_rec);
    if (rec != b) std::memcpy(b, rec, record_bytes(d));
    d.ahead_rec = b;
}

// Adds the ahead row, just read from the file (its record at rec), to the
// group cache and makes the cached copy the ahead record; false (nothing
// cached) past the cache's bound.
bool cache_ahead(DataSet& d, const uint8_t* rec) {
    DataSet::GroupCache& g = d.cache;
    const std::size_t size = record_bytes(d);
    // A row takes its record and its place (offset and line).
    constexpr std::size_t kPlaceBytes = 2 * sizeof(int64_t);
    const std::size_t row = g.offsets.size();
    if ((row + 1) * (size + kPlaceBytes) > g.bound) {
        g.recording = false;
        return false;
    }
    if ((row >> g.chunk_shift) == g.chunks.size()) g.chunks.push_back(std::make_unique<uint8_t[]>(g.chunk_rows * size));
    uint8_t* slot = g.slot(row);
    if (slot != rec) std::memmove(slot, rec, size);
    g.offsets.push_back(d.ahead_offset);
    g.lines.push_back(d.ahead_line);
    g.after_offset = d.ahead_after_offset;
    g.after_line = d.ahead_after_line;
    d.ahead_rec = slot;
    return true;
}

// Starts the group cache with the ahead row, the first of a new group.
void start_cache(DataSet& d) {
    DataSet::GroupCache& g = d.cache;
    // The current record, which its reader may still look at, may lie in a
    // chunk that the new group's rows overwrite: that chunk is set aside
    // (and written no more) for a fresh one.
    const std::size_t chunk_bytes = g.chunk_rows * g.record_size;
    const auto cur = reinterpret_cast<std::uintptr_t>(d.cur_rec);
    for (auto& chunk : g.chunks) {
        const auto start = reinterpret_cast<std::uintptr_t>(chunk.get());
        if (cur < start || cur - start >= chunk_bytes) continue;
        std::swap(chunk, g.held);
        if (chunk == nullptr) chunk = std::make_unique<uint8_t[]>(chunk_bytes);
        break;
    }
    g.offsets.clear();
    g.lines.clear();
    g.recording = true;
    g.replaying = false;
    // The ahead record may lie in the cache beyond the first row, which it
    // becomes; so it is copied out first when it cannot be cached.
    if (!cache_ahead(d, d.ahead_rec) && !in_row_buffers(d, d.ahead_rec)) keep_ahead(d, d.ahead_rec);
}

void load_ahead(DataSet& d) {
    if (d.ahead_state < 0) return;
    DataSet::GroupCache& g = d.cache;
    if (g.replaying) {
        if (g.replay < g.offsets.size()) {
            d.ahead_rec = g.record(g.replay);
            d.ahead_state = 1;
            d.ahead_obs = ++d.obs_counter;
            d.ahead_offset = g.offsets[g.replay];
            d.ahead_line = g.lines[g.replay];
            ++g.replay;
            const bool last = g.replay == g.offsets.size();
            d.ahead_after_offset = last ? g.after_offset : g.offsets[g.replay];
            d.ahead_after_line = last ? g.after_line : g.lines[g.replay];
            return;
        }
        // Past the cached rows the file goes on where the last one ended.
        g.replaying = false;
        if (!d.reader.seek(g.after_offset, g.after_line)) {
            data_error(d, g.after_line, "-", "the file cannot be positioned");
            d.ahead_state = -1;
            return;
        }
    }
    const bool follows_cache = g.recording && d.reader.next_offset() == g.after_offset;
    const uint8_t* rec = nullptr;
    d.ahead_state = fetch(d, other_buffer(d, d.cur_rec), rec);
    if (d.ahead_state == 1) {
        d.ahead_obs = ++d.obs_counter;
        d.ahead_offset = d.reader.row_offset();
        d.ahead_line = d.reader.row_line();
        d.ahead_after_offset = d.reader.next_offset();
        d.ahead_after_line = d.reader.next_line();
        if (!follows_cache || !cache_ahead(d, rec)) keep_ahead(d, rec);
    }
}

void position(DataSet& d, int64_t offset, int64_t line, int64_t obs_before) {
    d.cache.replaying = false;
    d.started = true;
    d.ahead_state = d.failed ? -1 : 0;
    if (!d.reader.seek(offset, line)) {
        data_error(d, line, "-", "the file cannot be positioned");
        d.ahead_state = -1;
        return;
    }
    d.obs_counter = obs_before;
    d.ahead_state = 0;
    if (!d.failed) load_ahead(d);
    else d.ahead_state = -1;
    d.host.current = nullptr;
}

// Index of the first BY variable whose value differs, or -1.
int first_difference(const DataSet& d, const uint8_t* a, const uint8_t* b) {
    for (std::size_t i = 0; i < d.by.size(); ++i) {
        const Column& c = d.schema.columns[static_cast<std::size_t>(d.by[i].col)];
        // The same bytes are the same value (a row of the group mostly).
        if (c.numeric) {
            uint64_t x, y;
            std::memcpy(&x, a + c.offset, sizeof x);
            std::memcpy(&y, b + c.offset, sizeof y);
            if (x == y) continue;
        } else if (std::memcmp(a + c.offset, b + c.offset, static_cast<std::size_t>(c.length)) == 0) {
            continue;
        }
        if (compare_values(c, a, b) != 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Ordering of two values of a BY column: missing values first (underscore,
// ordinary, .A to .Z), then numbers; text by bytes.
int compare_values(const Column& c, const uint8_t* a, const uint8_t* b) {
    if (!c.numeric) {
        const int r = std::memcmp(a + c.offset, b + c.offset, static_cast<std::size_t>(c.length));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    double x, y;
    std::memcpy(&x, a + c.offset, 8);
    std::memcpy(&y, b + c.offset, 8);
    const int mx = MissingIndex(x), my = MissingIndex(y);
    if (mx != 0 || my != 0) {
        const int kx = mx == 0 ? 100 : mx, ky = my == 0 ? 100 : my;
        if (kx != ky) return kx < ky ? -1 : 1;
        if (mx != 0) return 0;
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

int32_t read_next(DataSet& d, HostReadRequest* req) {
    if (!d.open || d.mode != Mode::Input) return kStatusBadCall;
    if (!d.started) position(d, d.data_offset, d.data_line, 0);
    if (d.ahead_state < 0) return kStatusBadData;
    if (d.ahead_state == 0) return kStatusEndOfData;
    if (!d.positioned && d.groups_returned > 0 && !d.by.empty() &&
        first_difference(d, d.ahead_rec, d.group_rec.data()) >= 0)
        return kStatusEndOfData;
    d.cur_rec = d.ahead_rec;
    d.cur_obs = d.ahead_obs;
    load_ahead(d);
    if (req != nullptr) req->record = const_cast<uint8_t*>(d.cur_rec);
    return 0;
}

namespace {

// The BY values of the current group, as "store=A, week=2024-01-01".
std::string describe_group(const DataSet& d) {
    std::string out;
    for (const ByVar& bv : d.by) {
        const Column& c = d.schema.columns[static_cast<std::size_t>(bv.col)];
        if (!out.empty()) out += ", ";
        out += c.name;
        out += '=';
        const uint8_t* field = d.group_rec.data() + c.offset;
        if (c.numeric) {
            double v;
            std::memcpy(&v, field, sizeof v);
            dataset_values::write_cell(v, c.kind, out);
        } else {
            // Trailing blanks are the field's padding; a value that begins
            // with a blank is quoted, so that the blank shows.
            std::string_view v(reinterpret_cast<const char*>(field), static_cast<std::size_t>(c.length));
            while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
            if (!v.empty() && v.front() == ' ') {
                out += '"';
                out += v;
                out += '"';
            } else {
                out += v;
            }
        }
    }
    return out;
}

}  // namespace

int32_t next_group(DataSet& d) {
    if (!d.open || d.mode != Mode::Input) return 0;
    if (!d.by.empty()) session().log().set_group({});
    d.positioned = false;
    if (d.groups_returned == 0) {
        position(d, d.data_offset, d.data_line, 0);
    } else if (d.by.empty()) {
        d.host.current = nullptr;
        return 0;
    } else {
        if (!d.started) position(d, d.data_offset, d.data_line, 0);
        while (d.ahead_state == 1 && first_difference(d, d.ahead_rec, d.group_rec.data()) < 0) load_ahead(d);
    }
    d.host.current = nullptr;
    if (d.ahead_state == 1 && d.cache.replaying) {
        // The new group's rows are read from the file, right after its first.
        d.cache.replaying = false;
        if (!d.reader.seek(d.ahead_after_offset, d.ahead_after_line)) {
            data_error(d, d.ahead_after_line, "-", "the file cannot be positioned");
            d.ahead_state = -1;
        }
    }
    if (d.ahead_state != 1) return 0;
    int changed = 0;
    if (d.groups_returned > 0) {
        changed = first_difference(d, d.ahead_rec, d.group_rec.data());
        if (changed < 0) changed = 0;
        if (!d.notsorted) {
            const ByVar& bv = d.by[static_cast<std::size_t>(changed)];
            const Column& c = d.schema.columns[static_cast<std::size_t>(bv.col)];
            const int r = compare_values(c, d.ahead_rec, d.group_rec.data());
            if ((r < 0 && !bv.descending) || (r > 0 && bv.descending)) {
                issue(msgid::kNotSortedByBy, {text_value(d.full_name), text_value(c.name), text_value(bv.descending ? "descending" : "ascending"),
                          int_value(d.ahead_obs)});
                d.failed = true;
                raise_kernel_rc(host::kRcKernelError);
                throw StepExit{host::kRcKernelError, 0};
            }
        }
    }
    d.group_rec.assign(d.ahead_rec, d.ahead_rec + record_bytes(d));
    d.group_offset = d.ahead_offset;
    d.group_line = d.ahead_line;
    d.group_first_obs = d.ahead_obs;
    ++d.groups_returned;
    start_cache(d);
    if (!d.by.empty()) session().log().set_group(describe_group(d));
    return changed + 1;
}

int32_t rewind_group(DataSet& d) {
    if (!d.open || d.mode != Mode::Input) return kStatusBadCall;
    if (!d.started) return 0;
    const bool in_group = d.groups_returned > 0 && !d.by.empty();
    const int64_t offset = in_group ? d.group_offset : d.data_offset;
    const DataSet::GroupCache& g = d.cache;
    if (!d.failed && d.groups_returned > 0 && !g.offsets.empty() && g.offsets.front() == offset) {
        // The group's rows read so far come from the cache.
        d.cache.replaying = true;
        d.cache.replay = 0;
        d.started = true;
        d.obs_counter = in_group ? d.group_first_obs - 1 : 0;
        d.ahead_state = 0;
        load_ahead(d);
        d.host.current = nullptr;
    } else if (in_group) {
        position(d, d.group_offset, d.group_line, d.group_first_obs - 1);
    } else {
        position(d, d.data_offset, d.data_line, 0);
    }
    d.positioned = false;
    return d.ahead_state < 0 ? kStatusBadData : 0;
}

// Scans the data rows: their count, and their starts when asked.
bool scan_rows(DataSet& d, bool keep_offsets) {
    // The file the data set was opened on, never its name again: a step
    // may have put another in its place since.
    if (d.reader.descriptor() < 0) return false;
    CsvReader r;
    std::string error;
    if (!r.open(d.reader.descriptor(), false, error)) return false;
    if (!r.seek(d.data_offset, d.data_line)) return false;
    const std::size_t n = d.schema.columns.size();
    if (keep_offsets) {
        d.row_offsets.clear();
        d.row_lines.clear();
    }
    int64_t count = 0;
    for (;;) {
        const auto res = r.next();
        if (res != CsvReader::Result::Row) break;
        if (r.fields().size() == 1 && r.fields()[0].empty() && n > 1) continue;
        if (keep_offsets) {
            d.row_offsets.push_back(r.row_offset());
            d.row_lines.push_back(r.row_line());
        }
        ++count;
    }
    d.nobs = count;
    if (keep_offsets) d.indexed = true;
    return true;
}

int32_t read_open(DataSet& d, HostReadRequest* req) {
    if (!d.open || d.mode != Mode::Input) return kStatusBadCall;
    if (!d.indexed && !scan_rows(d, true)) return kStatusIo;
    const int64_t n = static_cast<int64_t>(d.row_offsets.size());
    int64_t k = 0;
    switch (req->code) {
        case kReadAt: k = req->record_number; break;
        case kReadLast: k = n; break;
        case kReadBeforeLast: k = n - 1; break;
        default: return kStatusBadCall;
    }
    if (k < 1 || k > n) {
        req->handle = nullptr;
        return kStatusEndOfData;
    }
    position(d, d.row_offsets[static_cast<std::size_t>(k - 1)], d.row_lines[static_cast<std::size_t>(k - 1)], k - 1);
    d.positioned = true;
    req->record_number = k;
    return 0;
}

namespace {

// A descriptor closed at the end of its scope unless handed on.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { platform::close(fd); }
    int release() { return std::exchange(fd, -1); }
};

// Opens the pair once, under the library's shared lock where this process
// may take it (`locked` says whether it did). Each file is opened once by
// its name, and everything read of it is read through that descriptor
// (the CSV's stays open for the rows); `csv_read` and `sidecar_read` are
// the versions of the files opened (none where one was not).
bool open_pair(DataSet& d, int32_t& status, bool& locked, platform::FileVersion& csv_read, platform::FileVersion& sidecar_read) {
    const ReadLock lock(d);
    locked = lock.locked();
    if (!lock.not_file().empty()) {
        issue(msgid::kNotRegularFile, {text_value(d.full_name), text_value(lock.not_file())});
        status = kStatusBadData;
        return false;
    }
    if (!lock.undecided().empty()) {
        const auto& u = lock.undecided();
        issue(msgid::kCommitUndecided, {text_value(d.full_name), text_value(u[0]), text_value(u[1]), text_value(u[2]), text_value(u[3])});
        status = kStatusIo;
        return false;
    }
    if (!lock.unsettled().empty()) {
        issue(msgid::kCommitInterrupted, {text_value(d.full_name), text_value(lock.unsettled()), text_value(lock.remedy())});
        status = kStatusIo;
        return false;
    }
    std::error_code ec;
    if (!platform::is_regular_file(d.csv_path)) {
        if (fs::is_directory(platform::path_of(d.csv_path), ec)) issue(msgid::kDataSetIsDirectory, {text_value(d.full_name), text_value(d.csv_path)});
        else if (fs::exists(platform::path_of(d.csv_path), ec)) issue(msgid::kNotRegularFile, {text_value(d.full_name), text_value(d.csv_path)});
        else issue(msgid::kDataSetMissing, {text_value(d.full_name), text_value(d.csv_path)});
        status = kStatusNotFound;
        return false;
    }
    Descriptor csv;
    csv.fd = platform::open_read(d.csv_path);
    const std::string csv_unread = csv.fd < 0 ? platform::last_error_text() : std::string();
    csv_read = platform::descriptor_version(csv.fd);
    std::string error, column;
    int64_t line = 0;
    const bool sidecar = fs::exists(platform::path_of(d.schema_path), ec);
    // A sidecar that is a pipe or a device would be waited on for ever.
    if (sidecar && !platform::is_regular_file(d.schema_path)) {
        issue(msgid::kNotRegularFile, {text_value(d.full_name), text_value(d.schema_path)});
        status = kStatusBadData;
        return false;
    }
    if (sidecar) {
        Descriptor side;
        errno = 0;
        side.fd = platform::open_read(d.schema_path);
        sidecar_read = platform::descriptor_version(side.fd);
        const bool read = side.fd >= 0 && read_sidecar(side.fd, d.schema, error);
        if (side.fd < 0)
            error = errno != 0 ? "cannot be read: " + platform::last_error_text() : std::string("cannot be read");
        if (!read) {
            issue(msgid::kDataError, {text_value(d.schema_path), text_value(error)});
            status = kStatusBadData;
            return false;
        }
    } else if (csv.fd < 0) {
        issue(msgid::kDataError, {text_value(d.csv_path), text_value(csv_unread)});
        status = kStatusBadData;
        return false;
    } else if (!infer_schema(csv.fd, d.schema, error, line, column, d.nobs)) {
        if (line > 0) file_error(d.csv_path, line, column, error);
        else issue(msgid::kDataError, {text_value(d.csv_path), text_value(error)});
        status = kStatusBadData;
        return false;
    }
    // A column of numbers with a stray text in it reads as text; say which
    // value made it so.
    if (!sidecar) {
        for (const Column& c : d.schema.columns)
            if (c.text_line > 0 && c.text_kind.empty())
                issue(msgid::kNumbersReadAsText, {text_value(c.name), text_value(d.csv_path), text_value(c.text_value), int_value(c.text_line)});
            else if (c.text_line > 0)
                issue(msgid::kIsoValuesReadAsText, {text_value(c.name), text_value(d.csv_path), text_value(c.text_kind), text_value(c.text_value),
                           int_value(c.text_line)});
    }
    if (csv.fd < 0) error = csv_unread;
    if (csv.fd < 0 || !d.reader.open(csv.release(), true, error)) {
        issue(msgid::kDataError, {text_value(d.csv_path), text_value(error)});
        status = kStatusIo;
        return false;
    }
    const auto r = d.reader.next();
    if (r != CsvReader::Result::Row) {
        file_error(d.csv_path, 1, "-", r == CsvReader::Result::End ? std::string("the file has no header row") : d.reader.error());
        status = kStatusBadData;
        return false;
    }
    const auto& f = d.reader.fields();
    const auto& cols = d.schema.columns;
    for (std::size_t k = 0; k < std::max(f.size(), cols.size()); ++k) {
        const bool same = k < f.size() && k < cols.size() && names_equal(dataset_values::trim(f[k]), cols[k].name);
        if (!same) {
            const std::string col = k < f.size() ? std::string(dataset_values::trim(f[k])) : column_label(d, k);
            // The reason first: a file cut at other separators than commas,
            // or a column added to the file and not to its sidecar.
            std::string problem = f.size() == 1 && cols.size() > 1 ? wrong_separator(f[0]) : std::string();
            const bool added = k < f.size() && std::none_of(cols.begin(), cols.end(), [&](const Column& c) {
                                   return names_equal(dataset_values::trim(f[k]), c.name);
                               });
            if (problem.empty()) {
                problem = k < cols.size() ? "the header does not match the sidecar " + d.schema_path + ", which names " +
                                                cols[k].name + " here"
                                          : "the header has more columns than the sidecar " + d.schema_path;
                if (added) problem += "; a column added to the file must be added to its sidecar too";
            }
            issue(msgid::kDataFileError, {text_value(d.csv_path), int_value(1), text_value(col), text_value(problem)});
            status = kStatusBadData;
            return false;
        }
    }
    d.data_offset = d.reader.next_offset();
    d.data_line = d.reader.next_line();
    d.reader.read_ahead(
        [cols = shapes(d.schema), memos = std::vector<dataset_values::MonthMemo>(d.schema.columns.size())](
            const std::vector<std::string_view>& f, uint8_t* rec, std::size_t& column, std::string& problem) mutable {
            return convert_row(cols, memos, f, rec, column, problem);
        },
        static_cast<std::size_t>(d.schema.record_size));
    for (auto& b : d.row_buffers) b.assign(static_cast<std::size_t>(d.schema.record_size), 0);
    // The group cache's chunks hold up to 64 KiB of records, a record at
    // least: a power of two of them, so that a row's chunk and place are
    // found without a division.
    constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
    d.cache.chunks.clear();
    d.cache.held.reset();
    d.cache.offsets.clear();
    d.cache.lines.clear();
    d.cache.record_size = record_bytes(d);
    d.cache.chunk_rows = std::bit_floor(std::max<std::size_t>(1, kChunkBytes / std::max<std::size_t>(1, d.cache.record_size)));
    d.cache.chunk_shift = std::countr_zero(d.cache.chunk_rows);
    d.cur_rec = d.row_buffers[0].data();
    d.ahead_rec = d.row_buffers[1].data();
    return true;
}

// A reader without the library's lock reads the pair at most this many
// times, pausing between (kFirstPause, doubled up to kLongestPause: about
// two seconds in all), while a step puts its files in place.
constexpr int kUnlockedReads = 8;
constexpr std::chrono::milliseconds kFirstPause{20};
constexpr std::chrono::milliseconds kLongestPause{500};

}  // namespace

bool open_input(DataSet& d, int32_t& status) {
    // The pair is opened as one. Under the library's lock no commit of it
    // runs meanwhile. Without it (this process may not write the folder,
    // or finds no lock file it may open), what was read counts only where
    // the CSV and the sidecar in place are the files they were before it
    // and no step of the member is putting its files in place; else it is
    // read again, its messages unsaid.
    auto pause = kFirstPause;
    for (int read = 1;; ++read) {
        const platform::FileVersion csv = platform::file_version(d.csv_path), sidecar = platform::file_version(d.schema_path);
        std::vector<HeldBackMessage> said;
        bool locked = false;
        State& st = state();
        st.held_back = &said;
        bool opened = false;
        platform::FileVersion csv_read, sidecar_read;
        try {
            opened = open_pair(d, status, locked, csv_read, sidecar_read);
        } catch (...) {
            st.held_back = nullptr;
            throw;
        }
        st.held_back = nullptr;
        // A commit met and gone since (its copy removed) was one that ran.
        const auto met = [&](MsgId m) {
            return std::any_of(said.begin(), said.end(), [&](const HeldBackMessage& h) {
                return h.message.set == m.set && h.message.number == m.number;
            });
        };
        // Asked before the copy is looked for: a copy gone between the two
        // is then seen gone.
        const bool applying = !locked && step_being_applied(d.csv_path);
        const bool commit_ended = (met(msgid::kCommitInterrupted) || met(msgid::kCommitUndecided)) && !step_under_way(d.csv_path);
        // The files read are the ones checked: those in place before and after.
        const bool read_checked = (!csv_read.present || csv_read == csv) && (!sidecar_read.present || sidecar_read == sidecar);
        const bool whole = locked || (platform::file_version(d.csv_path) == csv && platform::file_version(d.schema_path) == sidecar &&
                                      read_checked && !applying && !commit_ended);
        if (whole) {
            for (HeldBackMessage& m : said) issue(m.message, std::move(m.values));
            return opened;
        }
        d.reader.close();
        d.schema = Schema{};
        d.nobs = -1;
        if (read == kUnlockedReads) {
            issue(msgid::kReadDuringWrite, {text_value(d.full_name), text_value(d.dir)});
            status = kStatusIo;
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
}

void move_in(const Cursor& c, const uint8_t* rec) {
    const auto& cols = c.data_set->schema.columns;
    for (const auto& b : c.binds) {
        const Column& col = cols[static_cast<std::size_t>(b.col)];
        if (b.number) {
            std::memcpy(b.buffer, rec + col.offset, 8);
        } else if (col.numeric) {
            // A numeric column read into a text field gets its value as the
            // writer writes it: an empty cell and "." both read as ".", the
            // text that says "not given" in the text columns of the
            // definitions data sets, and what a column the data set lacks
            // leaves there.
            double v;
            std::memcpy(&v, rec + col.offset, 8);
            std::string t;
            dataset_values::write_cell(v, col.kind, t);
            const std::size_t n = std::min(t.size(), static_cast<std::size_t>(b.width));
            std::memcpy(b.buffer, t.data(), n);
            std::memset(b.buffer + n, ' ', static_cast<std::size_t>(b.width) - n);
        } else {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(col.length), static_cast<std::size_t>(b.width));
            std::memcpy(b.buffer, rec + col.offset, n);
            std::memset(b.buffer + n, ' ', static_cast<std::size_t>(b.width) - n);
        }
    }
}

}  // namespace qor::kernel::dataset
