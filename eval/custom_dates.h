// Season dates of a custom interval: the key INTERVAL_s stands for the
// BEGIN of every row of the interval's table, between the rows that hold
// the axis's first and last points, whose SEASON is s.
#pragma once

#include <cstdint>

#include "eval/timing_status.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// The dates of season code - 10000 of the custom interval named by the key
// (its text up to the first underscore), from the pool (flags 0x2006; the
// caller frees it). `params` is not read: durations and SHIFT do not widen
// the rows. *kind is the kind of the interval's display format (4, 8, 9,
// 10, -1 when not in the catalog; 0 when nothing matched). Statuses: 0
// (none and count 0 when no row matched, or when the axis is one of the
// key's own table and two of its rows overlap: a warning once a step),
// 13 the key names no custom interval, 22 the rows cannot be counted, -4
// no axis span.
double* zevt_timing_cus_dates(int32_t code, const events::EventKeyItem& key, const events::EventShapeParams* params,
                              const SeriesAxis& axis, int64_t* count, int32_t* kind, MemPool* pool, int32_t* status);

// Forgets which keys were refused by zevt_timing_cus_dates in the step
// before: a step tells each refusal once.
void custom_dates_step_begin();

}  // namespace qor::eval
