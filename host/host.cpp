#include "host/services.h"

namespace qor::host {
HostObject* g_host = nullptr;
}  // namespace qor::host
