// The rooms of a step's commit, and what they share. A step's outputs
// replace their data sets together or not at all; the rule is stated in
// ARCHITECTURE.md ("The commit of a step"). The rooms:
//
//   commit.cpp           the entry points: an output prepared, a step's
//                        outputs committed, a reader's check, the clean-up
//                        of a library, and what the rooms share;
//   commit_journal.cpp   the journal's format: the copy beside each output
//                        and the step's decision record, written and read;
//   commit_decision.cpp  the decision: the step's home, its record made and
//                        found;
//   commit_apply.cpp     the apply: outputs renamed into place, a step left
//                        by a writer that died settled, the clean-up;
//   commit_earlier.cpp   journals of formats 1 to 5, which earlier versions
//                        wrote, settled as those versions settled them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kernel/dataset/state.h"
#include "kernel/platform.h"

namespace qor::kernel::dataset::commit {

bool present(const std::string& path);
// Whether a name is known to be free: not when its folder cannot be searched.
bool absent(const std::string& path);
std::string in_dir(const std::string& dir, const std::string& name);
std::string file_name(const std::string& path);
std::string dir_of(const std::string& path);
// The journal's copy beside the data set whose CSV is csv_path.
std::string journal_of(const std::string& csv_path);
bool is_journal_name(const std::string& name);
// A folder's name on a line of its own: '%' and line ends as %XX.
std::string escaped(const std::string& s);
bool unescaped(const std::string& s, std::string& t);
// Whether two names are known to reach one file.
bool same_file(const std::string& a, const std::string& b);
// Whether the file at `path` is another user's than this run's, with its
// owner.
bool foreign_owner(const std::string& path, uint64_t& owner);
// Who settles a step whose copy at `copy` this run cannot read or settle:
// where the copy is another user's, a run of that user or an
// administrator; else a run that can write to `dir`.
std::string who_settles(const std::string& copy, const std::string& dir);
// A folder's absolute name, with no "." or ".." and no separator at its end.
std::string normal_name(const std::string& dir);
// A folder as it is now: the name it was reached by, its absolute name and
// its identity.
struct Place {
    std::string dir, absolute;
    platform::FileIdentity id;
};
// The folder at the place beside `to` where `hint` was beside `from` (a
// whole tree of folders moved or copied from `from` to `to`); empty where
// the tree is where it was.
std::string placed_beside(const std::string& hint, const std::string& from, const Place& to);
std::string listed_names(const std::vector<std::string>& names);
// Why a file could not be renamed onto `path`: the system's reason, or,
// the same on every system, that a folder is there, or that it is another
// user's file in a shared folder where only its owner may replace it.
std::string not_replaced(const std::string& path);
// Says that the file at `path`, named as a journal's copy, is not followed
// (`why`), and who may remove it; where another user's file of the step's
// own names (`foreign`) stands beside it, that file and its owner.
void left_alone(const std::string& path, const std::string& why, const std::string& foreign = {});

// Whether `csv` and `schema` are the names the writer gives one data set's
// pair: MEMBER.csv and MEMBER.schema.json, a member name in any case.
bool member_pair_names(const std::string& csv, const std::string& schema);

// No step writes a journal larger than this, so a larger copy is none of
// ours and is not read.
inline constexpr int64_t kMaxJournalBytes = int64_t{16} << 20;
// What is at the name of a journal's copy.
enum class Copy { Missing, Journal, NotFile, Unreadable, Stray };
// Up to `limit` bytes of the regular file at `path`, and one more where the
// file is longer.
Copy read_plain(const std::string& path, int64_t limit, std::string& text, std::string& why);

// The exclusive locks of a set of libraries, taken in the order of their
// folders' identities (the same in every process, so that two processes
// never wait for each other), each folder once whatever its name.
class Locks {
public:
    Locks() = default;
    Locks(const Locks&) = delete;
    Locks& operator=(const Locks&) = delete;
    ~Locks() { release(); }

    // Takes the locks of `dirs`; false (none held) with the reason. Without
    // `make` (the folders a journal names, which this run may not write
    // otherwise), a folder with no lock file is given none.
    bool take(const std::vector<std::string>& dirs, std::string& why, bool make = true) {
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
            const int64_t lock = lock_library(dir, true, make);
            if (lock < 0) {
                why = "its library " + dir + " cannot be locked: " + lock_error();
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

// How a journal left by a writer that died was settled. `held`: the locks
// the caller holds; where they do not cover the step's libraries,
// Elsewhere (the caller lets its locks go and settles it with none held).
enum class Settled { Done, Failed, Elsewhere };

// What a reader of a data set learns of a journal beside it (ReadLock).
struct ReadCheck {
    std::string unsettled, remedy, not_file;
    std::vector<std::string> undecided;
};

// Journals of formats 1 to 5 (commit_earlier.cpp).
namespace earlier {
// Settles the copy at `path` as its version did.
Settled settle(const std::string& path, const Locks* held, std::string& why);
// A reader's check of the copy beside `d`, with the shared lock of its
// library taken into `lock` (settling first what it may).
void read_check(const DataSet& d, int64_t& lock, ReadCheck& r);
// The names of the files a copy lists, which a clean-up keeps.
void kept_names(const std::string& copy, std::set<std::string>& kept);
}  // namespace earlier

// The journal of today's steps (commit_journal.cpp, commit_decision.cpp,
// commit_apply.cpp).
namespace step {
inline constexpr const char* kCopyHeader = "qor commit 6";
inline constexpr const char* kRecordHeader = "qor step 6";
// A step's id is this many random bytes: one who cannot read a copy of the
// journal (they are their owner's alone) cannot name its record.
inline constexpr std::size_t kStepIdBytes = 16;

// A folder of the step: its identity and the name it had (only a hint of
// where to find it); where it is now (empty: found nowhere), and whether
// that is a copy of it (a folder of another identity at its place).
struct Folder {
    platform::FileIdentity id;
    std::string hint;
    std::string dir;
    bool copied = false;
    // Found by its name and inode on another device (mounted again): its
    // files are known by their inodes.
    bool remounted = false;
};
// An output's file: the data set's name, its temporary name, and the
// identity of the temporary file the writer made (it keeps it once renamed).
struct File {
    std::string target, temp;
    platform::FileIdentity made;
};
struct Output {
    std::size_t folder = 0;
    File csv, schema;
    std::string copy;  // the journal's copy beside it
};
struct Journal {
    std::string step;
    std::size_t home = 0;  // the folder that holds the decision record
    std::size_t here = 0;  // the output beside which a copy lies
    std::vector<Folder> folders;
    std::vector<Output> outputs;
    // Whether the folder `k` is one a settle acts in, as the copy followed
    // sees it: found, and a copy where that copy's own folder is one.
    bool acts_in(std::size_t k) const {
        return !folders[k].dir.empty() && folders[k].copied == folders[outputs[here].folder].copied;
    }
};

// The journal's format (commit_journal.cpp). The texts of a copy beside
// output `here` and of the step's record; the record's file name.
std::string copy_text(const Journal& j, std::size_t here);
std::string record_text(const Journal& j);
std::string record_name(const std::string& step);
// The line of a record made by hand that keeps the previous data sets, and
// whether the file at `path` holds it for `step`.
std::string previous_line(const std::string& step);
bool is_previous_record(const std::string& path, const std::string& step);
bool is_record_name(const std::string& name);
// Reads a copy (or, `record`, a record): Journal with its files' names
// in the folders' hints; Stray (the reason in `why`) where it is none the
// writer makes.
Copy read(const std::string& path, bool record, Journal& j, std::string& why);
// Makes the file `path` anew (it must not be there), readable by its owner
// alone, holding `text`, on disk. False with the reason.
bool write_new(const std::string& path, const std::string& text, std::string& why);
// Writes the copy beside output `here` through the new file `scratch`,
// renamed to the copy's name. False with the reason.
bool write_copy(const Journal& j, std::size_t here, const std::string& scratch, std::string& why);
// Puts every output's files in the folder where it is now.
void place_files(Journal& j);

// The decision (commit_decision.cpp). The folder of `dirs` (absolute, in
// the step's order) that holds the record.
std::size_t choose_home(const std::vector<std::string>& dirs);
// Makes the step's record in its home and puts it on disk. False with the
// reason where no decision was made (nothing left of it).
bool decide(const Journal& j, std::string& why);
// Whether the step's home (found) holds its record: a regular file of the
// user `writer` holding the step's id and outputs; or, made by hand where
// the home was gone for good, another folder of the step found holds one
// that keeps the new data sets.
bool decided(const Journal& j, uint64_t writer);
// A decision made by hand in a folder of the step other than its home, by
// the user `writer`: none, keep the new data sets, keep the previous ones,
// or both (in two folders: nothing is decided). `where` gets the records'
// paths.
enum class ByHand { None, New, Previous, Both };
ByHand by_hand_decision(const Journal& j, uint64_t writer, std::vector<std::string>* where = nullptr);
// The record's path in the home where it is found now.
std::string record_path(const Journal& j);

// The apply (commit_apply.cpp).
// Whether the copy at `path` is one in today's format (its first line).
bool is_step_copy(const std::string& path);
// `rewritten`: the CSVs of the data sets the caller's step writes anew; an
// output of a decided step whose new file is gone, which the caller writes
// anew, is left to that write (its copy and its files at temporary names go).
Settled settle(const std::string& path, const Locks* held, std::string& why, const std::vector<std::string>* rewritten = nullptr);
void read_check(const DataSet& d, int64_t& lock, ReadCheck& r);
void kept_names(const std::string& copy, std::set<std::string>& kept);
// Decision records left in the folder `dir` whose step has no copy left
// anywhere (a clean-up stopped before its last removal) go; the caller
// holds the folder's lock.
void tidy_records(const std::string& dir);
// Commits `outputs` (prepared, their libraries locked, earlier journals
// settled): the step's journal, its decision, the apply, the clean-up.
// Null where the step went forward (what is left for the next run said,
// and the outputs not yet in place put in `not_in_place`); else the output
// that failed before the decision, with the reason, and nothing of the
// journal left.
DataSet* commit(const std::vector<DataSet*>& outputs, std::string& why, std::vector<DataSet*>& not_in_place);
}  // namespace step

}  // namespace qor::kernel::dataset::commit
