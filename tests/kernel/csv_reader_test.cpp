// The CSV reader with rows split ahead on a thread of their own: the rows,
// their places in the file, errors and every seek give what the reader
// that splits them itself gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/dataset/csv.h"
#include "tests/support/support.h"

namespace qor::kernel {
namespace {

// A conversion for the test: blank lines pass, rows of three fields make a
// record of their hash and their first field's length, others a problem.
constexpr std::size_t kRecordSize = 16;

CsvReader::Use convert(const std::vector<std::string_view>& f, uint8_t* rec, std::size_t& column, std::string& problem) {
    if (f.size() == 1 && f[0].empty()) return CsvReader::Use::Skip;
    if (f.size() != 3) {
        column = f.size();
        problem = "fields: " + std::to_string(f.size());
        return CsvReader::Use::Problem;
    }
    uint64_t h = 1469598103934665603u;
    for (const auto field : f) {
        for (const char c : field) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
        h = (h ^ 0xFFu) * 1099511628211u;
    }
    const uint64_t first = f[0].size();
    std::memcpy(rec, &h, 8);
    std::memcpy(rec + 8, &first, 8);
    return CsvReader::Use::Record;
}

// What one next() gave, with the places around it, and what the
// conversion made of the row (done here when the reader does not read
// ahead).
std::string step(CsvReader& r) {
    const auto res = r.next();
    if (res == CsvReader::Result::End) return "end";
    std::ostringstream s;
    if (res == CsvReader::Result::Error) {
        s << "error " << r.error() << " at " << r.row_line() << "/" << r.error_field();
        return s.str();
    }
    CsvReader::Use use;
    uint8_t rec[kRecordSize]{};
    std::size_t column = 0;
    std::string problem;
    if (r.reads_ahead()) {
        EXPECT_TRUE(r.fields().empty());
        use = r.converted();
        if (use == CsvReader::Use::Record) std::memcpy(rec, r.converted_record(), kRecordSize);
        if (use == CsvReader::Use::Problem) {
            column = r.problem_column();
            problem = r.problem();
        }
    } else {
        use = convert(r.fields(), rec, column, problem);
    }
    s << static_cast<int>(use) << " ";
    for (const uint8_t b : rec) s << static_cast<int>(b) << ".";
    s << " " << problem << "/" << column << " " << r.row_line() << "@" << r.row_offset() << " next " << r.next_line() << "@"
      << r.next_offset();
    return s.str();
}

// Rows of several kinds over many blocks: plain ones, quoted fields with
// commas, quotes and line ends, CR-LF line ends, blank lines.
std::string big_file(int rows, const std::string& tail) {
    std::ostringstream s;
    s << "a,b,c\n";
    for (int i = 0; i < rows; ++i) {
        switch (i % 97) {
            case 5: s << i << ",\"x,\"\"y\"\"\nz\"," << i << "\n"; break;
            case 17: s << i << ",crlf," << i << "\r\n"; break;
            case 33: s << "\n"; break;
            case 61: s << i << ",\"\"," << std::string(300, 'w') << "\n"; break;
            case 71: s << i << ",two\n"; break;
            default: s << i << ",v" << i << "," << i << i << "\n"; break;
        }
    }
    s << tail;
    return s.str();
}

// The one-pass split of a plain line against a split written out: random
// lines of commas, quotes, carriage returns and line ends, of every length
// around the 16-byte steps, cut at every limit.
TEST(SplitPlainRow, AgreesWithAPlainSplitAtEveryLimit) {
    uint64_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(seed >> 33);
    };
    const char alphabet[] = {'a', 'b', ',', ',', ' ', '\r', '\n', '"', '7'};
    for (int n = 0; n < 3000; ++n) {
        std::string text(next() % 70, 'x');
        for (char& c : text) {
            const uint32_t r = next() % 100;
            c = r < 80 ? alphabet[r % 5] : alphabet[5 + r % 4];
        }
        // Bytes after the limit are there, as in a buffer, and never read.
        const std::string buffer = text + "\n,\"\n";
        for (std::size_t limit = 0; limit <= text.size(); ++limit) {
            const std::size_t nl = text.find('\n');
            std::vector<std::string> want{"kept"};
            const bool plain = nl < limit && text.find('"') >= nl;
            if (plain) {
                std::string line = text.substr(0, nl);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string field;
                for (const char c : line) {
                    if (c == ',') {
                        want.push_back(field);
                        field.clear();
                    } else {
                        field += c;
                    }
                }
                want.push_back(field);
            }
            std::vector<std::string_view> fields{"kept"};
            const char* end = split_plain_row(buffer.data(), buffer.data() + limit, fields);
            ASSERT_EQ(end, plain ? buffer.data() + nl : nullptr) << text << " " << limit;
            EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), want) << text << " " << limit;
        }
    }
}

class CsvAheadTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::fresh_dir("qor-csv"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& text) {
        const std::string p = (dir_ / "f.csv").string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // A reader past the header, reading ahead or not.
    static void open(CsvReader& r, const std::string& path, bool ahead) {
        std::string error;
        ASSERT_TRUE(r.open(path, error)) << error;
        ASSERT_EQ(r.next(), CsvReader::Result::Row);
        const int64_t offset = r.next_offset(), line = r.next_line();
        if (ahead) r.read_ahead(convert, kRecordSize);
        ASSERT_TRUE(r.seek(offset, line));
        ASSERT_EQ(r.reads_ahead(), ahead);
    }
    std::filesystem::path dir_;
};

TEST_F(CsvAheadTest, ReadingThroughGivesTheSameRowsPlacesAndEnd) {
    for (const std::string& tail : {std::string(), std::string("1,2,3"), std::string("9,\"open\n")}) {
        const std::string path = write(big_file(20000, tail));
        CsvReader plain, ahead;
        open(plain, path, false);
        open(ahead, path, true);
        for (int i = 0;; ++i) {
            const std::string want = step(plain);
            ASSERT_EQ(step(ahead), want) << "row " << i;
            if (want == "end" || want.rfind("error", 0) == 0) {
                EXPECT_EQ(step(ahead), step(plain));  // and it stays there
                break;
            }
        }
    }
}

TEST_F(CsvAheadTest, ASmallFileIsReadWithoutAThread) {
    CsvReader r;
    std::string error;
    ASSERT_TRUE(r.open(write(big_file(100, "")), error)) << error;
    ASSERT_EQ(r.next(), CsvReader::Result::Row);
    r.read_ahead(convert, kRecordSize);
    ASSERT_TRUE(r.seek(r.next_offset(), r.next_line()));
    EXPECT_FALSE(r.reads_ahead());
    ASSERT_EQ(r.next(), CsvReader::Result::Row);
    EXPECT_EQ(r.fields().size(), 3u);
}

TEST_F(CsvAheadTest, SeeksToRowsNearAndFarGiveTheSameRows) {
    const std::string path = write(big_file(30000, ""));
    // The places of all rows, from a plain pass.
    std::vector<std::pair<int64_t, int64_t>> places;
    {
        CsvReader r;
        open(r, path, false);
        while (r.next() == CsvReader::Result::Row) places.emplace_back(r.row_offset(), r.row_line());
    }
    ASSERT_GT(places.size(), 29000u);
    CsvReader plain, ahead;
    open(plain, path, false);
    open(ahead, path, true);
    // Back by one row (a group rewind), a few rows, across block ends, far
    // back and far ahead, and to the place after the last row read.
    uint64_t lcg = 12345;
    std::size_t k = 0;
    for (int round = 0; round < 300; ++round) {
        lcg = lcg * 6364136223846793005u + 1442695040888963407u;
        const int reads = static_cast<int>(lcg >> 60) * 300 + 1;
        for (int i = 0; i < reads && k < places.size(); ++i, ++k) ASSERT_EQ(step(ahead), step(plain)) << round;
        switch (round % 5) {
            case 0: k = k > 0 ? k - 1 : 0; break;
            case 1: k = k > 4100 ? k - 4100 : 0; break;
            case 2: k = static_cast<std::size_t>(lcg >> 33) % places.size(); break;
            case 3: break;  // where it is
            default: k = k > 7 ? k - 7 : 0; break;
        }
        if (k >= places.size()) k = places.size() - 1;
        ASSERT_TRUE(plain.seek(places[k].first, places[k].second));
        ASSERT_TRUE(ahead.seek(places[k].first, places[k].second));
        EXPECT_EQ(ahead.next_offset(), plain.next_offset());
        EXPECT_EQ(ahead.next_line(), plain.next_line());
    }
}

// Records of any size fill whole blocks of the thread: a block holds as
// many as its share of bytes allows (a few of a wide record, one when the
// record is wider than the share, many of an empty one), and records whose
// size is no multiple of 8 are copied as well as the others.
TEST_F(CsvAheadTest, RecordsOfEverySizeReadAsTheyWereMade) {
    const std::string path = write(big_file(6000, ""));
    for (const std::size_t size : {std::size_t{0}, std::size_t{24}, std::size_t{9001}, std::size_t{8192},
                                   std::size_t{70000}}) {
        const auto wide = [size](const std::vector<std::string_view>& f, uint8_t* rec, std::size_t& column,
                                 std::string& problem) {
            uint8_t head[kRecordSize]{};
            const auto use = convert(f, head, column, problem);
            for (std::size_t k = 0; k < size; ++k) rec[k] = static_cast<uint8_t>(head[k % kRecordSize] + k / kRecordSize);
            return use;
        };
        CsvReader plain, ahead;
        open(plain, path, false);
        std::string error;
        ASSERT_TRUE(ahead.open(path, error)) << error;
        ASSERT_EQ(ahead.next(), CsvReader::Result::Row);
        ahead.read_ahead(wide, size);
        ASSERT_TRUE(ahead.seek(plain.next_offset(), plain.next_line()));
        ASSERT_TRUE(ahead.reads_ahead());
        std::vector<uint8_t> want(size);
        for (int row = 0;; ++row) {
            const auto res = plain.next();
            ASSERT_EQ(ahead.next(), res) << size << " row " << row;
            if (res != CsvReader::Result::Row) break;
            std::size_t column = 0;
            std::string problem;
            const auto use = wide(plain.fields(), want.data(), column, problem);
            ASSERT_EQ(ahead.converted(), use) << size << " row " << row;
            if (use == CsvReader::Use::Record && size > 0) {
                ASSERT_EQ(std::memcmp(ahead.converted_record(), want.data(), size), 0) << size << " row " << row;
            }
        }
    }
}

}  // namespace
}  // namespace qor::kernel
