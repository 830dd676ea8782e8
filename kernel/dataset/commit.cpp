// Committing outputs: the entry points of the commit, and what its rooms
// share (commit_rooms.h says which room holds what).
//
// An output is written to temporary files of its library (named as
// temp_names.h says): the CSV `.NAME.csv.tmp.PID-TOKEN` and its sidecar
// `...TOKEN.schema`, each put on disk when the output is closed. When the
// step ends below 1000, its outputs are committed under an exclusive lock
// of each library involved, in three parts:
//
//   prepare  the journal's copy beside every output (commit_journal.cpp),
//            and every folder put on disk: no data set has changed;
//   decide   one record of the step made in its home and put on disk
//            (commit_decision.cpp): the step now goes forward;
//   apply    each output renamed into place, folder by folder, each folder
//            put on disk, then the copies go and the record last
//            (commit_apply.cpp).
//
// A failure before the decision leaves every old data set and removes what
// the step made; after it the step only goes forward. A journal left by a
// process that died is settled by the next run that opens an output of its
// step or writes into a library of it: forward where the home holds the
// record, else back (the step's temporary files go); journals of earlier
// versions as those versions did (commit_earlier.cpp).
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "kernel/dataset/commit_rooms.h"
#include "kernel/dataset/temp_names.h"
#include "kernel/session.h"

namespace qor::kernel::dataset::commit {

namespace fs = std::filesystem;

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

// Whether two names are known to reach one file.
bool same_file(const std::string& a, const std::string& b) {
    platform::FileIdentity x, y;
    return platform::file_identity(a, x) && platform::file_identity(b, y) && x == y;
}

// Whether a name is known to be free: not when its folder cannot be searched.
bool absent(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(platform::path_of(path), ec).type() == fs::file_type::not_found;
}


// Whether the file at `path` is another user's than this run's, with its
// owner.
bool foreign_owner(const std::string& path, uint64_t& owner) {
    return platform::file_owner(path, owner) && owner != platform::current_user();
}

// Who settles a step whose copy at `copy` this run cannot read or settle:
// where the copy is another user's (a copy is its owner's alone), a run of
// that user or an administrator; else a run that can write to `dir`. A
// clause, without a closing period: it is said within a reason, or as a
// remedy that ends a sentence.
std::string who_settles(const std::string& copy, const std::string& dir) {
    uint64_t owner = 0;
    if (foreign_owner(copy, owner))
        return "its journal's copy " + copy + " belongs to " + platform::user_name(owner) +
               ": a run of that user or an administrator settles it";
    return "a run that can write to " + dir + " settles it";
}

// A folder's absolute name, with no "." or ".." and no separator at its end.
std::string normal_name(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(platform::path_of(dir), ec);
    if (ec) p = platform::path_of(dir);
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return platform::utf8_of(p);
}

// The folder at the place beside `to` where `hint` was beside `from` (a
// whole tree of folders moved or copied from `from` to `to`); empty where
// the tree is where it was.
std::string placed_beside(const std::string& hint, const std::string& from, const Place& to) {
    if (from.empty() || normal_name(from) == to.absolute) return {};
    const fs::path relative = platform::path_of(normal_name(hint)).lexically_relative(platform::path_of(normal_name(from)));
    if (relative.empty()) return {};
    return platform::utf8_of((platform::path_of(to.absolute) / relative).lexically_normal());
}

std::string listed_names(const std::vector<std::string>& names) {
    std::string t;
    for (std::size_t i = 0; i < names.size(); ++i) t += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return t;
}

// Says that the file at `path`, named as a journal's copy, is not followed,
// and who may remove it. Where it is not followed because another user's
// temporary or backup name of its own step stands beside it (`foreign`,
// which its owner could not remove in this shared folder), that file and
// its owner are named instead: the copy may be its step's own.
void left_alone(const std::string& path, const std::string& why, const std::string& foreign) {
    uint64_t owner = 0;
    temp_names::Parsed p;
    if (!foreign.empty() && temp_names::parse(file_name(foreign), p) && platform::file_owner(foreign, owner)) {
        issue(msgid::kJournalBesideForeignFile,
              {text_value(file_name(path)), text_value(dir_of(path)), text_value(file_name(foreign)), text_value(platform::user_name(owner))});
        return;
    }
    std::string who = "may be removed";
    if (!platform::may_remove(path) && platform::file_owner(path, owner))
        who = "belongs to " + platform::user_name(owner) + ": only its owner or an administrator can remove it from this shared folder";
    else if (foreign_owner(path, owner))
        who += " (it belongs to " + platform::user_name(owner) + ")";
    issue(msgid::kJournalLeftAlone, {text_value(file_name(path)), text_value(dir_of(path)), text_value(why), text_value(who)});
}


bool is_journal_name(const std::string& name) {
    const std::string_view end = ".csv.commit";
    return name.size() > end.size() + 1 && name[0] == '.' && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

std::string not_replaced(const std::string& path) {
    // One reason on every system (Windows refuses the rename as denied).
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(platform::path_of(path), ec))) return path + " is a folder, not a file";
    uint64_t owner = 0;
    if (present(path) && !platform::may_remove(path) && platform::file_owner(path, owner))
        return "the file " + path + " belongs to " + platform::user_name(owner) +
               ", and in this shared folder only its owner or an administrator can remove it";
    return platform::last_error_text();
}

bool member_pair_names(const std::string& csv, const std::string& schema) {
    constexpr std::size_t kMaxMember = 32;
    const std::string lower = lower_text(file_name(csv));
    const std::string_view ending = ".csv";
    if (lower.size() <= ending.size() || lower.compare(lower.size() - ending.size(), ending.size(), ending) != 0) return false;
    const std::string member = lower.substr(0, lower.size() - ending.size());
    const auto name_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    if (member.size() > kMaxMember || (member[0] >= '0' && member[0] <= '9') || !std::all_of(member.begin(), member.end(), name_char))
        return false;
    return lower_text(file_name(schema)) == member + ".schema.json";
}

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

}  // namespace qor::kernel::dataset::commit

namespace qor::kernel::dataset {

using namespace commit;

namespace {

int32_t kernel_rc_now() {
    if (StepState* step = session().step()) return step->kernel_rc;
    return state().kernel_rc;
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

// Settles the journal whose copy is at `path`, in its own format.
// `rewritten`: the CSVs of the data sets the caller's step writes anew.
Settled settle(const std::string& path, const Locks* held, std::string& why, const std::vector<std::string>* rewritten = nullptr) {
    return step::is_step_copy(path) ? step::settle(path, held, why, rewritten) : earlier::settle(path, held, why);
}

bool settle_alone(const std::string& path, std::string& why, const std::vector<std::string>* rewritten = nullptr) {
    return settle(path, nullptr, why, rewritten) == Settled::Done;
}

// Settles an unfinished commit of a process that died, of one of these
// outputs, first; it may need the locks of other libraries. Leaves the
// locks of the outputs' libraries held. The output that cannot be
// committed for it (with the reason), or null.
DataSet* settle_earlier(const std::vector<DataSet*>& outputs, Locks& locks, std::string& why) {
    std::vector<std::string> dirs, rewritten;
    for (const DataSet* d : outputs) {
        dirs.push_back(d->dir);
        rewritten.push_back(d->csv_path);
    }
    DataSet* failed = nullptr;
    for (int attempt = 0; failed == nullptr; ++attempt) {
        if (!locks.take(dirs, why)) return outputs.front();
        DataSet* elsewhere = nullptr;
        for (DataSet* d : outputs) {
            const std::string copy = journal_of(d->csv_path);
            if (!present(copy)) continue;
            const Settled s = settle(copy, &locks, why, &rewritten);
            if (s == Settled::Done) continue;
            (s == Settled::Failed ? failed : elsewhere) = d;
            break;
        }
        if (elsewhere == nullptr) break;
        locks.release();
        if (attempt == 2) why = "the outputs of its step kept changing while it was settled";
        if (attempt == 2 || !settle_alone(journal_of(elsewhere->csv_path), why, &rewritten)) {
            failed = elsewhere;
            why = "an earlier commit of it could not be finished: " + why;
        }
    }
    if (failed != nullptr && !locks.empty()) why = "an earlier commit of it could not be finished: " + why;
    return failed;
}

// Only a file is replaced: the output whose data set is a folder or a pipe
// (which stays), or null.
DataSet* not_a_file(const std::vector<DataSet*>& outputs, std::string& why) {
    for (DataSet* d : outputs) {
        for (const std::string* target : {&d->csv_path, &d->schema_path}) {
            if (present(*target) && !platform::is_regular_file(*target)) {
                why = *target + " is not a regular file";
                return d;
            }
        }
    }
    return nullptr;
}

// The writer's hold of its temporary CSV ends with its commit.
void release_temporary(DataSet& d) {
    platform::release_hold(d.temp_hold);
    d.temp_hold = -1;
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
    // The temporary CSV, its writer's alone while it was written, is read
    // as the data set's CSV will be.
    constexpr uint32_t kCsvRights = 0644;
    if (ok && !platform::open_to_readers(d.out, kCsvRights)) {
        ok = false;
        why = error_text();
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
    // Named only once made: a name some other file took is not the step's.
    const std::string sidecar = d.tmp_path + std::string(temp_names::kSidecar);
    if (ok && !write_sidecar(sidecar, d.schema, why)) ok = false;
    if (ok) d.schema_tmp = sidecar;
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

void discard_output(DataSet& d) {
    d.disk_sync.reset();
    if (d.out != nullptr) std::fclose(d.out);
    d.out = nullptr;
    // The temporary CSV goes only where the file at its name is the one
    // the writer made.
    platform::FileIdentity named;
    if (!d.tmp_path.empty() && platform::file_identity(d.tmp_path, named) && named != d.temp_made) d.tmp_path.clear();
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
    Locks locks;
    std::string why;
    std::vector<DataSet*> not_in_place;
    DataSet* failed = settle_earlier(outputs, locks, why);
    if (failed == nullptr) failed = not_a_file(outputs, why);
    if (failed == nullptr) failed = step::commit(outputs, why, not_in_place);
    if (failed != nullptr) {
        issue(msgid::kOutputNotWritten, {text_value(failed->full_name), text_value(why)});
        raise_kernel_rc(host::kRcKernelError);
        for (DataSet* d : outputs) {
            discard_output(*d);
            if (d != failed) report_kept(*d, host::kRcKernelError);
        }
        return;
    }
    for (DataSet* d : outputs) {
        d->tmp_path.clear();
        d->schema_tmp.clear();
        release_temporary(*d);
        d->prepared = false;
        state().last_created = d->full_name;
        // (One not in place yet is said so, and its file in place is not its.)
        if (std::find(not_in_place.begin(), not_in_place.end(), d) == not_in_place.end()) report_written(*d);
    }
}

ReadLock::ReadLock(const DataSet& d) {
    ReadCheck r;
    if (step::is_step_copy(journal_of(d.csv_path))) step::read_check(d, lock_, r);
    else earlier::read_check(d, lock_, r);
    unsettled_ = r.unsettled;
    remedy_ = r.remedy;
    not_file_ = r.not_file;
    undecided_ = r.undecided;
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
    // One beside a data set this step writes that cannot be settled yet is
    // the step's commit's to settle (or to fail on, saying why): a data
    // set written anew may be the way out of it.
    const auto written_here = [](const std::string& path) {
        for (const Scope* scope : {&state().session_scope, &state().step_scope})
            for (const auto& d : scope->sets)
                if (d->mode == Mode::Output && same_file(journal_of(d->csv_path), path)) return true;
        return false;
    };
    for (const std::string& path : journals) {
        std::string why;
        if (!settle_alone(path, why) && !written_here(path)) issue(msgid::kCleanUpUnsettled, {text_value(path), text_value(why)});
    }
    const int64_t lock = lock_library(dir, true);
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
            const std::string copy = platform::utf8_of(e.path());
            if (step::is_step_copy(copy)) step::kept_names(copy, kept);
            else earlier::kept_names(copy, kept);
            continue;
        }
        // What a run killed while it replaced the lock file left (this
        // run holds the lock for writing).
        if (platform::remove_lock_leftover(dir, name)) continue;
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
    step::tidy_records(dir);
    platform::unlock_library(lock);
}

bool step_under_way(const std::string& csv_path) { return present(journal_of(csv_path)); }

Scope& scope_of(const DataSet& d) {
    State& st = state();
    for (const auto& p : st.step_scope.sets)
        if (p.get() == &d) return st.step_scope;
    return st.session_scope;
}

}  // namespace qor::kernel::dataset
