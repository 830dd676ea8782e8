// Typed calls of the kernel's services.
//
// `svc::name` describes a service (its table, slot and function type);
// `qor::host::name(args...)` calls it through the host object: it sets the
// table's used-flag byte and calls the entry with the arguments unchanged.
// Variadic services are called through the typed helpers of
// host/messages.h, never directly.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace qor {

namespace host {
// The host object this image calls its services through. Each module (and
// the kernel, for the shared code it links) has its own copy.
extern HostObject* g_host;
// The module handle and the extension loader given at module entry (null in
// the kernel's own copy).
extern void* g_module_handle;
extern void* g_extension_loader;
}  // namespace host

namespace svc {
template <int T, int S, typename Fn>
struct Service {
    static constexpr int table = T;
    static constexpr int slot = S;
    using type = Fn;
};

#define QOR_SERVICE(name, t, s, ret, params) using name = Service<t, s, ret params>;
#define QOR_VSERVICE(name, t, s, ret, params) using name = Service<t, s, ret(QOR_UNPAREN params, ...)>;
#define QOR_UNPAREN(...) __VA_ARGS__
#include "host/service_list.h"
#undef QOR_SERVICE
#undef QOR_VSERVICE
}  // namespace svc

namespace host {

template <typename Svc>
inline typename Svc::type* entry() {
    g_host->used[Svc::table] = 1;
    return reinterpret_cast<typename Svc::type*>(g_host->tables[Svc::table][Svc::slot]);
}

#define QOR_SERVICE(name, t, s, ret, params)                                \
    template <typename... A>                                                \
    inline ret name(A&&... a) {                                             \
        return entry<svc::name>()(static_cast<A&&>(a)...);                  \
    }
#define QOR_VSERVICE(name, t, s, ret, params)
#include "host/service_list.h"
#undef QOR_SERVICE
#undef QOR_VSERVICE

// host_step_exit never returns; the kernel unwinds the step.
[[noreturn]] inline void step_exit(int32_t rc, int32_t flags = 0) {
    host_step_exit(rc, flags);
    __builtin_unreachable();
}

// The context handle of the current run record.
inline void* context() { return g_host->run->context; }

}  // namespace host
}  // namespace qor
