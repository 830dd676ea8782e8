/*
 * Turns statement text into lexemes for the table-driven parser. `scan` looks at the first
 * character and hands the work to readers for quoted strings and date, time and datetime literals,
 * for numbers, for words, compound names and format names, and for one-character symbols; ';' ends
 * a statement. Lexemes wait in a lookahead queue that `peek` fills only as far as asked, and
 * `take` removes them in order. Malformed input still becomes a lexeme, of kind Bad, carrying its
 * text, a class and a reason, so the parse can go on. The date and time readers are public and
 * read two-digit years through the lexer's cutoff year.
 */
#include "kernel/parser/lexer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "host/civil.h"

namespace qor::kernel::parser {

namespace {

bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Tests the high bit of a byte, so every byte of a multi-byte UTF-8 character counts as beyond
// ASCII.
bool is_beyond_ascii(char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; }

std::string upper_of(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Matches three letters in any case to a month from 1 to 12, or 0 when none matches; "feb" gives
// 2.
int month_of(std::string_view m) {
    static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::string u = upper_of(m);
    for (int i = 0; i < 12; ++i)
        if (u == kMonths[i]) return i + 1;
    return 0;
}

// An empty view counts as all digits, so a time such as "9:30." with nothing after the dot passes
// the shape check.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Reads a run of decimal digits; false when it is empty, holds anything
// else or has more digits than always fit 64 bits.
bool digits(std::string_view s, int64_t& out) {
    // Eighteen digits are at most 999,999,999,999,999,999, which is below the int64_t maximum of
    // 9,223,372,036,854,775,807, so the accumulation below cannot overflow.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    out = 0;
    for (char c : s) out = out * 10 + (c - '0');
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Written as a date (1 or 2 digits, a month's abbreviation, 2 or 4 digits),
// whether or not that date exists.
bool date_shape(std::string_view s) {
    s = trim(s);
    std::size_t i = 0;
    while (i < s.size() && is_digit(s[i])) ++i;
    // The day must be one or two digits, and three more characters must remain for the month;
    // "123JAN20" fails here because i is 3.
    if (i < 1 || i > 2 || i + 3 > s.size() || month_of(s.substr(i, 3)) == 0) return false;
    const std::string_view ys = s.substr(i + 3);
    int64_t y = 0;
    return (ys.size() == 2 || ys.size() == 4) && digits(ys, y);
}

// The most digits a fraction of a second may have in a literal.
constexpr std::size_t kFractionDigitsMax = 9;

// Written as a time of day (hh:mm or hh:mm:ss, seconds with a fraction),
// whether or not it is in range.
bool time_shape(std::string_view s) {
    s = trim(s);
    int fields = 0;
    // Only the last field may carry a fraction: a dot in an earlier field fails the digits test.
    // "9:30:15.5" gives three fields, while "930" gives one and fails.
    while (true) {
        const auto colon = s.find(':');
        std::string_view f = s.substr(0, colon);
        if (colon == std::string_view::npos) {
            const auto dot = f.find('.');
            if (dot != std::string_view::npos && !all_digits(f.substr(dot + 1))) return false;
            f = f.substr(0, dot);
        }
        int64_t v = 0;
        if (f.empty() || f.size() > 2 || !digits(f, v) || ++fields > 3) return false;
        if (colon == std::string_view::npos) break;
        s.remove_prefix(colon + 1);
    }
    return fields >= 2;
}

// Why a date, time or datetime literal does not read.
std::string literal_problem(char kind, std::string_view body, int32_t cutoff) {
    // Splits the body at its first colon into a date part and a time part, as the kind calls for
    // ('D', 'T', or anything else as a datetime). When both parts have the right shape, the text
    // is well formed but out of range, and the reason says which; otherwise the reason shows the
    // form to write.
    body = trim(body);
    const auto colon = body.find(':');
    const std::string_view date = kind == 'T' ? std::string_view() : body.substr(0, colon);
    const std::string_view time = kind == 'D' ? std::string_view()
                                  : kind == 'T' ? body
                                  : colon == std::string_view::npos ? std::string_view() : body.substr(colon + 1);
    const bool date_ok = kind == 'T' || date_shape(date);
    const bool time_ok = kind == 'D' || time_shape(time);
    if (date_ok && time_ok) {
        // Written right, but no such day or time of day.
        if (kind != 'T') {
            double d = 0;
            // Literals carry no subtype: their type words are the class alone.
    bool two = false;
            if (kind == 'D' || !parse_date_text(date, cutoff, d, two)) return "there is no such date";
        }
        // A fraction of a second longer than the reader takes.
        const auto dot = time.rfind('.');
        if (dot != std::string_view::npos && trim(time.substr(dot + 1)).size() > kFractionDigitsMax)
            return "the fraction of a second has more than " + std::to_string(kFractionDigitsMax) + " digits";
        // Reached when the date reads and the fraction fits, so the hours, minutes or seconds must
        // be out of range, as in "25:00".
        return "the time of day must be from 0:00 to 24:00";
    }
    if (kind == 'D') return "a date literal is written 'ddMONyyyy'D, for example '01JAN2020'D";
    if (kind == 'T') return "a time literal is written 'hh:mm'T or 'hh:mm:ss'T, for example '9:30'T";
    return "a datetime literal is written 'ddMONyyyy:hh:mm:ss'DT, for example '01JAN2020:09:30:00'DT";
}

}  // namespace

// A two-digit year falls in the 100 years that start at the cutoff: with cutoff 1940, "20" becomes
// 1920, which is below 1940 and so becomes 2020, while "45" gives 1945. The day is checked against
// the real length of its month, so 29FEB2021 fails, and the day number must also pass
// civil::valid_date.
bool parse_date_text(std::string_view s, int32_t cutoff, double& days, bool& two_digit_year) {
    s = trim(s);
    std::size_t i = 0;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i < 1 || i > 2 || i + 3 > s.size()) return false;
    int64_t day = 0, year = 0;
    // This cannot fail: i is 1 or 2 and every character before it is a digit.
    digits(s.substr(0, i), day);
    const int month = month_of(s.substr(i, 3));
    const std::string_view ys = s.substr(i + 3);
    if (month == 0 || (ys.size() != 2 && ys.size() != 4) || !digits(ys, year)) return false;
    two_digit_year = ys.size() == 2;
    if (two_digit_year) {
        // The 100-year window that starts at the cutoff year.
        year += cutoff / 100 * 100;
        if (year < cutoff) year += 100;
    }
    if (day < 1 || day > civil::days_in_month(year, month)) return false;
    const int64_t z = civil::days_from_civil(year, month, static_cast<int32_t>(day));
    if (!civil::valid_date(z)) return false;
    days = static_cast<double>(z);
    return true;
}

// Reads two or three fields split by colons, each of one or two digits; only the last may carry a
// fraction of at most nine digits. "9:30:15.25" gives 9×3600 + 30×60 + 15 + 0.25 = 34215.25.
bool parse_time_text(std::string_view s, double& seconds) {
    s = trim(s);
    std::string_view parts[3];
    int n = 0;
    while (true) {
        const auto colon = s.find(':');
        // The check comes before the store, so a fourth field is refused without writing past
        // parts[2].
        if (n == 3) return false;
        parts[n++] = s.substr(0, colon);
        if (colon == std::string_view::npos) break;
        s.remove_prefix(colon + 1);
    }
    if (n < 2) return false;
    int64_t v[3] = {0, 0, 0};
    double frac = 0.0;
    for (int i = 0; i < n; ++i) {
        std::string_view field = parts[i];
        const auto dot = field.find('.');
        if (dot != std::string_view::npos) {
            if (i != n - 1) return false;
            const std::string_view f = field.substr(dot + 1);
            int64_t fd = 0;
            if (f.size() > kFractionDigitsMax || (!f.empty() && !digits(f, fd))) return false;
            // The fraction's digits are scaled by their count: "25" gives 25 / 10² = 0.25, and an
            // empty fraction gives 0 / 10⁰ = 0.
            frac = static_cast<double>(fd) / std::pow(10.0, static_cast<double>(f.size()));
            field = field.substr(0, dot);
        }
        if (field.empty() || field.size() > 2 || !digits(field, v[i])) return false;
    }
    if (v[0] > 24 || v[1] > 59 || v[2] > 59) return false;
    // 24:00 is the end of the day; no time of day lies after it.
    if (v[0] == 24 && (v[1] != 0 || v[2] != 0 || frac != 0.0)) return false;
    seconds = static_cast<double>(v[0] * 3600 + v[1] * 60 + v[2]) + frac;
    return true;
}

// Splits at the first colon: the date comes before it and the time of day after it, so
// "01JAN2020:09:30" gives that day's number × seconds per day + 34200.
bool parse_datetime_text(std::string_view s, int32_t cutoff, double& seconds, bool& two_digit_year) {
    s = trim(s);
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return false;
    double days = 0.0, secs = 0.0;
    if (!parse_date_text(s.substr(0, colon), cutoff, days, two_digit_year)) return false;
    if (!parse_time_text(s.substr(colon + 1), secs)) return false;
    seconds = days * static_cast<double>(civil::kSecondsPerDay) + secs;
    return true;
}

// Newlines advance line_ and line_start_, from which scan computes each lexeme's column.
void Lexer::skip_blanks() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == '\n') {
            ++line_;
            line_start_ = pos_ + 1;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
            break;
        }
        ++pos_;
    }
}

// Scans only as many lexemes as index k needs; once the text is used up, scan keeps returning Eof
// lexemes, so peeking far ahead still ends.
const Lexeme& Lexer::peek(std::size_t k) {
    while (ahead_.size() <= k) ahead_.push_back(scan());
    return ahead_[k];
}

Lexeme Lexer::take() {
    peek();
    Lexeme l = std::move(ahead_.front());
    ahead_.pop_front();
    return l;
}

// Folds a '-' directly followed, with no blank between, by an integer or a number into one
// negative value placed at the minus: "-5" becomes the value -5 with text "-5", while "- 5" stays
// two lexemes. In any other case the queue is left unchanged and the result is false.
bool Lexer::merge_minus() {
    const Lexeme& m = peek(0);
    const Lexeme& n = peek(1);
    if (m.kind != Lexeme::Symbol || m.symbol != '-' || n.kind != Lexeme::Value || n.offset != m.end ||
        (n.cls != kInt && n.cls != kNbr))
        return false;
    Lexeme merged = n;
    merged.value = -n.value;
    std::string signed_text;
    signed_text.reserve(n.text.size() + 1);
    signed_text.push_back('-');
    signed_text.append(n.text);
    merged.text = std::move(signed_text);
    merged.offset = m.offset;
    merged.line = m.line;
    merged.column = m.column;
    // Removes the minus; the number is then at the front and is replaced by the merged lexeme.
    ahead_.pop_front();
    ahead_.front() = std::move(merged);
    return true;
}

Lexeme Lexer::scan() {
    skip_blanks();
    Lexeme l;
    l.offset = pos_;
    l.line = line_;
    // The column counts from 1: the offset of pos_ within its line plus one.
    l.column = static_cast<int32_t>(pos_ - line_start_) + 1;
    if (pos_ >= text_.size()) {
        l.kind = Lexeme::Eof;
        l.end = pos_;
        return l;
    }
    const char c = text_[pos_];
    if (c == ';') {
        ++pos_;
        l.kind = Lexeme::End;
        l.cls = kEndjb;
        l.text.assign(1, ';');
    } else if (c == '\'' || c == '"') {
        l = scan_quoted(std::move(l));
    } else if (is_digit(c) || (c == '.' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1]))) {
        l = scan_number(std::move(l));
    } else if (is_ident_start(c) || (c == '$' && pos_ + 1 < text_.size() && is_ident(text_[pos_ + 1]))) {
        // Names, and format names such as $CHAR10. and $8.
        l = scan_word(std::move(l));
    } else if (c == '(' || c == ')' || c == ',' || c == '-' || c == '/' || c == ':' || c == '=') {
        ++pos_;
        l.kind = Lexeme::Symbol;
        l.symbol = c;
        l.text = std::string(1, c);
    } else if (is_beyond_ascii(c)) {
        l = scan_word(std::move(l));
    } else {
        ++pos_;
        l.kind = Lexeme::Bad;
        l.text = std::string(1, c);
        l.why = "this character is not part of any statement";
    }
    l.end = pos_;
    return l;
}

// Inside the quotes, a doubled quote character stands for one ('it''s' reads as it's), and
// newlines keep the line count right. A string with no closing quote takes the rest of the text
// and is Bad. Any name characters right after the closing quote form a suffix, read in any case,
// that chooses the class. `upper` holds the unescaped body, not an upper-case copy.
Lexeme Lexer::scan_quoted(Lexeme l) {
    const char q = text_[pos_];
    std::size_t p = pos_ + 1;
    std::string body;
    bool closed = false;
    while (p < text_.size()) {
        if (text_[p] == q) {
            if (p + 1 < text_.size() && text_[p + 1] == q) {
                body += q;
                p += 2;
                continue;
            }
            closed = true;
            ++p;
            break;
        }
        if (text_[p] == '\n') {
            ++line_;
            line_start_ = p + 1;
        }
        body += text_[p++];
    }
    if (!closed) {
        pos_ = p;
        l.kind = Lexeme::Bad;
        l.cls = kQs;
        l.text = std::string(text_.substr(l.offset, p - l.offset));
        l.why = "the quoted string is not closed";
        return l;
    }
    std::size_t s = p;
    while (s < text_.size() && is_ident(text_[s])) ++s;
    const std::string suffix = upper_of(text_.substr(p, s - p));
    pos_ = s;
    l.text = std::string(text_.substr(l.offset, s - l.offset));
    l.upper = body;
    l.kind = Lexeme::Value;
    // Literals carry no subtype: their type words are the class alone.
    bool two = false;
    if (suffix.empty()) {
        l.cls = kQs;
    } else if (suffix == "N") {
        l.cls = kVliteral;
        if (trim(body).empty()) {
            l.kind = Lexeme::Bad;
            l.why = "a name literal needs a name";
        }
    } else if (suffix == "D") {
        l.cls = kDate;
        if (!parse_date_text(body, cutoff_, l.value, two)) {
            l.kind = Lexeme::Bad;
            l.why = literal_problem('D', body, cutoff_);
        }
    } else if (suffix == "T") {
        l.cls = kTime;
        if (!parse_time_text(body, l.value)) {
            l.kind = Lexeme::Bad;
            l.why = literal_problem('T', body, cutoff_);
        }
    } else if (suffix == "DT") {
        l.cls = kDatetime;
        if (!parse_datetime_text(body, cutoff_, l.value, two)) {
            l.kind = Lexeme::Bad;
            l.why = literal_problem('X', body, cutoff_);
        }
    } else {
        l.kind = Lexeme::Bad;
        l.cls = kQs;
        l.why = "a quoted text may be followed by D, T, DT or N only";
    }
    return l;
}

// Reads digits, then an optional fraction, then an exponent only when a digit follows the 'e' and
// its optional sign. The value is an integer only with neither a dot nor an exponent, so "5." has
// class kNbr.
Lexeme Lexer::scan_number(Lexeme l) {
    std::size_t p = pos_;
    bool integer = true;
    while (p < text_.size() && is_digit(text_[p])) ++p;
    if (p < text_.size() && text_[p] == '.') {
        integer = false;
        ++p;
        while (p < text_.size() && is_digit(text_[p])) ++p;
    }
    if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        std::size_t e = p + 1;
        if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
        if (e < text_.size() && is_digit(text_[e])) {
            integer = false;
            p = e;
            while (p < text_.size() && is_digit(text_[p])) ++p;
        }
    }
    std::size_t s = p;
    while (s < text_.size() && (is_ident(text_[s]) || text_[s] == '.')) ++s;
    pos_ = s;
    l.text = std::string(text_.substr(l.offset, s - l.offset));
    if (s != p) {
        l.kind = Lexeme::Bad;
        l.cls = kNbr;
        l.why = "this is not a number";
        return l;
    }
    l.kind = Lexeme::Value;
    l.cls = integer ? kInt : kNbr;
    l.value = std::strtod(l.text.c_str(), nullptr);
    // strtod overflows to infinity on a literal such as "1e999", which is reported as too large.
    if (!std::isfinite(l.value)) {
        l.kind = Lexeme::Bad;
        l.why = "the number is too large";
    }
    return l;
}

// Ends the lexeme at `end` and fills it as a Value of class cls, with its text and upper-case
// form.
Lexeme Lexer::value_to(Lexeme& l, int16_t cls, std::size_t end) {
    pos_ = end;
    l.kind = Lexeme::Value;
    l.cls = cls;
    l.text = std::string(text_.substr(l.offset, end - l.offset));
    l.upper = upper_of(l.text);
    return l;
}

Lexeme Lexer::scan_word(Lexeme l) {
    std::size_t p = pos_;
    const bool dollar = text_[p] == '$';
    if (dollar) ++p;
    while (p < text_.size() && is_ident(text_[p])) ++p;
    // A word that meets a byte beyond ASCII, including one that starts with such a byte (where the
    // loop above has not advanced), is taken whole as a single Bad name.
    if (!dollar && p < text_.size() && is_beyond_ascii(text_[p])) {
        // A word with characters beyond ASCII is taken whole and stands for
        // a name, so the parse goes on past it.
        while (p < text_.size() && (is_ident(text_[p]) || is_beyond_ascii(text_[p]))) ++p;
        pos_ = p;
        l.kind = Lexeme::Bad;
        l.cls = kNamex;
        l.text = std::string(text_.substr(l.offset, p - l.offset));
        l.why = "names are made of the letters A to Z, digits and underscores; write any other name as a name "
                "literal such as 'my name'N";
        return l;
    }
    if (p < text_.size() && text_[p] == '.') {
        // A period followed by a name start makes a compound name, so "work.x" is kCompound;
        // otherwise the period and any digits after it end a format name, as in "DATE9.",
        // "BEST12.2" or "$CHAR10.".
        if (!dollar && p + 1 < text_.size() && is_ident_start(text_[p + 1])) {
            std::size_t m = p + 1;
            while (m < text_.size() && is_ident(text_[m])) ++m;
            return value_to(l, kCompound, m);
        }
        std::size_t m = p + 1;
        while (m < text_.size() && is_digit(text_[m])) ++m;
        return value_to(l, kFmt, m);
    }
    pos_ = p;
    l.text = std::string(text_.substr(l.offset, p - l.offset));
    l.upper = upper_of(l.text);
    if (dollar) {
        l.kind = Lexeme::Bad;
        l.cls = kFmt;
        l.why = "a format name that begins with $ ends with a period, for example $CHAR10.";
        return l;
    }
    l.kind = Lexeme::Word;
    l.cls = kNamex;
    return l;
}

}  // namespace qor::kernel::parser
