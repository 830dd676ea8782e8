// A procedure's grammar as static tables for the kernel's statement parser.
// The grammar block of every step is built from these.
//
// The tables are generated at build time from front/grammar/statements.grammar
// by the kernel's grammar generator (kernel/grammargen). Words are 16-bit
// signed. Symbols: terminals are 1 to `terminals` (1 to 19 the token
// classes, then the symbols and keywords, the end marker "$$$" last);
// nonterminal k (0-based) is `first_nonterminal` + k; semantic action a
// (from 1) appears in a rule as -a.
//
//   T1  per rule: a length word n, then the n right-hand symbols reversed
//   T2  per rule, the index of its entry in T1 (rule 0 is the start rule)
//   T3  per rule, its left-hand nonterminal (0-based); then a -1 word
//   T4  parse table rows: per row a count n, then n pairs (terminal, rule)
//       sorted by terminal; rows that are alike are shared
//   T5  per nonterminal, the index of its row in T4
//   T6  per action number (entry 0 unused), its code; then a -1 word
//   T7  per action number (entry 0 unused), its argument list in T8, or -1
//   T8  argument lists: a count word, then the arguments
//   T9  (bytes) terminal names in terminal order: a length byte and the name
//   T10 per terminal number (entry 0 unused), the offset of its name in T9
//   T11 per terminal number (entry 0 unused), its place in name order
//   T12 (bytes) per terminal number (entry 0 unused), its deletion cost
//   T13 (bytes) per symbol number (entry 0 unused), its insertion cost
//   T14 per nonterminal, the index of its cheapest string in T15
//   T15 cheapest strings: a count word, then the terminals
#pragma once

#include <cstdint>

#include "host/parse.h"

namespace qor::grammar {

struct GrammarTables {
    int16_t first_nonterminal;   // terminal count + 1
    int16_t terminals;           // end marker included
    int16_t action_words;        // words of the parse-action table (T4)
    int16_t insertion_words;     // words used in table 15
    const void* tables[kGrammarTableCount];  // tables 1 to 15 (GrammarTable)
    int16_t rules;               // rules (entries of T2 and T3)
    int16_t nonterminals;        // entries of T5 and T14
    int16_t actions;             // highest action number
};

// The two procedures' grammars (each module links its own).
extern const GrammarTables kKalmarksTables;
extern const GrammarTables kVeldranixTables;

// Costs the generator writes and the parser's repair reads.
inline constexpr int kImpossibleCost = 127;

// The grammar block the kernel's parser reads, filled from a grammar's
// tables.
inline GrammarBlock grammar_block(const GrammarTables& tables) {
    GrammarBlock block{};
    block.format = 1;
    block.impossible_cost = kImpossibleCost;
    block.repair_constant = 63;
    block.token_classes = 19;
    block.first_nonterminal = tables.first_nonterminal;
    block.terminals = tables.terminals;
    block.action_words = tables.action_words;
    block.insertion_words = tables.insertion_words;
    for (int i = 0; i < kGrammarTableCount; ++i) block.tables[i] = tables.tables[i];
    return block;
}

}  // namespace qor::grammar
