// The KALMARK loader's steps, below zevtds_kalmark_load (events/ds_io.h).
#pragma once

#include <cstdint>

#include "events/ds_format.h"
#include "events/store.h"

namespace qor::events {

// Reads the whole data set of a bound node; the rows whose class is one of
// the given codes (0, "." or blank, counting as the default class) and whose
// locale passes the repository's KALMARKDSOPT LOCALE= filter are kept, and
// each kept KALMARK row makes a definition or continues the one before.
void zevtds_kalmark_read(EventRepository* repository, EventDataSetNode* node, const int32_t* classes, int32_t count,
                         int32_t default_class);

// Makes a new KALMARK definition from a row (continuation 0) or adds the
// row's timing group or key name to the last definition of its name (1).
// A new definition takes its options from the row, or from options (row
// number options_row) when given: the definition's first row, which was
// skipped. The status of the building operation (or of the row's timing
// when the row is refused).
int32_t zevtds_kalmark_row_add(EventRepository* repository, EventDataSetNode* node, const EventDataRow* row,
                               int32_t continuation, int64_t row_number, const EventDataRow* options,
                               int64_t options_row);

}  // namespace qor::events
