// A stand-in procedure module for kernel tests. It is built under the name of
// a real module into its own folder; its handler ends the step from a nested
// frame while objects with destructors are alive, so a test can check that
// the step exit unwinds through module frames to the kernel.
#include <cstring>

#include "front/entry.h"
#include "host/services.h"

namespace {

int g_destroyed = 0;

struct Guard {
    ~Guard() { ++g_destroyed; }
};

[[noreturn]] void deep(int depth) {
    Guard g;
    if (depth == 0) {
        // The step's return code is the number of destructors run before the
        // exit (none yet) plus the sentinel 700.
        qor::host::step_exit(700 + g_destroyed, 9);
    }
    deep(depth - 1);
}

void handler() {
    // DEBUG=RETURN: the handler returns without ending the step, which the
    // kernel must treat as its own error.
    if (const char* d = qor::host::host_opt_get("DEBUG", nullptr); d != nullptr && std::strcmp(d, "RETURN") == 0)
        return;
    // A second step reports how many destructors the first step's exit ran.
    if (g_destroyed != 0) qor::host::step_exit(800 + g_destroyed, 0);
    Guard outer;
    deep(3);
}

constexpr qor::ProcDescriptor kDescriptor{
    0, 0xFFFF, 1024, 1024, {'q', 'o', 'r', 'k', 'a', 'l', 'm', 'a'}, 0, &handler, 3, 0x51, 0x101, 15};

extern const qor::ImageInfoBlock kImage;
constexpr qor::ImageInfoBlock kImage = qor::front::make_image_block(kImage, &kDescriptor, "probe");

}  // namespace

QOR_MODULE_EXPORTS(kImage)
