// Timing values on the time axis of a BY group: the index of one value,
// and the repetitions of one value over a PERIOD interval that can still
// reach the axis once the definition's durations and SHIFT are applied.
//
// Values are in the interval engine's units: dates in days from 1 January
// 1960, datetimes in seconds from its midnight, observation numbers from 1.
// A timing kind is events::TimingKind (4, 8, 10); a kind of 0 is a date.
#pragma once

#include <cstdint>

#include "eval/timing_status.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"
#include "interval/interval.h"

namespace qor::eval {

// The axis start: the first time value, else the first of the time values;
// missing when neither is present.
double zevt_axis_start(const SeriesAxis& axis);

// True for an axis of observation numbers (state 'o').
bool zevt_axis_is_obs(const SeriesAxis& axis);

// The index code of one timing value on the axis; *raw (may be null) gets
// the signed distance in axis intervals from the axis start, also off the
// axis (0 first).
int64_t zevt_timing_index(double value, int32_t kind, const SeriesAxis& axis, int64_t* raw);

// What the occurrences listed within the guard's life are listed for: the
// definition and, for those of a key name, the key. A listing that would
// not fit MEMSIZE names them in the message that ends the step.
class ListingFor {
public:
    ListingFor(const events::EventDef* def, const events::EventKeyItem* key);
    ~ListingFor();
    ListingFor(const ListingFor&) = delete;
    ListingFor& operator=(const ListingFor&) = delete;

private:
    const events::EventDef* saved_def_;
    const events::EventKeyItem* saved_key_;
};

// The repetitions of `value` over the PERIOD interval that can reach the
// axis, in increasing order, from the pool (flags 0x2006; the caller frees
// it). *kind goes in as the value's kind and comes out as the kind of the
// repetitions. Statuses: 0 (the count may be 0; an array is returned), 1 no
// pool, 12 the axis has no interval, 24 the PERIOD has none, 22 a PERIOD
// other than OBS on an observation axis, 15 the value cannot be placed, -4
// the span cannot be computed. Every failure returns none with count 0.
double* zevt_timing_period_dates(double value, const SeriesAxis& axis, const IntervalDesc& period,
                                 const events::EventShapeParams& params, int64_t* count, int32_t* kind,
                                 MemPool* pool, int32_t* status);

// The repetitions zevt_timing_period_dates lists, without making them:
// repetition j, from `first` to `last`, is at(j), in increasing order; a
// repetition the listing leaves out is missing. Each at() is counted by
// zevt_timing_positions_made.
struct PeriodRepetitions {
    IntervalDesc period{};
    IntervalDesc reference{};  // of the same-position alignment
    double value = 0;          // the value in the PERIOD's units
    double span_first = 0;     // the span in which a repetition can reach the axis
    double span_last = 0;
    int64_t first = 0;
    int64_t last = -1;
    int32_t kind = 0;          // the kind of the repetitions
    double at(int64_t j) const;
};

// The repetitions of `value` (of timing kind `kind`) over the PERIOD
// interval as zevt_timing_period_dates would list them. True with *status
// 0 when they are planned; false with the status that listing would give
// when they cannot be placed, or with *status 0 for a custom PERIOD or axis,
// whose repetitions are listed instead.
bool zevt_timing_period_plan(double value, const SeriesAxis& axis, const IntervalDesc& period,
                             const events::EventShapeParams& params, int32_t kind, PeriodRepetitions* out,
                             int32_t* status);

// The repetition positions worked out so far on this thread, listed or
// planned: what counting them in runs saves shows here.
int64_t zevt_timing_positions_made();

// Steps *value by *steps intervals to the alignment, stepping over the holes
// of a custom interval: 'N' moves a value in a hole to the END of the row
// before it, 'P' to the BEGIN of the row after it ('L', 'R', 'C' as the
// names say: BEGIN of the row before, END of the row after, the nearer).
// With count flag 1, *steps comes back as the rows from the result to the
// value that came in. 0, 15 (beyond the table) or -4 (an interval that is
// not custom answered missing; *steps is then missing).
int32_t zevt_timing_align(const IntervalDesc& desc, const char* alignment, int32_t count_flag, char hole,
                          double* value, double* steps);

// The variant of the count flags 0 and -1.
int32_t zevt_timing_align_count(const IntervalDesc& desc, const char* alignment, int32_t count_flag, char hole,
                                double reference, double* value, double* steps);

}  // namespace qor::eval
