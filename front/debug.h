// The front end's debug output, switched on by words of the DEBUG setting.
#pragma once

#include "events/store.h"
#include "interval/axis.h"
#include "series/reader.h"

namespace qor::front {

// Whether the DEBUG setting holds the word (upper case) anywhere, case
// ignored.
bool debug_word(const char* word);

// AXIS: one log line per BY group with its time axis, first and last value
// in the axis's ID format, and the rows the group read.
void trace_axis(const SeriesAxis& axis, const ZTSInput& reader);

// DEFS: the definitions of a store (and of its linked KALMARK store), one
// log line each, with what the statements, data sets and defaults gave
// them: class, timing values with their kinds and groups, key names with
// their codes, members, effective shape values and the label.
void trace_definitions(const events::EventRepository& repository);

}  // namespace qor::front
