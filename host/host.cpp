/*
 * Defines the module's three global pointers, each starting null.
 */
#include "host/services.h"

namespace qor::host {
HostObject* g_host = nullptr;
void* g_module_handle = nullptr;
void* g_extension_loader = nullptr;
}  // namespace qor::host
