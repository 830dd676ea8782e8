// Writing data sets: rows appended to a temporary file of the library,
// which replaces the data set when the output is committed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/dataset/state.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel::ds {

std::string error_text() { return platform::last_error_text(); }

namespace {

// Bytes of rows after which the system is asked to start writing them.
constexpr std::size_t kWritebackBytes = std::size_t{32} << 20;

void discard_output(DataSet& d) {
    if (d.out != nullptr) std::fclose(d.out);
    d.out = nullptr;
    if (!d.tmp_path.empty()) platform::remove_file(d.tmp_path);
    d.tmp_path.clear();
}

void commit_output(DataSet& d) {
    std::string why;
    bool ok = true;
    if (!platform::sync_file(d.out)) {
        ok = false;
        why = error_text();
    }
    if (std::fclose(d.out) != 0 && ok) {
        ok = false;
        why = error_text();
    }
    d.out = nullptr;
    const std::string schema_tmp = d.tmp_path + ".schema";
    if (ok && !write_sidecar(schema_tmp, d.schema, why)) ok = false;
    if (ok && !platform::replace_file(d.tmp_path, d.csv_path)) {
        ok = false;
        why = error_text();
    }
    if (ok && !platform::replace_file(schema_tmp, d.schema_path)) {
        ok = false;
        why = error_text();
    }
    if (!ok) {
        issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value(why)});
        raise_kernel_rc(kDataErrorRc);
        platform::remove_file(schema_tmp);
        if (!d.tmp_path.empty()) platform::remove_file(d.tmp_path);
        d.tmp_path.clear();
        return;
    }
    d.tmp_path.clear();
    state().last_created = d.full_name;
    issue(msgid::kDataSetSummary, {text_value(d.full_name), int_value(d.rows_written), int_value(static_cast<int64_t>(d.schema.columns.size())),
              text_value(d.csv_path)});
}

}  // namespace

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
        issue(msgid::kOutputKeptAfterError, {text_value(d.full_name), int_value(rc)});
        return;
    }
    if (d.failed) {
        // Why the output could not be written was said when it happened.
        raise_kernel_rc(kDataErrorRc);
        discard_output(d);
        return;
    }
    if (!d.defined || d.schema.columns.empty()) {
        issue(msgid::kOutputNoVariables, {text_value(d.full_name)});
        discard_output(d);
        return;
    }
    commit_output(d);
}

namespace {

// The line of the output record in d.line, whose first bytes it takes
// (the length is returned; the string only grows, so that no row pays for
// clearing it).
std::size_t append_line(DataSet& d) {
    std::string& line = d.line;
    std::string& cell = d.cell;
    // Room for a separator and a whole number, or the line end, before
    // every cell; more when a cell's text is longer.
    constexpr std::size_t kRoom = 16;
    if (line.size() < kRoom) line.resize(256);
    char* base = line.data();
    char* p = base;
    char* limit = base + line.size();
    const auto make_room = [&](std::size_t n) {
        if (static_cast<std::size_t>(limit - p) >= n) return;
        const auto at = static_cast<std::size_t>(p - base);
        line.resize(std::max(line.size() * 2, at + n));
        base = line.data();
        p = base + at;
        limit = base + line.size();
    };
    const uint8_t* rec = d.out_rec.data();
    bool first = true;
    for (const Column& c : d.schema.columns) {
        make_room(kRoom);
        if (!first) *p++ = ',';
        first = false;
        if (c.numeric) {
            double v;
            std::memcpy(&v, rec + c.offset, 8);
            char* end = c.kind == dsv::Kind::Number ? dsv::small_whole_chars(v, p)
                        : c.kind == dsv::Kind::Date   ? dsv::iso_date_chars(v, p)
                                                      : nullptr;
            if (end != nullptr) {
                p = end;
                continue;
            }
            cell.clear();
            dsv::write_cell(v, c.kind, cell);
        } else {
            std::string_view t(reinterpret_cast<const char*>(rec + c.offset), static_cast<std::size_t>(c.length));
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            cell.clear();
            csv_field(cell, t);
        }
        make_room(cell.size() + kRoom);
        std::memcpy(p, cell.data(), cell.size());
        p += cell.size();
    }
    make_room(kRoom);
    *p++ = '\n';
    return static_cast<std::size_t>(p - base);
}

}  // namespace

int32_t write_row(DataSet& d) {
    if (!d.open || d.mode != Mode::Output || !d.defined || d.out == nullptr) return kStatusBadCall;
    if (d.failed) return kStatusIo;
    if (d.writer != nullptr) {
        // The bound buffers as they are now, then the group's BY values.
        move_out(*d.writer, d.out_rec.data());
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
    const std::size_t length = append_line(d);
    if (std::fwrite(d.line.data(), 1, length, d.out) != length) {
        issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value(error_text())});
        d.failed = true;
        raise_kernel_rc(kDataErrorRc);
        return kStatusIo;
    }
    ++d.rows_written;
    // Large outputs go to disk while the step runs, not all at the commit.
    d.unsynced_bytes += length;
    if (d.unsynced_bytes >= kWritebackBytes) {
        platform::start_writeback(d.out);
        d.unsynced_bytes = 0;
    }
    return 0;
}

void move_out(const Cursor& c, uint8_t* rec) {
    const auto& cols = c.ds->schema.columns;
    if (c.ds->defined) {
        if (c.moves.size() != c.binds.size()) {
            c.moves.clear();
            c.number_moves.clear();
            c.text_moves.clear();
            for (const auto& b : c.binds) {
                const Column& col = cols[static_cast<std::size_t>(b.col)];
                c.moves.push_back(Cursor::Move{b.buffer, col.offset, col.length, b.width, col.numeric});
                if (col.numeric) c.number_moves.push_back(Cursor::NumberMove{b.buffer, col.offset});
                else c.text_moves.push_back(c.moves.back());
            }
        }
        // A column is either numeric or text, so the two kinds never write
        // the same bytes.
        for (const auto& m : c.number_moves) std::memcpy(rec + m.offset, m.buffer, 8);
        for (const auto& m : c.text_moves) {
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m.length), static_cast<std::size_t>(m.width));
            const void* nul = std::memchr(m.buffer, '\0', n);
            if (nul != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(nul) - m.buffer);
            std::memcpy(rec + m.offset, m.buffer, n);
            std::memset(rec + m.offset + n, ' ', static_cast<std::size_t>(m.length) - n);
        }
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

}  // namespace qor::kernel::ds
