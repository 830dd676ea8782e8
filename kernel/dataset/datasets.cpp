// Data sets: libraries of CSV files with schema sidecars, the handles of a
// step or session, and opening, closing and committing them. Reading,
// writing and the services live in kernel/dataset/.
#include "kernel/dataset/datasets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "host/catalog.h"
#include "host/parse.h"
#include "kernel/dataset/formats.h"
#include "kernel/dataset/state.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace dataset {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Registry

namespace {

std::map<Session*, std::unique_ptr<State>>& states() {
    static std::map<Session*, std::unique_ptr<State>> m;
    return m;
}

// ASCII-only case mapping: any byte outside the letter range, including each byte of a UTF-8
// sequence, comes back unchanged.
char upc(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lowc(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name of the language: a letter or underscore, then letters, digits and
// underscores. Such a name can never leave its library's directory.
bool valid_name(std::string_view n, std::size_t max) {
    // An empty name or one longer than max is refused at once. "A9" passes, while "9A" fails on
    // its first character and "A-B" fails on the dash.
    if (n.empty() || n.size() > max) return false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (digit && i > 0))) return false;
    }
    return true;
}

// The file of a member in a directory: member.ext in lower case, or an
// existing file whose name differs only in case.
std::string member_file(const std::string& dir, const std::string& member_lower, const std::string& ext) {
    // The lower-case name is tried first. The error_code overloads keep a missing or unreadable
    // directory from throwing.
    const fs::path exact = platform::path_of(dir) / platform::path_of(member_lower + ext);
    std::error_code ec;
    if (fs::exists(exact, ec)) return platform::utf8_of(exact);
    const std::string want = member_lower + ext;
    // A directory that cannot be listed sets ec and yields no entries. Otherwise the first entry
    // whose lower-cased name equals member.ext wins. With no match, the exact lower-case path is
    // returned even though no file exists there, so an output gets a path to create.
    for (const auto& e : fs::directory_iterator(platform::path_of(dir), ec)) {
        const std::string name = platform::utf8_of(e.path().filename());
        if (name.size() == want.size() && lower_text(name) == want) return platform::utf8_of(e.path());
    }
    return platform::utf8_of(exact);
}

}  // namespace

// Kind 's' carries its text in s, and kind 'i' carries its number in i. message_text and the
// once-per-step key read only the field their kind uses.
MsgValue text_value(std::string_view s) { return MsgValue{'s', 0, 0.0, std::string(s)}; }
MsgValue int_value(int64_t i) { return MsgValue{'i', i, 0.0, {}}; }

// A data set that cannot be opened, or a column of the wrong type, is told
// once per step: custom intervals may try it for every value.
static bool told_once_per_step(MsgId m) {
    // A message matches when both its set and its number equal one on the list.
    for (const MsgId& once : {msgid::kDataSetMissing, msgid::kLibraryUnassigned, msgid::kInvalidName,
                              msgid::kCharacterIntoNumeric, msgid::kLibraryNotDirectory, msgid::kJournalLeftAlone,
                              msgid::kCleanUpUnsettled, msgid::kJournalNotSameWriter,
                              msgid::kJournalBesideForeignFile})
        if (once.set == m.set && once.number == m.number) return true;
    return false;
}

// The text of a catalog message with its values.
static std::string message_text(MsgId message, const std::vector<MsgValue>& values) {
    // An unknown message gives empty text. Each '%' consumes the character after it. "%%" gives
    // one percent sign, any other pair takes the next value (an integer through to_string,
    // otherwise its text), and a placeholder with no value left adds nothing. For "%s not found"
    // with "A.B", the result is "A.B not found".
    const int k = catalog::find(message.set, message.number);
    if (k < 0) return {};
    std::string text;
    std::size_t next = 0;
    for (const char* p = catalog::kEntries[k].text; *p; ++p) {
        if (*p != '%') {
            text.push_back(*p);
            continue;
        }
        if (*++p == '\0') break;
        if (*p == '%') {
            text.push_back('%');
            continue;
        }
        if (next >= values.size()) continue;
        const MsgValue& v = values[next++];
        text += v.kind == 'i' ? std::to_string(v.i) : v.s;
    }
    return text;
}

void issue(MsgId message, std::vector<MsgValue> values) {
    // Held-back messages are kept with their values for later, and captured ones are appended as
    // text joined by spaces. Both paths return before the once-per-step check and the log, so
    // neither is deduplicated.
    if (std::vector<HeldBackMessage>* held = state().held_back) {
        held->push_back({message, std::move(values)});
        return;
    }
    if (std::string* capture = state().capture) {
        if (!capture->empty()) capture->push_back(' ');
        capture->append(message_text(message, values));
        return;
    }
    if (told_once_per_step(message)) {
        if (StepState* step = session().step()) {
            // The key holds only the message number and each value's text. An integer value adds
            // just a separator, so messages that differ only in integer values count as one.
            // Outside a step nothing is deduplicated.
            std::string key = "ds " + std::to_string(message.number);
            for (const MsgValue& v : values) key += "|" + v.s;
            if (!step->issued_once.insert(key).second) return;
        }
    }
    session().log().issue_values(message, std::move(values));
}

namespace {
constexpr std::chrono::milliseconds kLockNoteAfter{3000};
std::chrono::milliseconds g_lock_note_after = kLockNoteAfter;

// Said in the log, as a wait for a lock is.
void reader_wait_note(const std::string& path) {
    // The wait note goes straight to the log, bypassing issue and so any hold-back or capture.
    session().log().issue_values(msgid::kWaitingForReader, {text_value(path)});
}
// This runs during static initialization, so the reader wait note is registered with the default
// delay before any session code runs.
[[maybe_unused]] const bool g_wait_note_set = (platform::set_wait_note(&reader_wait_note, kLockNoteAfter), true);
}  // namespace

int64_t lock_library(const std::string& dir, bool exclusive, bool make) {
    // Said in the log whatever the step captures (a quiet open): the wait
    // is this run's, not the data set's.
    const auto waiting = [&dir] { session().log().issue_values(msgid::kWaitingForLibrary, {text_value(dir)}); };
    // The waiting callback is handed to the platform with the current delay, so
    // set_lock_note_after changes it for later locks.
    return platform::lock_library(dir, exclusive, g_lock_note_after, waiting, make);
}

std::string lock_error() {
    // The platform's own lock failure text is preferred. The general last error text is used only
    // when the platform has none.
    std::string why = platform::lock_failure();
    return why.empty() ? platform::last_error_text() : why;
}

void set_lock_note_after(std::chrono::milliseconds after) {
    // A zero or negative delay restores the 3000 ms default. The reader note is re-registered so
    // both waits use the same delay.
    g_lock_note_after = after.count() > 0 ? after : kLockNoteAfter;
    platform::set_wait_note(&reader_wait_note, g_lock_note_after);
}

std::string upper_text(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = upc(c);
    return r;
}

std::string lower_text(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = lowc(c);
    return r;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

State& state() {
    // There is one State per session, made on first use and kept in the map until the session's
    // end callback erases it.
    auto& m = states();
    auto it = m.find(&session());
    if (it == m.end()) it = m.emplace(&session(), std::make_unique<State>()).first;
    return *it->second;
}

Scope& current_scope() {
    State& st = state();
    StepState* step = session().step();
    // Outside a step every handle belongs to the session scope.
    if (step == nullptr) return st.session_scope;
    // step_owner is compared with the current step, so the end-of-step callback is registered once
    // per step. The callback ends the step scope with the step's return code and clears
    // step_owner, so the next step registers its own.
    if (st.step_owner != step) {
        st.step_owner = step;
        step->at_end.push_back([] {
            State& s = state();
            StepState* cur = session().step();
            end_scope(s.step_scope, cur != nullptr ? cur->rc : 0);
            s.step_owner = nullptr;
        });
    }
    return st.step_scope;
}

void raise_kernel_rc(int32_t rc) {
    // Return codes only ever rise. Inside a step the step keeps the highest, and outside one the
    // state keeps it until finish_open_data_sets folds it in and resets it.
    if (StepState* step = session().step()) {
        step->kernel_rc = std::max(step->kernel_rc, rc);
    } else {
        state().kernel_rc = std::max(state().kernel_rc, rc);
    }
}

std::string library_dir(std::string_view libref) {
    const std::string lib = upper_text(trim_blanks(libref));
    Session& s = session();
    // A blank libref looks up WORK. An unassigned WORK falls back to the session's work directory,
    // or "." when that is empty. Any other unassigned libref yields an empty string, which open
    // reports as unassigned.
    auto it = s.libraries.find(lib.empty() ? std::string("WORK") : lib);
    if (it != s.libraries.end()) return it->second;
    if (lib.empty() || lib == "WORK") return s.work_dir.empty() ? std::string(".") : s.work_dir;
    return {};
}

void apply_paths(DataSet& d) {
    d.host.flags = static_cast<uint8_t>((d.paths.generic_read ? kDsFlagGenericRead : 0) |
                                        (d.paths.always_status ? kDsFlagAlwaysStatus : 0));
    // Only cursors in the current scope are updated, and freed cursors are skipped.
    for (auto& c : current_scope().cursors) {
        if (c->data_set != &d || c->freed) continue;
        c->host.flags = d.paths.fast_moves ? (c->writer ? kCursorFlagFastWrite : kCursorFlagFastRead) : 0;
    }
}

Cursor* new_cursor(DataSet& d, bool writer, int32_t capacity) {
    auto c = std::make_unique<Cursor>();
    // The host structure points back at its kernel object. move_ref points at the cursor's own
    // move field, which stays put because the cursor lives on the heap behind the unique_ptr.
    c->host.kernel_object = c.get();
    c->host.magic = kCursorMagic;
    c->host.source = &d.host;
    c->host.move = &move_routine;
    c->host.move_ref = &c->host.move;
    c->host.flags = d.paths.fast_moves ? (writer ? kCursorFlagFastWrite : kCursorFlagFastRead) : 0;
    c->data_set = &d;
    c->writer = writer;
    c->capacity = capacity;
    Cursor* p = c.get();
    // The current scope owns the cursor. The returned pointer is valid until that scope erases it.
    current_scope().cursors.push_back(std::move(c));
    return p;
}

DataSet* new_data_set(Mode mode, const std::string& lib, const std::string& member, const std::string& dir) {
    auto d = std::make_unique<DataSet>();
    d->host.kernel_object = d.get();
    d->host.magic = kDataSetMagic;
    d->host.routines = &kRoutines;
    d->mode = mode;
    d->libref = lib;
    d->member = member;
    d->full_name = lib + "." + member;
    d->dir = dir;
    const std::string lower = lower_text(member);
    // Both file paths are resolved once, at creation, through the same case-insensitive lookup.
    // The data set copies the session's default paths.
    d->csv_path = member_file(dir, lower, ".csv");
    d->schema_path = member_file(dir, lower, ".schema.json");
    d->paths = state().defaults;
    apply_paths(*d);
    DataSet* p = d.get();
    current_scope().sets.push_back(std::move(d));
    return p;
}

HostDataSet* open(std::string_view libref_in, std::string_view member_in, Mode mode, int32_t* status) {
    int32_t st = 0;
    auto fail = [&](int32_t s) -> HostDataSet* {
        if (status != nullptr) *status = s;
        return nullptr;
    };
    const std::string_view lib_t = trim_blanks(libref_in);
    const std::string_view mem_t = trim_blanks(member_in);
    // A blank member fails without a message, unlike a badly formed one.
    if (mem_t.empty()) return fail(kStatusBadName);
    if (!lib_t.empty() && !valid_name(lib_t, 8)) {
        issue(msgid::kInvalidName, {text_value(lib_t), text_value("library"),
                  text_value("use 1 to 8 letters, digits or underscores, not starting with a digit")});
        return fail(kStatusBadName);
    }
    if (!valid_name(mem_t, 32)) {
        issue(msgid::kInvalidName, {text_value(mem_t), text_value("data set"),
                  text_value("use 1 to 32 letters, digits or underscores, not starting with a digit")});
        return fail(kStatusBadName);
    }
    // Names are stored in upper case, and a blank libref means WORK.
    const std::string lib = lib_t.empty() ? std::string("WORK") : upper_text(lib_t);
    const std::string member = upper_text(mem_t);
    const std::string dir = library_dir(lib);
    if (dir.empty()) {
        issue(msgid::kLibraryUnassigned, {text_value(lib)});
        return fail(kStatusNotFound);
    }
    std::error_code ec;
    if (!fs::is_directory(platform::path_of(dir), ec)) {
        issue(msgid::kLibraryNotDirectory, {text_value(lib), text_value(dir)});
        return fail(kStatusNotFound);
    }
    if (mode == Mode::Output) {
        // One member of one folder, whatever libref, link or second mount
        // names the folder (as the library locks know it).
        const std::string target = member_file(dir, lower_text(member), ".csv");
        platform::FileIdentity folder;
        // When both folders' identities are known, they are compared, which catches links and
        // second mounts. If either is unknown, the comparison falls back to the resolved CSV
        // paths. An open output for the same member in the current scope refuses the new one.
        const bool known = platform::file_identity(dir, folder);
        for (const auto& other : current_scope().sets) {
            if (!other->open || other->mode != Mode::Output) continue;
            platform::FileIdentity other_folder;
            const bool same = known && platform::file_identity(other->dir, other_folder)
                                  ? other_folder == folder && other->member == member
                                  : other->csv_path == target;
            if (!same) continue;
            if (other->libref == lib) issue(msgid::kOutputTwice, {text_value(lib + "." + member)});
            else issue(msgid::kOutputTwiceOtherName, {text_value(lib + "." + member), text_value(other->full_name)});
            return fail(kStatusInUse);
        }
    }
    DataSet* d = new_data_set(mode, lib, member, dir);
    // An input that fails to open is closed and retired, so its handle stays recognisable as
    // closed instead of vanishing.
    if (mode == Mode::Input && !open_input(*d, st)) {
        d->open = false;
        d->reader.close();
        retire(*d);
        return fail(st);
    }
    if (status != nullptr) *status = 0;
    return &d->host;
}

HostDataSet* open_name(std::string_view name, Mode mode, int32_t* status) {
    const auto dot = name.find('.');
    // With no dot, the whole name is a member of the default library.
    if (dot == std::string_view::npos) return open({}, name, mode, status);
    // A dot with nothing before it, or a second dot, is no LIBREF.MEMBER
    // (`../outside/secret`): the message quotes the name as written.
    if (trim_blanks(name.substr(0, dot)).empty() || name.find('.', dot + 1) != std::string_view::npos) {
        std::string written(1, '"');
        written.append(trim_blanks(name));
        written.push_back('"');
        issue(msgid::kInvalidName, {text_value(written), text_value("data set"),
                  text_value("write MEMBER or LIBREF.MEMBER, of letters, digits and underscores, not starting with a digit")});
        if (status != nullptr) *status = kStatusBadName;
        return nullptr;
    }
    return open(name.substr(0, dot), name.substr(dot + 1), mode, status);
}

// Closed handles keep their object (and their descriptors) for a while, so
// that a late call is refused rather than reaching freed memory; a step that
// opens and closes data sets over and over keeps only the latest ones.
constexpr std::size_t kClosedKept = 4096;

void retire(DataSet& d) {
    d.cur_rec = d.ahead_rec = nullptr;
    // Swapping with empty vectors releases the buffers' memory, not just their contents.
    for (auto& b : d.row_buffers) std::vector<uint8_t>().swap(b);
    std::vector<uint8_t>().swap(d.group_rec);
    std::vector<int64_t>().swap(d.row_offsets);
    std::vector<int64_t>().swap(d.row_lines);
    d.indexed = false;
    // The step scope is searched before the session scope. A data set found in neither is left
    // alone.
    for (Scope* scope : {&state().step_scope, &state().session_scope}) {
        auto it = std::find_if(scope->sets.begin(), scope->sets.end(), [&](const auto& p) { return p.get() == &d; });
        if (it == scope->sets.end()) continue;
        scope->closed.push_back(&d);
        // Past 4096 closed sets, the oldest is dropped. Its cursors are marked freed and erased,
        // and the data set itself is destroyed with its entry in sets.
        if (scope->closed.size() > kClosedKept) {
            DataSet* old = scope->closed.front();
            scope->closed.erase(scope->closed.begin());
            for (auto& c : scope->cursors)
                if (c->data_set == old) c->freed = true;
            std::erase_if(scope->cursors, [&](const auto& c) { return c->data_set == old; });
            std::erase_if(scope->sets, [&](const auto& p) { return p.get() == old; });
        }
        return;
    }
}

int32_t close(HostDataSet* handle) {
    DataSet* d = from_handle(handle);
    if (d == nullptr) return kStatusNoHandle;
    // Closing an already closed handle succeeds with nothing done.
    if (!d->open) return 0;
    close_data_set(*d, 0);
    // Within a step an output waits for the step's end; outside one it is
    // committed now.
    Scope& scope = scope_of(*d);
    // Only inputs are retired here. Outputs stay in their scope's sets so the commit at step end
    // can still find them.
    if (d->mode == Mode::Output && &scope == &state().session_scope) commit_prepared(scope, state().kernel_rc);
    const int32_t st = d->failed ? kStatusIo : 0;
    if (d->mode == Mode::Input) retire(*d);
    return st;
}

void end_scope(Scope& scope, int32_t rc) {
    // Scratch files close first, then every input, then every output. After that the prepared
    // outputs are committed with rc, and only then are the scope's objects destroyed.
    for (auto& f : scope.files) close_scratch(f.get());
    for (auto& d : scope.sets)
        if (d->mode == Mode::Input) close_data_set(*d, rc);
    for (auto& d : scope.sets)
        if (d->mode == Mode::Output) close_data_set(*d, rc);
    commit_prepared(scope, rc);
    scope.files.clear();
    scope.cursors.clear();
    scope.closed.clear();
    scope.sets.clear();
}

void finish_open_data_sets(int32_t rc) {
    State& s = state();
    // The higher of rc and the session's accumulated kernel return code decides the commit. The
    // accumulated code is reset afterwards.
    end_scope(s.session_scope, std::max(rc, s.kernel_rc));
    s.kernel_rc = 0;
}

int32_t set_by(HostDataSet* handle, const int32_t* vars, int32_t count, bool notsorted) {
    DataSet* d = from_handle(handle);
    if (d == nullptr || !d->open || d->mode != Mode::Input) return kStatusNoHandle;
    std::vector<ByVar> by;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = vars[i];
        // The column numbers are 1-based, and a negative number means descending. Negating in 64
        // bits keeps the most negative int32 from overflowing. For example, -2 selects column
        // index 1, descending.
        const int64_t a = v < 0 ? -int64_t{v} : v;
        // A zero or out-of-range column fails before anything changes, leaving the previous BY
        // list in place.
        if (a < 1 || a > static_cast<int64_t>(d->schema.columns.size())) return kStatusBadVar;
        by.push_back(ByVar{static_cast<int32_t>(a - 1), v < 0});
    }
    d->by = std::move(by);
    d->notsorted = notsorted;
    // Clearing the group count and the started flag restarts grouping from the next read.
    d->groups_returned = 0;
    d->started = false;
    return 0;
}

int32_t set_notsorted(HostDataSet* handle, bool notsorted) {
    DataSet* d = from_handle(handle);
    // Unlike set_by, this accepts a handle whether or not it is open.
    if (d == nullptr) return kStatusNoHandle;
    d->notsorted = notsorted;
    return 0;
}

void set_paths(HostDataSet* handle, const Paths& paths) {
    DataSet* d = from_handle(handle);
    if (d == nullptr) return;
    d->paths = paths;
    apply_paths(*d);
}

void set_default_paths(const Paths& paths) { state().defaults = paths; }

void set_group_cache_bytes(HostDataSet* handle, std::size_t bytes) {
    // An unknown handle is ignored.
    if (DataSet* d = from_handle(handle)) d->cache.bound = bytes;
}

}  // namespace dataset

void install_dataset_services(Session& s) {
    using namespace dataset;
    // The table and scratch services are installed before the end-of-session callback is
    // registered.
    install_table_services(s);
    install_scratch_services(s);
    // The states are made before the session is, so that they outlive it
    // even when the session is a static object itself (destroyed at exit,
    // in the reverse order of construction).
    (void)states();
    Session* owner = &s;
    s.at_session_end.push_back([owner] {
        auto& m = states();
        auto it = m.find(owner);
        // A session that never made a State has nothing to end.
        if (it == m.end()) return;
        // Any scope still open at session end is ended with the kernel error code, step scope
        // before session scope, and then the state is erased.
        end_scope(it->second->step_scope, host::kRcKernelError);
        end_scope(it->second->session_scope, host::kRcKernelError);
        m.erase(it);
    });
}

}  // namespace qor::kernel
