// The definition and key statements (EVENTDEF, KALMARKDEF, EVENTKEY,
// KALMARKKEY) and the option block they share with EVENTCOMB and
// EVENTGROUP.
//
// DEF statements make one definition from timing values and key names;
// KEY statements make a definition out of an existing or predefined one
// under a key name. Each reads its statement node's slots (the grammar's
// def_slot numbers) and never changes the node.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/messages.h"
#include "host/parse.h"

namespace qor::events {

// A name of a statement's name list, blank-padded to 32 characters and
// left-justified, in the case written; length 0 when the item is absent.
struct StatementName {
    char text[kNameMax];
    int32_t length;
};

// Item k (from 0) of a name-list slot.
StatementName statement_name(const OptionSlot& slot, int32_t k);

// The statement's keyword without trailing blanks, for messages.
Text statement_keyword(const StatementNode* node);

void zevt_stmt_eventdef(const StatementNode* node, EventRepository* repository, MemPool* pool);
void zevt_stmt_kalmarkdef(const StatementNode* node, EventRepository* repository, MemPool* pool);
void zevt_stmt_eventkey(const StatementNode* node, EventRepository* repository, MemPool* pool);
void zevt_stmt_kalmarkkey(const StatementNode* node, EventRepository* repository, MemPool* pool);

// The whole option block on a definition (DEF and KEY statements).
void zevt_apply_options(const StatementNode* node, EventDef* def);
// Only its LABEL= and LOCALE= steps (EVENTCOMB, EVENTGROUP).
void zevt_apply_label_locale(const StatementNode* node, EventDef* def);

// Sets a listed definition's class, keeping the repository's indicator
// count true when the class moves between counted and uncounted classes.
void zevt_set_class(EventRepository* repository, EventDef* def, int32_t cls);

}  // namespace qor::events
