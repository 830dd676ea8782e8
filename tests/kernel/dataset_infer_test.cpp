// Column inference in ranges read side by side: on every file the result,
// the message and its line are those of the one plain pass, and the ranges'
// result is taken wherever it can be settled exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/dataset/infer.h"
#include "tests/support/support.h"

namespace qor::kernel {
namespace {

// Everything infer_schema_split reports for one file. split records whether the ranges settled the
// result instead of the plain pass.
struct Outcome {
    bool ok = false;
    std::string error, column;
    int64_t line = 0, rows = 0;
    Schema schema;
    bool split = false;
};

// Runs inference with the given thread count and smallest range size in bytes. One thread is the
// plain pass that every other run is compared with.
Outcome infer(const std::string& path, int threads, int64_t min_range) {
    Outcome o;
    InferSplit split;
    split.threads = threads;
    split.min_range_bytes = min_range;
    o.ok = infer_schema_split(path, o.schema, o.error, o.line, o.column, o.rows, split, &o.split);
    return o;
}

// Everything a reader of the schema or of the messages sees.
std::string describe(const Outcome& o) {
    std::ostringstream s;
    s << (o.ok ? "ok" : "failed") << " error=" << o.error << " line=" << o.line << " column=" << o.column << " rows=" << o.rows
      << "\n";
    // A failed inference carries no meaningful schema, so only the message fields are compared.
    if (!o.ok) return s.str();
    for (const Column& c : o.schema.columns)
        s << c.name << (c.numeric ? " num " : " char ") << c.length << " " << c.format << " " << c.format_width << " text@"
          << c.text_line << "=" << c.text_value << " kind=" << c.text_kind << "\n";
    return s.str();
}

struct Case {
    const char* name;
    std::string text;
    bool split_taken;  // the ranges settle it (else the plain pass runs)
};

// Rows of one width: "0001,2020-01-01,007" and so on.
std::string fixed_rows(int rows, int bad_row = -1, const char* bad = "") {
    std::string s = "id,date,y\n";
    char line[64];
    for (int i = 0; i < rows; ++i) {
        // bad_row's line takes that row's place instead of adding one, so the row count stays
        // rows. The cases pass 20-byte lines here so that every later row keeps its offset.
        if (i == bad_row) {
            s += bad;
            continue;
        }
        // Each row is exactly 20 bytes (4+1+10+1+3+1) after the 10-byte header, so row i starts at
        // byte 10 + 20*i. Ids run i/10, months i%12+1 and days i%28+1, so every generated date is
        // valid.
        std::snprintf(line, sizeof line, "%04d,2020-%02d-%02d,%03d\n", i / 10, i % 12 + 1, i % 28 + 1, i * 37 % 1000);
        s += line;
    }
    return s;
}

// Puts a carriage return before every line feed, turning each line end into CRLF.
std::string with_crlf(std::string s) {
    std::string out;
    for (const char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::vector<Case> cases() {
    std::vector<Case> v;
    // The third field says whether a run at two threads with one-byte ranges must report that the
    // ranges settled the result. Where it is false, the plain pass runs, and the result must still
    // be the same.
    v.push_back({"clean", fixed_rows(200), true});
    v.push_back({"crlf", with_crlf(fixed_rows(200)), true});
    // The bad rows all keep the row width, so that with two ranges row 100
    // is the first of the second one.
    v.push_back({"text_early", fixed_rows(200, 2, "0000,2020-01-03,abc\n"), true});
    v.push_back({"text_late", fixed_rows(200, 199, "0019,2020-08-20,abc\n"), true});
    v.push_back({"text_range_first", fixed_rows(200, 100, "0010,2020-05-05,abc\n"), true});
    v.push_back({"text_range_last", fixed_rows(200, 99, "0009,2020-04-28,abc\n"), true});
    // 30 February is no date, so column 2 stops being a date late in the file, and this case
    // expects the fallback to the plain pass.
    v.push_back({"date_turns_text", fixed_rows(200, 150, "0015,2020-02-30,123\n"), false});
    v.push_back({"date_then_number", fixed_rows(200, 120, "0012,20200101  ,123\n"), false});
    v.push_back({"date_then_datetime", fixed_rows(200, 180, "0018,2020-01-01T10:00:00,123\n"), true});
    // Cells that a column of whole numbers or of dates meets after a run
    // of its own kind: other numbers, and dates with blanks about them.
    v.push_back({"whole_then_signed", fixed_rows(200, 120, "0012,2020-01-01,-12\n"), true});
    v.push_back({"whole_then_decimal", fixed_rows(200, 121, "0012,2020-01-01,7.5\n"), true});
    v.push_back({"whole_then_exponent", fixed_rows(200, 122, "0012,2020-01-01,1e2\n"), true});
    v.push_back({"whole_then_sixteen_digits", fixed_rows(200, 123, "0012,2020-01-01,1234567890123456\n"), true});
    v.push_back({"whole_then_blank_after", fixed_rows(200, 124, "0012,2020-01-01,12 \n"), true});
    v.push_back({"date_then_tab_before", fixed_rows(200, 125, "0012,\t2020-03-04,56\n"), true});
    v.push_back({"date_then_blank_after", fixed_rows(200, 126, "0012,2020-03-04 ,56\n"), true});
    v.push_back({"quote", fixed_rows(200, 130, "0013,\"2020-01-01\",123\n"), false});
    v.push_back({"quote_spanning_lines", fixed_rows(200, 60, "0006,2020-01-01,\"1\n2\"\n"), false});
    v.push_back({"open_quote", fixed_rows(200, 170, "0017,2020-01-01,\"12\n"), false});
    v.push_back({"wrong_field_count", fixed_rows(200, 140, "0014,2020-01-01,1,2\n"), false});
    v.push_back({"too_few_fields", fixed_rows(200, 30, "0014\n"), false});
    // substr(10) drops the header of each later block. The file is one header and 60+60+80 rows,
    // with blank lines (one ending in CRLF) between the blocks.
    v.push_back({"blank_lines", fixed_rows(60) + "\n\n" + fixed_rows(60).substr(10) + "\r\n" + fixed_rows(80).substr(10), true});
    v.push_back({"blank_lines_then_text", "id,date,y\n\n\r\n\n" + fixed_rows(200, 150, "0015,2020-01-01,xyz\n").substr(10), true});
    {
        std::string two = fixed_rows(200, 40, "0004,2020-01-01,n/a\n");
        // With the 10-byte header and 20-byte rows, 10 + 170*20 is where row 170 starts. A second
        // stray text therefore replaces that row in place.
        two.replace(10 + 170 * 20, 20, "0017,2020-01-01,bad\n");
        v.push_back({"two_stray_texts", two, true});
    }
    // The last line has no line end, or only a carriage return in the next case, and must still
    // count as a row.
    v.push_back({"no_final_line_end", fixed_rows(200) + "0099,2020-01-01,5", true});
    v.push_back({"no_final_line_end_cr", fixed_rows(200) + "0099,2020-01-01,5\r", true});
    v.push_back({"missing_values", fixed_rows(100, 50, "    ,.       ,.A \n") + fixed_rows(100).substr(10), true});
    {
        // A text column whose first value is text, with and without a
        // number later; a column of missing values only; times.
        std::string a = "code,none,t,x\n", b = a;
        for (int i = 0; i < 300; ++i) {
            char row[64];
            // Column t holds times 00:15 through 23:15, and column none holds only the period. In
            // b, row 250's code is the bare number 17, in a column whose values start with text.
            std::snprintf(row, sizeof row, "C%d,.,%02d:15,x\n", i, i % 24);
            a += row;
            b += i == 250 ? "17,.,10:00,x\n" : row;
        }
        v.push_back({"text_columns", a, true});
        v.push_back({"text_then_number", b, true});
    }
    {
        std::string s = "id,name\n";
        for (int i = 0; i < 100; ++i) s += std::to_string(i) + ",n" + std::to_string(i) + "\n";
        std::string too_long = s, long_ok = s;
        // substr(8) drops the 8-byte header "id,name\n". A 40000-byte value is expected to fail
        // inference, while 3000 bytes followed by trailing blanks passes.
        too_long.append("7,").append(40000, 'x').append("\n").append(s.substr(8));
        long_ok.append("7,").append(3000, 'x').append("   \n").append(s.substr(8));
        v.push_back({"too_long_value", too_long, false});
        v.push_back({"long_value_ok", long_ok, true});
    }
    {
        // Numbers, then a stray text: which value turned the column.
        std::string s = "n,m\n";
        for (int i = 0; i < 200; ++i) {
            s += i == 0 ? std::string(".") : std::to_string(i);
            s += ',';
            s += i == 133 ? "n/a\n" : "1e3\n";
        }
        v.push_back({"numbers_then_text", s, true});
    }
    v.push_back({"one_column_empty_rows", "a\n1\n\n2\n\n3\n4\n5\n6\n7\n8\n9\n", true});
    return v;
}

class InferSplitTest : public ::testing::Test {
protected:
    // Each test gets its own fresh folder, which is removed with everything in it afterwards.
    void SetUp() override { dir_ = testsupport::fresh_dir("qor-infer"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = (dir_ / (name + ".csv")).string();
        // Written in binary mode so that the CRLF cases keep their bytes exactly as built.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::filesystem::path dir_;
};

TEST_F(InferSplitTest, RangesGiveWhatThePlainPassGives) {
    for (const Case& c : cases()) {
        const std::string path = write(c.name, c.text);
        // One thread with one-byte ranges is the plain pass, which must never report a split.
        const Outcome plain = infer(path, 1, 1);
        EXPECT_FALSE(plain.split);
        // Every combination of thread count and smallest range must describe the same result as
        // the plain pass, down to the message and its line. The split flag itself is checked only
        // at two threads with one-byte ranges.
        for (const int threads : {2, 3, 8})
            for (const int64_t min_range : {int64_t{1}, int64_t{40}, int64_t{700}}) {
                const Outcome split = infer(path, threads, min_range);
                EXPECT_EQ(describe(split), describe(plain)) << c.name << " threads " << threads << " range " << min_range;
                if (threads == 2 && min_range == 1) {
                    EXPECT_EQ(split.split, c.split_taken) << c.name;
                }
            }
    }
}

TEST_F(InferSplitTest, PlainResultsOfTheTableAreTheExpectedOnes) {
    // Independent checks of a few outcomes the comparison relies on.
    const auto v = cases();
    // Writes the named case to a file and infers it with two threads. An unknown name gives a
    // default Outcome, whose ok is false.
    const auto find = [&](const std::string& name) {
        for (const Case& c : v)
            if (c.name == name) return infer(write(name, c.text), 2, 1);
        return Outcome{};
    };
    const Outcome clean = find("clean");
    ASSERT_TRUE(clean.ok);
    EXPECT_EQ(clean.rows, 200);
    EXPECT_EQ(clean.schema.columns[1].format, "DATE");
    EXPECT_TRUE(clean.schema.columns[2].numeric);
    const Outcome edge = find("text_range_first");
    ASSERT_TRUE(edge.ok);
    EXPECT_FALSE(edge.schema.columns[2].numeric);
    EXPECT_EQ(edge.schema.columns[2].text_line, 102);  // the header is line 1, row 0 line 2
    EXPECT_EQ(edge.schema.columns[2].text_value, "abc");
    const Outcome blank = find("blank_lines");
    EXPECT_EQ(blank.rows, 60 + 60 + 80);
    const Outcome count = find("wrong_field_count");
    EXPECT_FALSE(count.ok);
    EXPECT_EQ(count.line, 142);
    const Outcome later = find("text_then_number");
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(later.schema.columns[0].text_line, 2);
    EXPECT_EQ(later.schema.columns[0].text_value, "C0");
    EXPECT_EQ(later.schema.columns[2].format, "TIME");
    const Outcome none = find("text_columns");
    EXPECT_EQ(none.schema.columns[0].text_line, 0);  // no number among the codes: nothing to say
    EXPECT_TRUE(none.schema.columns[1].numeric);
    EXPECT_EQ(none.schema.columns[1].format, "");
    const Outcome stray = find("numbers_then_text");
    EXPECT_EQ(stray.schema.columns[1].text_line, 2 + 133);
    EXPECT_EQ(stray.schema.columns[1].text_value, "n/a");
}

TEST_F(InferSplitTest, AFileSmallerThanTwoRangesIsReadInOnePass) {
    // 50 rows of 20 bytes plus the header make 1010 bytes, far below one range of 4 << 20 bytes.
    // Eight threads therefore still read the file in one pass.
    const Outcome o = infer(write("small", fixed_rows(50)), 8, int64_t{4} << 20);
    ASSERT_TRUE(o.ok);
    EXPECT_FALSE(o.split);
    EXPECT_EQ(o.rows, 50);
}

}  // namespace
}  // namespace qor::kernel
