// Reading the cells of data-set files: missing values, numbers and ISO 8601
// dates, times and datetimes. The kernel's data-set reader and the modules
// that read numbers from text cells share these, so a text reads as the
// same value wherever it is read.
#pragma once

#include <cstdint>
#include <string_view>

namespace qor::cells {

// Kinds of a numeric column's values, by its format's category.
enum class Kind : uint8_t { Number, Date, Time, Datetime };

// Reads a numeric cell: empty or "." ordinary missing, "._" and ".A" to
// ".Z" (either case) the special ones, otherwise a number (an optional
// '+' is accepted; surrounding blanks are ignored; "nan" is the ordinary
// missing value; a number beyond the range of doubles rounds to an
// infinity or a zero). Date, time and datetime columns also read ISO 8601
// texts (a datetime column reads a date as its midnight). False when the
// cell is not a value of the kind.
bool read_cell(std::string_view cell, Kind kind, double& out);

// ISO 8601 pieces (exact forms, no blanks).
bool parse_iso_date(std::string_view s, int64_t& day);            // YYYY-MM-DD
bool parse_iso_time(std::string_view s, double& seconds);         // hh:mm[:ss[.fff]]
bool parse_iso_datetime(std::string_view s, double& seconds);     // date 'T' or ' ' time

}  // namespace qor::cells
