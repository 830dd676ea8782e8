// Occurrence collection: every occurrence of a definition, as parallel
// arrays of values and timing kinds: its timing values (repeated over its
// PERIOD), the dates of its predefined keys and custom-interval seasons,
// and, through keys that name other definitions, their occurrences.
#pragma once

#include <cstdint>

#include "eval/timing_status.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// Appends the occurrences of `def` to *values and *kinds (count entries
// already there; both null when the count is 0), grown in `pool`. Keys that
// name a definition are looked up in `repository`: one not found issues
// (883, 602) and gives 13; one whose own collection gives 13 issues
// (883, 603). A definition already being collected or evaluated (its
// in-progress mark set) is a cycle and gives 13; so does a chain of
// references deeper than the bound, which warns once about the outermost
// definition (eval/chain.h) in place of (883, 603). The status is that of the
// last timing value or key (22 and the PERIOD statuses 12, 15, 22, 24
// become 0). `reserved` is not read; *flag is set to 0.
int32_t zevt_timing_collect(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                            MemPool* pool, double** values, int64_t* count, int32_t** kinds, void* reserved,
                            int32_t* flag);

// Warning (883, 603): the occurrences of `referenced`, found in
// `repository` by `name` (as the key or member names it), cannot be
// collected. A KALMARK is named so, an event as an event.
void reference_not_collected(const events::EventDef* referenced, const events::EventRepository* repository,
                             const char* name);

}  // namespace qor::eval
