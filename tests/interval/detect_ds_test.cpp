// Detection and the check over a data-set variable: the same answers as the
// array forms on the same values, on every record-reading path; the named
// forms' failures; a read that fails in the middle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dataset.h"
#include "host/missing.h"
#include "host/services.h"
#include "interval/interval.h"
#include "kernel/dataset/datasets.h"
#include "kernel/session.h"
#include "support.h"
#include "tests/support/support.h"

namespace qor::test {
namespace {

class DetectDsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own fresh directory as the WORK location, with a lib subdirectory
        // registered as library MYLIB. TearDown deletes the directory, so data sets written by one
        // test never reach another.
        dir_ = testsupport::fresh_dir("qor-detect");
        std::filesystem::create_directories(dir_ / "lib");
        session_.work_dir = dir_.string();
        // The library is registered in upper case, while NamedFormFailures asks for "mylib.days".
        // That test passes only if library names are matched across case.
        session_.libraries["MYLIB"] = (dir_ / "lib").string();
        session_.log().set_stream(nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A WORK data set of one numeric column T (missing written as ".") and
    // a character column C.
    void write(const std::string& member, const std::vector<double>& values) {
        std::ostringstream csv;
        // Seventeen significant digits let every double survive the trip through text unchanged.
        // The memcmp comparisons against the array forms depend on that.
        csv.precision(17);
        csv << "T,C\n";
        for (double v : values) {
            // Missing values, which the series build with MissingValue::ordinary(), are caught
            // here and written as a dot instead of their numeric text.
            if (is_not_finite(v)) csv << ".";
            else csv << v;
            csv << ",x\n";
        }
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before any reader opens the file.
        std::ofstream(dir_ / (member + ".csv")) << csv.str();
        std::ofstream(dir_ / (member + ".schema.json"))
            << R"({"columns": [{"name": "T", "type": "numeric"}, {"name": "C", "type": "character", "length": 4}]})";
    }
    // Takes the rows as raw text, so a cell of T can hold something that is not a number, as
    // FailedReadIsNoEndOfData needs.
    void write_raw(const std::string& member, const std::string& rows) {
        std::ofstream(dir_ / (member + ".csv")) << "T,C\n" << rows;
        std::ofstream(dir_ / (member + ".schema.json"))
            << R"({"columns": [{"name": "T", "type": "numeric"}, {"name": "C", "type": "character", "length": 4}]})";
    }

    std::filesystem::path dir_;
    kernel::Session session_;
};

// Each series leads detection down a different path: working days, month ends, a gap, consecutive
// numbers, a repeated value, a decrease, a missing value, only two values, no values, steps of
// 5400 from zero, and datetimes one or two hours apart.
std::vector<std::vector<double>> series() {
    std::vector<double> workdays;
    for (int64_t t = day(2024, 1, 8); t < day(2024, 3, 4); ++t) {
        // C++ % keeps the sign of the dividend, so the extra +7 and second % keep the result in
        // 0..6 for negative day numbers. For t = -6, (t + 5) % 7 is -1, and (-1 + 7) % 7 gives 6,
        // Saturday. The offset 5 makes day 0 a Friday.
        const int64_t wd = ((t + 5) % 7 + 7) % 7;  // 0 = Sunday
        if (wd != 0 && wd != 6) workdays.push_back(static_cast<double>(t));
    }
    const double miss = MissingValue::ordinary();
    return {
        workdays,
        {double(day(2023, 1, 31)), double(day(2023, 2, 28)), double(day(2023, 3, 31)), double(day(2023, 5, 31))},
        {1, 2, 3, 5},
        {1, 2, 3, 4, 5, 6},
        {1000, 1001, 1003, 1004},
        {5, 6, 6, 7},
        {5, 6, 4, 7},
        {5, miss, 7, 8},
        {5, 6},
        {},
        {0, 5400, 10800, 16200},
        {double(day(2020, 1, 1)) * 86400 + 3600, double(day(2020, 1, 1)) * 86400 + 7200, double(day(2020, 1, 1)) * 86400 + 14400},
    };
}

// size goes in as the buffer's capacity and comes back as the length written. Returning "?" on a
// failure keeps a bad descriptor visible in the assertion message.
std::string name_of(const IntervalDesc& d) {
    char buf[32];
    int32_t size = sizeof buf;
    if (zintname(buf, &size, &d) != 0) return "?";
    return std::string(buf, static_cast<std::size_t>(size));
}

TEST_F(DetectDsTest, SameAnswersAsArraysOnEveryReadingPath) {
    const auto all = series();
    // Each of the three flag settings selects a different way of reading records, and every series
    // must give the same answers under all of them.
    const std::vector<kernel::dataset::Paths> paths = {{false, false, false}, {true, false, false}, {false, true, false}};
    for (const auto& p : paths) {
        kernel::dataset::set_default_paths(p);
        for (std::size_t k = 0; k < all.size(); ++k) {
            const std::vector<double>& v = all[k];
            std::string member = "s";
            member.append(std::to_string(k));
            // A new member per series, so no result can come from a data set written earlier in
            // the loop.
            write(member, v);
            IntervalDesc want{}, got{};
            IntervalInfo want_info{}, got_info{};
            // The array form on the same values is the reference: codes, descriptor and
            // information block must match byte for byte.
            const int32_t rw = zintget_array(v.data(), static_cast<int32_t>(v.size()), &want, &want_info);
            const int32_t rg = zintget_dsname(member.c_str(), static_cast<int32_t>(member.size()), "T", 1, &got, &got_info);
            EXPECT_EQ(rg, rw) << "series " << k;
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "series " << k << ": " << name_of(got);
            EXPECT_EQ(std::memcmp(&got_info, &want_info, sizeof got_info), 0) << "series " << k;

            const IntervalDesc day_desc = parsed("DAY");
            double range[2] = {-1, -1};
            // The lowercase "t" must still find column T. Otherwise the check would fail to find
            // the variable and could not return the array form's answer.
            EXPECT_EQ(zintchk_dsname(member.c_str(), static_cast<int32_t>(member.size()), "t", 1, &day_desc, range),
                      zintchk_array(v.data(), static_cast<int32_t>(v.size()), &day_desc))
                << "series " << k;
        }
    }
    // Restores the default reading paths so later tests do not inherit the last setting.
    kernel::dataset::set_default_paths({});
}

// The handle forms read through an open data set and must leave it at its first record. Reading
// the first record after each call shows whether they did.
TEST_F(DetectDsTest, HandleFormsLeaveTheDataSetAtItsStart) {
    write("days", {100, 101, 102, 104});
    HostDataSet* h = kernel::dataset::open_name("days", kernel::dataset::Mode::Input);
    ASSERT_NE(h, nullptr);
    // Reads the next record and returns its first variable, or -1 if the read fails. Getting 100
    // after every call means the handle was back at the start.
    auto first_value = [&] {
        HostReadRequest q{};
        q.handle = h;
        q.code = kReadNext;
        if (h->routines->read(&q) != 0) return -1.0;
        // The record just read must become current before host_ds_get_num takes a value from it.
        h->current = q.record;
        double v = -1;
        host::host_ds_get_num(h, 1, &v);
        return v;
    };
    IntervalDesc out;
    EXPECT_EQ(zintget_ds(h, 1, &out, nullptr), 1);
    EXPECT_EQ(name_of(out), "WEEKDAY7W");  // observation numbers with a gap
    EXPECT_EQ(first_value(), 100);
    const IntervalDesc day_desc = parsed("DAY");
    EXPECT_EQ(zintchk_ds(h, 1, &day_desc), 1);
    EXPECT_EQ(first_value(), 100);
    double range[2] = {0, 0};
    // With DAY the check accepts all four values, and range holds the first and last of them, 100
    // and 104.
    EXPECT_EQ(zintchk_ds_range(h, 1, &day_desc, range), 1);
    EXPECT_EQ(range[0], 100);
    EXPECT_EQ(range[1], 104);
    EXPECT_EQ(first_value(), 100);
    // Also after a check that stops early.
    const IntervalDesc month = parsed("MONTH");
    // 100 and 101 fall in one month, so the MONTH check stops at the second value with 2. range[1]
    // then holds 101, the value where it stopped, and the handle must still be rewound afterwards.
    EXPECT_EQ(zintchk_ds_range(h, 1, &month, range), 2);
    EXPECT_EQ(range[1], 101);
    EXPECT_EQ(first_value(), 100);
    kernel::dataset::close(h);
}

TEST_F(DetectDsTest, NamedFormFailures) {
    write("days", {100, 101, 102});
    // A second data set of the same member name in the lib directory holds 1, 2, 3. Its OBS answer
    // tells the library-qualified name apart from WORK's days, whose 100, 101, 102 would give DAY.
    std::ofstream(dir_ / "lib" / "days.csv") << "T\n1\n2\n3\n";
    IntervalDesc out;
    IntervalInfo info;
    const IntervalDesc day_desc = parsed("DAY");
    // A nine-character library name, an empty name and a name with a blank all give 102.
    EXPECT_EQ(zintget_dsname("ABCDEFGHI.days", 14, "T", 1, &out, &info), 102);
    EXPECT_EQ(zintget_dsname("", 0, "T", 1, &out, &info), 102);
    EXPECT_EQ(zintget_dsname("a b", 3, "T", 1, &out, &info), 102);
    // A well-formed name with no data set behind it gives 103.
    EXPECT_EQ(zintget_dsname("nothere", 7, "T", 1, &out, &info), 103);
    // An empty variable name and a variable the data set lacks both give 104.
    EXPECT_EQ(zintget_dsname("days", 4, "", 0, &out, &info), 104);
    EXPECT_EQ(zintget_dsname("days", 4, "U", 1, &out, &info), 104);
    // The character column C gives 105 from both the get and the check form.
    EXPECT_EQ(zintget_dsname("days", 4, "C", 1, &out, &info), 105);
    EXPECT_EQ(zintchk_dsname("days", 4, "C", 1, &day_desc, nullptr), 105);
    EXPECT_EQ(zintget_dsname("mylib.days", 10, "T", 1, &out, &info), 0);
    EXPECT_EQ(name_of(out), "OBS");
    // Every failure closed what it opened: the data set opens again.
    HostDataSet* h = kernel::dataset::open_name("days", kernel::dataset::Mode::Input);
    ASSERT_NE(h, nullptr);
    kernel::dataset::close(h);
}

TEST_F(DetectDsTest, RangeOfTheCheck) {
    const IntervalDesc day_desc = parsed("DAY");
    write("gap", {100, 101, MissingValue::ordinary(), 103});
    double range[2] = {-1, -1};
    // The missing third value stops the check with 10. range[0] keeps the first value, 100, and
    // range[1] is not finite, like the value it stopped at, rather than 101.
    EXPECT_EQ(zintchk_dsname("gap", 3, "T", 1, &day_desc, range), 10);
    EXPECT_EQ(range[0], 100);
    EXPECT_TRUE(is_not_finite(range[1]));
    write("empty", {});
    range[0] = range[1] = -1;
    // An empty data set passes the check with 0 and writes nothing into range, so both -1 markers
    // stay.
    EXPECT_EQ(zintchk_dsname("empty", 5, "T", 1, &day_desc, range), 0);
    EXPECT_EQ(range[0], -1);
    EXPECT_EQ(range[1], -1);
    IntervalDesc out;
    // Detection on the same empty data set gives 30, the code the array form gives for no values.
    EXPECT_EQ(zintget_dsname("empty", 5, "T", 1, &out, nullptr), 30);
}

// A record that cannot be read in the middle is a failure, not the end of
// the data: no result is computed on the records before it.
TEST_F(DetectDsTest, FailedReadIsNoEndOfData) {
    // The fourth record's T cell is not a number. The first three records alone would be three
    // consecutive days, and the two after it continue the series.
    write_raw("bad", "100,x\n101,x\n102,x\nnot-a-number,x\n104,x\n105,x\n");
    IntervalDesc out;
    const IntervalDesc day_desc = parsed("DAY");
    // Both forms report 106 instead of a result computed from the records read before the bad one.
    EXPECT_EQ(zintget_dsname("bad", 3, "T", 1, &out, nullptr), 106);
    EXPECT_EQ(zintchk_dsname("bad", 3, "T", 1, &day_desc, nullptr), 106);
}

}  // namespace
}  // namespace qor::test
