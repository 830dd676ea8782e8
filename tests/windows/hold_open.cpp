// Another program holding a data set open, as a spreadsheet showing it
// does: shared for reading and writing, not for deleting, so that no
// rename may replace it while it is open.
//   hold_open FILE READY RELEASE
// Opens FILE, then makes the file READY and holds FILE until the file
// RELEASE exists (a minute at most). Exits with 2 when FILE cannot be
// opened.
#include <windows.h>

#include <string>
#include <vector>

#include "kernel/platform.h"

namespace platform = qor::kernel::platform;

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::arguments(argc, argv);
    if (args.size() != 4) return 3;
    const HANDLE h = ::CreateFileW(platform::path_of(args[1]).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    std::FILE* ready = platform::open_file(args[2], "w");
    if (ready != nullptr) std::fclose(ready);
    constexpr int kPolls = 1200;  // of 50 ms
    for (int i = 0; i < kPolls && ::GetFileAttributesW(platform::path_of(args[3]).c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(50);
    ::CloseHandle(h);
    return 0;
}
