// The current list: a statement that names definitions with a required
// and a second count, gathered into a member list that belongs to the
// handler's call (its members live in the repository's pool), and printed
// to the log. Neither procedure's grammar has such a statement; the
// operations are offered for one.
//
// Statement: flag bit 1 lists every definition of the repository that has
// a column of its own or is a KALMARK (not COMB, COMPLEX or PREDEFCOMP);
// otherwise slot 1 names them. Slot 12 is the required count, slot 11 the
// second count (numbers, truncated toward zero). The second variant also
// takes per-name parameters: slot 17 texts, slot 15 values, slot 20 flags.
#pragma once

#include <cstdint>

#include "events/members.h"
#include "events/store.h"
#include "host/parse.h"

namespace qor::events {

inline constexpr int32_t kCurrentFlagAll = 1;
inline constexpr int32_t kCurrentSlotNames = 1;
inline constexpr int32_t kCurrentSlotSecond = 11;
inline constexpr int32_t kCurrentSlotRequired = 12;
inline constexpr int32_t kCurrentSlotValues = 15;
inline constexpr int32_t kCurrentSlotTexts = 17;
inline constexpr int32_t kCurrentSlotFlags = 20;

// Adds the statement's names to *list. A name that resolves nowhere gets
// a note and is skipped; a name already listed gets a note and its counts
// replaced. Returns 0, or the first other status of the member add (the
// names added so far stay).
int32_t zevt_stmt_current_list(const StatementNode* statement, EventRepository* repository, EventMember** list);
// The same with per-name parameters (item k of slots 17, 15 and 20, else
// '.', '.' and 0; with flag bit 1 every definition takes the first items).
int32_t zevt_stmt_current_list2(const StatementNode* statement, EventRepository* repository, EventMember** list);

// Writes the list to the log: a heading line, then one line per member
// with its name and required count, in list order.
void zevt_current_list_print(const EventMember* list);

}  // namespace qor::events
