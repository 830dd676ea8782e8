// What differs between the two procedure modules' front ends.
#pragma once

#include <cstdint>

#include "front/grammar/grammar.h"

namespace qor::front {

enum class Procedure : uint8_t { Kalmarks, Veldranix };

struct ProcVariant {
    Procedure procedure;
    int32_t own_set;       // the procedure's own message set: 1023 or 779
    int32_t reader_set;    // set of the input and group reader messages: 1023 or 743
    const grammar::GrammarTables* grammar;  // null until the grammar is built
};

// The procedure handler: runs one step and ends it through the kernel.
[[noreturn]] void procmain(const ProcVariant& variant);

}  // namespace qor::front
