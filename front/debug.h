// The front end's debug output, switched on by words of the DEBUG setting.
#pragma once

#include "interval/axis.h"
#include "series/reader.h"

namespace qor::front {

// Whether the DEBUG setting holds the word (upper case) anywhere, case
// ignored.
bool debug_word(const char* word);

// AXIS: one log line per BY group with its time axis, first and last value
// in the axis's ID format, and the rows the group read.
void trace_axis(const SeriesAxis& axis, const ZTSInput& reader);

}  // namespace qor::front
