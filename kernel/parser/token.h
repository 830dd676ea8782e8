// A token as the parser engine hands it to the semantic actions.
#pragma once

#include <cstdint>
#include <string>

namespace qor::kernel::parser {

struct Tok {
    int terminal = 0;       // the terminal it matched
    int16_t cls = 0;        // token class (1 to 19), 0 for keywords and symbols
    int16_t subtype = 0;
    std::string text;       // as written
    std::string upper;      // words: upper case; QS and VLITERAL: the unquoted text
    double value = 0.0;     // numbers and literals
    int32_t line = 0, column = 0;
    bool synthetic = false; // inserted by error repair
};

// A parenthesised data-set option: NAME=value.
struct DsOption {
    std::string name;   // upper case
    std::string value;  // quoted texts unquoted
    int32_t line = 0, column = 0;
};

}  // namespace qor::kernel::parser
