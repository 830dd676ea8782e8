// The apply of a step: its outputs renamed into place, and what a step left
// by a writer that died becomes.
//
// A step whose home holds its record goes forward: each output's new file
// still at its temporary name (the writer's file, by its identity) is
// renamed in, one already in place (the data set is that file) stays; then
// the copies go, and the record last, once no copy of the step is left in
// any folder. A step whose home holds no record goes back: each folder's
// copy goes, then the step's temporary files; nothing is put back, as
// nothing was put in place. Where the home cannot be reached, nothing
// changes and the error says what to do. A copy counts only where its
// owner is the writer; a file counts as the step's only where it is the
// file the writer made. A folder copied (another identity at its place)
// is settled within the copy of the tree it belongs to, by its files'
// owner, never acting on the folders it was copied from.
#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <filesystem>
#include <set>

#include "kernel/dataset/commit_rooms.h"
#include "kernel/dataset/temp_names.h"

namespace qor::kernel::dataset::commit::step {

namespace {

namespace fs = std::filesystem;

bool is_folder(const Folder& f, const Place& p) {
    return f.id == p.id || (f.id.index == p.id.index && normal_name(f.hint) == p.absolute);
}

Place place_of(const std::string& dir) {
    Place p{dir, normal_name(dir), {}};
    if (!platform::file_identity(dir, p.id)) p.dir.clear();
    return p;
}

// Finds where each folder of `j` is now, seen from the folder `dir`, which
// is (or is a copy of) folder `ref`, and places the outputs' files there.
void locate(Journal& j, std::size_t ref, const std::string& dir) {
    const Place here = place_of(dir);
    Folder& own = j.folders[ref];
    own.dir = dir;
    own.copied = here.dir.empty() || !is_folder(own, here);
    own.remounted = !own.copied && own.id != here.id;
    for (std::size_t k = 0; k < j.folders.size(); ++k) {
        if (k == ref) continue;
        Folder& f = j.folders[k];
        const Place at_hint = place_of(f.hint);
        const bool original = !at_hint.dir.empty() && is_folder(f, at_hint);
        const std::string beside_name = placed_beside(f.hint, own.hint, here);
        const Place beside = beside_name.empty() ? Place{} : place_of(beside_name);
        f.dir.clear();
        f.copied = false;
        f.remounted = false;
        if (!own.copied) {
            if (original) {
                f.dir = f.hint;
                f.remounted = f.id != at_hint.id;
            } else if (!beside.dir.empty() && is_folder(f, beside)) {
                f.dir = beside.dir;  // the tree was moved
                f.remounted = f.id != beside.id;
            }
        } else if (!beside.dir.empty() && !is_folder(f, beside)) {
            f.dir = beside.dir;  // copied with this folder
            f.copied = true;
        } else if (original) {
            f.dir = f.hint;
        } else if (beside_name.empty() && !at_hint.dir.empty()) {
            // The tree copied back at its own place (a backup restored):
            // the folder at its name is its copy.
            f.dir = at_hint.dir;
            f.copied = true;
        }
    }
    place_files(j);
}

// What is of an output's file: the writer's new file still at its
// temporary name, that file in place as the data set, or neither.
enum class State { Pending, InPlace, Lost };

bool writers(const std::string& path, uint64_t writer) {
    std::error_code ec;
    uint64_t owner = 0;
    return fs::symlink_status(platform::path_of(path), ec).type() == fs::file_type::regular && platform::file_owner(path, owner) &&
           owner == writer;
}

bool made(const std::string& path, const File& f, bool remounted) {
    platform::FileIdentity id;
    std::error_code ec;
    return fs::symlink_status(platform::path_of(path), ec).type() == fs::file_type::regular && platform::file_identity(path, id) &&
           (remounted ? id.index == f.made.index : id == f.made);
}

State state_of(const Journal& j, const Output& o, const File& f, uint64_t writer) {
    // In a copied folder the files are the copy's own: its owner's.
    if (j.folders[o.folder].copied) {
        if (writers(f.temp, writer)) return State::Pending;
        return writers(f.target, writer) ? State::InPlace : State::Lost;
    }
    const bool remounted = j.folders[o.folder].remounted;
    if (made(f.temp, f, remounted) && writers(f.temp, writer)) return State::Pending;
    return made(f.target, f, remounted) ? State::InPlace : State::Lost;
}

// Whether the copy at `path` is the writer's copy of step `j`.
bool holds_step(const std::string& path, const Journal& j, uint64_t writer) {
    Journal other;
    std::string unused;
    uint64_t owner = 0;
    return read(path, false, other, unused) == Copy::Journal && other.step == j.step && platform::file_owner(path, owner) && owner == writer;
}

// Why a step is settled neither way, and what to do.
struct Refusal {
    std::string why, remedy;
    std::size_t unsynced = SIZE_MAX;  // the folder that could not be put on disk
    // The step's folders hold, or would hold, two steps that no run can
    // make one by itself: every run that meets the step fails, whatever
    // the pair it reads.
    bool mixed = false;
    // The step went back by hand while its home is out of reach: its copy
    // stays, so that the home's record, once back, is set against it.
    bool waiting = false;
};

// What to do by hand in the folder of output `ref`: to keep the step's new
// data sets, and (while none is in place in any folder found) to keep the
// previous ones. Either is a record made in that folder, which every folder
// of the step then follows.
std::string by_hand(const Journal& j, std::size_t ref, uint64_t writer) {
    std::vector<std::string> members;
    bool begun = false;
    for (const Output& o : j.outputs) {
        if (o.folder == j.outputs[ref].folder) members.push_back(file_name(o.csv.target));
        // An output already put in place in a folder found: the way back
        // is gone.
        if (!j.folders[o.folder].dir.empty())
            for (const File* f : {&o.csv, &o.schema}) begun = begun || state_of(j, o, *f, writer) == State::InPlace;
    }
    const std::string dir = j.folders[j.outputs[ref].folder].dir;
    const std::string record = record_name(j.step);
    // The copy's owner by name where it is not this run's user.
    const std::string owner = writer == platform::current_user() ? "as its owner" : "as its owner, " + platform::user_name(writer);
    std::string text = "to keep the step's new data sets (" + listed_names(members) + " new in " + dir + ", and the step's outputs in "
                       "every other folder of it new), copy " + file_name(j.outputs[ref].copy) + " to " + record + " in " + dir +
                       " " + owner + ": that copy is the step's decision, which every folder of the step follows";
    if (!begun)
        text += "; to keep the previous ones (" + listed_names(members) + " old in " + dir + ", and the step's outputs in every other "
                "folder of it old), write the line \"" + previous_line(j.step) + "\" to a new file " + record + " in " + dir +
                " " + owner + ": that file is the step's decision, which every folder of the step follows";
    return text;
}

// Whether no user but the writer may rename the writer's files in the
// folder `dir`: his own folder that no other user may write, or a sticky
// one.
bool guarded(const std::string& dir, uint64_t writer) {
    std::error_code ec;
    const fs::perms p = fs::status(platform::path_of(dir), ec).permissions();
    if (ec) return false;
    if ((p & fs::perms::sticky_bit) != fs::perms::none) return true;
    uint64_t owner = 0;
    return platform::file_owner(dir, owner) && owner == writer && (p & (fs::perms::group_write | fs::perms::others_write)) == fs::perms::none;
}

// Whether an output of step `j` is in place, by its identity, in a folder
// found where only the writer could have put it: only a decided step does.
bool proven(const Journal& j, uint64_t writer) {
    for (const Output& o : j.outputs) {
        const Folder& f = j.folders[o.folder];
        if (f.dir.empty() || f.copied || !guarded(f.dir, writer)) continue;
        for (const File* file : {&o.csv, &o.schema})
            if (state_of(j, o, *file, writer) == State::InPlace) return true;
    }
    return false;
}

// The records made by hand in the folders of step `j` found that keep the
// previous data sets.
std::vector<std::string> previous_records(const Journal& j, uint64_t writer) {
    std::vector<std::string> found;
    for (std::size_t k = 0; k < j.folders.size(); ++k) {
        if (j.folders[k].dir.empty()) continue;
        const std::string path = in_dir(j.folders[k].dir, record_name(j.step));
        uint64_t owner = 0;
        if (is_previous_record(path, j.step) && platform::file_owner(path, owner) && owner == writer) found.push_back(path);
    }
    return found;
}

// Files listed for a message, each with its owner where that is not this
// run's user.
std::string owned_names(const std::vector<std::string>& paths) {
    std::vector<std::string> named;
    for (const std::string& path : paths) {
        uint64_t owner = 0;
        named.push_back(foreign_owner(path, owner) ? path + " (it belongs to " + platform::user_name(owner) + ")" : path);
    }
    return listed_names(named);
}

// What each folder of step `j` holds of it, for a message.
std::string holdings(const Journal& j, uint64_t writer) {
    std::vector<std::string> folders;
    for (std::size_t k = 0; k < j.folders.size(); ++k) {
        if (j.folders[k].dir.empty()) {
            folders.push_back(j.folders[k].hint + " cannot be reached");
            continue;
        }
        std::vector<std::string> sets;
        for (const Output& o : j.outputs) {
            if (o.folder != k) continue;
            const State csv = state_of(j, o, o.csv, writer), schema = state_of(j, o, o.schema, writer);
            const std::string name = file_name(o.csv.target);
            if (csv == State::InPlace && schema == State::InPlace) sets.push_back(name + " new");
            else if (csv == State::Pending && schema == State::Pending) sets.push_back(name + " old, its new files waiting");
            else if (csv != State::InPlace && schema != State::InPlace) sets.push_back(name + " old, its new files gone");
            else sets.push_back(name + " torn, one file new and one not");
        }
        folders.push_back(j.folders[k].dir + " holds " + listed_names(sets));
    }
    return listed_names(folders);
}

// Step `j` decided forward (its record, or an output of it in place) and
// by hand back (`previous`): two that disagree decide nothing. Nothing is
// changed; the ways that work are said.
Refusal disagreement(const Journal& j, uint64_t writer, const std::vector<std::string>& previous) {
    Refusal r;
    r.mixed = true;
    bool in_place = false, there = true;
    std::vector<std::string> copies;
    for (const Output& o : j.outputs) {
        if (j.folders[o.folder].dir.empty()) continue;
        for (const File* f : {&o.csv, &o.schema}) {
            const State s = state_of(j, o, *f, writer);
            in_place = in_place || s == State::InPlace;
            there = there && s != State::Lost;
        }
        if (holds_step(o.copy, j, writer)) copies.push_back(o.copy);
    }
    const bool home_found = !j.folders[j.home].dir.empty();
    const std::string home_record = home_found ? record_path(j) : std::string();
    std::vector<std::string> forward;
    if (home_found && present(home_record)) forward.push_back(home_record);
    for (std::size_t k = 0; k < j.folders.size(); ++k) {
        if (k == j.home || j.folders[k].dir.empty()) continue;
        const std::string path = in_dir(j.folders[k].dir, record_name(j.step));
        if (present(path) && std::find(previous.begin(), previous.end(), path) == previous.end()) forward.push_back(path);
    }
    r.why = "the decisions for the step disagree: " +
            (forward.empty() ? std::string("some of its outputs were put in place, which only a decided step does")
                             : owned_names(forward) + " keep" + (forward.size() == 1 ? "s" : "") + " the new data sets") +
            ", and " + owned_names(previous) + ", made by hand, keep" + (previous.size() == 1 ? "s" : "") +
            " the previous ones: two that disagree decide nothing (" + holdings(j, writer) + "); no file was changed";
    std::vector<std::string> ways;
    if (there) ways.push_back("to keep the step's new data sets, remove " + listed_names(previous));
    if (!in_place && !forward.empty()) ways.push_back("to keep the previous ones, remove " + listed_names(forward));
    if (ways.empty()) {
        std::vector<std::string> all = copies;
        all.insert(all.end(), forward.begin(), forward.end());
        all.insert(all.end(), previous.begin(), previous.end());
        ways.push_back("neither is whole any more: to keep the data sets as they are, remove " + listed_names(all) +
                       ", and write the data sets of the step again");
    }
    r.remedy = ways.size() == 1 ? ways[0] + "." : ways[0] + "; " + ways[1] + ".";
    return r;
}

Refusal out_of_reach(const Journal& j, uint64_t writer) {
    const std::string& home = j.folders[j.home].hint;
    Refusal r;
    r.why = "its home " + home + ", the folder that holds the step's decision, cannot be reached: it was moved, removed or unmounted, or "
            "cannot be read; no file was changed";
    r.remedy = "bring the folder back at " + home + ", where the next run that reads or writes a data set of the step settles it; or, "
               "where it is gone for good, " + by_hand(j, j.here, writer) + ".";
    return r;
}

// Whether step `j` is settled neither way: its home cannot be reached and
// no decision was made by hand, or two that disagree. `r` says why.
bool undecidable(const Journal& j, uint64_t writer, Refusal& r) {
    if (!j.folders[j.home].dir.empty()) return false;
    std::vector<std::string> records;
    switch (by_hand_decision(j, writer, &records)) {
        case ByHand::New:
        case ByHand::Previous: return false;
        case ByHand::None:
            // An output in place tells the decision without the home.
            if (proven(j, writer)) return false;
            r = out_of_reach(j, writer);
            return true;
        case ByHand::Both: break;
    }
    r.why = "its home " + j.folders[j.home].hint + " cannot be reached, and the decisions made by hand for the step disagree: of " +
            owned_names(records) + ", one keeps the new data sets and one the previous ones; no file was changed";
    r.remedy = "remove the one that was not meant, and the next run that reads or writes a data set of the step settles it.";
    return true;
}

// Removes the writer's copies of step `j` beside the outputs `which`.
// `left` gets the output whose copy could not be removed.
bool remove_copies(const Journal& j, const std::vector<std::size_t>& which, uint64_t writer, std::string& why,
                   std::vector<std::size_t>& left) {
    for (const std::size_t i : which) {
        const std::string& copy = j.outputs[i].copy;
        if (holds_step(copy, j, writer) && !platform::remove_file(copy)) {
            const int e = errno;
            why = copy + " could not be removed: " + platform::last_error_text();
            // (Windows: another program holds it open, named where the
            // system tells it.)
            if (const std::string holder = platform::file_holder(copy); !holder.empty()) why += " (" + holder + " holds it open)";
            left.push_back(i);
            errno = e;
            return false;
        }
    }
    return true;
}

// The record goes once no copy of the step is left in any of its folders
// (all found), and so do the decisions made by hand in the other folders
// (`decided`: the home holds the step's record, which goes too).
void remove_record_when_done(const Journal& j, uint64_t writer, bool decided = true) {
    if (!j.acts_in(j.home)) return;
    for (const Output& o : j.outputs)
        if (j.folders[o.folder].dir.empty() || holds_step(o.copy, j, writer)) return;
    std::vector<std::string> by_hand_records;
    by_hand_decision(j, writer, &by_hand_records);
    for (const std::string& path : by_hand_records) platform::remove_file(path);
    if (decided) platform::remove_file(record_path(j));
}

bool sync_folders(const Journal& j, const std::set<std::size_t>& folders, std::string& why, std::size_t& failed) {
    for (const std::size_t k : folders) {
        if (platform::sync_folder(j.folders[k].dir)) continue;
        failed = k;
        why = platform::last_error_text();
        return false;
    }
    return true;
}

// Whether an error says that another program holds a file open (Windows).
bool in_use(int error) { return error == EBUSY || error == EACCES || error == EPERM; }

// Puts the step's outputs in the folders it acts in into place (its home
// holds the record). `not_yet` gets each output that could not be put in
// place yet, with the reason. `by_hand`: decided by a record made by hand
// while the home is out of reach, the copies stay (r.waiting), so that the
// home, once back, is put in place or set against them.
bool apply(const Journal& j, uint64_t writer, std::vector<std::pair<std::size_t, std::string>>& not_yet, Refusal& r,
           bool by_hand = false) {
    std::vector<std::size_t> done;
    std::vector<std::string> lost;
    std::set<std::size_t> changed;
    bool held_open = false, half = false;
    for (std::size_t i = 0; i < j.outputs.size(); ++i) {
        const Output& o = j.outputs[i];
        if (!j.acts_in(o.folder)) continue;
        bool whole = true;
        // A pair's new files are renamed in only both together: where one
        // is gone, the other stays at its temporary name.
        bool pair_there = state_of(j, o, o.csv, writer) != State::Lost && state_of(j, o, o.schema, writer) != State::Lost;
        // Nor where a file at a data set's name is another user's that
        // only he may remove (a sticky folder): the other would go in alone.
        for (const File* f : {&o.csv, &o.schema}) {
            if (!pair_there || state_of(j, o, *f, writer) != State::Pending || !present(f->target) || platform::may_remove(f->target)) continue;
            lost.push_back("the step's new file for " + f->target + " cannot be put in place (" + not_replaced(f->target) + ")");
            pair_there = false;
        }
        for (const File* f : {&o.csv, &o.schema}) {
            switch (state_of(j, o, *f, writer)) {
                case State::InPlace: continue;
                case State::Lost: {
                    uint64_t owner = 0;
                    std::string what = "the step's new file for " + f->target + " is gone";
                    if (present(f->target) && platform::file_owner(f->target, owner) && owner != writer)
                        what += " (" + file_name(f->target) + " belongs to " + platform::user_name(owner) + ")";
                    else if (present(f->temp) && platform::file_owner(f->temp, owner) && owner != writer)
                        what += " (" + file_name(f->temp) + " belongs to " + platform::user_name(owner) + ")";
                    lost.push_back(what);
                    whole = false;
                    continue;
                }
                case State::Pending:
                    if (pair_there) break;
                    whole = false;
                    continue;
            }
            // Once more where it failed: a failure may pass (on Windows a
            // reader that let go meanwhile).
            if (platform::replace_file(f->temp, f->target) || platform::replace_file(f->temp, f->target)) {
                changed.insert(o.folder);
                continue;
            }
            // The file that failed, with the system's reason (on Windows one
            // that says a file is in use, EBUSY, says so itself).
            const int e = errno;
            held_open = held_open || in_use(e);
            not_yet.emplace_back(i, f->target + ": " + platform::last_error_text() +
                                        (in_use(e) && e != EBUSY ? " (another program may hold it open)" : ""));
            whole = false;
            break;
        }
        if (whole) done.push_back(i);
    }
    // An output one of whose new files is gone and the other in place: its
    // pair is of two steps.
    for (std::size_t i = 0; i < j.outputs.size(); ++i) {
        const Output& o = j.outputs[i];
        if (!j.acts_in(o.folder)) continue;
        const State csv = state_of(j, o, o.csv, writer), schema = state_of(j, o, o.schema, writer);
        half = half || (csv == State::Lost && schema == State::InPlace) || (csv == State::InPlace && schema == State::Lost);
    }
    std::string why;
    if (!sync_folders(j, changed, why, r.unsynced)) {
        r.why = why;
        r.remedy = "the step went forward; the next run that reads or writes a data set of the step finishes it.";
        return false;
    }
    // Where an output's new files are gone, every copy stays: each run
    // that meets the step in any of its folders says so.
    std::vector<std::size_t> left;  // copies not removed
    if (lost.empty() && !by_hand && !remove_copies(j, done, writer, why, left)) {
        const int e = errno;
        r.why = "the step went forward and its data sets are in place, but " + why;
        r.remedy = in_use(e) ? "once the program that holds it open lets go of it, a run that can write to " + dir_of(j.outputs[left[0]].copy) +
                                   " clears it."
                             : "a run that can write to " + dir_of(j.outputs[left[0]].copy) + " clears it.";
        return false;
    }
    if (!lost.empty()) {
        r.mixed = true;
        r.why = "the step went forward, but " + listed_names(lost) + " (removed or replaced by someone else)";
        // The data set is written again by any step that writes it; kept as
        // it is where its files in place are one step's (none of the new
        // ones put in place), by removing its copy of the journal.
        std::vector<std::string> copies;
        for (std::size_t i = 0; i < j.outputs.size(); ++i)
            if (j.acts_in(j.outputs[i].folder) && present(j.outputs[i].copy))
                copies.push_back(j.outputs[i].copy);
        r.remedy = half || copies.empty() ? "write the data set again (a step that writes it replaces both of its files)."
                                          : "write the data set again, or, to keep it as it is, remove " + listed_names(copies) + ".";
        return false;
    }
    if (!not_yet.empty()) {
        std::vector<std::string> names;
        for (const auto& n : not_yet) names.push_back(n.second);
        r.why = "the step went forward, but not all of its outputs could be put in place yet: " + listed_names(names);
        r.remedy = held_open ? "the program that holds the file open must let go of it, after which any run settles it."
                             : "the next run that reads or writes a data set of the step puts it in place.";
        return false;
    }
    r.waiting = by_hand;
    if (!by_hand) remove_record_when_done(j, writer);
    return true;
}

Journal superseded(const Journal& j, uint64_t writer, const std::vector<std::string>& rewritten, State met = State::Lost);
bool is_rewritten(const Output& o, const std::vector<std::string>& rewritten);

// A step whose home holds no record: nothing of it was put in place, so its
// copies go, then its temporary files. `rewritten`: as for settle.
bool go_back(const Journal& j, uint64_t writer, Refusal& r, const std::vector<std::string>* rewritten = nullptr) {
    std::vector<std::size_t> acted;
    std::vector<std::string> placed;  // the CSVs of the outputs with a new file in place
    bool any = false, all = true, placed_rewritten = rewritten != nullptr;
    for (std::size_t i = 0; i < j.outputs.size(); ++i) {
        const Output& o = j.outputs[i];
        if (!j.acts_in(o.folder)) continue;
        acted.push_back(i);
        bool here = false;
        for (const File* f : {&o.csv, &o.schema}) {
            const bool in_place = state_of(j, o, *f, writer) == State::InPlace;
            here = here || in_place;
            all = all && in_place;
        }
        any = any || here;
        if (!here) continue;
        placed.push_back(o.csv.target);
        placed_rewritten = placed_rewritten && is_rewritten(o, *rewritten);
    }
    if (any && by_hand_decision(j, writer) == ByHand::Previous) {
        // A step that writes every one of them again replaces both files of
        // each: their copies and what is left at their temporary names go,
        // and the rest of the step goes back as the record made by hand
        // says.
        if (placed_rewritten) {
            const Journal rest = superseded(j, writer, *rewritten, State::InPlace);
            if (!rest.outputs.empty()) return go_back(rest, writer, r);
            remove_record_when_done(j, writer, false);
            return true;
        }
        std::vector<std::string> records;
        by_hand_decision(j, writer, &records);
        const bool one = placed.size() == 1;
        r.why = "the decision made by hand for the step, " + owned_names(records) + ", keeps the previous data sets, but the step's new "
                "files of " + listed_names(placed) + " were put in place before its home was lost; no file was changed";
        r.remedy = std::string(one ? "write the data set of " : "write the data sets of ") + listed_names(placed) + " again" +
                   (one ? "" : " in one step") + " (a step that writes " + (one ? "it replaces both of its" : "them replaces both of their") +
                   " files), and the rest of the step goes back as that decision says.";
        r.mixed = true;
        return false;
    }
    if (any && !all) {
        // Where the record may have gone by another's hand (a home he may
        // write), or the folder is a copy, the step is mixed as it stands;
        // where no one else could have, what is in place is another's
        // doing in his folder, and the step went back.
        const bool copied = j.folders[j.outputs[j.here].folder].copied;
        r.mixed = copied || j.folders[j.home].dir.empty() || !guarded(j.folders[j.home].dir, writer);
        r.why = "its home " + j.folders[j.home].dir + " holds no decision record for the step (" + record_name(j.step) +
                "), yet some of its outputs were put in place: the record was removed by someone else or lost with the disk's "
                "cache, or the folder was copied while the step was put in place; no file was changed";
        r.remedy = "settle the folder by hand: " + by_hand(j, j.here, writer) + ".";
        return false;
    }
    // The copies in the home go last (as they came first): while another
    // folder holds one, so does the home.
    std::stable_partition(acted.begin(), acted.end(), [&j](std::size_t i) { return j.outputs[i].folder != j.home; });
    // Gone back by hand while the home is out of reach: the copies stay
    // (the step's temporary files go), so that a run that meets the home
    // back with its record sets the two against each other.
    const bool waiting = j.folders[j.home].dir.empty() && by_hand_decision(j, writer) == ByHand::Previous;
    std::string why;
    std::vector<std::size_t> left;
    if (!waiting && !remove_copies(j, acted, writer, why, left)) {
        const int e = errno;
        r.why = why;
        r.remedy = (in_use(e) ? "once the program that holds it open lets go of it, a run that can write to " : "a run that can write to ") +
                   dir_of(j.outputs[left[0]].copy) + " settles it.";
        return false;
    }
    if (all && !waiting) {
        // In place in full: as though the step went forward.
        remove_record_when_done(j, writer, false);
        return true;
    }
    for (const std::size_t i : acted)
        for (const File* f : {&j.outputs[i].csv, &j.outputs[i].schema})
            if (state_of(j, j.outputs[i], *f, writer) == State::Pending) platform::remove_file(f->temp);
    r.waiting = waiting;
    if (!waiting) remove_record_when_done(j, writer, false);
    return true;
}

// The system whose build of qor names a folder `hint`, which this one does
// not take as a whole name: with a drive letter or a share, Windows; else
// Linux.
std::string other_system(const std::string& hint) {
    return hint.starts_with('/') ? "Linux (the build qor)" : "Windows (the build qor.exe)";
}

// The output of `j` whose copy is at `path` and the copy's owner.
bool follow(const std::string& path, Journal& j, uint64_t& writer, std::string& why, Copy& c) {
    c = read(path, false, j, why);
    if (c != Copy::Journal) return false;
    if (!platform::file_owner(path, writer)) {
        why = path + " cannot be read: " + platform::last_error_text();
        c = Copy::Unreadable;
        return false;
    }
    // Another user's copy in a shared folder where only a file's owner may
    // replace it speaks for no step of the data set beside it unless its
    // owner could have replaced that data set's files (this run's own copy
    // is its own step's, whoever owns a file planted since).
    const Output& own = j.outputs[j.here];
    if (writer != platform::current_user())
        for (const File* f : {&own.csv, &own.schema}) {
            const std::string target = in_dir(dir_of(path), file_name(f->target));
            if (present(target) && !platform::owner_could_replace(path, target)) {
                why = "its owner could not replace or remove the files of " + file_name(own.csv.target) + " in this shared folder";
                c = Copy::Stray;
                return false;
            }
        }
    locate(j, j.outputs[j.here].folder, dir_of(path));
    // A journal of the build of qor for the other system (Linux or
    // Windows): folders named as that system names them, whose identities
    // this one does not give them. Where this build cannot find them, it
    // cannot tell them moved, nor where the step stands: it changes
    // nothing, and the build that wrote the journal settles it.
    for (const Folder& f : j.folders) {
        if (platform::path_of(f.hint).is_absolute() || !f.dir.empty()) continue;
        why = path + " is the journal of a step of qor on " + other_system(f.hint) + ", which names its folders (" + f.hint +
              ") as this build cannot tell them; no file was changed";
        c = Copy::Unreadable;
        return false;
    }
    return true;
}

// What settles a step of the other system's build, whose copy `why` names.
std::string other_build_remedy(const std::string& why) {
    const std::string build = why.find("(the build qor.exe)") != std::string::npos ? "qor.exe" : "qor";
    return "a run of " + build + " on that system that reads or writes a data set of the step settles it, after which either build "
           "reads its data sets";
}

Settled not_followed(const std::string& path, Copy c, std::string& why) {
    uint64_t owner = 0;
    switch (c) {
        case Copy::Stray: left_alone(path, why); return Settled::Done;
        case Copy::NotFile: left_alone(path, "it is not a regular file"); return Settled::Done;
        case Copy::Unreadable:
            if (foreign_owner(path, owner)) why += "; " + who_settles(path, dir_of(path));
            else if (why.find(" is the journal of a step of qor on ") != std::string::npos) why += "; " + other_build_remedy(why);
            return Settled::Failed;
        case Copy::Missing:
        case Copy::Journal: break;
    }
    return Settled::Done;
}

std::vector<std::string> folders_to_lock(const Journal& j) {
    std::vector<std::string> dirs;
    for (std::size_t k = 0; k < j.folders.size(); ++k)
        if (j.acts_in(k) || (k == j.home && !j.folders[k].dir.empty())) dirs.push_back(j.folders[k].dir);
    return dirs;
}

// Whether output `o` is one of the data sets whose CSVs are `rewritten`.
bool is_rewritten(const Output& o, const std::vector<std::string>& rewritten) {
    return std::any_of(rewritten.begin(), rewritten.end(), [&o](const std::string& csv) {
        return lower_text(file_name(csv)) == lower_text(file_name(o.csv.target)) && same_file(dir_of(csv), dir_of(o.csv.target));
    });
}

// A decided step's outputs whose new file is gone (`met`; or, in a step
// sent back by hand, one put in place) and which the caller's step writes
// anew: that write replaces both files of the data set, so their copies
// and what is left at their temporary names go, and the step is settled
// without them (the rest of `j`).
Journal superseded(const Journal& j, uint64_t writer, const std::vector<std::string>& rewritten, State met) {
    Journal rest = j;
    rest.outputs.clear();
    for (const Output& o : j.outputs) {
        bool lost = false;
        if (j.acts_in(o.folder) && is_rewritten(o, rewritten))
            for (const File* f : {&o.csv, &o.schema}) lost = lost || state_of(j, o, *f, writer) == met;
        if (!lost) {
            rest.outputs.push_back(o);
            continue;
        }
        if (holds_step(o.copy, j, writer) && !platform::remove_file(o.copy)) {
            rest.outputs.push_back(o);
            continue;
        }
        for (const File* f : {&o.csv, &o.schema})
            if (state_of(j, o, *f, writer) == State::Pending) platform::remove_file(f->temp);
    }
    // The output the copy followed lies beside tells the folders acted in.
    const bool copied = j.folders[j.outputs[j.here].folder].copied;
    rest.here = 0;
    while (rest.here < rest.outputs.size() && rest.folders[rest.outputs[rest.here].folder].copied != copied) ++rest.here;
    if (rest.here == rest.outputs.size()) rest.outputs.clear();
    return rest;
}

bool settle_locked(const Journal& j, uint64_t writer, Refusal& r, const std::vector<std::string>* rewritten) {
    std::vector<std::pair<std::size_t, std::string>> not_yet;
    // Decided by its record, or by an output of it in place; a record
    // made by hand that keeps the previous data sets disagrees.
    const bool forward = decided(j, writer) || proven(j, writer);
    if (const std::vector<std::string> previous = previous_records(j, writer); forward && !previous.empty()) {
        r = disagreement(j, writer, previous);
        return false;
    }
    if (!forward) return go_back(j, writer, r, rewritten);
    const bool by_hand = j.folders[j.home].dir.empty() && by_hand_decision(j, writer) == ByHand::New;
    if (rewritten == nullptr) return apply(j, writer, not_yet, r, by_hand);
    const Journal rest = superseded(j, writer, *rewritten);
    return rest.outputs.empty() ? (remove_record_when_done(j, writer), true) : apply(rest, writer, not_yet, r, by_hand);
}

// settle, with the refusal's kind in `r`.
Settled settle_with(const std::string& path, const Locks* held, std::string& why, Refusal& r,
                    const std::vector<std::string>* rewritten = nullptr) {
    Journal j;
    uint64_t writer = 0;
    Copy c = Copy::Missing;
    if (!follow(path, j, writer, why, c)) return not_followed(path, c, why);
    if (undecidable(j, writer, r)) {
        why = r.why + "; " + r.remedy;
        return Settled::Failed;
    }
    Locks locks;
    if (held != nullptr) {
        for (const std::string& dir : folders_to_lock(j))
            if (!held->hold(dir)) return Settled::Elsewhere;
    } else {
        if (!locks.take(folders_to_lock(j), why, false)) return Settled::Failed;
        // Read again under the locks: another process may have settled it.
        if (!follow(path, j, writer, why, c)) return not_followed(path, c, why);
        for (const std::string& dir : folders_to_lock(j))
            if (!locks.hold(dir)) {
                why = "the folders of its step changed while it was settled";
                return Settled::Failed;
            }
    }
    r = Refusal{};
    if (!undecidable(j, writer, r) && settle_locked(j, writer, r, rewritten)) return Settled::Done;
    why = r.why + "; " + r.remedy;
    return Settled::Failed;
}

}  // namespace

bool is_step_copy(const std::string& path) {
    std::string text, unused;
    if (read_plain(path, static_cast<int64_t>(std::string_view(kCopyHeader).size()) + 1, text, unused) != Copy::Journal) return false;
    return text.rfind(std::string(kCopyHeader) + "\n", 0) == 0;
}

Settled settle(const std::string& path, const Locks* held, std::string& why, const std::vector<std::string>* rewritten) {
    Refusal r;
    return settle_with(path, held, why, r, rewritten);
}

void read_check(const DataSet& d, int64_t& lock, ReadCheck& rc) {
    const std::string path = journal_of(d.csv_path);
    std::string why;
    Refusal refused;
    bool failed = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        lock = lock_library(d.dir, false);
        if (!is_step_copy(path)) return;
        platform::unlock_library(lock);
        lock = -1;
        refused = Refusal{};
        if (settle_with(path, nullptr, why, refused) != Settled::Done) {
            failed = true;
            break;
        }
        if (refused.waiting) break;
    }
    lock = lock_library(d.dir, false);
    // A step whose folders hold two steps that no run makes one fails
    // every read of it, whatever the pair read (its copy here may be gone).
    if (failed && refused.mixed) {
        rc.unsettled = refused.why;
        rc.remedy = refused.remedy;
        return;
    }
    Journal j;
    uint64_t writer = 0;
    Copy c = Copy::Missing;
    std::string seen;
    if (!follow(path, j, writer, seen, c)) {
        if (c == Copy::Unreadable) {
            rc.unsettled = seen;
            rc.remedy = seen.find(" is the journal of a step of qor on ") != std::string::npos ? other_build_remedy(seen) + "."
                                                                                              : who_settles(path, d.dir) + ".";
        }
        return;
    }
    const Output& o = j.outputs[j.here];
    const State csv = state_of(j, o, o.csv, writer), schema = state_of(j, o, o.schema, writer);
    // The pair in place is whole: the step's new one, or (no decision, or
    // one by hand to go back) the previous one.
    if (csv == State::InPlace && schema == State::InPlace) return;
    if (!j.folders[j.home].dir.empty() && csv != State::InPlace && schema != State::InPlace && !decided(j, writer) && !proven(j, writer))
        return;
    if (!failed && refused.waiting && csv != State::InPlace && schema != State::InPlace) return;
    if (Refusal r; undecidable(j, writer, r)) {
        rc.unsettled = r.why;
        rc.remedy = r.remedy;
        return;
    }
    const std::size_t semi = why.find("; ");
    rc.unsettled = why.empty() ? "its journal " + path + " is not settled" : why.substr(0, semi);
    rc.remedy = semi == std::string::npos ? "a run that can write to " + d.dir + " settles it." : why.substr(semi + 2);
    if (!rc.remedy.ends_with('.')) rc.remedy += '.';
}

void kept_names(const std::string& copy, std::set<std::string>& kept) {
    Journal j;
    std::string why;
    if (read(copy, false, j, why) != Copy::Journal) return;
    for (const Output& o : j.outputs)
        for (const File* f : {&o.csv, &o.schema}) kept.insert(file_name(f->temp));
}

void tidy_records(const std::string& dir) {
    std::error_code ec;
    const Place here = place_of(dir);
    for (const auto& e : fs::directory_iterator(platform::path_of(dir), ec)) {
        const std::string path = platform::utf8_of(e.path());
        if (!is_record_name(platform::utf8_of(e.path().filename()))) continue;
        Journal j;
        std::string why;
        uint64_t writer = 0;
        if (read(path, true, j, why) != Copy::Journal || !platform::file_owner(path, writer)) {
            // A record whose writer was killed while it made it (the lock
            // held here keeps out any that makes one now): empty, or the
            // start of one, it decided nothing.
            std::string text;
            const std::string whole = std::string(kRecordHeader) + "\n";
            if (read_plain(path, kMaxJournalBytes, text, why) == Copy::Journal && !text.ends_with("end\n") &&
                (whole.starts_with(text) || text.starts_with(whole)))
                platform::remove_file(path);
            continue;
        }
        std::size_t ref = j.folders.size();
        for (std::size_t k = 0; k < j.folders.size(); ++k)
            if (is_folder(j.folders[k], here)) ref = k;
        if (ref == j.folders.size()) continue;
        locate(j, ref, dir);
        j.home = ref;
        bool left = false;
        for (const Output& o : j.outputs) left = left || j.folders[o.folder].dir.empty() || holds_step(o.copy, j, writer);
        if (!left) platform::remove_file(path);
    }
}

DataSet* commit(const std::vector<DataSet*>& outputs, std::string& why, std::vector<DataSet*>& not_in_place) {
    Journal j;
    j.step = temp_names::random_hex(kStepIdBytes);
    // The folders in the order of their identities, each once.
    std::vector<std::pair<platform::FileIdentity, std::string>> order;
    for (const DataSet* d : outputs) {
        const std::string dir = platform::absolute_path(d->dir);
        platform::FileIdentity id;
        if (!platform::file_identity(dir, id)) {
            why = "its library " + dir + " cannot be found: " + platform::last_error_text();
            return outputs.front();
        }
        order.emplace_back(id, dir);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::string> dirs;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && order[k].first == order[k - 1].first) continue;
        j.folders.push_back(Folder{order[k].first, order[k].second, order[k].second, false});
        dirs.push_back(order[k].second);
    }
    j.home = choose_home(dirs);
    for (const DataSet* d : outputs) {
        Output& o = j.outputs.emplace_back();
        platform::FileIdentity id;
        platform::file_identity(d->dir, id);
        while (j.folders[o.folder].id != id) ++o.folder;
        o.csv = File{d->csv_path, d->tmp_path, {}};
        o.schema = File{d->schema_path, d->schema_tmp, {}};
        for (File* f : {&o.csv, &o.schema})
            if (!platform::file_identity(f->temp, f->made)) {
                why = f->temp + " cannot be found: " + platform::last_error_text();
                return const_cast<DataSet*>(d);
            }
        // The temporary CSV at its name is the file the writer made and
        // wrote, not one another put there since.
        if (o.csv.made != d->temp_made) {
            why = o.csv.temp + " is not the file the step wrote: its name is taken by " + platform::what_is_at(o.csv.temp);
            return const_cast<DataSet*>(d);
        }
    }
    // Each output's files by the name its data set reached them (a folder
    // reached by two names is one, but a rename passes only within one
    // mount of it).
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        Output& o = j.outputs[i];
        const DataSet& d = *outputs[i];
        o.csv.target = d.csv_path;
        o.csv.temp = d.tmp_path;
        o.schema.target = d.schema_path;
        o.schema.temp = d.schema_tmp;
        o.copy = journal_of(d.csv_path);
    }
    // Prepare: the journal's copy beside every output, every folder on disk.
    // The copies in the home come first: a copy in another folder then
    // always has one in the home beside it, so that the home, read alone,
    // knows of every step another folder's run may have been told to
    // decide by hand.
    std::vector<std::size_t> prepared;
    for (const bool in_home : {true, false})
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if ((j.outputs[i].folder == j.home) == in_home) prepared.push_back(i);
    std::size_t written = 0;
    const auto undo = [&](DataSet* failed) {
        for (std::size_t k = 0; k < written; ++k) platform::remove_file(j.outputs[prepared[k]].copy);
        return failed;
    };
    for (; written < outputs.size(); ++written) {
        const std::size_t i = prepared[written];
        if (!write_copy(j, i, outputs[i]->tmp_path + std::string(temp_names::kJournal), why)) return undo(outputs[i]);
    }
    for (std::size_t k = 0; k < j.folders.size(); ++k) {
        if (platform::sync_folder(j.folders[k].dir)) continue;
        why = "its library's folder " + j.folders[k].dir + " could not be put on disk: " + platform::last_error_text();
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (j.outputs[i].folder == k) return undo(outputs[i]);
    }
    // A file that cannot be replaced now (another program holds it open,
    // on Windows) fails the step before it is decided: every data set
    // keeps its old files and stays readable.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (const File* f : {&j.outputs[i].csv, &j.outputs[i].schema}) {
            if (!platform::may_replace(f->target)) {
                const bool busy = errno == EBUSY;
                why = platform::last_error_text() + (busy ? ", and the step can be run again once that program lets go of it" : "");
                return undo(outputs[i]);
            }
            // Nor one another user holds at its name in a shared folder
            // where only he may remove it.
            if (present(f->target) && !platform::may_remove(f->target)) {
                why = not_replaced(f->target);
                return undo(outputs[i]);
            }
        }
    // Decide.
    if (!decide(j, why)) return undo(outputs[0]);
    // Apply, then the clean-up.
    std::vector<std::pair<std::size_t, std::string>> not_yet;
    Refusal r;
    if (!apply(j, platform::current_user(), not_yet, r)) {
        for (const auto& [i, reason] : not_yet)
            issue(msgid::kOutputNotInPlace, {text_value(outputs[i]->full_name), text_value(reason)});
        if (r.unsynced != SIZE_MAX) {
            std::size_t i = 0;
            while (j.outputs[i].folder != r.unsynced) ++i;
            issue(msgid::kOutputFolderNotSynced, {text_value(j.folders[r.unsynced].dir), text_value(outputs[i]->full_name), text_value(r.why)});
        } else if (r.mixed) {
            // A new file gone between the decision and the apply: the step
            // is left two steps, and the run fails.
            issue(msgid::kStepLeftMixed, {text_value(r.why), text_value(r.remedy)});
            raise_kernel_rc(host::kRcKernelError);
        } else if (not_yet.empty()) {
            issue(msgid::kStepNotCleanedUp, {text_value(r.why), text_value(r.remedy)});
        }
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const Output& o = j.outputs[i];
            if (state_of(j, o, o.csv, platform::current_user()) != State::InPlace ||
                state_of(j, o, o.schema, platform::current_user()) != State::InPlace)
                not_in_place.push_back(outputs[i]);
        }
    }
    return nullptr;
}

}  // namespace qor::kernel::dataset::commit::step
