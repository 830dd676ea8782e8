// Moving records between a data set and the buffers its cursor binds: the
// one way every reader and writer above the host does it.
#pragma once

#include "host/dataset.h"

namespace qor::host {

// Reads the next record of the part: through the generic read when the data
// set asks for it, else through its read routine with the record counted; a
// failing status (or every status, when the data set asks) goes to the
// record-status service. Returns the record, or null when there is none.
void* read_next_record(HostDataSetPart& part);

// The last read of the part ended at a record that could not be read (the
// kernel said why), not at the end of the data or of a BY group.
bool last_read_failed(const HostDataSetPart& part);

// Moves the data set's current record into the buffers the cursor binds:
// the cursor's fast move when it offers one and a record is at hand, else
// the kernel's service.
void cursor_get_row(HostCursor* cursor);

// Moves the bound buffers into the output record the cursor writes.
void cursor_put_row(HostCursor* cursor);

}  // namespace qor::host
