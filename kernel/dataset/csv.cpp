#include "kernel/dataset/csv.h"

#include <cerrno>
#include <cstring>

#include "kernel/platform.h"

namespace qor::kernel {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
}

CsvReader::~CsvReader() { close(); }

bool CsvReader::open(const std::string& path, std::string& error) {
    close();
    fd_ = platform::open_read(path);
    if (fd_ < 0) {
        error = platform::last_error_text();
        return false;
    }
    path_ = path;
    // Small files get a buffer of their own size.
    std::size_t size = kBufferSize;
    if (const int64_t bytes = platform::file_size(fd_); bytes >= 0 && static_cast<uint64_t>(bytes) < kBufferSize)
        size = static_cast<std::size_t>(bytes) + 1;
    buf_.assign(size, 0);
    pos_ = end_ = 0;
    file_offset_ = 0;
    line_ = 1;
    io_error_ = false;
    // A byte-order mark (as spreadsheet programs write) is not part of the
    // first column's name.
    if (fill() && end_ >= 3 && static_cast<unsigned char>(buf_[0]) == 0xEF &&
        static_cast<unsigned char>(buf_[1]) == 0xBB && static_cast<unsigned char>(buf_[2]) == 0xBF)
        pos_ = 3;
    if (io_error_) {
        error = error_;
        close();
        return false;
    }
    // A file saved as UTF-16 would read as columns of stray bytes.
    if (end_ >= 2 && ((static_cast<unsigned char>(buf_[0]) == 0xFF && static_cast<unsigned char>(buf_[1]) == 0xFE) ||
                      (static_cast<unsigned char>(buf_[0]) == 0xFE && static_cast<unsigned char>(buf_[1]) == 0xFF))) {
        error = "the file is in UTF-16; save it as UTF-8";
        close();
        return false;
    }
    // A file whose lines end in CR alone would read as one header line
    // holding every row: a CR before the first line feed that is not
    // directly followed by it.
    const std::string_view head(buf_.data() + pos_, end_ - pos_);
    const std::size_t cr = head.find('\r');
    if (cr != std::string_view::npos && cr + 1 < head.size() && head[cr + 1] != '\n' && cr < head.find('\n')) {
        error = "the lines end in a carriage return alone; save the file with LF or CRLF line ends";
        close();
        return false;
    }
    return true;
}

void CsvReader::close() {
    platform::close(fd_);
    fd_ = -1;
    std::vector<char>().swap(buf_);
    std::string().swap(row_);
    pos_ = end_ = 0;
}

bool CsvReader::fill() {
    if (fd_ < 0 || io_error_) return false;
    file_offset_ += static_cast<int64_t>(end_);
    pos_ = end_ = 0;
    const int64_t n = platform::read(fd_, buf_.data(), static_cast<int64_t>(buf_.size()));
    if (n < 0) {
        io_error_ = true;
        error_ = "read error: " + platform::last_error_text();
        return false;
    }
    end_ = static_cast<std::size_t>(n);
    return n > 0;
}

inline int CsvReader::peek() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
}

inline int CsvReader::get() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
}

bool CsvReader::seek(int64_t offset, int64_t line) {
    if (fd_ < 0) return false;
    error_.clear();
    io_error_ = false;
    if (offset >= file_offset_ && offset <= file_offset_ + static_cast<int64_t>(end_)) {
        pos_ = static_cast<std::size_t>(offset - file_offset_);
    } else {
        if (!platform::seek(fd_, offset)) return false;
        file_offset_ = offset;
        pos_ = end_ = 0;
    }
    line_ = line;
    return true;
}

CsvReader::Result CsvReader::next() {
    row_.clear();
    spans_.clear();
    fields_.clear();
    // A whole line in the buffer without quotes: its fields are the text
    // between its commas, viewed where they lie.
    if (pos_ < end_) {
        const char* p = buf_.data() + pos_;
        const char* e = buf_.data() + end_;
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
        if (nl != nullptr && std::memchr(p, '"', static_cast<std::size_t>(nl - p)) == nullptr) {
            row_line_ = line_;
            row_offset_ = next_offset();
            const char* text_end = nl > p && nl[-1] == '\r' ? nl - 1 : nl;
            for (const char* f = p;;) {
                const auto* comma = static_cast<const char*>(std::memchr(f, ',', static_cast<std::size_t>(text_end - f)));
                const char* field_end = comma != nullptr ? comma : text_end;
                fields_.emplace_back(f, static_cast<std::size_t>(field_end - f));
                if (comma == nullptr) break;
                f = comma + 1;
            }
            pos_ = static_cast<std::size_t>(nl + 1 - buf_.data());
            ++line_;
            return Result::Row;
        }
    }
    if (peek() < 0) return io_error_ ? Result::Error : Result::End;
    row_line_ = line_;
    row_offset_ = next_offset();
    std::size_t start = 0;
    for (;;) {
        int c = peek();
        if (c == '"') {
            get();
            for (;;) {
                c = get();
                if (c < 0) {
                    error_ = io_error_ ? error_ : "a quoted field is not closed";
                    error_field_ = spans_.size();
                    return Result::Error;
                }
                if (c == '"') {
                    if (peek() == '"') {
                        get();
                        row_.push_back('"');
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line_;
                row_.push_back(static_cast<char>(c));
            }
            c = peek();
            if (c == '\r') {
                get();
                c = peek();
                if (c != '\n' && c >= 0) {
                    error_ = "a closing quote is followed by other characters";
                    error_field_ = spans_.size();
                    return Result::Error;
                }
            }
            if (c != ',' && c != '\n' && c >= 0) {
                error_ = "a closing quote is followed by other characters";
                error_field_ = spans_.size();
                return Result::Error;
            }
        } else {
            // Unquoted: copy up to the next comma or line end in one go.
            for (;;) {
                if (pos_ == end_ && !fill()) break;
                const char* p = buf_.data() + pos_;
                const char* e = buf_.data() + end_;
                const char* q = p;
                while (q != e && *q != ',' && *q != '\n') ++q;
                row_.append(p, q);
                pos_ += static_cast<std::size_t>(q - p);
                if (q != e) break;
            }
            if (!row_.empty() && row_.size() > start && row_.back() == '\r' && peek() == '\n') row_.pop_back();
        }
        spans_.emplace_back(start, row_.size() - start);
        start = row_.size();
        c = get();
        if (c == ',') continue;
        if (c == '\n') ++line_;
        if (c < 0 && io_error_) return Result::Error;
        break;
    }
    fields_.reserve(spans_.size());
    for (const auto& [b, n] : spans_) fields_.emplace_back(row_.data() + b, n);
    return Result::Row;
}

void csv_field(std::string& out, std::string_view v) {
    bool quote = !v.empty() && (v.front() == ' ' || v.back() == ' ');
    for (const char c : v) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(v);
        return;
    }
    out.push_back('"');
    for (const char c : v) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace qor::kernel
