// The column names of a step's indicator data sets, checked before any
// output is defined.
#pragma once

#include "events/store.h"
#include "series/reader.h"
#include "series/records.h"

namespace qor::eval {

// When the step writes an indicator data set: a definition named like a
// BY, time ID or VAR column, or a SUMMARY= column named like one of those
// or like a definition (case ignored), is an error reported once per name
// at the statement that made the column; after the last one the step ends
// with host::kRcStatementError, so that no output is written.
void check_output_names(const events::EventRepository* repository, const TimeIdBlock* time_id,
                        const ZTSInput* reader, VarInfoList vars);

}  // namespace qor::eval
