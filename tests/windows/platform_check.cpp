// The system interface as Windows gives it, run under Wine by
// platform_check.sh: UTF-8 names, exclusive creation, replacement of a
// file, a writer's hold on its file, files another program holds open,
// folders that are no plain file, random bytes, scratch files, the command
// line and the environment in UTF-8, numbers in the C locale, module
// loading.
//   platform_check DIR MODULE_DIR ARGUMENT
// DIR is an empty folder; ARGUMENT is the UTF-8 text also in QOR_PROBE.
// Prints each failed check and exits with 1 when there was one; leaves the
// file "kept-données-日本.csv" in DIR.
#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "kernel/platform.h"
#include "tests/windows/check.h"

namespace {

namespace fs = std::filesystem;
namespace platform = qor::kernel::platform;

using qor::windows_check::check;

std::string slurp(const std::string& path) {
    std::string text;
    std::FILE* f = platform::open_file(path, "r");
    if (f == nullptr) return "<cannot open>";
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

bool put(const std::string& path, const std::string& text) {
    std::FILE* f = platform::open_file(path, "w");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(platform::path_of(dir))) v.push_back(platform::utf8_of(e.path().filename()));
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    platform::init_standard_streams();
    const std::vector<std::string> args = platform::arguments(argc, argv);
    if (args.size() != 4) {
        std::printf("usage: platform_check DIR MODULE_DIR ARGUMENT\n");
        return 2;
    }
    const std::string dir = args[1], module_dir = args[2], argument = args[3];

    // The command line and the environment arrive as UTF-8.
    check(argument == "caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC", "the argument in UTF-8: " + argument);
    check(platform::environment("QOR_PROBE") == argument, "QOR_PROBE in UTF-8: " + platform::environment("QOR_PROBE"));

    // A UTF-8 name is the file's name; line ends are written as they are.
    const std::string name = "donn\xC3\xA9" "es-\xE6\x97\xA5\xE6\x9C\xAC.csv";
    const std::string data = dir + "/" + name;
    check(put(data, "a,b\n1,2\n"), "writing " + name);
    check(names(dir) == std::vector<std::string>{name}, "the folder lists " + name);
    const int fd = platform::open_read(data);
    check(fd >= 0 && platform::file_size(fd) == 8, "8 bytes in " + name);

    // Exclusive creation refuses a name that exists and keeps the file.
    errno = 0;
    check(platform::create_exclusive(data) == nullptr && errno == EEXIST, "exclusive creation of an existing file fails");
    std::FILE* tmp = platform::create_exclusive(dir + "/.new.tmp");
    check(tmp != nullptr, "exclusive creation of a new file");
    if (tmp != nullptr) {
        std::fputs("x,y\n", tmp);
        check(platform::sync_file(tmp), "syncing the new file");
        std::fclose(tmp);
    }

    char buffer[16] = {};
    check(fd >= 0 && platform::read(fd, buffer, sizeof buffer) == 8 && std::string(buffer, 8) == "a,b\n1,2\n",
          "reading through a descriptor");
    check(fd >= 0 && platform::seek(fd, 4) && platform::read(fd, buffer, 4) == 4 && std::string(buffer, 4) == "1,2\n",
          "seeking the reader");
    // Wine, unlike Windows, refuses to replace a file that is open even when
    // it is shared for deleting; the kernel closes a step's inputs before it
    // commits the outputs.
    platform::close(fd);

    // The new file takes the place of the old one.
    check(platform::replace_file(dir + "/.new.tmp", data), "replacing a file");
    check(slurp(data) == "x,y\n", "the replaced file holds the new bytes");
    check(names(dir) == std::vector<std::string>{name}, "no file left but " + name);
    check(!platform::replace_file(dir + "/gone.tmp", data) && slurp(data) == "x,y\n",
          "replacing from a missing file fails and keeps the target");

    // A writer's hold: seen while its file is written and after its rename,
    // gone when released.
    std::FILE* held = platform::create_exclusive(dir + "/.held.tmp");
    check(held != nullptr, "creating a file to hold");
    const int64_t hold = platform::hold_file(dir + "/.held.tmp");
    check(hold >= 0, "holding it");
    check(platform::file_held(dir + "/.held.tmp") == platform::Held::Yes, "a held file is seen held");
    if (held != nullptr) {
        check(std::fputs("rows\n", held) >= 0 && std::fclose(held) == 0, "writing a held file");
    }
    check(platform::replace_file(dir + "/.held.tmp", dir + "/held.csv"), "renaming a held file");
    check(platform::file_held(dir + "/held.csv") == platform::Held::Yes, "a held file renamed is still held");
    platform::release_hold(hold);
    check(platform::file_held(dir + "/held.csv") == platform::Held::No, "a hold released");
    check(platform::file_held(dir + "/none.csv") == platform::Held::Missing, "no file to hold");
    check(slurp(dir + "/held.csv") == "rows\n" && platform::remove_file(dir + "/held.csv"), "the held file's rows");

    // A file another program holds open without sharing it for deleting
    // cannot be replaced, and the reason says it is in use.
    const HANDLE other = ::CreateFileW(platform::path_of(data).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    check(other != INVALID_HANDLE_VALUE, "another program opens " + name);
    check(put(dir + "/.in-use.tmp", "new\n"), "writing a file to replace it with");
    const bool replaced = platform::replace_file(dir + "/.in-use.tmp", data);
    const std::string why = replaced ? std::string() : platform::last_error_text();
    check(!replaced && why.rfind("the file is in use by another program", 0) == 0, "replacing a file in use fails saying so: " + why);
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    check(slurp(data) == "x,y\n" && platform::remove_file(dir + "/.in-use.tmp"), "the file in use is kept");

    // A folder where a plain file is looked for is no file, as on Linux.
    check(::CreateDirectoryW(platform::path_of(dir + "/.x.csv.commit").c_str(), nullptr) != 0, "making a folder");
    int folder_fd = -1;
    check(platform::open_plain(dir + "/.x.csv.commit", folder_fd) == platform::Plain::NotFile, "a folder is no plain file");
    check(::RemoveDirectoryW(platform::path_of(dir + "/.x.csv.commit").c_str()) != 0, "removing the folder");

    uint64_t draws[2] = {};
    check(platform::random_bytes(&draws[0], sizeof draws[0]) && platform::random_bytes(&draws[1], sizeof draws[1]) &&
              draws[0] != draws[1],
          "random bytes");

    // Scratch files: offsets, truncation, and nothing left when closed.
    const int s = platform::create_scratch(dir);
    check(s >= 0, "creating a scratch file");
    if (s >= 0) {
        check(platform::write_at(s, "abcde", 5, 10) == 5 && platform::write_at(s, "XY", 2, 0) == 2, "writing at offsets");
        check(platform::read_at(s, buffer, 5, 10) == 5 && std::string(buffer, 5) == "abcde", "reading at an offset");
        check(platform::read_at(s, buffer, 3, 2) == 3 && std::string(buffer, 3) == std::string(3, '\0'),
              "a gap reads as zero bytes");
        check(platform::read_at(s, buffer, 4, 15) == 0, "reading past the end");
        check(platform::truncate(s, 12) && platform::read_at(s, buffer, 5, 10) == 2, "truncating");
        platform::close(s);
    }
    check(names(dir) == std::vector<std::string>{name}, "no scratch file left");
    check(platform::remove_file(data) && names(dir).empty(), "removing " + name);

    // A name that is not UTF-8 converts without an exception, its stray
    // byte becoming U+FFFD.
    check(platform::utf8_of(platform::path_of("x\xFFy")) == "x\xEF\xBF\xBDy", "a name that is not UTF-8");

    // Numbers beyond the range of doubles.
    const double inf = std::numeric_limits<double>::infinity();
    check(platform::read_double_c("1e400") == inf && platform::read_double_c("-1e400") == -inf, "overflow to infinity");
    const double tiny = platform::read_double_c("-1e-400");
    check(tiny == 0.0 && std::signbit(tiny), "underflow to a zero of its sign");

    // Modules.
    std::string error;
    check(platform::module_load(module_dir + "/none" + platform::kModuleSuffix, error) == nullptr &&
              error.find("none.dll") != std::string::npos,
          "a missing module is named in the error: " + error);
    error.clear();
    void* m = platform::module_load(module_dir + "/qorkalma" + platform::kModuleSuffix, error);
    check(m != nullptr, "loading qorkalma.dll: " + error);
    if (m != nullptr) {
        check(platform::module_symbol(m, "mcn_main") != nullptr && platform::module_symbol(m, "qzvercn1") != nullptr &&
                  platform::module_symbol(m, "procmain") == nullptr,
              "the module's exports");
        platform::module_unload(m);
    }
    check(platform::executable_dir() != ".", "the program's folder");

    // Left for the script to find on the build machine's disk.
    check(put(dir + "/kept-" + name, "kept\n"), "writing kept-" + name);

    return qor::windows_check::summary("platform");
}
