// Occurrence collection: every occurrence of a definition, as parallel
// arrays of values and timing kinds: its timing values (repeated over its
// PERIOD), the dates of its predefined keys and custom-interval seasons,
// and, through keys that name other definitions, their occurrences.
//
// A definition's occurrences do not depend on the path that reaches it,
// unless it shares a cycle with a definition on that path: within a
// SharedCollections guard each definition is collected once, whole, and
// the definitions that name it share what was collected, so that
// definitions reaching each other by many paths cost in proportion to the
// definitions and keys, not to the paths. Definitions that reach each
// other (a cycle) are collected on every path through their component: one
// met again on its own path gives nothing there, everything else its own
// occurrences and what its keys give. What the component gives where it is
// entered from outside is kept; the paths within it are counted before they
// are made, and paths that would take more than MEMSIZE end the step
// (collections_fit) with what they take, without being made. The bound on
// chains (eval/chain.h) is applied where a collection is read, from depth
// 0. What is kept counts against MEMSIZE.
#pragma once

#include <cstdint>
#include <functional>

#include "eval/cycles.h"
#include "eval/timing_status.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// Appends the occurrences of `def` to *values and *kinds (count entries
// already there; both null when the count is 0), grown in `pool`. Keys that
// name a definition are looked up in `repository`: one not found issues
// (883, 602) and gives 13; one whose own collection gives 13 issues
// (883, 603); each once per definition while the collections are kept (in
// the step a writer's guard names). A definition already being collected
// or evaluated (its in-progress mark set) is a cycle and gives 13; so does
// a chain of references deeper than the bound, which warns once about the
// outermost definition (eval/chain.h) in place of (883, 603). The status is
// that of the last timing value or key (22 and the PERIOD statuses 12, 15,
// 22, 24 become 0). What it keeps past MEMSIZE ends the step (1016), as
// collections_fit says. `reserved` is not read; *flag is set to 0.
int32_t zevt_timing_collect(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                            MemPool* pool, double** values, int64_t* count, int32_t** kinds, void* reserved,
                            int32_t* flag);

// Keeps what is collected over one axis for the guard's life (an output
// writer's pass over the definitions of a BY group, or one collection);
// a guard inside another one (a drawing's) keeps what it collects in the
// outer one, which lets go of all it keeps, once that guard ends, when it
// holds more than a quarter of the memory the step may still use. A writer names its step's
// repository: the warnings (883, 603) are then given once per definition
// for the whole step (see step_collections_begin), not once per pass.
class SharedCollections {
public:
    explicit SharedCollections(const events::EventRepository* step = nullptr);
    ~SharedCollections();
    SharedCollections(const SharedCollections&) = delete;
    SharedCollections& operator=(const SharedCollections&) = delete;

private:
    SettledDefinitions settled_;
    bool outermost_;
};

// The occurrences of one definition as collected, valid while the
// outermost SharedCollections guard lives.
struct Collected;

// Collects `def` as zevt_timing_collect does, within a SharedCollections
// guard, without listing the occurrences; the status as there. *out is
// null when nothing was collected.
int32_t collect_shared(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                       const Collected** out);

// Ends the step (1016) when what the collections of the current guard keep
// went past MEMSIZE, naming what they take whole and the MEMSIZE that
// gives it. Past MEMSIZE, collect_shared goes on counting without keeping
// occurrences (its collections then list none), so that the caller can
// collect every key of its definition before calling this.
void collections_fit();

// How many occurrences a collection lists (at most INT64_MAX).
int64_t collected_count(const Collected* collected);

// Each distinct occurrence of a collection (value, kind) with how many times
// the listing holds it, in no particular order, until `each` says false;
// false then. Counts above INT64_MAX are INT64_MAX.
bool collected_counted(const Collected* collected,
                       const std::function<bool(double value, int32_t kind, int64_t times)>& each);

// The listing of a collection as a grammar (eval/listing_fold.h): each
// collection reached is a node, its own occurrences the distinct ones. False,
// and *out as it was, when the listing is cut by the bound on chains or the
// collections went past MEMSIZE (they then list nothing).
struct ListingGrammar;
bool collected_grammar(const Collected* collected, ListingGrammar* out);

// Appends the listing of a collection of `def` to *values and *kinds as
// zevt_timing_collect does, in its order; a listing that would not fit
// MEMSIZE ends the step.
void list_collected(const events::EventDef* def, const Collected* collected, MemPool* pool, double** values,
                    int64_t* count, int32_t** kinds);

// Whether MEMSIZE holds a listing of `occurrences` (as list_collected
// would take it at once, beside what the collections keep); the count is
// that of the collection, as collected_count gives it or as the counts of
// collected_counted add up. True past MEMSIZE: the collections then list
// nothing, and collections_fit ends the step.
bool listing_fits(int64_t occurrences);

// Ends the step (1016) as list_collected does for a listing of
// `occurrences` of a collection of `def` that MEMSIZE does not hold,
// naming what it takes; returns when MEMSIZE holds it.
void listing_past_memsize(const events::EventDef* def, int64_t occurrences);

// Warning (883, 603): the occurrences of `referenced`, found in
// `repository` by `name` (as the key or member names it), cannot be
// collected. A KALMARK is named so, an event as an event.
void reference_not_collected(const events::EventDef* referenced, const events::EventRepository* repository,
                             const char* name);

// The same warning, given once per definition so named while the outermost
// SharedCollections guard lives, or in the step it names (always when no
// guard lives).
void reference_not_collected_once(const events::EventDef* referenced, const events::EventRepository* repository,
                                  const char* name);

// True when the definition of `collected` lies on a cycle (it reaches
// itself) and what was collected of it met a definition again on its own
// path in its last key: such a definition is named in warning (883, 603)
// where its occurrences are read, though what reaches it keeps its dates.
bool collected_met_again_on_cycle(const Collected* collected, const events::EventRepository* repository);

// Warning (883, 602): the key `name` of `def` names no definition; given
// once per definition and name as reference_not_collected_once gives its
// warning.
void reference_missing_once(const events::EventDef* def, const events::EventRepository* repository,
                            const char* name);

// How many definitions were collected on this thread so far (each time
// one was collected, not taken from what was kept).
int64_t collections_made();

// A step's definitions are about to be evaluated: none of its definitions
// has been named in (883, 603) yet.
void step_collections_begin(const events::EventRepository* repository);

}  // namespace qor::eval
