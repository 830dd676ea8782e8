// The time axis of one BY group: its interval, its ID format and one time
// value per point. Built by the front end's group reader, indexed by the
// series layer and read by the definition writers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interval/interval.h"

namespace qor {

// The time axis of one BY group.
struct SeriesAxis {
    double first_value;            // first time value; missing before the first group
    IntervalSpec interval;         // series interval and seasonality
    double id_format;              // ID format identifier (99 no format, 0 no ID statement)
    double* values;                // one time value per point
    int64_t points;
    void* index_allocator;         // allocator of axes built by the time-ID indexing; none here
};
static_assert(offsetof(SeriesAxis, first_value) == 0);
static_assert(offsetof(SeriesAxis, interval) == 8);
static_assert(offsetof(SeriesAxis, id_format) == 112);
static_assert(offsetof(SeriesAxis, values) == 120);
static_assert(offsetof(SeriesAxis, points) == 128);
static_assert(offsetof(SeriesAxis, index_allocator) == 136);
static_assert(sizeof(SeriesAxis) == 144);

}  // namespace qor
