// Operations of the definitions that are not built yet, as the store, the
// front end and the predefined definitions call them.
//
// STAND-IN: the statement handlers, EVENTDS registration and the
// definitions data sets. The stand-in bodies are
// in events/pending.cpp; each does the least its callers need (see there)
// and reports success.
#pragma once

#include <cstdint>

#include "events/finalize.h"
#include "events/groups.h"
#include "events/members.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"
#include "series/reader.h"
#include "series/records.h"

namespace qor::events {

// Statement handlers, called by the option driver.
EventRepository* zevt_stmt_kalmark(EventRepository* repository, MemPool* pool);
EventRepository* zevt_stmt_event(EventRepository* repository, MemPool* pool);

// Registers the data sets the EVENTDS option names; returns the repository.
EventRepository* zevt_eventds_add(EventRepository* repository);
// Binds the input data sets of a repository for reading.
int32_t zevtds_bind_input(EventRepository* repository);
// Loads one input data set into the repository as KALMARK definitions.
int32_t zevtds_kalmark_load(EventRepository* repository, EventDataSetNode* node);

// Called by the procedure handler after the last BY group, for every
// definitions OUT= data set.
int32_t zevtds_write(EventRepository* repository, EventDataSetNode* node);

}  // namespace qor::events
