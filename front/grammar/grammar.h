// A procedure's grammar as static tables for the kernel's statement parser.
// The grammar block of every step is built from these.
#pragma once

#include <cstdint>

namespace qor::grammar {

struct GrammarTables {
    int16_t first_nonterminal;   // terminal count + 1
    int16_t terminals;           // end marker included
    int16_t action_words;        // words of the parse-action table
    int16_t insertion_words;     // words used in table 15
    const void* tables[15];      // tables 1 to 15
};

}  // namespace qor::grammar
