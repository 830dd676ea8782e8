// The kernel's system interface on Windows: file names go to the
// wide-character interfaces as UTF-16, the text the kernel sees is UTF-8.
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
#include <restartmanager.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/platform.h"

namespace qor::kernel::platform {

const char* const kModuleSuffix = ".dll";
const char kPathListSeparator = ';';

namespace {
// The program a rename found holding its target, where told (replace_file).
thread_local std::string g_busy_holder;
}  // namespace

namespace {

std::string narrow(const wchar_t* w, int length = -1) {
    if (w == nullptr) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, length, s.data(), n, nullptr, nullptr);
    if (length < 0 && !s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The system's text for an error code, without the line end it carries.
std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = n > 0 ? narrow(text, static_cast<int>(n)) : "error " + std::to_string(code);
    if (text != nullptr) ::LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

// A failed system call leaves its reason where the C library's would be,
// so every failure is told through errno.
void set_errno_from_system() {
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED: errno = EACCES; break;
        // Another program holds the file open and shares it for no such use.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: errno = EBUSY; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: errno = EINVAL; break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
        default: errno = EIO; break;
    }
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// An open handle as a C library descriptor; the handle is closed on failure.
int descriptor_of(HANDLE h, int flags) {
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) ::CloseHandle(h);
    return fd;
}

// One system call moves at most this many bytes.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

OVERLAPPED at_offset(int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return o;
}

}  // namespace

std::filesystem::path path_of(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }
std::string utf8_of(const std::filesystem::path& p) {
    return narrow(p.native().c_str(), static_cast<int>(p.native().size()));
}

namespace {

// A folder's path cut where the system reads it: its root (a drive "C:",
// a share "\\server\share", or none), whether the rest starts at that
// root's top, and the rest.
struct PathParts {
    std::wstring root;
    bool rooted = false;
    std::wstring rest;
};

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool drive_letter(std::wstring_view w) {
    return w.size() >= 2 && w[1] == L':' && ((w[0] >= L'A' && w[0] <= L'Z') || (w[0] >= L'a' && w[0] <= L'z'));
}

bool same_drive(const std::wstring& a, const std::wstring& b) {
    return drive_letter(a) && drive_letter(b) && (a[0] | 0x20) == (b[0] | 0x20);
}

// "server\share[\rest]", what follows the two separators of a share path.
bool cut_share(std::wstring_view w, PathParts& parts, std::string& why) {
    const std::size_t server_end = std::min(w.size(), w.find_first_of(L"\\/"));
    const std::size_t share_begin = std::min(w.size(), server_end + 1);
    const std::size_t share_end = std::min(w.size(), w.find_first_of(L"\\/", share_begin));
    if (server_end == 0 || share_end == share_begin) {
        why = "a share path needs a server and a share name (\\\\server\\share)";
        return false;
    }
    parts.root = L"\\\\";
    parts.root.append(w.substr(0, server_end)).append(L"\\").append(w.substr(share_begin, share_end - share_begin));
    parts.rooted = true;
    parts.rest = w.substr(std::min(w.size(), share_end + 1));
    return true;
}

bool cut_path(std::wstring_view w, PathParts& parts, std::string& why) {
    parts = PathParts{};
    if (w.size() >= 2 && separator(w[0]) && separator(w[1])) {
        const bool prefixed = w.size() >= 3 && (w[2] == L'?' || w[2] == L'.') && (w.size() == 3 || separator(w[3]));
        if (!prefixed) return cut_share(w.substr(2), parts, why);
        if (w[2] == L'.') {
            why = "a device path (\\\\.\\) names no folder";
            return false;
        }
        // \\?\: the ordinary path it holds is the folder.
        const std::wstring_view inner = w.substr(std::min<std::size_t>(w.size(), 4));
        if (drive_letter(inner) && (inner.size() == 2 || separator(inner[2]))) {
            parts.root = inner.substr(0, 2);
            parts.rooted = true;
            parts.rest = inner.substr(std::min<std::size_t>(inner.size(), 3));
            return true;
        }
        if (inner.size() >= 3 && (inner[0] | 0x20) == L'u' && (inner[1] | 0x20) == L'n' && (inner[2] | 0x20) == L'c' &&
            (inner.size() == 3 || separator(inner[3])))
            return cut_share(inner.substr(std::min<std::size_t>(inner.size(), 4)), parts, why);
        why = "an extended-length path names a drive's folder (\\\\?\\C:\\...) or a share (\\\\?\\UNC\\server\\share\\...)";
        return false;
    }
    if (drive_letter(w)) {
        parts.root = w.substr(0, 2);
        w.remove_prefix(2);
    }
    if (!w.empty() && separator(w[0])) {
        parts.rooted = true;
        w.remove_prefix(1);
    }
    parts.rest = w;
    return true;
}

// The path of the parts, "." and ".." resolved; a share's root is the top.
std::string path_text(const PathParts& parts) {
    if (parts.root.size() > 2 && separator(parts.root[0]))
        return narrow((parts.root + std::filesystem::path(L"\\" + parts.rest).lexically_normal().native()).c_str());
    return utf8_of(std::filesystem::path(parts.root + (parts.rooted ? L"\\" : L"") + parts.rest).lexically_normal());
}

}  // namespace

bool folder_of(std::string_view written, std::string& folder, std::string& why) {
    PathParts parts;
    if (!cut_path(widen(written), parts, why)) return false;
    folder = path_text(parts);
    return true;
}

std::string folder_from(std::string_view base, std::string_view folder) {
    PathParts f, b;
    std::string why;
    if (!cut_path(widen(folder), f, why)) return std::string(folder);
    const bool absolute = f.rooted && !f.root.empty();
    if (absolute || base.empty() || !cut_path(widen(base), b, why)) return path_text(f);
    if (f.root.empty() || (!f.rooted && same_drive(f.root, b.root))) {
        f.root = b.root;
        if (!f.rooted) {
            f.rooted = b.rooted;
            f.rest = b.rest.empty() ? f.rest : b.rest + L"\\" + f.rest;
        }
    }
    return path_text(f);
}

std::string absolute_path(const std::string& path) {
    const std::wstring w = widen(path);
    const DWORD n = w.empty() ? 0 : ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD m = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    return m == 0 || m >= n ? path : narrow(full.c_str(), static_cast<int>(m));
}

void* module_load(const std::string& path, std::string& error) {
    // With an absolute name the module's own folder is searched first for
    // the libraries it needs (the C++ runtime beside it).
    HMODULE m = ::LoadLibraryExW(path_of(absolute_path(path)).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m == nullptr) error = path + ": " + system_message(::GetLastError());
    return reinterpret_cast<void*>(m);
}

void* module_symbol(void* module, const char* name) {
    const FARPROC f = ::GetProcAddress(static_cast<HMODULE>(module), name);
    return reinterpret_cast<void*>(f);
}

void module_unload(void* module) {
    if (module != nullptr) ::FreeLibrary(static_cast<HMODULE>(module));
}

std::string executable_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return ".";
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return utf8_of(std::filesystem::path(buffer).parent_path());
}

void init_standard_streams() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::vector<std::string> arguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wide == nullptr || n != argc) {
        if (wide != nullptr) ::LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

std::string environment(const char* name) {
    const wchar_t* v = ::_wgetenv(widen(name).c_str());
    return v != nullptr ? narrow(v) : std::string();
}

int64_t process_id() { return static_cast<int64_t>(::GetCurrentProcessId()); }

std::string temp_dir() {
    if (std::string t = environment("TMPDIR"); !t.empty()) return t;
    std::error_code ec;
    const auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::string(".") : utf8_of(p);
}

// No signal ends a process whose file grows too large here.
void keep_writes_beyond_file_limit() {}

std::string last_error_text() {
    // The C library's text for EBUSY names no file in use.
    if (errno == EBUSY)
        return g_busy_holder.empty() ? "the file is in use by another program" : "the file is in use by another program (" + g_busy_holder + ")";
    return std::strerror(errno);
}

double read_double_c(const std::string& text) {
    static const _locale_t c_locale = ::_create_locale(LC_ALL, "C");
    return ::_strtod_l(text.c_str(), nullptr, c_locale);
}

std::FILE* open_file(const std::string& path, const char* mode) {
    if (mode[0] != 'r' && injected_fault("create", path)) return nullptr;
    std::wstring m = widen(mode);
    if (m.find(L'b') == std::wstring::npos) m.push_back(L'b');
    return ::_wfopen(path_of(path).c_str(), m.c_str());
}

std::FILE* create_exclusive(const std::string& path) {
    if (injected_fault("create", path)) return nullptr;
    // Shared for writing too, so that the writer's hold (hold_file) opens it
    // for writing.
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const int fd = descriptor_of(h, _O_WRONLY | _O_BINARY);
    if (fd < 0) return nullptr;
    std::FILE* f = ::_fdopen(fd, "wb");
    if (f == nullptr) {
        const int e = errno;
        ::_close(fd);
        ::_wunlink(path_of(path).c_str());
        errno = e;
    }
    return f;
}

std::FILE* create_owner_only(const std::string& path) { return create_exclusive(path); }

// A file takes its folder's rights here.
bool open_to_readers(std::FILE*, uint32_t) { return true; }

std::string what_is_at(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(path_of(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return {};
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a link";
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder";
    return "a file";
}

bool sync_file(std::FILE* f) { return !injected_fault("sync", {}) && std::fflush(f) == 0 && ::_commit(::_fileno(f)) == 0; }

// The renames of a commit are made with MOVEFILE_WRITE_THROUGH
// (replace_file, and keep_as where it cannot link), so each is on disk when
// it returns. What else the folder holds (the second name a hard link gives
// an old file, a removal) is put on disk here by FlushFileBuffers on a
// handle of the folder opened with backup semantics and write access,
// which NTFS allows. Where the file system or the user's rights refuse that
// handle or that flush, the write-through renames are what there is, and
// the folder counts as synced.
bool sync_folder(const std::string& dir) {
    if (injected_fault("syncdir", dir)) return false;
    const HANDLE h = ::CreateFileW(path_of(dir).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const auto refused = [](DWORD e) {
        return e == ERROR_ACCESS_DENIED || e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED ||
               e == ERROR_INVALID_PARAMETER;
    };
    if (h == INVALID_HANDLE_VALUE) {
        if (refused(::GetLastError()) && ::GetFileAttributesW(path_of(dir).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        set_errno_from_system();
        return false;
    }
    bool ok = ::FlushFileBuffers(h) != 0;
    if (!ok) {
        if (refused(::GetLastError())) ok = true;
        else set_errno_from_system();
    }
    ::CloseHandle(h);
    return ok;
}

int file_descriptor(std::FILE* f) { return ::_fileno(f); }

bool sync_written(int fd) { return !injected_fault("sync", {}) && ::_commit(fd) == 0; }

namespace {

// Whether another program holds the file open without sharing it for
// deleting (a spreadsheet showing it), which no rename may then replace.
bool in_use(const std::string& path) {
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether any program holds the file open (shared for deleting or not):
// no handle that shares nothing can then be had.
bool open_elsewhere(const std::string& path) {
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), FILE_READ_ATTRIBUTES | DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// A run of qor that reads a file marks it so (open_read): a shared lock of
// one byte far beyond any data, which a writer's probe for an exclusive one
// sees. Another program's handle holds no such mark.
constexpr DWORD kReadMarkOffsetHigh = 0x20000000;

bool read_by_qor(const std::string& path) {
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at{};
    at.OffsetHigh = kReadMarkOffsetHigh;
    bool read = false;
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) ::UnlockFileEx(h, 0, 1, 0, &at);
    else read = ::GetLastError() == ERROR_LOCK_VIOLATION;
    ::CloseHandle(h);
    return read;
}

// The files this process reads through open_read, by descriptor: a rename
// over one of them would wait for this process itself.
std::mutex g_reading_lock;
std::map<int, FileIdentity> g_reading;

bool read_here(const std::string& path) {
    FileIdentity id;
    if (!file_identity(path, id)) return false;
    const std::lock_guard<std::mutex> guard(g_reading_lock);
    for (const auto& [fd, read] : g_reading)
        if (read == id) return true;
    return false;
}

std::atomic<WaitNote> g_wait_note{nullptr};
std::atomic<int64_t> g_reader_note_after_ms{0};

// The program holding a file open, by its name, where the system tells it
// (its restart manager); empty where it cannot be told.
std::string holder_of(const std::string& path);

// What one try at a file another handle may hold open came to.
enum class Attempt { Done, Held, Failed };

// A rename over a file another handle holds open fails. A run of qor
// reading it lets go once its step ends: `attempt` is tried again until
// then, and once the wait is long it is said (set_wait_note). Another
// program's handle is waited for a few seconds (it may be a scan that lets
// go at once); after that the file is said to be in use (EBUSY), the
// program named where the system tells it. True once an attempt is done;
// false where one failed (errno set by it) or the wait ended.
template <typename F>
bool retry_while_held(const std::string& to, F attempt) {
    constexpr auto kOtherProgramWait = std::chrono::seconds(5);
    constexpr DWORD kLongestPause = 100;
    const auto start = std::chrono::steady_clock::now();
    DWORD pause = 1;
    bool noted = false;
    g_busy_holder.clear();
    for (;;) {
        const Attempt a = attempt();
        if (a == Attempt::Done) return true;
        if (a == Attempt::Failed) return false;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!read_here(to) && read_by_qor(to)) {
            const WaitNote note = g_wait_note;
            if (!noted && note != nullptr && waited >= std::chrono::milliseconds(g_reader_note_after_ms.load())) {
                noted = true;
                note(to);
            }
        } else if (waited >= kOtherProgramWait) {
            g_busy_holder = holder_of(to);
            errno = EBUSY;
            return false;
        }
        ::Sleep(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace

void set_wait_note(WaitNote note, std::chrono::milliseconds after) {
    g_wait_note = note;
    g_reader_note_after_ms = after.count();
}

bool replace_file(const std::string& from, const std::string& to) {
    if (injected_fault("replace", to)) return false;
    return retry_while_held(to, [&] {
        if (::MoveFileExW(path_of(from).c_str(), path_of(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Attempt::Done;
        const DWORD e = ::GetLastError();
        const bool held = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
                          (e == ERROR_ACCESS_DENIED && (in_use(to) || open_elsewhere(to)));
        if (held) return Attempt::Held;
        ::SetLastError(e);
        set_errno_from_system();
        return Attempt::Failed;
    });
}

bool may_replace(const std::string& to) {
    return retry_while_held(to, [&] {
        const DWORD attributes = ::GetFileAttributesW(path_of(to).c_str());
        const bool held = attributes != INVALID_FILE_ATTRIBUTES && (in_use(to) || open_elsewhere(to));
        return held ? Attempt::Held : Attempt::Done;
    });
}

bool remove_file(const std::string& path) { return !injected_fault("remove", path) && ::_wunlink(path_of(path).c_str()) == 0; }

void drop_cached(const std::string&) {}

std::string file_holder(const std::string& path) { return holder_of(path); }

bool keep_as(const std::string& path, const std::string& backup) {
    if (injected_fault("link", backup)) return false;
    if (::CreateHardLinkW(path_of(backup).c_str(), path_of(path).c_str(), nullptr)) return true;
    if (::MoveFileExW(path_of(path).c_str(), path_of(backup).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    set_errno_from_system();
    return false;
}

bool is_regular_file(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(path_of(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
    // A name such as NUL or COM1 opens a device whatever its folder.
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    ::CloseHandle(h);
    return disk;
}

namespace {

// Locks the byte at (offset_high << 32) of the file open as `h`: the
// handle as the lock's number, or -1 (the handle closed, the reason in
// errno).
int64_t lock_byte(HANDLE h, DWORD flags, DWORD offset_high) {
    OVERLAPPED at{};
    at.OffsetHigh = offset_high;
    if (!::LockFileEx(h, flags, 0, 1, 0, &at)) {
        set_errno_from_system();
        ::CloseHandle(h);
        return -1;
    }
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(h));
}

void unlock_byte(int64_t lock, DWORD offset_high) {
    if (lock < 0) return;
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock));
    OVERLAPPED at{};
    at.OffsetHigh = offset_high;
    ::UnlockFileEx(h, 0, 1, 0, &at);
    ::CloseHandle(h);
}

}  // namespace

// Folders cannot be locked here: the lock is on the file .qor.lock of the
// library, made when first needed and never removed. The exclusive lock is
// taken through a handle open for writing (one open for reading only is
// taken for a read lock by some systems, Wine among them).
namespace {
thread_local std::string g_lock_failure;
}  // namespace

int64_t lock_library(const std::string& dir, bool exclusive, std::chrono::milliseconds note_after,
                     const std::function<void()>& waiting, bool make) {
    g_lock_failure.clear();
    if (injected_fault("lock", dir)) return -1;
    const std::filesystem::path p = path_of(dir) / L".qor.lock";
    if (!make && ::GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        // A lock that holds nothing: a handle of the folder.
        const HANDLE f = ::CreateFileW(path_of(dir.empty() ? std::string(".") : dir).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            set_errno_from_system();
            return -1;
        }
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(f));
    }
    // A link at the name is opened itself, never followed (and refused
    // below): the lock file is made only where no name was.
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && !exclusive)
        h = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            ::CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
            ::SetLastError(ERROR_ACCESS_DENIED);
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        const DWORD a = ::GetFileAttributesW(p.c_str());
        g_lock_failure = "its lock file " + utf8_of(p) + " cannot be opened (" + system_message(e) + ")";
        if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            g_lock_failure = "its lock file " + utf8_of(p) + " is " +
                             ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "a link" : "a folder") +
                             ", which qor did not make so: remove it while no run of qor uses the folder (the next run makes it anew)";
        ::SetLastError(e);
        set_errno_from_system();
        return -1;
    }
    const DWORD flags = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    // Tried now and then until it is time to say that the run waits, then
    // waited for.
    const auto start = std::chrono::steady_clock::now();
    DWORD pause = 1;
    constexpr DWORD kLongestPause = 100;
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return static_cast<int64_t>(reinterpret_cast<intptr_t>(h));
        if (::GetLastError() != ERROR_LOCK_VIOLATION) {
            set_errno_from_system();
            ::CloseHandle(h);
            return -1;
        }
        if (waiting && std::chrono::steady_clock::now() - start < note_after) {
            ::Sleep(pause);
            pause = std::min(pause * 2, kLongestPause);
            continue;
        }
        if (waiting) waiting();
        return lock_byte(h, flags, 0);
    }
}

void unlock_library(int64_t lock) { unlock_byte(lock, 0); }

std::string lock_failure() { return g_lock_failure; }

// The lock file is never replaced here: nothing is left of a replacement.
bool remove_lock_leftover(const std::string&, const std::string&) { return false; }

// Folders carry rights of their own here: whoever may open the lock file
// takes its lock.
bool may_write_folder(const std::string&) { return true; }

namespace {

FileVersion version_of(HANDLE h) {
    FileVersion v;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info)) {
        v.present = true;
        v.id.device = info.dwVolumeSerialNumber;
        v.id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        v.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        v.changed = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                         info.ftLastWriteTime.dwLowDateTime);
    }
    return v;
}

}  // namespace

FileVersion file_version(const std::string& path) {
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileVersion{};
    const FileVersion v = version_of(h);
    ::CloseHandle(h);
    return v;
}

FileVersion descriptor_version(int fd) {
    if (fd < 0) return FileVersion{};
    const HANDLE h = handle_of(fd);
    return h == INVALID_HANDLE_VALUE ? FileVersion{} : version_of(h);
}

// A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; no access is asked,
// so that a folder the user may not read is still told.
bool file_identity(const std::string& path, FileIdentity& id) {
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    if (!ok) set_errno_from_system();
    ::CloseHandle(h);
    if (!ok) return false;
    id.device = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Folders here carry access lists rather than an owners-only rule.
bool owner_could_replace(const std::string&, const std::string&) { return true; }

bool file_owner(const std::string&, uint64_t& owner) {
    owner = 0;
    return true;
}

bool set_owner(const std::string&, uint64_t) { return true; }

uint64_t current_user() { return 0; }

std::string user_name(uint64_t owner) { return "uid " + std::to_string(owner); }

bool may_remove(const std::string&) { return true; }

bool process_exists(int64_t id) {
    if (id <= 0 || id > UINT32_MAX) return true;
    const HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (h == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = !::GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
}

bool random_bytes(void* destination, std::size_t bytes) {
    auto* at = static_cast<unsigned char*>(destination);
    while (bytes > 0) {
        const auto n = static_cast<ULONG>(bytes < 0x10000 ? bytes : 0x10000);
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, at, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        at += n;
        bytes -= n;
    }
    return true;
}

namespace {

// A hold is a lock of one byte far beyond any data a file holds (a lock here
// keeps other handles from that range, even this process's own), on a
// handle that shares reading, writing and deleting, so that the file is
// still written through its other handle and renamed while held. The hold
// is taken through a handle open for writing too: an exclusive lock through
// one open for reading only is a read lock to some systems (Wine passes it
// so to the file system, where another machine's probe, a read lock itself,
// would not see it). A probe asks for a shared lock, which any hold keeps
// out, through a handle for reading (it may not write the file).
constexpr DWORD kHoldOffsetHigh = 0x40000000;

HANDLE open_for_hold(const std::string& path, DWORD access) {
    return ::CreateFileW(path_of(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

int64_t hold_file(const std::string& path) {
    const HANDLE h = open_for_hold(path, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return -1;
    }
    return lock_byte(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, kHoldOffsetHigh);
}

int64_t hold_made_file(std::FILE* made, const std::string& path) {
    if (injected_fault("hold", path)) {
        errno = EIO;
        return -1;
    }
    // Reached by its name (a lock here is taken through a handle that may
    // read or write, which the stream's is not): held only where the file
    // at the name is the one the stream made.
    const HANDLE h = open_for_hold(path, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_system();
        return -1;
    }
    const FileVersion named = version_of(h), own = descriptor_version(::_fileno(made));
    if (!named.present || !own.present || named.id != own.id) {
        ::CloseHandle(h);
        errno = EEXIST;
        return -1;
    }
    return lock_byte(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, kHoldOffsetHigh);
}

void release_hold(int64_t hold) { unlock_byte(hold, kHoldOffsetHigh); }

Held file_held(const std::string& path) {
    const HANDLE h = open_for_hold(path, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Held::Missing : Held::Unknown;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kHoldOffsetHigh;
    Held held = Held::Unknown;
    if (::LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        ::UnlockFileEx(h, 0, 1, 0, &at);
        held = Held::No;
    } else if (::GetLastError() == ERROR_LOCK_VIOLATION) {
        held = Held::Yes;
    }
    ::CloseHandle(h);
    return held;
}

int open_read(const std::string& path) {
    // Shared for deleting too, so an output may replace a data set that is
    // still open for reading, as it may elsewhere; marked as read by qor,
    // so that such a writer waits for it (replace_file). Opened again where
    // Wine finds the file busy for a moment (a rename over it under way).
    HANDLE h = INVALID_HANDLE_VALUE;
    constexpr int kBusyTries = 50;
    constexpr DWORD kBusyPause = 10;
    for (int tries = 0; tries < kBusyTries; ++tries) {
        h = ::CreateFileW(path_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD e = ::GetLastError();
        if (h != INVALID_HANDLE_VALUE || (e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION)) break;
        ::Sleep(kBusyPause);
        ::SetLastError(e);
    }
    if (h == INVALID_HANDLE_VALUE) return descriptor_of(h, _O_RDONLY | _O_BINARY);
    OVERLAPPED at{};
    at.OffsetHigh = kReadMarkOffsetHigh;
    ::LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool told = ::GetFileInformationByHandle(h, &info) != 0;
    const int fd = descriptor_of(h, _O_RDONLY | _O_BINARY);
    if (fd >= 0 && told) {
        FileIdentity id;
        id.device = info.dwVolumeSerialNumber;
        id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        const std::lock_guard<std::mutex> guard(g_reading_lock);
        g_reading[fd] = id;
    }
    return fd;
}

// A reparse point (a link) is opened as itself, not followed; a folder does
// not open without FILE_FLAG_BACKUP_SEMANTICS, and a device is told by its
// type.
Plain open_plain(const std::string& path, int& fd) {
    fd = -1;
    const HANDLE h = ::CreateFileW(path_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return Plain::Missing;
        // A folder refuses this open (access denied): it is no file, as elsewhere.
        const DWORD a = ::GetFileAttributesW(path_of(path).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return Plain::NotFile;
        ::SetLastError(e);
        set_errno_from_system();
        return Plain::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0 &&
                      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
    if (!disk) {
        ::CloseHandle(h);
        return Plain::NotFile;
    }
    fd = descriptor_of(h, _O_RDONLY | _O_BINARY);
    return fd >= 0 ? Plain::File : Plain::Failed;
}

int64_t read(int fd, void* destination, int64_t bytes) {
    const auto n = static_cast<unsigned int>(bytes < INT_MAX ? bytes : INT_MAX);
    return static_cast<int64_t>(::_read(fd, destination, n));
}

bool seek(int fd, int64_t offset) { return ::_lseeki64(fd, offset, SEEK_SET) >= 0; }

int64_t file_size(int fd) { return static_cast<int64_t>(::_filelengthi64(fd)); }

void close(int fd) {
    if (fd < 0) return;
    {
        const std::lock_guard<std::mutex> guard(g_reading_lock);
        g_reading.erase(fd);
    }
    ::_close(fd);
}

int create_scratch(const std::string& dir) {
    static std::atomic<int64_t> counter{0};
    // A new name each time, created only if it does not exist; the system
    // deletes the file when it is closed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "qor-scratch-" + std::to_string(process_id()) + "-" + std::to_string(++counter) + "-" +
                                 std::to_string(::GetTickCount64());
        const HANDLE h = ::CreateFileW((path_of(dir) / path_of(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
        return descriptor_of(h, _O_RDWR | _O_BINARY);
    }
    errno = EEXIST;
    return -1;
}

int64_t read_at(int fd, void* destination, int64_t bytes, int64_t offset) {
    OVERLAPPED o = at_offset(offset);
    DWORD done = 0;
    const auto n = static_cast<DWORD>(bytes < kMaxTransfer ? bytes : kMaxTransfer);
    if (::ReadFile(handle_of(fd), destination, n, &done, &o)) return static_cast<int64_t>(done);
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    set_errno_from_system();
    return -1;
}

int64_t write_at(int fd, const void* source, int64_t bytes, int64_t offset) {
    OVERLAPPED o = at_offset(offset);
    DWORD done = 0;
    const auto n = static_cast<DWORD>(bytes < kMaxTransfer ? bytes : kMaxTransfer);
    if (::WriteFile(handle_of(fd), source, n, &done, &o)) return static_cast<int64_t>(done);
    set_errno_from_system();
    return -1;
}

bool truncate(int fd, int64_t size) { return ::_chsize_s(fd, size) == 0; }

namespace {

std::string holder_of(const std::string& path) {
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
    std::string name;
    const std::wstring file = path_of(path).wstring();
    LPCWSTR files[] = {file.c_str()};
    UINT needed = 0, count = 0;
    DWORD reasons = 0;
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> found(1);
        count = static_cast<UINT>(found.size());
        DWORD rc = ::RmGetList(session, &needed, &count, found.data(), &reasons);
        if (rc == ERROR_MORE_DATA && needed > 0) {
            found.resize(needed);
            count = needed;
            rc = ::RmGetList(session, &needed, &count, found.data(), &reasons);
        }
        for (UINT k = 0; rc == ERROR_SUCCESS && k < count; ++k) {
            if (found[k].Process.dwProcessId == ::GetCurrentProcessId()) continue;
            if (!name.empty()) name += ", ";
            name += narrow(found[k].strAppName) + " (process " + std::to_string(found[k].Process.dwProcessId) + ")";
        }
    }
    ::RmEndSession(session);
    return name;
}

}  // namespace

}  // namespace qor::kernel::platform
