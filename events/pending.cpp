// STAND-IN: the definitions data sets. Each stand-in does the least its
// callers need and reports success, so a step runs through the handler's
// whole order.
#include "events/pending.h"

#include "events/services.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

// STAND-IN: the definitions data sets (declared in events/ds_io.h): nothing
// is bound, read, loaded or written.
int32_t zevtds_bind_input(EventRepository*) { return 0; }
void zevtds_read(EventRepository*, EventDataSetNode*) {}
int32_t zevtds_kalmark_load(EventRepository*, EventDataSetNode*) { return 0; }
void zevtds_define_columns(EventRepository*, EventDataSetNode*) {}
int32_t zevtds_write(EventRepository*, EventDataSetNode*) { return 0; }

}  // namespace qor::events
