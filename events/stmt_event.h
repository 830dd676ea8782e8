// The EVENT statements of a step: EVENTDATA, EVENTDUMMY, EVENTDEF,
// EVENTKEY, EVENTCOMB and EVENTGROUP.
//
// The handler walks the statements after the procedure statement in four
// passes, whatever the order they were written in: the data statements
// (whose IN= data sets are then read), the dummy, DEF and KEY statements,
// the combinations, the groups. So every definition of a DEF or KEY
// statement exists before a combination or group names it, and a group
// may name a combination.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/parse.h"

namespace qor::events {

// Statuses of the combination and group statements.
inline constexpr int32_t kStmtSelfReference = 9;

// Handles every EVENT statement of the step into the repository (one made
// with a linked KALMARK repository when none is given); returns it.
EventRepository* zevt_stmt_event(EventRepository* repository, MemPool* pool);

// One statement each.
void zevt_stmt_eventdata(const StatementNode* node, EventRepository* repository, MemPool* pool);
// EVENTDUMMY, and KALMARKCALENDAR and KALMARKLIST: the OUT= data set on the
// dummy list (IN= has no effect).
void zevt_stmt_dummy(const StatementNode* node, EventRepository* repository, MemPool* pool);
// 9 when a member names the combination itself (which is then dropped),
// else the status of the last member added.
int32_t zevt_stmt_comb(const StatementNode* node, EventRepository* repository, MemPool* pool);
// 9 when a member names the group itself (which is then dropped), else the
// status of the last member added or of the group name's expansion.
int32_t zevt_stmt_group(const StatementNode* node, EventRepository* repository, MemPool* pool);

// Whether the statement's keyword begins with the text (byte for byte).
bool statement_is(const StatementNode* node, const char* prefix);
// The first statement after the procedure statement, or none.
const StatementNode* first_statement();

}  // namespace qor::events
