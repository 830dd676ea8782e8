// ACCUMULATE names and labels, format texts, series summaries and the
// magnitude guards.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "kernel/session.h"
#include "tests/support/support.h"
#include "series/stats.h"

namespace qor {
namespace {


// Builds a string of exactly n characters, so blank padding and bytes beyond the reported length
// can be compared.
std::string str(const char* p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

using testsupport::is_dot;

class Stats : public ::testing::Test {
protected:
    // The log stream is set to null for each test, which silences output, and every test gets a
    // fresh session for its services.
    Stats() { s.log().set_stream(nullptr); }
    kernel::Session s;
};

TEST_F(Stats, AccumulateKeywordsAndLabels) {
    struct Case {
        uint32_t code;
        int32_t result;
        const char* keyword;
        const char* label;
    };
    const Case cases[] = {
        {0, 0, "NONE", "No accumulation"},
        {1, 0, "TOTAL", "Total"},
        {7, 0, "MEDIAN", "Median"},
        {12, 0, "N", "Number of nonmissing observations"},
        {13, 0, "NMISS", "Number of missing observations"},
        {14, -1, "UNKNOWN", "Unknown accumulation"},
        {0xFFFFFFFFu, -1, "UNKNOWN", "Unknown accumulation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TsName keyword;
        TsLabel label;
        // Filling with 'x' first shows the call writes every byte: the keyword is blank-padded to
        // 32 characters, the label to 256. Unknown codes, including the largest uint32, return -1
        // with the UNKNOWN texts.
        std::memset(&keyword, 'x', sizeof keyword);
        std::memset(&label, 'x', sizeof label);
        EXPECT_EQ(ztsaccname(c.code, &keyword, &label), c.result);
        EXPECT_EQ(str(keyword.text, keyword.length), c.keyword);
        EXPECT_EQ(str(keyword.text, 32), (std::string(c.keyword) + std::string(32, ' ')).substr(0, 32));
        EXPECT_EQ(str(label.text, label.length), c.label);
        EXPECT_EQ(str(label.text + label.length, 256 - label.length), std::string(256 - label.length, ' '));
    }
}

TEST_F(Stats, AccumulateNameWithoutLabelField) {
    TsName keyword;
    // A null label pointer is accepted, and the keyword is still filled.
    EXPECT_EQ(ztsaccname(3, &keyword, nullptr), 0);
    EXPECT_EQ(str(keyword.text, keyword.length), "FIRST");
}

// The kernel gives format names blank-padded to 32 characters.
const char* fake_fmt_name(void*, int32_t id) {
    static const char date[] = "DATE                            ";
    static const char long_name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF";
    // Id 1 gives a blank-padded name; every other id gives 32 characters with no padding, to fill
    // the field.
    return id == 1 ? date : long_name;
}

TEST_F(Stats, FormatTextByWidthAndDecimals) {
    s.provide<svc::host_fmt_name>(&fake_fmt_name);
    struct Case {
        int16_t width, decimals;
        const char* text;
    };
    // The text is the name with its blanks trimmed, then the width if nonzero, a point, then the
    // decimals if nonzero, and the rest of the 40-character field is blank: width 10, decimals 2
    // gives DATE10.2.
    const Case cases[] = {
        {9, 0, "DATE9."},
        {10, 2, "DATE10.2"},
        {0, 3, "DATE.3"},
        {0, 0, "DATE."},
    };
    for (const auto& c : cases) {
        const SlotFormat f{c.width, c.decimals, 1};
        TsFormatText t;
        std::memset(&t, 'x', sizeof t);
        ztsfmtname(&f, &t);
        EXPECT_EQ(str(t.text, t.length), c.text);
        EXPECT_EQ(str(t.text + t.length, 40 - t.length), std::string(40 - t.length, ' '));
    }
}

TEST_F(Stats, FormatTextLongerThanTheFieldIsCut) {
    s.provide<svc::host_fmt_name>(&fake_fmt_name);
    // 32 name characters, 5 width digits, the point and 2 decimal digits make 40, the whole field.
    const SlotFormat f{32767, 31, 2};
    TsFormatText t;
    ztsfmtname(&f, &t);
    EXPECT_EQ(t.length, 40);
    EXPECT_EQ(str(t.text, 40), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF32767.31");
}

TEST_F(Stats, SummaryCountsRunsAndMoments) {
    const double m = missing_value();
    // The missing runs are positions 1 to 2 and position 4, so the shortest run is 1 and the
    // longest 2. Values 1 and 4 give a mean of 2.5 and, with n - 1 = 1, a variance of 1.5² + 1.5²
    // = 4.5.
    const double v[] = {1, m, m, 4, m};
    SeriesSummary out;
    ztssummary(v, 5, &out);
    EXPECT_EQ(out.count, 5);
    EXPECT_EQ(out.nonmissing, 2);
    EXPECT_EQ(out.missing, 3);
    EXPECT_EQ(out.shortest_run, 1);
    EXPECT_EQ(out.longest_run, 2);
    EXPECT_EQ(out.minimum, 1.0);
    EXPECT_EQ(out.maximum, 4.0);
    EXPECT_EQ(out.mean, 2.5);
    EXPECT_EQ(out.sum, 5.0);
    EXPECT_DOUBLE_EQ(out.std, std::sqrt(4.5));
}

TEST_F(Stats, SummaryWithoutMissingValuesHasNoRuns) {
    const double v[] = {1, 2};
    SeriesSummary out;
    ztssummary(v, 2, &out);
    EXPECT_EQ(out.shortest_run, 0);
    EXPECT_EQ(out.longest_run, 0);
    EXPECT_EQ(out.missing, 0);
    // The values 1 and 2 give a variance of (0.25 + 0.25) / 1.
    EXPECT_DOUBLE_EQ(out.std, std::sqrt(0.5));
}

TEST_F(Stats, SummaryOfAllMissingOrEmpty) {
    const double m = missing_value();
    const double lettered = std::bit_cast<double>(0xFFFFBE0000000000ull);  // .A
    // The lettered missing value counts as missing as well, so the five values form one run of 5.
    const double v[] = {m, lettered, m, m, m};
    SeriesSummary out;
    ztssummary(v, 5, &out);
    EXPECT_EQ(out.nonmissing, 0);
    EXPECT_EQ(out.missing, 5);
    EXPECT_EQ(out.shortest_run, 5);
    EXPECT_EQ(out.longest_run, 5);
    for (double d : {out.minimum, out.maximum, out.mean, out.std, out.sum}) EXPECT_TRUE(is_dot(d));

    // A count of 0 gives zero counts and runs, and the mean is the plain missing value.
    ztssummary(v, 0, &out);
    EXPECT_EQ(out.nonmissing, 0);
    EXPECT_EQ(out.shortest_run, 0);
    EXPECT_TRUE(is_dot(out.mean));
}

TEST_F(Stats, SummaryOfOneValueHasNoStd) {
    const double m = missing_value();
    const double v[] = {m, 3, m};
    SeriesSummary out;
    ztssummary(v, 3, &out);
    EXPECT_EQ(out.nonmissing, 1);
    EXPECT_EQ(out.shortest_run, 1);
    EXPECT_EQ(out.longest_run, 1);
    EXPECT_EQ(out.mean, 3.0);
    // One nonmissing value leaves n - 1 = 0, so std is the plain missing value.
    EXPECT_TRUE(is_dot(out.std));
}

TEST_F(Stats, BoundCheck) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        int32_t result;
        int32_t counted;
    };
    // The bound is inclusive: 10 passes and 10.5 fails. Values beyond it return -1 and are
    // counted. Missing, infinite and NaN values return 1 and are not counted. A null counter is
    // accepted.
    const Case cases[] = {
        {0.0, 0, 0},   {10.0, 0, 0},  {-10.0, 0, 0}, {10.5, -1, 1}, {-11.0, -1, 1},
        {missing_value(), 1, 0}, {inf, 1, 0}, {-inf, 1, 0}, {nan, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        int32_t counter = 0;
        EXPECT_EQ(zts_bound_check(c.v, 10.0, &counter), c.result);
        EXPECT_EQ(counter, c.counted);
        EXPECT_EQ(zts_bound_check(c.v, 10.0, nullptr), c.result);
    }
}

TEST_F(Stats, BoundCheckArrayStopsAtTheFirstHit) {
    const double m = missing_value();
    int32_t counter = 0;
    const double a[] = {1, 2, 50, m, 60};
    // The 50 is the first hit, so the missing value and the 60 after it are never examined.
    EXPECT_EQ(zts_bound_check_array(a, 5, 10.0, &counter), -1);
    EXPECT_EQ(counter, 1);
    const double b[] = {1, m, 50};
    // The missing value comes before the 50, so the call returns 1 and the counter stays at the 1
    // left by the previous call.
    EXPECT_EQ(zts_bound_check_array(b, 3, 10.0, &counter), 1);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(zts_bound_check_array(a, 2, 10.0, &counter), 0);
    EXPECT_EQ(zts_bound_check_array(a, 0, 10.0, &counter), 0);
    // Counts of zero and below examine nothing and return 0.
    EXPECT_EQ(zts_bound_check_array(a, -3, 10.0, &counter), 0);
}

}  // namespace
}  // namespace qor
