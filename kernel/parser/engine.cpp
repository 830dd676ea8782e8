/*
 * Parses a step's text one statement at a time with a table-driven predictive parser. The Engine
 * keeps a stack of grammar symbols whose negative entries are semantic action numbers, which it
 * hands to its NodeBuilder. It takes its lookahead first from repair tokens, then from an end
 * marker made up after a ';', and otherwise from the Lexer. A word counts as a keyword only where
 * the stack accepts it. On a syntax error it reports what was expected, then looks for the
 * cheapest set of deletions and insertions; if none is found it skips the rest of the statement.
 * parse_statements ties this together and sets the step's return code from the error count.
 */
#include "kernel/parser/engine.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "host/grammar_names.h"
#include "kernel/parser/actions.h"
#include "kernel/parser/lexer.h"
#include "kernel/parser/lists.h"
#include "kernel/parser/tables.h"
#include "kernel/session.h"

namespace qor::kernel::parser {

namespace {

// Repair costs are summed up to this cap. Any plan that reaches it is dropped, and it is also the
// starting cost of the best repair.
constexpr int kImpossible = 127;  // the cost that marks a repair as impossible
// syntax_error_report counts an error before recover() runs, so recover() gives up on the sixth
// error in one statement and the rest of that statement is skipped.
constexpr int kMaxErrorsPerStatement = 5;
// recover() tries deleting 0 to 8 tokens before the insertion it plans.
constexpr int kMaxDeletions = 8;
// Limits the items that expected() lists. It is also the keyword count beyond which a
// name-accepting nonterminal's keywords are shown as "a name".
constexpr int kExpectedShown = 20;

// Joins texts (GCC 12 warns falsely on literal + string chains at -O3).
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out.append(p);
    return out;
}

// Message values tagged 's' carry text and 'i' an integer; their other fields are left zero or
// empty.
MsgValue text(std::string s) { return MsgValue{'s', 0, 0.0, std::move(s)}; }
MsgValue integer(int64_t i) { return MsgValue{'i', i, 0.0, {}}; }

using Routine = int64_t (*)(void*, void*, void*, void*);

// Owns the state of one parse of one step's text: the symbol stack, the lookahead, the queued
// repair tokens and the per-statement error counts.
class Engine {
public:
    // The builder's error sink counts into errors_ but not into errors_in_statement_. A value
    // error therefore never brings recover() closer to its limit.
    Engine(const GrammarView& g, GrammarBlock* block, ParseResults* pr, int32_t mode, std::string_view src)
        : g_(g), pr_(pr), mode_(mode), src_(src),
          lexer_(src, session().options().year_cutoff()),
          builder_(pr, [this](MsgId message, int32_t line, int32_t column, std::vector<MsgValue> values) {
              // Value errors point at their place, as syntax errors do.
              ++errors_;
              // A builder error with no place of its own is reported at the start of the
              // statement.
              if (line <= 0) {
                  line = statement_line_;
                  column = statement_column_;
              }
              // Every message of the parser starts with the statement number, the program line and
              // the program column, followed by the message's own values.
              values.insert(values.begin(), {integer(statement_), integer(program_line(line)),
                                             integer(program_column(line, column))});
              session().log().issue_values(message, std::move(values));
          }) {
        // With no grammar block, both routines stay null. lookahead() then calls no routine, and
        // action() calls perform() directly.
        next_routine_ = block != nullptr ? reinterpret_cast<Routine>(callback_routine(block->routine_a)) : nullptr;
        action_routine_ = block != nullptr ? reinterpret_cast<Routine>(callback_routine(block->routine_b)) : nullptr;
    }

    // Returns the number of errors counted over all statements.
    int32_t run();

    // Entry points of the parser routines.
    int64_t next_token_entry() { return fetch().terminal; }
    // Runs action `number` for a routine that calls back into the engine; the result is always 0.
    int64_t action_entry(int number) {
        perform(number);
        return 0;
    }

private:
    void parse_statement();
    const Tok& lookahead();
    const Tok& fetch();
    void consume();
    Tok classify(const Lexeme& l);
    bool accepts(int t) const;
    void action(int number);
    void perform(int number);
    void read_ds_options();
    bool recover();
    // insertion_plan resets the cost to 0 before it adds to it. `insert` lists the terminals in
    // the order they would be read.
    struct Plan {
        int cost = kImpossible;
        std::vector<int> insert;
    };
    Plan insertion_plan(int b) const;
    void prefix(int nt, int b, Plan& plan, int depth) const;
    std::vector<int> interpretations(const Lexeme& l) const;
    std::string expected() const;
    std::string describe(int t) const;
    std::string shown(const Tok& t) const;
    std::string statement_text() const;
    void skip_statement();
    void trace(char kind, const std::string& line) {
        if ((kind == 'Y' && (mode_ & kTraceSyn) != 0) || (kind == 'E' && (mode_ & kTraceSem) != 0))
            session().log().raw((kind == 'Y' ? "SYN: " : "SEM: ") + line);
    }
    void syntax_error_report(const Tok& t);
    // The program line and column of a place in the step's text, when the
    // runner told where the statements came from.
    const StatementPlace* place() const {
        // statement_places is indexed by statement number minus one. There is no place when no
        // step is active or the number is out of range.
        const StepState* st = session().step();
        if (st == nullptr || statement_ < 1 || static_cast<std::size_t>(statement_) > st->statement_places.size())
            return nullptr;
        return &st->statement_places[static_cast<std::size_t>(statement_ - 1)];
    }
    int32_t program_line(int32_t step_line) const {
        const StatementPlace* p = place();
        return p == nullptr ? step_line : p->line + (step_line - statement_line_);
    }
    // Only columns on the statement's first line are shifted. Example: place column 10 and token
    // column 4 give program column 13; later lines keep their own column.
    int32_t program_column(int32_t step_line, int32_t column) const {
        const StatementPlace* p = place();
        return p == nullptr || step_line != statement_line_ ? column : column + p->column - 1;
    }

    const GrammarView& g_;
    ParseResults* pr_;
    int32_t mode_;
    std::string_view src_;
    Lexer lexer_;
    NodeBuilder builder_;
    Routine next_routine_ = nullptr;
    Routine action_routine_ = nullptr;

    // The top is at the back. A negative entry is an action number, and it runs when it reaches
    // the top.
    std::vector<int> stack_;
    // While have_la_ is set, la_ holds the unconsumed lookahead. la_from_lexer_ says whether
    // consuming it must also take the lexeme from the Lexer.
    bool have_la_ = false;
    Tok la_;
    bool la_from_lexer_ = false;
    // Tokens planned by recover(), fed before anything from the Lexer.
    std::deque<Tok> inserted_;
    bool statement_ended_ = false;  // its ';' was matched: the end marker follows
    int32_t statement_ = 0;
    // Where the current statement starts in src_; statement_text() quotes from here.
    std::size_t statement_offset_ = 0;
    int32_t statement_line_ = 0;
    int proc_terminal_ = 0;  // the keyword that began the step's first statement
    int32_t statement_column_ = 1;
    int errors_in_statement_ = 0;
    bool statement_shown_ = false;
    int32_t errors_ = 0;
};

// End and Eof both become the ';' terminal. A Bad lexeme keeps only its text and place and leaves
// the terminal at its default.
Tok Engine::classify(const Lexeme& l) {
    Tok t;
    t.text = l.text;
    t.upper = l.upper;
    t.line = l.line;
    t.column = l.column;
    switch (l.kind) {
        case Lexeme::End:
        case Lexeme::Eof:
            t.terminal = kEndjb;
            t.cls = kEndjb;
            t.text.assign(1, ';');
            break;
        case Lexeme::Symbol:
            t.terminal = g_.symbol(l.symbol);
            break;
        case Lexeme::Value:
            t.terminal = l.cls;
            t.cls = l.cls;
            t.subtype = l.subtype;
            t.value = l.value;
            break;
        case Lexeme::Word: {
            // A word is a keyword only where the parse accepts that keyword.
            const int kw = g_.keyword(l.upper);
            // A reserved-looking word becomes a name wherever the stack cannot take it as a
            // keyword, so keywords double as names.
            if (kw != 0 && accepts(kw)) {
                t.terminal = kw;
            } else {
                t.terminal = kNamex;
                t.cls = kNamex;
            }
            break;
        }
        case Lexeme::Bad:
            break;
    }
    return t;
}

// Scans from the top past action entries. A terminal must be t itself, and a nonterminal accepts
// when t is in its FIRST set. Only a nullable nonterminal lets the scan go on to the symbol below,
// and running off the bottom means no.
bool Engine::accepts(int t) const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        const int s = *it;
        if (s < 0) continue;
        if (g_.is_terminal(s)) return s == t;
        if (g_.first_has(s, t)) return true;
        if (!g_.nullable(s)) return false;
    }
    return false;
}

// The next-token routine is called only for its effect; its return value is ignored.
const Tok& Engine::lookahead() {
    if (next_routine_ != nullptr) next_routine_(this, nullptr, nullptr, nullptr);
    return fetch();
}

// Sources in order: the held lookahead, queued repair tokens, the grammar's end marker once ';'
// was matched, and then the Lexer.
const Tok& Engine::fetch() {
    if (have_la_) return la_;
    if (!inserted_.empty()) {
        la_ = inserted_.front();
        inserted_.pop_front();
        la_from_lexer_ = false;
        have_la_ = true;
        return la_;
    }
    // The end marker is made up and takes nothing from the Lexer, so the next statement's first
    // lexeme stays unread.
    if (statement_ended_) {
        la_ = Tok{};
        la_.terminal = g_.end_marker();
        la_.text.assign(3, '$');
        la_from_lexer_ = false;
        have_la_ = true;
        return la_;
    }
    while (true) {
        const Lexeme& l = lexer_.peek();
        if (l.kind == Lexeme::Bad) {
            // A malformed token is reported once; a malformed literal then
            // stands for a value of its class so the parse goes on.
            const Lexeme& bad = l;
            // Only the first bad token of a statement is reported. Suppressing the builder also
            // stops node building, and statement_shown_ keeps later syntax errors from quoting the
            // statement again.
            if (!builder_.suppressed()) {
                builder_.suppress();
                statement_shown_ = true;
                ++errors_in_statement_;
                ++errors_;
                session().log().issue_values(msgid::kNotValid, {integer(statement_), integer(program_line(bad.line)), integer(program_column(bad.line, bad.column)),
                                                       text(bad.text), text(bad.why)});
                session().log().issue_values(msgid::kStatementWas, {text(statement_text())});
            }
            // A bad literal with a class stays in the parse as a token of that class, and
            // consuming it takes the lexeme. A bad lexeme without a class is dropped and the loop
            // reads on.
            if (bad.cls != 0) {
                la_ = Tok{};
                la_.terminal = bad.cls;
                la_.cls = bad.cls;
                la_.text = bad.text;
                la_.line = bad.line;
                la_.column = bad.column;
                la_from_lexer_ = true;
                have_la_ = true;
                return la_;
            }
            lexer_.take();
            continue;
        }
        // A '-' is joined to the number after it only where a number may come and '-' alone may
        // not. For example, "-3" is then read as one integer.
        if (l.kind == Lexeme::Symbol && l.symbol == '-' && (accepts(kInt) || accepts(kNbr)) &&
            !accepts(g_.symbol('-')))
            lexer_.merge_minus();
        la_ = classify(lexer_.peek());
        // An Eof token is marked as not from the Lexer, so consuming it never moves past the end
        // of the text. A ';' is taken.
        la_from_lexer_ = lexer_.peek().kind != Lexeme::Eof;
        have_la_ = true;
        return la_;
    }
}

// Matching ';' is what makes fetch() produce the end marker next.
void Engine::consume() {
    if (!have_la_) return;
    if (la_from_lexer_) lexer_.take();
    if (la_.terminal == kEndjb) statement_ended_ = true;
    have_la_ = false;
}

// The action number travels to the routine packed in a pointer-sized integer.
void Engine::action(int number) {
    if (action_routine_ != nullptr)
        action_routine_(this, reinterpret_cast<void*>(static_cast<intptr_t>(number)), nullptr, nullptr);
    else perform(number);
}

// Up to 8 arguments are read for the action. Two codes are handled here and never reach the
// builder; every other code goes to the builder with the lookahead, when one is held.
void Engine::perform(int number) {
    int16_t args[8] = {};
    const int code = g_.action_code(number);
    const int n = g_.action_args(number, args);
    if ((mode_ & kTraceSem) != 0) {
        std::string line = cat({"action ", std::to_string(number), " code ", std::to_string(code)});
        for (int i = 0; i < n; ++i) line += (i == 0 ? " (" : ", ") + std::to_string(args[i]);
        if (n > 0) line += ")";
        if (have_la_) line += cat({" at ", shown(la_)});
        // The trace marks every action except kRange as skipped once the builder is suppressed.
        if (builder_.suppressed() && code != grammar::action::kRange) line += " [skipped after an error]";
        trace('E', line);
    }
    if (code == grammar::action::kLexerState) return;  // the lexer needs no state: keywords follow the parse
    if (code == grammar::action::kDsOptions) {
        if (n > 0 && args[0] == grammar::dsoptions_step::kRead) read_ds_options();
        return;
    }
    builder_.run(code, args, n, have_la_ ? &la_ : nullptr);
}

// Reads raw lexemes, not parser tokens. Clearing have_la_ without taking anything means a
// lookahead that came from the Lexer is read again here as the first name.
void Engine::read_ds_options() {
    // NAME=value pairs up to the ')' that closes them, which stays unread.
    std::vector<DsOption> options;
    have_la_ = false;
    while (true) {
        const Lexeme& l = lexer_.peek();
        // Stops at the end of the statement or at ')'; the ')' is left for the parser to match.
        if (l.kind == Lexeme::End || l.kind == Lexeme::Eof || (l.kind == Lexeme::Symbol && l.symbol == ')')) break;
        Lexeme name = lexer_.take();
        DsOption o;
        o.name = name.upper;
        o.line = name.line;
        o.column = name.column;
        // The name was already taken, so an item not written as word '=' is reported and passed
        // over, and the loop still moves on. These errors are not counted per statement.
        if (name.kind != Lexeme::Word || lexer_.peek().kind != Lexeme::Symbol || lexer_.peek().symbol != '=') {
            if (!builder_.suppressed()) {
                ++errors_;
                session().log().issue_values(msgid::kNotValid, {integer(statement_), integer(program_line(name.line)), integer(program_column(name.line, name.column)),
                                                       text(name.text), text("data-set options are written NAME=value")});
            }
            continue;
        }
        lexer_.take();  // '='
        const Lexeme& v = lexer_.peek();
        // A parenthesized value is collected to its matching ')', and the texts inside are joined
        // by spaces without the parentheses. Example: X=(a b (c)) gives "a b c".
        if (v.kind == Lexeme::Symbol && v.symbol == '(') {
            int depth = 0;
            while (true) {
                const Lexeme& w = lexer_.peek();
                if (w.kind == Lexeme::End || w.kind == Lexeme::Eof) break;
                Lexeme x = lexer_.take();
                if (x.kind == Lexeme::Symbol && x.symbol == '(') ++depth;
                if (x.kind == Lexeme::Symbol && x.symbol == ')' && --depth == 0) break;
                if (!(x.kind == Lexeme::Symbol && (x.symbol == '(' || x.symbol == ')')))
                    o.value += (o.value.empty() ? "" : " ") + x.text;
            }
        } else if (v.kind != Lexeme::End && v.kind != Lexeme::Eof && !(v.kind == Lexeme::Symbol && v.symbol == ')')) {
            Lexeme x = lexer_.take();
            // A quoted string is stored by its upper form; any other token is stored as written.
            o.value = x.kind == Lexeme::Value && x.cls == kQs ? x.upper : x.text;
        }
        options.push_back(std::move(o));
    }
    builder_.ds_options(std::move(options));
}

// Class terminals get fixed phrases. Other terminals use the grammar's name with one trailing '$'
// dropped, bare for keywords and in quotes otherwise.
std::string Engine::describe(int t) const {
    switch (t) {
        case kEndjb: return "the end of the statement (;)";
        case kNamex: return "a name";
        case kQs: return "a quoted string";
        case kInt: return "an integer";
        case kNbr: return "a number";
        case kCompound: return "a library.member name";
        case kFmt: return "a format or interval name such as MONTH2.";
        case kDate: return "a date literal such as '01JAN2020'D";
        case kTime: return "a time literal such as '9:30'T";
        case kDatetime: return "a datetime literal such as '01JAN2020:09:30:00'DT";
        case kVliteral: return "a name literal such as 'my name'N";
        default: break;
    }
    if (t == g_.end_marker()) return "the end of the statement";
    std::string name(g_.terminal_name(t));
    if (!name.empty() && name.back() == '$' && name.size() > 1) name.pop_back();
    return g_.is_keyword(t) ? name : cat({"\"", name, "\""});
}

// An inserted token is shown by its description and a read one by its text.
std::string Engine::shown(const Tok& t) const {
    if (t.terminal == g_.end_marker()) return "the end of the statement";
    if (t.terminal == kEndjb) return "the end of the statement (;)";
    if (t.synthetic) return describe(t.terminal);
    return cat({"\"", t.text, "\""});
}

std::string Engine::expected() const {
    // What the parse accepts here, in terminal order. Where any name will do
    // and a nonterminal also takes many keywords (the key names of a timing
    // list), those keywords are names too and "a name" stands for them.
    const int n = g_.terminals();
    // Indexed by terminal number, 1 to n. The loop marks every FIRST terminal of each symbol down
    // to the first one that is not nullable.
    std::vector<uint8_t> kept(static_cast<std::size_t>(n) + 1, 0);
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        const int s = *it;
        if (s < 0) continue;
        if (g_.is_terminal(s)) {
            kept[static_cast<std::size_t>(s)] = 1;
            break;
        }
        int keywords = 0;
        for (int t = 1; t <= n; ++t)
            if (g_.first_has(s, t) && g_.is_keyword(t)) ++keywords;
        const bool fold = g_.first_has(s, kNamex) && keywords > kExpectedShown;
        for (int t = 1; t <= n; ++t) {
            if (g_.first_has(s, t) && (!fold || !g_.is_keyword(t))) kept[static_cast<std::size_t>(t)] = 1;
        }
        if (!g_.nullable(s)) break;
    }
    auto has = [&](int t) { return kept[static_cast<std::size_t>(t)] != 0; };
    std::vector<std::string> items;
    std::vector<int> keywords;
    // When both number classes are acceptable, they are offered as one "a number". The same goes
    // for the three date and time literals as one item.
    const bool number = has(kInt) && has(kNbr);
    const bool literals = has(kDate) && has(kTime) && has(kDatetime);
    // Only a data-set name takes a library.member name, and where a name and
    // a format-like token both do, an interval name is meant.
    const bool dataset = has(kCompound);
    const bool interval = !dataset && has(kNamex) && has(kFmt);
    for (int t = 1; t <= n; ++t) {
        if (!has(t)) continue;
        if (g_.is_keyword(t)) {
            // The procedure statement cannot come again once it began the step.
            if (t != proc_terminal_ || !builder_.has_proc()) keywords.push_back(t);
        } else if (dataset && (t == kNamex || t == kQs || t == kFmt || t == kVliteral)) continue;
        else if (dataset && t == kCompound) items.emplace_back("a data-set name such as sales or work.sales");
        else if (interval && t == kFmt) continue;
        else if (interval && t == kNamex) items.emplace_back("an interval name such as MONTH or WEEK.2");
        else if (t == kFmt) items.emplace_back("a format such as DATE9.");
        else if (number && t == kNbr) continue;
        else if (literals && (t == kTime || t == kDatetime)) continue;
        else if (number && t == kInt) items.emplace_back("a number");
        else if (literals && t == kDate)
            items.emplace_back("a date, time or datetime literal such as '01JAN2020'D, '9:30'T or '01JAN2020:09:30:00'DT");
        else items.push_back(describe(t));
    }
    // Keywords up to the room left, or all of them when one more would be
    // left over.
    const std::size_t room = items.size() >= kExpectedShown ? 0 : kExpectedShown - items.size();
    // Example: with room for 3 and 4 keywords, all 4 are shown, since only one would be left over.
    // With 5 keywords, 3 are shown and "one of 2 more keywords" follows.
    const std::size_t shown = keywords.size() <= room + 1 ? keywords.size() : room;
    for (std::size_t i = 0; i < shown; ++i) items.push_back(describe(keywords[i]));
    std::string out;
    const std::size_t hidden = keywords.size() - shown;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // " or " goes before the last item only when no keywords are hidden; otherwise the hidden
        // count ends the list.
        if (i > 0) out += i + 1 == items.size() && hidden == 0 ? " or " : ", ";
        out += items[i];
    }
    if (hidden > 0)
        out += cat({out.empty() ? "" : " or ", "one of ", std::to_string(hidden), shown > 0 ? " more keywords" : " keywords"});
    // Reached when the stack accepts no terminal at all.
    if (out.empty()) out = "nothing more";
    return out;
}

// Quotes from the statement's start through the first ';' outside quotes, or to the end of the
// text.
std::string Engine::statement_text() const {
    std::size_t p = statement_offset_;
    char quote = 0;
    while (p < src_.size()) {
        const char c = src_[p];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            ++p;
            break;
        }
        ++p;
    }
    std::string s(src_.substr(statement_offset_, p - statement_offset_));
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // A long statement is shown by its start.
    constexpr std::size_t kShownLength = 200;
    if (s.size() > kShownLength) {
        s.resize(kShownLength);
        s.append(" ...");
    }
    return s;
}

// Every syntax error suppresses node building for the rest of the statement. An inserted token has
// no line, so the statement's first line is used instead.
void Engine::syntax_error_report(const Tok& t) {
    ++errors_;
    ++errors_in_statement_;
    builder_.suppress();
    const int32_t line = t.line > 0 ? t.line : statement_line_;
    session().log().issue_values(msgid::kSyntaxError, {integer(statement_), integer(program_line(line)), integer(program_column(line, t.column)), text(shown(t)),
                                           text(expected())});
    if (!statement_shown_) {
        session().log().issue_values(msgid::kStatementWas, {text(statement_text())});
        statement_shown_ = true;
    }
    // A statement of the other procedure begins with a word this grammar
    // does not know: say whose statement it is.
    if (errors_in_statement_ == 1 && !t.synthetic && t.terminal == kNamex && t.line == statement_line_ &&
        t.column == statement_column_) {
        for (const grammar::statement_owner::Owner& o : grammar::statement_owner::kOneProcedureOnly)
            if (t.upper == o.word) session().log().issue_values(msgid::kStatementOfOtherProcedure, {text(t.upper), text(o.procedure)});
    }
    trace('Y', cat({"error at ", shown(t)}));
}

// Extends the plan to reach b inside nt. It takes the rule predicted for b and walks its symbols
// in reading order, since rhs is stored reversed. It stops at b, or goes down into the first
// nonterminal that can begin with b. Each symbol before that point is costed and inserted: a
// terminal as itself, a nonterminal as its cheapest expansion. No rule, or nesting deeper than 64,
// makes the plan impossible.
void Engine::prefix(int nt, int b, Plan& plan, int depth) const {
    const int r = g_.predict(nt, b);
    if (r < 0 || depth > 64) {
        plan.cost = kImpossible;
        return;
    }
    int len = 0;
    const int16_t* rhs = g_.rhs_reversed(r, len);
    for (int i = len - 1; i >= 0; --i) {
        const int y = rhs[i];
        if (y < 0) continue;
        if (y == b) return;
        if (g_.is_nonterminal(y) && g_.first_has(y, b)) return prefix(y, b, plan, depth + 1);
        plan.cost += g_.insertion_cost(y);
        if (g_.is_terminal(y)) {
            plan.insert.push_back(y);
        } else {
            int n = 0;
            const int16_t* s = g_.cheapest(y, n);
            plan.insert.insert(plan.insert.end(), s, s + n);
        }
        if (plan.cost >= kImpossible) return;
    }
}

// Walks the stack from the top. Each symbol above the one that can take b is inserted. Example:
// with ')' then ';' on top and b being ';', the plan inserts ')' at its insertion cost. Reaching
// the bottom without b, or hitting the cost cap, makes the plan impossible.
Engine::Plan Engine::insertion_plan(int b) const {
    Plan plan;
    plan.cost = 0;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        const int x = *it;
        if (x < 0) continue;
        if (x == b) return plan;
        if (g_.is_nonterminal(x) && g_.first_has(x, b)) {
            prefix(x, b, plan, 0);
            return plan;
        }
        plan.cost += g_.insertion_cost(x);
        if (g_.is_terminal(x)) {
            plan.insert.push_back(x);
        } else {
            int n = 0;
            const int16_t* s = g_.cheapest(x, n);
            plan.insert.insert(plan.insert.end(), s, s + n);
        }
        if (plan.cost >= kImpossible) break;
    }
    plan.cost = kImpossible;
    return plan;
}

// A word that is a keyword may be read either way, with the keyword first; a Bad lexeme has no
// reading.
std::vector<int> Engine::interpretations(const Lexeme& l) const {
    switch (l.kind) {
        case Lexeme::End:
        case Lexeme::Eof: return {kEndjb};
        case Lexeme::Symbol: return {g_.symbol(l.symbol)};
        case Lexeme::Value: return {l.cls};
        case Lexeme::Word: {
            const int kw = g_.keyword(l.upper);
            if (kw != 0) return {kw, kNamex};
            return {kNamex};
        }
        case Lexeme::Bad: break;
    }
    return {};
}

// For each count d of leading tokens to delete, it tries every reading of the next token. It keeps
// the lowest total of deletion and insertion costs, and returns false when every candidate is
// impossible.
bool Engine::recover() {
    if (errors_in_statement_ > kMaxErrorsPerStatement) {
        session().log().issue_values(msgid::kTooManySyntaxErrors, {integer(statement_)});
        ++errors_;
        return false;
    }
    // Candidates: delete d tokens, then insert what lets the next one on.
    struct Best {
        int cost = kImpossible;
        int deletions = 0;
        int terminal = 0;
        std::vector<int> insert;
    } best;
    const bool synthetic = have_la_ && !la_from_lexer_;
    int deleted_cost = 0;
    for (int d = 0; d <= kMaxDeletions; ++d) {
        std::vector<int> options;
        bool is_end = false;
        if (d == 0) {
            options = {la_.terminal};
            if (la_.terminal == kNamex || g_.is_keyword(la_.terminal)) {
                if (la_from_lexer_) options = interpretations(lexer_.peek());
            }
            is_end = la_.terminal == kEndjb || la_.terminal == g_.end_marker();
        } else {
            // A made-up lookahead, such as an inserted token or the end marker, only allows
            // insertion before it.
            if (synthetic) break;
            const Lexeme& l = lexer_.peek(static_cast<std::size_t>(d));
            options = interpretations(l);
            is_end = l.kind == Lexeme::End || l.kind == Lexeme::Eof;
        }
        for (int b : options) {
            Plan p = insertion_plan(b);
            if (p.cost >= kImpossible) continue;
            const int total = deleted_cost + p.cost;
            // The comparison is strict, so a tie keeps fewer deletions and, for a word, the
            // keyword reading.
            if (total < best.cost) best = Best{total, d, b, p.insert};
        }
        if (is_end) break;
        // Deleting this token costs its terminal's deletion cost.
        const Lexeme& l = d == 0 && la_from_lexer_ ? lexer_.peek(0) : lexer_.peek(static_cast<std::size_t>(d));
        const auto interp = d == 0 ? std::vector<int>{la_.terminal} : interpretations(l);
        // A lexeme with no reading costs 10 to delete.
        deleted_cost += interp.empty() ? 10 : g_.deletion_cost(interp[0]);
        if (deleted_cost >= kImpossible) break;
    }
    if (best.cost >= kImpossible) return false;

    if (best.deletions > 0) {
        std::string gone;
        for (int d = 0; d < best.deletions; ++d) {
            // A made-up lookahead is dropped without touching the Lexer. Every other deletion
            // takes a lexeme.
            if (d == 0 && have_la_ && !la_from_lexer_) {
                gone += shown(la_);
                have_la_ = false;
                continue;
            }
            if (d == 0) have_la_ = false;
            Lexeme l = lexer_.take();
            gone += cat({gone.empty() ? "" : " ", "\"", l.text, "\""});
        }
        session().log().issue_values(msgid::kParserSkipped, {text(gone)});
        trace('Y', cat({"deleted ", gone}));
    }
    // The surviving token is fetched afresh after the inserted ones, so it is classified again
    // against the repaired stack.
    have_la_ = false;
    if (!best.insert.empty()) {
        std::string names;
        for (auto it = best.insert.rbegin(); it != best.insert.rend(); ++it) {
            Tok t;
            t.terminal = *it;
            // Only terminals numbered within the class range get a class.
            t.cls = static_cast<int16_t>(*it <= g_.classes() ? *it : 0);
            t.synthetic = true;
            // Pushing the reversed plan to the front keeps its reading order and puts it ahead of
            // anything still queued.
            inserted_.push_front(t);
        }
        for (int t : best.insert) names += cat({names.empty() ? "" : " ", describe(t)});
        const Lexeme& nx = lexer_.peek();
        const std::string before = nx.kind == Lexeme::End || nx.kind == Lexeme::Eof ? "the end of the statement (;)"
                                                                                      : cat({"\"", nx.text, "\""});
        session().log().issue_values(msgid::kParserInserted, {text(names), text(before)});
        trace('Y', cat({"inserted ", names}));
    }
    return true;
}

// Discards tokens up to and including the next ';'. Eof is never taken, and nothing is read once
// the statement's ';' was matched.
void Engine::skip_statement() {
    have_la_ = false;
    inserted_.clear();
    if (!statement_ended_) {
        while (true) {
            const Lexeme& l = lexer_.peek();
            if (l.kind == Lexeme::Eof) break;
            const bool end = l.kind == Lexeme::End;
            lexer_.take();
            if (end) break;
        }
    }
    session().log().issue_values(msgid::kParserSkippedRest, {integer(statement_)});
}

// Each statement starts from a fresh stack holding only the start symbol, so errors never carry
// over between statements.
void Engine::parse_statement() {
    stack_.assign(1, g_.start());
    statement_ended_ = false;
    errors_in_statement_ = 0;
    statement_shown_ = false;
    have_la_ = false;
    inserted_.clear();
    const Lexeme& first = lexer_.peek();
    statement_offset_ = first.offset;
    statement_line_ = first.line;
    statement_column_ = first.column;
    const std::string keyword = first.kind == Lexeme::Word ? first.upper : std::string();
    builder_.begin_statement(statement_, keyword, program_line(statement_line_),
                             program_column(statement_line_, statement_column_));
    trace('Y', cat({"statement ", std::to_string(statement_), ": ", statement_text()}));

    while (!stack_.empty()) {
        const int top = stack_.back();
        if (top < 0) {
            stack_.pop_back();
            action(-top);
            continue;
        }
        const Tok& t = lookahead();
        if (g_.is_terminal(top)) {
            if (t.terminal == top) {
                if ((mode_ & kTraceSyn) != 0)
                    trace('Y', cat({"match ", g_.terminal_name(top), t.synthetic ? std::string(" (inserted)") : cat({" ", shown(t)})}));
                builder_.shift(t);
                // Records the first read terminal of statement 1, which expected() then no longer
                // offers once the procedure's node exists.
                if (statement_ == 1 && proc_terminal_ == 0 && !t.synthetic) proc_terminal_ = top;
                stack_.pop_back();
                const bool end = top == g_.end_marker();
                consume();
                // Matching the end marker ends the statement even if entries are left on the
                // stack.
                if (end) break;
                continue;
            }
        } else if (g_.is_nonterminal(top)) {
            const int r = g_.predict(top, t.terminal);
            if (r >= 0) {
                stack_.pop_back();
                int len = 0;
                const int16_t* rhs = g_.rhs_reversed(r, len);
                if ((mode_ & kTraceSyn) != 0) {
                    std::string line = cat({"rule ", std::to_string(r), ": ", g_.nonterminal_name(top), " ->"});
                    for (int i = len - 1; i >= 0; --i) {
                        const int s = rhs[i];
                        line += cat({" ", s < 0 ? cat({"#", std::to_string(-s)})
                                                : g_.is_terminal(s) ? std::string(g_.terminal_name(s)) : g_.nonterminal_name(s)});
                    }
                    trace('Y', line);
                }
                // The rhs is stored reversed, so pushing it in order leaves the rule's first
                // symbol on top.
                for (int i = 0; i < len; ++i) stack_.push_back(rhs[i]);
                continue;
            }
        } else {
            stack_.pop_back();  // not a symbol of this grammar
            continue;
        }
        // Reached when a terminal does not match or no rule is predicted. A failed repair skips
        // the rest of the statement.
        syntax_error_report(t);
        if (!recover()) {
            skip_statement();
            break;
        }
    }
    // Runs after skipped statements too, so the builder always closes what it began.
    builder_.end_statement();
}

// Lone ';' characters are passed over without a number, and the other statements are numbered from
// 1.
int32_t Engine::run() {
    lists_forget();
    while (true) {
        const Lexeme& l = lexer_.peek();
        if (l.kind == Lexeme::Eof) break;
        if (l.kind == Lexeme::End) {  // an empty statement
            lexer_.take();
            continue;
        }
        ++statement_;
        parse_statement();
    }
    // A statement that could not be stored for want of memory ends the step
    // with the memory-shortage code, not as a syntax error.
    if (builder_.short_of_memory() && pr_->callback_rc == 0) pr_->callback_rc = static_cast<int16_t>(host::kRcShortage);
    // The memory-shortage code is checked first and is set only when no code is set yet, so it
    // wins over the statement-error code.
    if (errors_ > 0 && pr_->callback_rc == 0) pr_->callback_rc = static_cast<int16_t>(host::kRcStatementError);
    return errors_;
}

}  // namespace

// An unusable grammar is reported with the step's procedure name, or an empty one when no step is
// active. Nothing is parsed, and the result counts it as one error.
int32_t parse_statements(GrammarBlock* block, ParseResults* pr, int32_t mode, std::string_view text) {
    std::string why;
    const GrammarView* g = GrammarView::of(block, why);
    if (g == nullptr) {
        session().log().issue_values(msgid::kGrammarUnusable, {MsgValue{'s', 0, 0.0, session().step() ? session().step()->procedure : ""},
                                                MsgValue{'s', 0, 0.0, why}});
        if (pr != nullptr && pr->callback_rc == 0) pr->callback_rc = static_cast<int16_t>(host::kRcStatementError);
        return 1;
    }
    Engine e(*g, block, pr, mode, text);
    return e.run();
}

// Entry points that take the engine as an untyped pointer; both return -1 when it is null.
int64_t routine_next_token(void* engine, void*, void*, void*) {
    return engine == nullptr ? -1 : static_cast<Engine*>(engine)->next_token_entry();
}

// The action number arrives packed in the pointer argument, as action() sends it.
int64_t routine_action(void* engine, void* number, void*, void*) {
    if (engine == nullptr) return -1;
    return static_cast<Engine*>(engine)->action_entry(static_cast<int>(reinterpret_cast<intptr_t>(number)));
}

}  // namespace qor::kernel::parser
