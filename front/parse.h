// The module's side of statement parsing: the parse results hung in the
// kernel's run record, the trace setting, the custom-action callback, the
// grammar block and the run of the kernel's parser.
#pragma once

#include <cstdint>

#include "front/grammar/grammar.h"
#include "host/parse.h"

namespace qor::front {

// Makes the step's ParseResults in the step allocator, hangs it in the run
// record, runs the kernel's step set-up services and reads the DEBUG
// setting (SYN, SEM). Ends the step with host::kRcShortage when the record cannot be
// allocated.
void procparseinit();

// Installs the parser's custom-action callback in the parse results.
void procsetcb();

// A new grammar block for this step from the procedure's tables (null
// tables while the grammar is not built). Ends the step with host::kRcShortage when the
// block cannot be allocated.
GrammarBlock* procgrammar(const grammar::GrammarTables* tables);

// Binds the two parser routines (message (129, 54) and the end of the step
// with host::kRcNoBinding when that fails), makes the parser object and runs the parser.
void procparse(GrammarBlock* block, int32_t zero);

}  // namespace qor::front
