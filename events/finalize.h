// Finalising the definitions of a step: of several definitions of one name
// only the last remains, key names become event codes (a key naming another
// definition becomes a reference, code 19), definitions whose references
// cannot be resolved are dropped, and every definition gets its effective
// values and label from the options given and the defaults. A COMB member
// that names no definition but a predefined name gets its definition made
// here, so that evaluating never adds one.
//
// Budgeted notes: a note is issued while the repository's notes issued is
// not above its note limit; the one that passes the limit is followed by
// (883, 3). A repository and its linked repository share one budget, and
// the dummy writer draws on it too.
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::events {

// Finalises the linked repository first (which then has kind 2), then this
// one.
int32_t zevt_finalize_all(EventRepository* repository, MemPool* pool);

// Effective values and label of the first definition of the name, or of
// the n-th (the last for n <= 0; n comes back as the number of definitions
// of the name). 0, or the find's 2 or 3.
int32_t zevt_finalize(EventRepository* repository, const char* name);
int32_t zevt_finalize_nth(EventRepository* repository, const char* name, int32_t* n);

// The note budget: true while a budgeted note may be issued; counting one
// issues (883, 3) when it passes the limit.
bool zevt_note_allowed(const EventRepository* repository);
void zevt_note_counted(EventRepository* repository);

}  // namespace qor::events
