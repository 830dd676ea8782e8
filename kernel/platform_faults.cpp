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
    if (hook == nullptr) return false;
    const int before = errno;
    errno = 0;
    if (!hook(operation, path)) {
        errno = before;
        return false;
    }
    if (errno == 0) errno = EIO;  // the error an input/output failure gives
    return true;
}

}  // namespace qor::kernel::platform
