#include "events/parse_callback.h"

namespace qor::events {

// Not built yet: value lists of timing items are not collected.
int32_t zevt_parse_callback(void*, void*, void*) { return 0; }

}  // namespace qor::events
