// Records of the front end that other subsystems read: the blank-padded
// name and label fields with their lengths, the VAR list and the time axis
// of one BY group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interval/interval.h"
#include "series/fields.h"

namespace qor::front {

// A name: 16-bit length and 32 characters, blank-padded.
using Name32 = TsName;

// A label: 16-bit length and 256 characters, blank-padded.
using Label256 = TsLabel;

// One VAR variable.
struct VarInfo {
    int32_t number;        // the variable's number in the input data set
    int16_t name_length;
    char name[32];
    int16_t label_length;
    char label[256];
};

// The VAR variables of a step, in statement order (sorted by name under
// SORTNAMES).
struct VarInfoList {
    int32_t count;          // 0 without a VAR statement
    int32_t* numbers;       // the VAR slot's variable numbers (the kernel's list)
    VarInfo* items;         // one record per variable, from the step pool
};

// The time axis of one BY group.
struct SeriesAxis {
    double first_value;            // first time value; missing before the first group
    IntervalSpec interval;         // series interval and seasonality
    double id_format;              // ID format identifier (99 no format, 0 no ID statement)
    double* values;                // one time value per point
    int64_t points;
    void* index_allocator;         // allocator of axes built by the time-ID indexing; none here
};
static_assert(offsetof(SeriesAxis, interval) == 8);
static_assert(offsetof(SeriesAxis, id_format) == 8 + sizeof(IntervalSpec));

}  // namespace qor::front
