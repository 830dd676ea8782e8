// Streaming reader and field writer of RFC 4180 files (comma-separated,
// double quotes, CRLF or LF line ends, quoted fields may span lines).
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::kernel {

class CsvReader {
public:
    CsvReader();
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    bool open(const std::string& path, std::string& error);
    // Reads the file open at fd, from its start; the reader closes fd when
    // `own` says so, and otherwise the caller keeps it open until the
    // reader is closed. Every read names its offset, so readers on other
    // threads (the read-ahead one among them) may share the descriptor.
    bool open(int fd, bool own, std::string& error);
    // The descriptor read (-1 when closed).
    int descriptor() const { return fd_; }
    void close();

    enum class Result { Row, End, Error };
    // Reads the next row. The fields stay valid until the next call.
    Result next();
    const std::vector<std::string_view>& fields() const { return fields_; }
    // Line (1-based) and byte offset where the row just read starts.
    int64_t row_line() const { return row_line_; }
    int64_t row_offset() const { return row_offset_; }
    // Line and offset where the next row starts.
    int64_t next_line() const { return ahead_ ? ahead_line_ : line_; }
    int64_t next_offset() const { return ahead_ ? ahead_offset_ : file_offset_ + static_cast<int64_t>(pos_); }
    // Positions at a row start found earlier.
    bool seek(int64_t offset, int64_t line);
    // What a row becomes: a record, nothing (a blank line) or a problem in
    // a column (its index) told in words.
    enum class Use { Record, Skip, Problem };
    using Converter = std::function<Use(const std::vector<std::string_view>& fields, uint8_t* record,
                                        std::size_t& column, std::string& problem)>;
    // From the next seek on, rows are split and converted on a thread of
    // their own, a few thousand ahead of the caller; next() and the
    // positions give what they give without it, and after a row the
    // converted() accessors tell what convert made of it (fields() stays
    // empty). Seeks to a row read lately cost nothing; others start the
    // thread afresh there. convert must depend on the fields alone. Files
    // below 128 KiB are read as before.
    void read_ahead(Converter convert, std::size_t record_size);
    bool reads_ahead() const { return ahead_ != nullptr; }
    Use converted() const { return use_; }
    const uint8_t* converted_record() const { return record_; }
    std::size_t problem_column() const { return error_field_; }
    const std::string& problem() const { return error_; }
    const std::string& error() const { return error_; }
    // Field (0-based) at which the last error arose.
    std::size_t error_field() const { return error_field_; }

private:
    bool fill();
    int peek();
    int get();
    struct Ahead;
    Result next_ahead();
    void seek_ahead(int64_t offset, int64_t line);
    void take_row(std::size_t row);

    int fd_ = -1;
    bool own_fd_ = false;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    int64_t file_offset_ = 0;   // file offset of buf_[0]
    int64_t line_ = 1;
    int64_t row_line_ = 0, row_offset_ = 0;
    std::string row_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    std::vector<std::string_view> fields_;
    std::string error_;
    std::size_t error_field_ = 0;
    bool io_error_ = false;
    bool want_ahead_ = false;
    Converter convert_;
    std::size_t record_size_ = 0;
    Use use_ = Use::Skip;
    const uint8_t* record_ = nullptr;
    std::unique_ptr<Ahead> ahead_;
    int64_t ahead_offset_ = 0, ahead_line_ = 1;   // where the next row starts
};

// "1 field", "3 fields".
// Appends the fields of a line that holds no double quote, [begin, end)
// without its line end: the text between commas.
inline void split_plain_line(const char* begin, const char* end, std::vector<std::string_view>& fields) {
    for (const char* f = begin;;) {
        const auto* comma = static_cast<const char*>(std::memchr(f, ',', static_cast<std::size_t>(end - f)));
        const char* field_end = comma != nullptr ? comma : end;
        fields.emplace_back(f, static_cast<std::size_t>(field_end - f));
        if (comma == nullptr) return;
        f = comma + 1;
    }
}

// The line at p, when it holds no double quote and ends before limit: its
// fields (as split_plain_line gives them, a carriage return before the line
// end left out) are appended to `fields`, and its line end is returned.
// Otherwise nullptr, with `fields` as they were. One pass over the line, 16
// bytes at a time, looking for the line end, the commas and quotes together.
inline const char* split_plain_row(const char* p, const char* limit, std::vector<std::string_view>& fields) {
    const std::size_t had = fields.size();
    const char* field = p;
    const char* q = p;
    const auto line_end = [&](const char* nl) {
        fields.emplace_back(field, static_cast<std::size_t>(nl - field));
        if (nl > p && nl[-1] == '\r') fields.back().remove_suffix(1);
        return nl;
    };
    const auto refuse = [&]() -> const char* {
        fields.resize(had);
        return nullptr;
    };
    const __m128i comma = _mm_set1_epi8(','), newline = _mm_set1_epi8('\n'), quote = _mm_set1_epi8('"');
    for (; limit - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        auto commas = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
        const auto ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
        auto quotes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
        if (ends != 0) {
            const uint32_t before = (ends & (0u - ends)) - 1;  // the bytes before the line end
            commas &= before;
            quotes &= before;
        }
        if (quotes != 0) return refuse();
        for (; commas != 0; commas &= commas - 1) {
            const char* c = q + std::countr_zero(commas);
            fields.emplace_back(field, static_cast<std::size_t>(c - field));
            field = c + 1;
        }
        if (ends != 0) return line_end(q + std::countr_zero(ends));
    }
    for (; q < limit; ++q) {
        if (*q == ',') {
            fields.emplace_back(field, static_cast<std::size_t>(q - field));
            field = q + 1;
        } else if (*q == '\n') {
            return line_end(q);
        } else if (*q == '"') {
            return refuse();
        }
    }
    return refuse();
}

inline std::string fields_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " field" : " fields"); }

// Appends one field, quoted when it must be.
void csv_field(std::string& out, std::string_view value);
// The same at out, which has room for 2 * value.size() + 2 bytes; returns
// the end of the field.
char* csv_field_chars(std::string_view value, char* out);

}  // namespace qor::kernel
