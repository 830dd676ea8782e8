// Committing outputs. An output is written to temporary files of its
// library (named as temp_names.h says): the CSV `.NAME.csv.tmp.PID-TOKEN`
// and its sidecar `...TOKEN.schema`.
// When the step ends below 1000 every output it wrote is switched in under
// an exclusive lock on each library involved:
//
//   1. the step's journal is published beside each output as
//      `.NAME.csv.commit` (written to `...TOKEN.journal`, put on disk and
//      renamed), every copy before the first switch. It names every output
//      of the step, with its library's folder (identity and name), its
//      temporary files and the backups of its old files;
//   2. each output's old CSV and sidecar get a second name (`...TOKEN.old`,
//      `...TOKEN.schema.old`; a hard link where the file system has them), and
//      each library's folder is put on disk;
//   3. each output's temporary CSV, then its temporary sidecar, are renamed
//      over the data set's files, and each folder is put on disk again.
//
// Once every output is switched, the backups and the journal's copies go.
// A failure of any step marks every copy "back" and puts back the old files
// of every output; where a file cannot be put back, every temporary file and
// copy stays, so that the next settle still goes back.
//
// A journal left behind by a process that died is settled as one by the
// next process that opens any output of the step or writes
// into a library of it, under the exclusive locks of all the step's
// libraries: forward (the backups go) only when no copy says "back" and
// every output whose copy is still there was switched (no temporary file
// of it is left), else back for every such output. An output whose copy is
// gone, or holds another step's journal, was settled already. Readers open
// a pair under a shared lock of its library, so they never see a commit
// half done; a reader that cannot settle a step (a folder it may not
// write) reads its outputs only when the step would go forward.
//
// A library is known by its folder's identity (device and inode), not by
// the name it was reached by, so that it is locked once; the journal
// records each library so, with its name only as a hint of where to find
// it. A copy is followed only when it is a regular file no larger than any
// journal a step writes, every name in it is one the writer makes for its
// output's member, no output is listed twice, and the folder it lies in is
// (by identity) the library of its output; the step's other libraries must
// be found at their names with their identities, else no output of the
// step is read. A copy in a folder that none of the step's libraries is (a
// copied folder) is settled within that folder alone, by the same rule,
// going forward only where the step wrote into no other library. In a
// shared folder where only a file's owner may replace or remove it, a copy
// acts only on the files its own owner could have replaced. Any other copy
// is left alone, said so, and replaced by the next write of its member.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "kernel/dataset/state.h"
#include "kernel/dataset/temp_names.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel::dataset {

namespace fs = std::filesystem;

namespace {

bool present(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(platform::path_of(path), ec));
}

std::string in_dir(const std::string& dir, const std::string& name) {
    return platform::utf8_of(platform::path_of(dir) / platform::path_of(name));
}

std::string file_name(const std::string& path) { return platform::utf8_of(platform::path_of(path).filename()); }
std::string dir_of(const std::string& path) { return platform::utf8_of(platform::path_of(path).parent_path()); }

// The journal's copy beside the data set whose CSV is csv_path.
std::string journal_of(const std::string& csv_path) {
    const fs::path p = platform::path_of(csv_path);
    std::string name(1, '.');
    name.append(platform::utf8_of(p.filename()));
    name.append(".commit");
    return platform::utf8_of(p.parent_path() / platform::path_of(name));
}

constexpr const char* kJournalHeader = "qor commit 3";
// Journals that earlier versions wrote, read too (under the same rules): a
// step's journal naming its libraries by path only, and the journal of one
// data set, read as a step of that one output.
constexpr const char* kPathsHeader = "qor commit 2";
constexpr const char* kOneOutputHeader = "qor commit 1";
// No step writes a journal larger than this (write_journal refuses one), so
// a larger copy is none of ours and is not read.
constexpr int64_t kMaxJournalBytes = int64_t{16} << 20;
// A copy's step and direction are on its first lines, within this many
// bytes: what is read of the copies beside the other outputs of a step.
constexpr int64_t kJournalHeadBytes = 4096;

// What a step's journal says, with the names made into paths.
struct Journal {
    std::string step;   // tells one step's journal from another's
    bool back = false;  // the old files are being put back
    struct File {
        std::string target, temp, backup;  // backup empty: there was no old file
    };
    struct Output {
        std::string dir;      // the library's folder, where it is found now
        File csv, schema;
        std::string copy;     // the journal's copy beside it
        // The library as the step knew it: its folder's identity (when
        // known) and the name it had, only a hint of where to find it.
        platform::FileIdentity library;
        bool identified = false;
        std::string hint;
    };
    std::vector<Output> outputs;
};

// A folder's name on a line of its own: '%' and line ends as %XX.
std::string escaped(const std::string& s) {
    std::string t;
    for (const char c : s) {
        if (c == '%') t += "%25";
        else if (c == '\n') t += "%0A";
        else if (c == '\r') t += "%0D";
        else t += c;
    }
    return t;
}

bool unescaped(const std::string& s, std::string& t) {
    t.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            t += s[i];
            continue;
        }
        const std::string code = s.substr(i + 1, 2);
        if (code == "25") t += '%';
        else if (code == "0A") t += '\n';
        else if (code == "0D") t += '\r';
        else return false;
        i += 2;
    }
    return true;
}

std::string journal_text(const Journal& j) {
    std::string t = std::string(kJournalHeader) + "\nstep " + j.step + "\n" + (j.back ? "back" : "forward") + "\n";
    for (const Journal::Output& o : j.outputs) {
        t += "output " + std::to_string(o.library.device) + " " + std::to_string(o.library.index) + " " + escaped(o.dir) + "\n";
        for (const Journal::File* f : {&o.csv, &o.schema})
            t += file_name(f->target) + " " + file_name(f->temp) + " " + (f->backup.empty() ? "-" : file_name(f->backup)) + "\n";
    }
    return t + "end\n";
}

// A file name a journal may hold: one of its library's, no folder in it.
bool plain_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\\') == std::string::npos;
}

// An output's files in the folder `dir`.
void place(Journal::Output& o, const std::string& dir) {
    o.dir = dir;
    for (Journal::File* f : {&o.csv, &o.schema}) {
        f->target = in_dir(dir, file_name(f->target));
        f->temp = in_dir(dir, file_name(f->temp));
        if (!f->backup.empty()) f->backup = in_dir(dir, file_name(f->backup));
    }
    o.copy = journal_of(o.csv.target);
}

bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether an output's names are those the writer makes for one data set:
// MEMBER.csv and MEMBER.schema.json (a member name in any case), a
// temporary CSV of MEMBER.csv (either form temp_names.h tells) and its
// sidecar, and each one's backup, its temporary name with its ending.
bool writer_names(const Journal::Output& o) {
    constexpr std::size_t kMaxMember = 32;
    const std::string csv = file_name(o.csv.target);
    const std::string lower = lower_text(csv);
    const std::string_view ending = ".csv";
    if (lower.size() <= ending.size() || lower.compare(lower.size() - ending.size(), ending.size(), ending) != 0) return false;
    const std::string member = lower.substr(0, lower.size() - ending.size());
    if (member.size() > kMaxMember || (member[0] >= '0' && member[0] <= '9') ||
        !std::all_of(member.begin(), member.end(), name_char))
        return false;
    if (lower_text(file_name(o.schema.target)) != member + ".schema.json") return false;
    const std::string temp = file_name(o.csv.temp);
    if (!temp_names::is_temp_of(temp, csv)) return false;
    if (file_name(o.schema.temp) != temp + std::string(temp_names::kSidecar)) return false;
    for (const Journal::File* f : {&o.csv, &o.schema})
        if (!f->backup.empty() && file_name(f->backup) != file_name(f->temp) + std::string(temp_names::kBackup)) return false;
    return true;
}

// Reads an output's two file lines, its files in the folder `dir`.
bool read_files(std::istream& in, const std::string& dir, Journal::Output& o) {
    o.dir = dir;
    for (Journal::File* f : {&o.csv, &o.schema}) {
        std::string line, target, temp, backup, more;
        if (!std::getline(in, line)) return false;
        std::istringstream words(line);
        if (!(words >> target >> temp >> backup) || (words >> more)) return false;
        if (!plain_name(target) || !plain_name(temp) || (backup != "-" && !plain_name(backup))) return false;
        f->target = in_dir(dir, target);
        f->temp = in_dir(dir, temp);
        f->backup = backup == "-" ? std::string() : in_dir(dir, backup);
    }
    o.copy = journal_of(o.csv.target);
    return true;
}

// A journal's text, as the copy at `path` holds it. False when it is not a
// journal the writer makes.
bool parse_journal(const std::string& text, const std::string& path, Journal& j) {
    j = Journal{};
    std::istringstream in(text);
    std::string header, line;
    if (!std::getline(in, header)) return false;
    const bool paths_only = header == kPathsHeader;
    if (header == kOneOutputHeader) {
        if (!std::getline(in, line) || (line != "back" && line != "forward")) return false;
        j.back = line == "back";
        j.step = "one " + path;
        Journal::Output& o = j.outputs.emplace_back();
        o.hint = dir_of(path);
        return read_files(in, o.hint, o) && writer_names(o) && !std::getline(in, line);
    }
    if ((header != kJournalHeader && !paths_only) || !std::getline(in, line) || line.rfind("step ", 0) != 0) return false;
    j.step = line.substr(5);
    if (!std::getline(in, line) || (line != "back" && line != "forward")) return false;
    j.back = line == "back";
    while (std::getline(in, line)) {
        if (line == "end") return !j.outputs.empty() && !std::getline(in, line);
        if (line.rfind("output ", 0) != 0) return false;
        Journal::Output& o = j.outputs.emplace_back();
        std::string_view rest = std::string_view(line).substr(7);
        if (!paths_only) {
            // The folder's identity, then its name.
            for (uint64_t* part : {&o.library.device, &o.library.index}) {
                std::size_t n = 0;
                uint64_t v = 0;
                while (n < rest.size() && n < 20 && rest[n] >= '0' && rest[n] <= '9') v = v * 10 + static_cast<uint64_t>(rest[n++] - '0');
                if (n == 0 || n >= rest.size() || rest[n] != ' ') return false;
                *part = v;
                rest.remove_prefix(n + 1);
            }
            o.identified = true;
        }
        if (!unescaped(std::string(rest), o.hint) || o.hint.empty()) return false;
        if (!read_files(in, o.hint, o) || !writer_names(o)) return false;
    }
    return false;  // cut short
}

// What is at the name of a journal's copy.
enum class Copy { Missing, Journal, NotFile, Unreadable, Stray };

// Up to `limit` bytes of the regular file at `path`, and one more where the
// file is longer.
Copy read_plain(const std::string& path, int64_t limit, std::string& text, std::string& why) {
    text.clear();
    int fd = -1;
    switch (platform::open_plain(path, fd)) {
        case platform::Plain::Missing: return Copy::Missing;
        case platform::Plain::NotFile: why = path + " is not a regular file"; return Copy::NotFile;
        case platform::Plain::Failed: why = path + " cannot be read: " + platform::last_error_text(); return Copy::Unreadable;
        case platform::Plain::File: break;
    }
    const int64_t size = platform::file_size(fd);
    const int64_t want = (size >= 0 && size < limit ? size : limit) + 1;
    text.resize(static_cast<std::size_t>(want));
    int64_t got = 0;
    while (got < want) {
        const int64_t n = platform::read(fd, text.data() + got, want - got);
        if (n < 0) {
            why = path + " cannot be read: " + platform::last_error_text();
            platform::close(fd);
            return Copy::Unreadable;
        }
        if (n == 0) break;
        got += n;
    }
    platform::close(fd);
    text.resize(static_cast<std::size_t>(got));
    return Copy::Journal;
}

// Reads the journal copy at `path`, once: Journal with the names in the
// folders its lines name; Stray (with the reason) when it is none the
// writer makes.
Copy read_copy(const std::string& path, Journal& j, std::string& why) {
    std::string text;
    const Copy c = read_plain(path, kMaxJournalBytes, text, why);
    if (c != Copy::Journal) return c;
    if (static_cast<int64_t>(text.size()) > kMaxJournalBytes) {
        why = "it is larger than any journal a step writes";
        return Copy::Stray;
    }
    if (!parse_journal(text, path, j)) {
        why = "it is not a journal of a step, or names files no step writes";
        return Copy::Stray;
    }
    return Copy::Journal;
}

// The step a copy holds and its direction, from its first lines only.
Copy read_head(const std::string& path, std::string& step, bool& back, std::string& why) {
    std::string text;
    const Copy c = read_plain(path, kJournalHeadBytes, text, why);
    if (c != Copy::Journal) return c;
    std::istringstream in(text);
    std::string header, line;
    std::getline(in, header);
    if (header == kOneOutputHeader) {
        step = "one " + path;
    } else if ((header == kJournalHeader || header == kPathsHeader) && std::getline(in, line) && line.rfind("step ", 0) == 0) {
        step = line.substr(5);
    } else {
        return Copy::Stray;
    }
    if (!std::getline(in, line) || (line != "back" && line != "forward")) return Copy::Stray;
    back = line == "back";
    return Copy::Journal;
}

// Writes a journal's copy: to `scratch`, on disk, then renamed to `path`.
bool write_journal(const Journal& j, const std::string& scratch, const std::string& path, std::string& why) {
    const std::string text = journal_text(j);
    if (static_cast<int64_t>(text.size()) > kMaxJournalBytes) {
        why = "its step's journal would be larger than " + std::to_string(kMaxJournalBytes) + " bytes (too many outputs)";
        return false;
    }
    // Left by a process that died while it wrote it.
    if (present(scratch)) platform::remove_file(scratch);
    std::FILE* f = platform::create_exclusive(scratch);
    if (f == nullptr) {
        why = platform::last_error_text();
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && platform::sync_file(f);
    if (!ok) why = platform::last_error_text();
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = platform::last_error_text();
    }
    if (ok && !platform::replace_file(scratch, path)) {
        ok = false;
        why = platform::last_error_text();
    }
    if (!ok) platform::remove_file(scratch);
    return ok;
}

// Whether two names are known to reach one file.
bool same_file(const std::string& a, const std::string& b) {
    platform::FileIdentity x, y;
    return platform::file_identity(a, x) && platform::file_identity(b, y) && x == y;
}

// Puts back an output's old files (or none where there were none): the CSV
// first, and its sidecar only once the CSV is back, so that a CSV that
// cannot go back keeps the sidecar it was written with rather than get the
// old one; can be run again after it stopped part way. False with the
// reason when a file could not be put back (its backup stays, and so do the
// temporary files, so that a later settle still goes back).
bool put_back(const Journal::Output& o, std::string& why) {
    for (const Journal::File* f : {&o.csv, &o.schema}) {
        bool ok = true;
        if (!f->backup.empty()) {
            if (present(f->backup)) {
                // Never replaced (its switch failed, as on a file another
                // program holds open): the old file is in place, its second
                // name goes.
                if (same_file(f->backup, f->target)) platform::remove_file(f->backup);
                else if (!platform::replace_file(f->backup, f->target)) ok = false;
                // A second name of the file that is still there: the rename did nothing.
                else if (present(f->backup)) platform::remove_file(f->backup);
            }
        } else if (!present(f->temp) && present(f->target)) {
            // The new file went in where there was none.
            if (!platform::remove_file(f->target)) ok = false;
        }
        if (!ok) {
            why = platform::last_error_text();
            return false;
        }
    }
    return true;
}

void remove_temporaries(const Journal::Output& o) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        if (present(f->temp)) platform::remove_file(f->temp);
}

// Puts back an output's old files, then removes its temporary files; false
// with the reason when a file could not be put back (the temporary files
// then stay).
bool undo(const Journal::Output& o, std::string& why) {
    if (!put_back(o, why)) return false;
    remove_temporaries(o);
    return true;
}

// An output's new pair is complete: the backups go.
void forward(const Journal::Output& o) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        if (!f->backup.empty() && present(f->backup)) platform::remove_file(f->backup);
}

// Whether a name is known to be free: not when its folder cannot be searched.
bool absent(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(platform::path_of(path), ec).type() == fs::file_type::not_found;
}

// Whether both new files of an output are known to have gone in.
bool switched(const Journal::Output& o) { return absent(o.csv.temp) && absent(o.schema.temp); }

// The exclusive locks of a set of libraries, taken in the order of their
// folders' identities (the same in every process, so that two processes
// never wait for each other), each folder once whatever its name.
class Locks {
public:
    Locks() = default;
    Locks(const Locks&) = delete;
    Locks& operator=(const Locks&) = delete;
    ~Locks() { release(); }

    // Takes the locks of `dirs`; false (none held) with the reason.
    bool take(const std::vector<std::string>& dirs, std::string& why) {
        release();
        std::vector<std::pair<platform::FileIdentity, std::string>> order;
        for (const std::string& dir : dirs) {
            platform::FileIdentity id;
            if (!platform::file_identity(dir, id)) {
                why = "its library " + dir + " cannot be found: " + platform::last_error_text();
                return false;
            }
            order.emplace_back(id, dir);
        }
        std::sort(order.begin(), order.end());
        for (const auto& [id, dir] : order) {
            if (!held_.empty() && held_.back().first == id) continue;
            const int64_t lock = platform::lock_library(dir, true);
            if (lock < 0) {
                why = "its library " + dir + " cannot be locked: " + platform::last_error_text();
                release();
                return false;
            }
            held_.emplace_back(id, lock);
        }
        return true;
    }
    bool empty() const { return held_.empty(); }
    // Whether the library `dir` is one of those held.
    bool hold(const std::string& dir) const {
        platform::FileIdentity id;
        if (!platform::file_identity(dir, id)) return false;
        return std::any_of(held_.begin(), held_.end(), [&id](const auto& h) { return h.first == id; });
    }
    void release() {
        for (const auto& h : held_) platform::unlock_library(h.second);
        held_.clear();
    }

private:
    std::vector<std::pair<platform::FileIdentity, int64_t>> held_;
};

// Whether the writer of the copy at `copy` could itself have replaced or
// removed each file of output `o` that a settle may act on. In a shared
// folder where only a file's owner may do so, a copy planted by one user
// must not have another user's process replace or remove that user's data.
bool writer_may_act(const std::string& copy, const Journal::Output& o) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        for (const std::string* p : {&f->target, &f->temp, &f->backup})
            if (!p->empty() && present(*p) && !platform::owner_could_replace(copy, *p)) return false;
    return true;
}

// How the copy of a journal is followed.
enum class Trust {
    Gone,         // no copy (settled meanwhile)
    Own,          // found in the library of its output: its step is settled in all its libraries
    Copied,       // found in a folder none of its libraries is (a copy of one): settled within it
    Stray,        // not a journal of a commit into its folder: left alone
    NotFile,      // no regular file: left alone
    Unreachable,  // a library of its step cannot be reached
    Failed,       // cannot be read
};

// A journal's copy as it is followed.
struct Followed {
    Journal whole;  // as the copy says, each library's identity told
    Journal j;      // the outputs to settle, in the folders where they are now
    bool copied = false;
    // Copied: the step also wrote into libraries the folder cannot reach,
    // or the folder may be a copy of more than one of its libraries.
    bool others = false, ambiguous = false;
    std::string library;  // Unreachable: the library
};

// Whether the outputs whose copy is at `path` are files its writer could
// act on; else (with the reason) the copy is not followed.
bool written_by_owner(const Followed& f, const std::string& path, std::string& why) {
    for (const Journal::Output& o : f.j.outputs) {
        if (o.copy != path || writer_may_act(path, o)) continue;
        why = "its owner could not replace or remove the files of " + file_name(o.csv.target) + " in this shared folder";
        return false;
    }
    return true;
}

// Reads the copy at `path` (once) and finds its step's outputs: the copy is
// followed only as the journal of a step that wrote into the folder where
// it lies, by that folder's identity whatever its name now, and acts on
// nothing but files of that step's own names.
Trust follow(const std::string& path, Followed& f, std::string& why) {
    f = Followed{};
    switch (read_copy(path, f.whole, why)) {
        case Copy::Missing: return Trust::Gone;
        case Copy::NotFile: return Trust::NotFile;
        case Copy::Unreadable: return Trust::Failed;
        case Copy::Stray: return Trust::Stray;
        case Copy::Journal: break;
    }
    const std::string folder = dir_of(path);
    platform::FileIdentity here;
    if (!platform::file_identity(folder, here)) {
        why = "its folder " + folder + " cannot be found: " + platform::last_error_text();
        return Trust::Failed;
    }
    // The folders as they are now, each told once.
    std::map<std::string, std::pair<bool, platform::FileIdentity>> now;
    const auto identity_now = [&now](const std::string& dir, platform::FileIdentity& id) {
        auto it = now.find(dir);
        if (it == now.end()) {
            platform::FileIdentity told;
            const bool ok = platform::file_identity(dir, told);
            it = now.emplace(dir, std::make_pair(ok, told)).first;
        }
        id = it->second.second;
        return it->second.first;
    };
    // Journals of earlier versions name their libraries by path only.
    for (Journal::Output& o : f.whole.outputs)
        if (!o.identified) o.identified = identity_now(o.hint, o.library);
    // One library's output: by identity, or by name where none is known.
    using Key = std::tuple<bool, platform::FileIdentity, std::string>;
    const auto library_of = [](const Journal::Output& o) {
        return Key{o.identified, o.identified ? o.library : platform::FileIdentity{}, o.identified ? std::string() : o.hint};
    };
    {
        std::vector<std::pair<Key, std::string>> members;
        members.reserve(f.whole.outputs.size());
        for (const Journal::Output& o : f.whole.outputs) members.emplace_back(library_of(o), lower_text(file_name(o.csv.target)));
        std::sort(members.begin(), members.end());
        const auto twice = std::adjacent_find(members.begin(), members.end());
        if (twice != members.end()) {
            why = "it lists the data set " + twice->second + " more than once";
            return Trust::Stray;
        }
    }
    const std::string name = file_name(path);
    std::vector<Key> mine;  // the libraries of the outputs whose copy this is
    bool own = false;
    for (const Journal::Output& o : f.whole.outputs) {
        if ("." + file_name(o.csv.target) + ".commit" != name) continue;
        mine.push_back(library_of(o));
        own = own || (o.identified && o.library == here);
    }
    if (mine.empty()) {
        why = "it does not name the data set beside it";
        return Trust::Stray;
    }
    f.j.step = f.whole.step;
    f.j.back = f.whole.back;
    if (own) {
        for (const Journal::Output& o : f.whole.outputs) {
            Journal::Output& p = f.j.outputs.emplace_back(o);
            platform::FileIdentity id;
            if (o.identified && o.library == here) {
                place(p, folder);
            } else if (o.identified && identity_now(o.hint, id) && id == o.library) {
                place(p, o.hint);
            } else {
                f.library = o.hint;
                why = "its library " + o.hint + " cannot be reached: it was moved, removed or unmounted, or is another folder now";
                return Trust::Unreachable;
            }
        }
        if (!written_by_owner(f, path, why)) return Trust::Stray;
        return Trust::Own;
    }
    for (const Journal::Output& o : f.whole.outputs) {
        if (o.identified && o.library == here) {
            why = "the data set it names beside it is one of another library of its step";
            return Trust::Stray;
        }
    }
    // A copy of a library (or the library moved, while its old name is
    // another folder now): its own outputs, in this folder, and no other.
    std::sort(mine.begin(), mine.end());
    f.copied = true;
    f.ambiguous = std::adjacent_find(mine.begin(), mine.end(), std::not_equal_to<>()) != mine.end();
    for (const Journal::Output& o : f.whole.outputs) {
        if (!std::binary_search(mine.begin(), mine.end(), library_of(o))) {
            f.others = true;
            continue;
        }
        place(f.j.outputs.emplace_back(o), folder);
    }
    if (!written_by_owner(f, path, why)) return Trust::Stray;
    return Trust::Copied;
}

std::vector<std::string> libraries_of(const Journal& j) {
    std::vector<std::string> dirs;
    for (const Journal::Output& o : j.outputs) dirs.push_back(o.dir);
    return dirs;
}

// The outputs of step `j` still to settle (whose copy is there and holds
// this step's journal), and whether the step goes back. The copy at `read`
// is the one `j` was read from; of the others only the first lines are
// read. False (with the reason) when a copy cannot be read.
bool open_outputs(const Journal& j, const std::string& read, std::vector<const Journal::Output*>& open,
                  std::vector<bool>& marked_back, bool& back, std::string& why) {
    open.clear();
    marked_back.clear();
    back = false;
    for (const Journal::Output& o : j.outputs) {
        bool said_back = j.back;
        if (o.copy != read) {
            std::string step;
            const Copy c = read_head(o.copy, step, said_back, why);
            if (c == Copy::Unreadable) return false;
            // Gone, or not this step's: settled already. One that its
            // owner could not act on is none of the step's either.
            if (c != Copy::Journal || step != j.step || !writer_may_act(o.copy, o)) continue;
        }
        open.push_back(&o);
        marked_back.push_back(said_back);
        back = back || said_back || !switched(o);
    }
    return true;
}

// What a folder that cannot settle its copy of a step holds, for the user
// to settle: the folder, what to remove to keep the step's new data sets,
// and how to go back to the previous ones.
struct Undecided {
    std::string folder, keep, back;
};

Undecided undecided_of(const Followed& f, const std::vector<const Journal::Output*>& open) {
    const auto list = [](const std::vector<std::string>& names) {
        std::string t;
        for (std::size_t i = 0; i < names.size(); ++i) t += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return t;
    };
    std::vector<std::string> backups, renames, removes, copies;
    for (const Journal::Output* o : open) {
        for (const Journal::File* file : {&o->csv, &o->schema}) {
            if (file->backup.empty()) {
                removes.push_back(file_name(file->target));
            } else if (present(file->backup)) {
                backups.push_back(file_name(file->backup));
                renames.push_back(file_name(file->backup) + " to " + file_name(file->target));
            }
        }
        copies.push_back(file_name(o->copy));
    }
    Undecided u;
    u.folder = f.j.outputs.empty() ? std::string() : f.j.outputs.front().dir;
    std::vector<std::string> keep = backups;
    keep.insert(keep.end(), copies.begin(), copies.end());
    u.keep = list(keep);
    if (!renames.empty()) u.back = "rename " + list(renames) + ", ";
    if (!removes.empty()) u.back += "remove " + list(removes) + ", ";
    u.back += "then remove " + list(copies);
    return u;
}

std::string undecided_text(const Undecided& u) {
    return "the folder " + u.folder +
           " holds the outputs of a step whose commit was interrupted and which also wrote into libraries that cannot be "
           "reached from it (the folder was copied or moved), so whether the step went forward cannot be told here: to "
           "keep the step's new data sets, remove " + u.keep + "; to go back to the previous ones, " + u.back;
}

// Settles a step as the copy at `read` was followed, with the locks of all
// the libraries of `f.j` held (no live writer is switching its outputs).
// False (with the reason) when it could not be settled in full.
bool settle_step(const Followed& f, const std::string& read, std::string& why) {
    const Journal& j = f.j;
    std::vector<const Journal::Output*> open;
    std::vector<bool> marked_back;
    bool back = false;
    if (!open_outputs(j, read, open, marked_back, back, why)) {
        why = "a copy of its journal cannot be read: " + why;
        return false;
    }
    // A copied folder goes forward alone only where it holds every output
    // of the step: otherwise it could then hold new outputs of a step that
    // went back elsewhere.
    if (f.copied && (f.ambiguous || (!back && f.others))) {
        why = undecided_text(undecided_of(f, open));
        return false;
    }
    bool ok = true;
    if (back) {
        // Said in every copy first, so that a process stopped while putting
        // back goes on putting back when the step is settled again.
        Journal backward = f.whole;
        backward.back = true;
        for (std::size_t i = 0; i < open.size(); ++i)
            if (!marked_back[i] &&
                !write_journal(backward, open[i]->csv.temp + std::string(temp_names::kJournal), open[i]->copy, why))
                return false;
        for (const Journal::Output* o : open) {
            std::string not_back;
            if (!undo(*o, not_back) && ok) {
                ok = false;
                why = not_back;
            }
        }
    } else {
        for (const Journal::Output* o : open) forward(*o);
    }
    for (const Journal::Output* o : open) {
        if (ok && !platform::remove_file(o->copy)) {
            ok = false;
            why = platform::last_error_text();
        }
    }
    return ok;
}

// Says that the file at `path`, named as a journal's copy, is not followed.
void left_alone(const std::string& path, const std::string& why) {
    issue(msgid::kJournalLeftAlone, {text_value(file_name(path)), text_value(dir_of(path)), text_value(why)});
}

// Settles the journal whose copy is at `path`, left by a process that died.
// `held`: the locks the caller holds; when they do not cover the step's
// libraries, Elsewhere (the caller lets its locks go and settles it with
// none held). Without `held`, the step's locks are taken here. A copy that
// is not followed is said so and counts as settled.
enum class Settled { Done, Failed, Elsewhere };

Settled settle(const std::string& path, const Locks* held, std::string& why) {
    Followed f;
    const auto unsettled = [&](Trust t) {
        if (t == Trust::Stray || t == Trust::NotFile) left_alone(path, why);
        return t == Trust::Failed || t == Trust::Unreachable ? Settled::Failed : Settled::Done;
    };
    Trust t = follow(path, f, why);
    if (t != Trust::Own && t != Trust::Copied) return unsettled(t);
    if (held != nullptr) {
        for (const Journal::Output& o : f.j.outputs)
            if (!held->hold(o.dir)) return Settled::Elsewhere;
        return settle_step(f, path, why) ? Settled::Done : Settled::Failed;
    }
    Locks locks;
    if (!locks.take(libraries_of(f.j), why)) return Settled::Failed;
    // Read again under the locks: another process may have settled it.
    t = follow(path, f, why);
    if (t != Trust::Own && t != Trust::Copied) return unsettled(t);
    for (const Journal::Output& o : f.j.outputs) {
        if (!locks.hold(o.dir)) {  // another step's meanwhile
            why = "its libraries changed while it was settled";
            return Settled::Failed;
        }
    }
    return settle_step(f, path, why) ? Settled::Done : Settled::Failed;
}

bool settle_alone(const std::string& path, std::string& why) { return settle(path, nullptr, why) == Settled::Done; }

int32_t kernel_rc_now() {
    if (StepState* step = session().step()) return step->kernel_rc;
    return state().kernel_rc;
}

// A name for one step's journal that no other commit has.
std::string step_id() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(platform::process_id()) + "." + std::to_string(++state().temp_counter) + "." +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// An output as the step's journal names it, its folder made absolute so
// that a process started elsewhere finds it.
Journal::Output output_of(const DataSet& d) {
    Journal::Output o;
    o.dir = platform::absolute_path(d.dir);
    o.hint = o.dir;
    // The library is known by this; its name is only where to look first.
    o.identified = platform::file_identity(o.dir, o.library);
    const auto file = [&o](const std::string& target, const std::string& temp) {
        Journal::File f{in_dir(o.dir, file_name(target)), in_dir(o.dir, file_name(temp)), {}};
        if (present(target)) f.backup = f.temp + std::string(temp_names::kBackup);
        return f;
    };
    o.csv = file(d.csv_path, d.tmp_path);
    o.schema = file(d.schema_path, d.schema_tmp);
    o.copy = journal_of(o.csv.target);
    return o;
}

// Gives an output's old files their second names (step 2 above); false with
// the reason.
bool keep_old(const Journal::Output& o, std::string& why) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        if (!f->backup.empty() && !platform::keep_as(f->target, f->backup)) {
            why = platform::last_error_text();
            return false;
        }
    return true;
}

// Switches an output's new files in (step 3 above); false with the reason.
bool switch_in(const Journal::Output& o, std::string& why) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        if (!platform::replace_file(f->temp, f->target)) {
            why = platform::last_error_text();
            return false;
        }
    return true;
}

// Puts the folder of each library of step `j` on disk, each folder once
// whatever its name. False with the reason and the first output of the
// library whose folder failed.
bool sync_libraries(const Journal& j, std::size_t& which, std::string& why) {
    std::vector<platform::FileIdentity> done;
    for (std::size_t i = 0; i < j.outputs.size(); ++i) {
        platform::FileIdentity id;
        const bool known = platform::file_identity(j.outputs[i].dir, id);
        if (known && std::find(done.begin(), done.end(), id) != done.end()) continue;
        if (!platform::sync_folder(j.outputs[i].dir)) {
            which = i;
            why = platform::last_error_text();
            return false;
        }
        if (known) done.push_back(id);
    }
    return true;
}

void report_kept(const DataSet& d, int32_t rc) { issue(msgid::kOutputKeptAfterError, {text_value(d.full_name), int_value(rc)}); }

// What was written, its counts in the singular where a count is one.
void report_written(const DataSet& d) {
    const int64_t rows = d.rows_written;
    const auto columns = static_cast<int64_t>(d.schema.columns.size());
    if (rows == 1 && columns == 1)
        issue(msgid::kDataSetSummaryOneEach, {text_value(d.full_name), text_value(d.csv_path)});
    else if (rows == 1)
        issue(msgid::kDataSetSummaryOneRow, {text_value(d.full_name), int_value(columns), text_value(d.csv_path)});
    else if (columns == 1)
        issue(msgid::kDataSetSummaryOneColumn, {text_value(d.full_name), int_value(rows), text_value(d.csv_path)});
    else
        issue(msgid::kDataSetSummary, {text_value(d.full_name), int_value(rows), int_value(columns), text_value(d.csv_path)});
}

bool is_journal_name(const std::string& name) {
    const std::string_view end = ".csv.commit";
    return name.size() > end.size() + 1 && name[0] == '.' && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool prepare_output(DataSet& d) {
    std::string why;
    bool ok = true;
    if (d.cache_drop.joinable()) d.cache_drop.join();
    // A failed sync made while the step went on fails the output, whatever
    // the last sync says.
    if (d.disk_sync) {
        ok = d.disk_sync->finish(why);
        d.disk_sync.reset();
    }
    if (ok && !platform::sync_file(d.out)) {
        ok = false;
        why = error_text();
    }
    if (std::fclose(d.out) != 0 && ok) {
        ok = false;
        why = error_text();
    }
    d.out = nullptr;
    d.schema_tmp = d.tmp_path + std::string(temp_names::kSidecar);
    if (ok && !write_sidecar(d.schema_tmp, d.schema, why)) ok = false;
    if (!ok) {
        issue(msgid::kOutputNotWritten, {text_value(d.full_name), text_value(why)});
        d.failed = true;
        raise_kernel_rc(host::kRcKernelError);
        discard_output(d);
        return false;
    }
    d.prepared = true;
    return true;
}

namespace {

// The writer's hold of its temporary CSV ends with its commit.
void release_temporary(DataSet& d) {
    platform::release_hold(d.temp_hold);
    d.temp_hold = -1;
}

}  // namespace

void discard_output(DataSet& d) {
    d.disk_sync.reset();
    if (d.out != nullptr) std::fclose(d.out);
    d.out = nullptr;
    for (std::string* p : {&d.tmp_path, &d.schema_tmp}) {
        if (!p->empty() && present(*p)) platform::remove_file(*p);
        p->clear();
    }
    release_temporary(d);
    d.prepared = false;
}

void commit_prepared(Scope& scope, int32_t rc) {
    std::vector<DataSet*> outputs;
    outputs.swap(scope.prepared);
    if (outputs.empty()) return;
    const int32_t code = std::max(rc, kernel_rc_now());
    if (code >= 1000) {
        for (DataSet* d : outputs) {
            discard_output(*d);
            report_kept(*d, code);
        }
        return;
    }
    std::vector<std::string> dirs;
    for (const DataSet* d : outputs) dirs.push_back(d->dir);
    Locks locks;
    std::string why;
    DataSet* failed = nullptr;
    // An unfinished commit of a process that died, of one of these data
    // sets, is settled first; it may need the locks of other libraries.
    for (int attempt = 0; failed == nullptr; ++attempt) {
        if (!locks.take(dirs, why)) {
            failed = outputs.front();
            break;
        }
        DataSet* elsewhere = nullptr;
        for (DataSet* d : outputs) {
            const std::string copy = journal_of(d->csv_path);
            if (!present(copy)) continue;
            const Settled s = settle(copy, &locks, why);
            if (s == Settled::Done) continue;
            (s == Settled::Failed ? failed : elsewhere) = d;
            break;
        }
        if (elsewhere == nullptr) break;
        locks.release();
        if (attempt == 2) why = "the outputs of its step kept changing while it was settled";
        if (attempt == 2 || !settle_alone(journal_of(elsewhere->csv_path), why)) {
            failed = elsewhere;
            why = "an earlier commit of it could not be finished: " + why;
        }
    }
    if (failed != nullptr && !locks.empty()) why = "an earlier commit of it could not be finished: " + why;
    // Only a file is replaced: a folder or a pipe in the data set's place stays.
    for (DataSet* d : outputs) {
        if (failed != nullptr) break;
        for (const std::string* target : {&d->csv_path, &d->schema_path}) {
            if (present(*target) && !platform::is_regular_file(*target)) {
                why = *target + " is not a regular file";
                failed = d;
                break;
            }
        }
    }
    Journal j;
    std::size_t published = 0;  // outputs whose copy of the journal is out
    if (failed == nullptr) {
        j.step = step_id();
        for (const DataSet* d : outputs) j.outputs.push_back(output_of(*d));
        for (DataSet* d : outputs) {
            if (!write_journal(j, d->tmp_path + std::string(temp_names::kJournal), j.outputs[published].copy, why)) {
                failed = d;
                break;
            }
            ++published;
        }
    }
    // The old files get their second names, and every library's folder is
    // put on disk (the journal's copies and those names with it), before the
    // first switch: a power loss after it finds each of them.
    for (std::size_t i = 0; failed == nullptr && i < outputs.size(); ++i)
        if (!keep_old(j.outputs[i], why)) failed = outputs[i];
    if (failed == nullptr) {
        std::size_t which = 0;
        if (!sync_libraries(j, which, why)) {
            failed = outputs[which];
            why = "its library's folder " + j.outputs[which].dir + " could not be put on disk: " + why;
        }
    }
    for (std::size_t i = 0; failed == nullptr && i < outputs.size(); ++i)
        if (!switch_in(j.outputs[i], why)) failed = outputs[i];
    if (failed != nullptr) {
        // Outputs whose old files could not be put back, with the reason.
        std::vector<std::string> not_back(outputs.size());
        // Every old file is back and on disk: the temporary files and the
        // journal's copies may go. Else all of them stay, so that the next
        // settle finds a temporary file of an output that was not switched
        // (there is one: a switch failed, or none was made) and goes back,
        // also where no copy could be marked "back".
        bool settled = true;
        if (published > 0) {
            // Every copy says "back" before a file is put back.
            Journal back = j;
            back.back = true;
            for (std::size_t i = 0; i < published; ++i) {
                std::string unused;
                write_journal(back, outputs[i]->tmp_path + std::string(temp_names::kJournal), j.outputs[i].copy, unused);
            }
            for (std::size_t i = 0; i < published; ++i)
                if (!put_back(j.outputs[i], not_back[i])) settled = false;
            std::size_t which = 0;
            std::string unused;
            if (settled && !sync_libraries(j, which, unused)) settled = false;
            if (settled) {
                for (std::size_t i = 0; i < published; ++i) remove_temporaries(j.outputs[i]);
                for (std::size_t i = 0; i < published; ++i) platform::remove_file(j.outputs[i].copy);
            }
        }
        issue(msgid::kOutputNotWritten, {text_value(failed->full_name), text_value(why)});
        for (std::size_t i = 0; i < published; ++i)
            if (!not_back[i].empty())
                issue(msgid::kOutputNotPutBack, {text_value(outputs[i]->full_name), text_value(not_back[i]), text_value(j.outputs[i].dir)});
        raise_kernel_rc(host::kRcKernelError);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            DataSet& d = *outputs[i];
            if (settled || i >= published) {
                discard_output(d);
            } else {
                // Named by the journal's copies, which the next settle reads.
                d.tmp_path.clear();
                d.schema_tmp.clear();
                release_temporary(d);
                d.prepared = false;
            }
            if (&d != failed && not_back[i].empty()) report_kept(d, host::kRcKernelError);
        }
        return;
    }
    // The switches on disk before anything says the step is written. Where a
    // folder cannot be put on disk, the backups and the journal's copies stay
    // (the next settle removes them): a power loss that undid a switch then
    // finds its temporary file and puts every output back, as one.
    std::size_t which = 0;
    const bool synced = sync_libraries(j, which, why);
    if (synced) {
        // No sync after these removals: a copy that comes back after a
        // power loss finds every output switched and goes forward.
        for (const Journal::Output& o : j.outputs) forward(o);
        for (const Journal::Output& o : j.outputs) platform::remove_file(o.copy);
    }
    for (DataSet* d : outputs) {
        d->tmp_path.clear();
        d->schema_tmp.clear();
        release_temporary(*d);
        d->prepared = false;
        state().last_created = d->full_name;
        report_written(*d);
    }
    if (!synced)
        issue(msgid::kOutputFolderNotSynced, {text_value(j.outputs[which].dir), text_value(outputs[which]->full_name), text_value(why)});
}

ReadLock::ReadLock(const DataSet& d) : library_(d.dir) {
    const std::string journal = journal_of(d.csv_path);
    // A journal seen under the shared lock is one a writer that died left:
    // its step is settled under the exclusive locks of its libraries first.
    // A copy that is not followed is read past, said so; one that is no
    // regular file fails the read, as a data set's own file would.
    Followed f;
    std::string seen;
    const auto read_past = [&](Trust t) {
        if (t == Trust::Stray) left_alone(journal, seen);
        if (t == Trust::NotFile) not_file_ = journal;
        return t == Trust::Gone || t == Trust::Stray || t == Trust::NotFile;
    };
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        lock_ = platform::lock_library(d.dir, false);
        if (read_past(follow(journal, f, seen))) return;
        platform::unlock_library(lock_);
        lock_ = -1;
        if (!settle_alone(journal, why)) break;
    }
    lock_ = platform::lock_library(d.dir, false);
    const Trust t = follow(journal, f, seen);
    if (read_past(t)) return;
    if (t == Trust::Failed || t == Trust::Unreachable) {
        unsettled_ = seen;
        if (t == Trust::Unreachable) library_ = f.library;
        return;
    }
    // Not settled here (a folder this process may not write or search):
    // the pair in place is read when the step would go forward; else it may
    // be the new file of one and the old of the other, or one step's output
    // beside another's.
    std::vector<const Journal::Output*> open;
    std::vector<bool> marked_back;
    bool back = true;
    if (!open_outputs(f.j, journal, open, marked_back, back, seen)) {
        unsettled_ = "a copy of its journal cannot be read: " + seen;
        return;
    }
    if (f.copied && (f.ambiguous || (!back && f.others))) {
        const Undecided u = undecided_of(f, open);
        undecided_ = {u.folder, u.keep, u.back};
        return;
    }
    if (!back) return;
    unsettled_ = why.empty() ? "its journal " + journal + " is not settled" : why;
    // A library whose files cannot be told (it may not be searched) is the
    // one a run must reach.
    for (const Journal::Output* o : open) {
        std::error_code ec;
        for (const std::string* temp : {&o->csv.temp, &o->schema.temp})
            if (fs::symlink_status(platform::path_of(*temp), ec).type() == fs::file_type::none) library_ = o->dir;
    }
}

ReadLock::~ReadLock() { platform::unlock_library(lock_); }

namespace {

// Whether the writer of the file `p` (in `dir`) has ended. Today's
// writers hold their temporary CSV while they live; without it they are
// outside their commit (whose libraries' locks a clean-up holds) with
// nothing left to write. Names of earlier versions tell a process id.
bool writer_ended(const std::string& dir, const temp_names::Parsed& p) {
    if (!p.held) return p.pid == platform::process_id() || !platform::process_exists(p.pid);
    const platform::Held h = platform::file_held(in_dir(dir, p.temp));
    return h == platform::Held::No || h == platform::Held::Missing;
}

}  // namespace

void clean_library(const std::string& dir) {
    std::error_code ec;
    // Unfinished commits first, each under the locks of its step's
    // libraries.
    std::vector<std::string> journals;
    for (const auto& e : fs::directory_iterator(platform::path_of(dir), ec))
        if (is_journal_name(platform::utf8_of(e.path().filename()))) journals.push_back(platform::utf8_of(e.path()));
    for (const std::string& path : journals) {
        std::string why;
        if (!settle_alone(path, why)) issue(msgid::kCleanUpUnsettled, {text_value(path), text_value(why)});
    }
    const int64_t lock = platform::lock_library(dir, true);
    if (lock < 0) return;
    std::vector<std::pair<std::string, temp_names::Parsed>> writers;
    // Files a journal that could not be settled names stay for a later try,
    // and so does every writer's file of a data set beside which a copy of
    // a journal is still found (one this run cannot read, or does not
    // follow, may name any of them).
    std::set<std::string> kept, copied;
    for (const auto& e : fs::directory_iterator(platform::path_of(dir), ec)) {
        const std::string name = platform::utf8_of(e.path().filename());
        if (is_journal_name(name)) {
            copied.insert(lower_text(name.substr(1, name.size() - std::string_view(".commit").size() - 1)));
            Journal j;
            std::string why;
            if (read_copy(platform::utf8_of(e.path()), j, why) != Copy::Journal) continue;
            for (const Journal::Output& o : j.outputs)
                for (const Journal::File* f : {&o.csv, &o.schema})
                    for (const std::string* p : {&f->temp, &f->backup}) kept.insert(file_name(*p));
            continue;
        }
        temp_names::Parsed p;
        if (temp_names::parse(name, p)) writers.emplace_back(name, std::move(p));
    }
    std::map<std::string, bool> ended;  // by temporary CSV
    for (const auto& [name, p] : writers) {
        if (kept.count(name) != 0 || copied.count(lower_text(p.csv)) != 0) continue;
        auto it = ended.find(p.temp);
        if (it == ended.end()) it = ended.emplace(p.temp, writer_ended(dir, p)).first;
        if (it->second) platform::remove_file(in_dir(dir, name));
    }
    platform::unlock_library(lock);
}

Scope& scope_of(const DataSet& d) {
    State& st = state();
    for (const auto& p : st.step_scope.sets)
        if (p.get() == &d) return st.step_scope;
    return st.session_scope;
}

}  // namespace qor::kernel::dataset
