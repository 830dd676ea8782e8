// The KALMARK statements of a step: KALMARKDSOPT, KALMARKDATA, KALMARKDEF,
// KALMARKKEY, KALMARKCALENDAR, KALMARKLIST and KALMARKPERIODS.
//
// The handler runs before the EVENT statements. It marks the repository as
// one that resolves KALMARK names itself (kind 2), takes the locale option
// first, registers the data statements' data sets, loads the KALMARK rows
// of every input data set (the EVENTDS ones first), so the locale filters
// them whatever the order of the statements, and then makes the
// definitions of the DEF and KEY statements, which so come after (and
// override) loaded definitions of the same name.
#pragma once

#include "events/store.h"
#include "host/parse.h"

namespace qor::events {

// Handles every KALMARK statement of the step into the repository (a new
// one with the EVENTDS data sets when none is given); returns it.
EventRepository* zevt_stmt_kalmark(EventRepository* repository, MemPool* pool);

// One statement each.
void zevt_stmt_kalmarkdsopt(const StatementNode* node, EventRepository* repository);
void zevt_stmt_kalmarkdata(const StatementNode* node, EventRepository* repository, MemPool* pool);
void zevt_stmt_kalmarkperiods(const StatementNode* node, EventRepository* repository, MemPool* pool);

}  // namespace qor::events
