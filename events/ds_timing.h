// The timing values of one definitions-data-set row: one value when only a
// start column is set, every value from start to end by the row's interval
// when the row gives a range. Each value of a range keeps the start's
// position in its interval (the 15th of each month; the 31st clamps to the
// month's last day; the same time of day), and no value lies past the end.
#pragma once

#include <cstdint>

#include "events/ds_format.h"
#include "host/host.h"
#include "interval/interval.h"

namespace qor::events {

// Statuses of zevtds_row_timing.
inline constexpr int32_t kTimingOk = 0;
inline constexpr int32_t kTimingNoPool = 1;
inline constexpr int32_t kTimingNoMemory = 7;
inline constexpr int32_t kTimingMixed = 11;        // columns of two families
inline constexpr int32_t kTimingNoInterval = 12;   // a range without a usable interval
inline constexpr int32_t kTimingReversed = 15;     // the end lies before the start
inline constexpr int32_t kTimingNoStart = -4;      // no start column is set

// Why a range has no usable interval (status 12), or what was read in its
// place (status 0 with kDtForm).
enum class TimingReason : int32_t {
    kNone = 0,
    kNoIntervalColumn,   // the interval column is "." (or _OBSINTRVL_ missing)
    kNotAnInterval,      // the text names no interval for values of the row's kind
    kStepBelowOne,       // an observation step below 1 (or beyond any count)
    kCountNotFinite,     // the interval gives no count between start and end
    kTooManyValues,      // more values than the range limit
    kDtForm,             // a date interval on a datetime row, read by its DT form
};

struct TimingDetail {
    TimingReason reason = TimingReason::kNone;
    char interval[kDsTextWidth + 3] = {};  // the DT form read (kDtForm), NUL-terminated
    int64_t count = 0;                     // the count that was refused (kTooManyValues)
};

// The largest number of values one range may give: the RANGEMAX system
// option, host::kDefaultRangeLimit when it is not set.
int64_t zevtds_range_limit();

// The values of a row, allocated from the pool (the caller frees them or
// leaves them to the pool). kind: 8 date, 10 datetime, 4 observation number
// (set with statuses 0 and 15), 0 otherwise. Only status 0 gives values.
// limit: the most values of a range (< 1: zevtds_range_limit()).
int32_t zevtds_row_timing(const EventDataRow* row, int64_t* count, double** values, int32_t* kind, MemPool* pool,
                          TimingDetail* detail = nullptr, int64_t limit = 0);

// The value of step i of a range from start: v, the start of the interval
// i steps on, moved to the start's position in its interval (for MONTH the
// day is clamped to the month's last; otherwise to the interval's last unit).
double zevtds_row_timing_step(const IntervalDesc* interval, double start, double i, double v);

// The value of step i of a range from start by the interval, placed as a
// row's range places it (months and the whole-month kinds keep the start's
// day, the others its position in the interval); a missing value as it is.
double zevtds_row_timing_place(const IntervalDesc* interval, double start, int64_t i);

// Every interval from the one holding start to the one holding end, each
// given by the alignment letter: 'B' its start, 'E' its last unit, 'M' its
// middle (the floor of the mean of its start and last unit), 'S' the start's
// position in it as a row's range places it; any other letter as 'B'.
// The values come from the pool (flags of a list) and *count tells how
// many. status: kTimingOk; kTimingNoPool; kTimingNoMemory; kTimingNoInterval
// for an interval of kind NONE, a start or end it cannot count, or more
// values than zevtds_range_limit(); kTimingReversed when end lies in an
// interval before start's. Only kTimingOk comes with values (else null and
// a count of 0).
double* zevtds_row_timing2(const IntervalDesc* interval, char letter, double start, double end, int64_t* count,
                           MemPool* pool, int32_t* status);

}  // namespace qor::events
