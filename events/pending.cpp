// STAND-IN: the statement handlers and the creation of the output data
// sets. Each stand-in does the least its callers need and reports success,
// so a step runs through the
// handler's whole order and writes nothing; the outputs' stand-in says so
// in the log.
#include "events/pending.h"

#include "events/services.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

EventRepository* zevt_stmt_kalmark(EventRepository* repository, MemPool*) { return repository; }
EventRepository* zevt_stmt_event(EventRepository* repository, MemPool*) { return repository; }

void zevtds_create_outputs(EventRepository*, const TimeIdBlock*, ZTSInput*, VarInfoList) {
    host::msg<msgid::kNoOutputWritten>();
}

}  // namespace qor::events
