// Interval formats.
#include <cstring>
#include <string>

#include "support.h"

namespace qor::test {
namespace {

using FormatsTest = IntervalTest;

// A default format as zintfmt reports it: name, full width and short width.
struct Format {
    std::string name;
    int16_t width, short_width;
};

// Fills the field with blanks and the outputs with -1 before the call, so an output zintfmt leaves
// alone stands out. A null descriptor is passed through as it is.
Format format_of(const IntervalDesc* d) {
    char field[32];
    std::memset(field, ' ', sizeof field);
    int16_t length = -1, width = -1, short_width = -1;
    zintfmt(d, field, &length, &width, &short_width);
    for (int i = length; i < 32; ++i) EXPECT_EQ(field[i], ' ');  // not terminated, not padded
    // The name is exactly the first length characters of the field.
    return Format{std::string(field, static_cast<std::size_t>(length)), width, short_width};
}

// Each kind's default format with its two widths. MINUTE gets DATETIME at 13 but MINUTE5.2 gets it
// at 16, and QTR.2 and YEAR.7 fall back to MONYY.
TEST_F(FormatsTest, DefaultFormatOfEveryKind) {
    struct {
        const char* interval;
        const char* format;
        int16_t width, short_width;
    } cases[] = {
        {"OBS", "F", 6, 4},           {"OBS7", "F", 6, 4},          {"NONE", "F", 6, 4},
        {"SECOND", "DATETIME", 16, 16}, {"SECOND5.2", "DATETIME", 16, 16},
        {"MINUTE", "DATETIME", 13, 13}, {"MINUTE5.2", "DATETIME", 16, 16},
        {"HOUR", "DATETIME", 10, 10},   {"HOUR3.2", "DATETIME", 13, 13},
        {"DAY", "DATE", 9, 7},          {"DTDAY", "DTDATE", 9, 7},     {"WEEKDAY17W", "DATE", 9, 7},
        {"TENDAY", "DATE", 9, 7},       {"SEMIMONTH2", "DATE", 9, 7},  {"DTSEMIMONTH", "DTDATE", 9, 7},
        {"WEEK", "WEEKDATX", 17, 15},   {"DTWEEK.3", "DTWKDATX", 17, 15},
        {"WEEKV", "WEEKV", 9, 7},       {"DTWEEKV", "DTWEEKV", 9, 7},
        {"MONTH", "MONYY", 7, 5},       {"DTMONTH", "DTMONYY", 7, 5},  {"SEMIYEAR.2", "MONYY", 7, 5},
        {"QTR", "YYQC", 6, 4},          {"QTR.2", "MONYY", 7, 5},      {"DTQTR", "DTYYQC", 6, 4},
        {"DTQTR.3", "DTMONYY", 7, 5},   {"YEAR", "YEAR", 4, 2},        {"YEAR.7", "MONYY", 7, 5},
        {"DTYEAR", "DTYEAR", 4, 2},     {"R445MON", "WEEKV", 9, 7},    {"R454QTR", "WEEKV", 9, 7},
        {"DTR544YR", "DTWEEKV", 9, 7},  {"YEARV", "WEEKV", 9, 7},
    };
    for (const auto& c : cases) {
        const IntervalDesc d = parsed(c.interval);
        const Format f = format_of(&d);
        EXPECT_EQ(f.name, c.format) << c.interval;
        EXPECT_EQ(f.width, c.width) << c.interval;
        EXPECT_EQ(f.short_width, c.short_width) << c.interval;
    }
    // No descriptor, or a cleared one: the one character D.
    const Format none = format_of(nullptr);
    EXPECT_EQ(none.name, "D");
    EXPECT_EQ(none.width, 9);
    EXPECT_EQ(none.short_width, 7);
    const IntervalDesc cleared{};
    EXPECT_EQ(format_of(&cleared).name, "D");
    // A code that is no kind: DATE for dates, DATETIME otherwise.
    IntervalDesc odd = parsed("DAY");
    odd.kind = 49;
    // With DAY's state the odd code gets DATE. With state 's' it gets DATETIME at the full width
    // of 16.
    EXPECT_EQ(format_of(&odd).name, "DATE");
    odd.state = 's';
    const Format odd_seconds = format_of(&odd);
    EXPECT_EQ(odd_seconds.name, "DATETIME");
    EXPECT_EQ(odd_seconds.width, 16);
}

// zintfmtcat_kind and zintfmtcat_state classify a format name. Catalogued names with no date or
// time category give 0 and 0, and unknown names give -1 and 0.
TEST_F(FormatsTest, CatalogCategories) {
    struct {
        const char* name;
        int32_t kind, state;
    } cases[] = {
        {"DATETIME", 10, 's'}, {"TIME", 9, 's'},    {"MONYY", 8, 'd'},    {"BEST", 4, 'o'},  {"$CHAR", 0, 0},
        {"DATE", 8, 'd'},      {"DTDATE", 10, 's'}, {"DTWKDATX", 10, 's'}, {"DTYYQC", 10, 's'}, {"WEEKV", 8, 'd'},
        {"F", 4, 'o'},         {"D", 4, 'o'},       {"YEN", 0, 0},        {"PD", 0, 0},      {"MSEC", 0, 0},
        {"MATURITY", 0, 0},    {"$", 0, 0},         {"Z", 4, 'o'},        {"YYWEEKW", 8, 'd'}, {"TOD", 9, 's'},
        {"$N8601B", 8, 'd'},   {"UNXEPOCH", 10, 's'},
        {"DATE   ", 8, 'd'},  // trailing blanks are not significant
        {"date", -1, 0},       {"DTWEEKV", -1, 0},  {"NOSUCH", -1, 0},    {"", -1, 0},       {"DAT", -1, 0},
        {"DATES", -1, 0},
    };
    // Matching is exact and case-sensitive apart from trailing blanks, so "date", "DAT" and
    // "DATES" are all unknown.
    for (const auto& c : cases) {
        const auto n = static_cast<int32_t>(std::strlen(c.name));
        EXPECT_EQ(zintfmtcat_kind(c.name, n), c.kind) << c.name;
        EXPECT_EQ(zintfmtcat_state(c.name, n), c.state) << c.name;
    }
    // A null name gives -1 whatever the length.
    EXPECT_EQ(zintfmtcat_kind(nullptr, 4), -1);
    // The explicit length decides how much of the text is read.
    EXPECT_EQ(zintfmtcat_kind("DATETIME", 4), 8);  // the first four characters: DATE
}

// Every default format of a day or datetime interval is in the catalog with
// the category of its state, except the ISO-week datetime form, which the
// catalog does not list.
TEST_F(FormatsTest, DefaultFormatsAreCatalogued) {
    const char* names[] = {"DAY", "WEEK", "WEEKV", "MONTH", "QTR", "QTR.2", "YEAR", "YEAR.2", "R445MON", "SECOND", "HOUR"};
    // Each base name is also tried with the DT prefix, so both the day form and the seconds form
    // of each default format are looked up.
    for (const char* base : names) {
        for (bool dt : {false, true}) {
            const IntervalDesc d = parsed(dt ? std::string("DT") + base : std::string(base));
            const Format f = format_of(&d);
            // The catalog state must equal the descriptor's own state, for example 'd' for MONTH's
            // MONYY and 's' for DTMONTH's DTMONYY.
            const int32_t state = zintfmtcat_state(f.name.c_str(), static_cast<int32_t>(f.name.size()));
            if (f.name == "DTWEEKV") {
                EXPECT_EQ(state, 0);
            } else {
                EXPECT_EQ(state, d.state) << d.name << " " << f.name;
            }
        }
    }
}

}  // namespace
}  // namespace qor::test
