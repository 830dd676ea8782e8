// The definitions data set's keywords, durations and row reset.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "events/ds_format.h"
#include "host/missing.h"
#include "host/text.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events {
namespace {

class DsFormat : public ::testing::Test {
protected:
    // The log writes to no stream.
    DsFormat() { s_.log().set_stream(nullptr); }
    // A row as read: every cell set, then normalised.
    EventDataRow read_row(const char* cls, const char* type = ".", const char* rule = ".") {
        // The reset gives every cell its default before the name, class, shape and rule cells are
        // set, and upcasing then normalises them as it would a read row.
        EventDataRow row{};
        zevtds_row_reset(&row);
        ds_set_text(row.name, "E", 1);
        // Each keyword is copied blank padded to kDsTextWidth.
        strpadcpy(cls, static_cast<int32_t>(std::strlen(cls)), row.cls.text, kDsTextWidth);
        strpadcpy(type, static_cast<int32_t>(std::strlen(type)), row.type.text, kDsTextWidth);
        strpadcpy(rule, static_cast<int32_t>(std::strlen(rule)), row.rule.text, kDsTextWidth);
        zevtds_row_upcase(&row);
        return row;
    }
    kernel::Session s_;
};

TEST_F(DsFormat, ClassKeywordsInAnyCaseWithLeadingBlanks) {
    const struct {
        const char* cell;
        int32_t code;
    } cases[] = {
        {"SIMPLE", 1}, {"comb", 3},   {"  Predef", 4},   {"COMPLEX", 5}, {"predefcomp", 6}, {"KALMARK", 7},
        {".", 0},      {"", 0},       {"   ", 0},        {"FOO", -1},    {"SIMPLEX", -1},   {"PRE", -1},
        {". x", -1},
    };
    // Class keywords match as whole words in any case after leading blanks; a dot or an empty or
    // all-blank cell gives 0, and any other text, including a prefix such as PRE or a longer word
    // such as SIMPLEX, gives -1.
    for (const auto& c : cases) {
        const EventDataRow row = read_row(c.cell);
        EXPECT_EQ(zevtds_class_code(&row), c.code) << "'" << c.cell << "'";
    }
}

TEST_F(DsFormat, ShapeAndRuleKeywordsMustBeWhole) {
    const struct {
        const char* cell;
        double code;  // 0: not given
    } shapes[] = {
        {"POINT", 1}, {"ls", 2},      {"RAMP", 3},     {"tr", 4},      {"tempramp", 4}, {"TC", 5},  {"LINEAR", 6},
        {"quad", 7},  {"CUBIC", 8},   {"INVERSE", 9},  {"  log", 10},  {"LIN", 0},      {".", 0},   {"", 0},
        {"POINTS", 0},
    };
    for (const auto& c : shapes) {
        const EventDataRow row = read_row("SIMPLE", c.cell);
        const double got = zevtds_type_code(row.type.text, kDsTextWidth);
        // Shape keywords must match whole: both TR and TEMPRAMP give 4, while LIN and POINTS give
        // a missing value, as do a dot and an empty cell.
        if (c.code == 0) EXPECT_TRUE(testsupport::is_dot(got)) << c.cell;
        else EXPECT_EQ(got, c.code) << c.cell;
    }
    const struct {
        const char* cell;
        double code;
    } rules[] = {{"ADD", 1}, {"max", 2}, {"MIN", 3}, {"MINNZ", 4}, {"minmag", 5}, {"MULT", 6}, {"AND", 7},
                 {"or", 8},  {"MINM", 0}, {".", 0}, {"", 0}, {"ORR", 0}};
    // Rule keywords must match whole in the same way: MINM and ORR are refused.
    for (const auto& c : rules) {
        const EventDataRow row = read_row("SIMPLE", ".", c.cell);
        const double got = zevtds_rule_code(&row);
        if (c.code == 0) EXPECT_TRUE(testsupport::is_dot(got)) << c.cell;
        else EXPECT_EQ(got, c.code) << c.cell;
    }
}

TEST_F(DsFormat, WrittenKeywords) {
    char field[kDsTextWidth + 1] = {};
    // rule_name writes the keyword and returns its length; a code with no keyword, such as 9 or 0,
    // writes a dot padded with 31 blanks, so the field is 32 wide, and returns 1.
    EXPECT_EQ(zevtds_rule_name(9, field), 1);
    EXPECT_EQ(std::string(field, kDsTextWidth), "." + std::string(31, ' '));
    EXPECT_EQ(zevtds_rule_name(5, field), 6);
    EXPECT_EQ(std::string(field, 6), "MINMAG");
    EXPECT_EQ(zevtds_rule_name(0, field), 1);
    // Codes with no keyword, such as shape 11, class 2 and slope 3, give ".".
    EXPECT_EQ(std::string(zevtds_shape_keyword(4)), "TR");
    EXPECT_EQ(std::string(zevtds_shape_keyword(11)), ".");
    EXPECT_EQ(std::string(zevtds_class_keyword(6)), "PREDEFCOMP");
    EXPECT_EQ(std::string(zevtds_class_keyword(2)), ".");
    EXPECT_EQ(std::string(zevtds_slope_keyword(1)), "DECAY");
    EXPECT_EQ(std::string(zevtds_slope_keyword(3)), ".");
}

TEST_F(DsFormat, DurationsBothWays) {
    EventDef def{};
    EventDataRow row{};
    const struct {
        int32_t count;
        uint64_t bits;  // expected cell
    } writes[] = {
        {0, 0xFFFFBE0000000000ull},                      // .A
        {1, std::bit_cast<uint64_t>(0.0)},
        {3, std::bit_cast<uint64_t>(2.0)},
    };
    // The written cell is the count less one, so 3 becomes 2.0 and 1 becomes 0.0; a count of 0
    // writes the missing-value bit pattern given in the table.
    for (const auto& w : writes) {
        def.eff.before = w.count;
        def.eff.after = w.count;
        zevtds_dur_slope_put(&row, &def);
        EXPECT_EQ(std::bit_cast<uint64_t>(row.dur_before), w.bits) << w.count;
        EXPECT_EQ(std::bit_cast<uint64_t>(row.dur_after), w.bits) << w.count;
    }
    // Reading: any missing value is ALL, 0 or more itself, negative not given.
    EXPECT_EQ(zevtds_duration_read(misschar('.')), -1.0);
    EXPECT_EQ(zevtds_duration_read(misschar('A')), -1.0);
    EXPECT_EQ(zevtds_duration_read(misschar('_')), -1.0);
    EXPECT_EQ(zevtds_duration_read(0.0), 0.0);
    EXPECT_EQ(zevtds_duration_read(4.0), 4.0);
    EXPECT_TRUE(testsupport::is_dot(zevtds_duration_read(-1.0)));
    // Far beyond any count: the largest the definition holds, no overflow.
    EXPECT_EQ(zevtds_duration_read(1e300), kDurationMax);
}

TEST_F(DsFormat, ResetLeavesTheNameAndTheRuleLength) {
    EventDataRow row{};
    ds_set_text(row.name, "KEEP", 4);
    ds_set_text(row.rule, "MINMAG", 6);
    row.dur_before = 5;
    // After the reset the name keeps its text and length and the rule keeps its length 6 while its
    // text becomes a dot; the locale length becomes 1, the label starts with a dot, both durations
    // become 0, and the date and numeric cells become missing.
    zevtds_row_reset(&row);
    EXPECT_EQ(std::string(row.name.text, 4), "KEEP");
    EXPECT_EQ(row.name.length, 4);
    EXPECT_EQ(row.rule.text[0], '.');
    EXPECT_EQ(row.rule.length, 6);
    EXPECT_EQ(row.locale.length, 1);
    EXPECT_EQ(std::string(row.label.text, 2), ". ");
    EXPECT_EQ(row.dur_before, 0.0);
    EXPECT_EQ(row.dur_after, 0.0);
    EXPECT_TRUE(testsupport::is_dot(row.start_date));
    EXPECT_TRUE(testsupport::is_dot(row.tcparm));
}

TEST_F(DsFormat, UpcaseKeepsNameLocaleKeynameAndLabelCase) {
    EventDataRow row{};
    zevtds_row_reset(&row);
    strpadcpy("  Xmas", 6, row.name.text, kDsTextWidth);
    strpadcpy(" fr", 3, row.locale.text, kDsTextWidth);
    strpadcpy(" Mixed Label", 12, row.label.text, kDsLabelWidth);
    strpadcpy("  christmas", 11, row.keyname.text, kDsTextWidth);
    strpadcpy(" month", 6, row.pulse.text, kDsTextWidth);
    // Upcasing strips leading blanks from name, locale, keyname and pulse and fixes their lengths,
    // so "  Xmas" becomes Xmas with length 4; the label keeps its leading blank and case, and of
    // these cells only the keyword cell pulse is upcased.
    zevtds_row_upcase(&row);
    EXPECT_EQ(std::string(row.name.text, 5), "Xmas ");
    EXPECT_EQ(row.name.length, 4);
    EXPECT_EQ(std::string(row.locale.text, 2), "fr");
    EXPECT_EQ(std::string(row.label.text, 12), " Mixed Label");
    // _KEYNAME_ may be a member name, whose case counts.
    EXPECT_EQ(std::string(row.keyname.text, 10), "christmas ");
    EXPECT_EQ(row.keyname.length, 9);
    EXPECT_EQ(std::string(row.pulse.text, 5), "MONTH");
}

}  // namespace
}  // namespace qor::events
