#include "kernel/dataset/schema.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "kernel/dataset/csv.h"
#include "kernel/dataset/fast_cells.h"
#include "kernel/dataset/infer.h"
#include "kernel/platform.h"

namespace qor::kernel {

namespace {

char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool check_name(std::string_view n, std::string& error) {
    if (n.empty()) {
        error = "a column has no name";
        return false;
    }
    if (n.size() > 32) {
        error = "the column name " + std::string(n) + " is longer than 32 characters";
        return false;
    }
    return true;
}

// Reads the whole-number field key of a column description into out (which
// keeps its value when the field is absent); false with error when the
// field is not a whole number from lo to hi.
bool whole_field(const nlohmann::json& cj, const char* key, int64_t lo, int64_t hi, const std::string& column,
                 int64_t& out, std::string& error) {
    const auto it = cj.find(key);
    if (it == cj.end()) return true;
    bool ok = false;
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        ok = v >= static_cast<uint64_t>(lo) && v <= static_cast<uint64_t>(hi);
        if (ok) out = static_cast<int64_t>(v);
    } else if (it->is_number_integer()) {
        const int64_t v = it->get<int64_t>();
        ok = v >= lo && v <= hi;
        if (ok) out = v;
    }
    if (!ok)
        error = "gives column " + column + " the " + key + " " + it->dump() + ", which is not a whole number from " +
                std::to_string(lo) + " to " + std::to_string(hi);
    return ok;
}

}  // namespace

std::string wrong_separator(std::string_view header) {
    for (const char sep : {';', '\t'}) {
        if (header.find(sep) == std::string_view::npos) continue;
        return std::string("the header has no commas but ") + (sep == ';' ? "semicolons" : "tabs") +
               "; columns must be separated by commas";
    }
    return {};
}

bool names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

void Column::finish(int32_t number) {
    fmt = format.empty() ? nullptr : formats::find(format, 'F');
    kind = numeric ? formats::value_kind(fmt) : dataset_values::Kind::Number;
    desc = HostVarDesc{};
    std::memcpy(desc.kernel0, &number, sizeof number);
    desc.format_width = format_width;
    desc.format_decimals = format_decimals;
    desc.length = numeric ? 8 : length;
    desc.name_length = static_cast<int16_t>(name.size());
    desc.label_length = static_cast<int16_t>(std::min<std::size_t>(label.size(), 256));
    desc.type = numeric ? kVarNumeric : kVarCharacter;
    desc.format_id = fmt != nullptr ? fmt->id : kFormatNone;
    desc.name = name.c_str();
    desc.label = label.c_str();
    desc.format_name = format.c_str();
    desc.format_name_length = static_cast<int16_t>(format.size());
}

void Schema::finish() {
    int32_t off = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Column& c = columns[i];
        if (c.numeric) c.length = 8;
        c.offset = off;
        off += c.length;
        c.finish(static_cast<int32_t>(i + 1));
    }
    record_size = off;
}

int Schema::find(std::string_view name) const {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const auto folded = [](std::string_view n) {
        std::string u(n);
        for (auto& c : u) c = up(c);
        return u;
    };
    // Columns were taken away (a schema read afresh): index them anew.
    if (indexed_ > columns.size()) {
        index_.clear();
        indexed_ = 0;
    }
    for (; indexed_ < columns.size(); ++indexed_)
        index_.emplace(folded(columns[indexed_].name), static_cast<int>(indexed_));
    const auto it = index_.find(folded(name));
    if (it == index_.end()) return -1;
    // A column renamed in place since it was indexed: look again in full.
    if (!names_equal(columns[static_cast<std::size_t>(it->second)].name, name)) {
        index_.clear();
        indexed_ = 0;
        return find(name);
    }
    return it->second;
}

bool read_sidecar(const std::string& path, Schema& schema, std::string& error) {
    errno = 0;
    const int fd = platform::open_read(path);
    if (fd < 0) {
        // The reason, as for the CSV file ("Permission denied").
        error = errno != 0 ? "cannot be read: " + platform::last_error_text() : std::string("cannot be read");
        return false;
    }
    const bool read = read_sidecar(fd, schema, error);
    platform::close(fd);
    return read;
}

bool read_sidecar(int fd, Schema& schema, std::string& error) {
    std::string text;
    constexpr int64_t kChunkBytes = int64_t{64} << 10;
    for (int64_t at = 0;;) {
        text.resize(static_cast<std::size_t>(at + kChunkBytes));
        const int64_t got = platform::read_at(fd, text.data() + at, kChunkBytes, at);
        if (got < 0) {
            error = "cannot be read: " + platform::last_error_text();
            return false;
        }
        at += got;
        if (got == 0) {
            text.resize(static_cast<std::size_t>(at));
            break;
        }
    }
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("is not valid JSON: ") + e.what();
        return false;
    }
    try {
        schema = Schema{};
        if (!j.is_object() || !j.contains("columns") || !j["columns"].is_array()) {
            error = "has no \"columns\" list";
            return false;
        }
        if (j.contains("label")) schema.label = j["label"].get<std::string>();
        if (schema.label.size() > 256) schema.label.resize(256);
        for (const auto& cj : j["columns"]) {
            Column c;
            c.name = cj.at("name").get<std::string>();
            if (!check_name(c.name, error)) return false;
            const std::string type = cj.value("type", std::string("numeric"));
            if (type == "numeric") c.numeric = true;
            else if (type == "character") c.numeric = false;
            else {
                error = "gives column " + c.name + " the unknown type \"" + type + "\"";
                return false;
            }
            int64_t length = 8;
            if (!whole_field(cj, "length", 1, kMaxCharLength, c.name, length, error)) return false;
            c.length = c.numeric ? 8 : static_cast<int32_t>(length);
            c.label = cj.value("label", std::string());
            if (c.label.size() > 256) c.label.resize(256);
            c.format = cj.value("format", std::string());
            for (auto& ch : c.format) ch = up(ch);
            int64_t fw = 0, fd = 0;
            if (!whole_field(cj, "format_width", 0, formats::kMaxWidth, c.name, fw, error) ||
                !whole_field(cj, "format_decimals", 0, formats::kMaxDecimals, c.name, fd, error))
                return false;
            c.format_width = static_cast<int16_t>(fw);
            c.format_decimals = static_cast<int16_t>(fd);
            // A format written as in a program ("DATE9.", "F8.2") gives its
            // width and decimals unless the fields give them.
            std::string name;
            int width = 0, decimals = 0;
            const bool split = c.format.find('.') != std::string::npos && formats::split_spec(c.format, name, width, decimals);
            if (!split && c.format.find('.') != std::string::npos && formats::find(name) != nullptr &&
                (width > formats::kMaxWidth || decimals > formats::kMaxDecimals)) {
                error = "gives column " + c.name + " the format " + c.format + ", whose width is beyond " +
                        std::to_string(formats::kMaxWidth) + " or whose decimals are beyond " +
                        std::to_string(formats::kMaxDecimals);
                return false;
            }
            if (split && formats::find(name) != nullptr) {
                c.format = name;
                if (!cj.contains("format_width")) c.format_width = static_cast<int16_t>(width);
                if (!cj.contains("format_decimals")) c.format_decimals = static_cast<int16_t>(decimals);
            }
            if (c.format.size() > 32) {
                error = "gives column " + c.name + " a format name longer than 32 characters";
                return false;
            }
            if (schema.find(c.name) >= 0) {
                error = "names column " + c.name + " twice";
                return false;
            }
            schema.columns.push_back(std::move(c));
        }
    } catch (const nlohmann::json::exception& e) {
        error = std::string("is not a valid description: ") + e.what();
        return false;
    }
    schema.finish();
    return true;
}

bool write_sidecar(const std::string& path, const Schema& schema, std::string& error) {
    nlohmann::ordered_json j;
    j["label"] = schema.label;
    auto cols = nlohmann::ordered_json::array();
    for (const Column& c : schema.columns) {
        nlohmann::ordered_json cj;
        cj["name"] = c.name;
        cj["type"] = c.numeric ? "numeric" : "character";
        cj["length"] = c.numeric ? 8 : c.length;
        cj["label"] = c.label;
        // A width or decimals given without a format name are kept too.
        if (!c.format.empty() || c.format_width != 0 || c.format_decimals != 0) {
            if (!c.format.empty()) cj["format"] = c.format;
            cj["format_width"] = c.format_width;
            cj["format_decimals"] = c.format_decimals;
        }
        cols.push_back(std::move(cj));
    }
    j["columns"] = std::move(cols);
    std::string text;
    try {
        text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    // Made where no name was, never through a link, its owner's alone until
    // it is written.
    std::FILE* f = platform::create_exclusive(path);
    if (f == nullptr) {
        const std::string taken = errno == EEXIST ? platform::what_is_at(path) : std::string();
        error = taken.empty() ? platform::last_error_text() : path + " cannot be made: its name is taken by " + taken;
        return false;
    }
    constexpr uint32_t kSidecarRights = 0666;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && platform::open_to_readers(f, kSidecarRights) &&
                    platform::sync_file(f);
    if (!ok) error = platform::last_error_text();
    const bool closed = std::fclose(f) == 0;
    if (ok && !closed) error = platform::last_error_text();
    if (!ok || !closed) {
        platform::remove_file(path);
        return false;
    }
    return true;
}

namespace {

// Per column: which kinds every value so far fits.
struct Seen {
    bool number = true, date = true, datetime = true, time = true, any = false;
    bool date_or_datetime = true;  // every value a date or a datetime
    std::size_t longest = 1;
    int64_t numbers = 0;     // cells that read as numbers (counted up to 1 once text was seen)
    int64_t text_line = 0;   // the first cell that is not a number
    std::string text;
    int64_t isos = 0;        // cells read as ISO dates, datetimes or times
    int64_t iso_line = 0;    // the cell that ended the last of those kinds
    std::string iso_text;
    const char* iso_kind = "";
    dataset_values::MonthMemo memo;     // the month of the last date

    bool may_be_number_or_time() const { return number || date || datetime || time || date_or_datetime; }

    // A value that is neither blank nor a missing value, read on line `at`.
    void observe(std::string_view t, int64_t at) {
        any = true;
        double d;
        int64_t day;
        // Up to 15 digits are a whole number, finite, and nothing else.
        const bool whole = dataset_values::small_whole(t, d);
        if (number) {
            if (!whole && !dataset_values::read_cell(t, dataset_values::Kind::Number, d)) {
                number = false;
                text_line = at;
                text.assign(t.substr(0, 64));
            } else if (!is_not_finite(d)) {
                ++numbers;
            }
        }
        const bool was_iso = date || datetime || date_or_datetime || time;
        const char* kind = date ? "dates" : (datetime || date_or_datetime) ? "datetimes" : "times";
        const bool is_date = !whole && (date || date_or_datetime) && memo.parse_date(t, day);
        const bool is_datetime = !whole && (datetime || date_or_datetime) && !is_date && dataset_values::parse_iso_datetime(t, d);
        if (!is_date) date = false;
        if (!is_datetime) datetime = false;
        if (!is_date && !is_datetime) date_or_datetime = false;
        const bool is_time = !whole && time && dataset_values::parse_iso_time(t, d);
        if (!is_time) time = false;
        if (is_date || is_datetime || is_time) ++isos;
        // The cell that turned a column of ISO values into text.
        if (was_iso && !(date || datetime || date_or_datetime || time) && isos > 0) {
            iso_line = at;
            iso_text.assign(t.substr(0, 64));
            iso_kind = kind;
        }
    }
};

// The column's kind from what its values were: numbers, dates, datetimes,
// times, else text.
void settle_kind(Column& c, const Seen& s) {
    c.numeric = true;
    if (!s.any || s.number) {
    } else if (s.date) {
        c.format = "DATE";
        c.format_width = 9;
    } else if (s.datetime || s.date_or_datetime) {
        // Dates among datetimes are their midnights.
        c.format = "DATETIME";
        c.format_width = 18;
    } else if (s.time) {
        c.format = "TIME";
        c.format_width = 8;
    } else {
        c.numeric = false;
        c.length = static_cast<int32_t>(s.longest);
        if (s.numbers > 0) {
            c.text_line = s.text_line;
            c.text_value = s.text;
        } else if (s.iso_line > 0) {
            c.text_line = s.iso_line;
            c.text_value = s.iso_text;
            c.text_kind = s.iso_kind;
        }
    }
}

}  // namespace

namespace {

// What one cell, trimmed and neither blank nor missing, may be read as:
// the kinds a column keeps while each of its values fits them. A column's
// kinds after its values are the AND of its cells' kinds, whatever their
// order (Seen::observe narrows them this way).
enum : uint8_t { kIsNumber = 1, kIsDate = 2, kIsDatetime = 4, kIsDateOrDatetime = 8, kIsTime = 16, kAllKinds = 31 };

// The kinds of a cell among those still wanted (a kind not wanted reads
// as absent); finite tells whether the cell is a finite number.
uint8_t cell_kinds(std::string_view t, uint8_t wanted, dataset_values::MonthMemo& memo, bool& finite) {
    uint8_t k = 0;
    double d;
    finite = false;
    // Up to 15 digits are a whole number, finite, and nothing else.
    if (dataset_values::small_whole(t, d)) {
        finite = (wanted & kIsNumber) != 0;
        return static_cast<uint8_t>(kIsNumber & wanted);
    }
    if ((wanted & kIsNumber) != 0 && dataset_values::read_cell(t, dataset_values::Kind::Number, d)) {
        k |= kIsNumber;
        finite = !is_not_finite(d);
    }
    if ((wanted & (kIsDate | kIsDatetime | kIsDateOrDatetime)) != 0) {
        int64_t day;
        const bool date = memo.parse_date(t, day);
        const bool datetime = !date && dataset_values::parse_iso_datetime(t, d);
        if (date) k |= kIsDate;
        if (datetime) k |= kIsDatetime;
        if (date || datetime) k |= kIsDateOrDatetime;
    }
    if ((wanted & kIsTime) != 0 && dataset_values::parse_iso_time(t, d)) k |= kIsTime;
    return static_cast<uint8_t>(k & wanted);
}

// One column over one range of rows.
struct RangeColumn {
    uint8_t kinds = kAllKinds;  // AND of the kinds of its cells
    bool any = false;           // a cell neither blank nor missing
    uint8_t first_kinds = 0;    // the first such cell: its kinds, line and text
    bool first_finite = false;
    int64_t first_line = 0;
    std::string first_text;
    bool has_text = false;      // the first cell that is not a number
    int64_t text_line = 0;
    std::string text;
    bool has_finite = false;    // a cell that is a finite number
    std::size_t longest = 0;
    dataset_values::MonthMemo memo;        // the month of its last date
    // A column every cell of which so far was a whole number of up to 15
    // digits, or an ISO date: a further such cell changes nothing but the
    // longest length, and is known by that one check.
    enum class Steady : uint8_t { None, Whole, Date };
    Steady steady = Steady::None;
    void settle_steady() {
        if (any && kinds == kIsNumber && has_finite) steady = Steady::Whole;
        else if (any && kinds == (kIsDate | kIsDateOrDatetime) && has_text) steady = Steady::Date;
        else steady = Steady::None;
    }
};

// One range: its rows, its line ends and its columns; doubt when it holds
// anything the merge does not settle. Each on cache lines of its own: the
// threads count their rows in them.
struct alignas(64) RangeResult {
    int64_t rows = 0;
    int64_t newlines = 0;
    bool doubt = false;
    std::vector<RangeColumn> cols;
};

// Reads the rows of [begin, end), which starts at a line start; lines are
// counted from 0 at begin. at_file_end: end is the end of the file.
// fd is shared with the other ranges' threads.
void scan_range(int fd, int64_t begin, int64_t end, bool at_file_end, std::size_t n, RangeResult& out) {
    out.cols.assign(n, RangeColumn{});
    std::vector<char> buf(std::size_t{256} << 10);
    std::size_t pos = 0, fill = 0;
    int64_t next_read = begin;
    std::vector<std::string_view> fields;
    const auto doubt = [&] { out.doubt = true; };
    for (;;) {
        const char* p = buf.data() + pos;
        fields.clear();
        // A plain line is split in one pass; the others are looked at again.
        const char* nl = split_plain_row(p, buf.data() + fill, fields);
        if (nl == nullptr) nl = static_cast<const char*>(std::memchr(p, '\n', fill - pos));
        if (nl == nullptr && next_read < end) {
            // Keep the unread part, grow the buffer when it is full, and read on.
            std::memmove(buf.data(), p, fill - pos);
            fill -= pos;
            pos = 0;
            if (fill == buf.size()) buf.resize(buf.size() * 2);
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(buf.size() - fill), end - next_read);
            const int64_t got = platform::read_at(fd, buf.data() + fill, want, next_read);
            if (got <= 0) return doubt();
            fill += static_cast<std::size_t>(got);
            next_read += got;
            continue;
        }
        if (nl == nullptr && pos == fill) break;
        // A last line without a line end keeps a carriage return it ends
        // in, as the plain reader does.
        if (nl == nullptr && !at_file_end) return doubt();
        if (fields.empty()) {
            // A line end with a quote before it, or a last line without one.
            const char* line_end = nl != nullptr ? nl : buf.data() + fill;
            if (nl != nullptr || std::memchr(p, '"', static_cast<std::size_t>(line_end - p)) != nullptr) return doubt();
            split_plain_line(p, line_end, fields);
        }
        const int64_t at = out.newlines;
        pos = nl != nullptr ? static_cast<std::size_t>(nl + 1 - buf.data()) : fill;
        if (nl != nullptr) ++out.newlines;
        if (fields.size() == 1 && fields[0].empty() && n > 1) continue;  // blank line
        if (fields.size() != n) return doubt();
        ++out.rows;
        for (std::size_t k = 0; k < n; ++k) {
            RangeColumn& c = out.cols[k];
            std::string_view v = fields[k];
            if (c.steady != RangeColumn::Steady::None) {
                double whole;
                int64_t day;
                // Digits alone, or a date without blanks around it.
                const bool same_kind =
                    c.steady == RangeColumn::Steady::Whole
                        ? dataset_values::small_whole(v, whole)
                        : !v.empty() && v.size() <= static_cast<std::size_t>(kMaxCharLength) && v.front() != ' ' &&
                              v.front() != '\t' && v.back() != ' ' && v.back() != '\t' && v.back() != '\r' &&
                              c.memo.parse_date(v, day);
                if (same_kind) {
                    if (v.size() > c.longest) c.longest = v.size();
                    continue;
                }
            }
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            if (v.size() > static_cast<std::size_t>(kMaxCharLength)) return doubt();
            if (v.size() > c.longest) c.longest = v.size();
            // Nothing more to learn from this column's cells but their length.
            if (c.any && c.kinds == 0 && c.has_text && c.has_finite) continue;
            const std::string_view t = dataset_values::trim(v);
            double d;
            if (t.empty() || (t[0] == '.' && dataset_values::read_cell(t, dataset_values::Kind::Number, d) && is_not_finite(d))) continue;
            uint8_t wanted = c.any ? c.kinds : uint8_t{kAllKinds};
            if (!c.has_text) wanted |= kIsNumber;
            bool finite = false;
            const uint8_t k_cell = cell_kinds(t, wanted, c.memo, finite);
            // A column of text takes note of a number in it. Cells that
            // fit one of its ISO kinds are not numbers.
            if (!c.has_finite && (wanted & kIsNumber) == 0 && (c.kinds & k_cell) == 0)
                finite = dataset_values::read_cell(t, dataset_values::Kind::Number, d) && !is_not_finite(d);
            if (!c.any) {
                c.any = true;
                c.first_kinds = k_cell;
                c.first_finite = finite;
                c.first_line = at;
                c.first_text.assign(t.substr(0, 64));
            }
            c.kinds &= k_cell;
            if (finite) c.has_finite = true;
            if ((k_cell & kIsNumber) == 0 && !c.has_text) {
                c.has_text = true;
                c.text_line = at;
                c.text.assign(t.substr(0, 64));
            }
            c.settle_steady();
        }
    }
}

// Start of the first line at or after `at` (a line end at at-1 starts one
// at at); -1 when it cannot be read, `end` when none starts before it.
int64_t line_start_from(int fd, int64_t at, int64_t end) {
    char chunk[4096];
    for (int64_t off = at - 1; off < end;) {
        const int64_t got = platform::read_at(fd, chunk, std::min<int64_t>(sizeof chunk, end - off), off);
        if (got <= 0) return -1;
        if (const auto* nl = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<std::size_t>(got))))
            return off + (nl - chunk) + 1;
        off += got;
    }
    return end;
}

// The ranges' result, when they settle every column exactly.
bool infer_in_ranges(int fd, int64_t data_offset, int64_t data_line, std::size_t n, const InferSplit& split,
                     std::vector<Seen>& seen, int64_t& rows) {
    const int64_t size = platform::file_size(fd);
    const int64_t bytes = size - data_offset;
    int threads = split.threads;
    if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const int64_t min_range = std::max<int64_t>(split.min_range_bytes, 1);
    if (size < 0 || threads < 2 || bytes < 2 * min_range) return false;
    const int64_t parts = std::min<int64_t>(threads, bytes / min_range);
    std::vector<int64_t> cuts{data_offset};
    for (int64_t i = 1; i < parts; ++i) {
        const int64_t cut = line_start_from(fd, data_offset + bytes / parts * i, size);
        if (cut < 0) return false;
        if (cut > cuts.back() && cut < size) cuts.push_back(cut);
    }
    cuts.push_back(size);
    const std::size_t ranges = cuts.size() - 1;
    std::vector<RangeResult> results(ranges);
    std::vector<std::thread> workers;
    const auto work = [&](std::size_t i) { scan_range(fd, cuts[i], cuts[i + 1], i + 1 == ranges, n, results[i]); };
    for (std::size_t i = 1; i < ranges; ++i) {
        try {
            workers.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);  // no thread to be had: read it here
        }
    }
    work(0);
    for (auto& w : workers) w.join();
    rows = 0;
    for (const RangeResult& r : results)
        if (r.doubt) return false;
    // The first line of each range.
    std::vector<int64_t> base(ranges, data_line);
    for (std::size_t i = 1; i < ranges; ++i) base[i] = base[i - 1] + results[i - 1].newlines;
    for (std::size_t k = 0; k < n; ++k) {
        uint8_t kinds = kAllKinds;
        bool any = false, has_finite = false;
        std::size_t longest = 1;
        const RangeColumn* first = nullptr;
        int64_t first_line = 0, text_line = 0;
        const std::string* text = nullptr;
        for (std::size_t i = 0; i < ranges; ++i) {
            const RangeColumn& c = results[i].cols[k];
            kinds &= c.kinds;
            longest = std::max(longest, c.longest);
            has_finite = has_finite || c.has_finite;
            if (c.any && !any) {
                any = true;
                first = &c;
                first_line = base[i] + c.first_line;
            }
            if (c.has_text && text == nullptr) {
                text = &c.text;
                text_line = base[i] + c.text_line;
            }
        }
        Seen& s = seen[k];
        s.any = any;
        s.longest = longest;
        s.number = (kinds & kIsNumber) != 0;
        s.date = (kinds & kIsDate) != 0;
        s.datetime = (kinds & kIsDatetime) != 0;
        s.date_or_datetime = (kinds & kIsDateOrDatetime) != 0;
        s.time = (kinds & kIsTime) != 0;
        if (!any || kinds != 0) continue;
        // A column of text. Its first value settles what the plain pass
        // says of it when that value is text at once (a later number is
        // what tells), or a finite number that is no ISO value (the first
        // value that is not a number tells); anything else is left to the
        // plain pass.
        if (first->first_kinds == 0) {
            s.numbers = has_finite ? 1 : 0;
            s.text_line = first_line;
            s.text = first->first_text;
        } else if (first->first_kinds == kIsNumber && first->first_finite && text != nullptr) {
            s.numbers = 1;
            s.text_line = text_line;
            s.text = *text;
        } else {
            return false;
        }
    }
    for (const RangeResult& r : results) rows += r.rows;
    return true;
}

}  // namespace

bool infer_schema(const std::string& csv_path, Schema& schema, std::string& error, int64_t& line, std::string& column,
                  int64_t& rows) {
    return infer_schema_split(csv_path, schema, error, line, column, rows, InferSplit{});
}

bool infer_schema(int fd, Schema& schema, std::string& error, int64_t& line, std::string& column, int64_t& rows) {
    return infer_schema_split(fd, schema, error, line, column, rows, InferSplit{});
}

bool infer_schema_split(const std::string& csv_path, Schema& schema, std::string& error, int64_t& line,
                        std::string& column, int64_t& rows, const InferSplit& split, bool* split_used) {
    if (split_used != nullptr) *split_used = false;
    line = 0;
    rows = 0;
    column = "-";
    const int fd = platform::open_read(csv_path);
    if (fd < 0) {
        error = platform::last_error_text();
        return false;
    }
    const bool inferred = infer_schema_split(fd, schema, error, line, column, rows, split, split_used);
    platform::close(fd);
    return inferred;
}

bool infer_schema_split(int fd, Schema& schema, std::string& error, int64_t& line, std::string& column, int64_t& rows,
                        const InferSplit& split, bool* split_used) {
    if (split_used != nullptr) *split_used = false;
    line = 0;
    rows = 0;
    column = "-";
    CsvReader r;
    if (!r.open(fd, false, error)) return false;
    schema = Schema{};
    // The column a problem lies in: its name, or #k past the header's last.
    auto column_at = [&](std::size_t k) {
        if (k < schema.columns.size() && !schema.columns[k].name.empty()) return schema.columns[k].name;
        std::string label(1, '#');
        label += std::to_string(k + 1);
        return label;
    };
    const auto first = r.next();
    if (first != CsvReader::Result::Row) {
        error = first == CsvReader::Result::End ? std::string("the file has no header row") : r.error();
        line = 1;
        return false;
    }
    // A file whose columns are separated by semicolons or tabs would read
    // as one column holding whole lines.
    if (r.fields().size() == 1) {
        error = wrong_separator(r.fields()[0]);
        if (!error.empty()) {
            line = 1;
            return false;
        }
    }
    for (const auto f : r.fields()) {
        Column c;
        c.name = std::string(dataset_values::trim(f));
        const std::size_t k = schema.columns.size();
        if (!check_name(c.name, error)) {
            line = 1;
            column = c.name.empty() ? column_at(k) : c.name.substr(0, 32);
            return false;
        }
        if (schema.find(c.name) >= 0) {
            error = "names column " + c.name + " twice";
            line = 1;
            column = c.name;
            return false;
        }
        schema.columns.push_back(std::move(c));
    }
    const std::size_t n = schema.columns.size();
    std::vector<Seen> seen(n);
    if (infer_in_ranges(fd, r.next_offset(), r.next_line(), n, split, seen, rows)) {
        if (split_used != nullptr) *split_used = true;
        for (std::size_t k = 0; k < n; ++k) settle_kind(schema.columns[k], seen[k]);
        schema.finish();
        return true;
    }
    seen.assign(n, Seen{});
    rows = 0;
    // A character column cannot hold a value longer than kMaxCharLength.
    auto too_long = [&](const Seen& s, std::size_t k) {
        if (s.longest <= static_cast<std::size_t>(kMaxCharLength)) return false;
        error = "a value is " + std::to_string(s.longest) + " bytes long, longer than the longest text a column holds (" +
                std::to_string(kMaxCharLength) + " bytes)";
        line = r.row_line();
        column = column_at(k);
        return true;
    };
    for (;;) {
        const auto res = r.next();
        if (res == CsvReader::Result::End) break;
        if (res == CsvReader::Result::Error) {
            error = r.error();
            line = r.row_line();
            column = column_at(r.error_field());
            return false;
        }
        const auto& fs = r.fields();
        if (fs.size() == 1 && fs[0].empty() && n > 1) continue;  // blank line
        if (fs.size() != n) {
            error = "the row has " + fields_text(fs.size()) + " where the header has " + fields_text(n);
            line = r.row_line();
            column = column_at(std::min(fs.size(), n));
            return false;
        }
        ++rows;
        for (std::size_t k = 0; k < n; ++k) {
            Seen& s = seen[k];
            std::string_view v = fs[k];
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            if (v.size() > s.longest) s.longest = v.size();
            double d;
            const std::string_view t = dataset_values::trim(v);
            if (!s.may_be_number_or_time()) {
                if (too_long(s, k)) return false;
                if (s.numbers == 0 && !t.empty() && dataset_values::read_cell(t, dataset_values::Kind::Number, d) && !is_not_finite(d))
                    s.numbers = 1;
                continue;
            }
            if (t.empty() || (t[0] == '.' && dataset_values::read_cell(t, dataset_values::Kind::Number, d) && is_not_finite(d))) continue;
            s.observe(t, r.row_line());
            if (!s.may_be_number_or_time() && too_long(s, k)) return false;
        }
    }
    for (std::size_t k = 0; k < n; ++k) settle_kind(schema.columns[k], seen[k]);
    schema.finish();
    return true;
}

}  // namespace qor::kernel
