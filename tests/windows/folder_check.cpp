// The folders a program names, as Windows takes them, run under Wine:
// drives, shares (\\server\share) and extended-length paths (\\?\), each
// taken from the program's folder when relative, and the forms that are
// refused. Prints each failed case and exits with 1 when there was one.
#include <cstdio>
#include <string>

#include "kernel/platform.h"
#include "tests/windows/check.h"

namespace {

namespace platform = qor::kernel::platform;

using qor::windows_check::check;

struct Case {
    const char* written;
    const char* base;    // the program's folder
    const char* folder;  // null: the path is refused
};

const Case kCases[] = {
    // Shares, whatever the separators; "." and ".." stay within the share.
    {R"(\\server\share\lib)", R"(C:\p)", R"(\\server\share\lib)"},
    {R"(//server/share/lib)", R"(C:\p)", R"(\\server\share\lib)"},
    {R"(\\server/share\a\..\..\..\b\)", R"(C:\p)", R"(\\server\share\b\)"},
    {R"(\\server\share)", R"(C:\p)", R"(\\server\share\)"},
    {R"(\\server\share\.)", "", R"(\\server\share\)"},
    // Extended-length paths name the folder of their ordinary form.
    {R"(\\?\C:\x)", R"(C:\p)", R"(C:\x)"},
    {R"(\\?\c:/x/./y)", R"(C:\p)", R"(c:\x\y)"},
    {R"(\\?\C:)", R"(C:\p)", R"(C:\)"},
    {R"(//?/C:/x)", R"(C:\p)", R"(C:\x)"},
    {R"(\\?\UNC\server\share\x)", R"(C:\p)", R"(\\server\share\x)"},
    {R"(\\?\unc\server\share)", R"(C:\p)", R"(\\server\share\)"},
    // Relative folders are taken from the program's folder, on its drive
    // or share.
    {R"(data)", R"(C:\p\q)", R"(C:\p\q\data)"},
    {R"(data/../x/)", R"(C:\p\q)", R"(C:\p\q\x\)"},
    {R"(..\..\..\x)", R"(C:\p\q)", R"(C:\x)"},
    {R"(data)", R"(\\server\share\p)", R"(\\server\share\p\data)"},
    {R"(..\..\x)", R"(\\server\share\p)", R"(\\server\share\x)"},
    {R"(\x)", R"(\\server\share\p)", R"(\\server\share\x)"},
    {R"(\x)", R"(D:\p)", R"(D:\x)"},
    {R"(d:x)", R"(D:\p)", R"(D:\p\x)"},
    {R"(E:x)", R"(D:\p)", R"(E:x)"},
    {R"(D:/a/b/../c)", R"(\\server\share)", R"(D:\a\c)"},
    {R"(data)", R"(\\?\C:\p)", R"(C:\p\data)"},
    {R"(data)", "", R"(data)"},
    {R"(\x)", "", R"(\x)"},
    // Forms that name no folder qor can take.
    {R"(\\.\C:\x)", R"(C:\p)", nullptr},
    {R"(//./pipe/x)", R"(C:\p)", nullptr},
    {R"(\\.)", R"(C:\p)", nullptr},
    {R"(\\?\)", R"(C:\p)", nullptr},
    {R"(\\?)", R"(C:\p)", nullptr},
    {R"(\\?\C:x)", R"(C:\p)", nullptr},
    {R"(\\?\Volume{0}\x)", R"(C:\p)", nullptr},
    {R"(\\?\GLOBALROOT\Device\x)", R"(C:\p)", nullptr},
    {R"(\\?\UNC\server)", R"(C:\p)", nullptr},
    {R"(\\?\UNC\\share)", R"(C:\p)", nullptr},
    {R"(\\server)", R"(C:\p)", nullptr},
    {R"(\\server\)", R"(C:\p)", nullptr},
    {R"(\\server\\share)", R"(C:\p)", nullptr},
    {R"(\\\server\share)", R"(C:\p)", nullptr},
    {R"(//)", R"(C:\p)", nullptr},
};

}  // namespace

int main() {
    for (const Case& c : kCases) {
        std::string folder, why;
        const bool taken = platform::folder_of(c.written, folder, why);
        const std::string name = std::string(c.written) + " from " + c.base;
        if (c.folder == nullptr) {
            check(!taken && !why.empty(), name + " is refused with its reason, not taken as " + folder);
            continue;
        }
        check(taken, name + " is taken: " + why);
        if (!taken) continue;
        const std::string got = platform::folder_from(c.base, folder);
        check(got == c.folder, name + ": " + got + ", expected " + c.folder);
    }

    // The journal names an output's folder from the root: a share stays
    // that share.
    check(platform::absolute_path(R"(\\server\share\x)") == R"(\\server\share\x)", "a share path is absolute");
    check(platform::absolute_path("//server/share/x") == R"(\\server\share\x)", "a share path written with /");
    const std::string here = platform::absolute_path("x");
    check(here.size() > 4 && here[1] == ':' && here.substr(here.size() - 2) == R"(\x)",
          "a relative path starts from the current folder: " + here);

    return qor::windows_check::summary("folders");
}
