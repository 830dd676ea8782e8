// NOT BUILT YET: the definition store, its statement handlers and the
// definitions data sets. Each stand-in does nothing and reports success, so
// a step runs through the handler's whole order and writes nothing.
#include "events/store.h"

namespace qor::events {

EventRepository* zevt_stmt_kalmark(EventRepository* repository, MemPool*) { return repository; }
EventRepository* zevt_stmt_event(EventRepository* repository, MemPool*) { return repository; }

int32_t zevt_finalize_all(EventRepository*, MemPool*) { return 0; }
int32_t zevt_sort(EventRepository* repository) { return repository == nullptr ? 2 : 0; }
int32_t zevt_expand_predefcomp(EventRepository*, const SeriesAxis*, MemPool*) { return 0; }
void zevtds_create_outputs(EventRepository*, const TimeIdBlock*, ZTSInput*, VarInfoList) {}

int32_t zevtds_write(EventRepository*, EventDataSetNode*) { return 0; }

}  // namespace qor::events
