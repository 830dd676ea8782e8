// The numeric columns of a definitions data set read by their kind. A
// hand-written file may bring a known numeric column as text (one bad cell
// makes the whole column text), or a time column of the other kind (ISO
// dates in _STARTDT_, one datetime in _STARTDATE_). Such columns are bound
// to text or read as they are and converted row by row: a date column
// takes a datetime's day, a datetime column a date's midnight; a text cell
// reads as the data-set reader reads a cell of the column's kind. A cell
// that does not read makes its row bad.
#pragma once

#include <cstdint>

#include "events/ds_format.h"
#include "events/store.h"

namespace qor::events {

// Binds one found column of a node to the row: a known numeric column
// that the data set holds as text is bound to a text cell of the node's
// own; a date or datetime column of the other kind is noted for
// conversion. The node's cell record comes from the pool.
void ds_cells_bind(EventDataSetNode* node, EventDataRow* row, void* cursor, int32_t column, int32_t number,
                   MemPool* pool);

// Binds a node's _NAME_ column to the row's name. A numeric column (all
// its cells empty, say) is noted, so that its missing values read as rows
// without a name, as empty cells of a text column do.
void ds_cells_bind_name(EventDataSetNode* node, EventDataRow* row, void* cursor, int32_t number, MemPool* pool);

// After a record was read into the row: a missing name of a numeric
// _NAME_ column made blank, the text cells read and the time columns of
// the other kind converted. False when a cell does not read
// (then, with notes, a note names the data set, row, column and value);
// with notes, a datetime whose time of day is dropped is noted too.
bool ds_cells_read(const EventDataSetNode* node, EventDataRow* row, int64_t row_number, bool notes);

}  // namespace qor::events
