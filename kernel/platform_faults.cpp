// Failures injected into the file operations of commits, for tests; the
// same on every system.
#include <atomic>
#include <cerrno>

#include "kernel/platform.h"

namespace qor::kernel::platform {

namespace {
std::atomic<FaultHook> g_hook{nullptr};
}

void set_fault_hook(FaultHook hook) { g_hook.store(hook); }

bool injected_fault(const char* operation, const std::string& path) {
    const FaultHook hook = g_hook.load();
    if (hook == nullptr || !hook(operation, path)) return false;
    errno = EIO;  // the error an input/output failure gives
    return true;
}

}  // namespace qor::kernel::platform
