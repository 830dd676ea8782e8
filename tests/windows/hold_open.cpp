// Another program holding a data set open, as a spreadsheet showing it
// does: shared for reading and writing, not for deleting, so that no
// rename may replace it while it is open.
//   hold_open FILE READY RELEASE [HOW]
// Opens FILE, then makes the file READY and holds FILE until the file
// RELEASE exists (five minutes at most: more than a check's step takes
// on a busy machine). Exits with 2 when FILE cannot be
// opened. HOW "shared" opens it shared for deleting too (a program that
// lets others rename over it, which Windows still refuses while it is
// open); HOW "qor" opens it as a run of qor reading a data set does.
#include <windows.h>

#include <string>
#include <vector>

#include "kernel/platform.h"

namespace platform = qor::kernel::platform;

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::arguments(argc, argv);
    if (args.size() != 4 && args.size() != 5) return 3;
    const std::string how = args.size() == 5 ? args[4] : std::string();
    int fd = -1;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (how == "qor") {
        fd = platform::open_read(args[1]);
        if (fd < 0) return 2;
    } else {
        const DWORD share = how == "shared" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_WRITE;
        h = ::CreateFileW(platform::path_of(args[1]).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (h == INVALID_HANDLE_VALUE) return 2;
    }
    std::FILE* ready = platform::open_file(args[2], "w");
    if (ready != nullptr) std::fclose(ready);
    constexpr int kPolls = 6000;  // of 50 ms
    for (int i = 0; i < kPolls && ::GetFileAttributesW(platform::path_of(args[3]).c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(50);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    platform::close(fd);
    return 0;
}
