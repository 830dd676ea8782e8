// STAND-IN: the creation of the output data sets. The stand-in does the
// least its callers need, so a step runs through the handler's whole order
// and writes nothing; it says so in the log.
#include "events/pending.h"

#include "events/services.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

void zevtds_create_outputs(EventRepository*, const TimeIdBlock*, ZTSInput*, VarInfoList) {
    host::msg<msgid::kNoOutputWritten>();
}

}  // namespace qor::events
