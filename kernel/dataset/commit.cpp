// Committing outputs. An output is written to temporary files of its
// library: the CSV `.NAME.csv.tmp.PID.N` and its sidecar `...N.schema`.
// When the step ends below 1000 every output it wrote is switched in under
// an exclusive lock on each library involved:
//
//   1. a journal `.NAME.csv.commit` is published (written to `...N.journal`
//      and renamed), naming the data set's files, the temporary files and
//      the backups of the old files;
//   2. the old CSV and sidecar get a second name (`...N.old`,
//      `...N.schema.old`; a hard link where the file system has them);
//   3. the temporary CSV, then the temporary sidecar, are renamed over the
//      data set's files.
//
// Once every output is switched, the journals and backups go. A failure of
// any step puts back the old files of every output switched so far. A
// journal left behind by a process that died is settled by the next
// process that opens the data set or writes into the library: while a
// temporary file it names is still there (or it says so) the old files are
// put back, otherwise the new pair is complete and the backups go. Readers
// open the pair under a shared lock of the library, so they never see a
// commit half done.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/dataset/state.h"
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

// The journal of the data set whose CSV is csv_path.
std::string journal_of(const std::string& csv_path) {
    const fs::path p = platform::path_of(csv_path);
    std::string name(1, '.');
    name.append(platform::utf8_of(p.filename()));
    name.append(".commit");
    return platform::utf8_of(p.parent_path() / platform::path_of(name));
}

constexpr const char* kJournalHeader = "qor commit 1";

// What a journal says, with the names made into paths of its library.
struct Journal {
    bool back = false;  // the old files are being put back
    struct File {
        std::string target, temp, backup;  // backup empty: there was no old file
    } csv, schema;
};

std::string journal_text(const Journal& j) {
    std::string t = std::string(kJournalHeader) + "\n" + (j.back ? "back" : "forward") + "\n";
    for (const Journal::File* f : {&j.csv, &j.schema})
        t += file_name(f->target) + " " + file_name(f->temp) + " " + (f->backup.empty() ? "-" : file_name(f->backup)) + "\n";
    return t;
}

// A file name a journal may hold: one of this library's, no folder in it.
bool plain_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\\') == std::string::npos;
}

bool read_journal(const std::string& path, Journal& j) {
    std::ifstream in(platform::path_of(path), std::ios::binary);
    std::string header, state;
    if (!std::getline(in, header) || header != kJournalHeader || !std::getline(in, state)) return false;
    if (state != "back" && state != "forward") return false;
    j.back = state == "back";
    const std::string dir = platform::utf8_of(platform::path_of(path).parent_path());
    for (Journal::File* f : {&j.csv, &j.schema}) {
        std::string line, target, temp, backup;
        if (!std::getline(in, line)) return false;
        std::istringstream words(line);
        if (!(words >> target >> temp >> backup)) return false;
        if (!plain_name(target) || !plain_name(temp) || (backup != "-" && !plain_name(backup))) return false;
        f->target = in_dir(dir, target);
        f->temp = in_dir(dir, temp);
        f->backup = backup == "-" ? std::string() : in_dir(dir, backup);
    }
    return true;
}

// Writes a journal: to `scratch`, on disk, then renamed to `path`.
bool write_journal(const Journal& j, const std::string& scratch, const std::string& path, std::string& why) {
    const std::string text = journal_text(j);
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

// Puts back the old files (or none where there were none); can be run again
// after it stopped part way. False when a file could not be put back.
bool undo(const Journal& j) {
    bool ok = true;
    for (const Journal::File* f : {&j.csv, &j.schema}) {
        if (!f->backup.empty()) {
            if (present(f->backup)) {
                if (!platform::replace_file(f->backup, f->target)) ok = false;
                // A second name of the file that is still there: the rename did nothing.
                else if (present(f->backup)) platform::remove_file(f->backup);
            }
        } else if (!present(f->temp) && present(f->target)) {
            // The new file went in where there was none.
            if (!platform::remove_file(f->target)) ok = false;
        }
    }
    for (const Journal::File* f : {&j.csv, &j.schema})
        if (present(f->temp)) platform::remove_file(f->temp);
    return ok;
}

// The new pair is complete: the backups go.
void forward(const Journal& j) {
    for (const Journal::File* f : {&j.csv, &j.schema})
        if (!f->backup.empty() && present(f->backup)) platform::remove_file(f->backup);
}

// Settles the journal at `path`, left by a process that died (the caller
// holds the library's exclusive lock, so no live writer is switching that
// data set). False when it could not be settled.
bool settle(const std::string& path) {
    Journal j;
    if (!read_journal(path, j)) return false;
    const bool back = j.back || present(j.csv.temp) || present(j.schema.temp);
    if (back) {
        if (!undo(j)) return false;
    } else {
        forward(j);
    }
    return platform::remove_file(path);
}

int32_t kernel_rc_now() {
    if (StepState* step = session().step()) return step->kernel_rc;
    return state().kernel_rc;
}

Journal journal_for(const DataSet& d) {
    Journal j;
    j.csv = {d.csv_path, d.tmp_path, d.csv_backup};
    j.schema = {d.schema_path, d.schema_tmp, d.schema_backup};
    return j;
}

// Switches an output's files in (steps 1 to 3 above); false with the reason.
bool switch_in(DataSet& d, std::string& why) {
    const std::string journal = journal_of(d.csv_path);
    if (present(journal) && !settle(journal)) {
        why = "an earlier commit of the data set could not be finished (" + file_name(journal) + ")";
        return false;
    }
    // Only a file is replaced: a folder or a pipe in the data set's place stays.
    for (const std::string* target : {&d.csv_path, &d.schema_path}) {
        if (present(*target) && !platform::is_regular_file(*target)) {
            why = *target + " is not a regular file";
            return false;
        }
    }
    d.csv_backup = present(d.csv_path) ? d.tmp_path + ".old" : std::string();
    d.schema_backup = present(d.schema_path) ? d.schema_tmp + ".old" : std::string();
    if (!write_journal(journal_for(d), d.tmp_path + ".journal", journal, why)) return false;
    d.journal = journal;
    const auto fail = [&why] {
        why = platform::last_error_text();
        return false;
    };
    if (!d.csv_backup.empty() && !platform::keep_as(d.csv_path, d.csv_backup)) return fail();
    if (!d.schema_backup.empty() && !platform::keep_as(d.schema_path, d.schema_backup)) return fail();
    if (!platform::replace_file(d.tmp_path, d.csv_path)) return fail();
    if (!platform::replace_file(d.schema_tmp, d.schema_path)) return fail();
    return true;
}

// Puts back the old files of an output switched in part or whole.
void switch_back(DataSet& d) {
    if (d.journal.empty()) return;
    Journal j = journal_for(d);
    j.back = true;
    std::string why;
    // Said first, so that a process killed while putting back goes on
    // putting back when the journal is settled.
    write_journal(j, d.tmp_path + ".journal", d.journal, why);
    if (undo(j)) platform::remove_file(d.journal);
    d.journal.clear();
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

// A library's folder as one text for every name of it, so that it is
// locked once.
std::string lock_key(const std::string& dir) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(platform::path_of(dir), ec);
    return ec ? dir : platform::utf8_of(p);
}

// Temporary files a writer makes: .NAME.csv.tmp.PID.N with one of these
// endings. The process id, or 0 when `name` is none of them.
int64_t writer_of(const std::string& name) {
    static constexpr std::string_view kEndings[] = {"", ".schema", ".old", ".schema.old", ".journal"};
    const std::string_view mark = ".csv.tmp.";
    if (name.size() < 2 || name[0] != '.') return 0;
    const auto at = name.find(mark);
    if (at == std::string::npos || at < 2) return 0;
    for (std::size_t i = 1; i < at; ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return 0;
    }
    std::string_view rest = std::string_view(name).substr(at + mark.size());
    const auto digits = [&rest](int64_t& value) {
        std::size_t n = 0;
        value = 0;
        while (n < rest.size() && n < 18 && rest[n] >= '0' && rest[n] <= '9') value = value * 10 + (rest[n++] - '0');
        if (n == 0 || (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')) return false;
        rest.remove_prefix(n);
        return true;
    };
    int64_t pid = 0, counter = 0;
    if (!digits(pid) || rest.empty() || rest[0] != '.') return 0;
    rest.remove_prefix(1);
    if (!digits(counter)) return 0;
    for (std::string_view e : kEndings)
        if (rest == e) return pid;
    return 0;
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
    d.schema_tmp = d.tmp_path + ".schema";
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

void discard_output(DataSet& d) {
    d.disk_sync.reset();
    if (d.out != nullptr) std::fclose(d.out);
    d.out = nullptr;
    for (std::string* p : {&d.tmp_path, &d.schema_tmp}) {
        if (!p->empty() && present(*p)) platform::remove_file(*p);
        p->clear();
    }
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
    for (const DataSet* d : outputs) dirs.push_back(lock_key(d->dir));
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    std::vector<int64_t> locks;
    std::string why;
    DataSet* failed = nullptr;
    for (const std::string& dir : dirs) {
        const int64_t lock = platform::lock_library(dir, true);
        if (lock < 0) {
            why = "its library " + dir + " cannot be locked: " + platform::last_error_text();
            failed = outputs.front();
            break;
        }
        locks.push_back(lock);
    }
    std::size_t switched = 0;
    if (failed == nullptr) {
        for (DataSet* d : outputs) {
            ++switched;
            if (!switch_in(*d, why)) {
                failed = d;
                break;
            }
        }
    }
    if (failed != nullptr) {
        for (std::size_t i = switched; i > 0; --i) switch_back(*outputs[i - 1]);
        issue(msgid::kOutputNotWritten, {text_value(failed->full_name), text_value(why)});
        raise_kernel_rc(host::kRcKernelError);
        for (DataSet* d : outputs) {
            discard_output(*d);
            if (d != failed) report_kept(*d, host::kRcKernelError);
        }
    } else {
        for (DataSet* d : outputs) {
            forward(journal_for(*d));
            platform::remove_file(d->journal);
            d->journal.clear();
            d->tmp_path.clear();
            d->schema_tmp.clear();
            d->prepared = false;
            state().last_created = d->full_name;
            report_written(*d);
        }
    }
    for (const int64_t lock : locks) platform::unlock_library(lock);
}

ReadLock::ReadLock(const DataSet& d) {
    const std::string journal = journal_of(d.csv_path);
    // A journal seen under the shared lock is one a writer that died left:
    // it is settled under the exclusive lock first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        lock_ = platform::lock_library(d.dir, false);
        if (!present(journal)) return;
        platform::unlock_library(lock_);
        lock_ = -1;
        const int64_t exclusive = platform::lock_library(d.dir, true);
        if (exclusive < 0) break;
        const bool settled = !present(journal) || settle(journal);
        platform::unlock_library(exclusive);
        if (!settled) break;
    }
    lock_ = platform::lock_library(d.dir, false);
}

ReadLock::~ReadLock() { platform::unlock_library(lock_); }

void clean_library(const std::string& dir) {
    const int64_t lock = platform::lock_library(dir, true);
    if (lock < 0) return;
    std::error_code ec;
    std::vector<std::string> journals, dead;
    for (const auto& e : fs::directory_iterator(platform::path_of(dir), ec)) {
        const std::string name = platform::utf8_of(e.path().filename());
        if (is_journal_name(name)) {
            journals.push_back(platform::utf8_of(e.path()));
            continue;
        }
        const int64_t pid = writer_of(name);
        if (pid > 0 && pid != platform::process_id() && !platform::process_exists(pid))
            dead.push_back(platform::utf8_of(e.path()));
    }
    // Files a journal that cannot be settled names stay for a later try.
    std::vector<std::string> kept;
    for (const std::string& path : journals) {
        Journal j;
        if (settle(path) || !read_journal(path, j)) continue;
        for (const Journal::File* f : {&j.csv, &j.schema})
            for (const std::string* p : {&f->temp, &f->backup}) kept.push_back(*p);
    }
    for (const std::string& f : dead)
        if (std::find(kept.begin(), kept.end(), f) == kept.end() && present(f)) platform::remove_file(f);
    platform::unlock_library(lock);
}

Scope& scope_of(const DataSet& d) {
    State& st = state();
    for (const auto& p : st.step_scope.sets)
        if (p.get() == &d) return st.step_scope;
    return st.session_scope;
}

}  // namespace qor::kernel::dataset
