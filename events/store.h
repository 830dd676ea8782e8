// The definition store and its data-set writers as the front end calls them.
//
// NOT BUILT YET: the definition store, the statement handlers and the
// definitions data sets come with the event definitions. This header holds
// the fields of the store the front end reads and sets and the operations it
// calls, so that the handler's call order stands; the stand-in bodies are in
// events/pending.cpp and do nothing. The dummy and periods writers, which
// evaluate definitions, are in eval/writers.h.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "interval/axis.h"
#include "series/reader.h"
#include "series/records.h"

namespace qor::events {

// An input or output data set registered on a store by a statement.
struct EventDataSetNode {
    EventDataSetNode* next;
};

struct EventRepository {
    int32_t kind;                    // 2: resolves KALMARK definitions itself, rule default OR
    EventRepository* kalmark;        // linked KALMARK repository
    EventDataSetNode* defs_out;      // definitions OUT= list
    int32_t dummy_requested;         // a dummy output was requested
    int32_t note_limit;              // MAXERROR=
};

// Statement handlers, called by the option driver.
EventRepository* zevt_stmt_kalmark(EventRepository* repository, MemPool* pool);
EventRepository* zevt_stmt_event(EventRepository* repository, MemPool* pool);

// Called by the procedure handler, in this order.
int32_t zevt_finalize_all(EventRepository* repository, MemPool* pool);
int32_t zevt_sort(EventRepository* repository);
int32_t zevt_expand_predefcomp(EventRepository* repository, const SeriesAxis* axis, MemPool* pool);
void zevtds_create_outputs(EventRepository* repository, const TimeIdBlock* time_id,
                           ZTSInput* reader, VarInfoList vars);
int32_t zevtds_write(EventRepository* repository, EventDataSetNode* node);

}  // namespace qor::events
