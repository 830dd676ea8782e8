// Whether a step that writes a data set is putting its files in place, for
// a reader that reads without the library's lock.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "kernel/dataset/state.h"
#include "kernel/dataset/temp_names.h"
#include "kernel/platform.h"

namespace qor::kernel::dataset {

// True where a step's journal lies beside the data set whose CSV is
// `csv_path` (step_under_way) and its writer lives: it holds the data set's
// CSV (its own file, put in place) or a temporary CSV of the member, or the
// folder cannot be listed to tell. A step whose writer died is the
// commit's to settle, not a write under way.
inline bool step_being_applied(const std::string& csv_path) {
    namespace fs = std::filesystem;
    const fs::path csv = platform::path_of(csv_path);
    const std::string name = platform::utf8_of(csv.filename());
    const fs::path dir = csv.parent_path().empty() ? fs::path(".") : csv.parent_path();
    std::error_code ec;
    if (!step_under_way(csv_path)) return false;
    if (platform::file_held(csv_path) == platform::Held::Yes) return true;
    fs::directory_iterator it(dir, ec);
    if (ec) return true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        temp_names::Parsed p;
        if (!temp_names::parse(platform::utf8_of(it->path().filename()), p) || p.csv != name) continue;
        const bool lives = p.held ? platform::file_held(platform::utf8_of(dir / platform::path_of(p.temp))) == platform::Held::Yes
                                  : platform::process_exists(p.pid);
        if (lives) return true;
    }
    return ec.value() != 0;
}

}  // namespace qor::kernel::dataset
