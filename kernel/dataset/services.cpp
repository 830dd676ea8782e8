// The services of tables 212, 48 and 39 on data sets, cursors, output
// definitions and formats.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "host/parse.h"
#include "kernel/dataset/formats.h"
#include "kernel/dataset/state.h"
#include "kernel/dataset/temp_names.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel::dataset {

namespace fs = std::filesystem;

namespace {

// Read hook of kRoutines. It reads through read_next like svc_read_next, but on success it neither
// counts the row nor sets the current pointers. On any nonzero status it clears the request's
// record and host.current.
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

// Write hook of kRoutines. The request serves only to find the data set; write_row's status is
// both stored in host.status and returned.
int32_t routine_write(void* part) {
    auto* req = static_cast<HostReadRequest*>(part);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    const int32_t st = write_row(*d);
    d->host.status = st;
    return st;
}

// On success, generic_record and current both point at cur_rec and records_read grows by one. On
// any other status the request's record and both pointers are cleared, so svc_get_num and
// svc_cursor_get report end of data.
int32_t svc_read_next(void* part) {
    auto* req = static_cast<HostReadRequest*>(part);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    const int32_t st = read_next(*d, req);
    d->host.status = st;
    if (st == 0) {
        d->host.generic_record = const_cast<uint8_t*>(d->cur_rec);
        d->host.current = const_cast<uint8_t*>(d->cur_rec);
        ++d->host.records_read;
    } else {
        req->record = nullptr;
        d->host.generic_record = nullptr;
        d->host.current = nullptr;
    }
    return st;
}

int32_t svc_rec_status(void* request, int32_t status, int32_t mode) {
    auto* req = static_cast<HostReadRequest*>(request);
    DataSet* d = req != nullptr ? from_handle(req->handle) : nullptr;
    // Mode 4 reports write statuses. A negative one is reported once per data set (the failed flag
    // keeps it from repeating) and raises the kernel error code; the status itself passes through
    // unchanged.
    if (mode == 4) {
        if (status < 0 && d != nullptr && !d->failed) {
            issue(msgid::kDataSetError, {text_value(d->full_name), text_value("a row could not be written")});
            d->failed = true;
            raise_kernel_rc(host::kRcKernelError);
        }
        return status;
    }
    // A read that gave no record has no status to pass on: it is the end of
    // the data, so a reader that asks does not go on without a record.
    if (status == 0 && req != nullptr && req->record == nullptr) {
        if (d != nullptr) d->host.current = nullptr;
        return kStatusEndOfData;
    }
    if (status == 0) {
        // Only with kDsFlagAlwaysStatus set does this call count the row and make the request's
        // record current; otherwise success passes through as is.
        if (d != nullptr && req != nullptr && (d->host.flags & kDsFlagAlwaysStatus) != 0) {
            ++d->host.records_read;
            d->host.current = req->record;
        }
        return 0;
    }
    // A negative read status is reported once and marks the data set failed. Positive statuses
    // pass silently, but like negative ones they clear the record and current pointers.
    if (status < 0 && d != nullptr && !d->failed) {
        issue(msgid::kDataSetError, {text_value(d->full_name), text_value("a row could not be read")});
        d->failed = true;
        raise_kernel_rc(host::kRcKernelError);
    }
    if (req != nullptr) req->record = nullptr;
    if (d != nullptr) d->host.current = nullptr;
    return status;
}

int32_t svc_next_group(void* data_set) {
    DataSet* d = from_handle(data_set);
    // An unknown handle gives 0 rather than an error status.
    return d == nullptr ? 0 : next_group(*d);
}

int32_t svc_rewind(void* data_set, int32_t code) {
    DataSet* d = from_handle(data_set);
    if (d == nullptr) return kStatusNoHandle;
    // Only group rewinds are served; any other code is refused.
    if (code != kRewindGroup) return kStatusBadCall;
    return rewind_group(*d);
}

// close receives the host handle directly, and the second argument is ignored.
int32_t svc_close(void* data_set, int32_t) { return close(static_cast<HostDataSet*>(data_set)); }

// Serves only the observation-number request. A buffer argument takes precedence over the
// request's own buffer, and 4 bytes are written at kObsNumberOffset.
int32_t svc_request(void* request, void* buffer) {
    auto* req = static_cast<HostReadRequest*>(request);
    if (req == nullptr) return kStatusNoHandle;
    DataSet* d = from_handle(req->handle);
    if (d == nullptr) return kStatusNoHandle;
    if (req->code != kRequestObsNumber) return kStatusBadCall;
    void* out = buffer != nullptr ? buffer : req->buffer;
    if (out == nullptr) return kStatusBadCall;
    // cur_obs is clamped to fit 4 bytes; for example, 3000000000 is written as 2147483647.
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

// varnum is 1-based. The checks run in a set order: bad variable, then type mismatch, then no
// current row. On success the column's 8 raw bytes are copied from the current row.
int32_t svc_get_num(void* data_set, int32_t varnum, double* value_out) {
    DataSet* d = from_handle(data_set);
    if (d == nullptr || value_out == nullptr) return kStatusNoHandle;
    if (varnum < 1 || varnum > static_cast<int32_t>(d->schema.columns.size())) return kStatusBadVar;
    const Column& c = d->schema.columns[static_cast<std::size_t>(varnum - 1)];
    if (!c.numeric) return kStatusTypeMismatch;
    if (d->host.current == nullptr) return kStatusEndOfData;
    std::memcpy(value_out, static_cast<const uint8_t*>(d->host.current) + c.offset, 8);
    return 0;
}

// Blank-pads the whole field, then copies at most width bytes without a terminator. For example,
// width 8 and "WORK" give "WORK    ".
void fill_name(char* field, std::size_t width, std::string_view text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The type that out points to depends on code. For the two setter codes at the end, out is read as
// input instead of written.
int32_t svc_attr(void* data_set, int32_t code, void* out) {
    DataSet* d = from_handle(data_set);
    if (d == nullptr || out == nullptr) return kStatusNoHandle;
    switch (code) {
        case kAttrObsCount2:
        case kAttrObsCount: {
            // Output sets report rows written so far. Input sets count their rows once through
            // scan_rows when nobs is still negative, and a failed scan gives kStatusIo.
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
            // length is the member's full size even when the text is cut to the field's width.
            a->length = static_cast<int16_t>(d->member.size());
            fill_name(a->text, sizeof a->text, d->member);
            return 0;
        }
        case kAttrLabel: {
            auto* a = static_cast<HostAttrLabel*>(out);
            // The label is cut to 256 characters before copying, and length reports the cut size.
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
        case kAttrObsFromKernel:
        case kAttrReadable: {
            const int32_t one = 1;
            std::memcpy(out, &one, 4);
            return 0;
        }
        case kAttrReadFailed: {
            const int32_t failed = d->failed ? 1 : 0;
            std::memcpy(out, &failed, 4);
            return 0;
        }
        case kAttrCountInexact: {
            const int32_t zero = 0;
            std::memcpy(out, &zero, 4);
            return 0;
        }
        case kAttrSetLabel: {
            if (d->mode != Mode::Output) return kStatusBadCall;
            const auto* a = static_cast<const HostAttrLabel*>(out);
            // Only output sets may take a label. The caller's length is clamped to 0..256 and the
            // text passed through trim_blanks.
            const int n = std::clamp<int>(a->length, 0, 256);
            d->schema.label.assign(trim_blanks(std::string_view(a->text, static_cast<std::size_t>(n))));
            return 0;
        }
        case kAttrSetNotWritten:
            if (d->mode != Mode::Output) return kStatusBadCall;
            d->not_written = true;
            return 0;
        default:
            return kStatusBadCall;
    }
}

int32_t svc_open(void** ds_out, void* open_block) {
    if (ds_out != nullptr) *ds_out = nullptr;
    const auto* b = static_cast<const HostDsOpenBlock*>(open_block);
    if (ds_out == nullptr || b == nullptr) return kStatusBadCall;
    if (b->mode != kDsOpenInput && b->mode != kDsOpenInputScan) return kStatusBadCall;
    // A member length outside 1..32 falls back to 32 bytes; for example, 0 reads the full 32-byte
    // field. The libref is always read as 8 bytes.
    std::size_t n = b->member_length > 0 && b->member_length <= 32 ? static_cast<std::size_t>(b->member_length) : 32;
    int32_t st = 0;
    const bool quiet = b->quiet == 1;
    std::string reason;
    // In quiet mode, state().capture points at a local string so that open records its reason
    // there instead of issuing it. capture is reset right after open so that nothing later writes
    // into the finished local.
    if (quiet) state().capture = &reason;
    HostDataSet* h = open(std::string_view(b->libref, 8), std::string_view(b->member, n), Mode::Input, &st);
    state().capture = nullptr;
    // A quiet failure gets a default reason and a final period, is copied into the block's reason
    // field (cut to the field size minus one, then terminated), and raises kernel code 4.
    if (quiet && h == nullptr) {
        if (reason.empty()) reason = "it cannot be opened";
        if (reason.back() != '.') reason.push_back('.');
        auto* out = const_cast<HostDsOpenBlock*>(b)->reason;
        const std::size_t k = std::min(reason.size(), sizeof b->reason - 1);
        std::memcpy(out, reason.data(), k);
        out[k] = '\0';
        raise_kernel_rc(4);
    }
    *ds_out = h;
    // Failure returns open's own status when it set one, and kStatusNotFound otherwise.
    return h == nullptr ? (st != 0 ? st : kStatusNotFound) : 0;
}

// *varnum_out is 0 after any failure and the 1-based column number after success.
int32_t svc_var_find(void* data_set, const char* name, int32_t length, int32_t* varnum_out, int32_t) {
    DataSet* d = from_handle(data_set);
    if (varnum_out != nullptr) *varnum_out = 0;
    if (d == nullptr) return kStatusNoHandle;
    if (name == nullptr || length <= 0) return kStatusVarNotFound;
    const int k = d->schema.find(std::string_view(name, static_cast<std::size_t>(length)));
    if (k < 0) return kStatusVarNotFound;
    if (varnum_out != nullptr) *varnum_out = k + 1;
    return 0;
}

// Shared descriptor handed out for a bad handle or variable number, so callers always receive a
// non-null pointer.
HostVarDesc g_empty_desc{};

int32_t svc_var_info(void* data_set, int32_t varnum, HostVarDesc** desc_out) {
    DataSet* d = from_handle(data_set);
    HostVarDesc* desc = &g_empty_desc;
    int32_t st = kStatusNoHandle;
    if (d != nullptr) {
        st = kStatusBadVar;
        // The sign of varnum is ignored; for example, -3 selects column 3.
        const int32_t a = varnum < 0 ? -varnum : varnum;
        if (a >= 1 && a <= static_cast<int32_t>(d->schema.columns.size())) {
            desc = &d->schema.columns[static_cast<std::size_t>(a - 1)].desc;
            st = 0;
        }
    }
    // The descriptor is reset on every use, so changes a caller made through the returned writable
    // pointer do not reach the next caller.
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

void svc_var_desc_init(HostVarDesc* desc) {
    if (desc == nullptr) return;
    *desc = HostVarDesc{};
    desc->format_id = kFormatNone;
}

int32_t svc_cursor_open(void* data_set, int32_t nvars, void** cursor_out) {
    if (cursor_out != nullptr) *cursor_out = nullptr;
    DataSet* d = from_handle(data_set);
    // Only open input sets take reading cursors. nvars goes to new_cursor, and svc_bind_var
    // refuses binds once c->capacity is reached.
    if (d == nullptr || !d->open || d->mode != Mode::Input || cursor_out == nullptr) return kStatusNoHandle;
    if (nvars < 0) return kStatusBadCall;
    *cursor_out = &new_cursor(*d, false, nvars)->host;
    return 0;
}

int32_t svc_bind_var(void* cursor, int32_t varnum, int32_t kind, void* buffer, int32_t width, int32_t, int32_t, int32_t) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr || c->writer || c->data_set == nullptr) return kStatusNoHandle;
    DataSet& d = *c->data_set;
    if (varnum < 1 || varnum > static_cast<int32_t>(d.schema.columns.size()) || buffer == nullptr || width <= 0)
        return kStatusBadVar;
    if (kind != kBindByWidth && kind != kVarNumeric && kind != kVarCharacter) return kStatusBadCall;
    if (static_cast<int32_t>(c->binds.size()) >= c->capacity) return kStatusBadCall;
    const Column& col = d.schema.columns[static_cast<std::size_t>(varnum - 1)];
    // The caller says what its buffer takes; unsaid, 8 bytes take a double.
    const bool number = kind == kVarNumeric || (kind == kBindByWidth && width == 8);
    if (number && width != 8) return kStatusBadCall;
    // Binding a character column into a numeric buffer is reported and raises the kernel error
    // code.
    if (number && !col.numeric) {
        issue(msgid::kCharacterIntoNumeric, {text_value(col.name), text_value(d.full_name)});
        raise_kernel_rc(host::kRcKernelError);
        return kStatusTypeMismatch;
    }
    c->binds.push_back(Cursor::Bind{varnum - 1, static_cast<char*>(buffer), width, number});
    // Moves built from earlier binds are dropped whenever the bind list changes.
    c->moves.clear();
    return 0;
}

int32_t svc_cursor_ready(void* cursor) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr) return kStatusNoHandle;
    c->ready = true;
    return 0;
}

int32_t svc_read_prepare(void* data_set) {
    DataSet* d = from_handle(data_set);
    // Checks only that the handle is valid and the data set open.
    return d == nullptr || !d->open ? kStatusNoHandle : 0;
}

int32_t svc_cursor_get(void* cursor, int32_t) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr || c->writer || c->data_set == nullptr) return kStatusNoHandle;
    // With no current row the cursor reads nothing and reports end of data; otherwise move_in
    // copies from that row.
    if (c->data_set->host.current == nullptr) return kStatusEndOfData;
    move_in(*c, static_cast<const uint8_t*>(c->data_set->host.current));
    return 0;
}

int32_t svc_cursor_put(void* cursor, int32_t) {
    Cursor* c = cursor_from(cursor);
    if (c == nullptr || !c->writer || c->data_set == nullptr) return kStatusNoHandle;
    // Puts are refused until svc_def_end has built out_rec.
    if (!c->data_set->defined) return kStatusBadCall;
    move_out(*c, c->data_set->out_rec.data());
    return 0;
}

// The cursor object stays in place and still passes cursor_from; it only loses its binds and moves
// and is marked freed.
void svc_cursor_free(void* cursor) {
    if (Cursor* c = cursor_from(cursor)) {
        c->freed = true;
        c->binds.clear();
        c->moves.clear();
    }
}

int32_t svc_set_by(void* data_set, int32_t, void*, int32_t, void* by_slot, void*) {
    DataSet* d = from_handle(data_set);
    if (d == nullptr) return kStatusNoHandle;
    const auto* slot = static_cast<const OptionSlot*>(by_slot);
    // An absent, empty or itemless BY slot clears the BY list, passing a null list of count 0.
    if (slot == nullptr || slot->present == 0 || slot->count <= 0 || slot->items == nullptr)
        return set_by(&d->host, nullptr, 0, d->notsorted);
    return set_by(&d->host, static_cast<const int32_t*>(slot->items), slot->count, d->notsorted);
}

int32_t svc_def_begin(void* data_set, int32_t, int32_t, void** writer_out) {
    if (writer_out != nullptr) *writer_out = nullptr;
    DataSet* d = from_handle(data_set);
    if (d == nullptr || !d->open || d->mode != Mode::Output || writer_out == nullptr) return kStatusNoHandle;
    // Each output data set takes a single writer; a second call is reported and answered
    // kStatusInUse.
    if (d->writer != nullptr) {
        issue(msgid::kOutputTwice, {text_value(d->full_name)});
        return kStatusInUse;
    }
    d->writer = new_cursor(*d, true, 0);
    *writer_out = &d->writer->host;
    return 0;
}

// Refused after the definition has ended or for a name already in the schema; only the duplicate
// case issues a message.
bool add_column(DataSet& d, Column c) {
    if (d.defined) return false;
    if (d.schema.find(c.name) >= 0) {
        issue(msgid::kOutputVariableTwice, {text_value(c.name), text_value(d.full_name)});
        return false;
    }
    d.schema.columns.push_back(std::move(c));
    return true;
}

// Each listed input column, with its sign ignored, is copied as an output column with the same
// type, length, label and format. by_copies records the output index and its source column. The
// loop stops at the first failure, and columns added before it remain.
int32_t svc_def_copy(void* writer, void* input_ds, const int32_t* by_list, int32_t by_count, int32_t) {
    Cursor* w = cursor_from(writer);
    DataSet* in = from_handle(input_ds);
    if (w == nullptr || !w->writer || in == nullptr) return kStatusNoHandle;
    DataSet& d = *w->data_set;
    w->host.second = &in->host;
    for (int32_t i = 0; i < by_count; ++i) {
        // A null list reads every entry as 0, so any positive by_count then gives kStatusBadVar.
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

// Null text or a length of zero or less gives an empty string. Otherwise the length is capped at
// max and the text passed through trim_blanks.
std::string desc_text(const char* p, int32_t n, std::size_t max) {
    if (p == nullptr || n <= 0) return {};
    std::string_view v(p, std::min<std::size_t>(static_cast<std::size_t>(n), max));
    return std::string(trim_blanks(v));
}

int32_t svc_def_add(void* writer, const HostVarDesc* desc, int32_t, void* buffer, int32_t buffer_length, int32_t, int32_t) {
    Cursor* w = cursor_from(writer);
    if (w == nullptr || !w->writer || desc == nullptr) return kStatusNoHandle;
    DataSet& d = *w->data_set;
    Column c;
    c.name = desc_text(desc->name, desc->name_length, 32);
    if (c.name.empty()) return kStatusBadVar;
    c.label = desc_text(desc->label, desc->label_length, 256);
    c.format = upper_text(desc_text(desc->format_name, desc->format_name_length, 32));
    c.format_width = desc->format_width;
    c.format_decimals = desc->format_decimals;
    // Only the low byte of type counts, and any value other than kVarCharacter makes the column
    // numeric.
    c.numeric = (desc->type & 0xFF) != kVarCharacter;
    if (c.numeric) {
        // A numeric column bound to a buffer needs exactly 8 bytes; with no buffer, the buffer
        // length is not checked.
        if (buffer_length != 8 && buffer != nullptr) return kStatusTypeMismatch;
        c.length = 8;
    } else {
        // A character length comes from the descriptor, or else from the buffer length, and must
        // lie in 1..kMaxCharLength.
        c.length = desc->length > 0 ? desc->length : buffer_length;
        if (c.length <= 0 || c.length > kMaxCharLength) return kStatusBadVar;
    }
    if (!add_column(d, std::move(c))) return kStatusBadCall;
    // A bind is added only when a buffer is given.
    if (buffer != nullptr && buffer_length > 0)
        w->binds.push_back(Cursor::Bind{static_cast<int32_t>(d.schema.columns.size() - 1), static_cast<char*>(buffer),
                                        buffer_length});
    w->moves.clear();
    return 0;
}

// Whether a data set open for reading in this process is the file `path`.
bool read_here(const std::string& path) {
    // Both the session scope and the step scope are searched. Paths are compared first as strings
    // and then with fs::equivalent; the error_code overload turns a missing file into false
    // instead of an exception.
    for (const Scope* scope : {&state().session_scope, &state().step_scope})
        for (const auto& s : scope->sets) {
            if (!s->open || s->mode != Mode::Input) continue;
            std::error_code ec;
            if (s->csv_path == path || fs::equivalent(platform::path_of(s->csv_path), platform::path_of(path), ec)) return true;
        }
    return false;
}

int32_t svc_def_end(void* writer) {
    Cursor* w = cursor_from(writer);
    if (w == nullptr || !w->writer) return kStatusNoHandle;
    DataSet& d = *w->data_set;
    // A second call returns at once, so the schema, temporary file and header are each made only
    // once.
    if (d.defined) return 0;
    d.schema.finish();
    // The output record starts blank, and each numeric column is then overwritten with the '.'
    // missing value.
    d.out_rec.assign(static_cast<std::size_t>(d.schema.record_size), ' ');
    for (const Column& c : d.schema.columns) {
        if (!c.numeric) continue;
        const double m = misschar('.');
        std::memcpy(d.out_rec.data() + c.offset, &m, 8);
    }
    clean_library(d.dir);
    // The file this output replaces is needed no more once the new one is
    // in (it stays on disk until then): its cached pages go, so that the
    // new file is written into memory just freed rather than into memory
    // the system must first find. Not while this process reads it. On a
    // thread of its own: letting a large file's pages go takes a while.
    if (platform::is_regular_file(d.csv_path) && !read_here(d.csv_path)) {
        try {
            // If the thread cannot be started, the cached pages are dropped on this thread
            // instead.
            d.cache_drop = std::jthread([path = d.csv_path] { platform::drop_cached(path); });
        } catch (const std::system_error&) {
            platform::drop_cached(d.csv_path);
        }
    }
    std::string taken;
    d.out = temp_names::create_held(d.csv_path, d.tmp_path, d.temp_hold, &taken);
    if (d.out == nullptr) {
        // A lock file that keeps this writer out is named, with what to do.
        const std::string lock_why = platform::lock_failure();
        if (!lock_why.empty() && platform::may_write_folder(d.dir)) {
            issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value("its library " + d.dir + " cannot be locked: " + lock_why)});
        } else if (!taken.empty()) {
            issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value(taken)});
        } else {
            issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value(error_text())});
            issue(msgid::kOutputFolderNotWritable, {text_value(d.full_name), text_value(d.dir)});
        }
        d.failed = true;
        raise_kernel_rc(host::kRcKernelError);
        return kStatusIo;
    }
    d.temp_made = platform::descriptor_version(platform::file_descriptor(d.out)).id;
    // The output stream gets a full buffer of 1 << 20 bytes.
    std::setvbuf(d.out, nullptr, _IOFBF, std::size_t{1} << 20);
    std::string header;
    // The header line holds the column names, each passed through csv_field and joined by commas;
    // for example, columns A and B give "A,B\n".
    for (std::size_t k = 0; k < d.schema.columns.size(); ++k) {
        if (k > 0) header.push_back(',');
        csv_field(header, d.schema.columns[k].name);
    }
    header.push_back('\n');
    if (std::fwrite(header.data(), 1, header.size(), d.out) != header.size()) {
        issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value(error_text())});
        d.failed = true;
        raise_kernel_rc(host::kRcKernelError);
        return kStatusIo;
    }
    // defined is set only once the header is written, and host.current then points at out_rec, the
    // record that svc_cursor_put and move_routine fill.
    d.defined = true;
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

int32_t svc_by_list(void* data_set, int32_t* count_out, int32_t** list_out, int32_t, int32_t, int32_t, int32_t, int32_t) {
    DataSet* d = from_handle(data_set);
    if (d == nullptr) return kStatusNoHandle;
    d->by_list.clear();
    // Columns are listed 1-based, with descending ones negated; for example, column index 2
    // descending gives -3. The returned pointer refers to d->by_list and stays valid until the
    // next call rebuilds it.
    for (const ByVar& b : d->by) d->by_list.push_back(b.descending ? -(b.col + 1) : b.col + 1);
    if (count_out != nullptr) *count_out = static_cast<int32_t>(d->by_list.size());
    if (list_out != nullptr) *list_out = d->by_list.empty() ? nullptr : d->by_list.data();
    return 0;
}

// Compares the current group of self with that of other on the coupled
// variables, in other's order.
int compare_groups(const DataSet& other, const DataSet& self) {
    // by_match fills matched_vars and self.by in the same order, so index i names the same
    // variable in both. Columns of differing type always compare as 1.
    for (std::size_t i = 0; i < self.matched_vars.size(); ++i) {
        const Column& oc = other.schema.columns[static_cast<std::size_t>(self.matched_vars[i].first)];
        const Column& sc = self.schema.columns[static_cast<std::size_t>(self.matched_vars[i].second)];
        int r;
        if (oc.numeric != sc.numeric) return 1;
        if (oc.numeric) {
            double x, y;
            std::memcpy(&x, self.group_rec.data() + sc.offset, 8);
            std::memcpy(&y, other.group_rec.data() + oc.offset, 8);
            const int mx = MissingIndex(x), my = MissingIndex(y);
            const int kx = mx == 0 ? 100 : mx, ky = my == 0 ? 100 : my;
            // Non-missing values take rank 100, and two values of the same missing kind compare
            // equal. For example, x = 3 and y = 5 both have rank 100 and differ, giving -1.
            r = kx != ky ? (kx < ky ? -1 : 1) : (mx != 0 || x == y) ? 0 : (x < y ? -1 : 1);
        } else {
            // The shorter value is padded with blanks to the longer length, so "AB" and "AB "
            // compare equal.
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

// other must already have returned a group. The call returns 0 when self's matching group is found
// and rewound to its start, and 1 when self has no such group.
int32_t svc_group_sync(void* other_ds, void* self_ds) {
    DataSet* other = from_handle(other_ds);
    DataSet* self = from_handle(self_ds);
    if (other == nullptr || self == nullptr || other->groups_returned == 0) return kStatusNoHandle;
    if (self->matched != other) {
        if (self->matched != nullptr || !self->by.empty()) return kStatusBadCall;
        // Without BY variables the whole data set is the one group.
        if (self->groups_returned == 0) return next_group(*self) != 0 ? 0 : 1;
        return rewind_group(*self) == 0 ? 0 : 1;
    }
    // If self has no group yet, it takes its first; a data set with none answers 1.
    if (self->groups_returned == 0 && next_group(*self) == 0) return 1;
    for (;;) {
        const int r = compare_groups(*other, *self);
        if (r == 0) {
            rewind_group(*self);
            return 0;
        }
        // Self is already past other's group, so there is no match; self keeps its place for later
        // calls.
        if (r > 0) return 1;
        if (next_group(*self) == 0) return 1;
    }
}

// Only checks the handle; no variable is marked.
int32_t svc_var_mark(void* data_set, int32_t, int32_t*, int32_t) { return from_handle(data_set) == nullptr ? kStatusNoHandle : 0; }

// Each listed variable, with its sign ignored, gets its format id in desc. A bad number or an
// unresolved named format sets an error status and the loop goes on, so the last error seen is
// returned.
int32_t svc_var_resolve_formats(void*, void* data_set, int32_t, const int32_t* vars, int32_t count) {
    DataSet* d = from_handle(data_set);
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
    // The text is first split into a format name, width and decimals and looked up by that name.
    // If that fails, the whole text is looked up as a name.
    if (record_out != nullptr) *record_out = nullptr;
    if (name == nullptr || length <= 0) return kStatusNoFormat;
    std::string spec(name, static_cast<std::size_t>(length));
    std::string fname;
    int w = 0, dec = 0;
    const formats::Format* f = nullptr;
    if (formats::split_spec(spec, fname, w, dec)) f = formats::find(fname, static_cast<char>(kind));
    if (f == nullptr) f = formats::find(spec, static_cast<char>(kind));
    if (f == nullptr) return kStatusNoFormat;
    if (record_out != nullptr) *record_out = &f->record;
    if (id_out != nullptr) *id_out = f->id;
    return 0;
}

const char* svc_fmt_name(void*, int32_t fmt_id) {
    // Unknown ids get 32 blanks; the 33rd byte holds the terminator.
    static const char kBlank[33] = "                                ";
    const formats::Format* f = formats::by_id(fmt_id);
    return f == nullptr ? kBlank : f->padded;
}

void svc_fmt_put(double value, int32_t width, int32_t fmt_id, char* buffer) {
    if (buffer == nullptr) return;
    const formats::Format* f = formats::by_id(fmt_id);
    // Unknown ids and formats of any kind other than 'F' fall back to BEST. A negative width gives
    // its absolute value as the width and passes true as render's last argument.
    if (f == nullptr || f->kind != 'F') f = formats::find("BEST");
    const int w = width < 0 ? -width : width;
    const std::string t = formats::render(f, value, w, -1, width < 0);
    std::memcpy(buffer, t.data(), t.size());
}

// Any failure, including a non-finite result, stores the '.' missing value and returns 11.
int32_t svc_infmt_get(const char* text, int32_t length, int32_t, int32_t infmt_id, double* value_out) {
    const formats::Format* f = formats::by_id(infmt_id);
    double v = misschar('.');
    bool ok = f != nullptr && f->kind == 'I' && text != nullptr && length > 0 &&
              formats::read(f, std::string_view(text, static_cast<std::size_t>(length)), session().options().year_cutoff(), v);
    if (ok && is_not_finite(v)) ok = false;
    if (value_out != nullptr) *value_out = ok ? v : misschar('.');
    return ok ? 0 : 11;
}

}  // namespace

int32_t move_routine(void* move_ref) {
    if (move_ref == nullptr) return kStatusNoHandle;
    // Recovers the HostCursor from the address of its move member by subtracting that member's
    // offset.
    auto* hc = reinterpret_cast<HostCursor*>(static_cast<char*>(move_ref) - offsetof(HostCursor, move));
    Cursor* c = cursor_from(hc);
    if (c == nullptr || c->data_set == nullptr) return kStatusNoHandle;
    // A writer moves its bound values out into move_target. A reader moves them in from
    // move_source, and a null source there means end of data.
    if (c->writer) {
        if (hc->move_target == nullptr) return kStatusBadCall;
        move_out(*c, static_cast<uint8_t*>(hc->move_target));
    } else {
        if (hc->move_source == nullptr) return kStatusEndOfData;
        move_in(*c, static_cast<const uint8_t*>(hc->move_source));
    }
    return 0;
}

// Routine table handed to the host: only the read slot and the write slot are filled.
const HostDsRoutines kRoutines{&routine_read, nullptr, nullptr, &routine_write};

// Registers all the data set, cursor, variable and format services of this file with the session.
void install_table_services(Session& s) {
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
}

}  // namespace qor::kernel::dataset
