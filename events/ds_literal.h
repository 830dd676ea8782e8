// Timing values written inside names: a date followed by D (01JAN2020D), a
// datetime whose colons are H, M and S followed by DT, an observation
// number followed by OBS. The value as text by the format of its kind, and
// the value (and a trailing number) read back from such a literal.
#pragma once

#include <cstdint>

namespace qor::events {

// Statuses of the parsers besides the informat's own.
inline constexpr int32_t kLiteralNoMarker = 11;

// The value as text: DATE (width 10) for a date (kind 8), DATETIME (19) for
// a datetime (10), INT (21) for an observation number (4), left-aligned,
// NUL-terminated; the buffer holds at least 22 bytes. The length, or -1
// for another kind (the buffer untouched).
int32_t zevt_date_text(double value, int32_t kind, char* buffer);

// The value of a literal with its marker: kind 4 before "OBS", 10 before
// "DT" (H, M and S at positions 9, 12 and 15 read as colons), else 8 when
// the last character before trailing digits is D. 0, 11 without a marker,
// or the informat's status.
int32_t zevt_date_parse(const char* text, int32_t length, double* value, int32_t* kind);

// The number after the marker of a literal of the kind (after OBS, after
// DT, the digits after the final D). 0, 11 when there is none, or the
// informat's status; the value is '.' unless one is read.
int32_t zevt_date_parse_num(const char* text, int32_t length, int32_t kind, double* value);

}  // namespace qor::events
