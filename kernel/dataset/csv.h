// Streaming reader and field writer of RFC 4180 files (comma-separated,
// double quotes, CRLF or LF line ends, quoted fields may span lines).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::kernel {

class CsvReader {
public:
    CsvReader() = default;
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    bool open(const std::string& path, std::string& error);
    void close();
    bool is_open() const { return fd_ >= 0; }

    enum class Result { Row, End, Error };
    // Reads the next row. The fields stay valid until the next call.
    Result next();
    const std::vector<std::string_view>& fields() const { return fields_; }
    // Line (1-based) and byte offset where the row just read starts.
    int64_t row_line() const { return row_line_; }
    int64_t row_offset() const { return row_offset_; }
    // Line and offset where the next row starts.
    int64_t next_line() const { return line_; }
    int64_t next_offset() const { return file_offset_ + static_cast<int64_t>(pos_); }
    // Positions at a row start found earlier.
    bool seek(int64_t offset, int64_t line);
    const std::string& error() const { return error_; }
    // Field (0-based) at which the last error arose.
    std::size_t error_field() const { return error_field_; }

private:
    bool fill();
    int peek();
    int get();

    int fd_ = -1;
    std::string path_;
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
};

// "1 field", "3 fields".
inline std::string fields_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " field" : " fields"); }

// Appends one field, quoted when it must be.
void csv_field(std::string& out, std::string_view value);

}  // namespace qor::kernel
