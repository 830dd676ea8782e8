// Formats and informats: the registry, rendering of every default interval
// format, host_fmt_put widths and alignment, and the informats.
#include "kernel/dataset/formats.h"
#include "kernel/dataset/values.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

// Resolves a format (kind 'F') or informat (kind 'I') name to its id through host_fmt_lookup. The
// current test fails if the lookup returns nonzero or gives no record, and the id then stays 0.
int32_t id_of(const char* name, char kind = 'F') {
    int32_t id = 0;
    const HostFormatRecord* rec = nullptr;
    EXPECT_EQ(host::host_fmt_lookup(nullptr, name, static_cast<int32_t>(std::strlen(name)), kind, &rec, &id), 0) << name;
    EXPECT_NE(rec, nullptr);
    return id;
}

// Renders v with the named format at the given width. A negative width left-aligns the text, as
// ANegativeWidthLeftAligns checks.
std::string put(const char* name, double v, int32_t width) {
    char buf[64];
    // Zeroed first so that std::string(buf) stops at a zero byte right after the rendered text.
    // Every width used in these tests is well under 64.
    std::memset(buf, 0, sizeof buf);
    host::host_fmt_put(v, width, id_of(name), buf);
    return std::string(buf);
}

TEST_F(DataSetTest, FormatsRenderValuesAtTheirDefaultWidths) {
    const double day = 23436;              // Friday 1 March 2024
    // 45296 seconds into the day is 12*3600 + 34*60 + 56. A datetime counts seconds, so the day
    // number is scaled by 86400.
    const double dt = day * 86400 + 45296;  // 12:34:56
    struct Case {
        const char* format;
        double value;
        int32_t width;
        const char* text;
    };
    const Case cases[] = {
        {"DATE", day, 9, "01MAR2024"},       {"DATE", day, 7, "01MAR24"},       {"DATE", day, 11, "01-MAR-2024"},
        {"DTDATE", dt, 9, "01MAR2024"},      {"DATETIME", dt, 16, "01MAR24:12:34:56"},
        {"DATETIME", dt, 10, "01MAR24:12"},  {"DATETIME", dt, 18, "01MAR2024:12:34:56"},
        {"TIME", 3661, 8, " 1:01:01"},       {"WEEKDATX", day, 17, "  Fri, 1 Mar 2024"},
        {"WEEKDATX", day, 29, "         Friday, 1 March 2024"}, {"DTWKDATX", dt, 17, "  Fri, 1 Mar 2024"},
        {"WEEKV", day, 9, "2024W0905"},      {"WEEKV", 0, 11, "1959-W53-05"},   {"DTWEEKV", dt, 7, "24W0905"},
        {"MONYY", day, 7, "MAR2024"},        {"MONYY", day, 5, "MAR24"},        {"DTMONYY", dt, 7, "MAR2024"},
        {"YYQC", day, 6, "2024:1"},          {"YYQC", day, 4, "24:1"},          {"DTYYQC", dt, 6, "2024:1"},
        {"YEAR", day, 4, "2024"},            {"YEAR", day, 2, "24"},            {"DTYEAR", dt, 4, "2024"},
        {"BEST", 1.0 / 3.0, 12, "0.3333333333"}, {"BEST", 42, 12, "          42"}, {"D", 2.5, 9, "      2.5"},
        {"F", 12, 6, "    12"},              {"INT", -123.9, 21, "                 -123"},
        {"DATE", misschar('.'), 9, "        ."}, {"DATE", misschar('B'), 9, "       .B"},
    };
    // Each case pins the exact text, padding included: values right-align within the width, and a
    // shorter width picks a shorter form (DATE at 7 gives a two-digit year, YEAR at 2 gives 24).
    // Missing codes print as a period or a period and letter, pushed right.
    for (const Case& c : cases) EXPECT_EQ(put(c.format, c.value, c.width), c.text) << c.format << c.width;
}

TEST_F(DataSetTest, ANegativeWidthLeftAligns) {
    // Day 0 renders as 01JAN1960, so date values count days from that day. With width -10 the nine
    // characters come first and the one padding blank follows.
    EXPECT_EQ(put("DATE", 0, -10), "01JAN1960 ");
    EXPECT_EQ(put("INT", 7, -21), "7" + std::string(20, ' '));
}

TEST_F(DataSetTest, FormatLookupGivesTheWidthsAndTheName) {
    const HostFormatRecord* rec = nullptr;
    int32_t id = 0;
    ASSERT_EQ(host::host_fmt_lookup(nullptr, "monyy", 5, 'F', &rec, &id), 0);
    EXPECT_EQ(rec->width, 7);
    EXPECT_EQ(rec->short_width, 5);
    EXPECT_NE(id, 0);
    EXPECT_NE(id, kFormatNone);
    // The name is read as exactly 32 bytes. It comes back padded with blanks, and kFormatNone
    // gives 32 blanks.
    EXPECT_EQ(std::string(host::host_fmt_name(nullptr, id), 32), "MONYY" + std::string(27, ' '));
    EXPECT_EQ(std::string(host::host_fmt_name(nullptr, kFormatNone), 32), std::string(32, ' '));
    // A name written with a width and a period, here DATE9., resolves to the same id as plain
    // DATE.
    ASSERT_EQ(host::host_fmt_lookup(nullptr, "DATE9.", 6, 'F', &rec, &id), 0);
    EXPECT_EQ(id, formats::find("DATE")->id);
    EXPECT_LT(host::host_fmt_lookup(nullptr, "NOSUCH", 6, 'F', &rec, &id), 0);
    // MONYY is known only as a format, so asking for it with kind 'I' fails.
    EXPECT_LT(host::host_fmt_lookup(nullptr, "MONYY", 5, 'I', &rec, &id), 0);
    // Every default format of the intervals is known.
    for (const char* n : {"D", "F", "DATE", "DTDATE", "DATETIME", "WEEKDATX", "DTWKDATX", "WEEKV", "DTWEEKV", "MONYY",
                          "DTMONYY", "YYQC", "DTYYQC", "YEAR", "DTYEAR", "TIME", "BEST", "INT"})
        EXPECT_NE(formats::find(n), nullptr) << n;
}

TEST_F(DataSetTest, InformatsReadIntegersDatesAndDatetimes) {
    struct Case {
        const char* informat;
        const char* text;
        int32_t status;
        double value;
    };
    const Case cases[] = {
        {"INT", " 42 ", 0, 42},          {"INT", "-7", 0, -7},        {"INT", "4.5", 11, 0},
        {"INT", "", 11, 0},              {"DATE", "01MAR2024", 0, 23436}, {"DATE", "1mar24", 0, 23436},
        {"DATE", "01-MAR-2024", 0, 23436}, {"DATE", "30FEB2024", 11, 0}, {"DATE", "15JAN25", 0, 23756},
        {"DATE", "15JAN26", 0, -12404},  {"DATETIME", "01MAR2024:12:34:56", 0, 23436.0 * 86400 + 45296},
        {"DATETIME", "01MAR2024:12:34", 0, 23436.0 * 86400 + 45240}, {"DATETIME", "01MAR2024", 11, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        const int32_t st = host::host_infmt_get(c.text, static_cast<int32_t>(std::strlen(c.text)), 0,
                                                id_of(c.informat, 'I'), &v);
        EXPECT_EQ(st, c.status) << c.informat << " " << c.text;
        // Status 11 marks text the informat rejects, such as 4.5 for INT, an empty cell,
        // 30FEB2024, or a DATETIME with no time; v is then left non-finite rather than at its
        // starting 0. The two-digit years in the cases read 25 as 2025 (day 23756) and 26 as 1926
        // (day -12404).
        if (c.status == 0) EXPECT_EQ(v, c.value) << c.informat << " " << c.text;
        else EXPECT_TRUE(is_not_finite(v));
    }
}

TEST_F(DataSetTest, MessagesShowAFormattedValueInItsFormat) {
    EXPECT_EQ(render_formatted(formats::find("DATE")->id, 0), "01JAN1960");
    EXPECT_EQ(render_formatted(formats::find("MONYY")->id, 23436), "MAR2024");
    EXPECT_EQ(render_formatted(kFormatNone, 2.5), "2.5");
    EXPECT_EQ(render_formatted(formats::find("DATE")->id, misschar('.')), ".");
    // A value the date format cannot show keeps all its digits.
    EXPECT_EQ(render_formatted(formats::find("DATE")->id, 1000000001), "1000000001");
    // Likewise a datetime this far out falls back to the plain number, written in exponent form.
    EXPECT_EQ(render_formatted(formats::find("DATETIME")->id, -1e15), "-1e+15");
}

TEST_F(DataSetTest, MissingValueCodes) {
    EXPECT_EQ(bits(misschar('.')), 0xFFFFD10000000000ull);
    EXPECT_EQ(bits(misschar('_')), 0xFFFFD20000000000ull);
    EXPECT_EQ(bits(misschar('a')), 0xFFFFBE0000000000ull);
    EXPECT_EQ(bits(misschar('Z')), 0xFFFFA50000000000ull);
    EXPECT_EQ(MissingIndex(misschar('Z')), 28);
    EXPECT_EQ(MissingIndex(misschar('.')), 2);
    // MissingIndex is 0 for an ordinary number and nonzero for each missing code checked here.
    EXPECT_EQ(MissingIndex(1.0), 0);
}

}  // namespace
}  // namespace qor::kernel::testing
