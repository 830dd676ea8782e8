/*
 * Decodes a grammar block's tables into a GrammarView that is built once and then shared.
 * GrammarView::of checks the block, then under a mutex looks up a cached view by the address of
 * its rule-symbol table. The view is reused only if its content fingerprint also matches;
 * otherwise it is rebuilt. Building reads the rule and action counts, splits the terminal names
 * into single-character symbols and keywords, and computes FIRST bitsets and nullability by
 * iterating until nothing changes. The query methods then read the raw tables directly; rules,
 * names, argument lists and cheapest strings are all stored as a length followed by entries.
 */
#include "kernel/parser/tables.h"

#include <map>
#include <memory>
#include <mutex>

namespace qor::kernel::parser {

namespace {

// The block's tables are untyped pointers; words reads the int16 tables and bytes the uint8 ones.
const int16_t* words(const GrammarBlock* b, GrammarTable t) {
    return static_cast<const int16_t*>(b->tables[table_index(t)]);
}
const uint8_t* bytes(const GrammarBlock* b, GrammarTable t) {
    return static_cast<const uint8_t*>(b->tables[table_index(t)]);
}

// FNV-1a over the rules' left-hand sides, the productions and the terminal
// names.
uint64_t fingerprint(const GrammarBlock* b) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<uint64_t>(b->terminals));
    const int16_t* t2 = words(b, GrammarTable::kRuleStart);
    const int16_t* t3 = words(b, GrammarTable::kRuleLhs);
    const int16_t* t1 = words(b, GrammarTable::kRuleSymbols);
    int rules = 0;
    // The rule left-hand-side table ends at its first negative entry.
    for (; t3[rules] >= 0; ++rules) mix(static_cast<uint16_t>(t3[rules]));
    if (rules > 0) {
        // The hash covers the symbol table up to the end of the last rule: its start, plus the
        // length word, plus its length. Example: a last rule at offset 40 with 3 symbols gives an
        // end of 44.
        const int end = t2[rules - 1] + 1 + t1[t2[rules - 1]];
        for (int i = 0; i < end; ++i) mix(static_cast<uint16_t>(t1[i]));
    }
    const int16_t* t10 = words(b, GrammarTable::kTerminalNameStart);
    const uint8_t* t9 = bytes(b, GrammarTable::kTerminalNames);
    // The names table ends after the entry of terminal `terminals`, the end marker, which has a
    // length byte followed by its characters.
    const int names_end = t10[b->terminals] + 1 + t9[t10[b->terminals]];
    for (int i = 0; i < names_end; ++i) mix(t9[i]);
    return h;
}

}  // namespace

const GrammarView* GrammarView::of(const GrammarBlock* block, std::string& error) {
    static std::mutex mutex;
    static std::map<const void*, std::unique_ptr<GrammarView>> cache;
    if (block == nullptr) {
        error = "no grammar block";
        return nullptr;
    }
    for (int i = 0; i < kGrammarTableCount; ++i) {
        if (block->tables[i] == nullptr) {
            error = std::string("table ").append(std::to_string(i + 1)).append(" of the grammar block is missing");
            return nullptr;
        }
    }
    // Terminals are numbered 1 to terminals, the last being the end marker, so nonterminal symbols
    // must begin right after it.
    if (block->terminals < 2 || block->first_nonterminal != block->terminals + 1) {
        error = "the grammar block's terminal counts do not agree";
        return nullptr;
    }
    // A module loaded later may put other tables at the same address, so a
    // cached view must also match the tables' contents.
    const uint64_t print = fingerprint(block);
    std::lock_guard<std::mutex> lock(mutex);
    // The slot is keyed by the table's address; a mismatching fingerprint falls through and
    // replaces the slot's view.
    auto& slot = cache[block->tables[table_index(GrammarTable::kRuleSymbols)]];
    if (slot && slot->fingerprint_ == print) return slot.get();

    auto v = std::make_unique<GrammarView>();
    v->t1_ = words(block, GrammarTable::kRuleSymbols);
    v->t2_ = words(block, GrammarTable::kRuleStart);
    v->t3_ = words(block, GrammarTable::kRuleLhs);
    v->t4_ = words(block, GrammarTable::kPredictRows);
    v->t5_ = words(block, GrammarTable::kPredictRowOf);
    v->t6_ = words(block, GrammarTable::kActionCode);
    v->t7_ = words(block, GrammarTable::kActionArgsStart);
    v->t8_ = words(block, GrammarTable::kActionArgs);
    v->t9_ = bytes(block, GrammarTable::kTerminalNames);
    v->t10_ = words(block, GrammarTable::kTerminalNameStart);
    v->t12_ = bytes(block, GrammarTable::kDeletionCost);
    v->t13_ = bytes(block, GrammarTable::kInsertionCost);
    v->t14_ = words(block, GrammarTable::kCheapestStart);
    v->t15_ = words(block, GrammarTable::kCheapest);
    v->terminals_ = block->terminals;
    v->first_nt_ = block->first_nonterminal;
    // A block giving no positive class count uses the same default as the member initializer.
    v->classes_ = block->token_classes > 0 ? block->token_classes : 19;
    int max_lhs = -1;
    // Left-hand sides are stored as nonterminal indexes from 0, not symbol numbers, so max + 1 is
    // the nonterminal count, and first_ and nullable_ are indexed by them directly.
    while (v->t3_[v->rules_] >= 0) {
        max_lhs = std::max<int>(max_lhs, v->t3_[v->rules_]);
        ++v->rules_;
    }
    v->nonterminals_ = max_lhs + 1;
    while (v->t6_[v->actions_ + 1] >= 0) ++v->actions_;

    const int nt = v->terminals_;
    v->is_symbol_.assign(static_cast<std::size_t>(nt) + 1, 0);
    v->symbol_char_.assign(static_cast<std::size_t>(nt) + 1, 0);
    // Only terminals past the token classes and before the end marker are split up. Example: "("
    // becomes a symbol, while "SELECT$" is stored as the keyword "SELECT".
    for (int t = v->classes_ + 1; t < nt; ++t) {
        std::string name(v->terminal_name(t));
        if (name.size() == 1 && !std::isalnum(static_cast<unsigned char>(name[0])) && name[0] != '_') {
            v->is_symbol_[t] = 1;
            v->symbol_char_[t] = name[0];
            continue;
        }
        if (!name.empty() && name.back() == '$') name.pop_back();
        v->keywords_.emplace(name, t);
    }

    // FIRST sets and nullability by fixed point over the rules.
    const std::size_t wordsper = static_cast<std::size_t>(nt) / 64 + 1;
    // nt / 64 + 1 words give each nonterminal room for bits 0 to nt.
    v->first_.assign(static_cast<std::size_t>(v->nonterminals_), std::vector<uint64_t>(wordsper, 0));
    v->nullable_.assign(static_cast<std::size_t>(v->nonterminals_), false);
    bool changed = true;
    while (changed) {
        changed = false;
        for (int r = 0; r < v->rules_; ++r) {
            int len = 0;
            const int16_t* rhs = v->rhs_reversed(r, len);
            auto& dst = v->first_[static_cast<std::size_t>(v->t3_[r])];
            bool all_nullable = true;
            // Walking the reversed right-hand side from its end visits the symbols left to right.
            // Negative entries are actions and are skipped, and the walk stops at the first symbol
            // that cannot derive empty.
            for (int i = len - 1; i >= 0 && all_nullable; --i) {
                const int s = rhs[i];
                if (s < 0) continue;
                if (v->is_terminal(s)) {
                    uint64_t& w = dst[static_cast<std::size_t>(s) / 64];
                    const uint64_t bit = uint64_t{1} << (s % 64);
                    if ((w & bit) == 0) {
                        w |= bit;
                        changed = true;
                    }
                    all_nullable = false;
                } else if (v->is_nonterminal(s)) {
                    const auto& src = v->first_[static_cast<std::size_t>(s - v->first_nt_)];
                    for (std::size_t k = 0; k < wordsper; ++k) {
                        if ((dst[k] | src[k]) != dst[k]) {
                            dst[k] |= src[k];
                            changed = true;
                        }
                    }
                    all_nullable = v->nullable_[static_cast<std::size_t>(s - v->first_nt_)];
                }
            }
            // A rule made only of actions and nullable nonterminals, including an empty rule,
            // makes its left-hand side nullable.
            if (all_nullable && !v->nullable_[static_cast<std::size_t>(v->t3_[r])]) {
                v->nullable_[static_cast<std::size_t>(v->t3_[r])] = true;
                changed = true;
            }
        }
    }
    v->fingerprint_ = print;
    slot = std::move(v);
    return slot.get();
}

int GrammarView::predict(int nt, int t) const {
    if (!is_nonterminal(nt) || !is_terminal(t)) return -1;
    const int16_t* row = t4_ + t5_[nt - first_nt_];
    // row[0] is the number of (terminal, rule) pairs, sorted by terminal. Example: for {2, 3,7,
    // 9,12} and t = 9, mid 0 sees 3 < 9, then mid 1 finds 9 and returns rule 12.
    int lo = 0, hi = row[0] - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int term = row[1 + 2 * mid];
        if (term == t) return row[2 + 2 * mid];
        if (term < t) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

const int16_t* GrammarView::rhs_reversed(int rule, int& length) const {
    const int16_t* p = t1_ + t2_[rule];
    length = p[0];
    return p + 1;
}

int GrammarView::action_code(int a) const { return a >= 1 && a <= actions_ ? t6_[a] : -1; }

int GrammarView::action_args(int a, int16_t* args) const {
    // Actions are numbered from 1, and a negative argument start means the action has no
    // arguments. At most 8 arguments are copied, so `args` needs room for 8.
    if (a < 1 || a > actions_ || t7_[a] < 0) return 0;
    const int16_t* p = t8_ + t7_[a];
    const int n = std::min<int>(p[0], 8);
    for (int i = 0; i < n; ++i) args[i] = p[1 + i];
    return n;
}

std::string_view GrammarView::terminal_name(int t) const {
    if (!is_terminal(t)) return {};
    // The name is not NUL-terminated; its length comes from the leading byte.
    const uint8_t* p = t9_ + t10_[t];
    return {reinterpret_cast<const char*>(p + 1), p[0]};
}

std::string GrammarView::nonterminal_name(int sym) const { return std::string("N").append(std::to_string(sym - first_nt_)); }

// 0 is never a terminal number, so it safely means "no keyword".
int GrammarView::keyword(std::string_view upper_word) const {
    auto it = keywords_.find(std::string(upper_word));
    return it == keywords_.end() ? 0 : it->second;
}

// A linear scan over the terminals; the first terminal whose character matches wins.
int GrammarView::symbol(char c) const {
    for (int t = classes_ + 1; t < terminals_; ++t)
        if (is_symbol_[t] && symbol_char_[t] == c) return t;
    return 0;
}

bool GrammarView::first_has(int sym, int t) const {
    if (is_terminal(sym)) return sym == t;
    if (!is_nonterminal(sym) || !is_terminal(t)) return false;
    return (first_[static_cast<std::size_t>(sym - first_nt_)][static_cast<std::size_t>(t) / 64] >> (t % 64)) & 1;
}

bool GrammarView::nullable(int sym) const {
    // Negative symbols in a right-hand side are actions.
    if (sym < 0) return true;  // actions derive nothing
    if (!is_nonterminal(sym)) return false;
    return nullable_[static_cast<std::size_t>(sym - first_nt_)];
}

const int16_t* GrammarView::cheapest(int sym, int& length) const {
    if (!is_nonterminal(sym)) {
        length = 0;
        return nullptr;
    }
    // Each nonterminal's cheapest derivation is stored as a length followed by its terminals.
    const int16_t* p = t15_ + t14_[sym - first_nt_];
    length = p[0];
    return p + 1;
}

}  // namespace qor::kernel::parser
