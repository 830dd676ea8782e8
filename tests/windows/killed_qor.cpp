// killed_qor.exe: qor.exe that ends, as a kill would, just before the file
// operation that QOR_CHECK_END_AT names ("OPERATION:END", e.g.
// "replace:y.csv": the rename onto a path ending so), for the checks of a
// step the Windows build left unfinished (cross_build_check.sh). Nothing
// after that point reaches the disk.
#include <cstdlib>
#include <string>

#include "kernel/platform.h"

namespace {

bool end_here(const char* operation, const std::string& path) {
    static const std::string at = qor::kernel::platform::environment("QOR_CHECK_END_AT");
    const std::string named = std::string(operation) + ":";
    if (!at.empty() && at.starts_with(named) && path.ends_with(at.substr(named.size()))) std::_Exit(0);
    return false;
}

const bool g_installed = (qor::kernel::platform::set_fault_hook(&end_here), true);

}  // namespace

#include "kernel/main.cpp"
