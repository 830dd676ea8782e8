// Occurrence dates of the predefined event codes: holidays, nth weekdays,
// seasonal dummies of every interval family and OBS seasons, listed inside
// the span of an axis widened by a definition's window, and the week of
// the year that the WEEK dummies use.
#pragma once

#include <cstdint>

#include "eval/timing_status.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// The occurrences of `code` that can reach the axis once the durations and
// SHIFT of `params` (may be null: no widening) are applied, in increasing
// order (a year's week-53 date of WEEK_1 follows its week-1 date), from the
// pool (flags 0x2006; the caller frees it). *kind is the timing kind of all
// values (4, 8 or 10). Statuses: 0 (the count may be 0; none is returned
// when nothing could be stored), 1 no pool, 13 the code cannot be listed, 22
// a dated code on an observation axis, -4 no span, 15 a WEEK date that
// cannot be numbered, or the season lookup's status. Every failure returns
// none with count 0.
double* zevt_timing_code_dates(int32_t code, const events::EventShapeParams* params, const SeriesAxis& axis,
                               int64_t* count, int32_t* kind, MemPool* pool, int32_t* status);

// The occurrences of a code that zevt_timing_code_dates lists by stepping
// an interval from a start, without making them: candidate j (from `first`
// to `last`) is at(j), in increasing order, missing where the listing
// keeps none.
struct CodeWalk {
    IntervalDesc step{};
    double lo = 0;
    double hi = 0;
    int64_t first = 0;
    int64_t last = -1;
    int32_t kind = 0;
    double at(int64_t j) const;
};

// True with the walk (and *status 0) for a code whose dates one walk lists
// (TENDAY, SEMIMONTH, day-of-week, HOUR, MINUTE and SECOND seasons on a
// dated axis that is not custom); false for every other code or when the
// listing would fail, which zevt_timing_code_dates then says.
bool zevt_timing_code_walk(int32_t code, const events::EventShapeParams* params, const SeriesAxis& axis,
                           CodeWalk* out, int32_t* status);

// The listing's allocation (flags 0x2006) and release.
void* zevt_timing_alloc(MemPool* pool, int64_t bytes);
int32_t zevt_timing_free(MemPool* pool, void* block, int64_t size, int32_t flags);

// Week of the year of a date with weeks that begin on weekday `first` (1
// Sunday to 7 Saturday): week 1 holds the year's first such weekday, the
// days before it belong to the last week of the year before. A week 53 is
// kept with keep53 set, else it is week 1 of the next year. 0, or 15 when
// a date function answers missing.
int32_t zevt_yearweek(double date, int32_t first, double* week, double* year, int32_t keep53);

}  // namespace qor::eval
