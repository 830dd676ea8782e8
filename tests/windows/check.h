// The checks of the Windows programs run under Wine: each failed one is
// printed, and the count of both ends the run.
#pragma once

#include <cstdio>
#include <string>

namespace qor::windows_check {

inline int g_failed = 0;
inline int g_passed = 0;

inline void check(bool ok, const std::string& what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Prints the counts under `title`; the program's exit status (1 when a
// check failed).
inline int summary(const char* title) {
    std::printf("%s: %d passed, %d failed\n", title, g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}

}  // namespace qor::windows_check
