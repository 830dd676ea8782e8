// What the benchmarks share: one kernel session for the process, so the
// module code runs in-process, and intervals by name.
#pragma once

#include <cstdlib>

#include "interval/interval.h"
#include "kernel/session.h"

namespace qor::bench {

inline kernel::Session& session() {
    static kernel::Session s;
    return s;
}

inline IntervalDesc interval(const char* name) {
    session();
    IntervalDesc d{};
    if (zintparse(name, -1, &d) != 0) std::abort();
    return d;
}

}  // namespace qor::bench
