// A read-only view of a grammar block's tables, with the sets the parser
// derives from them once per grammar (FIRST sets, nullable nonterminals,
// keyword and symbol lookup).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/parse.h"

namespace qor::kernel::parser {

class GrammarView {
public:
    // Decodes the block; `error` says why when the tables are unusable.
    static const GrammarView* of(const GrammarBlock* block, std::string& error);

    int terminals() const { return terminals_; }
    int first_nonterminal() const { return first_nt_; }
    int nonterminals() const { return nonterminals_; }
    int rules() const { return rules_; }
    int classes() const { return classes_; }
    int end_marker() const { return terminals_; }
    int start() const { return first_nt_; }

    bool is_terminal(int sym) const { return sym >= 1 && sym <= terminals_; }
    bool is_nonterminal(int sym) const { return sym >= first_nt_ && sym < first_nt_ + nonterminals_; }

    // The rule predicted for nonterminal symbol `nt` on terminal `t`, or -1.
    int predict(int nt, int t) const;
    // Right-hand side of a rule, reversed (push order).
    const int16_t* rhs_reversed(int rule, int& length) const;
    int lhs(int rule) const { return t3_[rule]; }

    // Action code and arguments of action number a.
    int action_code(int a) const;
    int action_args(int a, int16_t* args) const;  // returns the count (at most 8)
    int actions() const { return actions_; }

    // Name of a terminal as in the table (with a trailing '$' when it has one).
    std::string_view terminal_name(int t) const;
    // Name of a nonterminal for traces ("N<index>").
    std::string nonterminal_name(int sym) const;
    // Keyword terminal of an upper-case word, or 0.
    int keyword(std::string_view upper_word) const;
    // Symbol terminal of a character, or 0.
    int symbol(char c) const;
    bool is_keyword(int t) const { return t > classes_ && t < terminals_ && !is_symbol_[t]; }

    // FIRST set membership and nullability of a symbol (terminal or nonterminal).
    bool first_has(int sym, int t) const;
    bool nullable(int sym) const;

    int deletion_cost(int t) const { return t12_[t]; }
    int insertion_cost(int sym) const { return t13_[sym]; }
    // Cheapest terminal string a nonterminal derives.
    const int16_t* cheapest(int sym, int& length) const;

private:
    const int16_t *t1_ = nullptr, *t2_ = nullptr, *t3_ = nullptr, *t4_ = nullptr, *t5_ = nullptr;
    const int16_t *t6_ = nullptr, *t7_ = nullptr, *t8_ = nullptr, *t10_ = nullptr, *t14_ = nullptr,
                  *t15_ = nullptr;
    const uint8_t *t9_ = nullptr, *t12_ = nullptr, *t13_ = nullptr;
    int terminals_ = 0, first_nt_ = 0, nonterminals_ = 0, rules_ = 0, classes_ = 19, actions_ = 0;
    std::vector<uint8_t> is_symbol_;
    std::vector<char> symbol_char_;
    std::unordered_map<std::string, int> keywords_;
    std::vector<std::vector<uint64_t>> first_;  // per nonterminal, a bitset of terminals
    std::vector<bool> nullable_;
    uint64_t fingerprint_ = 0;
};

}  // namespace qor::kernel::parser
