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
static_assert(offsetof(VarInfo, number) == 0);
static_assert(offsetof(VarInfo, name_length) == 4);
static_assert(offsetof(VarInfo, name) == 6);
static_assert(offsetof(VarInfo, label_length) == 38);
static_assert(offsetof(VarInfo, label) == 40);
static_assert(sizeof(VarInfo) == 296);

// The VAR variables of a step, in statement order (sorted by name under
// SORTNAMES).
struct VarInfoList {
    int32_t count;          // 0 without a VAR statement
    int32_t* numbers;       // the VAR slot's variable numbers (the kernel's list)
    VarInfo* items;         // one record per variable, from the step pool
};
static_assert(offsetof(VarInfoList, count) == 0);
static_assert(offsetof(VarInfoList, numbers) == 8);
static_assert(offsetof(VarInfoList, items) == 16);
static_assert(sizeof(VarInfoList) == 24);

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

}  // namespace qor::front
