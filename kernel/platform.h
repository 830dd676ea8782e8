// What differs between the operating systems the kernel runs on: loading a
// module, files named in UTF-8, the exclusive creation of temporary files,
// the atomic replacement of an output, scratch files, the command line and
// the environment, numbers read in the C locale. Everything else in the tree is the same source on every
// system. Each system has its own implementation file
// (platform_posix.cpp, platform_windows.cpp); the build picks one.
//
// File names are UTF-8 everywhere in the kernel. On Windows the
// implementation passes them to the wide-character interfaces, so a name
// is never squeezed through the active code page.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::kernel::platform {

// A path from a UTF-8 name, and the UTF-8 name of a path. Neither throws:
// where a name is not valid UTF-8 (or, on Windows, UTF-16), Linux keeps its
// bytes as they are and Windows puts U+FFFD in place of what cannot be
// converted.
std::filesystem::path path_of(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& p);

// --- Folders a program names ----------------------------------------------

// The folder a path names (a LIBNAME, --work), in the form the rest of the
// kernel passes to the system; false, with the reason in `why`, where the
// path is a form qor cannot take. Linux takes every path as written. On
// Windows `\` and `/` both separate: a share path (\\server\share\...)
// names that share, an extended-length path names the folder of its
// ordinary form (\\?\C:\x is C:\x, \\?\UNC\server\share\x is
// \\server\share\x), and "." and ".." are resolved by the text, never
// above a share's root; a device path (\\.\...), a share path without a
// server or a share name, and any other extended-length path are refused.
bool folder_of(std::string_view written, std::string& folder, std::string& why);
// A folder (as folder_of gives it) taken from `base` when it is relative,
// as on this system (on Windows a path rooted without a drive or share is
// on base's drive or share), with "." and ".." resolved by the text. An
// empty `base` leaves a relative folder relative to the current one.
std::string folder_from(std::string_view base, std::string_view folder);
// The path from a root: taken from the current folder when relative; as it
// is when that cannot be told.
std::string absolute_path(const std::string& path);

// --- Modules --------------------------------------------------------------

// The file name ending of a module (".so", ".dll").
extern const char* const kModuleSuffix;
// The separator of the folders in QOR_MODULE_PATH (':', ';').
extern const char kPathListSeparator;

// Loads a module; null with the system's reason in `error`.
void* module_load(const std::string& path, std::string& error);
// An exported function of a loaded module, or null.
void* module_symbol(void* module, const char* name);
void module_unload(void* module);
// The folder of the running program, "." when it cannot be told.
std::string executable_dir();

// --- Process --------------------------------------------------------------

// Sets the standard streams to pass bytes as they are (no line-end
// translation), so a log is the same file on every system.
void init_standard_streams();
// The command-line arguments in UTF-8.
std::vector<std::string> arguments(int argc, char** argv);
// An environment variable in UTF-8; empty when unset.
std::string environment(const char* name);
int64_t process_id();
// The folder for scratch files: TMPDIR, else the system's.
std::string temp_dir();
// Lets a write beyond the limit of a file's size fail with its reason, as on
// a full disk, rather than end the process.
void keep_writes_beyond_file_limit();
// The text of the last error of a C library or system call here.
std::string last_error_text();

// strtod in the C locale, whatever the process's locale: a number beyond
// the range of doubles reads as an infinity or a zero of its sign.
double read_double_c(const std::string& text);

// --- Files named in UTF-8 -------------------------------------------------

// fopen in binary mode ("r", "w", "a" with or without "b").
std::FILE* open_file(const std::string& path, const char* mode);
// Creates a new file for writing, readable and writable by its owner alone
// (0600 on POSIX; on Windows the folder's rights); fails when the name is
// taken, by a link too, which is never followed.
std::FILE* create_exclusive(const std::string& path);
// The same, for files that stay their owner's alone.
std::FILE* create_owner_only(const std::string& path);
// Gives a file made by create_exclusive the POSIX rights `rights` less
// the process's umask, as a file made with them would have had. Does
// nothing on Windows.
bool open_to_readers(std::FILE* f, uint32_t rights);
// What stands at `path` (a link itself, not what it names), for messages:
// its kind and owner, such as "a symbolic link (to /x/y) of ann" or "a file
// of uid 4402" (on Windows, whose files are not told apart by owner, its
// kind alone); empty where nothing is there.
std::string what_is_at(const std::string& path);
// Flushes a stream and asks the system to put it on disk.
bool sync_file(std::FILE* f);
// Puts on disk the names a folder holds (files created, renamed, linked or
// removed in it so far), waiting until they are there, so that a rename
// made before it survives a power loss. False with the system's reason.
bool sync_folder(const std::string& dir);
// The descriptor of a stream's file, for sync_written.
int file_descriptor(std::FILE* f);
// Puts on disk what was written to the file of descriptor `fd` so far (not
// what a stream on it still buffers), waiting until it is there. Safe on one
// thread while another writes to the file, so that a later sync_file has
// little left to wait for.
bool sync_written(int fd);
// Replaces `to` by `from` in one step: a reader sees the old file or the
// new one, never neither.
// On Windows a file open elsewhere cannot be replaced: a file another run
// of qor reads is waited for (said once through the note set by
// set_wait_note, after `after`), another program's hold for a few seconds,
// after which it fails with EBUSY (last_error_text says the file is in use
// by another program, named where the system tells it).
bool replace_file(const std::string& from, const std::string& to);
// Whether replace_file could replace `to` now, waited for as it waits: on
// Windows false with EBUSY where another program holds it past the few
// seconds; true where it is not there, and always elsewhere.
bool may_replace(const std::string& to);
// The program that holds the file at `path` open, by its name, where the
// system tells it (Windows); else empty.
std::string file_holder(const std::string& path);
// What a rename says once it has waited `after` for a file another run
// reads (Windows; nothing waits so elsewhere).
using WaitNote = void (*)(const std::string& path);
void set_wait_note(WaitNote note, std::chrono::milliseconds after);
bool remove_file(const std::string& path);
// Tells the system that the cached pages of the file `path` are not
// wanted any more (the file itself stays as it is): the memory then goes
// to what is written next. Does nothing where it cannot.
void drop_cached(const std::string& path);
// Gives the file `path` the second name `backup` (a hard link) where the
// file system can, and otherwise moves it there.
bool keep_as(const std::string& path, const std::string& backup);
// Whether `path` names a regular file (following links); false when it is
// absent, a folder, a pipe or a device.
bool is_regular_file(const std::string& path);

// --- Locks and processes --------------------------------------------------

// Waits for and takes an advisory lock on a library folder, shared (readers
// opening a data set) or exclusive (a writer committing one); the lock
// goes with unlock_library or the end of the process. -1 when the folder
// cannot be locked. A process must not lock one folder twice.
//
// The lock is on the file `.qor.lock` of the folder (made when first
// needed, never removed), not on the folder itself, and only a process that
// may write the folder opens it: one that may only read it gets -1 at
// once, opens nothing and reads without the lock, so that it cannot keep
// the folder's writers out. On Linux the file is readable and writable by
// the folder's writers alone, as its rights and access list say (its
// owner's runs replace an older file by one made so, and a lock taken on a
// file replaced meanwhile is taken again on the new one);
// a file at its name that is no plain file, or that this process may not
// open for writing, gets -1, and lock_failure names it with its kind and
// owner and what to do. Windows lets any handle take either lock.
//
// Where the lock is not had after `note_after`, `waiting` is called once
// (this process holds nothing of the lock then, so a process stopped while
// it waits leaves nothing), and the wait goes on.
//
// Without `make`, a folder that has no lock file is given none: no run of
// qor has locked it, so none has made anything there to guard, and the
// lock returned holds nothing (a run settling a step locks its folders
// so, and makes no file in a folder a copy names that it does not write).
int64_t lock_library(const std::string& dir, bool exclusive, std::chrono::milliseconds note_after = std::chrono::milliseconds(0),
                     const std::function<void()>& waiting = {}, bool make = true);
void unlock_library(int64_t lock);
// Why the last lock_library of this thread got no lock (empty after one
// taken): that this process may not write the folder, or what stands at
// the lock file's name, its owner and what to do.
std::string lock_failure();
// Whether this process may make and remove files in the folder `dir`.
bool may_write_folder(const std::string& dir);
// Removes the file `name` in the folder `dir` where it is what a run left
// that was killed while it replaced the folder's lock file: a plain file
// of the replacement's name, of this user, that no process holds (a run
// holds its replacement from its making until it is in place). Only for a
// run that holds the folder's lock for writing, which no run replacing
// the lock file can hold meanwhile. False where it is no such file or it
// stays; the lock file is never replaced on Windows.
bool remove_lock_leftover(const std::string& dir, const std::string& name);
// Which folder or file a path names, whatever name reaches it (a link, a
// second mount of the folder): its device and inode, on Windows its volume
// serial number and file index. False when it cannot be told.
struct FileIdentity {
    uint64_t device = 0, index = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
bool file_identity(const std::string& path, FileIdentity& id);
// One version of a file at a path (a link followed): its identity, size and
// time of last change. A file replaced, or written to, has another version.
struct FileVersion {
    bool present = false;
    FileIdentity id;
    int64_t size = 0;
    int64_t changed = 0;  // nanoseconds of the system's clock
    bool operator==(const FileVersion&) const = default;
};
FileVersion file_version(const std::string& path);
// The version of the file open at fd.
FileVersion descriptor_version(int fd);
// Whether the owner of the file `by` could itself rename a file over
// `target`, or remove `target`, where the folder of `target` lets only a
// file's owner do so (a shared folder with the sticky bit): true where the
// folder has no such rule, or that owner is the administrator, owns the
// folder or owns `target`. False where it cannot be told. On Windows,
// whose folders carry no such rule, always true.
bool owner_could_replace(const std::string& by, const std::string& target);
// Whether a process with this id runs on this machine; true when it cannot
// be told.
bool process_exists(int64_t id);
// Fills `bytes` bytes with random ones the system draws for the purpose
// (none that another process could foresee); false when it has none.
bool random_bytes(void* destination, std::size_t bytes);
// Takes a hold on the file at `path`, which this process made: a lock
// others can see with file_held while it lasts, that goes with
// release_hold, with the process's end or its kill, whatever the process
// id (another machine's, or one reused). -1 (the reason in errno) when
// the file cannot be held.
int64_t hold_file(const std::string& path);
// The same hold on the file this process has just made at `path` through
// the stream `made`: on that file, whatever another may have put at its
// name since it was made. -1 (the reason in errno) when it cannot be held;
// EEXIST where the file can only be reached by its name (Windows) and
// another file took it.
int64_t hold_made_file(std::FILE* made, const std::string& path);
void release_hold(int64_t hold);
// Whether some process holds the file at `path` (this one too, through a
// hold of its own); Unknown where it cannot be told (the file may not be
// read), Missing where there is no such file.
enum class Held { Yes, No, Unknown, Missing };
Held file_held(const std::string& path);
// The user who owns the file `path` (a link itself, not what it names).
// False when it cannot be told. On Windows, whose files are not told apart
// so here, every file has the owner 0.
bool file_owner(const std::string& path, uint64_t& owner);
// Gives the file `path` (a link itself) to the user `owner`; false where
// this process may not (only the administrator may). Does nothing on
// Windows.
bool set_owner(const std::string& path, uint64_t owner);
// The user this process acts as (its effective user); 0 on Windows, as
// every file's owner there.
uint64_t current_user();
// The name of a user for messages ("uid N" where it has none).
std::string user_name(uint64_t owner);
// Whether this process may remove the file `path` from its folder: false
// where it may not write the folder, or where the folder lets only a
// file's owner remove it (a shared folder with the sticky bit) and this
// process is neither that owner, the folder's owner nor the administrator.
bool may_remove(const std::string& path);

// --- Injected failures (tests) --------------------------------------------

// A hook asked before each file operation an output's commit uses
// ("create", "sync", "syncdir", "replace", "remove", "link", "lock"), with
// its path (empty when there is none; the folder for "syncdir"); when it
// answers true the operation fails as with an input/output error (or the
// error the hook put in errno, such as EBUSY for a file in use). Null
// (the default) injects nothing.
using FaultHook = bool (*)(const char* operation, const std::string& path);
void set_fault_hook(FaultHook hook);
// Asks the hook (the implementations call it); a failure it asks for
// sets errno to EIO, unless the hook set another error.
bool injected_fault(const char* operation, const std::string& path);

// --- Descriptors ----------------------------------------------------------

// Opens a file for reading; -1 on failure.
int open_read(const std::string& path);
// Reads up to `bytes`; the count read, 0 at the end, -1 on failure.
int64_t read(int fd, void* destination, int64_t bytes);
bool seek(int fd, int64_t offset);
// The size of an open file, -1 when unknown.
int64_t file_size(int fd);
void close(int fd);
// What open_plain found at a path.
enum class Plain { File, Missing, NotFile, Failed };
// Opens an existing file for reading only when it is a regular file: a link
// at the name is not followed, and a pipe or a device is neither opened nor
// waited on (what was opened is checked again). `fd` is set for File only;
// Failed leaves the reason for last_error_text.
Plain open_plain(const std::string& path, int& fd);
// A new file for scratch data in `dir`, which no other process can see by
// name and which goes when it is closed; -1 on failure.
int create_scratch(const std::string& dir);
// Reads or writes at an offset; the count done, -1 on failure.
int64_t read_at(int fd, void* destination, int64_t bytes, int64_t offset);
int64_t write_at(int fd, const void* source, int64_t bytes, int64_t offset);
bool truncate(int fd, int64_t size);

}  // namespace qor::kernel::platform
