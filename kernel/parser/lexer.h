// The statement lexer: splits a step's text into lexemes. Words are not
// classified here: whether a word is a keyword or a name depends on what
// the parse accepts at that point, which the engine decides.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "host/parse.h"

namespace qor::kernel::parser {

// Token classes and subtypes: host/parse.h.
using TokenClass = token::Class;
using TokenSubtype = token::Subtype;
using enum token::Class;
using enum token::Subtype;

struct Lexeme {
    enum Kind : uint8_t { Word, Symbol, Value, End, Eof, Bad } kind = Eof;
    int16_t cls = 0;        // Value: token class; Word: kNamex; End: kEndjb; Bad: the class meant, or 0
    int16_t subtype = 0;
    char symbol = 0;        // Symbol
    std::string text;       // as written (Word upper-cased in `upper`)
    std::string upper;      // Word: upper case; Value QS/VLITERAL: the unquoted text
    double value = 0.0;     // INT, NBR, DATE, TIME, DATETIME
    std::string why;        // Bad: what is wrong
    int32_t line = 1, column = 1;
    std::size_t offset = 0;
    std::size_t end = 0;    // offset after the lexeme
};

class Lexer {
public:
    Lexer(std::string_view text, int32_t year_cutoff) : text_(text), cutoff_(year_cutoff) {}

    // The k-th lexeme ahead (0 = the next one), without consuming it.
    const Lexeme& peek(std::size_t k = 0);
    Lexeme take();
    bool at_end() { return peek().kind == Lexeme::Eof; }

    // Merges a '-' that directly precedes a number into that number.
    bool merge_minus();

    // Reads one lexeme from `pos`; public for tests.
    Lexeme scan();

private:
    void skip_blanks();
    Lexeme scan_quoted(Lexeme l);
    Lexeme scan_number(Lexeme l);
    Lexeme scan_word(Lexeme l);
    // Ends a value lexeme of class cls at offset end of the text.
    Lexeme value_to(Lexeme& l, int16_t cls, std::size_t end);

    std::string_view text_;
    int32_t cutoff_;
    std::size_t pos_ = 0;
    int32_t line_ = 1;
    std::size_t line_start_ = 0;
    std::deque<Lexeme> ahead_;
};

// Date, time and datetime literal texts (without quotes and suffix).
bool parse_date_text(std::string_view s, int32_t cutoff, double& days, bool& two_digit_year);
bool parse_time_text(std::string_view s, double& seconds);
bool parse_datetime_text(std::string_view s, int32_t cutoff, double& seconds, bool& two_digit_year);

}  // namespace qor::kernel::parser
