// Custom intervals (kind 65): the operations the general interval code hands
// kind 65 to, and the default-format lookups the name parser takes a custom
// interval's state from.
#pragma once

#include <cstdint>

#include "interval/interval.h"

namespace qor {

// 65 when the extension knows the name (case as written), 0 when it does not,
// a negative status when the extension object cannot be made.
int32_t zintcus_isname(const char* name, int32_t length);
// Loads the table of the interval of `spec` into *table (null first); 0 or a
// negative status.
int32_t zintcus_load(IntervalSpec* spec, CustomIntervalTable** table);
// Releases a table; the result of the table's release routine.
int32_t zintcus_release(CustomIntervalTable* table);
// Periods from the period of `from` to that of `to`.
double zintcus_ck(IntervalSpec* spec, double from, double to);
// BEGIN of the period n periods after the value's period.
double zintcus_nx_begin(IntervalSpec* spec, double value, double n);

// Default display format of a descriptor: name (not terminated, not padded)
// into a field of at least 32 characters, its length and two widths.
void zintfmt(const IntervalDesc* desc, char* name, int16_t* length, int16_t* width, int16_t* short_width);
// 'o', 'd' or 's' by the category of a format name; 0 for other categories
// and unknown names.
int32_t zintfmtcat_state(const char* name, int32_t length);

}  // namespace qor
