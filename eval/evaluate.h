// Evaluating a definition: one double per point of a BY group's time axis.
//
// zevt_eval is the one entry. By the definition's class it hands the work
// to the SIMPLE and KALMARK evaluator (eval/simple.h) or the PREDEF
// evaluator (eval/predef.h), or evaluates the members of a COMB definition
// and combines their series by its RULE. Every missing value then becomes
// 0, so a point no occurrence reaches holds 0; an infinity becomes
// +-DBL_MAX, never 0. Statuses: eval/evaluate_status.h.
//
// Nothing is ever created during an evaluation: COMB members resolve to
// definitions of the repository, or of its linked repository, made when the
// definitions were finalised. A member or key chain that comes back to a
// definition being evaluated is a cycle: status 13 and message (883, 603).
// One deeper than the bound is cut off: status 13 and one warning naming
// the definition evaluated (eval/chain.h).
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// Allocation flags of a series and of the AND accumulator.
inline constexpr int32_t kSeriesAllocFlags = 0x2006;
inline constexpr int32_t kScratchAllocFlags = 0x2004;

// Evaluates the definition in the repository (a COMB member: the COMB's
// repository). *series is allocated from the pool (count doubles) when it
// is null, else overwritten in full. No pool gives kEvalNoPool and an axis
// without points kEvalNoPoints, both with *series untouched. COMPLEX,
// PREDEFCOMP and unset classes return 0 with every point '.'.
int32_t zevt_eval(events::EventRepository* repository, events::EventDef* def, const SeriesAxis& axis,
                  double** series, MemPool* pool);

// The repository in which a SIMPLE or KALMARK definition of this
// repository resolves its references: itself when it resolves KALMARKs
// itself (kind 2), else its linked repository.
events::EventRepository* resolving_repository(events::EventRepository* repository);

// Prepares a series: allocates it from the pool when *series is null (a
// shortage ends the step), then sets every point to '.'.
double* prepare_series(double** series, int64_t count, MemPool* pool);

// Every missing point becomes 0; an infinity becomes +-DBL_MAX.
void convert_missing(double* series, int64_t count);

}  // namespace qor::eval
