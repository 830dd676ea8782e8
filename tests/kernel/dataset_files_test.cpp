// Data-set files: column inference of CSV files without a sidecar, and the
// messages that name file, line and column for bad input.
#include <cerrno>
#include <cstring>
#include <limits>

#include "kernel/dataset/schema.h"
#include "kernel/dataset/values.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

// The parts of a variable's description that inference decides, copied out so that tests can
// compare them with plain values.
struct Inferred {
    int32_t type;
    int32_t length;
    std::string format;
};

// Reads variable var, numbered from 1, through host_var_info and copies its type, length and
// format name. The name is taken as a pointer plus its stated length, not up to a terminator.
Inferred column(HostDataSet* h, int32_t var) {
    HostVarDesc* d = nullptr;
    EXPECT_EQ(host::host_var_info(h, var, &d), 0);
    return {d->type, d->length, std::string(d->format_name, static_cast<size_t>(d->format_name_length))};
}

TEST_F(DataSetTest, ColumnsAreInferredFromTheValues) {
    // Each column mixes kinds on purpose. num has a plain missing "." and a special missing ".A".
    // empty holds only blanks and missing markers. mixed holds a date, a number and text, so only
    // character fits it, 10 bytes for its longest value 2024-03-01. text is 11 bytes for "longer
    // text".
    write_file("inf.csv",
               "num,text,date,dt,time,empty,mixed\n"
               "1.5,abc,2024-03-01,2024-03-01T10:00:00,10:30,,2024-03-01\n"
               ".,longer text,.,.,.,.,12\n"
               "-2e3,x,2024-02-29,2024-03-01 23:59:59,23:59:59,,x\n"
               ".A,,,,,._,\n");
    HostDataSet* h = open_in("inf");
    ASSERT_NE(h, nullptr);
    // The expected description for each variable number. Date, datetime and time columns are
    // numeric with 8 bytes and differ only in format name. A column of nothing but missing values
    // stays numeric with no format.
    const std::vector<std::pair<int32_t, Inferred>> want = {
        {1, {kVarNumeric, 8, ""}},     {2, {kVarCharacter, 11, ""}},    {3, {kVarNumeric, 8, "DATE"}},
        {4, {kVarNumeric, 8, "DATETIME"}}, {5, {kVarNumeric, 8, "TIME"}}, {6, {kVarNumeric, 8, ""}},
        {7, {kVarCharacter, 10, ""}},
    };
    for (const auto& [var, w] : want) {
        const Inferred got = column(h, var);
        EXPECT_EQ(got.type, w.type) << var;
        EXPECT_EQ(got.length, w.length) << var;
        EXPECT_EQ(got.format, w.format) << var;
    }
    HostDataSetPart part{};
    part.request.handle = h;
    double vals[5];
    // In every test of this file, the count given to host_ds_cursor_open equals the number of
    // variables bound after it, and 0 where none are bound.
    ASSERT_EQ(host::host_ds_cursor_open(h, 5, &part.cursor), 0);
    // Only the numeric variables are bound, each to 8 bytes. Variable 1 goes to vals[0] and
    // variable v goes to vals[v - 2], so variables 3, 4, 5 and 6 land in vals[1] to vals[4]. The
    // character variables 2 and 7 are left unbound.
    for (int32_t v : {1, 3, 4, 5, 6}) ASSERT_EQ(host::host_ds_bind_var(part.cursor, v, 0, &vals[v == 1 ? 0 : v - 2], 8, 8, 0, 0), 0);
    ASSERT_TRUE(module_read(part));
    EXPECT_EQ(vals[0], 1.5);
    // The first row: 2024-03-01 reads as day number 23436, its datetime at 10:00 as 23436 × 86400
    // + 36000 seconds, and 10:30 as 37800 seconds. The empty column's blank cell is the ordinary
    // missing value.
    EXPECT_EQ(vals[1], 23436);
    EXPECT_EQ(vals[2], 23436.0 * 86400 + 36000);
    EXPECT_EQ(vals[3], 37800);
    EXPECT_EQ(number_text(vals[4]), ".");
    // Rows 2 and 3 are skipped to reach the fourth data row. Its special missing values .A and ._
    // must come through as themselves, not as plain missing.
    ASSERT_TRUE(module_read(part));
    ASSERT_TRUE(module_read(part));
    ASSERT_TRUE(module_read(part));
    EXPECT_EQ(number_text(vals[0]), ".A");
    EXPECT_EQ(number_text(vals[4]), "._");
}

TEST_F(DataSetTest, DatesAmongDatetimesAreTheirMidnights) {
    // A datetime column that also holds a bare date, a blank line and a time without seconds.
    write_file("when.csv", "when\n2024-03-01T10:00:00\n2024-03-02\n\n2024-03-02 23:59\n");
    HostDataSet* h = open_in("when");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(column(h, 1).format, "DATETIME");
    HostDataSetPart part{};
    part.request.handle = h;
    double v = 0;
    ASSERT_EQ(host::host_ds_cursor_open(h, 1, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, &v, 8, 8, 0, 0), 0);
    std::vector<std::string> got;
    while (module_read(part)) got.push_back(number_text(v));
    // Traced: 23436 × 86400 + 36000 = 2024906400. 2024-03-02 is day 23437, so its midnight is
    // 23437 × 86400 = 2024956800. The blank line is a missing value in this one-column file. 23:59
    // adds 86340 seconds, giving 2025043140.
    EXPECT_EQ(got, (std::vector<std::string>{"2024906400", "2024956800", ".", "2025043140"}));
}

// One malformed file: its CSV text, an optional sidecar, the line and column the message must
// name, and when it must fail. column is a header name, "#n" for the nth field where no header
// name applies, or "-" where there is no column to name.
struct BadInput {
    const char* name;
    const char* csv;
    const char* sidecar;  // null: none
    int64_t line;
    const char* column;
    bool at_open;         // refused at open (else found while reading)
};

class MalformedTest : public DataSetTest, public ::testing::WithParamInterface<BadInput> {};

// Writes the case's files, then expects either the open to fail or, once open, the reading to
// stop. Either way exactly one message of set 9002 must name the file, the line and the column.
TEST_P(MalformedTest, NamesFileLineAndColumn) {
    const BadInput& c = GetParam();
    write_file("bad.csv", c.csv);
    if (c.sidecar != nullptr) write_file("bad.schema.json", c.sidecar);
    HostDataSet* h = open_in("bad");
    if (c.at_open) {
        EXPECT_EQ(h, nullptr);
    } else {
        ASSERT_NE(h, nullptr);
        HostDataSetPart part{};
        part.request.handle = h;
        // No variables are bound; the rows are only walked so that the reader meets the bad line.
        // The cap of 10 keeps a reader that never reports an end from looping. The check below
        // needs reading to end before the cap, which the few rows of each case allow.
        ASSERT_EQ(host::host_ds_cursor_open(h, 0, &part.cursor), 0);
        int rows = 0;
        while (rows < 10 && module_read(part)) ++rows;
        EXPECT_LT(rows, 10);
    }
    // Without a column to name ("-") the message names the line only.
    const bool no_column = std::string_view(c.column) == "-";
    // Number 19 is the message that gives a line only, and number 1 the one that adds a column.
    // values[0] is the file path, values[1] the line and values[2] the column.
    const auto m = messages(9002, no_column ? 19 : 1);
    ASSERT_EQ(m.size(), 1u) << c.name;
    EXPECT_EQ(m[0].values[0].s, path("bad.csv"));
    EXPECT_EQ(m[0].values[1].i, c.line) << c.name;
    if (!no_column) {
        EXPECT_EQ(m[0].values[2].s, c.column) << c.name;
    }
    // The text must not print the "-" placeholder as a column name, nor phrase a count as " 1
    // fields".
    EXPECT_EQ(m[0].text.find("column -"), std::string::npos) << m[0].text;
    EXPECT_EQ(m[0].text.find(" 1 fields"), std::string::npos) << m[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTest,
    ::testing::Values(
        BadInput{"ragged_short", "a,b,c\n1,2,3\n4,5\n", nullptr, 3, "c", true},
        BadInput{"one_field", "a,b\n1,2\n3\n", nullptr, 3, "b", true},
        BadInput{"ragged_long_inferred", "a,b\n1,2\n3,4,5\n", nullptr, 3, "#3", true},
        BadInput{"open_quote_inferred", "a,b\n1,\"2\n3,4\n5,6\n", nullptr, 2, "b", true},
        BadInput{"no_column_name", "a,,c\n1,2,3\n", nullptr, 1, "#2", true},
        BadInput{"same_name_twice", "day,Day\n1,2\n", nullptr, 1, "Day", true},
        BadInput{"semicolons", "day;sales\n2024-01-01;1,5\n", nullptr, 1, "-", true},
        BadInput{"tabs", "day\tsales\n2024-01-01\t1\n", nullptr, 1, "-", true},
        BadInput{"ragged_read", "a,b,c\n1,2,3\n4,5\n", R"({"columns":[{"name":"a"},{"name":"b"},{"name":"c"}]})", 3, "c",
                 false},
        BadInput{"ragged_long", "a,b\n1,2\n3,4\n5,6,7\n", R"({"columns":[{"name":"a"},{"name":"b"}]})", 4, "#3", false},
        BadInput{"not_a_number", "a,b\n1,2\n3,x\n", R"({"columns":[{"name":"a"},{"name":"b"}]})", 3, "b", false},
        BadInput{"not_a_date", "d\n2024-01-01\n2024-02-30\n",
                 R"({"columns":[{"name":"d","format":"DATE","format_width":9}]})", 3, "d", false},
        BadInput{"too_long", "s\nabc\nabcdef\n", R"({"columns":[{"name":"s","type":"character","length":4}]})", 3, "s",
                 false},
        BadInput{"header_mismatch", "a,c\n1,2\n", R"({"columns":[{"name":"a"},{"name":"b"}]})", 1, "c", true},
        BadInput{"header_longer", "a,b,c\n1,2,3\n", R"({"columns":[{"name":"a"},{"name":"b"}]})", 1, "c", true},
        BadInput{"open_quote", "a,b\n1,\"2\n3,4\n", R"({"columns":[{"name":"a"},{"name":"b","type":"character","length":32}]})",
                 2, "b", false},
        BadInput{"no_header", "", nullptr, 1, "-", true},
        BadInput{"no_header_sidecar", "", R"({"columns":[{"name":"a"}]})", 1, "-", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A header that disagrees with its sidecar says why, as the same file
// without a sidecar does: other separators than commas, or a column added
// to the file and not to the sidecar.
TEST_F(DataSetTest, AHeaderThatDisagreesWithItsSidecarSaysWhy) {
    // Each CSV is checked against the same two-column sidecar, a and b. reason is a fragment the
    // message text must contain.
    const struct {
        const char* csv;
        const char* reason;
    } cases[] = {
        {"a;b\n1;2\n", "the header has no commas but semicolons; columns must be separated by commas"},
        {"a\tb\n1\t2\n", "the header has no commas but tabs; columns must be separated by commas"},
        {"a,b,extra\n1,2,3\n", "more columns than the sidecar"},
        {"a,extra,b\n1,2,3\n", "; a column added to the file must be added to its sidecar too"},
        {"a,b,extra\n1,2,3\n", "; a column added to the file must be added to its sidecar too"},
        {"a,c\n1,2\n", "which names b here"},
    };
    for (const auto& c : cases) {
        // The log is cleared for each case, so messages(9002, 1) finds only this case's message
        // and the size check of 1 holds.
        session_->log().clear();
        write_file("side.csv", c.csv);
        write_file("side.schema.json", R"({"columns":[{"name":"a"},{"name":"b"}]})");
        EXPECT_EQ(open_in("side"), nullptr) << c.csv;
        const auto m = messages(9002, 1);
        ASSERT_EQ(m.size(), 1u) << c.csv;
        EXPECT_NE(m[0].text.find(c.reason), std::string::npos) << m[0].text;
    }
}

TEST_F(DataSetTest, AValueTooLongForAnyColumnIsReportedWhereItIs) {
    // Longer than any character column.
    const std::string text(40000, 'x');
    write_file("long.csv", "id,text\n1,short\n2,\"" + text + "\"\n");
    EXPECT_EQ(open_in("long"), nullptr);
    const auto m = messages(9002, 1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].values[1].i, 3);
    EXPECT_EQ(m[0].values[2].s, "text");
    // The longest value a column holds is read whole.
    const std::string fits(32767, 'y');
    write_file("fits.csv", "id,text\n1,\"" + fits + "\"\n");
    HostDataSet* h = open_in("fits");
    ASSERT_NE(h, nullptr);
    HostDataSetPart part{};
    part.request.handle = h;
    std::vector<char> buf(32767);
    ASSERT_EQ(host::host_ds_cursor_open(h, 1, &part.cursor), 0);
    // The buffer is bound with its full 32767 bytes, so the comparison sees every byte the reader
    // moved.
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 2, 0, buf.data(), 32767, 8, 0, 0), 0);
    ASSERT_TRUE(module_read(part));
    EXPECT_EQ(std::string(buf.data(), buf.size()), fits);
}

TEST_F(DataSetTest, NumericCellsReadAsTheNumbersTheyWrite) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* cell;
        bool ok;
        double value;
    };
    // ok false means read_cell refuses the cell; otherwise value is what it must give. Overflow
    // gives ±infinity, and underflow gives a zero that keeps its sign. nan in any case, the empty
    // cell and "." are the ordinary missing value. ".z" is the special missing Z, in capitals.
    // 9007199254740993 is one past 2^53 and is not a double, so it reads as 9007199254740992.
    const Case cases[] = {
        {"1e308", true, 1e308},       {"-0", true, -0.0},         {"0.1", true, 0.1},
        {" 5 ", true, 5},             {"+3", true, 3},            {".5", true, 0.5},
        {"5.", true, 5},              {"1E5", true, 1e5},         {"inf", true, inf},
        {"-inf", true, -inf},         {"1e309", true, inf},       {"-1e999", true, -inf},
        {"1e-400", true, 0.0},        {"-1e-400", true, -0.0},    {"4.9e-324", true, 4.9e-324},
        {"nan", true, misschar('.')}, {"-NaN", true, misschar('.')}, {"", true, misschar('.')},
        {".", true, misschar('.')}, {"._", true, misschar('_')}, {".z", true, misschar('Z')},
        {"0x10", false, 0},           {"1,5", false, 0},          {"1e", false, 0},
        {"--1", false, 0},            {"+", false, 0},            {"..", false, 0},
        // Whole numbers of up to 15 digits and just beyond.
        {"0", true, 0.0},             {"007", true, 7},           {"+12", true, 12},
        {"999999999999999", true, 999999999999999.0},            {"9007199254740993", true, 9007199254740992.0},
        {"12345678901234567890", true, 12345678901234567890.0},  {"12a", false, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(dataset_values::read_cell(c.cell, dataset_values::Kind::Number, v), c.ok) << c.cell;
        if (c.ok) {
            // Bit patterns are compared rather than doubles, because == counts -0.0 and 0.0 as
            // equal, which would leave the sign of zero unchecked.
            EXPECT_EQ(bits(v), bits(c.value)) << c.cell;
        }
    }
    // Such a column is numeric when read without a sidecar.
    write_file("edge.csv", "v\n1e-400\n1e309\nNaN\n-0\n");
    HostDataSet* h = open_in("edge");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(column(h, 1).type, kVarNumeric);
}

TEST_F(DataSetTest, ASidecarMayWriteAFormatAsAProgramDoes) {
    write_file("f.csv", "day,amount\n2024-03-01,1.5\n");
    // Formats are written as a program writes them, in lower case and with width and decimals
    // inside the name. date9. must give name DATE and width 9; F8.2 gives F, 8 and 2.
    write_file("f.schema.json", R"({"columns":[{"name":"day","format":"date9."},{"name":"amount","format":"F8.2"}]})");
    HostDataSet* h = open_in("f");
    ASSERT_NE(h, nullptr);
    HostVarDesc* d = nullptr;
    ASSERT_EQ(host::host_var_info(h, 1, &d), 0);
    EXPECT_EQ(std::string(d->format_name, static_cast<size_t>(d->format_name_length)), "DATE");
    EXPECT_EQ(d->format_width, 9);
    ASSERT_EQ(host::host_var_info(h, 2, &d), 0);
    EXPECT_EQ(std::string(d->format_name, static_cast<size_t>(d->format_name_length)), "F");
    EXPECT_EQ(d->format_width, 8);
    EXPECT_EQ(d->format_decimals, 2);
    HostDataSetPart part{};
    part.request.handle = h;
    double day = 0;
    ASSERT_EQ(host::host_ds_cursor_open(h, 1, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, &day, 8, 8, 0, 0), 0);
    ASSERT_TRUE(module_read(part));
    // The day column reads as the same day number, 23436, that inference gives 2024-03-01, and no
    // 9002/1 message is issued.
    EXPECT_EQ(day, 23436);
    EXPECT_TRUE(messages(9002, 1).empty());
}

TEST_F(DataSetTest, AFileSavedAsUtf16IsRefusedWithAReason) {
    // "a,b\n1,2\n" as spreadsheet programs save "Unicode text".
    const std::string text("\xFF\xFE" "a\0,\0b\0\n\0" "1\0,\0" "2\0\n\0", 18);
    write_file("u16.csv", text);
    EXPECT_EQ(open_in("u16"), nullptr);
    write_file("u16s.csv", text);
    write_file("u16s.schema.json", R"({"columns":[{"name":"a"},{"name":"b"}]})");
    EXPECT_EQ(open_in("u16s"), nullptr);
    // Both opens, with and without a sidecar, issue message 2. values[0] is the file path, and
    // values[1] holds the reason naming UTF-16.
    const auto m = messages(9002, 2);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].values[0].s, path("u16.csv"));
    EXPECT_NE(m[0].values[1].s.find("UTF-16"), std::string::npos);
    EXPECT_EQ(m[1].values[0].s, path("u16s.csv"));
}

TEST_F(DataSetTest, AStrayTextInAColumnOfNumbersIsPointedAt) {
    write_file("s.csv", "store,sales,code\nA,1,x\nA,2,y\nA,n/a,5\nA,3,z\n");
    HostDataSet* h = open_in("s");
    ASSERT_NE(h, nullptr);
    // One stray cell makes sales character, and message 18 reports it.
    EXPECT_EQ(column(h, 2).type, kVarCharacter);
    // values[0] is the column, values[2] the stray cell and values[3] its line. There is one
    // message per affected column, in column order.
    const auto m = messages(9002, 18);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].values[0].s, "sales");
    EXPECT_EQ(m[0].values[2].s, "n/a");
    EXPECT_EQ(m[0].values[3].i, 4);
    // Text first, a number later.
    EXPECT_EQ(m[1].values[0].s, "code");
    EXPECT_EQ(m[1].values[2].s, "x");
    EXPECT_EQ(m[1].values[3].i, 2);
}

TEST_F(DataSetTest, AStrayCellInAColumnOfIsoValuesIsPointedAt) {
    // day has "someday", at has "n/a" (the date 2024-03-02 among its datetimes is allowed, as the
    // earlier test shows), and clock has "soon". fine holds dates only.
    write_file("iso.csv",
               "day,at,clock,fine\n"
               "2024-03-01,2024-03-01T10:00:00,10:30,2024-03-01\n"
               "2024-03-02,2024-03-01T11:00:00,soon,2024-03-02\n"
               "someday,2024-03-02,11:30,2024-03-03\n"
               "2024-03-04,n/a,12:00,2024-03-04\n");
    HostDataSet* h = open_in("iso");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(column(h, 1).type, kVarCharacter);
    EXPECT_EQ(column(h, 4).format, "DATE");
    const auto m = messages(9002, 21);
    ASSERT_EQ(m.size(), 3u);
    const struct {
        const char* column;
        const char* kind;
        const char* value;
        int64_t line;
    } want[] = {{"day", "dates", "someday", 4}, {"at", "datetimes", "n/a", 5}, {"clock", "times", "soon", 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i].values[0].s, want[i].column);
        EXPECT_EQ(m[i].values[2].s, want[i].kind);
        EXPECT_EQ(m[i].values[3].s, want[i].value);
        EXPECT_EQ(m[i].values[4].i, want[i].line);
    }
    // These cells are reported by message 21 alone, not also by message 18.
    EXPECT_TRUE(messages(9002, 18).empty());
}

TEST_F(DataSetTest, ABadSidecarIsReported) {
    // The sidecar is not JSON, so the open fails and message 2 names the sidecar rather than the
    // CSV.
    write_file("s.csv", "a\n1\n");
    write_file("s.schema.json", "{ not json");
    EXPECT_EQ(open_in("s"), nullptr);
    const auto m = messages(9002, 2);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].values[0].s, path("s.schema.json"));
}

TEST_F(DataSetTest, CrlfLineEndsAndAMissingLastNewLineAreRead) {
    // CRLF line ends, a quoted value, and a last line with no newline, which must still count as a
    // row.
    write_file("w.csv", "a,b\r\n1,x\r\n2,\"y\"\r\n3,z");
    HostDataSet* h = open_in("w");
    ASSERT_NE(h, nullptr);
    int64_t n = 0;
    EXPECT_EQ(host::host_ds_attr(h, kAttrObsCount, &n), 0);
    EXPECT_EQ(n, 3);
    HostDataSetPart part{};
    part.request.handle = h;
    double a = 0;
    char b[32];
    ASSERT_EQ(host::host_ds_cursor_open(h, 2, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, &a, 8, 8, 0, 0), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 2, 0, b, 32, 8, 0, 0), 0);
    std::string got;
    while (module_read(part)) got += number_text(a) + field(b, 32) + ";";
    EXPECT_EQ(got, "1x;2y;3z;");
}

TEST_F(DataSetTest, RowsAcrossTheReadBufferKeepTheirFields) {
    // Over 2 MiB of rows, some quoted, some with CRLF, some blank: rows
    // cross the ends of the reader's buffer at every kind of place.
    std::string text = "k,t,v\n";
    std::vector<std::string> want;
    // Row i: k is i. t is "q" followed by i, quoted, when i is a multiple of 7, else "t" followed
    // by i mod 1000. v is i mod 13. Multiples of 3 end with CRLF, and multiples of 1001 get an
    // extra blank line. Row 0 is therefore quoted "q0" with CRLF and a blank line, and is expected
    // as "0/q0/0".
    for (int i = 0; i < 160000; ++i) {
        std::string t(1, i % 7 == 0 ? 'q' : 't');
        t += std::to_string(i % 7 == 0 ? i : i % 1000);
        const std::string v = std::to_string(i % 13);
        text += std::to_string(i);
        text += ',';
        if (i % 7 == 0) text += '"';
        text += t;
        if (i % 7 == 0) text += '"';
        text += ',';
        text += v;
        text += i % 3 == 0 ? "\r\n" : "\n";
        // Blank lines of a three-column file are not rows, so want gets no entry for them.
        if (i % 1001 == 0) text += '\n';
        std::string row = std::to_string(i);
        row += '/';
        row += t;
        row += '/';
        row += v;
        want.push_back(row);
    }
    // 2 << 20 bytes is 2 MiB.
    ASSERT_GT(text.size(), std::size_t{2} << 20);
    write_file("long.csv", text);
    HostDataSet* h = open_in("long");
    ASSERT_NE(h, nullptr);
    HostDataSetPart part{};
    part.request.handle = h;
    double k = 0, v = 0;
    char t[32];
    ASSERT_EQ(host::host_ds_cursor_open(h, 3, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, &k, 8, 8, 0, 0), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 2, 0, t, 32, 8, 0, 0), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 3, 0, &v, 8, 8, 0, 0), 0);
    std::vector<std::string> got;
    while (module_read(part)) got.push_back(number_text(k) + "/" + field(t, 32) + "/" + number_text(v));
    // Every row must arrive in order with all three fields intact, and no 9002/1 message may be
    // issued.
    EXPECT_EQ(got, want);
    EXPECT_TRUE(messages(9002, 1).empty());
}

TEST_F(DataSetTest, TheObservationCountIsTheNumberOfRowsRead) {
    // Each text is opened with and without a sidecar, and the count the data set states before
    // reading must equal the rows then read. The expected counts are 0, 0, 1, then 3 (a blank line
    // skipped and a quoted value spanning CRLF), then 2 (a quoted value with a blank line inside),
    // then 3 for the one-column file.
    const char* texts[] = {
        "a,b\n",
        "a,b",
        "a,b\n1,2",
        "a,b\r\n1,x\r\n\r\n2,\"y\r\nz\"\r\n3,\"\"\r\n",
        "a,b\n1,\"two\n\nlines\"\n\n\n2,3\n",
        "a\n1\n\n2\n",  // one column: an empty line is a missing value
    };
    int k = 0;
    for (const char* text : texts) {
        for (const bool sidecar : {false, true}) {
            std::string name(1, 'c');
            name += std::to_string(++k);
            write_file(name + ".csv", text);
            if (sidecar) {
                // A header with a comma before its first newline gets the two-column sidecar,
                // otherwise the one-column one. "a,b" with no newline also gets two columns, since
                // find('\n') gives npos.
                write_file(name + ".schema.json", std::string(text).find(',') < std::string(text).find('\n')
                                                      ? R"({"columns":[{"name":"a"},{"name":"b","type":"character","length":32}]})"
                                                      : R"({"columns":[{"name":"a"}]})");
            }
            HostDataSet* h = open_in(name);
            ASSERT_NE(h, nullptr) << text;
            int64_t count = -1;
            ASSERT_EQ(host::host_ds_attr(h, kAttrObsCount, &count), 0);
            HostDataSetPart part{};
            part.request.handle = h;
            ASSERT_EQ(host::host_ds_cursor_open(h, 0, &part.cursor), 0);
            int64_t rows = 0;
            while (rows < 100 && module_read(part)) ++rows;
            EXPECT_EQ(count, rows) << text << (sidecar ? " with a sidecar" : "");
        }
    }
    EXPECT_TRUE(messages(9002, 1).empty());
}

TEST_F(DataSetTest, AByteOrderMarkIsNotPartOfTheHeader) {
    // A UTF-8 byte-order mark comes before the header.
    write_file("bom.csv", "\xEF\xBB\xBF" "day,v\n2024-01-01,1\n");
    HostDataSet* h = open_in("bom");
    ASSERT_NE(h, nullptr);
    int32_t v = 0;
    // Status 0 from host_var_find for "DAY" shows that the first header name is day with no mark
    // bytes joined to it. The DATE format shows that its values were inferred too.
    EXPECT_EQ(host::host_var_find(h, "DAY", 3, &v, 0), 0);
    HostVarDesc* d = nullptr;
    ASSERT_EQ(host::host_var_info(h, 1, &d), 0);
    EXPECT_EQ(std::string(d->format_name, static_cast<size_t>(d->format_name_length)), "DATE");
}

TEST_F(DataSetTest, AFileWithCarriageReturnLineEndsIsRefusedWithAReason) {
    // Lines ended by a bare carriage return are refused both with and without a sidecar. Each
    // refusal is message 2 naming the file, with the reason in values[1].
    write_file("cr.csv", "a,b\r1,2\r3,4\r");
    EXPECT_EQ(open_in("cr"), nullptr);
    write_file("crs.csv", "a,b\r1,2\r");
    write_file("crs.schema.json", R"({"columns":[{"name":"a"},{"name":"b"}]})");
    EXPECT_EQ(open_in("crs"), nullptr);
    const auto m = messages(9002, 2);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].values[0].s, path("cr.csv"));
    EXPECT_NE(m[0].values[1].s.find("carriage return"), std::string::npos);
    EXPECT_EQ(m[1].values[0].s, path("crs.csv"));
    // A carriage return inside a quoted value of a later line is data.
    write_file("q.csv", "a,b\n1,\"x\ry\"\n");
    EXPECT_NE(open_in("q"), nullptr);
}

TEST_F(DataSetTest, SidecarNumbersOutOfRangeAreRefusedWithTheColumn) {
    write_file("n.csv", "day,code\n2024-03-01,x\n");
    // Each entry is the day column of a sidecar that must be refused. The widths and decimals are
    // past their range, negative, fractional, or large enough to wrap in 32 bits.
    const char* bad[] = {
        R"({"name":"day","format":"DATE4294967305."})",  // wraps round to DATE9. in 32 bits
        R"({"name":"day","format":"DATE32768."})",
        R"({"name":"day","format":"DATE9.100"})",
        R"({"name":"day","format":"DATE","format_width":-1})",
        R"({"name":"day","format":"DATE","format_width":70000})",
        R"({"name":"day","format":"DATE","format_width":4294967305})",
        R"({"name":"day","format":"DATE","format_width":9.5})",
        R"({"name":"day","format":"F","format_decimals":-2})",
        R"({"name":"day","format":"F","format_decimals":100})",
        R"({"name":"day","length":-8})",
    };
    // k numbers the files n0, n1 and so on across both loops, so it ends as the count of refused
    // files, 14.
    int k = 0;
    for (const char* day : bad) {
        std::string member(1, 'n');
        member += std::to_string(k++);
        write_file(member + ".csv", "day,code\n2024-03-01,x\n");
        write_file(member + ".schema.json",
                   std::string(R"({"columns":[)") + day + R"(,{"name":"code","type":"character","length":1}]})");
        EXPECT_EQ(open_in(member), nullptr) << day;
    }
    // Character lengths out of range for column code: below 1, above 32767, or large enough to
    // wrap in 32 bits.
    for (const char* code : {R"("length":-1)", R"("length":0)", R"("length":32768)", R"("length":4294967297)"}) {
        std::string member(1, 'n');
        member += std::to_string(k++);
        write_file(member + ".csv", "day,code\n2024-03-01,x\n");
        write_file(member + ".schema.json", std::string(R"({"columns":[{"name":"day"},{"name":"code","type":"character",)") +
                                                code + "}]}");
        EXPECT_EQ(open_in(member), nullptr) << code;
    }
    // There is one message 2 per refused file, in the order written. The first 10 name column day
    // and the last 4 name column code.
    const auto m = messages(9002, 2);
    ASSERT_EQ(m.size(), static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) {
        std::string sidecar(1, 'n');
        sidecar += std::to_string(i) + ".schema.json";
        EXPECT_EQ(m[i].values[0].s, path(sidecar));
        EXPECT_NE(m[i].values[1].s.find(i < 10 ? "column day" : "column code"), std::string::npos) << m[i].text;
    }
    // The largest values are still taken.
    write_file("big.csv", "day,code\n2024-03-01,x\n");
    // 32767 for width and length, and 99 for decimals, are the largest values accepted, one below
    // the refused 32768 and 100.
    write_file("big.schema.json",
               R"({"columns":[{"name":"day","format":"F32767.99"},{"name":"code","type":"character","length":32767}]})");
    HostDataSet* h = open_in("big");
    ASSERT_NE(h, nullptr);
    HostVarDesc* d = nullptr;
    ASSERT_EQ(host::host_var_info(h, 1, &d), 0);
    EXPECT_EQ(d->format_width, 32767);
    EXPECT_EQ(d->format_decimals, 99);
    ASSERT_EQ(host::host_var_info(h, 2, &d), 0);
    EXPECT_EQ(d->length, 32767);
}

// What a sidecar gives is written back whole: reading the written file
// gives the same columns.
TEST_F(DataSetTest, ASidecarWrittenBackReadsTheSame) {
    // The first column has a width and decimals but no format name, and the second has a format
    // whose width is inside its name.
    write_file("r.schema.json",
               R"({"label":"x","columns":[{"name":"month","format_width":7,"format_decimals":2,"label":"Month"},)"
               R"({"name":"day","format":"DATE9."},{"name":"code","type":"character","length":3}]})");
    Schema first, again;
    std::string error;
    ASSERT_TRUE(read_sidecar(path("r.schema.json"), first, error)) << error;
    ASSERT_TRUE(write_sidecar(path("w.schema.json"), first, error)) << error;
    ASSERT_TRUE(read_sidecar(path("w.schema.json"), again, error)) << error;
    // Every field is compared, so a writer that drops or alters any of them shows up here.
    ASSERT_EQ(again.columns.size(), first.columns.size());
    for (std::size_t i = 0; i < first.columns.size(); ++i) {
        const Column& a = first.columns[i];
        const Column& b = again.columns[i];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.numeric, a.numeric);
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(b.label, a.label);
        EXPECT_EQ(b.format, a.format);
        EXPECT_EQ(b.format_width, a.format_width) << a.name;
        EXPECT_EQ(b.format_decimals, a.format_decimals) << a.name;
    }
}


// A sidecar that cannot be opened is reported with the system's reason, as a
// CSV file is.
TEST_F(DataSetTest, ASidecarThatCannotBeOpenedGivesTheReason) {
    Schema schema;
    std::string error;
    // The directory does not exist, so opening fails with ENOENT. The error is "cannot be read: "
    // followed by the system's text for that code.
    EXPECT_FALSE(read_sidecar(path("nosuchdir/x.schema.json"), schema, error));
    EXPECT_EQ(error, "cannot be read: " + std::string(std::strerror(ENOENT))) << error;
}

}  // namespace
}  // namespace qor::kernel::testing
