// The kernel's system interface on Linux and other POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

#include "kernel/platform.h"

namespace qor::kernel::platform {

// Names are bytes here, and UTF-8 by convention.
std::filesystem::path path_of(std::string_view utf8) { return std::filesystem::path(utf8); }
std::string utf8_of(const std::filesystem::path& p) { return p.native(); }

// Every path is a folder's name here; "//x" is "/x", "\" is a character of
// a name.
bool folder_of(std::string_view written, std::string& folder, std::string&) {
    folder.assign(written);
    return true;
}

std::string folder_from(std::string_view base, std::string_view folder) {
    std::filesystem::path p(folder);
    if (p.is_relative() && !base.empty()) p = std::filesystem::path(base) / p;
    return p.lexically_normal().native();
}

std::string absolute_path(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.native();
}

const char* const kModuleSuffix = ".so";
const char kPathListSeparator = ':';

void* module_load(const std::string& path, std::string& error) {
    void* m = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m == nullptr) {
        const char* e = ::dlerror();
        error = e != nullptr ? e : path + " could not be opened";
    }
    return m;
}

void* module_symbol(void* module, const char* name) { return ::dlsym(module, name); }

void module_unload(void* module) {
    if (module != nullptr) ::dlclose(module);
}

std::string executable_dir() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}

void init_standard_streams() {}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

int64_t process_id() { return static_cast<int64_t>(::getpid()); }

std::string temp_dir() {
    if (std::string t = environment("TMPDIR"); !t.empty()) return t;
    std::error_code ec;
    const auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : p.string();
}

void keep_writes_beyond_file_limit() { ::signal(SIGXFSZ, SIG_IGN); }

std::string last_error_text() { return std::strerror(errno); }

double read_double_c(const std::string& text) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return ::strtod_l(text.c_str(), nullptr, c_locale);
}

std::FILE* open_file(const std::string& path, const char* mode) {
    if (mode[0] != 'r' && injected_fault("create", path)) return nullptr;
    if (mode[0] != 'w') return std::fopen(path.c_str(), mode);
    // A file written (the log, the messages) is never written through a
    // link planted at its name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) ::close(fd);
    return f;
}

namespace {

// The umask of this process as it was when the program started, where the
// system does not tell the present one.
const mode_t g_start_mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}();

// The umask of this process, read without changing it.
mode_t current_mask() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr) return g_start_mask;
    char line[256];
    mode_t mask = g_start_mask;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) != 0) continue;
        char* end = nullptr;
        const uint64_t m = std::strtoull(line + 6, &end, 8);
        if (end != line + 6 && m <= 0777) mask = static_cast<mode_t>(m);
        break;
    }
    std::fclose(f);
    return mask;
}

// A new file where no name was: a link at the name is not followed, and
// the file is readable and writable by its owner alone.
std::FILE* create_new(const std::string& path) {
    if (injected_fault("create", path)) return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        const int e = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = e;
    }
    return f;
}

}  // namespace

std::FILE* create_exclusive(const std::string& path) { return create_new(path); }

std::FILE* create_owner_only(const std::string& path) { return create_new(path); }

bool open_to_readers(std::FILE* f, uint32_t rights) {
    return ::fchmod(::fileno(f), static_cast<mode_t>(rights & 0777) & ~current_mask()) == 0;
}

std::string what_is_at(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    std::string kind;
    if (S_ISLNK(st.st_mode)) {
        std::string to(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        kind = "a symbolic link (to " + to + ")";
    } else if (S_ISDIR(st.st_mode)) {
        kind = "a folder";
    } else if (S_ISFIFO(st.st_mode)) {
        kind = "a named pipe";
    } else if (S_ISSOCK(st.st_mode)) {
        kind = "a socket";
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        kind = "a device";
    } else {
        kind = "a file";
    }
    return kind + " of " + user_name(st.st_uid);
}

bool sync_file(std::FILE* f) { return !injected_fault("sync", {}) && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

bool sync_folder(const std::string& dir) {
    if (injected_fault("syncdir", dir)) return false;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc = 0;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    // EINVAL: a file system that keeps no folder to put on disk (its names
    // are there once the call that made them returns).
    const bool ok = rc == 0 || errno == EINVAL;
    const int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

int file_descriptor(std::FILE* f) { return ::fileno(f); }

bool sync_written(int fd) { return !injected_fault("sync", {}) && ::fdatasync(fd) == 0; }

bool replace_file(const std::string& from, const std::string& to) {
    return !injected_fault("replace", to) && std::rename(from.c_str(), to.c_str()) == 0;
}

// A rename here replaces a file others hold open.
bool may_replace(const std::string&) { return true; }

std::string file_holder(const std::string&) { return {}; }

// A rename here replaces a file others hold open: nothing waits.
void set_wait_note(WaitNote, std::chrono::milliseconds) {}

bool remove_file(const std::string& path) { return !injected_fault("remove", path) && ::unlink(path.c_str()) == 0; }

void drop_cached(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

bool keep_as(const std::string& path, const std::string& backup) {
    if (injected_fault("link", backup)) return false;
    if (::link(path.c_str(), backup.c_str()) == 0) return true;
    return std::rename(path.c_str(), backup.c_str()) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void unlock_library(int64_t lock) {
    if (lock >= 0) ::close(static_cast<int>(lock));
}

bool file_identity(const std::string& path, FileIdentity& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

namespace {

FileVersion version_of(const struct stat& st) {
    FileVersion v;
    constexpr int64_t kNanosecondsPerSecond = 1000000000;
    v.present = true;
    v.id.device = static_cast<uint64_t>(st.st_dev);
    v.id.index = static_cast<uint64_t>(st.st_ino);
    v.size = static_cast<int64_t>(st.st_size);
    v.changed = static_cast<int64_t>(st.st_mtim.tv_sec) * kNanosecondsPerSecond + static_cast<int64_t>(st.st_mtim.tv_nsec);
    return v;
}

}  // namespace

FileVersion file_version(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileVersion{};
    return version_of(st);
}

FileVersion descriptor_version(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return FileVersion{};
    return version_of(st);
}

bool owner_could_replace(const std::string& by, const std::string& target) {
    struct stat folder {}, file {}, writer {};
    const std::string dir = utf8_of(path_of(target).parent_path());
    if (::stat(dir.empty() ? "." : dir.c_str(), &folder) != 0) return false;
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    if (::lstat(by.c_str(), &writer) != 0) return false;
    if (writer.st_uid == 0 || writer.st_uid == folder.st_uid) return true;
    if (::lstat(target.c_str(), &file) != 0) return errno == ENOENT;
    return file.st_uid == writer.st_uid;
}

bool process_exists(int64_t id) {
    if (id <= 0 || id > INT32_MAX) return true;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

bool file_owner(const std::string& path, uint64_t& owner) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    owner = static_cast<uint64_t>(st.st_uid);
    return true;
}

bool set_owner(const std::string& path, uint64_t owner) {
    if (owner > UINT32_MAX) return false;
    const auto id = static_cast<uid_t>(owner);
    return ::lchown(path.c_str(), id, static_cast<gid_t>(-1)) == 0;
}

uint64_t current_user() { return static_cast<uint64_t>(::geteuid()); }

std::string user_name(uint64_t owner) {
    constexpr std::size_t kNameBuffer = 4096;
    std::vector<char> buffer(kNameBuffer);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (owner <= UINT32_MAX && ::getpwuid_r(static_cast<uid_t>(owner), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(owner);
}

bool may_remove(const std::string& path) {
    struct stat folder {}, file {};
    const std::string dir = utf8_of(path_of(path).parent_path());
    const char* d = dir.empty() ? "." : dir.c_str();
    if (::stat(d, &folder) != 0 || ::access(d, W_OK | X_OK) != 0) return false;
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t me = ::geteuid();
    if (me == 0 || me == folder.st_uid) return true;
    return ::lstat(path.c_str(), &file) != 0 || file.st_uid == me;
}

bool random_bytes(void* destination, std::size_t bytes) {
    auto* at = static_cast<unsigned char*>(destination);
    while (bytes > 0) {
        const ssize_t n = ::getrandom(at, bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// A lock of the open file description (not of the process), so that no
// other descriptor this process opens or closes on the file touches it. It
// is seen by every process of the machine whatever its process id, and a
// network file system passes it to its server.
namespace {

bool lock_whole(int fd, int command, struct flock& what) {
    int rc = 0;
    do rc = ::fcntl(fd, command, &what);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

struct flock whole_file(short type = F_WRLCK) {
    struct flock what {};
    what.l_type = type;
    what.l_whence = SEEK_SET;
    return what;
}

}  // namespace

// The lock of a library is on its file .qor.lock (an open-file-description
// lock, as a hold is), opened for reading and writing by those who may
// write the folder alone: whoever may only read the folder never opens it,
// and its rights let no one else open it (a reader who cannot open it
// would otherwise take a read lock that keeps the writers out). The file
// is made by the first who needs it, readable and writable by the classes
// of users that may write the folder (its group too, where the system lets
// this process give it the folder's group), and by the users and groups
// the folder's access list lets write it; made by the administrator, it
// is given to the folder's owner. Its owner's runs replace a lock file
// made before (by an earlier version, or before the folder was shared or
// narrowed) by a new one with what the folder's rights are now: changed
// in place, it would still be open to whoever opened it before.
namespace {

thread_local std::string g_lock_failure;

// The rights a lock file of a folder with the rights `folder` has: read
// and write for each class that may write the folder.
mode_t lock_rights(mode_t folder, bool same_group) {
    mode_t m = S_IRUSR | S_IWUSR;
    const bool group = (folder & S_IWGRP) != 0 && (folder & S_IXGRP) != 0;
    const bool others = (folder & S_IWOTH) != 0 && (folder & S_IXOTH) != 0;
    if (group && same_group) m |= S_IRGRP | S_IWGRP;
    // The folder's group reaches a file of another group only as others.
    if (others || (group && !same_group)) m |= S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    return m;
}

std::string rights_text(mode_t m) {
    std::string t;
    for (const mode_t bit : {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH}) {
        const std::size_t k = t.size() % 3;
        t.push_back((m & bit) == 0 ? '-' : "rwx"[k]);
    }
    return t;
}

std::string group_name(gid_t g) {
    constexpr std::size_t kNameBuffer = 4096;
    std::vector<char> buffer(kNameBuffer);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(g, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->gr_name != nullptr)
        return found->gr_name;
    return "gid " + std::to_string(g);
}

// What stands at the lock file's name, for the error: its kind, owner and
// rights, and what to do.
std::string lock_file_problem(const std::string& path, const struct stat& folder, int error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "its lock file " + path + " cannot be opened: " + std::strerror(error);
    std::string text = "its lock file " + path + " is " + what_is_at(path) + " (group " + group_name(st.st_gid) + ", " +
                       rights_text(st.st_mode) + ")";
    if (S_ISREG(st.st_mode))
        text += " that this user may not open for writing (" + std::string(std::strerror(error)) +
                "): everyone who may write the folder must be able to write its lock file, as a run of qor by its owner makes it";
    else
        text += ", which qor did not make so: the lock file must be a plain file that everyone who may write the folder may write";
    // Who may remove it: anyone who may write the folder, unless only a
    // file's owner may (a shared folder with the sticky bit).
    const uid_t me = ::geteuid();
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    const bool removable = !sticky || me == 0 || me == st.st_uid || me == folder.st_uid;
    if (removable)
        text += "; or remove it while no run of qor uses the folder (the next run makes it anew)";
    else
        text += "; or ask " + user_name(st.st_uid) + " (or " + user_name(folder.st_uid) +
                ", the folder's owner, or an administrator) to remove it while no run of qor uses the folder (the next run makes it anew)";
    return text;
}

// A folder's or a file's access list, as the system keeps it (the extended
// attribute below: a version, then entries of a kind, rights and an id).
constexpr const char* kAccessList = "system.posix_acl_access";
constexpr uint32_t kAccessListVersion = 2;
constexpr uint16_t kOwnerEntry = 0x01, kUserEntry = 0x02, kOwningGroupEntry = 0x04, kGroupEntry = 0x08, kMaskEntry = 0x10,
                   kOthersEntry = 0x20;
constexpr uint32_t kNoId = UINT32_MAX;
constexpr std::size_t kHeaderBytes = 4, kEntryBytes = 8;
// The access list of an entry's rights: read, write and search.
constexpr uint16_t kRead = 4, kWrite = 2, kSearch = 1;

// In the order the system wants them: by kind, then by id.
struct AccessEntry {
    uint16_t kind = 0;
    uint32_t id = kNoId;
    uint16_t rights = 0;
    auto operator<=>(const AccessEntry&) const = default;
};
using AccessList = std::vector<AccessEntry>;

uint32_t little_endian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The access list of an open file (fd >= 0) or a path; false where it has
// none beyond its rights (or the file system keeps none).
bool read_access_list(int fd, const std::string& path, AccessList& list) {
    list.clear();
    constexpr std::size_t kMaxBytes = 65536;
    std::vector<unsigned char> raw(kMaxBytes);
    const ssize_t n = fd >= 0 ? ::fgetxattr(fd, kAccessList, raw.data(), raw.size()) : ::getxattr(path.c_str(), kAccessList, raw.data(), raw.size());
    if (n < static_cast<ssize_t>(kHeaderBytes) || (static_cast<std::size_t>(n) - kHeaderBytes) % kEntryBytes != 0) return false;
    if (little_endian(raw.data(), 4) != kAccessListVersion) return false;
    for (std::size_t at = kHeaderBytes; at < static_cast<std::size_t>(n); at += kEntryBytes)
        list.push_back({static_cast<uint16_t>(little_endian(raw.data() + at, 2)), little_endian(raw.data() + at + 4, 4),
                        static_cast<uint16_t>(little_endian(raw.data() + at + 2, 2))});
    std::sort(list.begin(), list.end());
    // Three entries say no more than the rights.
    constexpr std::size_t kRightsAlone = 3;
    if (list.size() <= kRightsAlone) list.clear();
    return !list.empty();
}

std::vector<unsigned char> encoded(const AccessList& list) {
    std::vector<unsigned char> raw;
    const auto put = [&raw](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) raw.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
    };
    put(kAccessListVersion, 4);
    for (const AccessEntry& e : list) {
        put(e.kind, 2);
        put(e.rights, 2);
        put(e.id, 4);
    }
    return raw;
}

// The rights a lock file owned by `user` and `group` wants in the folder
// `folder` (whose access list is `folder_list`, empty where it has none):
// read and write for whoever may write the folder, and no one else. Where
// the folder has an access list, so has the file, as `list`; else `list`
// is empty and `mode` says it all.
struct LockRights {
    mode_t mode = 0;
    AccessList list;
    bool operator==(const LockRights&) const = default;
};

LockRights wanted_rights(const struct stat& folder, const AccessList& folder_list, uid_t user, gid_t group) {
    LockRights r;
    if (folder_list.empty()) {
        r.mode = lock_rights(folder.st_mode, group == folder.st_gid);
        return r;
    }
    // Who may write the folder (write and search, within its mask) may
    // read and write the file.
    uint16_t mask = kRead | kWrite | kSearch, owner = 0, owning_group = 0, others = 0;
    for (const AccessEntry& e : folder_list) {
        if (e.kind == kMaskEntry) mask = e.rights;
        if (e.kind == kOwnerEntry) owner = e.rights;
        if (e.kind == kOwningGroupEntry) owning_group = e.rights;
        if (e.kind == kOthersEntry) others = e.rights;
    }
    const auto writes = [](uint16_t rights) { return static_cast<uint16_t>((rights & (kWrite | kSearch)) == (kWrite | kSearch) ? kRead | kWrite : 0); };
    std::map<uint32_t, uint16_t> users, groups;
    for (const AccessEntry& e : folder_list) {
        if (e.kind == kUserEntry) users[e.id] = writes(e.rights & mask);
        if (e.kind == kGroupEntry) groups[e.id] = writes(e.rights & mask);
    }
    // The folder's owner and group, where they are not the file's.
    if (folder.st_uid != user) users[folder.st_uid] = writes(owner);
    groups[folder.st_gid] = static_cast<uint16_t>(groups[folder.st_gid] | writes(owning_group & mask));
    users.erase(user);
    // The file's group: as the folder lets it, else as others.
    uint16_t file_group = writes(others);
    if (const auto it = groups.find(group); it != groups.end()) {
        file_group = it->second;
        groups.erase(it);
    }
    uint16_t file_mask = file_group;
    r.list.push_back({kOwnerEntry, kNoId, kRead | kWrite});
    for (const auto& [id, rights] : users) {
        r.list.push_back({kUserEntry, id, rights});
        file_mask |= rights;
    }
    r.list.push_back({kOwningGroupEntry, kNoId, file_group});
    for (const auto& [id, rights] : groups) {
        r.list.push_back({kGroupEntry, id, rights});
        file_mask |= rights;
    }
    r.list.push_back({kMaskEntry, kNoId, file_mask});
    r.list.push_back({kOthersEntry, kNoId, writes(others)});
    std::sort(r.list.begin(), r.list.end());
    r.mode = static_cast<mode_t>(S_IRUSR | S_IWUSR | (file_mask << 3) | writes(others));
    return r;
}

// The rights the open file `fd` has.
LockRights rights_of(int fd, const struct stat& file) {
    LockRights r;
    r.mode = file.st_mode & 07777;
    read_access_list(fd, {}, r.list);
    return r;
}

bool give_rights(int fd, const LockRights& r) {
    if (r.list.empty()) {
        if (::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
        return ::fchmod(fd, r.mode) == 0;
    }
    const std::vector<unsigned char> raw = encoded(r.list);
    return ::fsetxattr(fd, kAccessList, raw.data(), raw.size(), 0) == 0 && ::fchmod(fd, r.mode) == 0;
}

// What a lock file this process may fit wants: its owner and group (the
// administrator's file goes to the folder's owner) and rights. False where
// the file is another user's, which its owner's runs fit.
bool fit_of(const struct stat& file, const struct stat& folder, const AccessList& folder_list, uid_t& user, gid_t& group,
            LockRights& want) {
    const uid_t me = ::geteuid();
    user = file.st_uid;
    group = file.st_gid;
    if (me == 0 && file.st_uid == 0 && folder.st_uid != 0) {
        user = folder.st_uid;
        group = folder.st_gid;
    } else if (file.st_uid != me) {
        return false;
    }
    want = wanted_rights(folder, folder_list, user, group);
    return true;
}

// Whether the lock file open as `fd` has the owner and rights it wants,
// or is another user's.
bool fitting(int fd, const struct stat& folder, const AccessList& folder_list) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;
    uid_t user = 0;
    gid_t group = 0;
    LockRights want;
    if (!fit_of(st, folder, folder_list, user, group, want)) return true;
    return user == st.st_uid && group == st.st_gid && rights_of(fd, st) == want;
}

// Gives the lock file open as `fd` the owner and rights it wants (a file
// no one else has opened: one this process has just made); false where it
// could not.
bool fit_lock_file(int fd, const struct stat& folder, const AccessList& folder_list) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    uid_t user = 0;
    gid_t group = 0;
    LockRights want;
    if (!fit_of(st, folder, folder_list, user, group, want)) return false;
    if ((user != st.st_uid || group != st.st_gid) && ::fchown(fd, user, group) != 0) return false;
    return give_rights(fd, want);
}

// Opens the lock file at `path` for reading and writing, making it where
// it is not there yet; `made` tells which.
int open_lock_file(const std::string& path, const struct stat& fst, bool& made) {
    made = false;
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
        if (fd >= 0) {
            made = true;
            if (::fchown(fd, static_cast<uid_t>(-1), fst.st_gid) != 0) {
                // Not a group of this user: the file keeps this user's group.
            }
        } else if (errno == EEXIST) {
            fd = ::open(path.c_str(), O_RDWR | flags);  // made meanwhile
        }
    }
    if (fd < 0) {
        const int e = errno;
        g_lock_failure = lock_file_problem(path, fst, e);
        errno = e;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        g_lock_failure = lock_file_problem(path, fst, e);
        errno = e;
        return -1;
    }
    return fd;
}

// Whether the file open as `fd` is still the one at `path`: a lock file
// replaced meanwhile locks nothing any more.
bool still_there(int fd, const std::string& path) {
    struct stat open_one {}, named {};
    return ::fstat(fd, &open_one) == 0 && ::lstat(path.c_str(), &named) == 0 && open_one.st_dev == named.st_dev &&
           open_one.st_ino == named.st_ino;
}

// A replacement of the lock file is made as `.qor.lock.` and these many
// random bytes in hexadecimal digits.
constexpr std::size_t kReplacementDrawnBytes = 8;
constexpr std::string_view kLockFileName = ".qor.lock";

// Replaces the lock file at `path` (which this process holds locked for
// writing) by a new one with the owner and rights it wants, made under
// another name and locked (`type`) before it takes the lock file's name:
// no descriptor opened before on the old file counts any more. The new
// file's descriptor, or -1 where it could not be made (the old one then
// stays as it is).
int replace_lock_file(const std::string& path, const struct stat& fst, const AccessList& folder_list,
                      short type) {
    unsigned char drawn[kReplacementDrawnBytes] = {};
    if (!random_bytes(drawn, sizeof drawn)) {
        const uint64_t w = static_cast<uint64_t>(::getpid()) ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::memcpy(drawn, &w, sizeof drawn);
    }
    std::string name = path + ".";
    for (const unsigned char b : drawn) {
        name += "0123456789abcdef"[b >> 4];
        name += "0123456789abcdef"[b & 15];
    }
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    if (::fchown(fd, static_cast<uid_t>(-1), fst.st_gid) != 0) {
        // Not a group of this user: the file keeps this user's group.
    }
    struct flock what = whole_file(type);
    if (!lock_whole(fd, F_OFD_SETLK, what)) {
        ::close(fd);
        ::unlink(name.c_str());
        return -1;
    }
    if (!fit_lock_file(fd, fst, folder_list) || std::rename(name.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(name.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

bool may_write_folder(const std::string& dir) {
    return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

std::string lock_failure() { return g_lock_failure; }

bool remove_lock_leftover(const std::string& dir, const std::string& name) {
    const std::size_t digits = 2 * kReplacementDrawnBytes;
    if (name.size() != kLockFileName.size() + 1 + digits || !name.starts_with(kLockFileName) || name[kLockFileName.size()] != '.')
        return false;
    for (std::size_t i = name.size() - digits; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // Held by no process: its maker is gone (a run holds its replacement
    // from the moment it makes it, while it holds the lock file this run
    // holds now).
    struct stat open_one {};
    struct flock what = whole_file(F_WRLCK);
    const bool left = ::fstat(fd, &open_one) == 0 && open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino &&
                      lock_whole(fd, F_OFD_GETLK, what) && what.l_type == F_UNLCK;
    ::close(fd);
    return left && ::unlink(path.c_str()) == 0;
}

int64_t lock_library(const std::string& dir, bool exclusive, std::chrono::milliseconds note_after,
                     const std::function<void()>& waiting, bool make) {
    g_lock_failure.clear();
    if (injected_fault("lock", dir)) return -1;
    if (!may_write_folder(dir)) {
        const int e = errno;
        g_lock_failure = "this user may not write its folder " + (dir.empty() ? std::string(".") : dir);
        errno = e;
        return -1;
    }
    const std::string folder = dir.empty() ? std::string(".") : dir;
    const std::string path = folder + "/.qor.lock";
    struct stat fst {};
    if (::stat(folder.c_str(), &fst) != 0) {
        g_lock_failure = "its folder " + folder + " cannot be reached: " + std::strerror(errno);
        return -1;
    }
    if (!make) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            // A lock that holds nothing: the folder's descriptor.
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) g_lock_failure = "its folder " + folder + " cannot be reached: " + std::strerror(errno);
            return fd;
        }
    }
    AccessList folder_list;
    read_access_list(-1, folder, folder_list);
    const auto start = std::chrono::steady_clock::now();
    bool said = false;
    // Another run may replace the lock file while this one waits for it:
    // then the lock is taken again on the file that replaced it.
    constexpr int kMostReplacements = 100;
    for (int round = 0; round < kMostReplacements; ++round) {
        bool made = false;
        const int fd = open_lock_file(path, fst, made);
        if (fd < 0) return -1;
        // A file just made is this process's alone: fitted in place. One
        // made before is replaced when it must change, under the lock for
        // writing, so that whoever opened it before holds nothing.
        if (made) fit_lock_file(fd, fst, folder_list);
        const short type = exclusive ? F_WRLCK : F_RDLCK;
        struct flock what = whole_file(type);
        // The lock for writing a replacement needs is only tried: where
        // others hold the file, this run takes what it came for, and a later
        // run replaces it.
        bool refit = false;
        if (!made && !fitting(fd, fst, folder_list)) {
            struct flock writing = whole_file(F_WRLCK);
            if (lock_whole(fd, F_OFD_SETLK, writing)) {
                refit = true;
                what = writing;
            }
        }
        // Tried now and then until it is time to say that the run waits,
        // then waited for in the system's queue.
        auto pause = std::chrono::milliseconds(1);
        constexpr auto kLongestPause = std::chrono::milliseconds(100);
        bool ok = false;
        for (;;) {
            if (lock_whole(fd, F_OFD_SETLK, what)) {
                ok = true;
                break;
            }
            if (errno != EAGAIN && errno != EACCES) break;
            if (waiting && !said && std::chrono::steady_clock::now() - start < note_after) {
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, kLongestPause);
                continue;
            }
            if (waiting && !said) {
                said = true;
                waiting();
            }
            what = whole_file(what.l_type);
            ok = lock_whole(fd, F_OFD_SETLKW, what);
            break;
        }
        if (!ok) {
            const int e = errno;
            ::close(fd);
            g_lock_failure = "its lock file cannot be locked: " + std::string(std::strerror(e));
            errno = e;
            return -1;
        }
        if (!still_there(fd, path)) {
            ::close(fd);
            continue;
        }
        if (refit && !fitting(fd, fst, folder_list)) {
            const int replaced = replace_lock_file(path, fst, folder_list, type);
            if (replaced >= 0) {
                ::close(fd);
                return replaced;
            }
        }
        if (what.l_type != type) {
            // Kept for reading only: a lock for writing becomes one for
            // reading at once.
            what = whole_file(type);
            lock_whole(fd, F_OFD_SETLK, what);
        }
        return fd;
    }
    g_lock_failure = "its lock file " + path + " was replaced again and again while this run waited for it";
    errno = EAGAIN;
    return -1;
}

int64_t hold_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct flock what = whole_file();
    if (lock_whole(fd, F_OFD_SETLK, what)) return fd;
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
}

int64_t hold_made_file(std::FILE* made, const std::string& path) {
    if (injected_fault("hold", path)) {
        errno = EIO;
        return -1;
    }
    // Through a descriptor of its own on the stream's open file, which
    // stays when the stream is closed: never by the name again.
    const int fd = ::fcntl(::fileno(made), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct flock what = whole_file();
    if (lock_whole(fd, F_OFD_SETLK, what)) return fd;
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
}

void release_hold(int64_t hold) {
    if (hold >= 0) ::close(static_cast<int>(hold));
}

Held file_held(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? Held::Missing : Held::Unknown;
    // Asks for the lock a hold takes, without taking it: any hold is told.
    struct flock what = whole_file();
    const Held h = !lock_whole(fd, F_OFD_GETLK, what) ? Held::Unknown : what.l_type == F_UNLCK ? Held::No : Held::Yes;
    ::close(fd);
    return h;
}

int open_read(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

Plain open_plain(const std::string& path, int& fd) {
    fd = -1;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Plain::Missing : Plain::Failed;
    if (!S_ISREG(st.st_mode)) return Plain::NotFile;
    // Replaced by something else since: no link is followed, no pipe waited on.
    const int f = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0) {
        if (errno == ENOENT) return Plain::Missing;
        return errno == ELOOP || errno == ENXIO || errno == ENODEV ? Plain::NotFile : Plain::Failed;
    }
    const int e = ::fstat(f, &st) != 0 ? errno : 0;
    if (e != 0 || !S_ISREG(st.st_mode)) {
        ::close(f);
        errno = e;
        return e != 0 ? Plain::Failed : Plain::NotFile;
    }
    fd = f;
    return Plain::File;
}

int64_t read(int fd, void* destination, int64_t bytes) {
    for (;;) {
        const ssize_t n = ::read(fd, destination, static_cast<std::size_t>(bytes));
        if (n < 0 && errno == EINTR) continue;
        return static_cast<int64_t>(n);
    }
}

bool seek(int fd, int64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

int64_t file_size(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void close(int fd) {
    if (fd >= 0) ::close(fd);
}

int create_scratch(const std::string& dir) {
    std::string path = dir + "/qor-scratch-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    // Unlinked at once: the file lives while it is open and leaves nothing
    // behind.
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

int64_t read_at(int fd, void* destination, int64_t bytes, int64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, destination, static_cast<std::size_t>(bytes), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return static_cast<int64_t>(n);
    }
}

int64_t write_at(int fd, const void* source, int64_t bytes, int64_t offset) {
    for (;;) {
        const ssize_t n = ::pwrite(fd, source, static_cast<std::size_t>(bytes), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return static_cast<int64_t>(n);
    }
}

bool truncate(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

}  // namespace qor::kernel::platform
