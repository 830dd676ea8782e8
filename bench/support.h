// What the benchmarks share: one kernel session for the process, so the
// module code runs in-process, and intervals by name.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "interval/interval.h"
#include "kernel/session.h"

namespace qor::bench {

inline kernel::Session& session() {
    static kernel::Session s;
    return s;
}

// A directory of the process's own under the system's temporary directory,
// removed with what it holds when the process ends.
struct ScratchDir {
    std::filesystem::path path;
    explicit ScratchDir(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

inline IntervalDesc interval(const char* name) {
    session();
    IntervalDesc d{};
    if (zintparse(name, -1, &d) != 0) std::abort();
    return d;
}

}  // namespace qor::bench
