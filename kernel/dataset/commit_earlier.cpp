// Journals of formats 1 to 5, which earlier versions wrote, settled as
// those versions settled them (today's steps write the format of
// commit_journal.cpp). What those versions did, with an output written to
// the temporary files `.NAME.csv.tmp.PID-TOKEN` and `...TOKEN.schema`:
//
// When the step ends below 1000 every output it wrote is switched in under
// an exclusive lock on each library involved:
//
//   1. the step's journal is published beside each output as
//      `.NAME.csv.commit` (written to `...TOKEN.journal`, readable by its owner
//      alone, put on disk and renamed), every copy before the first switch.
//      It holds a random step id, names every output of the step, with its
//      library's folder (identity and name), its temporary files and the
//      backups of its old files, and says beside which output it lies;
//   2. each output's old CSV and sidecar get a second name (`...TOKEN.old`,
//      `...TOKEN.schema.old`; a hard link where the file system has them), and
//      each library's folder is put on disk;
//   3. each output's temporary CSV, then its temporary sidecar, are renamed
//      over the data set's files, and each folder is put on disk again.
//
// Once every output is switched, each copy becomes its folder's record that
// the step went forward (`.NAME.csv.commit.forward`), then the backups and
// the records go; where a folder cannot be put on disk after the switches,
// the copies stay, marked "switched" (the step only goes forward).
// A failure of any step marks every copy "back" and puts back the old files
// of every output; where a file cannot be put back, every temporary file and
// copy stays, so that the next settle still goes back.
//
// A journal left behind by a process that died is settled as one by the
// next process that opens any output of the step or writes
// into a library of it, under the exclusive locks of all the step's
// libraries: as a copy's mark or a folder's record of the way taken says;
// else back for every output still to settle where an output was not
// switched (its data set is still its backup's file, or the writer's own
// temporary file is left); neither way, said so with what to do, where a
// copy in another folder is gone or not the writer's, or the files the step
// left are (no run of qor leaves that); else forward (the backups go). The
// folders changed are put on disk before the copies go; a step of more than
// one library leaves each copy as its folder's record of the way taken
// (`.NAME.csv.commit.back` or `.forward`), until the member is written
// again, which the step's other folders follow. An output whose copy is
// gone, or holds another step's journal, was settled already (in a journal
// of an earlier version, whose copies were not marked before a clean-up). Readers open a pair under a shared
// lock of its library, so they never see a commit half done; a reader that
// cannot settle a step (a folder it may not write) reads its outputs only
// when the step would go forward.
//
// Which files make up one step, and who speaks for it: a folder's files
// change only as that folder's own copy says (its names, its direction). A
// copy elsewhere counts for the step only where it is the same journal of
// the same writer: a file of the same owner holding the same step, the same
// outputs and its own place; any other that names the step is borrowed,
// warned of, and neither counts nor is acted on.
//
// A library is known by its folder's identity (device and inode), or by
// its name and inode where only the device number changed (mounted again),
// not by the name it was reached by, so that it is locked once; the journal
// records each library so, with its name as a hint of where to find it (or
// where the whole tree of libraries was moved, the same place beside the
// library of the copy followed). A copy is followed only when it is a
// regular file no larger than any journal a step writes, every name in it
// is one the writer makes for its output's member, no output is listed
// twice, and the folder it lies in is the library of its output; the
// step's other libraries must be found, else no output of the step is read
// and the error says how to bring them back or settle the folder by hand.
// A copy in a folder that none of the step's libraries is (a copied folder)
// is settled within that folder alone: back where its own files or the
// step's other libraries (found with their copies) show the step did not go
// forward, forward where they show it did; where nothing tells, it says so
// with what to do. In a shared folder where only a file's owner may replace
// or remove it, a copy acts only on the files its own owner could have
// replaced. Any other copy is left alone, said so, and replaced by the next
// write of its member where this process may.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "kernel/dataset/commit_rooms.h"
#include "kernel/dataset/state.h"
#include "kernel/dataset/temp_names.h"
#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel::dataset::commit::earlier {

namespace fs = std::filesystem;

namespace {

// Where a folder's decision for a step stays once it was settled there (by
// a run, or by hand as a message said): its copy of the journal renamed,
// the name saying which way the step went in that folder. It stays until
// the member is written again, and every other folder of the step that
// settles later follows it.
std::string record_of(const std::string& copy, bool back) { return copy + (back ? ".back" : ".forward"); }

constexpr const char* kJournalHeader = "qor commit 5";
// Journals that earlier versions wrote, read too (under the same rules,
// except that a backup or a copy gone counts as the clean-up begun, since
// they were not marked before it): a step's journal whose step did not mark
// its copies once every output was switched, one that does not say beside
// which output a copy lies, one naming its libraries by path only, and the
// journal of one data set, read as a step of that one output.
constexpr const char* kUnmarkedHeader = "qor commit 4";
constexpr const char* kUnplacedHeader = "qor commit 3";
constexpr const char* kPathsHeader = "qor commit 2";
constexpr const char* kOneOutputHeader = "qor commit 1";
// What a step's journal says, with the names made into paths.
struct Journal {
    std::string format;  // its first line
    std::string step;    // tells one step's journal from another's
    bool back = false;   // the old files are being put back
    // Every output was switched (written before the clean-up): the step
    // only goes forward.
    bool switched = false;
    // The output beside which this copy lies (format 4); -1 where the copy
    // does not say.
    int64_t here = -1;
    // The lines that list the outputs, as written: every copy of one
    // journal holds the same.
    std::string listed;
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
        std::size_t index = 0;  // its place in the journal
    };
    std::vector<Output> outputs;
};

// Whether a journal says beside which output each copy lies.
bool placed(const Journal& j) { return j.format == kJournalHeader || j.format == kUnmarkedHeader; }

// Whether a journal's step marks its copies before its clean-up (and each
// settle leaves its decision recorded): only then does a backup or a copy
// gone, while no copy says which way, mean that the step's files were
// changed by someone else.
bool marked(const Journal& j) { return j.format == kJournalHeader; }

// Reads a direction line; false where it is none.
bool direction_of(const std::string& line, Journal& j) {
    j.back = line == "back";
    j.switched = line == "switched";
    return j.back || j.switched || line == "forward";
}

// The text of the copy beside output `here`, in the journal's own format.
std::string journal_text(const Journal& j, std::size_t here) {
    const std::string direction = j.back ? "back" : j.switched ? "switched" : "forward";
    if (j.format == kOneOutputHeader) return j.format + "\n" + direction + "\n" + j.listed;
    std::string t = j.format + "\nstep " + j.step + "\n" + direction + "\n";
    if (placed(j)) t += "here " + std::to_string(here) + "\n";
    return t + j.listed + "end\n";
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

// Whether an output's names are those the writer makes for one data set:
// MEMBER.csv and MEMBER.schema.json (a member name in any case), a
// temporary CSV of MEMBER.csv (either form temp_names.h tells) and its
// sidecar, and each one's backup, its temporary name with its ending.
bool writer_names(const Journal::Output& o) {
    if (!member_pair_names(o.csv.target, o.schema.target)) return false;
    const std::string csv = file_name(o.csv.target);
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

// An output's library from the rest of its "output" line: the folder's
// identity (where `identified`), then its name.
bool read_library(std::string_view rest, bool identified, Journal::Output& o) {
    if (identified) {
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
    return unescaped(std::string(rest), o.hint) && !o.hint.empty();
}

// A journal's text, as the copy at `path` holds it. False when it is not a
// journal the writer makes.
bool parse_journal(const std::string& text, const std::string& path, Journal& j) {
    j = Journal{};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, j.format)) return false;
    const bool paths_only = j.format == kPathsHeader;
    if (j.format == kOneOutputHeader) {
        if (!std::getline(in, line) || !direction_of(line, j)) return false;
        j.step = "one " + path;
        const std::streamoff at = in.tellg();
        if (at < 0) return false;  // nothing after
        j.listed = text.substr(static_cast<std::size_t>(at));
        Journal::Output& o = j.outputs.emplace_back();
        o.hint = dir_of(path);
        return read_files(in, o.hint, o) && writer_names(o) && !std::getline(in, line);
    }
    if ((!placed(j) && j.format != kUnplacedHeader && !paths_only) || !std::getline(in, line) || line.rfind("step ", 0) != 0)
        return false;
    j.step = line.substr(5);
    if (!std::getline(in, line) || !direction_of(line, j)) return false;
    if (placed(j)) {
        constexpr std::size_t kMaxHereDigits = 9;
        if (!std::getline(in, line) || line.rfind("here ", 0) != 0 || line.size() == 5 || line.size() > 5 + kMaxHereDigits) return false;
        j.here = 0;
        for (std::size_t i = 5; i < line.size(); ++i) {
            if (line[i] < '0' || line[i] > '9') return false;
            j.here = j.here * 10 + (line[i] - '0');
        }
    }
    const std::streamoff listed_from = in.tellg();
    while (true) {
        const std::streamoff at = in.tellg();
        if (listed_from < 0 || at < 0 || !std::getline(in, line)) return false;  // cut short
        if (line == "end") {
            j.listed = text.substr(static_cast<std::size_t>(listed_from), static_cast<std::size_t>(at - listed_from));
            return !j.outputs.empty() && !std::getline(in, line) && j.here < static_cast<int64_t>(j.outputs.size());
        }
        if (line.rfind("output ", 0) != 0) return false;
        Journal::Output& o = j.outputs.emplace_back();
        o.index = j.outputs.size() - 1;
        if (!read_library(std::string_view(line).substr(7), !paths_only, o)) return false;
        if (!read_files(in, o.hint, o) || !writer_names(o)) return false;
    }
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

// Writes the copy of a journal beside its output `here`: to `scratch`,
// readable by its owner alone, on disk, then renamed to `path`. With
// `keep_owner` (the same step's copy marked again), the new copy keeps the
// owner of the one there where this process may give it (the
// administrator's), so that the copies of a step stay one writer's.
bool write_journal(const Journal& j, std::size_t here, const std::string& scratch, const std::string& path, std::string& why,
                   bool keep_owner = false) {
    const std::string text = journal_text(j, here);
    if (static_cast<int64_t>(text.size()) > kMaxJournalBytes) {
        why = "its step's journal would be larger than " + std::to_string(kMaxJournalBytes) + " bytes (too many outputs)";
        return false;
    }
    // Left by a process that died while it wrote it.
    if (present(scratch)) platform::remove_file(scratch);
    std::FILE* f = platform::create_owner_only(scratch);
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
    uint64_t owner = 0, mine = 0;
    if (ok && keep_owner && platform::file_owner(path, owner) && platform::file_owner(scratch, mine) && owner != mine)
        platform::set_owner(scratch, owner);
    if (ok && !platform::replace_file(scratch, path)) {
        ok = false;
        why = not_replaced(path);
    }
    if (!ok) platform::remove_file(scratch);
    return ok;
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

// What an output's files show of its switch, counting only the writer's
// evidence: which file its data set is (still its backup's, or not), and a
// temporary file left only where it is the writer's (a file of the copy's
// owner, no link).
enum class Shown {
    Switched,     // both new files went in
    NotSwitched,  // a file is still the old one, or the writer's new one was not renamed in
    Cleaned,      // (journals whose steps did not mark their copies) a backup is gone: the clean-up began
    Unknown,      // files the step left are gone or not the writer's
};

// Whether the file at `path` is a regular file of the user `writer` (or
// cannot be told: its folder may not be searched).
bool writers_file(const std::string& path, uint64_t writer) {
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(platform::path_of(path), ec).type();
    if (type == fs::file_type::none) return true;
    uint64_t owner = 0;
    return type == fs::file_type::regular && platform::file_owner(path, owner) && owner == writer;
}

Shown shown_by(const Journal::File& f, uint64_t writer, bool strict) {
    // The writer's new file not renamed in (in a copied folder, where the
    // backup is a file of its own, this alone tells).
    if (writers_file(f.temp, writer) && !absent(f.temp)) return Shown::NotSwitched;
    if (f.backup.empty()) {
        if (present(f.target) && writers_file(f.target, writer)) return Shown::Switched;
        return strict ? Shown::Unknown : Shown::Switched;
    }
    if (!present(f.backup)) return strict ? Shown::Unknown : Shown::Cleaned;
    if (!present(f.target)) return Shown::Unknown;
    if (same_file(f.target, f.backup)) return Shown::NotSwitched;
    return writers_file(f.target, writer) ? Shown::Switched : Shown::Unknown;
}

// The same for both files of an output: not switched where either is not,
// else unknown where either cannot be told.
Shown shown_by(const Journal::Output& o, uint64_t writer, bool strict) {
    const Shown csv = shown_by(o.csv, writer, strict), schema = shown_by(o.schema, writer, strict);
    for (const Shown s : {Shown::NotSwitched, Shown::Unknown, Shown::Cleaned})
        if (csv == s || schema == s) return s;
    return Shown::Switched;
}

// Whether the writer of the copy at `copy` could itself have replaced or
// removed each file of output `o` that a settle may act on. In a shared
// folder where only a file's owner may do so, a copy planted by one user
// must not have another user's process replace or remove that user's data.
// `blocking` gets the first file it could not.
bool writer_may_act(const std::string& copy, const Journal::Output& o, std::string* blocking = nullptr) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        for (const std::string* p : {&f->target, &f->temp, &f->backup})
            if (!p->empty() && present(*p) && !platform::owner_could_replace(copy, *p)) {
                if (blocking != nullptr) *blocking = *p;
                return false;
            }
    return true;
}

// Whether the copies at `a` and `b` are one writer's: files of one owner.
// Another user may have read a copy of a journal of an earlier version and
// written its step into a file of his own: such a file speaks for nobody's
// step but his own.
bool same_writer(const std::string& a, const std::string& b) {
    uint64_t owner_a = 0, owner_b = 0;
    return platform::file_owner(a, owner_a) && platform::file_owner(b, owner_b) && owner_a == owner_b;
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


// Whether output `o`'s library is the folder `p`: by its identity, or by
// its name and inode where only the device number changed (the same disk
// or share mounted again).
bool is_library(const Journal::Output& o, const Place& p) {
    if (!o.identified) return false;
    return o.library == p.id || (o.library.index == p.id.index && normal_name(o.hint) == p.absolute);
}

// Where the library of output `o` is now, or empty where it is found
// nowhere: at the name it had, or, where the library of the copy followed
// was moved from `moved_from` to `moved_to`, at the same place beside it
// (a whole tree of libraries moved).
std::string locate(const Journal::Output& o, const std::string& moved_from, const Place& moved_to) {
    const auto there = [&o](const std::string& dir) {
        Place p{dir, normal_name(dir), {}};
        return platform::file_identity(dir, p.id) && is_library(o, p);
    };
    if (there(o.hint)) return o.hint;
    const std::string dir = placed_beside(o.hint, moved_from, moved_to);
    return !dir.empty() && there(dir) ? dir : std::string();
}

// A journal's copy as it is followed.
struct Followed {
    Journal whole;  // as the copy says, each library's identity told
    Journal j;      // the outputs to settle, in the folders where they are now
    // Copied: the step's outputs in its other libraries where they are
    // found, read for whether the step went forward but never acted on,
    // and the libraries of the step that are found nowhere.
    std::vector<Journal::Output> elsewhere;
    std::vector<std::string> unreached;
    // Copied: for each output to settle, the folder of its library where it
    // is found (the folder this one is a copy of), else empty.
    std::vector<std::string> originals;
    bool copied = false;
    bool ambiguous = false;  // copied: of more than one library of the step, and which is not told
    std::string library;     // Unreachable: the library
    // Stray: another user's file beside the copy that the copy's owner
    // could not replace or remove (a shared folder with the sticky bit).
    std::string foreign;
};

// Whether the outputs whose copy is at `path` are files its writer could
// act on; else (with the reason) the copy is not followed.
bool written_by_owner(Followed& f, const std::string& path, std::string& why) {
    for (const Journal::Output& o : f.j.outputs) {
        if (o.copy != path || writer_may_act(path, o, &f.foreign)) continue;
        why = "its owner could not replace or remove the files of " + file_name(o.csv.target) + " in this shared folder";
        return false;
    }
    return true;
}

// One library's output: by identity, or by name where none is known.
using LibraryKey = std::tuple<bool, platform::FileIdentity, std::string>;
LibraryKey library_of(const Journal::Output& o) {
    return LibraryKey{o.identified, o.identified ? o.library : platform::FileIdentity{}, o.identified ? std::string() : o.hint};
}

// Tells the library of each output of a journal that names them by path
// only (an earlier version's), each folder once.
void identify(Journal& j) {
    std::map<std::string, std::pair<bool, platform::FileIdentity>> now;
    for (Journal::Output& o : j.outputs) {
        if (o.identified) continue;
        auto it = now.find(o.hint);
        if (it == now.end()) {
            platform::FileIdentity id;
            const bool ok = platform::file_identity(o.hint, id);
            it = now.emplace(o.hint, std::make_pair(ok, id)).first;
        }
        o.identified = it->second.first;
        o.library = it->second.second;
    }
}

// Whether a journal lists one data set of one library twice (said in `why`).
bool lists_twice(const Journal& j, std::string& why) {
    std::vector<std::pair<LibraryKey, std::string>> members;
    members.reserve(j.outputs.size());
    for (const Journal::Output& o : j.outputs) members.emplace_back(library_of(o), lower_text(file_name(o.csv.target)));
    std::sort(members.begin(), members.end());
    const auto twice = std::adjacent_find(members.begin(), members.end());
    if (twice == members.end()) return false;
    why = "it lists the data set " + twice->second + " more than once";
    return true;
}

// The outputs whose copy is the file `name`: the one the copy says it lies
// beside, else (an earlier version's) every output of that member.
std::vector<std::size_t> outputs_beside(const Journal& j, const std::string& name) {
    std::vector<std::size_t> mine;
    for (const Journal::Output& o : j.outputs)
        if ("." + file_name(o.csv.target) + ".commit" == name && (j.here < 0 || static_cast<int64_t>(o.index) == j.here))
            mine.push_back(o.index);
    return mine;
}

// Whether a file of output `o` other than its data set's own is in `dir`.
bool files_in(const Journal::Output& o, const std::string& dir) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        for (const std::string* p : {&f->temp, &f->backup})
            if (!p->empty() && present(in_dir(dir, file_name(*p)))) return true;
    return false;
}

// A copy found in a library of its step: the step's outputs in all its
// libraries, each where it is now.
Trust gather_own(Followed& f, const Place& here, const std::string& moved_from, std::string& why) {
    std::vector<Journal::Output> mine;
    for (const Journal::Output& o : f.whole.outputs) {
        Journal::Output& p = f.j.outputs.emplace_back(o);
        const std::string dir = is_library(o, here) ? here.dir : locate(o, moved_from, here);
        if (!dir.empty()) {
            place(p, dir);
            (dir == here.dir ? mine : f.elsewhere).push_back(p);
        } else if (f.library.empty()) {
            f.library = o.hint;
        }
    }
    if (f.library.empty()) {
        f.elsewhere.clear();
        return Trust::Own;
    }
    // What is left is this folder's own, for what can be done by hand, and
    // the step's outputs in the libraries found, for the decisions they
    // record.
    f.j.outputs = mine;
    why = "its library " + f.library + " cannot be reached: it was moved, removed or unmounted, or is another folder now";
    return Trust::Unreachable;
}

// A copy found in a folder none of its step's libraries is (a copy of one,
// or one moved while its old name is another folder now): its own outputs,
// in this folder, and the step's others where they are found, to be read.
Trust gather_copied(Followed& f, const Place& here, std::vector<std::size_t> mine, std::string& why) {
    for (const Journal::Output& o : f.whole.outputs) {
        if (is_library(o, here)) {
            why = "the data set it names beside it is one of another library of its step";
            return Trust::Stray;
        }
    }
    // A member written into more than one library, by a journal that does
    // not say beside which a copy lies: the output whose files are here.
    std::vector<std::size_t> with_files;
    for (const std::size_t i : mine)
        if (files_in(f.whole.outputs[i], here.dir)) with_files.push_back(i);
    if (!with_files.empty()) mine = with_files;
    std::vector<LibraryKey> keys;
    for (const std::size_t i : mine) keys.push_back(library_of(f.whole.outputs[i]));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    f.copied = true;
    f.ambiguous = keys.size() > 1;
    // A copy of a whole project: the step's other libraries copied with it,
    // at the same places beside this folder as the step's libraries were
    // beside the one it is a copy of.
    const std::string copied_from = f.ambiguous ? std::string() : f.whole.outputs[mine.front()].hint;
    const auto beside = [&](const Journal::Output& o) {
        const std::string dir = placed_beside(o.hint, copied_from, here);
        Place p{dir, normal_name(dir), {}};
        if (dir.empty() || !platform::file_identity(dir, p.id) || is_library(o, p)) return std::string();
        const std::string copy = journal_of(in_dir(dir, file_name(o.csv.target)));
        return present(copy) || present(record_of(copy, true)) || present(record_of(copy, false)) ? dir : std::string();
    };
    for (const Journal::Output& o : f.whole.outputs) {
        if (std::binary_search(keys.begin(), keys.end(), library_of(o))) {
            place(f.j.outputs.emplace_back(o), here.dir);
            f.originals.push_back(locate(o, {}, here));
            continue;
        }
        std::string dir = copied_from.empty() ? std::string() : beside(o);
        if (dir.empty()) dir = locate(o, {}, here);
        if (dir.empty()) {
            if (std::find(f.unreached.begin(), f.unreached.end(), o.hint) == f.unreached.end()) f.unreached.push_back(o.hint);
            continue;
        }
        place(f.elsewhere.emplace_back(o), dir);
    }
    return Trust::Copied;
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
    Place here{dir_of(path), normal_name(dir_of(path)), {}};
    if (!platform::file_identity(here.dir, here.id)) {
        why = "its folder " + here.dir + " cannot be found: " + platform::last_error_text();
        return Trust::Failed;
    }
    identify(f.whole);
    if (lists_twice(f.whole, why)) return Trust::Stray;
    const std::vector<std::size_t> mine = outputs_beside(f.whole, file_name(path));
    if (mine.empty()) {
        why = "it does not name the data set beside it";
        return Trust::Stray;
    }
    f.j = f.whole;
    f.j.outputs.clear();
    std::string own;  // the name the step knew this folder by, where it is one of its libraries
    for (const std::size_t i : mine)
        if (is_library(f.whole.outputs[i], here)) own = f.whole.outputs[i].hint;
    const Trust t = !own.empty() ? gather_own(f, here, own, why) : gather_copied(f, here, mine, why);
    if (t != Trust::Own && t != Trust::Copied) return t;
    if (!written_by_owner(f, path, why)) return Trust::Stray;
    return t;
}

std::vector<std::string> libraries_of(const Journal& j) {
    std::vector<std::string> dirs;
    for (const Journal::Output& o : j.outputs) dirs.push_back(o.dir);
    return dirs;
}

// What a copy that counts, or a folder's record, says of its step.
enum class Said { Nothing, Switched, Back };

Said said_by(const Journal& j) { return j.back ? Said::Back : j.switched ? Said::Switched : Said::Nothing; }

// Whether the copy beside output `o` counts for the step of journal `j`,
// read from the copy at `read`: it is that copy, or the same writer's copy
// of the same journal (the same step, the same outputs, beside `o`); what
// it says in `said`. Decided: the copy went, and the folder's record of the
// step (the same writer's copy, renamed) says which way it went there. A
// copy that is gone (with no record) or holds another step's journal was
// settled already; one that names the step but is another user's, or lists
// other outputs, is borrowed (the reason in `why`).
enum class Counted { Yes, Decided, Settled, Borrowed, Unreadable };

Counted count_copy(const Journal& j, const std::string& read, const Journal::Output& o, Said& said, std::string& why) {
    said = said_by(j);
    if (o.copy == read) return Counted::Yes;
    Journal other;
    std::string reason, at = o.copy;
    Copy c = read_copy(o.copy, other, reason);
    bool recorded = false;
    for (const bool back : {true, false}) {
        if (c != Copy::Missing) break;
        std::string unused;
        if (read_copy(record_of(o.copy, back), other, unused) != Copy::Journal || other.step != j.step) continue;
        c = Copy::Journal;
        at = record_of(o.copy, back);
        recorded = true;
        other.back = back;
        other.switched = !back;
    }
    if (c == Copy::Unreadable) {
        why = reason;
        return Counted::Unreadable;
    }
    if (c != Copy::Journal || other.step != j.step) return Counted::Settled;
    if (!same_writer(read, at)) {
        why = "its owner is another user";
        return Counted::Borrowed;
    }
    if (other.format != j.format || other.listed != j.listed || (other.here >= 0 && other.here != static_cast<int64_t>(o.index))) {
        why = "it lists other outputs";
        return Counted::Borrowed;
    }
    said = said_by(other);
    return recorded ? Counted::Decided : Counted::Yes;
}

// Whether the files the copy at `copy` lists are its owner's where a
// writer makes them: each output's temporary files while they are there,
// else the data set's files they became. A copy that borrows another
// user's step names files of that user.
bool lists_own_files(const std::string& copy) {
    Journal j;
    std::string unused;
    uint64_t owner = 0, of = 0;
    if (read_copy(copy, j, unused) != Copy::Journal || !platform::file_owner(copy, owner)) return false;
    for (const Journal::Output& o : j.outputs)
        for (const Journal::File* f : {&o.csv, &o.schema}) {
            const std::string& p = present(f->temp) ? f->temp : f->target;
            if (present(p) && platform::file_owner(p, of) && of != owner) return false;
        }
    return true;
}

// Says that the copy at `other` names the step of the copy at `read` but
// does not count for it. Where the two are different users' files, the
// one that borrows (whose owner's files the step's are not, while the
// other's are) is named first, with its owner.
void not_same_journal(const std::string& other, const std::string& read, const std::string& why) {
    std::string borrows = other, journal = read, reason = why;
    uint64_t other_owner = 0, read_owner = 0;
    if (platform::file_owner(other, other_owner) && platform::file_owner(read, read_owner) && other_owner != read_owner) {
        if (!lists_own_files(read) && lists_own_files(other)) {
            std::swap(borrows, journal);
            std::swap(other_owner, read_owner);
        }
        reason = "it belongs to " + platform::user_name(other_owner) + ", another user than the owner of that journal, " +
                 platform::user_name(read_owner);
    }
    issue(msgid::kJournalNotSameWriter, {text_value(file_name(borrows)), text_value(dir_of(borrows)), text_value(file_name(journal)),
                                         text_value(dir_of(journal)), text_value(reason)});
}

// The outputs of a step still to settle, and what their copies, records and
// files say of the step.
struct Open {
    std::vector<const Journal::Output*> outputs;
    std::vector<bool> marked_back;
    // A copy or a folder's record says "back" / that every output was
    // switched or the step went forward.
    bool said_back = false, said_forward = false;
    // An output's files show it was not switched: the step did not go
    // forward.
    bool not_switched = false;
    // (Journals whose steps did not mark their copies) a backup is gone
    // while no copy says "back": the backups were being removed.
    bool cleaned = false;
    // What the step left that is gone or not the writer's (a copy of the
    // journal, a backup, a temporary file): nothing tells which way the
    // step went then.
    std::vector<std::string> lost;
    // Every copy of the outputs to settle says that every output was
    // switched: each goes forward whichever settles first.
    bool all_switched = true;
    bool back() const { return said_back || not_switched; }
};

// The owner of the copy at `read`: the writer whose files count.
uint64_t writer_of(const std::string& read) {
    uint64_t owner = 0;
    platform::file_owner(read, owner);
    return owner;
}

// Adds what output `o`'s copy says and its files show to `open`.
void tell(Open& open, const Journal& j, const Journal::Output& o, Said said, uint64_t writer) {
    open.said_back = open.said_back || said == Said::Back;
    open.said_forward = open.said_forward || said == Said::Switched;
    if (said != Said::Nothing) return;
    switch (shown_by(o, writer, marked(j))) {
        case Shown::NotSwitched: open.not_switched = true; break;
        case Shown::Cleaned: open.cleaned = true; break;
        case Shown::Unknown: open.lost.push_back("the files of " + o.csv.target + " are not those its step left (a backup or a temporary file is gone, or another user's)"); break;
        case Shown::Switched: break;
    }
}

// The outputs of step `j` still to settle, as the copy at `read` was
// followed: those whose copy counts for it (warned of where `warn` and it
// is borrowed) and whose files its writer could act on. False (with the
// reason) when a copy cannot be read.
bool open_outputs(const Journal& j, const std::string& read, Open& open, std::string& why, bool warn) {
    open = Open{};
    const uint64_t writer = writer_of(read);
    for (const Journal::Output& o : j.outputs) {
        Said said = Said::Nothing;
        std::string reason;
        switch (count_copy(j, read, o, said, reason)) {
            case Counted::Unreadable: why = reason; return false;
            case Counted::Decided: tell(open, j, o, said, writer); continue;
            case Counted::Settled:
                if (marked(j)) open.lost.push_back("its journal's copy " + o.copy + " is gone");
                continue;
            case Counted::Borrowed:
                if (warn) not_same_journal(o.copy, read, reason);
                if (marked(j)) open.lost.push_back("its journal's copy " + o.copy + " is not the writer's (" + reason + ")");
                continue;
            case Counted::Yes: break;
        }
        if (!writer_may_act(o.copy, o)) continue;
        open.outputs.push_back(&o);
        open.marked_back.push_back(said == Said::Back);
        open.all_switched = open.all_switched && said == Said::Switched;
        tell(open, j, o, said, writer);
    }
    return true;
}

// Which way a step goes, as its copy at `read` was followed.
enum class Way { Forward, Back, Undecided, Refused };

// Whether the regular files at `a` and `b` hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
    constexpr int64_t kChunk = int64_t{1} << 16;
    int fa = -1, fb = -1;
    if (platform::open_plain(a, fa) != platform::Plain::File) return false;
    if (platform::open_plain(b, fb) != platform::Plain::File) {
        platform::close(fa);
        return false;
    }
    bool same = platform::file_size(fa) == platform::file_size(fb) && platform::file_size(fa) >= 0;
    std::vector<char> ba(static_cast<std::size_t>(kChunk)), bb(static_cast<std::size_t>(kChunk));
    while (same) {
        const int64_t na = platform::read(fa, ba.data(), kChunk);
        int64_t nb = 0;
        while (na > 0 && nb < na) {
            const int64_t n = platform::read(fb, bb.data() + nb, na - nb);
            if (n <= 0) break;
            nb += n;
        }
        same = na >= 0 && nb == na && std::equal(ba.begin(), ba.begin() + na, bb.begin());
        if (na <= 0) break;
    }
    platform::close(fa);
    platform::close(fb);
    return same;
}

// Which pair of a copied folder's output `o` the folder `dir` it was copied
// from holds now, once the step was settled there: the new one (the step
// went forward), the old one (back), or neither (it was written since, or
// the two are alike).
enum class Held { New, Old, Neither };

Held held_by(const Journal::Output& o, const std::string& dir) {
    bool is_new = true, is_old = true;
    for (const Journal::File* f : {&o.csv, &o.schema}) {
        const std::string there = in_dir(dir, file_name(f->target));
        is_new = is_new && same_bytes(there, f->target);
        is_old = is_old && !f->backup.empty() && same_bytes(there, f->backup);
    }
    if (is_new == is_old) return Held::Neither;
    return is_new ? Held::New : Held::Old;
}

// What the folders a copied folder's outputs were copied from hold, where
// each is found and its step settled: the same answer for every output,
// else neither.
Held held_by_originals(const Followed& f) {
    Held all = Held::Neither;
    for (std::size_t i = 0; i < f.j.outputs.size(); ++i) {
        const std::string& dir = f.originals[i];
        if (dir.empty() || present(journal_of(in_dir(dir, file_name(f.j.outputs[i].csv.target))))) return Held::Neither;
        const Held h = held_by(f.j.outputs[i], dir);
        if (h == Held::Neither || (i > 0 && h != all)) return Held::Neither;
        all = h;
    }
    return all;
}

// Which way what a step's copies, records and files say takes it: a
// decision taken (a copy marked, a folder's record) first; then back where
// an output was not switched; none where what the step left is gone or not
// the writer's; forward where the clean-up began.
enum class Told { Forward, Back, Lost, Nothing };

Told told_by(Open& open) {
    if (open.said_forward && open.said_back) {
        open.lost.push_back("its folders' copies and records say both ways");
        return Told::Lost;
    }
    if (open.said_forward) return Told::Forward;
    if (open.back()) return Told::Back;
    if (!open.lost.empty()) return Told::Lost;
    if (open.cleaned) return Told::Forward;
    return Told::Nothing;
}

// A step goes as a decision recorded for it says, back where an output was
// not switched, forward where its clean-up began, and neither where what
// it left is gone or not the writer's (Refused); else a copy found where
// the step's libraries are not (a copied folder) goes forward only where
// the step's other libraries (or their copies beside it), each found with
// its copy still there, say so too (`settled` gets those whose copy is
// gone), or where the folder it was copied from, settled, holds the new
// data sets; back where that folder holds the old ones.
Way way_of(const Followed& f, const std::string& read, Open& open, std::vector<std::string>& settled) {
    switch (told_by(open)) {
        case Told::Forward: return Way::Forward;
        case Told::Back: return Way::Back;
        case Told::Lost: return f.copied ? Way::Undecided : Way::Refused;
        case Told::Nothing: break;
    }
    if (!f.copied) return Way::Forward;
    if (f.ambiguous) return Way::Undecided;
    const uint64_t writer = writer_of(read);
    for (const Journal::Output& o : f.elsewhere) {
        Said said = Said::Nothing;
        std::string unused;
        const Counted c = count_copy(f.j, read, o, said, unused);
        if (c == Counted::Yes || c == Counted::Decided) {
            tell(open, f.j, o, said, writer);
        } else if (std::find(settled.begin(), settled.end(), o.dir) == settled.end()) {
            settled.push_back(o.dir);
        }
    }
    switch (told_by(open)) {
        case Told::Forward: return Way::Forward;
        case Told::Back: return Way::Back;
        case Told::Lost: return Way::Undecided;
        case Told::Nothing: break;
    }
    if (settled.empty() && f.unreached.empty()) return Way::Forward;
    switch (held_by_originals(f)) {
        case Held::New: return Way::Forward;
        case Held::Old: return Way::Back;
        case Held::Neither: break;
    }
    return Way::Undecided;
}

// What to do by hand in a folder with the outputs `open` (their files
// there) to keep the step's new data sets, or to go back to the previous
// ones: what to remove, and what to rename; last, each copy of the journal
// becomes the folder's record of the way taken, which the step's other
// folders follow.
struct ByHand {
    std::string keep, back;
};

ByHand by_hand(const Open& open) {
    std::vector<std::string> backups, renames, removes, copies;
    const auto add = [](std::vector<std::string>& names, const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const Journal::Output* o : open.outputs) {
        for (const Journal::File* file : {&o->csv, &o->schema}) {
            if (!file->backup.empty() && present(file->backup)) {
                add(backups, file_name(file->backup));
                // Never a rename onto another name of the same file.
                if (same_file(file->backup, file->target)) add(removes, file_name(file->backup));
                else add(renames, file_name(file->backup) + " to " + file_name(file->target));
            } else if (file->backup.empty() && absent(file->temp) && present(file->target)) {
                add(removes, file_name(file->target));  // new, where there was none
            }
            if (present(file->temp)) add(removes, file_name(file->temp));
        }
        add(copies, file_name(o->copy));
    }
    std::vector<std::string> kept, went_back;
    for (const std::string& copy : copies) {
        kept.push_back(copy + " to " + file_name(record_of(copy, false)));
        went_back.push_back(copy + " to " + file_name(record_of(copy, true)));
    }
    ByHand h;
    if (!backups.empty()) h.keep = "remove " + listed_names(backups) + ", then ";
    h.keep += "rename " + listed_names(kept);
    if (!renames.empty()) h.back = "rename " + listed_names(renames) + ", ";
    if (!removes.empty()) h.back += "remove " + listed_names(removes) + ", ";
    h.back += "then rename " + listed_names(went_back);
    return h;
}

// The same, as one text, offering only what the files and the decisions
// recorded allow: no new data sets to keep where an output was not
// switched or a folder went back, no way back where the step's switches
// were all made or a backup is gone.
std::string by_hand_text(const Open& open) {
    const ByHand h = by_hand(open);
    if (open.said_forward) return "to keep the step's new data sets, " + h.keep;
    if (open.back()) return "to go back to the previous data sets, " + h.back;
    if (open.cleaned) return "to keep the step's new data sets, " + h.keep;
    return "to keep the step's new data sets, " + h.keep + "; to go back to the previous ones, " + h.back;
}

// What a folder that cannot settle its copy of a step holds, for the user
// to settle: the folder, why it cannot tell, what to do to keep the step's
// new data sets, and how to go back to the previous ones.
struct Undecided {
    std::string folder, reason, keep, back;
};

Undecided undecided_of(const Followed& f, const Open& open, const std::vector<std::string>& settled) {
    Undecided u;
    u.folder = f.j.outputs.empty() ? std::string() : f.j.outputs.front().dir;
    if (f.ambiguous) {
        std::vector<std::string> libraries;
        for (const Journal::Output& o : f.j.outputs)
            if (std::find(libraries.begin(), libraries.end(), o.hint) == libraries.end()) libraries.push_back(o.hint);
        u.reason = "its journal does not say which of the step's libraries " + listed_names(libraries) + " it is a copy of";
    } else if (!open.lost.empty()) {
        u.reason = listed_names(open.lost);
    } else {
        std::vector<std::string> parts;
        for (const std::string& dir : settled) parts.push_back(dir + " (settled already: its copy of the journal is gone)");
        for (const std::string& dir : f.unreached) parts.push_back(dir + " (not found)");
        u.reason = "the step also wrote into " + listed_names(parts);
    }
    const ByHand h = by_hand(open);
    u.keep = h.keep;
    u.back = h.back;
    return u;
}

std::string undecided_text(const Undecided& u) {
    return "the folder " + u.folder + " holds the outputs of a step whose commit was interrupted, and whether the step went forward "
           "cannot be told from it alone (it was copied or moved): " + u.reason + ". To keep the step's new data sets there, " +
           u.keep + "; to go back to the previous ones, " + u.back;
}

// Why a step whose files or copies elsewhere are gone or not the writer's
// is settled neither way, and what to do.
struct Refusal {
    std::string why, remedy;
};

Refusal refusal_of(const Open& all, const std::string& read) {
    // What can be done by hand in this folder: its own outputs.
    Open open = all;
    open.outputs.clear();
    for (const Journal::Output* o : all.outputs)
        if (o->dir == dir_of(read)) open.outputs.push_back(o);
    Refusal r;
    r.why = "it is settled neither way and no file was changed, because " + listed_names(open.lost) +
            " (removed or replaced by someone else, or another disk is in its place) while the folder " + dir_of(read) +
            " still holds its unsettled outputs";
    r.remedy = "put back what the step left as it was, where the next run that reads or writes a data set of the step settles it";
    if (!open.outputs.empty()) r.remedy += "; or settle the folder " + dir_of(read) + " by hand: " + by_hand_text(open);
    r.remedy += ".";
    return r;
}

// What a run that cannot reach a library of the step followed as `f` (its
// copy at `read`) can do. A way by hand is offered only where no folder of
// the step, the one out of reach included, has decided or could decide
// otherwise: where this folder's files, or a decision recorded in a folder
// found, tell the way.
std::string unreachable_remedy(const Followed& f, const std::string& read) {
    std::string text = "bring the library back at " + f.library + ", where the next run that reads or writes a data set of the step settles it";
    Open open;
    std::string unused;
    if (f.j.outputs.empty() || !open_outputs(f.j, read, open, unused, false) || open.outputs.empty()) return text + ".";
    const uint64_t writer = writer_of(read);
    for (const Journal::Output& o : f.elsewhere) {
        Said said = Said::Nothing;
        const Counted c = count_copy(f.whole, read, o, said, unused);
        if (c == Counted::Yes || c == Counted::Decided) tell(open, f.whole, o, said, writer);
    }
    const Told told = told_by(open);
    if (told != Told::Forward && told != Told::Back) return text + ".";
    return text + "; or settle the folder " + dir_of(read) + " by hand: " + by_hand_text(open) + ".";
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

// Puts back the old files of the outputs `open` of the step whose whole
// journal is `whole`, having said so in every copy first, so that a
// process stopped while putting back goes on putting back when the step is
// settled again.
bool go_back(const Journal& whole, const Open& open, std::string& why) {
    Journal backward = whole;
    backward.back = true;
    for (std::size_t i = 0; i < open.outputs.size(); ++i) {
        const Journal::Output& o = *open.outputs[i];
        if (!open.marked_back[i] && !write_journal(backward, o.index, o.csv.temp + std::string(temp_names::kJournal), o.copy, why, true)) return false;
    }
    bool ok = true;
    for (const Journal::Output* o : open.outputs) {
        std::string not_back;
        if (!undo(*o, not_back) && ok) {
            ok = false;
            why = not_back;
        }
    }
    return ok;
}

// Ends a settle in each folder: the journal's copies become the folders'
// records of the way the step went (a record of the other way, of an
// earlier step, goes), which every other folder of the step follows.
bool record_way(const Open& open, bool back, std::string& why) {
    for (const Journal::Output* o : open.outputs) {
        if (!present(o->copy)) continue;  // one copy of two outputs of an earlier version's journal
        if (!platform::replace_file(o->copy, record_of(o->copy, back))) {
            why = o->copy + " could not be renamed: " + platform::last_error_text();
            return false;
        }
        if (present(record_of(o->copy, !back))) platform::remove_file(record_of(o->copy, !back));
    }
    return true;
}

// Whether a step wrote into one library only: no other folder follows its
// records, which go once it is settled.
bool alone(const Journal& whole) {
    return std::all_of(whole.outputs.begin(), whole.outputs.end(),
                       [&whole](const Journal::Output& o) { return library_of(o) == library_of(whole.outputs.front()); });
}

void remove_records(const Open& open, bool back) {
    for (const Journal::Output* o : open.outputs)
        if (present(record_of(o->copy, back))) platform::remove_file(record_of(o->copy, back));
}

// Puts the folders the settle changed on disk, as after a commit, so that
// a power loss never finds the files undone without the copies that say
// so.
bool sync_changed(const Open& open, std::string& why) {
    Journal changed;
    for (const Journal::Output* o : open.outputs) changed.outputs.push_back(*o);
    std::size_t which = 0;
    if (sync_libraries(changed, which, why)) return true;
    why = "its library's folder " + changed.outputs[which].dir + " could not be put on disk: " + why;
    return false;
}

// Settles a step as the copy at `read` was followed, with the locks of all
// the libraries of `f.j` held (no live writer is switching its outputs).
// Each output's files change only as its own copy says. False (with the
// reason) when it could not be settled in full.
bool settle_step(const Followed& f, const std::string& read, std::string& why) {
    Open open;
    if (!open_outputs(f.j, read, open, why, true)) {
        why = "a copy of its journal cannot be read: " + why;
        return false;
    }
    std::vector<std::string> settled;
    switch (way_of(f, read, open, settled)) {
        case Way::Undecided: why = undecided_text(undecided_of(f, open, settled)); return false;
        case Way::Refused: {
            const Refusal r = refusal_of(open, read);
            why = r.why + "; " + r.remedy;
            return false;
        }
        case Way::Back:
            if (!go_back(f.whole, open, why) || !sync_changed(open, why) || !record_way(open, true, why)) return false;
            if (alone(f.whole)) remove_records(open, true);
            return true;
        case Way::Forward:
            if (open.all_switched) {
                // Every copy says so already: no record is needed.
                for (const Journal::Output* o : open.outputs) forward(*o);
                if (!sync_changed(open, why)) return false;
                for (const Journal::Output* o : open.outputs) {
                    if (present(o->copy) && !platform::remove_file(o->copy)) {
                        why = o->copy + " could not be removed: " + platform::last_error_text();
                        return false;
                    }
                }
                return true;
            }
            // The way is recorded first: a settle stopped while it removes
            // the backups is followed forward.
            if (!record_way(open, false, why)) return false;
            for (const Journal::Output* o : open.outputs) forward(*o);
            if (!sync_changed(open, why)) return false;
            if (alone(f.whole)) remove_records(open, false);
            return true;
    }
    return false;
}

Settled settle_copy(const std::string& path, const Locks* held, std::string& why) {
    Followed f;
    const auto unsettled = [&](Trust t) {
        if (t == Trust::Stray || t == Trust::NotFile) left_alone(path, why, f.foreign);
        if (t == Trust::Unreachable) why += "; " + unreachable_remedy(f, path);
        uint64_t owner = 0;
        if (t == Trust::Failed && foreign_owner(path, owner)) why += "; " + who_settles(path, dir_of(path));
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
    if (!locks.take(libraries_of(f.j), why, false)) return Settled::Failed;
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

bool settle_alone(const std::string& path, std::string& why) { return settle_copy(path, nullptr, why) == Settled::Done; }

// Why a reader that cannot settle the step followed as `f` (its copy at
// `journal`, beside a data set of the library `dir`; a folder this process
// may not write or search) must not read the data set, with what settles
// it; all empty where it may. The pair in place is read when the step
// would go forward; else it may be the new file of one and the old of the
// other, or one step's output beside another's.
struct Unsettled {
    std::string why, remedy;
    std::vector<std::string> undecided;
};

Unsettled unsettled_here(const Followed& f, const std::string& journal, const std::string& dir, const std::string& why) {
    Unsettled u;
    Open open;
    std::string seen;
    if (!open_outputs(f.j, journal, open, seen, false)) {
        u.why = "a copy of its journal cannot be read: " + seen;
        u.remedy = "a run that can write to " + dir + " settles it.";
        // The copy this run cannot read, where it is another user's.
        uint64_t owner = 0;
        for (const Journal::Output& o : f.j.outputs) {
            int fd = -1;
            if (o.copy == journal || platform::open_plain(o.copy, fd) != platform::Plain::Failed || !foreign_owner(o.copy, owner)) {
                platform::close(fd);
                continue;
            }
            u.remedy = who_settles(o.copy, o.dir) + ".";
            break;
        }
        return u;
    }
    std::vector<std::string> settled;
    const Way way = way_of(f, journal, open, settled);
    if (way == Way::Refused) {
        const Refusal r = refusal_of(open, journal);
        u.why = r.why;
        u.remedy = r.remedy;
        return u;
    }
    if (way == Way::Undecided) {
        const Undecided h = undecided_of(f, open, settled);
        u.undecided = {h.folder, h.reason, h.keep, h.back};
    }
    if (way != Way::Back) return u;
    u.why = why.empty() ? "its journal " + journal + " is not settled" : why;
    // A library whose files cannot be told (it may not be searched) is the
    // one a run must reach.
    std::string library = dir;
    for (const Journal::Output* o : open.outputs) {
        std::error_code ec;
        for (const std::string* temp : {&o->csv.temp, &o->schema.temp})
            if (fs::symlink_status(platform::path_of(*temp), ec).type() == fs::file_type::none) library = o->dir;
    }
    u.remedy = "a run that can write to " + library + " settles it.";
    // Another program holds a file of the step open (Windows): no run can
    // settle it until that program lets go of the file.
    const int e = errno;
    errno = EBUSY;
    const std::string in_use = platform::last_error_text();
    errno = e;
    if (u.why.find(in_use) != std::string::npos)
        u.remedy = "the program that holds the file open must let go of it, after which any run settles it.";
    return u;
}

}  // namespace

Settled settle(const std::string& path, const Locks* held, std::string& why) { return settle_copy(path, held, why); }

void read_check(const DataSet& d, int64_t& lock_, ReadCheck& r) {
    const std::string journal = journal_of(d.csv_path);
    // A journal seen under the shared lock is one a writer that died left:
    // its step is settled under the exclusive locks of its libraries first.
    // A copy that is not followed is read past, said so; one that is no
    // regular file fails the read, as a data set's own file would.
    Followed f;
    std::string seen;
    const auto read_past = [&](Trust t) {
        if (t == Trust::Stray) left_alone(journal, seen, f.foreign);
        if (t == Trust::NotFile) r.not_file = journal;
        return t == Trust::Gone || t == Trust::Stray || t == Trust::NotFile;
    };
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        lock_ = lock_library(d.dir, false);
        if (read_past(follow(journal, f, seen))) return;
        platform::unlock_library(lock_);
        lock_ = -1;
        if (!settle_alone(journal, why)) break;
    }
    lock_ = lock_library(d.dir, false);
    const Trust t = follow(journal, f, seen);
    if (read_past(t)) return;
    if (t == Trust::Failed || t == Trust::Unreachable) {
        r.unsettled = seen;
        r.remedy = t == Trust::Unreachable ? unreachable_remedy(f, journal) : who_settles(journal, d.dir) + ".";
        return;
    }
    const Unsettled u = unsettled_here(f, journal, d.dir, why);
    r.unsettled = u.why;
    r.remedy = u.remedy;
    r.undecided = u.undecided;
}

void kept_names(const std::string& copy, std::set<std::string>& kept) {
    Journal j;
    std::string why;
    if (read_copy(copy, j, why) != Copy::Journal) return;
    for (const Journal::Output& o : j.outputs)
        for (const Journal::File* f : {&o.csv, &o.schema})
            for (const std::string* p : {&f->temp, &f->backup}) kept.insert(file_name(*p));
}

}  // namespace qor::kernel::dataset::commit::earlier
