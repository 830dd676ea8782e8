// The table-driven statement parser: a predictive LL(1) parser over the
// tables of a grammar block, with semantic actions and least-cost error
// repair by insertion and deletion of tokens.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/parse.h"
#include "host/return_codes.h"

namespace qor::kernel::parser {

// Trace bits of the parse mode: 2 × SYN + SEM.
inline constexpr int32_t kTraceSyn = 2;
inline constexpr int32_t kTraceSem = 1;

// Parses the statements of `text` (each ended by ';') into the parse
// results. Returns the number of errors; with errors the results' return
// code word is set to host::kRcStatementError unless the callback set one.
int32_t parse_statements(GrammarBlock* block, ParseResults* pr, int32_t mode, std::string_view text);

// The parser routines behind the grammar block's handles at 136 and 144:
// (40,121) reads the lookahead token, (40,236) runs a semantic action.
int64_t routine_next_token(void* engine, void* unused1, void* unused2, void* unused3);
int64_t routine_action(void* engine, void* action_number, void* unused1, void* unused2);

}  // namespace qor::kernel::parser
