// Writing data sets: column definitions, BY columns carried from the input
// group, exact round trips, commit at the end and the old data set kept when
// the step ends early.
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>

#include "kernel/dataset/state.h"
#include "kernel/dataset/values.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {


// Defines the columns of an output and returns its writer.
void* define(HostDataSet* out, const std::vector<ColumnSpec>& specs, const std::vector<void*>& buffers,
             HostDataSet* by_input = nullptr, std::vector<int32_t> by = {}) {
    // Starts empty; def_begin fills it with the writer that every later def_ and write call of
    // this output takes.
    void* w = nullptr;
    // The count is the added columns plus the BY columns plus three spare;
    // AddCopiesNameLabelAndFormatAtTheCall passes 25 for two columns, so it bounds the definition
    // rather than fixing its size.
    EXPECT_EQ(host::host_ds_def_begin(out, static_cast<int32_t>(specs.size() + by.size() + 3), 32, &w), 0);
    if (by_input != nullptr) {
        // BY columns are copied before any added column, so they lead the header: with by = {1,
        // -2} over region,k,x the output starts "region,k," ahead of the specs' columns. The list
        // handed to set_by is passed unchanged.
        EXPECT_EQ(host::host_ds_def_copy(w, by_input, by.data(), static_cast<int32_t>(by.size()), 0), 0);
    }
    // Specs and buffers are matched by index, so both vectors must be the same length; a null
    // buffer leaves that column unbound, and it is then written as the missing value "." (see
    // UnboundAndByColumnsKeepTheirValuesInBlocks).
    for (std::size_t i = 0; i < specs.size(); ++i) {
        HostVarDesc d = describe(specs[i]);
        // Numeric columns always take an 8-byte buffer; text columns take the spec's length, which
        // is also the width recorded in the sidecar.
        EXPECT_EQ(host::host_ds_def_add(w, &d, 0, buffers[i], specs[i].numeric ? 8 : specs[i].length, 0, 0), 0);
    }
    // A folder that vanished after the open shows up here as a negative status
    // (AnOutputThatCannotBeCreatedFailsTheStep). Failures only mark the test as failed, and the
    // writer is still returned.
    EXPECT_EQ(host::host_ds_def_end(w), 0);
    return w;
}

// Reads every row of h and returns column `var` (1-based: the single column of a data set is 1) as
// doubles, in file order.
std::vector<double> read_column(HostDataSet* h, int32_t var) {
    HostDataSetPart part{};
    part.request.handle = h;
    double v = 0;
    // Mode 1 is the one the binding tests use; ABadRowRaisesTheStepReturnCode opens with 0 and
    // binds nothing.
    EXPECT_EQ(host::host_ds_cursor_open(h, 1, &part.cursor), 0);
    // v is a local bound by address, so each module_read overwrites it; the binding must not
    // outlive this function.
    EXPECT_EQ(host::host_ds_bind_var(part.cursor, var, 0, &v, 8, 8, 0, 0), 0);
    std::vector<double> out;
    while (module_read(part)) out.push_back(v);
    return out;
}

// Runs once for each format name given to INSTANTIATE_TEST_SUITE_P, so each format is checked
// against the same values.
class RoundTrip : public DataSetTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, EveryMissingKindAndEveryDoubleComesBackBitForBit) {
    // Signed zeros, the smallest denormal, the extremes, values with long shortest texts, day and
    // second counts that the date formats would show, both infinities and two missing kinds.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 1.0 / 3.0, 1e300, -1e-300,
                                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(), 9007199254740993.0, 123456789012345678.0,
                                  -2.5, 86399.0, 86400.5, 20000.25, -138061.0, 6589335.0, 1e16,
                                  2024906400.1, 2024906400.0 + 1.0 / 3.0, 86399.999999, 1e-300, -1e9 + 0.001,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  misschar('.'), misschar('_')};
    for (char c = 'A'; c <= 'Z'; ++c) values.push_back(misschar(c));
    // An empty string means a plain number with no format attached.
    const std::string format = GetParam();
    {
        HostDataSet* out = open_out("rt");
        double v = 0;
        ColumnSpec spec{"v", true, 8, "value", format, 0};
        void* w = define(out, {spec}, {&v});
        for (double x : values) {
            v = x;
            ASSERT_EQ(module_write(out, w), 0);
        }
        // Return code 0 is below 1000, so the output is committed here; the block keeps the
        // writer's names out of the reading half.
        dataset::finish_open_data_sets(0);
    }
    HostDataSet* in = open_in("rt");
    ASSERT_NE(in, nullptr);
    // The data set has one column, so column 1 is v.
    const std::vector<double> back = read_column(in, 1);
    ASSERT_EQ(back.size(), values.size());
    // Compares bit patterns, because == on doubles treats 0.0 and -0.0 as equal and would let a
    // lost sign pass.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(bits(back[i]), bits(values[i])) << format << " value " << i << " " << number_text(values[i]);
}

// The first entry, an empty name, covers numbers written without any format.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values("", "DATE", "DATETIME", "TIME", "MONYY", "BEST"));

// The shortest text of a double, by the general shortest round-trip
// conversion of the standard library.
std::string shortest(double v) {
    // 64 characters is far more than the longest shortest text of a double, which stays under 30.
    char buf[64];
    // With no format argument, to_chars picks fixed or exponent notation, whichever is shorter
    // (ties go to fixed), and the fewest digits that read back to v. For example 99999 gives
    // "99999" but 100000 gives "1e+05". The error code is not checked.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

TEST(NumberText, WholeNumbersAreWrittenAsTheirShortestText) {
    // Every whole number near the plain-digits range, and the edges where
    // the exponent form becomes the shorter one.
    std::vector<double> values;
    // 201001 whole numbers, which cross ±100000, where the exponent text first becomes the shorter
    // one.
    for (int32_t i = -100500; i <= 100500; ++i) values.push_back(i);
    // The extra values probe exponent boundaries (1e6, 1e15, 1e300), values just past the 32-bit
    // ranges, halves and quarters, a tiny value, and the doubles just below ±100000 in magnitude.
    for (double v : {-0.0, 1e5, 1e6, -1e6, 1234567.0, 1e15, 2147483648.0, -2147483649.0, 4294967296.0, 1e300, 0.5,
                     -0.25, 99999.5, -99999.5, 1e-7, std::nextafter(100000.0, 0.0), std::nextafter(-100000.0, 0.0)})
        values.push_back(v);
    for (double v : values) {
        std::string text;
        // write_cell appends to text; a fresh string for each value keeps the comparison to one
        // cell.
        dataset_values::write_cell(v, dataset_values::Kind::Number, text);
        ASSERT_EQ(text, shortest(v)) << "value " << shortest(v);
    }
    std::string zero;
    // The sign of zero survives as "-0", the same text to_chars gives, so a zero check written as
    // v == 0 would break this.
    dataset_values::write_cell(-0.0, dataset_values::Kind::Number, zero);
    EXPECT_EQ(zero, "-0");
}

TEST_F(DataSetTest, DatesTimesAndDatetimesAreWrittenInIso8601) {
    HostDataSet* out = open_out("iso");
    // Day 0 is 1960-01-01 and times are seconds, so a datetime is days × 86400 plus the time of
    // day.
    double d = 0, t = 0, dt = 0;
    void* w = define(out, {{"d", true, 8, "", "DATE", 9}, {"t", true, 8, "", "TIME", 8}, {"dt", true, 8, "", "DATETIME", 18}},
                     {&d, &t, &dt});
    d = 23436;  // 2024-03-01
    // 3723 = 1×3600 + 2×60 + 3 seconds, which is 01:02:03.
    t = 3723;
    // 45296 = 12×3600 + 34×60 + 56 seconds, so this is 2024-03-01T12:34:56.
    dt = 23436.0 * 86400 + 45296;
    module_write(out, w);
    // 138061 days before 1960-01-01 lands on 1582-01-01; the half second after it keeps its
    // fraction as "00:00:00.5".
    d = -138061;
    t = 0.5;
    // A lettered missing value in a datetime column is written as ".M", not as a date.
    dt = misschar('M');
    module_write(out, w);
    d = 23436.5;  // a fraction of a day has no ISO date
    t = 3723.25;
    // 365 days back from 1960-01-01 is 1959-01-01, since 1959 is not a leap year; the 0.125
    // becomes ".125".
    dt = -86400.0 * 365 + 0.125;
    module_write(out, w);
    d = misschar('.');
    // Fractional seconds are written with only the digits the value needs, so 86399.999 gives
    // 23:59:59.999 with no rounding up to the next day.
    t = 86399.999;
    dt = 23436.0 * 86400 + 45296.1;  // as near as a double gets
    module_write(out, w);
    // Commits with return code 0, so iso.csv can be read straight after.
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(read_file("iso.csv"),
              "d,t,dt\n2024-03-01,01:02:03,2024-03-01T12:34:56\n1582-01-01,00:00:00.5,.M\n"
              "23436.5,01:02:03.25,1959-01-01T00:00:00.125\n.,23:59:59.999,2024-03-01T12:34:56.1\n");
}

TEST_F(DataSetTest, RowsShowNumbersAndDatesAsTheirCellTexts) {
    // Values near the shortcuts of the row writer: whole numbers, day
    // numbers at the ends of the ISO years, zeros of both signs, missing
    // values, fractions.
    using namespace std::chrono;
    // The same day-0 origin the writer uses: 1960-01-01.
    const sys_days epoch{year{1960} / January / 1};
    // first_day is the (negative) day number of 0001-01-01 and last_day that of 9999-12-31, the
    // edges of four-digit ISO years.
    const auto first_day = static_cast<double>((sys_days{year{1} / January / 1} - epoch).count());
    const auto last_day = static_cast<double>((sys_days{year{9999} / December / 31} - epoch).count());
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 9.0, 10.0, 99999.0, 100000.0, -99999.0, 1e6, 0.5,
                                        23436.0, 23436.5, first_day - 1, first_day, last_day, last_day + 1, -1e300,
                                        misschar('.'), misschar('A'), std::numeric_limits<double>::infinity()};
    {
        HostDataSet* out = open_out("cells");
        double n = 0, d = 0;
        void* w = define(out, {{"n", true, 8, ""}, {"d", true, 8, "", "DATE", 9}}, {&n, &d});
        // Both columns get the same value, so each line pairs a value's number text with its date
        // text.
        for (double v : values) {
            n = d = v;
            ASSERT_EQ(module_write(out, w), 0);
        }
        dataset::finish_open_data_sets(0);
    }
    // The expected file comes from write_cell alone, so the row writer's shortcuts must produce
    // the same bytes as the general cell writer.
    std::string want = "n,d\n";
    for (double v : values) {
        std::string number, date;
        dataset_values::write_cell(v, dataset_values::Kind::Number, number);
        dataset_values::write_cell(v, dataset_values::Kind::Date, date);
        want += number + "," + date + "\n";
    }
    EXPECT_EQ(read_file("cells.csv"), want);
    // The ends of the ISO years, and the values either side of them.
    EXPECT_NE(want.find("\n-0,-0\n"), std::string::npos);
    EXPECT_NE(want.find("\n23436,2024-03-01\n"), std::string::npos);
    // Day numbers inside years 1 to 9999 show as ISO dates, and the ones just outside must not
    // give a five-digit or zero year; the next two checks guard that.
    EXPECT_NE(want.find(",0001-01-01\n"), std::string::npos);
    EXPECT_NE(want.find(",9999-12-31\n"), std::string::npos);
    EXPECT_EQ(want.find(",10000-01-01\n"), std::string::npos);
    EXPECT_EQ(want.find(",0000-12-31\n"), std::string::npos);
}

TEST_F(DataSetTest, ByColumnsCarryTheValuesOfTheCurrentInputGroup) {
    write_file("in.csv", "region,k,x\nEast,1,1\nEast,1,2\nWest,2,3\n");
    HostDataSet* in = open_in("in");
    // Columns 1 and 2 (region and k) are the BY columns; the sign on the second is passed
    // unchanged to both set_by and def_copy.
    std::vector<int32_t> by = {1, -2};
    // The BY list goes in through an option slot: present marks it given, count and items give the
    // column numbers.
    OptionSlot slot{};
    slot.present = 1;
    slot.count = 2;
    slot.items = by.data();
    ASSERT_EQ(host::host_ds_set_by(in, 1, nullptr, 2, &slot, nullptr), 0);
    HostDataSet* out = open_out("out");
    double value = 0;
    char name[32];
    // _NAME_ is a 32-byte text column, and its width is what the sidecar's "length": 32 check
    // finds.
    void* w = define(out, {{"value", true, 8, "the value"}, {"_NAME_", false, 32, "name"}}, {&value, name}, in, by);
    dataset::set_paths(out, dataset::Paths{false, true, true});
    int g = 0;
    // next_group returns non-zero once for each BY group (East, then West), so g is 1 then 2, and
    // the rows take the values 10, 11, 20 and 21.
    while (host::host_ds_next_group(in) != 0) {
        ++g;
        for (int i = 0; i < 2; ++i) {
            value = g * 10 + i;
            // Blank-padding the whole buffer first is needed because trailing blanks are trimmed
            // on output: the cell reads "ab", not "ab" followed by whatever was left in the
            // buffer.
            std::memset(name, ' ', sizeof name);
            std::memcpy(name, "ab", 2);
            ASSERT_EQ(module_write(out, w), 0);
        }
    }
    int64_t n = 0;
    // The count attribute already reads 4 before the commit, two rows for each of the two groups.
    EXPECT_EQ(host::host_ds_attr(out, kAttrObsCount, &n), 0);
    EXPECT_EQ(n, 4);
    HostAttrLabel label{};
    // The label is passed with an explicit length of 9, without a terminating NUL.
    label.length = 9;
    std::memcpy(label.text, "my output", 9);
    EXPECT_EQ(host::host_ds_attr(out, kAttrSetLabel, &label), 0);
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(read_file("out.csv"), "region,k,value,_NAME_\nEast,1,10,ab\nEast,1,11,ab\nWest,2,20,ab\nWest,2,21,ab\n");
    const std::string sidecar = read_file("out.schema.json");
    EXPECT_NE(sidecar.find("\"label\": \"my output\""), std::string::npos);
    EXPECT_NE(sidecar.find("\"label\": \"the value\""), std::string::npos);
    EXPECT_NE(sidecar.find("\"length\": 32"), std::string::npos);
    // One summary (message 8 of set 9002) for the single committed output.
    EXPECT_EQ(messages(9002, 8).size(), 1u);
}

TEST_F(DataSetTest, TheSummaryOfAWrittenDataSetSaysOneObservationAndOneVariable) {
    struct Case {
        int rows;
        int columns;
        const char* counts;  // the summary's counts as they should read
    };
    const Case cases[] = {
        {0, 1, "0 observations and 1 variable"}, {1, 1, "1 observation and 1 variable"},
        {1, 2, "1 observation and 2 variables"}, {2, 1, "2 observations and 1 variable"},
        {2, 3, "2 observations and 3 variables"}, {0, 2, "0 observations and 2 variables"},
    };
    for (const Case& c : cases) {
        // Each case gets its own member name, such as "sum0x1", so outputs from earlier cases
        // don't collide.
        const std::string name = "sum" + std::to_string(c.rows) + "x" + std::to_string(c.columns);
        HostDataSet* out = open_out(name);
        // Rows repeat the same values; only the counts matter here.
        double values[3] = {1, 2, 3};
        std::vector<ColumnSpec> specs;
        std::vector<void*> buffers;
        for (int k = 0; k < c.columns; ++k) {
            specs.push_back({"v" + std::to_string(k), true, 8, "", "", 0});
            buffers.push_back(&values[k]);
        }
        void* w = define(out, specs, buffers);
        for (int r = 0; r < c.rows; ++r) ASSERT_EQ(module_write(out, w), 0);
        // Counts only the messages issued by this finish, since the log keeps those of earlier
        // cases.
        const std::size_t before = session_->log().messages().size();
        dataset::finish_open_data_sets(0);
        std::vector<std::string> summaries;
        const auto& all = session_->log().messages();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].set == 9002) summaries.push_back(all[i].text);
        ASSERT_EQ(summaries.size(), 1u) << name;
        // Each count must be singular at exactly 1 and plural otherwise, including 0: "0
        // observations and 1 variable".
        EXPECT_NE(summaries[0].find(std::string(" has ") + c.counts + " ("), std::string::npos) << summaries[0];
    }
}

TEST_F(DataSetTest, AnAppendTakesTheBoundBuffersAsTheyAreAtTheAppend) {
    HostDataSet* out = open_out("bound");
    double value = 0;
    char name[32];
    void* w = define(out, {{"value", true, 8, ""}, {"name", false, 8, ""}}, {&value, name});
    // Rows appended without moving the buffers first: the append moves them.
    for (int i = 1; i <= 3; ++i) {
        value = i * 1.5;
        std::memset(name, ' ', sizeof name);
        // i = 1, 2, 3 gives 'b', 'c', 'd'; the buffer is 32 bytes but the column holds 8, so only
        // the first 8 are read and their trailing blanks trimmed.
        name[0] = static_cast<char>('a' + i);
        HostDataSetPart part{};
        part.request.handle = out;
        // Calls the output's write routine directly with no cursor_put first; the rows 1.5, 3 and
        // 4.5 show that the append reads the buffers itself.
        ASSERT_EQ(out->routines->write(&part), 0);
    }
    // A move before the append and a change after it: the append's values count.
    value = 7;
    // The values put here (7) are replaced by those in the buffers at the write (8), and name
    // still holds 'd' from the last loop pass, so the last line is "8,d".
    ASSERT_EQ(host::host_ds_cursor_put(w, 0), 0);
    value = 8;
    HostDataSetPart part{};
    part.request.handle = out;
    ASSERT_EQ(out->routines->write(&part), 0);
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(read_file("bound.csv"), "value,name\n1.5,b\n3,c\n4.5,d\n8,d\n");
}

// Buffers of one array bound to columns in and out of their order, with a
// text column between them: each column takes its own buffer's value.
TEST_F(DataSetTest, BuffersOfOneArrayReachTheirOwnColumns) {
    HostDataSet* out = open_out("array");
    double v[6] = {};
    char t[4];
    // Buffers are bound out of order on purpose: d takes v[4] and e takes v[3], so row 0 must read
    // 4 then 3 under d and e, and the text column t sits between numeric ones.
    void* w = define(out, {{"a"}, {"b"}, {"t", false, 4}, {"c"}, {"d"}, {"e"}, {"f"}},
                     {&v[0], &v[1], t, &v[2], &v[4], &v[3], &v[5]});
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 6; ++k) v[k] = 10 * row + k;
        // Four-byte blank-padded texts, written with trailing blanks trimmed as "x" and "yz".
        std::memcpy(t, row == 0 ? "x   " : "yz  ", 4);
        ASSERT_EQ(module_write(out, w), 0);
    }
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(read_file("array.csv"), "a,b,t,c,d,e,f\n0,1,x,2,4,3,5\n10,11,yz,12,14,13,15\n");
}

TEST_F(DataSetTest, AddCopiesNameLabelAndFormatAtTheCall) {
    HostDataSet* out = open_out("copy");
    void* w = nullptr;
    ASSERT_EQ(host::host_ds_def_begin(out, 25, 32, &w), 0);
    double a = 1, b = 2;
    char name[32], label[256], format[32];
    // One descriptor and one set of name, label and format buffers are reused for both columns, so
    // the first column keeps its attributes only if def_add copies them during the call.
    HostVarDesc d;
    host::host_var_desc_init(&d);
    d.type = kVarNumeric;
    d.length = 8;
    d.name = name;
    d.label = label;
    d.format_name = format;
    for (auto [n, l, f, buf] : {std::tuple<const char*, const char*, const char*, double*>{"first", "one", "DATE", &a},
                                {"second", "two", "", &b}}) {
        std::memset(name, ' ', 32);
        std::memcpy(name, n, std::strlen(n));
        // The name length covers all 32 blank-padded bytes; the header still reads "first", so
        // trailing blanks are trimmed from names.
        d.name_length = 32;
        std::memset(label, ' ', 256);
        std::memcpy(label, l, std::strlen(l));
        d.label_length = static_cast<int16_t>(std::strlen(l));
        // On the second pass the empty format copies nothing, so the buffer still holds "DATE";
        // only the zero length makes the second column unformatted.
        std::memcpy(format, f, std::strlen(f));
        d.format_name_length = static_cast<int16_t>(std::strlen(f));
        d.format_width = std::strlen(f) != 0 ? 9 : 0;
        ASSERT_EQ(host::host_ds_def_add(w, &d, 0, buf, 8, 0, 0), 0);
    }
    ASSERT_EQ(host::host_ds_def_end(w), 0);
    // Writes a = 1 under DATE, giving 1960-01-02 (day 1), and b = 2 as a plain number; the result
    // is not checked.
    module_write(out, w);
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(read_file("copy.csv"), "first,second\n1960-01-02,2\n");
    const std::string sidecar = read_file("copy.schema.json");
    EXPECT_NE(sidecar.find("\"format\": \"DATE\""), std::string::npos);
    EXPECT_NE(sidecar.find("\"label\": \"two\""), std::string::npos);
}

TEST_F(DataSetTest, AnOutputInterruptedByAStepExitLeavesTheOldFile) {
    write_file("keep.csv", "a\n1\n");
    HostDataSet* out = open_out("keep");
    double a = 7;
    void* w = define(out, {{"a"}}, {&a});
    ASSERT_EQ(module_write(out, w), 0);
    // 1016 is at or above 1000, so the step counts as ended early: the row already written is
    // discarded and keep.csv stays as it was.
    dataset::finish_open_data_sets(1016);
    EXPECT_EQ(read_file("keep.csv"), "a\n1\n");
    // No temporary file and no sidecar remain beside the kept CSV.
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.csv"}));
    EXPECT_EQ(messages(9002, 9).size(), 1u);
}

// An output the step says it writes nothing to keeps the old file, with
// no message of the kernel's: not the one of an output without columns,
// not the one of a step that failed, nor a summary of rows written.
TEST_F(DataSetTest, AnOutputTheStepLeavesUnwrittenKeepsTheOldFileQuietly) {
    struct Case {
        const char* name;
        bool columns;
        int32_t rc;
    };
    // Three cases: no columns defined, columns defined with one row written, and a failed return
    // code; marking the output not written must keep the old file in every one.
    for (const Case c : {Case{"plain", false, 0}, Case{"defined", true, 0}, Case{"failed", false, 1016}}) {
        write_file(std::string(c.name) + ".csv", "a\n1\n");
        HostDataSet* out = open_out(c.name);
        double a = 7;
        if (c.columns) {
            ASSERT_EQ(module_write(out, define(out, {{"a"}}, {&a})), 0);
        }
        int32_t unused = 0;
        // The attribute only needs an address; its value is not read back.
        ASSERT_EQ(host::host_ds_attr(out, kAttrSetNotWritten, &unused), 0);
        dataset::finish_open_data_sets(c.rc);
        EXPECT_EQ(read_file(std::string(c.name) + ".csv"), "a\n1\n") << c.name;
    }
    // Only the three original CSVs remain, with no sidecar or temporary file for any of them.
    EXPECT_EQ(files(), (std::vector<std::string>{"defined.csv", "failed.csv", "plain.csv"}));
    // Messages 10 (no columns), 9 (step failed) and 8 (rows written) of set 9002 must all be
    // absent.
    for (int32_t number : {8, 9, 10}) EXPECT_EQ(messages(9002, number).size(), 0u) << number;
}

TEST_F(DataSetTest, AReadErrorKeepsTheOldOutput) {
    write_file("bad.csv", "a\n1\nx\n");
    // The sidecar makes a numeric, so the "x" on the third line of the file is a bad cell.
    write_file("bad.schema.json", R"({"columns":[{"name":"a"}]})");
    write_file("keep.csv", "a\n1\n");
    HostDataSet* in = open_in("bad");
    HostDataSet* out = open_out("keep");
    double a = 0;
    void* w = define(out, {{"a"}}, {&a});
    HostDataSetPart part{};
    part.request.handle = in;
    ASSERT_EQ(host::host_ds_cursor_open(in, 1, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, &a, 8, 8, 0, 0), 0);
    int rows = 0;
    // The 10-row cap keeps a reader that never reports the end from looping forever.
    while (rows < 10 && module_read(part)) {
        ++rows;
        module_write(out, w);
    }
    // Only the row "1" is read before the bad one ends the read.
    EXPECT_EQ(rows, 1);
    // Return code 0 would normally commit, but the read error on the input keeps the old output.
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(read_file("keep.csv"), "a\n1\n");
    ASSERT_EQ(messages(9002, 1).size(), 1u);
    EXPECT_EQ(messages(9002, 1)[0].values[1].i, 3);
}

TEST_F(DataSetTest, AnOutputWithoutColumnsIsNotWritten) {
    write_file("keep.csv", "a\n1\n");
    ASSERT_NE(open_out("keep"), nullptr);
    HostDataSet* empty = open_out("empty");
    void* w = define(empty, {}, {});
    EXPECT_EQ(module_write(empty, w), 0);
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(read_file("keep.csv"), "a\n1\n");
    EXPECT_EQ(messages(9002, 10).size(), 2u);
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.csv"}));
}

TEST_F(DataSetTest, TheSameDataSetCanBeInputAndOutput) {
    write_file("same.csv", "v\n1\n2\n3\n");
    HostDataSet* in = open_in("same");
    // Opening the same member for output while it is open for input is allowed; rows are read from
    // the old file while the new one is written, and the commit replaces it.
    HostDataSet* out = open_out("same");
    ASSERT_NE(out, nullptr);
    double v = 0, twice = 0;
    void* w = define(out, {{"v"}}, {&twice});
    HostDataSetPart part{};
    part.request.handle = in;
    ASSERT_EQ(host::host_ds_cursor_open(in, 1, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, &v, 8, 8, 0, 0), 0);
    while (module_read(part)) {
        twice = 2 * v;
        module_write(out, w);
    }
    dataset::finish_open_data_sets(0);
    // Each value doubled, and the commit also writes a sidecar the input never had.
    EXPECT_EQ(read_file("same.csv"), "v\n2\n4\n6\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"same.csv", "same.schema.json"}));
}

TEST_F(DataSetTest, AFailedCommitIsReportedAndLeavesNoTemporaryFile) {
    // A folder named x.csv stands where the commit has to put the file, so the commit cannot
    // complete.
    std::filesystem::create_directories(dir_ / "x.csv");
    HostDataSet* out = open_out("x");
    double a = 1;
    void* w = define(out, {{"a"}}, {&a});
    ASSERT_EQ(module_write(out, w), 0);
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(messages(9002, 7).size(), 1u);
    // The failed commit removes its temporary file, leaving only the folder.
    EXPECT_EQ(files(), (std::vector<std::string>{"x.csv"}));
}

// While it lives, files of this process may not grow beyond `bytes`, as on
// a full disk (the signal of a file grown too large is ignored).
struct FullDisk {
    // The file-size limit in force before, restored by the destructor.
    struct rlimit old_limit {};
    void (*old_handler)(int) = SIG_DFL;
    // saved records that the old limit and handler were taken, so the destructor restores only
    // what it changed; set is false if the new limit could not be applied, and tests assert it.
    bool saved = false, set = false;
    explicit FullDisk(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &old_limit) != 0) return;
        saved = true;
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_limit;
        // Only the soft limit is lowered, which an unprivileged process is also allowed to do.
        limit.rlim_cur = bytes;
        set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FullDisk() {
        if (!saved) return;
        if (set) ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
    }
    // Copies are deleted so that the limit and handler are restored exactly once.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

TEST_F(DataSetTest, AFullDiskIsReportedOnceAndKeepsTheOldData) {
    write_file("keep.csv", "v\n1\n");
    int32_t first_error = 0;
    {
        // 64 KiB against 20000 rows of about 257 bytes each (roughly 5 MB), so the limit is hit
        // after about 255 rows whatever buffering sits between.
        const FullDisk full(64 * 1024);
        ASSERT_TRUE(full.set);
        HostDataSet* out = open_out("keep");
        char text[256];
        std::memset(text, 'x', sizeof text);
        void* w = define(out, {{"t", false, 256}}, {text});
        // Stops at the first non-zero status; the error may surface on a write later than the one
        // that crossed the limit.
        for (int i = 0; i < 20000 && first_error == 0; ++i) first_error = module_write(out, w);
        // Runs while the limit still holds; the block's end restores it before the checks.
        dataset::finish_open_data_sets(0);
    }
    EXPECT_LT(first_error, 0);
    // The failure is reported as one message 7 of set 9002, not once for each failed write.
    EXPECT_EQ(messages(9002, 7).size(), 1u);
    EXPECT_EQ(read_file("keep.csv"), "v\n1\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.csv"}));
}

TEST_F(DataSetTest, AnOutputThatCannotBeCreatedFailsTheStep) {
    std::filesystem::create_directories(dir_ / "gone");
    session_->libraries["GONE"] = path("gone");
    const int32_t rc = session_->run_kernel_step("TEST", [this] {
        // The library folder is removed after the open succeeded, so the failure only appears when
        // the file is created at def_end.
        HostDataSet* out = open_out("gone.result");
        ASSERT_NE(out, nullptr);
        std::filesystem::remove_all(dir_ / "gone");
        void* w = nullptr;
        ASSERT_EQ(host::host_ds_def_begin(out, 1, 32, &w), 0);
        double v = 1;
        const ColumnSpec spec{"v"};
        HostVarDesc d = describe(spec);
        ASSERT_EQ(host::host_ds_def_add(w, &d, 0, &v, 8, 0, 0), 0);
        EXPECT_LT(host::host_ds_def_end(w), 0);
        EXPECT_LT(module_write(out, w), 0);
        // The step exits with 0, yet the run returns the kernel error code, so a failed output
        // raises the step's return code itself.
        host::step_exit(0);
    });
    EXPECT_EQ(rc, host::kRcKernelError);
    EXPECT_EQ(messages(9002, 7).size(), 1u);
    // A note names the folder that could not take the file.
    ASSERT_EQ(messages(9012, 11).size(), 1u);
    // The second value of that note holds the path of the missing folder.
    EXPECT_NE(messages(9012, 11)[0].values[1].s.find("gone"), std::string::npos);
    // No "no columns" message: the output had a column and simply could not be made.
    EXPECT_TRUE(messages(9002, 10).empty());
}

TEST_F(DataSetTest, TwoOutputsToOneDataSetAreRefused) {
    ASSERT_NE(open_out("twice"), nullptr);
    int32_t st = 0;
    // The second output open of the same member returns null and sets the status, without touching
    // the first.
    EXPECT_EQ(dataset::open({}, "twice", dataset::Mode::Output, &st), nullptr);
    EXPECT_EQ(st, dataset::kStatusInUse);
}

// A member opened again as an output of the step: through its own libref
// the error names it; through another name of its folder (a second libref
// of the same path, a symbolic link to the folder) it says which output the
// member already is.
TEST_F(DataSetTest, AnOutputReachedAgainThroughAnotherNameOfItsFolderIsNamedAsTheOutputItIs) {
    std::filesystem::create_directories(dir_ / "lib");
    std::filesystem::create_directory_symlink("lib", dir_ / "liblink");
    session_->libraries["A"] = path("lib");
    session_->libraries["B"] = path("liblink");
    // A and C are the same path and B reaches it through a symbolic link, so a.x, b.x and C.X all
    // name one file.
    session_->libraries["C"] = path("lib");
    struct Case {
        const char* again;
        int32_t number;  // of set 9002
        std::vector<std::string> values;
    };
    // "a.x" is refused with message 13, which names only A.X; the other two names are refused with
    // message 26, which names both the new name and A.X, the output the member already is. "C.X"
    // shows the member name matches whatever its case.
    const Case cases[] = {
        {"a.x", 13, {"A.X"}},
        {"b.x", 26, {"B.X", "A.X"}},
        {"C.X", 26, {"C.X", "A.X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.again);
        // Cleared for each case so that the message counts below see only this case's messages.
        session_->log().clear();
        ASSERT_NE(open_out("a.x"), nullptr);
        // A second output in the same folder under another member; the refusal must still name
        // A.X, the one that is x.
        ASSERT_NE(open_out("b.y"), nullptr);
        int32_t st = 0;
        EXPECT_EQ(dataset::open_name(c.again, dataset::Mode::Output, &st), nullptr);
        EXPECT_EQ(st, dataset::kStatusInUse);
        const std::vector<IssuedMessage> m = messages(9002, c.number);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].severity, 'E');
        std::vector<std::string> values;
        for (const auto& v : m[0].values) values.push_back(v.s);
        EXPECT_EQ(values, c.values);
        // Only one of the two messages may appear for a given case.
        EXPECT_EQ(messages(9002, c.number == 13 ? 26 : 13).size(), 0u);
        // Closes both outputs with an error code, which discards them, so the next case can open
        // a.x again.
        dataset::finish_open_data_sets(host::kRcKernelError);
    }
}

TEST_F(DataSetTest, ADuplicateColumnIsRefused) {
    HostDataSet* out = open_out("dup");
    void* w = nullptr;
    ASSERT_EQ(host::host_ds_def_begin(out, 2, 32, &w), 0);
    double a = 0;
    const ColumnSpec a_spec{"a"}, b_spec{"A"};
    HostVarDesc d = describe(a_spec);
    EXPECT_EQ(host::host_ds_def_add(w, &d, 0, &a, 8, 0, 0), 0);
    HostVarDesc e = describe(b_spec);
    // Column names are matched without regard to case, so "A" duplicates "a" and def_add returns a
    // negative status with message 14.
    EXPECT_LT(host::host_ds_def_add(w, &e, 0, &a, 8, 0, 0), 0);
    EXPECT_EQ(messages(9002, 14).size(), 1u);
}

TEST_F(DataSetTest, TextsWithCommasQuotesAndNewLinesRoundTrip) {
    // "" and " lead" check that leading blanks are kept while trailing blanks are trimmed; an
    // empty text comes back empty, not as blanks.
    const std::vector<std::string> texts = {"plain", "a, b", "say \"hi\"", "two\nlines", " lead", "", "ünïcødé"};
    {
        HostDataSet* out = open_out("t");
        char buf[32];
        void* w = define(out, {{"s", false, 32}}, {buf});
        for (const auto& t : texts) {
            // Each text is blank-padded to 32 bytes; the non-ASCII one is UTF-8 and fits within
            // that.
            std::memset(buf, ' ', sizeof buf);
            std::memcpy(buf, t.data(), t.size());
            ASSERT_EQ(module_write(out, w), 0);
        }
        dataset::finish_open_data_sets(0);
    }
    HostDataSet* in = open_in("t");
    HostDataSetPart part{};
    part.request.handle = in;
    char buf[40];
    ASSERT_EQ(host::host_ds_cursor_open(in, 1, &part.cursor), 0);
    // The 40-byte read buffer is wider than the 32-byte column, so field trims the extra padding
    // from each value.
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, buf, 40, 8, 0, 0), 0);
    std::vector<std::string> back;
    while (module_read(part)) back.push_back(field(buf, 40));
    EXPECT_EQ(back, texts);
}

// Outputs beyond one block of records have their lines written by a thread
// of their own; a test makes the blocks small so that a few thousand rows
// take that path.
class ThreadedOutput : public DataSetTest {
protected:
    void TearDown() override {
        // Both settings are set back to 0 after every test, so a small block size or sync interval
        // doesn't carry over to the next.
        dataset::set_output_block_bytes(0);
        dataset::set_sync_after_bytes(0);
        DataSetTest::TearDown();
    }

    // Writes `rows` rows of every kind of cell (the bound buffers change with
    // every row) to `name`; the blocks handed to a thread are returned.
    int64_t write_rows(const std::string& name, int rows) {
        HostDataSet* out = open_out(name);
        double n = 0, day = 0, moment = 0, time = 0;
        char text[12];
        void* w = define(out, {{"n"}, {"day", true, 8, "", "DATE"}, {"moment", true, 8, "", "DATETIME"},
                               {"time", true, 8, "", "TIME"}, {"text", false, 12}},
                         {&n, &day, &moment, &time, text});
        const char* texts[] = {"plain", "a,b", "say \"hi\"", " lead", "", "x"};
        for (int i = 0; i < rows; ++i) {
            // Missing every 7th row, 1/(i+1) every 5th row that isn't a 7th, otherwise whole
            // numbers from -50000 up: i = 0 is missing, i = 5 gives 1/6, i = 1 gives -49963.
            n = i % 7 == 0 ? misschar('.') : i % 5 == 0 ? 1.0 / (i + 1) : static_cast<double>(i * 37 - 50000);
            // Every 11th day gets half a day, so it is written as a number rather than a date (i =
            // 0 gives -2999.5).
            day = static_cast<double>(i - 3000) + (i % 11 == 0 ? 0.5 : 0.0);
            moment = static_cast<double>(i) * 86400.25;
            time = static_cast<double>(i % 86400);
            std::memset(text, ' ', sizeof text);
            const std::string_view t = texts[i % 6];
            std::memcpy(text, t.data(), t.size());
            EXPECT_EQ(module_write(out, w), 0);
        }
        // Read before the close, since finish_open_data_sets ends the output.
        const int64_t handed = dataset::from_handle(out)->blocks_handed;
        // Rows written before the close come out as they were at their write.
        n = 42;
        // These values come after the last write; if they showed up in the file, a row would have
        // been taken at the close rather than at its write.
        std::memcpy(text, "late        ", sizeof text);
        dataset::finish_open_data_sets(0);
        return handed;
    }
};

TEST_F(ThreadedOutput, LinesEqualThoseWrittenWithoutTheThreadByteForByte) {
    constexpr int kRows = 20000;
    // A block of 2^40 bytes is never filled, so no block is handed over and "alone" is written on
    // the step's thread; it is the reference for every other run.
    dataset::set_output_block_bytes(std::size_t{1} << 40);
    EXPECT_EQ(write_rows("alone", kRows), 0);
    // Block sizes of 1, 4096 and 100000 bytes: a block for every row, for a few rows, and for
    // many.
    for (const std::size_t block : {std::size_t{1}, std::size_t{4096}, std::size_t{100000}}) {
        dataset::set_output_block_bytes(block);
        const std::string name = "threaded" + std::to_string(block);
        EXPECT_GT(write_rows(name, kRows), 0) << block;
        const std::string threaded = read_file(name + ".csv");
        EXPECT_EQ(threaded, read_file("alone.csv")) << block;
        // The sidecar must be identical too, so the threaded path must not change the column
        // metadata.
        EXPECT_EQ(read_file(name + ".schema.json"), read_file("alone.schema.json")) << block;
        // Every row once (the header line and one line per row; two texts
        // have no line breaks of their own).
        EXPECT_EQ(std::count(threaded.begin(), threaded.end(), '\n'), kRows + 1);
    }
    // Rows put on disk every few kilobytes while the step goes on come out
    // the same.
    dataset::set_output_block_bytes(4096);
    // Data is put on disk every 8192 bytes while the rows are still being written.
    dataset::set_sync_after_bytes(8192);
    EXPECT_GT(write_rows("synced", kRows), 0);
    EXPECT_EQ(read_file("synced.csv"), read_file("alone.csv"));
    const auto done = messages(9002, 8);
    // One summary for each of the five outputs (alone, three threaded and synced), each with 20000
    // rows.
    ASSERT_EQ(done.size(), 5u);
    for (const auto& m : done) EXPECT_EQ(m.values[1].i, kRows);
}

// Lines of a table of indicators beside a daily date column, written by
// the step's thread and by the output's thread: every cell is the text
// write_cell gives its value, over the values near the shortcuts of the
// line writer (0 and 1 of indicators, small whole numbers, runs of days
// across the ends of months and years).
TEST_F(ThreadedOutput, IndicatorAndDayCellsAreTheirCellTexts) {
    using namespace std::chrono;
    const sys_days epoch{year{1960} / January / 1};
    // Day number of a calendar date, counted from 1960-01-01.
    const auto day_of = [&](year_month_day d) { return static_cast<double>((sys_days{d} - epoch).count()); };
    // 2^53, above which not every whole number is a double; ±2^53 and 2^53 − 1 all stay exact and
    // are written in full.
    const double two53 = 9007199254740992.0;
    const std::vector<double> numbers = {0.0, 1.0, -0.0, -1.0, 2.0, 1e15, 0.5, 99999.0, 100000.0, -99999.0, two53,
                                         two53 - 1, -two53, std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0),
                                         std::numeric_limits<double>::denorm_min(), 0x1p-1022, misschar('.'),
                                         misschar('_'), misschar('A'), misschar('Z'),
                                         std::numeric_limits<double>::infinity()};
    // Days one after another through leap and common Februaries and the
    // ends of years, then steps back, repeats, gaps and values no ISO date
    // shows.
    std::vector<double> days;
    // Dec 1999 to Mar 2001 is 31 + 366 + 90 = 487 days, crossing the leap February of 2000 and two
    // year ends.
    for (double d = day_of(year{1999} / December / 1); d <= day_of(year{2001} / March / 31); ++d) days.push_back(d);
    // 2100 is not a leap year, so 02-28 must be followed directly by 03-01.
    for (double d = day_of(year{2100} / February / 20); d <= day_of(year{2100} / March / 3); ++d) days.push_back(d);
    // The last week of year 9999 plus two days past it, which no ISO date can show.
    for (double d = day_of(year{9999} / December / 25); d <= day_of(year{9999} / December / 31) + 2; ++d)
        days.push_back(d);
    for (double d : {day_of(year{2024} / January / 27), day_of(year{2024} / January / 28), day_of(year{2024} / January / 28),
                     day_of(year{2024} / January / 27), day_of(year{2024} / January / 29), day_of(year{2024} / January / 31),
                     day_of(year{2024} / February / 1), misschar('.'), day_of(year{2024} / February / 2), 0.0, -0.0, 1.0,
                     23436.5, day_of(year{1} / January / 1) - 1, day_of(year{1} / January / 1)})
        days.push_back(d);
    // Indicator columns side by side, as many as make runs of eight, of two
    // and of one: mostly 0s and 1s in every pattern; in a row of three one
    // other number, at each place in turn; in a row of seven other numbers
    // throughout.
    constexpr int kIndicators = 11;
    // Rows with i % 7 == 0 fill every column from numbers; other rows with i % 3 == 0 put one
    // number at place (i/3) % 11 (i = 3 puts numbers[1] = 1 in f1); all other cells are bit k of a
    // product of i, so 0 or 1.
    const auto flag = [&](std::size_t i, int k) {
        const auto place = static_cast<std::size_t>(k);
        if (i % 7 == 0) return numbers[(i + place) % numbers.size()];
        if (i % 3 == 0 && place == (i / 3) % kIndicators) return numbers[(i / 3) % numbers.size()];
        return static_cast<double>(((i * 2654435761u) >> k) & 1u);
    };
    // 4 × max(523, 22) = 2092 rows, so each day appears four times and the numbers cycle many
    // times.
    const auto row_count = std::max(days.size(), numbers.size()) * 4;
    const auto write = [&](const std::string& name) {
        HostDataSet* out = open_out(name);
        double day = 0, n = 0, flags[kIndicators] = {};
        char text[4];
        std::vector<ColumnSpec> specs = {{"day", true, 8, "", "DATE", 9}};
        std::vector<void*> buffers = {&day};
        for (int k = 0; k < kIndicators; ++k) {
            specs.push_back({"f" + std::to_string(k)});
            buffers.push_back(&flags[k]);
        }
        specs.push_back({"t", false, 4});
        buffers.push_back(text);
        specs.push_back({"n"});
        buffers.push_back(&n);
        void* w = define(out, specs, buffers);
        for (std::size_t i = 0; i < row_count; ++i) {
            day = days[i % days.size()];
            for (int k = 0; k < kIndicators; ++k) flags[k] = flag(i, k);
            n = numbers[i % numbers.size()];
            // Every third row writes "a,b" into the text column, so the line writer must quote it,
            // as "\"a,b\"" in the expected lines.
            std::memcpy(text, i % 3 == 0 ? "a,b " : "x   ", sizeof text);
            ASSERT_EQ(module_write(out, w), 0);
        }
        dataset::finish_open_data_sets(0);
    };
    // The expected lines, by the cell writer alone.
    std::string want = "day";
    for (int k = 0; k < kIndicators; ++k) want += ",f" + std::to_string(k);
    want += ",t,n\n";
    for (std::size_t i = 0; i < row_count; ++i) {
        std::string line;
        dataset_values::write_cell(days[i % days.size()], dataset_values::Kind::Date, line);
        for (int k = 0; k < kIndicators; ++k) {
            line += ',';
            dataset_values::write_cell(flag(i, k), dataset_values::Kind::Number, line);
        }
        // The text column's cells are written by hand here: quoted "a,b", or "x" with its trailing
        // blanks trimmed.
        line += i % 3 == 0 ? ",\"a,b\"," : ",x,";
        dataset_values::write_cell(numbers[i % numbers.size()], dataset_values::Kind::Number, line);
        want += line + "\n";
    }
    dataset::set_output_block_bytes(std::size_t{1} << 40);
    write("alone");
    EXPECT_EQ(read_file("alone.csv"), want);
    // A 200-byte block holds only a few of these lines, so most lines are formatted on the
    // output's thread.
    dataset::set_output_block_bytes(200);
    write("threaded");
    EXPECT_EQ(read_file("threaded.csv"), want);
    // The table reaches the cases it is meant to.
    EXPECT_NE(want.find("\n2000-02-29,"), std::string::npos);
    EXPECT_NE(want.find("\n2100-03-01,"), std::string::npos);
    EXPECT_NE(want.find("\n9999-12-31,"), std::string::npos);
    EXPECT_NE(want.find(",-0\n"), std::string::npos);
    // 2^53 is 16 digits in full, shorter than its exponent form, while 1e15 is shorter as "1e+15".
    EXPECT_NE(want.find(",9007199254740992\n"), std::string::npos);
    EXPECT_NE(want.find(",1e+15\n"), std::string::npos);
}

// Records the thread formats are made in its blocks: a column no buffer is
// bound to keeps its missing value, and BY columns their last group's values
// (blank and missing before the first group), as when no thread writes.
TEST_F(ThreadedOutput, UnboundAndByColumnsKeepTheirValuesInBlocks) {
    write_file("in.csv", "region,k,x\nEast,1,1\nEast,1,2\nWest,2,3\n");
    // With a column no buffer is bound to, and with every column bound or
    // copied from a group (the record then goes into the block straight
    // from the buffers and the group's values).
    for (const bool unbound : {true, false}) {
        const auto write = [&](const std::string& name) {
            HostDataSet* in = open_in("in");
            std::vector<int32_t> by = {1, 2};
            OptionSlot slot{};
            slot.present = 1;
            slot.count = 2;
            slot.items = by.data();
            ASSERT_EQ(host::host_ds_set_by(in, 1, nullptr, 2, &slot, nullptr), 0);
            HostDataSet* out = open_out(name);
            double value = 0;
            // In the first pass the column "unbound" has a null buffer; in the second every column
            // is bound or copied from the group.
            void* w = unbound ? define(out, {{"value"}, {"unbound"}}, {&value, nullptr}, in, by)
                              : define(out, {{"value"}}, {&value}, in, by);
            // Three rows before the first group: the text BY column is blank and the numeric one
            // is missing, as in ",.,0".
            for (int i = 0; i < 3; ++i) {
                value = i;
                ASSERT_EQ(module_write(out, w), 0);
            }
            int g = 0;
            while (host::host_ds_next_group(in) != 0) {
                ++g;
                for (int i = 0; i < 3; ++i) {
                    value = g * 10 + i;
                    ASSERT_EQ(module_write(out, w), 0);
                }
            }
            dataset::finish_open_data_sets(0);
        };
        dataset::set_output_block_bytes(std::size_t{1} << 40);
        write("alone");
        const std::string want =
            unbound ? "region,k,value,unbound\n,.,0,.\n,.,1,.\n,.,2,.\nEast,1,10,.\nEast,1,11,.\nEast,1,12,.\n"
                      "West,2,20,.\nWest,2,21,.\nWest,2,22,.\n"
                    : "region,k,value\n,.,0\n,.,1\n,.,2\nEast,1,10\nEast,1,11\nEast,1,12\n"
                      "West,2,20\nWest,2,21\nWest,2,22\n";
        EXPECT_EQ(read_file("alone.csv"), want) << unbound;
        // A 1-byte block hands every record over, so each one must carry the group and missing
        // values it had at its write.
        dataset::set_output_block_bytes(1);
        write("threaded");
        EXPECT_EQ(read_file("threaded.csv"), want) << unbound;
    }
}

TEST_F(ThreadedOutput, AFullDiskFoundByTheThreadIsReportedOnceAndKeepsTheOldData) {
    write_file("keep.csv", "v\n1\n");
    // A 4096-byte block against the 64 KiB limit: the limit is crossed on the output's thread, and
    // the error reaches the step only through a later write.
    dataset::set_output_block_bytes(4096);
    bool threaded = false;
    int32_t rc = 0;
    {
        const FullDisk full(64 * 1024);
        ASSERT_TRUE(full.set);
        rc = session_->run_kernel_step("TEST", [&] {
            HostDataSet* out = open_out("keep");
            char text[256];
            std::memset(text, 'x', sizeof text);
            void* w = define(out, {{"t", false, 256}}, {text});
            // Until the thread's failure shows, or long after it must have.
            int32_t st = 0;
            // The 100000-row cap ends the loop even if the thread's failure never shows in a
            // write's status.
            for (int i = 0; i < 100000 && st == 0; ++i) st = module_write(out, w);
            // Checks that the block path was taken, so the failure really came from the thread.
            threaded = dataset::from_handle(out)->blocks_handed > 0;
        });
    }
    EXPECT_TRUE(threaded);
    EXPECT_EQ(rc, host::kRcKernelError);
    ASSERT_EQ(messages(9002, 7).size(), 1u);
    // The error text carried by the message contains "large".
    EXPECT_NE(messages(9002, 7)[0].values[1].s.find("large"), std::string::npos);
    // The failed output gets no summary of rows written.
    EXPECT_TRUE(messages(9002, 8).empty());
    EXPECT_EQ(read_file("keep.csv"), "v\n1\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.csv"}));
}

TEST_F(ThreadedOutput, AnOutputWithoutColumnsIsStillNotWritten) {
    dataset::set_output_block_bytes(1);
    HostDataSet* empty = open_out("empty");
    void* w = define(empty, {}, {});
    // A thousand writes to an output with no columns, each handed as its own block, must still
    // leave nothing to commit.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(module_write(empty, w), 0);
    dataset::finish_open_data_sets(0);
    EXPECT_EQ(messages(9002, 10).size(), 1u);
    // Nothing at all is left in the folder: no CSV, no sidecar and no temporary file.
    EXPECT_TRUE(files().empty());
}

TEST_F(ThreadedOutput, AStepEndingWithAnErrorWritesNothingMoreAndKeepsTheOldData) {
    write_file("keep.csv", "a\n1\n");
    dataset::set_output_block_bytes(64);
    HostDataSet* out = open_out("keep");
    double a = 0;
    void* w = define(out, {{"a"}}, {&a});
    for (int i = 0; i < 50000; ++i) {
        a = i * 0.5;
        ASSERT_EQ(module_write(out, w), 0);
    }
    // Blocks have been handed to the thread before the error code arrives, so the close must stop
    // that thread's work.
    EXPECT_GT(dataset::from_handle(out)->blocks_handed, 0);
    // 1016 discards the output: the thread's pending lines are dropped and the old keep.csv is
    // left in place.
    dataset::finish_open_data_sets(1016);
    EXPECT_EQ(read_file("keep.csv"), "a\n1\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.csv"}));
    EXPECT_EQ(messages(9002, 9).size(), 1u);
    // Stopping the thread on a failed step is not reported as a write failure; only the
    // failed-step message 9 appears.
    EXPECT_TRUE(messages(9002, 7).empty());
}

}  // namespace
}  // namespace qor::kernel::testing
