#include "kernel/dataset/csv.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "kernel/dataset/streaming.h"
#include "kernel/platform.h"

namespace qor::kernel {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
}

// Rows split ahead: blocks of rows handed from the thread that reads them
// to the caller, in file order.
struct CsvReader::Ahead {
    // A row, or an error the reader goes on reading after.
    struct Row {
        Result kind = Result::Row;
        Use use = Use::Skip;                      // what convert made of it
        std::size_t first = 0;                    // its error in errors
        int64_t line = 0, offset = 0;             // where it starts
        int64_t next_line = 0, next_offset = 0;   // where the next one starts
    };
    static constexpr std::size_t kRows = 1024;
    static constexpr std::size_t kText = std::size_t{64} << 10;
    // The rows of a block, streamed into place (streaming.h): the caller's
    // thread reads them, and this one writes the block again after.
    class RowList {
    public:
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const Row& back() const { return rows_[count_ - 1]; }
        const Row& operator[](std::size_t k) const { return rows_[k]; }
        const Row* begin() const { return rows_.get(); }
        const Row* end() const { return rows_.get() + count_; }
        void clear() { count_ = 0; }
        // At most kRows rows.
        void push_back(const Row& row) { dataset::stream_copy(&rows_[count_++], &row, sizeof row); }

    private:
        std::unique_ptr<Row[]> rows_ = std::make_unique<Row[]>(kRows);
        std::size_t count_ = 0;
    };
    // Records of record_size bytes, one per row, streamed into place.
    class RecordList {
    public:
        void start(std::size_t record_size) {
            // The rows of a block stop at kText bytes of records.
            const std::size_t room = std::min(kRows, kText / std::max<std::size_t>(record_size, 1) + 1);
            if (record_size != record_size_ || room != room_) {
                records_ = std::make_unique<uint8_t[]>(room * record_size);
                record_size_ = record_size;
                room_ = room;
            }
            count_ = 0;
        }
        std::size_t bytes() const { return count_ * record_size_; }
        const uint8_t* record(std::size_t k) const { return records_.get() + k * record_size_; }
        // A record whose bytes nobody reads (the row is an error).
        void skip() { ++count_; }
        void push_back(const uint8_t* record) { dataset::stream_copy(records_.get() + count_++ * record_size_, record, record_size_); }

    private:
        std::unique_ptr<uint8_t[]> records_;
        std::size_t record_size_ = 0, room_ = 0, count_ = 0;
    };
    struct Block {
        RowList rows;
        std::vector<std::pair<std::string, std::size_t>> errors;   // text and field
        RecordList records;                                         // record_size per row
        // What follows the rows, for good: Row (another block), End, or
        // Error (the file cannot be read on).
        Result last = Result::Row;
        std::string error;
        std::size_t error_field = 0;
        int64_t error_line = 0, error_offset = 0;
    };
    // Blocks read ahead at most; once they are, the thread waits until the
    // caller has taken them down to kRefill, so that each wake-up of
    // either side hands over several blocks.
    static constexpr std::size_t kQueued = 12;
    static constexpr std::size_t kRefill = 4;

    Converter convert;
    std::size_t record_size = 0;
    std::thread worker;
    std::mutex m;
    std::condition_variable filled;   // the caller waits for a block
    std::condition_variable room;     // the thread waits for room
    std::deque<std::unique_ptr<Block>> ready;
    std::vector<std::unique_ptr<Block>> spare;   // blocks read through, for reuse
    bool stop = false;
    // The caller's side.
    std::unique_ptr<Block> cur, prev;
    std::size_t at = 0;   // the next row of cur

    ~Ahead() { halt(); }

    void halt() {
        if (!worker.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        room.notify_all();
        filled.notify_all();
        worker.join();
    }

    // Reads the file at fd from (offset, line) to the end or the first error.
    void run(int fd, int64_t offset, int64_t line) {
        CsvReader r;
        std::string error;
        const bool ok = r.open(fd, false, error) && r.seek(offset, line);
        std::vector<uint8_t> stage;  // a row's record, made here and streamed into the block
        for (bool done = false; !done;) {
            std::unique_ptr<Block> b;
            {
                std::lock_guard<std::mutex> lock(m);
                if (!spare.empty()) {
                    b = std::move(spare.back());
                    spare.pop_back();
                }
            }
            if (b == nullptr) b = std::make_unique<Block>();
            b->rows.clear();
            b->errors.clear();
            b->records.start(record_size);
            b->last = Result::Row;
            if (!ok) {
                b->last = Result::Error;
                b->error = error.empty() ? std::string("the file cannot be positioned") : error;
                b->error_line = line;
                done = true;
            }
            stage.resize(record_size);
            while (!done && b->rows.size() < kRows && b->records.bytes() < kText) {
                const Result res = r.next();
                if (res == Result::Error && !r.io_error_) {
                    b->records.skip();
                    Row row;
                    row.kind = Result::Error;
                    row.first = b->errors.size();
                    row.line = r.row_line();
                    row.offset = r.row_offset();
                    row.next_line = r.next_line();
                    row.next_offset = r.next_offset();
                    b->errors.emplace_back(r.error(), r.error_field());
                    b->rows.push_back(row);
                    continue;
                }
                if (res != Result::Row) {
                    b->last = res;
                    b->error = r.error();
                    b->error_field = r.error_field();
                    b->error_line = r.row_line();
                    b->error_offset = r.row_offset();
                    done = true;
                    break;
                }
                Row row;
                row.line = r.row_line();
                row.offset = r.row_offset();
                row.next_line = r.next_line();
                row.next_offset = r.next_offset();
                std::size_t column = 0;
                std::string problem;
                std::fill(stage.begin(), stage.end(), uint8_t{0});
                row.use = convert(r.fields(), stage.data(), column, problem);
                b->records.push_back(stage.data());
                if (row.use == Use::Problem) {
                    row.first = b->errors.size();
                    b->errors.emplace_back(std::move(problem), column);
                }
                b->rows.push_back(row);
            }
            dataset::stream_fence();
            std::unique_lock<std::mutex> lock(m);
            if (ready.size() >= kQueued) room.wait(lock, [&] { return stop || ready.size() <= kRefill; });
            if (stop) return;
            ready.push_back(std::move(b));
            lock.unlock();
            filled.notify_one();
        }
    }

    void start(int fd, int64_t offset, int64_t line) {
        halt();
        stop = false;
        ready.clear();
        cur.reset();
        prev.reset();
        at = 0;
        worker = std::thread(&Ahead::run, this, fd, offset, line);
    }

    // The next block, waited for.
    void advance() {
        std::unique_lock<std::mutex> lock(m);
        filled.wait(lock, [&] { return !ready.empty(); });
        if (prev != nullptr) spare.push_back(std::move(prev));
        prev = std::move(cur);
        cur = std::move(ready.front());
        ready.pop_front();
        at = 0;
        const bool refill = ready.size() <= kRefill;
        lock.unlock();
        if (refill) room.notify_one();
    }

    // The row of block b that starts at offset (or b's end, past its last
    // row); -1 when none.
    static int64_t find(const Block* b, int64_t offset) {
        if (b == nullptr || b->rows.empty()) return -1;
        if (offset == b->rows.back().next_offset && b->last == Result::Row) return static_cast<int64_t>(b->rows.size());
        const auto it = std::lower_bound(b->rows.begin(), b->rows.end(), offset,
                                         [](const Row& r, int64_t o) { return r.offset < o; });
        if (it == b->rows.end() || it->offset != offset || it->kind != Result::Row) return -1;
        return it - b->rows.begin();
    }
};

CsvReader::CsvReader() = default;
CsvReader::~CsvReader() { close(); }

void CsvReader::read_ahead(Converter convert, std::size_t record_size) {
    // A small file is read through in a moment: no thread for it.
    constexpr int64_t kAheadMinBytes = int64_t{128} << 10;
    if (platform::file_size(fd_) < kAheadMinBytes) return;
    want_ahead_ = true;
    convert_ = std::move(convert);
    record_size_ = record_size;
}

void CsvReader::take_row(std::size_t k) {
    const Ahead::Block& b = *ahead_->cur;
    const Ahead::Row& row = b.rows[k];
    fields_.clear();
    if (row.kind == Result::Error || row.use == Use::Problem) {
        error_ = b.errors[row.first].first;
        error_field_ = b.errors[row.first].second;
    }
    use_ = row.use;
    record_ = b.records.record(k);
    row_line_ = row.line;
    row_offset_ = row.offset;
    ahead_line_ = row.next_line;
    ahead_offset_ = row.next_offset;
}

CsvReader::Result CsvReader::next_ahead() {
    Ahead& a = *ahead_;
    for (;;) {
        if (a.cur != nullptr && a.at < a.cur->rows.size()) {
            take_row(a.at);
            return a.cur->rows[a.at++].kind;
        }
        if (a.cur != nullptr && a.cur->last != Result::Row) {
            fields_.clear();
            error_ = a.cur->error;
            error_field_ = a.cur->error_field;
            if (a.cur->last == Result::Error) {
                row_line_ = a.cur->error_line;
                row_offset_ = a.cur->error_offset;
            }
            return a.cur->last;
        }
        a.advance();
    }
}

void CsvReader::seek_ahead(int64_t offset, int64_t line) {
    Ahead& a = *ahead_;
    ahead_offset_ = offset;
    ahead_line_ = line;
    // A row of the block being read, or of the one before it.
    if (const int64_t k = Ahead::find(a.cur.get(), offset); k >= 0) {
        a.at = static_cast<std::size_t>(k);
        return;
    }
    if (const int64_t k = Ahead::find(a.prev.get(), offset); k >= 0) {
        {
            std::lock_guard<std::mutex> lock(a.m);
            a.ready.push_front(std::move(a.cur));
        }
        a.cur = std::move(a.prev);
        a.at = static_cast<std::size_t>(k);
        return;
    }
    a.start(fd_, offset, line);
}

bool CsvReader::open(const std::string& path, std::string& error) {
    close();
    const int fd = platform::open_read(path);
    if (fd < 0) {
        error = platform::last_error_text();
        return false;
    }
    return open(fd, true, error);
}

bool CsvReader::open(int fd, bool own, std::string& error) {
    close();
    if (fd < 0) {
        error = "the file is not open";
        return false;
    }
    fd_ = fd;
    own_fd_ = own;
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
    ahead_.reset();
    want_ahead_ = false;
    if (own_fd_) platform::close(fd_);
    fd_ = -1;
    own_fd_ = false;
    std::vector<char>().swap(buf_);
    std::string().swap(row_);
    pos_ = end_ = 0;
}

bool CsvReader::fill() {
    if (fd_ < 0 || io_error_) return false;
    file_offset_ += static_cast<int64_t>(end_);
    pos_ = end_ = 0;
    const int64_t n = platform::read_at(fd_, buf_.data(), static_cast<int64_t>(buf_.size()), file_offset_);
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
    if (want_ahead_ && ahead_ == nullptr) {
        auto a = std::make_unique<Ahead>();
        a->convert = convert_;
        a->record_size = record_size_;
        try {
            a->start(fd_, offset, line);
            ahead_ = std::move(a);
        } catch (const std::system_error&) {
            want_ahead_ = false;  // no thread to be had: rows are read here
        }
        if (ahead_ != nullptr) {
            ahead_offset_ = offset;
            ahead_line_ = line;
            return true;
        }
    } else if (ahead_ != nullptr) {
        try {
            seek_ahead(offset, line);
            return true;
        } catch (const std::system_error&) {
            ahead_.reset();
            want_ahead_ = false;
        }
    }
    if (offset >= file_offset_ && offset <= file_offset_ + static_cast<int64_t>(end_)) {
        pos_ = static_cast<std::size_t>(offset - file_offset_);
    } else {
        file_offset_ = offset;
        pos_ = end_ = 0;
    }
    line_ = line;
    return true;
}

CsvReader::Result CsvReader::next() {
    if (ahead_ != nullptr) return next_ahead();
    row_.clear();
    spans_.clear();
    fields_.clear();
    // A whole line in the buffer without quotes: its fields are the text
    // between its commas, viewed where they lie.
    if (pos_ < end_) {
        const char* p = buf_.data() + pos_;
        const char* e = buf_.data() + end_;
        if (const char* nl = split_plain_row(p, e, fields_)) {
            row_line_ = line_;
            row_offset_ = next_offset();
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

char* csv_field_chars(std::string_view v, char* out) {
    bool quote = !v.empty() && (v.front() == ' ' || v.back() == ' ');
    for (const char c : v) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        std::memcpy(out, v.data(), v.size());
        return out + v.size();
    }
    *out++ = '"';
    for (const char c : v) {
        if (c == '"') *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

void csv_field(std::string& out, std::string_view v) {
    const std::size_t at = out.size();
    out.resize(at + 2 * v.size() + 2);
    out.resize(static_cast<std::size_t>(csv_field_chars(v, out.data() + at) - out.data()));
}

}  // namespace qor::kernel
