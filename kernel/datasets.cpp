// Data sets: libraries of CSV files with schema sidecars, the record
// protocol of the modules (reads, BY groups, cursors, outputs) and the
// services of tables 212, 48 and 39 that serve them.
#include "kernel/datasets.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "host/parse.h"
#include "kernel/dataset/formats.h"
#include "kernel/dataset/state.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace ds {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Registry

namespace {

// Per-session registry of data set state, created on first use; install_dataset_services erases a
// session's entry when that session ends.
std::map<Session*, std::unique_ptr<State>>& states() {
    static std::map<Session*, std::unique_ptr<State>> m;
    return m;
}

// Message values are tagged 's' for text or 'i' for integer; only the field that matches the tag
// is filled.
MsgValue text_value(std::string_view s) { return MsgValue{'s', 0, 0.0, std::string(s)}; }
MsgValue int_value(int64_t i) { return MsgValue{'i', i, 0.0, {}}; }

// Every message of this file goes out under the same first argument, 9002, and is told apart by
// its number; the values fill the message in order.
void issue(int32_t number, std::vector<MsgValue> values) {
    session().log().issue_values(9002, number, std::move(values));
}

// Case mapping covers ASCII letters only and ignores the locale, so names compare the same
// everywhere.
char upc(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lowc(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upper_text(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = upc(c);
    return r;
}
std::string lower_text(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = lowc(c);
    return r;
}

// Trailing blanks and NUL bytes are dropped, leading ones only when blank: "  AB \0\0" becomes
// "AB". Fixed-width host fields padded either way end up as bare names.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// A name of the language: a letter or underscore, then letters, digits and
// underscores. Such a name can never leave its library's directory.
bool valid_name(std::string_view n, std::size_t max) {
    // Empty names and names over max fail. For example "_x1" passes, while "1x" (leading digit)
    // and "a-b" (hyphen) fail.
    if (n.empty() || n.size() > max) return false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (digit && i > 0))) return false;
    }
    return true;
}

// The file of a member in a directory: member.ext in lower case, or an
// existing file whose name differs only in case.
std::string member_file(const std::string& dir, const std::string& member_lower, const std::string& ext) {
    // member_lower must already be lower case. The exact lower-case name is tried first. Only then
    // is the directory scanned for a same-length name that matches when lowered. If nothing
    // matches, or the directory cannot be read, the lower-case path is returned anyway, so a new
    // output gets a lower-case file name.
    const fs::path exact = fs::path(dir) / (member_lower + ext);
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact.string();
    const std::string want = member_lower + ext;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() == want.size() && lower_text(name) == want) return e.path().string();
    }
    return exact.string();
}

}  // namespace

// Looks up the state of the current session, creating an empty one the first time that session
// asks.
State& state() {
    auto& m = states();
    auto it = m.find(&session());
    if (it == m.end()) it = m.emplace(&session(), std::make_unique<State>()).first;
    return *it->second;
}

// Outside a step, data sets belong to the session scope. Inside a step, the first call for that
// step hooks its end: the step scope is then closed with the step's return code and step_owner is
// cleared. step_owner makes sure the hook is added only once per step.
Scope& current_scope() {
    State& st = state();
    StepState* step = session().step();
    if (step == nullptr) return st.session_scope;
    if (st.step_owner != step) {
        st.step_owner = step;
        step->at_end.push_back([] {
            State& s = state();
            StepState* cur = session().step();
            end_scope(s.step_scope, cur != nullptr ? cur->rc : 0);
            s.step_owner = nullptr;
        });
    }
    return st.step_scope;
}

// Keeps the highest return code seen: it goes on the step when one runs, else on the session
// state. It never lowers a code.
void raise_kernel_rc(int32_t rc) {
    if (StepState* step = session().step()) {
        step->kernel_rc = std::max(step->kernel_rc, rc);
    } else {
        state().kernel_rc = std::max(state().kernel_rc, rc);
    }
}

// Accepts only handles whose magic matches. A closed data set is still returned, so callers that
// need an open one check d->open themselves.
DataSet* from_handle(const void* handle) {
    if (handle == nullptr) return nullptr;
    const auto* h = static_cast<const HostDataSet*>(handle);
    if (h->magic != kDataSetMagic) return nullptr;
    return static_cast<DataSet*>(h->kernel_object);
}

// Also refuses cursors marked freed, so a handle kept past svc_cursor_free or retire gets nullptr
// instead of a stale object.
Cursor* cursor_from(const void* cursor) {
    if (cursor == nullptr) return nullptr;
    const auto* c = static_cast<const HostCursor*>(cursor);
    if (c->magic != kCursorMagic) return nullptr;
    auto* k = static_cast<Cursor*>(c->kernel_object);
    return k->freed ? nullptr : k;
}

// The libref is trimmed and upper-cased, and a blank one means WORK. An explicit WORK entry in the
// session's libraries wins. Otherwise WORK maps to work_dir or ".". Any other unknown libref gives
// an empty string, which open reports as message 4.
std::string library_dir(std::string_view libref) {
    const std::string lib = upper_text(trim_blanks(libref));
    Session& s = session();
    auto it = s.libraries.find(lib.empty() ? std::string("WORK") : lib);
    if (it != s.libraries.end()) return it->second;
    if (lib.empty() || lib == "WORK") return s.work_dir.empty() ? std::string(".") : s.work_dir;
    return {};
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Only the first error of a data set is reported, so one bad file does not flood the log. Every
// call still marks the set failed and raises the return code.
void data_error(DataSet& d, int64_t line, std::string_view column, std::string_view problem) {
    if (!d.failed) issue(1, {text_value(d.csv_path), int_value(line), text_value(column), text_value(problem)});
    d.failed = true;
    raise_kernel_rc(kDataErrorRc);
}

// Names the column, or "#k+1" when k is past the schema: with 3 columns, k = 3 gives "#4".
std::string column_label(const DataSet& d, std::size_t k) {
    if (k < d.schema.columns.size()) return d.schema.columns[k].name;
    return "#" + std::to_string(k + 1);
}

// Converts the fields of one row into a record.
bool convert(DataSet& d, const std::vector<std::string_view>& f, uint8_t* rec, int64_t line) {
    const auto& cols = d.schema.columns;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const Column& c = cols[k];
        if (c.numeric) {
            double v;
            if (!dsv::read_cell(f[k], c.kind, v)) {
                // The message names the ISO form that the column's kind accepts. The offending
                // value is quoted, cut to its first 64 bytes.
                const char* what = c.kind == dsv::Kind::Date       ? "is neither a number, an ISO date nor a missing value"
                                   : c.kind == dsv::Kind::Datetime ? "is neither a number, an ISO datetime nor a missing value"
                                   : c.kind == dsv::Kind::Time     ? "is neither a number, an ISO time nor a missing value"
                                                                   : "is neither a number nor a missing value";
                data_error(d, line, c.name, "the value \"" + std::string(f[k].substr(0, 64)) + "\" " + what);
                return false;
            }
            std::memcpy(rec + c.offset, &v, 8);
        } else {
            // Trailing blanks do not count toward the length: "AB  " fits a column of length 2.
            std::string_view v = f[k];
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            if (v.size() > static_cast<std::size_t>(c.length)) {
                data_error(d, line, c.name,
                           "the value is " + std::to_string(v.size()) + " bytes long, longer than the column's length " +
                               std::to_string(c.length));
                return false;
            }
            std::memcpy(rec + c.offset, v.data(), v.size());
            // Blank padding fills the rest of the column, so stored text always spans exactly
            // c.length bytes.
            std::memset(rec + c.offset + v.size(), ' ', static_cast<std::size_t>(c.length) - v.size());
        }
    }
    return true;
}

// Reads the next row into rec: 1 a row, 0 end of data, -1 an error (reported).
int fetch(DataSet& d, std::vector<uint8_t>& rec) {
    const std::size_t n = d.schema.columns.size();
    for (;;) {
        const auto r = d.reader.next();
        if (r == CsvReader::Result::End) return 0;
        if (r == CsvReader::Result::Error) {
            data_error(d, d.reader.row_line(), column_label(d, d.reader.error_field()), d.reader.error());
            return -1;
        }
        const auto& f = d.reader.fields();
        // A lone empty field counts as blank only with more than one column; in a one-column file
        // such a line is a row with an empty value.
        if (f.size() == 1 && f[0].empty() && n > 1) continue;  // a blank line
        if (f.size() != n) {
            // The label names the first column the row lacks, or the first extra field. With a
            // 3-column header, a 2-field row names column 3, and a 5-field row names "#4".
            const std::size_t k = std::min(f.size(), n);
            data_error(d, d.reader.row_line(), column_label(d, k),
                       "the row has " + std::to_string(f.size()) + " fields where the header has " + std::to_string(n));
            return -1;
        }
        rec.resize(static_cast<std::size_t>(d.schema.record_size));
        return convert(d, f, rec.data(), d.reader.row_line()) ? 1 : -1;
    }
}

// Keeps a one-row lookahead. ahead_state is 1 for a row in ahead, 0 at end of data and -1 after an
// error; a negative state is never left here. Only good rows advance obs_counter. Their offset and
// line are saved so that a group can later be re-read from that row.
void load_ahead(DataSet& d) {
    if (d.ahead_state < 0) return;
    d.ahead_state = fetch(d, d.ahead);
    if (d.ahead_state == 1) {
        d.ahead_obs = ++d.obs_counter;
        d.ahead_offset = d.reader.row_offset();
        d.ahead_line = d.reader.row_line();
    }
}

// Moves the reader to a row start and restarts numbering, so the next row read gets observation
// obs_before + 1. It refills the lookahead and clears host.current so no stale record stays
// visible. A set that has already failed keeps ahead_state at -1.
void position(DataSet& d, int64_t offset, int64_t line, int64_t obs_before) {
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
    const int mx = dsv::missing_index(x), my = dsv::missing_index(y);
    if (mx != 0 || my != 0) {
        const int kx = mx == 0 ? 100 : mx, ky = my == 0 ? 100 : my;
        if (kx != ky) return kx < ky ? -1 : 1;
        if (mx != 0) return 0;
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

// Index of the first BY variable whose value differs, or -1.
int first_difference(const DataSet& d, const uint8_t* a, const uint8_t* b) {
    for (std::size_t i = 0; i < d.by.size(); ++i)
        if (compare_values(d.schema.columns[static_cast<std::size_t>(d.by[i].col)], a, b) != 0) return static_cast<int>(i);
    return -1;
}

// Starts at the first data row on first use. While BY groups are in use and the set was not placed
// by read_open, a lookahead row from a different group reports end of data, so reads stay inside
// the current group. The returned record lives in cur and is valid until the next read swaps
// buffers.
int32_t read_next(DataSet& d, HostReadRequest* req) {
    if (!d.open || d.mode != Mode::Input) return kStatusBadCall;
    if (!d.started) position(d, d.data_offset, d.data_line, 0);
    if (d.ahead_state < 0) return kStatusBadData;
    if (d.ahead_state == 0) return kStatusEndOfData;
    if (!d.positioned && d.groups_returned > 0 && !d.by.empty() &&
        first_difference(d, d.ahead.data(), d.group_rec.data()) >= 0)
        return kStatusEndOfData;
    // Swapping keeps both buffers allocated. cur_obs is taken before load_ahead overwrites
    // ahead_obs.
    std::swap(d.cur, d.ahead);
    d.cur_obs = d.ahead_obs;
    load_ahead(d);
    if (req != nullptr) req->record = d.cur.data();
    return 0;
}

// Returns 0 when no group is left, else 1 plus the index of the first BY variable that changed;
// the first group returns 1. Example: with BY a b, moving from (1,5) to (1,7) changes b at index 1
// and returns 2. Without BY the whole data set is one group.
int32_t next_group(DataSet& d) {
    if (!d.open || d.mode != Mode::Input) return 0;
    d.positioned = false;
    if (d.groups_returned == 0) {
        position(d, d.data_offset, d.data_line, 0);
    } else if (d.by.empty()) {
        d.host.current = nullptr;
        return 0;
    } else {
        if (!d.started) position(d, d.data_offset, d.data_line, 0);
        while (d.ahead_state == 1 && first_difference(d, d.ahead.data(), d.group_rec.data()) < 0) load_ahead(d);
    }
    d.host.current = nullptr;
    if (d.ahead_state != 1) return 0;
    int changed = 0;
    if (d.groups_returned > 0) {
        changed = first_difference(d, d.ahead.data(), d.group_rec.data());
        // If no variable differs, changed is clamped to 0, so a group is always reported as at
        // least 1.
        if (changed < 0) changed = 0;
        // Unless NOTSORTED, the changed variable must move in its declared direction. With
        // ascending BY b, (1,5) followed by (1,3) ends the step with message 6 through StepExit.
        if (!d.notsorted) {
            const ByVar& bv = d.by[static_cast<std::size_t>(changed)];
            const Column& c = d.schema.columns[static_cast<std::size_t>(bv.col)];
            const int r = compare_values(c, d.ahead.data(), d.group_rec.data());
            if ((r < 0 && !bv.descending) || (r > 0 && bv.descending)) {
                issue(6, {text_value(d.full_name), text_value(c.name), text_value(bv.descending ? "descending" : "ascending"),
                          int_value(d.ahead_obs)});
                d.failed = true;
                raise_kernel_rc(kDataErrorRc);
                throw StepExit{kDataErrorRc, 0};
            }
        }
    }
    // The group's first row and its position are kept: later rows are compared against it, and
    // rewind_group and write_row use it.
    d.group_rec = d.ahead;
    d.group_offset = d.ahead_offset;
    d.group_line = d.ahead_line;
    d.group_first_obs = d.ahead_obs;
    ++d.groups_returned;
    return changed + 1;
}

// Goes back to the start of the current group, or of the data when there are no groups. The
// observation counter is restored, so re-read rows keep their numbers. A set not yet started has
// nothing to rewind.
int32_t rewind_group(DataSet& d) {
    if (!d.open || d.mode != Mode::Input) return kStatusBadCall;
    if (!d.started) return 0;
    if (d.groups_returned > 0 && !d.by.empty()) position(d, d.group_offset, d.group_line, d.group_first_obs - 1);
    else position(d, d.data_offset, d.data_line, 0);
    d.positioned = false;
    return d.ahead_state < 0 ? kStatusBadData : 0;
}

// Scans the data rows: their count, and their starts when asked.
bool scan_rows(DataSet& d, bool keep_offsets) {
    CsvReader r;
    std::string error;
    if (!r.open(d.csv_path, error)) return false;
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

// Builds the row index on first use. kReadAt takes a 1-based record number, kReadLast means the
// last row and kReadBeforeLast the one before it. Example: with 10 rows, kReadBeforeLast gives k =
// 9, seeks to row_offsets[8] and numbers that row 9. Out of range, the handle is cleared and end
// of data is returned. req must not be null.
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
    // positioned makes read_next ignore group boundaries after a direct read.
    d.positioned = true;
    req->record_number = k;
    return 0;
}

// ---------------------------------------------------------------------------
// Outputs

std::string error_text() { return std::strerror(errno); }

// Only the temporary file is removed; any existing data set file stays as it was.
void discard_output(DataSet& d) {
    if (d.out != nullptr) std::fclose(d.out);
    d.out = nullptr;
    if (!d.tmp_path.empty()) ::unlink(d.tmp_path.c_str());
    d.tmp_path.clear();
}

// Flushes and fsyncs the data, closes it, writes the schema to a temporary sidecar, then renames
// the data file and the sidecar over their final names. Any failure reports message 7 and removes
// both temporary files; a set that failed earlier is reported as "an earlier error". Success
// reports message 8 with the rows, columns and path.
void commit_output(DataSet& d) {
    std::string why;
    bool ok = d.out != nullptr && !d.failed;
    if (ok && (std::fflush(d.out) != 0 || ::fsync(::fileno(d.out)) != 0)) {
        ok = false;
        why = error_text();
    }
    // The stream is closed even after a failure to release it. Its error only counts when nothing
    // failed before.
    if (d.out != nullptr && std::fclose(d.out) != 0 && ok) {
        ok = false;
        why = error_text();
    }
    d.out = nullptr;
    const std::string schema_tmp = d.tmp_path + ".schema";
    if (ok && !write_sidecar(schema_tmp, d.schema, why)) ok = false;
    if (ok && std::rename(d.tmp_path.c_str(), d.csv_path.c_str()) != 0) {
        ok = false;
        why = error_text();
    }
    if (ok && std::rename(schema_tmp.c_str(), d.schema_path.c_str()) != 0) {
        ok = false;
        why = error_text();
    }
    if (!ok) {
        issue(7, {text_value(d.full_name), text_value(why.empty() ? std::string("an earlier error") : why)});
        ::unlink(schema_tmp.c_str());
        if (!d.tmp_path.empty()) ::unlink(d.tmp_path.c_str());
        d.tmp_path.clear();
        return;
    }
    d.tmp_path.clear();
    issue(8, {text_value(d.full_name), int_value(d.rows_written), int_value(static_cast<int64_t>(d.schema.columns.size())),
              text_value(d.csv_path)});
}

// open is cleared first, so a second close does nothing. For outputs, rc >= 1000 discards the
// output with message 9. An output whose definition never finished (not defined) is discarded with
// message 10. Anything else is committed.
void close_data_set(DataSet& d, int32_t rc) {
    if (!d.open) return;
    d.open = false;
    if (d.mode == Mode::Input) {
        d.reader.close();
        d.host.current = nullptr;
        return;
    }
    if (rc >= 1000) {
        discard_output(d);
        issue(9, {text_value(d.full_name), int_value(rc)});
        return;
    }
    if (!d.defined) {
        issue(10, {text_value(d.full_name)});
        discard_output(d);
        return;
    }
    commit_output(d);
}

// Builds one CSV line in the reused d.line buffer from out_rec. Numbers are written by kind; text
// has its blank padding trimmed before being passed to csv_field.
void append_line(DataSet& d) {
    std::string& line = d.line;
    line.clear();
    const uint8_t* rec = d.out_rec.data();
    bool first = true;
    for (const Column& c : d.schema.columns) {
        if (!first) line.push_back(',');
        first = false;
        if (c.numeric) {
            double v;
            std::memcpy(&v, rec + c.offset, 8);
            dsv::write_cell(v, c.kind, line);
        } else {
            std::string_view t(reinterpret_cast<const char*>(rec + c.offset), static_cast<std::size_t>(c.length));
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            csv_field(line, t);
        }
    }
    line.push_back('\n');
}

// Fills copied BY columns first. Each takes its value from the source's current group start, or
// else from its current record, and is skipped when the source has neither. The copy length is the
// target's, equal to the source's since svc_def_copy copies it. After a write failure, every later
// row returns kStatusIo.
int32_t write_row(DataSet& d) {
    if (!d.open || d.mode != Mode::Output || !d.defined || d.out == nullptr) return kStatusBadCall;
    if (d.failed) return kStatusIo;
    if (d.writer != nullptr) {
        for (const auto& bc : d.writer->by_copies) {
            const DataSet* s = bc.source;
            const uint8_t* src = nullptr;
            if (s->groups_returned > 0 && !s->group_rec.empty()) src = s->group_rec.data();
            else if (s->host.current != nullptr) src = static_cast<const uint8_t*>(s->host.current);
            if (src == nullptr) continue;
            const Column& from = s->schema.columns[static_cast<std::size_t>(bc.source_col)];
            const Column& to = d.schema.columns[static_cast<std::size_t>(bc.col)];
            std::memcpy(d.out_rec.data() + to.offset, src + from.offset, static_cast<std::size_t>(to.length));
        }
    }
    append_line(d);
    if (std::fwrite(d.line.data(), 1, d.line.size(), d.out) != d.line.size()) {
        issue(7, {text_value(d.full_name), text_value(error_text())});
        d.failed = true;
        raise_kernel_rc(kDataErrorRc);
        return kStatusIo;
    }
    ++d.rows_written;
    return 0;
}

// ---------------------------------------------------------------------------
// Moving values between records and bound buffers

void move_in(const Cursor& c, const uint8_t* rec) {
    const auto& cols = c.ds->schema.columns;
    for (const auto& b : c.binds) {
        const Column& col = cols[static_cast<std::size_t>(b.col)];
        if (col.numeric) {
            std::memcpy(b.buffer, rec + col.offset, 8);
        } else {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(col.length), static_cast<std::size_t>(b.width));
            std::memcpy(b.buffer, rec + col.offset, n);
            std::memset(b.buffer + n, ' ', static_cast<std::size_t>(b.width) - n);
        }
    }
}

// Text is taken up to the first NUL within the column length, then blank-padded. For a column of
// length 8, a buffer holding "AB\0…" stores "AB" followed by six blanks.
void move_out(const Cursor& c, uint8_t* rec) {
    const auto& cols = c.ds->schema.columns;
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

// move_ref is the address of a cursor's host.move field, set by new_cursor, so the HostCursor is
// recovered by subtracting that field's offset. Writer cursors move buffers into move_target;
// reader cursors move move_source into buffers, and a missing source reports end of data.
int32_t move_routine(void* move_ref) {
    if (move_ref == nullptr) return kStatusNoHandle;
    auto* hc = reinterpret_cast<HostCursor*>(static_cast<char*>(move_ref) - offsetof(HostCursor, move));
    Cursor* c = cursor_from(hc);
    if (c == nullptr || c->ds == nullptr) return kStatusNoHandle;
    if (c->writer) {
        if (hc->move_target == nullptr) return kStatusBadCall;
        move_out(*c, static_cast<uint8_t*>(hc->move_target));
    } else {
        if (hc->move_source == nullptr) return kStatusEndOfData;
        move_in(*c, static_cast<const uint8_t*>(hc->move_source));
    }
    return 0;
}

int32_t routine_read(void* request);
int32_t routine_write(void* part);
// Only the read and write slots of the routine table are filled; the middle two are null.
const HostDsRoutines kRoutines{&routine_read, nullptr, nullptr, &routine_write};

// Copies the chosen paths into the data set's flags and into those of its live cursors. Only
// cursors of the current scope are updated.
void apply_paths(DataSet& d) {
    d.host.flags = static_cast<uint8_t>((d.paths.generic_read ? kDsFlagGenericRead : 0) |
                                        (d.paths.always_status ? kDsFlagAlwaysStatus : 0));
    for (auto& c : current_scope().cursors) {
        if (c->ds != &d || c->freed) continue;
        c->host.flags = d.paths.fast_moves ? (c->writer ? kCursorFlagFastWrite : kCursorFlagFastRead) : 0;
    }
}

// The current scope owns the cursor; the returned pointer lasts until that scope ends or retire
// drops the data set. capacity caps how many variables svc_bind_var accepts.
Cursor* new_cursor(DataSet& d, bool writer, int32_t capacity) {
    auto c = std::make_unique<Cursor>();
    c->host.kernel_object = c.get();
    c->host.magic = kCursorMagic;
    c->host.source = &d.host;
    c->host.move = &move_routine;
    c->host.move_ref = &c->host.move;
    c->host.flags = d.paths.fast_moves ? (writer ? kCursorFlagFastWrite : kCursorFlagFastRead) : 0;
    c->ds = &d;
    c->writer = writer;
    c->capacity = capacity;
    Cursor* p = c.get();
    current_scope().cursors.push_back(std::move(c));
    return p;
}

// Names are kept upper case while file names are looked up in lower case. Paths start from the
// session defaults. The current scope owns the object, and its host field is the handle given out.
DataSet* new_data_set(Mode mode, const std::string& lib, const std::string& member, const std::string& dir) {
    auto d = std::make_unique<DataSet>();
    d->host.kernel_object = d.get();
    d->host.magic = kDataSetMagic;
    d->host.routines = &kRoutines;
    d->mode = mode;
    d->libref = lib;
    d->member = member;
    d->full_name = lib + "." + member;
    d->dir = dir;
    const std::string lower = lower_text(member);
    d->csv_path = member_file(dir, lower, ".csv");
    d->schema_path = member_file(dir, lower, ".schema.json");
    d->paths = state().defaults;
    apply_paths(*d);
    DataSet* p = d.get();
    current_scope().sets.push_back(std::move(d));
    return p;
}

// The schema comes from the sidecar when one exists, else it is inferred from the CSV. The header
// must then name the schema's columns one for one. Example: header a,b,c with sidecar a,b fails at
// "c" with "more columns". Header a,b with sidecar a,b,c fails at "#3" with "names c here". Both
// record buffers are sized from the schema.
bool open_input(DataSet& d, int32_t& status) {
    std::error_code ec;
    if (!fs::is_regular_file(d.csv_path, ec)) {
        issue(3, {text_value(d.full_name), text_value(d.csv_path)});
        status = kStatusNotFound;
        return false;
    }
    std::string error;
    int64_t line = 0;
    const bool sidecar = fs::exists(d.schema_path, ec);
    if (sidecar) {
        if (!read_sidecar(d.schema_path, d.schema, error)) {
            issue(2, {text_value(d.schema_path), text_value(error)});
            status = kStatusBadData;
            return false;
        }
    } else if (!infer_schema(d.csv_path, d.schema, error, line)) {
        issue(1, {text_value(d.csv_path), int_value(line), text_value("-"), text_value(error)});
        status = kStatusBadData;
        return false;
    }
    if (!d.reader.open(d.csv_path, error)) {
        issue(2, {text_value(d.csv_path), text_value(error)});
        status = kStatusIo;
        return false;
    }
    const auto r = d.reader.next();
    if (r != CsvReader::Result::Row) {
        issue(1, {text_value(d.csv_path), int_value(1), text_value("-"),
                  text_value(r == CsvReader::Result::End ? std::string("the file has no header row") : d.reader.error())});
        status = kStatusBadData;
        return false;
    }
    const auto& f = d.reader.fields();
    const auto& cols = d.schema.columns;
    for (std::size_t k = 0; k < std::max(f.size(), cols.size()); ++k) {
        const bool same = k < f.size() && k < cols.size() && names_equal(dsv::trim(f[k]), cols[k].name);
        if (!same) {
            const std::string col = k < f.size() ? std::string(dsv::trim(f[k])) : "#" + std::to_string(k + 1);
            issue(1, {text_value(d.csv_path), int_value(1), text_value(col),
                      text_value(k < cols.size() ? "the header does not match the sidecar " + d.schema_path +
                                                       ", which names " + cols[k].name + " here"
                                                 : "the header has more columns than the sidecar " + d.schema_path)});
            status = kStatusBadData;
            return false;
        }
    }
    // The data starts right after the header row; reads and rewinds come back to this offset and
    // line.
    d.data_offset = d.reader.next_offset();
    d.data_line = d.reader.next_line();
    d.cur.assign(static_cast<std::size_t>(d.schema.record_size), 0);
    d.ahead.assign(static_cast<std::size_t>(d.schema.record_size), 0);
    return true;
}

}  // namespace

void retire(DataSet& d);

// Trims both names, requires a member name and checks the name rules: library 1 to 8 characters,
// member 1 to 32. A blank library means WORK. The library must map to an existing directory. No
// output file is created here; that waits for svc_def_end. An input that fails to open is retired
// at once, and status, when given, gets 0 or the failure code.
HostDataSet* open(std::string_view libref_in, std::string_view member_in, Mode mode, int32_t* status) {
    int32_t st = 0;
    auto fail = [&](int32_t s) -> HostDataSet* {
        if (status != nullptr) *status = s;
        return nullptr;
    };
    const std::string_view lib_t = trim_blanks(libref_in);
    const std::string_view mem_t = trim_blanks(member_in);
    if (mem_t.empty()) return fail(kStatusBadName);
    if (!lib_t.empty() && !valid_name(lib_t, 8)) {
        issue(5, {text_value(lib_t), text_value("library"),
                  text_value("use 1 to 8 letters, digits or underscores, not starting with a digit")});
        return fail(kStatusBadName);
    }
    if (!valid_name(mem_t, 32)) {
        issue(5, {text_value(mem_t), text_value("data set"),
                  text_value("use 1 to 32 letters, digits or underscores, not starting with a digit")});
        return fail(kStatusBadName);
    }
    const std::string lib = lib_t.empty() ? std::string("WORK") : upper_text(lib_t);
    const std::string member = upper_text(mem_t);
    const std::string dir = library_dir(lib);
    if (dir.empty()) {
        issue(4, {text_value(lib)});
        return fail(kStatusNotFound);
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        issue(17, {text_value(lib), text_value(dir)});
        return fail(kStatusNotFound);
    }
    // Two open outputs of the current scope may not target the same file; the second one gets
    // message 13 and kStatusInUse.
    if (mode == Mode::Output) {
        const std::string target = member_file(dir, lower_text(member), ".csv");
        for (const auto& other : current_scope().sets) {
            if (other->open && other->mode == Mode::Output && other->csv_path == target) {
                issue(13, {text_value(lib + "." + member)});
                return fail(kStatusInUse);
            }
        }
    }
    DataSet* d = new_data_set(mode, lib, member, dir);
    if (mode == Mode::Input && !open_input(*d, st)) {
        d->open = false;
        d->reader.close();
        retire(*d);
        return fail(st);
    }
    if (status != nullptr) *status = 0;
    return &d->host;
}

// Splits at the first dot, so "LIB.MEM" names a library and member, and a bare name goes to WORK.
// "A.B.C" gives member "B.C", which fails the name check.
HostDataSet* open_name(std::string_view name, Mode mode, int32_t* status) {
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) return open({}, name, mode, status);
    return open(name.substr(0, dot), name.substr(dot + 1), mode, status);
}

// Closed handles keep their object (and their descriptors) for a while, so
// that a late call is refused rather than reaching freed memory; a step that
// opens and closes data sets over and over keeps only the latest ones.
constexpr std::size_t kClosedKept = 4096;

// Frees the record buffers and row index, then files the set under the scope that owns it, looking
// in the step scope first. Once more than kClosedKept sets are filed, the oldest one is destroyed
// together with its cursors.
void retire(DataSet& d) {
    std::vector<uint8_t>().swap(d.cur);
    std::vector<uint8_t>().swap(d.ahead);
    std::vector<uint8_t>().swap(d.group_rec);
    std::vector<int64_t>().swap(d.row_offsets);
    std::vector<int64_t>().swap(d.row_lines);
    d.indexed = false;
    for (Scope* scope : {&state().step_scope, &state().session_scope}) {
        auto it = std::find_if(scope->sets.begin(), scope->sets.end(), [&](const auto& p) { return p.get() == &d; });
        if (it == scope->sets.end()) continue;
        scope->closed.push_back(&d);
        if (scope->closed.size() > kClosedKept) {
            DataSet* old = scope->closed.front();
            scope->closed.erase(scope->closed.begin());
            for (auto& c : scope->cursors)
                if (c->ds == old) c->freed = true;
            std::erase_if(scope->cursors, [&](const auto& c) { return c->ds == old; });
            std::erase_if(scope->sets, [&](const auto& p) { return p.get() == old; });
        }
        return;
    }
}

// Unknown handles give kStatusNoHandle, and an already closed set returns 0. The result is
// kStatusIo if the set failed at any point, including read errors. Inputs are retired right away;
// outputs stay in their scope until it ends.
int32_t close(HostDataSet* handle) {
    DataSet* d = from_handle(handle);
    if (d == nullptr) return kStatusNoHandle;
    if (!d->open) return 0;
    close_data_set(*d, 0);
    const int32_t st = d->failed ? kStatusIo : 0;
    if (d->mode == Mode::Input) retire(*d);
    return st;
}

// Scratch files close first, then inputs, then outputs, which are committed or discarded by rc.
// All objects of the scope are then destroyed.
void end_scope(Scope& scope, int32_t rc) {
    for (auto& f : scope.files) close_scratch(f.get());
    for (auto& d : scope.sets)
        if (d->mode == Mode::Input) close_data_set(*d, rc);
    for (auto& d : scope.sets)
        if (d->mode == Mode::Output) close_data_set(*d, rc);
    scope.files.clear();
    scope.cursors.clear();
    scope.closed.clear();
    scope.sets.clear();
}

// Session-level outputs are closed with the worse of rc and the session's kernel code, which then
// starts again at 0.
void finish_open_data_sets(int32_t rc) {
    State& s = state();
    end_scope(s.session_scope, std::max(rc, s.kernel_rc));
    s.kernel_rc = 0;
}

// vars holds 1-based column numbers, with a negative number meaning descending: {2, -1} gives
// column 2 ascending, then column 1 descending. A count of 0 clears BY. A bad number leaves the
// previous BY untouched. Grouping restarts from the first row.
int32_t set_by(HostDataSet* handle, const int32_t* vars, int32_t count, bool notsorted) {
    DataSet* d = from_handle(handle);
    if (d == nullptr || !d->open || d->mode != Mode::Input) return kStatusNoHandle;
    std::vector<ByVar> by;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = vars[i];
        const int64_t a = v < 0 ? -int64_t{v} : v;
        if (a < 1 || a > static_cast<int64_t>(d->schema.columns.size())) return kStatusBadVar;
        by.push_back(ByVar{static_cast<int32_t>(a - 1), v < 0});
    }
    d->by = std::move(by);
    d->notsorted = notsorted;
    d->groups_returned = 0;
    d->started = false;
    return 0;
}

// Unlike set_by, this does not need the set to be open or an input.
int32_t set_notsorted(HostDataSet* handle, bool notsorted) {
    DataSet* d = from_handle(handle);
    if (d == nullptr) return kStatusNoHandle;
    d->notsorted = notsorted;
    return 0;
}

// Unknown handles are ignored; the new paths reach the set's flags and cursors through
// apply_paths.
void set_paths(HostDataSet* handle, const Paths& paths) {
    DataSet* d = from_handle(handle);
    if (d == nullptr) return;
    d->paths = paths;
    apply_paths(*d);
}

// Only data sets created afterwards pick up the new defaults.
void set_default_paths(const Paths& paths) { state().defaults = paths; }

// ---------------------------------------------------------------------------
// Services

namespace {

// Read routine of kRoutines. On any non-zero status, both the request's record and the current
// record are cleared.
int32_t routine_read(void* request) {
    auto* req = static_cast<HostReadRequest*>(request);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    const int32_t st = read_next(*d, req);
    if (st != 0) {
        req->record = nullptr;
        d->host.current = nullptr;
    }
    return st;
}

// The status of the write is also left in host.status.
int32_t routine_write(void* part) {
    auto* req = static_cast<HostReadRequest*>(part);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    const int32_t st = write_row(*d);
    d->host.status = st;
    return st;
}

// On success, the record read becomes both the generic record and the current one used by
// svc_get_num and svc_cursor_get, and is counted. Any other status clears all three pointers.
int32_t svc_read_next(void* part) {
    auto* req = static_cast<HostReadRequest*>(part);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    const int32_t st = read_next(*d, req);
    d->host.status = st;
    if (st == 0) {
        d->host.generic_record = d->cur.data();
        d->host.current = d->cur.data();
        ++d->host.records_read;
    } else {
        req->record = nullptr;
        d->host.generic_record = nullptr;
        d->host.current = nullptr;
    }
    return st;
}

// Mode 4 handles a write status: a negative one marks the set failed once with message 16, and the
// pointers stay as they are. For reads, status 0 under the always-status flag counts the record
// and makes it current. Any non-zero read status clears the pointers; only a negative one is
// reported.
int32_t svc_rec_status(void* request, int32_t status, int32_t mode) {
    auto* req = static_cast<HostReadRequest*>(request);
    DataSet* d = req != nullptr ? from_handle(req->handle) : nullptr;
    if (mode == 4) {
        if (status < 0 && d != nullptr && !d->failed) {
            issue(16, {text_value(d->full_name), text_value("a row could not be written")});
            d->failed = true;
            raise_kernel_rc(kDataErrorRc);
        }
        return status;
    }
    if (status == 0) {
        if (d != nullptr && req != nullptr && (d->host.flags & kDsFlagAlwaysStatus) != 0) {
            ++d->host.records_read;
            d->host.current = req->record;
        }
        return 0;
    }
    if (status < 0 && d != nullptr && !d->failed) {
        issue(16, {text_value(d->full_name), text_value("a row could not be read")});
        d->failed = true;
        raise_kernel_rc(kDataErrorRc);
    }
    if (req != nullptr) req->record = nullptr;
    if (d != nullptr) d->host.current = nullptr;
    return status;
}

// An unknown handle reads as having no more groups.
int32_t svc_next_group(void* ds) {
    DataSet* d = from_handle(ds);
    return d == nullptr ? 0 : next_group(*d);
}

// Only group rewinds are supported.
int32_t svc_rewind(void* ds, int32_t code) {
    DataSet* d = from_handle(ds);
    if (d == nullptr) return kStatusNoHandle;
    if (code != kRewindGroup) return kStatusBadCall;
    return rewind_group(*d);
}

int32_t svc_close(void* ds, int32_t) { return close(static_cast<HostDataSet*>(ds)); }

// Only the observation number is served. buffer takes precedence over req->buffer. The number of
// the last record read is capped at INT32_MAX and written as 4 bytes at kObsNumberOffset.
int32_t svc_request(void* request, void* buffer) {
    auto* req = static_cast<HostReadRequest*>(request);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    if (req->code != kRequestObsNumber) return kStatusBadCall;
    void* out = buffer != nullptr ? buffer : req->buffer;
    if (out == nullptr) return kStatusBadCall;
    const int32_t obs = d->cur_obs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d->cur_obs);
    std::memcpy(static_cast<char*>(out) + kObsNumberOffset, &obs, 4);
    return 0;
}

int32_t svc_read_open(void* request) {
    auto* req = static_cast<HostReadRequest*>(request);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    return read_open(*d, req);
}

// varnum is 1-based. The value comes from host.current, which is the last input record read, or
// the output record once svc_def_end has run.
int32_t svc_get_num(void* ds, int32_t varnum, double* value_out) {
    DataSet* d = from_handle(ds);
    if (d == nullptr || value_out == nullptr) return kStatusNoHandle;
    if (varnum < 1 || varnum > static_cast<int32_t>(d->schema.columns.size())) return kStatusBadVar;
    const Column& c = d->schema.columns[static_cast<std::size_t>(varnum - 1)];
    if (!c.numeric) return kStatusTypeMismatch;
    if (d->host.current == nullptr) return kStatusEndOfData;
    std::memcpy(value_out, static_cast<const uint8_t*>(d->host.current) + c.offset, 8);
    return 0;
}

// Blank-pads the field to width and cuts text longer than width; no NUL is added.
void fill_name(char* field, std::size_t width, std::string_view text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The observation count of an output is the rows written so far. For an input, nobs is used,
// counting the rows once when it is still negative. Name fields are blank-padded fixed text with
// their length beside them: the label is capped at 256 bytes and the full name at the text field's
// size.
int32_t svc_attr(void* ds, int32_t code, void* out) {
    DataSet* d = from_handle(ds);
    if (d == nullptr || out == nullptr) return kStatusNoHandle;
    switch (code) {
        case kAttrObsCount2:
        case kAttrObsCount: {
            int64_t n = d->rows_written;
            if (d->mode == Mode::Input) {
                if (d->nobs < 0 && !scan_rows(*d, false)) return kStatusIo;
                n = d->nobs;
            }
            std::memcpy(out, &n, 8);
            return 0;
        }
        case kAttrLibref:
            fill_name(static_cast<char*>(out), 8, d->libref);
            return 0;
        case kAttrMember: {
            auto* a = static_cast<HostAttrName*>(out);
            a->length = static_cast<int16_t>(d->member.size());
            fill_name(a->text, sizeof a->text, d->member);
            return 0;
        }
        case kAttrLabel: {
            auto* a = static_cast<HostAttrLabel*>(out);
            const std::string_view l = std::string_view(d->schema.label).substr(0, 256);
            a->length = static_cast<int16_t>(l.size());
            fill_name(a->text, sizeof a->text, l);
            return 0;
        }
        case kAttrFullName: {
            auto* a = static_cast<HostAttrText*>(out);
            const std::string_view t = std::string_view(d->full_name).substr(0, sizeof a->text);
            a->length = static_cast<int16_t>(t.size());
            fill_name(a->text, sizeof a->text, t);
            return 0;
        }
        // Both attributes answer 1.
        case kAttrObsFromKernel:
        case kAttrReadable: {
            const int32_t one = 1;
            std::memcpy(out, &one, 4);
            return 0;
        }
        // 0 here states that the observation count is exact.
        case kAttrCountInexact: {
            const int32_t zero = 0;
            std::memcpy(out, &zero, 4);
            return 0;
        }
        // Only outputs take a label. It is read from out, its length clamped to 0..256, then
        // trimmed, and stored in the schema that commit_output writes to the sidecar.
        case kAttrSetLabel: {
            if (d->mode != Mode::Output) return kStatusBadCall;
            const auto* a = static_cast<const HostAttrLabel*>(out);
            const int n = std::clamp<int>(a->length, 0, 256);
            d->schema.label.assign(trim_blanks(std::string_view(a->text, static_cast<std::size_t>(n))));
            return 0;
        }
        default:
            return kStatusBadCall;
    }
}

// Only input opens are served. The libref is read as 8 fixed bytes. The member is read as
// member_length bytes when that is 1 to 32, else as all 32; open trims the padding in either case.
int32_t svc_open(void** ds_out, void* open_block) {
    if (ds_out != nullptr) *ds_out = nullptr;
    const auto* b = static_cast<const HostDsOpenBlock*>(open_block);
    if (ds_out == nullptr || b == nullptr) return kStatusBadCall;
    if (b->mode != kDsOpenInput) return kStatusBadCall;
    std::size_t n = b->member_length > 0 && b->member_length <= 32 ? static_cast<std::size_t>(b->member_length) : 32;
    int32_t st = 0;
    HostDataSet* h = open(std::string_view(b->libref, 8), std::string_view(b->member, n), Mode::Input, &st);
    *ds_out = h;
    return h == nullptr ? (st != 0 ? st : kStatusNotFound) : 0;
}

// *varnum_out is 0 unless the name is found; then it gets the 1-based column number. The last
// argument is ignored.
int32_t svc_var_find(void* ds, const char* name, int32_t length, int32_t* varnum_out, int32_t) {
    DataSet* d = from_handle(ds);
    if (varnum_out != nullptr) *varnum_out = 0;
    if (d == nullptr) return kStatusNoHandle;
    if (name == nullptr || length <= 0) return kStatusVarNotFound;
    const int k = d->schema.find(std::string_view(name, static_cast<std::size_t>(length)));
    if (k < 0) return kStatusVarNotFound;
    if (varnum_out != nullptr) *varnum_out = k + 1;
    return 0;
}

// Descriptor returned when no column matches; it is reset each time it is handed out, so changes a
// caller made do not carry over.
HostVarDesc g_empty_desc{};

// A negative varnum is taken by its absolute value. On success the pointer leads into the column
// itself and stays valid while the schema's column list is unchanged.
int32_t svc_var_info(void* ds, int32_t varnum, HostVarDesc** desc_out) {
    DataSet* d = from_handle(ds);
    HostVarDesc* desc = &g_empty_desc;
    int32_t st = kStatusNoHandle;
    if (d != nullptr) {
        st = kStatusBadVar;
        const int32_t a = varnum < 0 ? -varnum : varnum;
        if (a >= 1 && a <= static_cast<int32_t>(d->schema.columns.size())) {
            desc = &d->schema.columns[static_cast<std::size_t>(a - 1)].desc;
            st = 0;
        }
    }
    if (desc == &g_empty_desc) {
        g_empty_desc = HostVarDesc{};
        g_empty_desc.format_id = kFormatNone;
        g_empty_desc.name = "";
        g_empty_desc.label = "";
        g_empty_desc.format_name = "";
    }
    if (desc_out != nullptr) *desc_out = desc;
    return st;
}

// Clears the descriptor and sets it to no format; a null pointer is ignored.
void svc_var_desc_init(HostVarDesc* desc) {
    if (desc == nullptr) return;
    *desc = HostVarDesc{};
    desc->format_id = kFormatNone;
}

// nvars becomes the cursor's capacity for svc_bind_var; 0 is allowed but then accepts no binding.
int32_t svc_cursor_open(void* ds, int32_t nvars, void** cursor_out) {
    if (cursor_out != nullptr) *cursor_out = nullptr;
    DataSet* d = from_handle(ds);
    if (d == nullptr || !d->open || d->mode != Mode::Input || cursor_out == nullptr) return kStatusNoHandle;
    if (nvars < 0) return kStatusBadCall;
    *cursor_out = &new_cursor(*d, false, nvars)->host;
    return 0;
}

// Binds one column of a reader cursor to a caller buffer, up to the cursor's capacity. A width of
// 8 marks a numeric binding: numbers need width 8, and text may not use width 8, giving message 12
// or 11.
int32_t svc_bind_var(void* cursor, int32_t varnum, int32_t, void* buffer, int32_t width, int32_t, int32_t, int32_t) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr || c->writer || c->ds == nullptr) return kStatusNoHandle;
    DataSet& d = *c->ds;
    if (varnum < 1 || varnum > static_cast<int32_t>(d.schema.columns.size()) || buffer == nullptr || width <= 0)
        return kStatusBadVar;
    if (static_cast<int32_t>(c->binds.size()) >= c->capacity) return kStatusBadCall;
    const Column& col = d.schema.columns[static_cast<std::size_t>(varnum - 1)];
    if (col.numeric && width != 8) {
        issue(12, {text_value(col.name), text_value(d.full_name)});
        return kStatusTypeMismatch;
    }
    if (!col.numeric && width == 8) {
        issue(11, {text_value(col.name), text_value(d.full_name)});
        return kStatusTypeMismatch;
    }
    c->binds.push_back(Cursor::Bind{varnum - 1, static_cast<char*>(buffer), width});
    return 0;
}

// Only sets the ready flag; moves work without it.
int32_t svc_cursor_ready(void* cursor) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr) return kStatusNoHandle;
    c->ready = true;
    return 0;
}

// Only checks that the set is open.
int32_t svc_read_prepare(void* ds) {
    DataSet* d = from_handle(ds);
    return d == nullptr || !d->open ? kStatusNoHandle : 0;
}

// Copies the current record into the bound buffers; with no current record it reports end of data.
int32_t svc_cursor_get(void* cursor, int32_t) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr || c->writer || c->ds == nullptr) return kStatusNoHandle;
    if (c->ds->host.current == nullptr) return kStatusEndOfData;
    move_in(*c, static_cast<const uint8_t*>(c->ds->host.current));
    return 0;
}

// Fills the output record from the writer's buffers; the row is written only by write_row.
int32_t svc_cursor_put(void* cursor, int32_t) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr || !c->writer || c->ds == nullptr) return kStatusNoHandle;
    if (!c->ds->defined) return kStatusBadCall;
    move_out(*c, c->ds->out_rec.data());
    return 0;
}

// The freed cursor is refused from then on, but its object stays until its scope ends.
void svc_cursor_free(void* cursor) {
    if (Cursor* c = cursor_from(cursor)) {
        c->freed = true;
        c->binds.clear();
    }
}

// A missing or empty slot clears BY; the NOTSORTED setting is kept either way.
int32_t svc_set_by(void* ds, int32_t, void*, int32_t, void* by_slot, void*) {
    DataSet* d = from_handle(ds);
    if (d == nullptr) return kStatusNoHandle;
    const auto* slot = static_cast<const OptionSlot*>(by_slot);
    if (slot == nullptr || slot->present == 0 || slot->count <= 0 || slot->items == nullptr)
        return set_by(&d->host, nullptr, 0, d->notsorted);
    return set_by(&d->host, static_cast<const int32_t*>(slot->items), slot->count, d->notsorted);
}

// An output data set gets one writer; a second request gets message 13 and kStatusInUse.
int32_t svc_def_begin(void* ds, int32_t, int32_t, void** writer_out) {
    if (writer_out != nullptr) *writer_out = nullptr;
    DataSet* d = from_handle(ds);
    if (d == nullptr || !d->open || d->mode != Mode::Output || writer_out == nullptr) return kStatusNoHandle;
    if (d->writer != nullptr) {
        issue(13, {text_value(d->full_name)});
        return kStatusInUse;
    }
    d->writer = new_cursor(*d, true, 0);
    *writer_out = &d->writer->host;
    return 0;
}

// Columns can only be added before the definition ends, and a name already in the schema gives
// message 14.
bool add_column(DataSet& d, Column c) {
    if (d.defined) return false;
    if (d.schema.find(c.name) >= 0) {
        issue(14, {text_value(c.name), text_value(d.full_name)});
        return false;
    }
    d.schema.columns.push_back(std::move(c));
    return true;
}

// Adds a copy of each listed input column to the output and records where its values come from, so
// write_row fills them from the input's group. Numbers may be negative, as in set_by. A null list
// with a positive count fails as a bad variable, and columns added before a failing entry stay.
int32_t svc_def_copy(void* writer, void* input_ds, const int32_t* by_list, int32_t by_count, int32_t) {
    Cursor* w = cursor_from(writer);
    DataSet* in = from_handle(input_ds);
    if (w == nullptr || !w->writer || in == nullptr) return kStatusNoHandle;
    DataSet& d = *w->ds;
    w->host.second = &in->host;
    for (int32_t i = 0; i < by_count; ++i) {
        const int32_t v = by_list != nullptr ? by_list[i] : 0;
        const int32_t a = v < 0 ? -v : v;
        if (a < 1 || a > static_cast<int32_t>(in->schema.columns.size())) return kStatusBadVar;
        const Column& src = in->schema.columns[static_cast<std::size_t>(a - 1)];
        Column c;
        c.name = src.name;
        c.numeric = src.numeric;
        c.length = src.length;
        c.label = src.label;
        c.format = src.format;
        c.format_width = src.format_width;
        c.format_decimals = src.format_decimals;
        if (!add_column(d, std::move(c))) return kStatusBadCall;
        w->by_copies.push_back(Cursor::ByCopy{static_cast<int32_t>(d.schema.columns.size() - 1), in, a - 1});
    }
    return 0;
}

// Cuts to max bytes, then trims; a null pointer or non-positive length gives an empty string.
std::string desc_text(const char* p, int32_t n, std::size_t max) {
    if (p == nullptr || n <= 0) return {};
    std::string_view v(p, std::min<std::size_t>(static_cast<std::size_t>(n), max));
    return std::string(trim_blanks(v));
}

// Any type whose low byte is not kVarCharacter is numeric. Numbers are 8 bytes, and a numeric
// buffer must be 8 bytes. Text takes the descriptor's length, else the buffer's, and it must be 1
// to kMaxCharLength. A given buffer is bound to the writer, so move_out fills the column from it.
int32_t svc_def_add(void* writer, const HostVarDesc* desc, int32_t, void* buffer, int32_t buffer_length, int32_t, int32_t) {
    Cursor* w = cursor_from(writer);
    if (w == nullptr || !w->writer || desc == nullptr) return kStatusNoHandle;
    DataSet& d = *w->ds;
    Column c;
    c.name = desc_text(desc->name, desc->name_length, 32);
    if (c.name.empty()) return kStatusBadVar;
    c.label = desc_text(desc->label, desc->label_length, 256);
    c.format = upper_text(desc_text(desc->format_name, desc->format_name_length, 32));
    c.format_width = desc->format_width;
    c.format_decimals = desc->format_decimals;
    c.numeric = (desc->type & 0xFF) != kVarCharacter;
    if (c.numeric) {
        if (buffer_length != 8 && buffer != nullptr) return kStatusTypeMismatch;
        c.length = 8;
    } else {
        c.length = desc->length > 0 ? desc->length : buffer_length;
        if (c.length <= 0 || c.length > kMaxCharLength) return kStatusBadVar;
    }
    if (!add_column(d, std::move(c))) return kStatusBadCall;
    if (buffer != nullptr && buffer_length > 0)
        w->binds.push_back(Cursor::Bind{static_cast<int32_t>(d.schema.columns.size() - 1), static_cast<char*>(buffer),
                                        buffer_length});
    return 0;
}

// Ends the definition; a second call returns 0 at once. Text starts as blanks and numbers as
// ordinary missing, so columns never set are written that way. Output goes to a new temporary file
// in the library directory, so the later rename stays on one file system. The first line written
// is the header.
int32_t svc_def_end(void* writer) {
    Cursor* w = cursor_from(writer);
    if (w == nullptr || !w->writer) return kStatusNoHandle;
    DataSet& d = *w->ds;
    if (d.defined) return 0;
    d.schema.finish();
    d.out_rec.assign(static_cast<std::size_t>(d.schema.record_size), ' ');
    for (const Column& c : d.schema.columns) {
        if (!c.numeric) continue;
        const double m = dsv::missing('.');
        std::memcpy(d.out_rec.data() + c.offset, &m, 8);
    }
    const fs::path target(d.csv_path);
    // The name is "." + file name + ".tmp." + process id + "." + a per-session counter, which
    // keeps concurrent outputs apart.
    d.tmp_path = (fs::path(d.dir) / ("." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                                     std::to_string(++state().temp_counter)))
                     .string();
    // O_EXCL refuses to reuse an existing file.
    const int fd = ::open(d.tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    d.out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (d.out == nullptr) {
        if (fd >= 0) ::close(fd);
        issue(7, {text_value(d.full_name), text_value(error_text())});
        d.tmp_path.clear();
        d.failed = true;
        return kStatusIo;
    }
    std::setvbuf(d.out, nullptr, _IOFBF, std::size_t{1} << 20);
    std::string header;
    for (std::size_t k = 0; k < d.schema.columns.size(); ++k) {
        if (k > 0) header.push_back(',');
        csv_field(header, d.schema.columns[k].name);
    }
    header.push_back('\n');
    if (std::fwrite(header.data(), 1, header.size(), d.out) != header.size()) {
        issue(7, {text_value(d.full_name), text_value(error_text())});
        d.failed = true;
        return kStatusIo;
    }
    d.defined = true;
    // The output record becomes current, so svc_get_num reads the values being built.
    d.host.current = d.out_rec.data();
    return 0;
}

// Library services: coupling the BY variables of two readers.
int32_t svc_by_match(void* other_ds, void* self_ds, int32_t k) {
    DataSet* other = from_handle(other_ds);
    DataSet* self = from_handle(self_ds);
    if (other == nullptr || self == nullptr) return kStatusNoHandle;
    if (k < 0 || k > static_cast<int32_t>(other->by.size())) return kStatusBadCall;
    std::vector<ByVar> by;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < k; ++i) {
        const ByVar& ob = other->by[static_cast<std::size_t>(i)];
        const int col = self->schema.find(other->schema.columns[static_cast<std::size_t>(ob.col)].name);
        if (col < 0) return kStatusVarNotFound;
        by.push_back(ByVar{col, ob.descending});
        pairs.emplace_back(ob.col, col);
    }
    self->by = std::move(by);
    self->notsorted = other->notsorted;
    self->matched = other;
    self->matched_vars = std::move(pairs);
    self->groups_returned = 0;
    self->started = false;
    return 0;
}

// Encodes BY as set_by takes it: 1-based, negative for descending. The list lives in the data set,
// so the pointer stays valid until the next call. The trailing arguments are ignored.
int32_t svc_by_list(void* ds, int32_t* count_out, int32_t** list_out, int32_t, int32_t, int32_t, int32_t, int32_t) {
    DataSet* d = from_handle(ds);
    if (d == nullptr) return kStatusNoHandle;
    d->by_list.clear();
    for (const ByVar& b : d->by) d->by_list.push_back(b.descending ? -(b.col + 1) : b.col + 1);
    if (count_out != nullptr) *count_out = static_cast<int32_t>(d->by_list.size());
    if (list_out != nullptr) *list_out = d->by_list.empty() ? nullptr : d->by_list.data();
    return 0;
}

// Compares the current group of self with that of other on the coupled
// variables, in other's order.
int compare_groups(const DataSet& other, const DataSet& self) {
    for (std::size_t i = 0; i < self.matched_vars.size(); ++i) {
        const Column& oc = other.schema.columns[static_cast<std::size_t>(self.matched_vars[i].first)];
        const Column& sc = self.schema.columns[static_cast<std::size_t>(self.matched_vars[i].second)];
        int r;
        if (oc.numeric != sc.numeric) return 1;
        if (oc.numeric) {
            double x, y;
            std::memcpy(&x, self.group_rec.data() + sc.offset, 8);
            std::memcpy(&y, other.group_rec.data() + oc.offset, 8);
            const int mx = dsv::missing_index(x), my = dsv::missing_index(y);
            const int kx = mx == 0 ? 100 : mx, ky = my == 0 ? 100 : my;
            r = kx != ky ? (kx < ky ? -1 : 1) : (mx != 0 || x == y) ? 0 : (x < y ? -1 : 1);
        } else {
            const std::size_t n = static_cast<std::size_t>(std::max(oc.length, sc.length));
            std::string a(reinterpret_cast<const char*>(self.group_rec.data() + sc.offset), static_cast<std::size_t>(sc.length));
            std::string b(reinterpret_cast<const char*>(other.group_rec.data() + oc.offset), static_cast<std::size_t>(oc.length));
            a.resize(n, ' ');
            b.resize(n, ' ');
            r = a < b ? -1 : a > b ? 1 : 0;
        }
        if (r != 0) return self.by[i].descending ? -r : r;
    }
    return 0;
}

// Requires svc_by_match with other first and a current group in other. Advances self until its
// group is no longer lower than other's. On a match self is rewound to the group start and 0 is
// returned; otherwise 1, with self left where it stopped. Example, ascending: other at 5, self at
// 3, 4, 5 gives 0; self at 3, 6 stops at 6 and gives 1.
int32_t svc_group_sync(void* other_ds, void* self_ds) {
    DataSet* other = from_handle(other_ds);
    DataSet* self = from_handle(self_ds);
    if (other == nullptr || self == nullptr || other->groups_returned == 0) return kStatusNoHandle;
    if (self->matched != other) return kStatusBadCall;
    if (self->groups_returned == 0 && next_group(*self) == 0) return 1;
    for (;;) {
        const int r = compare_groups(*other, *self);
        if (r == 0) {
            rewind_group(*self);
            return 0;
        }
        if (r > 0) return 1;
        if (next_group(*self) == 0) return 1;
    }
}

// Only validates the handle.
int32_t svc_var_mark(void* ds, int32_t, int32_t*, int32_t) { return from_handle(ds) == nullptr ? kStatusNoHandle : 0; }

// Copies each listed column's resolved format id into its descriptor. A named format that did not
// resolve gives kStatusNoFormat, and a bad number gives kStatusBadVar. The loop goes on after
// either, and the last error is returned.
int32_t svc_var_resolve_formats(void*, void* ds, int32_t, const int32_t* vars, int32_t count) {
    DataSet* d = from_handle(ds);
    if (d == nullptr) return kStatusNoHandle;
    int32_t st = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = vars != nullptr ? (vars[i] < 0 ? -vars[i] : vars[i]) : 0;
        if (v < 1 || v > static_cast<int32_t>(d->schema.columns.size())) {
            st = kStatusBadVar;
            continue;
        }
        Column& c = d->schema.columns[static_cast<std::size_t>(v - 1)];
        if (c.fmt == nullptr) {
            c.desc.format_id = kFormatNone;
            if (!c.format.empty()) st = kStatusNoFormat;
            continue;
        }
        c.desc.format_id = c.fmt->id;
    }
    return st;
}

// Formats.

int32_t svc_fmt_lookup(void*, const char* name, int32_t length, int32_t kind, const HostFormatRecord** record_out,
                       int32_t* id_out) {
    // The spec is first split into a name, width and decimals and the name looked up; if that
    // fails, the whole spec is looked up as a name. kind selects the kind of format.
    if (record_out != nullptr) *record_out = nullptr;
    if (name == nullptr || length <= 0) return kStatusNoFormat;
    std::string spec(name, static_cast<std::size_t>(length));
    std::string fname;
    int w = 0, dec = 0;
    const fmt::Format* f = nullptr;
    if (fmt::split_spec(spec, fname, w, dec)) f = fmt::find(fname, static_cast<char>(kind));
    if (f == nullptr) f = fmt::find(spec, static_cast<char>(kind));
    if (f == nullptr) return kStatusNoFormat;
    if (record_out != nullptr) *record_out = &f->record;
    if (id_out != nullptr) *id_out = f->id;
    return 0;
}

// Unknown ids get 32 blanks in place of a name.
const char* svc_fmt_name(void*, int32_t fmt_id) {
    static const char kBlank[33] = "                                ";
    const fmt::Format* f = fmt::by_id(fmt_id);
    return f == nullptr ? kBlank : f->padded;
}

// Unknown ids and formats not of kind 'F' fall back to BEST. The width's absolute value is passed,
// with its sign as the last argument. buffer must hold the whole rendered text.
void svc_fmt_put(double value, int32_t width, int32_t fmt_id, char* buffer) {
    if (buffer == nullptr) return;
    const fmt::Format* f = fmt::by_id(fmt_id);
    if (f == nullptr || f->kind != 'F') f = fmt::find("BEST");
    const int w = width < 0 ? -width : width;
    const std::string t = fmt::render(f, value, w, -1, width < 0);
    std::memcpy(buffer, t.data(), t.size());
}

// Only ids of kind 'I' are read, using the session's year cutoff. A result that is missing counts
// as failure. On failure the value is an ordinary missing value and 11 is returned.
int32_t svc_infmt_get(const char* text, int32_t length, int32_t, int32_t infmt_id, double* value_out) {
    const fmt::Format* f = fmt::by_id(infmt_id);
    double v = dsv::missing('.');
    bool ok = f != nullptr && f->kind == 'I' && text != nullptr && length > 0 &&
              fmt::read(f, std::string_view(text, static_cast<std::size_t>(length)), session().options().year_cutoff(), v);
    if (ok && dsv::is_missing(v)) ok = false;
    if (value_out != nullptr) *value_out = ok ? v : dsv::missing('.');
    return ok ? 0 : 11;
}

}  // namespace

}  // namespace ds

// Registers every service of this file plus the scratch services on the session.
void install_dataset_services(Session& s) {
    using namespace ds;
    s.provide<svc::host_ds_next_group>(&svc_next_group);
    s.provide<svc::host_ds_rewind>(&svc_rewind);
    s.provide<svc::host_ds_group_sync>(&svc_group_sync);
    s.provide<svc::host_ds_by_list>(&svc_by_list);
    s.provide<svc::host_ds_close>(&svc_close);
    s.provide<svc::host_ds_request>(&svc_request);
    s.provide<svc::host_ds_read_open>(&svc_read_open);
    s.provide<svc::host_ds_get_num>(&svc_get_num);
    s.provide<svc::host_ds_cursor_free>(&svc_cursor_free);
    s.provide<svc::host_ds_read_next>(&svc_read_next);
    s.provide<svc::host_ds_cursor_get>(&svc_cursor_get);
    s.provide<svc::host_ds_cursor_put>(&svc_cursor_put);
    s.provide<svc::host_ds_attr>(&svc_attr);
    s.provide<svc::host_ds_open>(&svc_open);
    s.provide<svc::host_var_find>(&svc_var_find);
    s.provide<svc::host_ds_bind_var>(&svc_bind_var);
    s.provide<svc::host_ds_cursor_ready>(&svc_cursor_ready);
    s.provide<svc::host_ds_cursor_open>(&svc_cursor_open);
    s.provide<svc::host_ds_set_by>(&svc_set_by);
    s.provide<svc::host_var_desc_init>(&svc_var_desc_init);
    s.provide<svc::host_ds_def_begin>(&svc_def_begin);
    s.provide<svc::host_ds_def_copy>(&svc_def_copy);
    s.provide<svc::host_ds_def_add>(&svc_def_add);
    s.provide<svc::host_ds_def_end>(&svc_def_end);
    s.provide<svc::host_ds_read_prepare>(&svc_read_prepare);
    s.provide<svc::host_ds_by_match>(&svc_by_match);
    s.provide<svc::host_rec_status>(&svc_rec_status);
    s.provide<svc::host_var_info>(&svc_var_info);
    s.provide<svc::host_var_mark>(&svc_var_mark);
    s.provide<svc::host_var_resolve_formats>(&svc_var_resolve_formats);
    s.provide<svc::host_fmt_lookup>(&svc_fmt_lookup);
    s.provide<svc::host_fmt_name>(&svc_fmt_name);
    s.provide<svc::host_fmt_put>(&svc_fmt_put);
    s.provide<svc::host_infmt_get>(&svc_infmt_get);
    install_scratch_services(s);
    // The session pointer is captured because the hook looks up this session's state directly. At
    // session end the step scope closes before the session scope, both with kKernelErrorRc, and
    // the state is then erased.
    Session* owner = &s;
    s.at_session_end.push_back([owner] {
        auto& m = states();
        auto it = m.find(owner);
        if (it == m.end()) return;
        end_scope(it->second->step_scope, kKernelErrorRc);
        end_scope(it->second->session_scope, kKernelErrorRc);
        m.erase(it);
    });
}

}  // namespace qor::kernel
