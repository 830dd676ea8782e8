// Where a definition statement is: the notes that follow a message about a
// statement (its keyword, the name it defines, its number in the step, its
// line and column), and the notes that say why a name a statement could
// not use is no definition there.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/parse.h"

namespace qor::events {

// The note "This is the EVENTKEY statement of a: statement 2 at line 7,
// column 3." after a message about the statement; nothing without one.
void note_statement_place(const StatementNode* node);
// The warning that the statement is dropped, with the same place.
void warn_statement_dropped(const StatementNode* node);
// The place note of the statement that made a definition, when a
// statement made it.
void note_definition_place(const EventDef* def);

// After a message that a name (a key target, a combination or group
// member) names nothing: when a combination or group statement of the step
// makes that name, a note says why the statement `from` cannot name it.
void note_unusable_name(const StatementNode* from, const char* name, int32_t length);

// A definition statement whose name holds a blank (`'sale a'N`) is
// refused with a warning naming it: true when it is.
bool refuse_blank_name(const StatementNode* node);

// The note for observation numbers that look like an unquoted ISO date
// (`EVENTDEF e = 2023-09-10;` gives 2023, -9 and -10), once per statement.
void note_unquoted_dates(const StatementNode* node, const EventDef* def);

// The statement of the step that makes an event of this name (in any
// case) other than a key reference: EVENTDEF, EVENTKEY, EVENTCOMB or
// EVENTGROUP, the last one of the name; none when no statement does.
const StatementNode* event_statement_named(const char* name, int32_t length);

}  // namespace qor::events
