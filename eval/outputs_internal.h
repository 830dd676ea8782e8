// What the dummy and periods writers share: the time column, labels from
// the catalog, the row-append protocol, the evaluation in use and the
// report of a data set whose rows could not be made.
#pragma once

#include <cstdint>
#include <string_view>

#include "eval/outputs.h"
#include "host/host.h"

namespace qor::eval::detail {

// Adds the time column to a writer, bound to the current time value: the
// ID variable's name and label, or _TIMEID_ with the time-index label, and
// the time ID's format.
void add_time_column(void* writer, const TimeIdBlock* time_id, double* time_value);

// Adds a numeric column bound to `buffer` (8 bytes) with a name and a label,
// and a format when `format` is given.
void add_numeric_column(void* writer, const char* name, int32_t name_length, const char* label, int32_t label_length,
                        double* buffer, const char* format = nullptr, int32_t format_length = 0,
                        int16_t format_width = 0);

// Moves the bound buffers into the output record and appends it to the
// node's data set; a failed append goes to the kernel's record status.
void append_row(events::EventDataSetNode* node);

// The rows of a data set could not be made (a scratch-file step failed):
// the kernel reports the data set and raises the step's return code.
void rows_not_written(events::EventDataSetNode* node);

// The evaluation the writers call.
EvaluateFn evaluation();

// The end of the memory-shortage protocol after a buffer could not be had.
[[noreturn]] void buffer_shortage();
// The same for `bytes` that `what` would need beyond MEMSIZE and was not
// asked for: the bound is named, and the step ends with the
// memory-shortage code.
[[noreturn]] void beyond_memsize(std::string_view what, int64_t bytes);

// Kernel status handed to the record status of an output whose rows could
// not be made.
inline constexpr int32_t kStatusRowsNotMade = static_cast<int32_t>(0x80120005u);

}  // namespace qor::eval::detail
