// Operations of the definitions that are not built yet, as the store, the
// front end and the predefined definitions call them.
//
// STAND-IN: the creation of the output data sets (the dummy and periods
// writers are in eval/writers.h). The stand-in bodies are
// in events/pending.cpp; each does the least its callers need (see there)
// and reports success.
#pragma once

#include <cstdint>

#include "events/ds_io.h"
#include "events/finalize.h"
#include "events/groups.h"
#include "events/members.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"
#include "series/reader.h"
#include "series/records.h"

namespace qor::events {

// Called by the procedure handler, in this order (after zevt_sort and
// zevt_expand_predefcomp).
void zevtds_create_outputs(EventRepository* repository, const TimeIdBlock* time_id,
                           ZTSInput* reader, VarInfoList vars);

}  // namespace qor::events
