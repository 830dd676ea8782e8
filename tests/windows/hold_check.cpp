// A writer's hold as another machine sees it: run under one Wine prefix to
// hold a file, under another (a second machine on the same folder) to probe
// it.
//   hold_check hold FILE READY RELEASE
//     creates FILE as a writer does, holds it (platform::hold_file), makes
//     the file READY, and holds FILE until the file RELEASE exists (a
//     minute at most);
//   hold_check probe FILE
//     exits with 0 where FILE is seen held, 1 where it is not, 2 where that
//     cannot be told.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/platform.h"

namespace platform = qor::kernel::platform;

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::arguments(argc, argv);
    if (args.size() == 3 && args[1] == "probe") {
        const platform::Held h = platform::file_held(args[2]);
        return h == platform::Held::Yes ? 0 : h == platform::Held::No ? 1 : 2;
    }
    if (args.size() != 5 || args[1] != "hold") return 3;
    std::FILE* f = platform::create_exclusive(args[2]);
    if (f == nullptr) return 4;
    const int64_t hold = platform::hold_file(args[2]);
    if (hold < 0) return 5;
    std::fputs("rows\n", f);
    std::fflush(f);
    std::FILE* ready = platform::open_file(args[3], "w");
    if (ready != nullptr) std::fclose(ready);
    constexpr int kPolls = 1200;  // of 50 ms
    for (int i = 0; i < kPolls && ::GetFileAttributesW(platform::path_of(args[4]).c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(50);
    platform::release_hold(hold);
    std::fclose(f);
    return 0;
}
