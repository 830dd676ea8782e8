// The statement lexer: token classes, literal values and malformed tokens.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/parser/lexer.h"

namespace qor::kernel::parser {
namespace {

// Dates count days from 01JAN1960 (day 0), and datetimes count seconds from it. So one hour after
// is 3600 and one hour before is -3600. '01JAN21' falls in 2021 under cutoff 1926, day 22281 =
// 21915 + 366.
TEST(ParserLexer, TokenClassesAndValues) {
    struct Case {
        const char* text;
        Lexeme::Kind kind;
        int16_t cls;
        double value;
        const char* upper;  // words and quoted texts
        int16_t subtype;
    } cases[] = {
        {"start", Lexeme::Word, kNamex, 0, "START", 0},
        {"_all_", Lexeme::Word, kNamex, 0, "_ALL_", 0},
        {"'it''s'", Lexeme::Value, kQs, 0, "it's", 0},
        {"\"a;b\"", Lexeme::Value, kQs, 0, "a;b", 0},
        {"42", Lexeme::Value, kInt, 42, "", 0},
        {"4.5", Lexeme::Value, kNbr, 4.5, "", 0},
        {".5", Lexeme::Value, kNbr, 0.5, "", 0},
        {"1e3", Lexeme::Value, kNbr, 1000, "", 0},
        {"work.sales", Lexeme::Value, kCompound, 0, "WORK.SALES", 0},
        {"MONYY7.", Lexeme::Value, kFmt, 0, "MONYY7.", 0},
        {"qtr.2", Lexeme::Value, kFmt, 0, "QTR.2", 0},
        {"HOUR8.7", Lexeme::Value, kFmt, 0, "HOUR8.7", 0},
        {"$CHAR10.", Lexeme::Value, kFmt, 0, "$CHAR10.", 0},
        {"$8.", Lexeme::Value, kFmt, 0, "$8.", 0},
        {"'01JAN21:10:00'DT", Lexeme::Value, kDatetime, 22281.0 * 86400 + 36000, "01JAN21:10:00", kSubPlain},
        {"'a''b'n", Lexeme::Value, kVliteral, 0, "a'b", 0},
        {"'01JAN1960'D", Lexeme::Value, kDate, 0, "01JAN1960", kSubPlain},
        {"'1jan2020'd", Lexeme::Value, kDate, 21915, "1jan2020", kSubPlain},
        {"'29FEB2000'D", Lexeme::Value, kDate, 14669, "29FEB2000", kSubPlain},
        {"'9:30'T", Lexeme::Value, kTime, 34200, "9:30", kSubPlain},
        {"'23:59:59.5't", Lexeme::Value, kTime, 86399.5, "23:59:59.5", kSubPlain},
        {"'24:00'T", Lexeme::Value, kTime, 86400, "24:00", kSubPlain},
        {"'01JAN1960:01:00:00'DT", Lexeme::Value, kDatetime, 3600, "01JAN1960:01:00:00", kSubPlain},
        {"'31DEC1959:23:00'dt", Lexeme::Value, kDatetime, -3600, "31DEC1959:23:00", kSubPlain},
        {"'my name'N", Lexeme::Value, kVliteral, 0, "my name", 0},
        {";", Lexeme::End, kEndjb, 0, "", 0},
        {"=", Lexeme::Symbol, 0, 0, "", 0},
    };
    for (const auto& c : cases) {
        // The second argument is the two-digit-year cutoff. At 1926, two-digit years run from 1926
        // to 2025.
        Lexer lx(c.text, 1926);
        const Lexeme l = lx.take();
        EXPECT_EQ(l.kind, c.kind) << c.text;
        EXPECT_EQ(l.cls, c.cls) << c.text;
        EXPECT_EQ(l.value, c.value) << c.text;
        // Words and compound names come back uppercased. Quoted texts keep their case and collapse
        // a doubled quote to one. Date and time literals keep their text as written.
        EXPECT_EQ(l.upper, c.upper) << c.text;
        EXPECT_EQ(l.subtype, c.subtype) << c.text;
        // Each text must be exactly one token, its suffix included, with nothing left before Eof.
        EXPECT_EQ(lx.take().kind, Lexeme::Eof) << c.text;
    }
}

TEST(ParserLexer, MalformedTokensSayWhy) {
    // Every text must lex as Bad with a reason. '24:00'T is valid, but any time past it is not,
    // and '01JAN2020'DT lacks its time of day.
    for (const char* text : {"'32JAN2020'D", "'01XYZ2020'D", "'01JAN020'D", "'25:00'T", "'24:30'T", "'24:00:00.5'T", "'9:60'T", "'9'T", "'01JAN2020'DT",
                             "'abc'Q", "'open", "12abc", "$CHAR", "$8", "?", "''N",
                             // fractions too long to read, one beyond 64 bits
                             "'01JAN2021:10:00:00.888888888888888888'DT",
                             "'01JAN2021:10:00:00.8888888888888888888888888'DT", "'10:00:00.99999999999999999999999'T"}) {
        Lexer lx(text, 1926);
        const Lexeme l = lx.take();
        EXPECT_EQ(l.kind, Lexeme::Bad) << text;
        EXPECT_FALSE(l.why.empty()) << text;
    }
}

// Reasons are exact texts. They cover an impossible calendar date, a time of day out of range, and
// a layout that does not fit the literal's kind, which comes with an example of the right layout.
TEST(ParserLexer, MalformedLiteralsSayWhatIsWrong) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"'31FEB2020'D", "there is no such date"},
        {"'29FEB2019'D", "there is no such date"},
        {"'01JAN20200'D", "a date literal is written 'ddMONyyyy'D, for example '01JAN2020'D"},
        {"'2020-01-01'D", "a date literal is written 'ddMONyyyy'D, for example '01JAN2020'D"},
        {"'25:00'T", "the time of day must be from 0:00 to 24:00"},
        {"'9:60'T", "the time of day must be from 0:00 to 24:00"},
        {"'9h30'T", "a time literal is written 'hh:mm'T or 'hh:mm:ss'T, for example '9:30'T"},
        {"'31APR2020:10:00'DT", "there is no such date"},
        {"'01APR2020:10:75'DT", "the time of day must be from 0:00 to 24:00"},
        {"'01APR2020'DT", "a datetime literal is written 'ddMONyyyy:hh:mm:ss'DT, for example '01JAN2020:09:30:00'DT"},
    };
    for (const auto& c : cases) {
        Lexer lx(c.text, 1926);
        const Lexeme l = lx.take();
        EXPECT_EQ(l.kind, Lexeme::Bad) << c.text;
        EXPECT_EQ(l.why, c.why) << c.text;
    }
    // A word with characters beyond ASCII is taken whole and stands for a
    // name.
    for (const char* word : {"f\xC3\xAAte_2", "\xC3\xA9t\xC3\xA9"}) {
        const std::string text = std::string(word) + " x";  // outlives the lexer, which keeps a view
        Lexer u(text, 1926);
        const Lexeme e = u.take();
        // The token is Bad yet still classed as a name. It is taken whole with its multibyte
        // characters, and lexing goes on with the next word.
        EXPECT_EQ(e.kind, Lexeme::Bad) << word;
        EXPECT_EQ(e.cls, kNamex) << word;
        EXPECT_EQ(e.text, word);
        EXPECT_NE(e.why.find("name literal"), std::string::npos);
        EXPECT_EQ(u.take().text, "x");
    }
    // A two-digit year follows the cutoff here too: 29FEB00 is 1900 with a
    // cutoff of 1900, which was no leap year.
    Lexer lx("'29FEB00'D", 1900);
    // With cutoff 1900, '00' is 1900, so 29 February does not exist that year.
    EXPECT_EQ(lx.take().why, "there is no such date");
}

TEST(ParserLexer, PlacesAndLookahead) {
    Lexer lx("a = 1;\n  b-2 - 3", 1926);
    // peek counts from 0 and consumes nothing, so peek(2) sees the third token while take still
    // returns a.
    EXPECT_EQ(lx.peek(2).text, "1");
    EXPECT_EQ(lx.take().text, "a");
    lx.take();
    lx.take();
    lx.take();
    const Lexeme& b = lx.peek();
    EXPECT_EQ(b.line, 2);
    EXPECT_EQ(b.column, 3);
    // Taking b leaves the '-' that touches 2.
    lx.take();
    // A '-' right before a number can become its sign; one apart cannot.
    EXPECT_TRUE(lx.merge_minus());
    // After the merge, '-' and 2 are one token of value -2 and text "-2".
    EXPECT_EQ(lx.peek().value, -2);
    EXPECT_EQ(lx.take().text, "-2");
    // The next '-' has a space before 3, so it stays a separate symbol.
    EXPECT_FALSE(lx.merge_minus());
}

TEST(ParserLexer, TwoDigitYearsUseTheCutoffWindow) {
    struct Case {
        const char* text;
        int32_t cutoff;
        int year_days;  // the date of 1 January of the expected year
    } cases[] = {{"01JAN25", 1926, 23742}, {"01JAN26", 1926, -12418}, {"01JAN25", 1920, -12783},
                 {"01JAN99", 1950, 14245}, {"01JAN49", 1950, 32508}};
    for (const auto& c : cases) {
        double d = 0;
        bool two = false;
        // two reports that the year was written with two digits.
        ASSERT_TRUE(parse_date_text(c.text, c.cutoff, d, two)) << c.text;
        EXPECT_TRUE(two);
        EXPECT_EQ(d, c.year_days) << c.text << " " << c.cutoff;
    }
}

}  // namespace
}  // namespace qor::kernel::parser
