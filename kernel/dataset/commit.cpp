// Committing outputs. An output is written to temporary files of its
// library: the CSV `.NAME.csv.tmp.PID.N` and its sidecar `...N.schema`.
// When the step ends below 1000 every output it wrote is switched in under
// an exclusive lock on each library involved:
//
//   1. the step's journal is published beside each output as
//      `.NAME.csv.commit` (written to `...N.journal`, put on disk and
//      renamed), every copy before the first switch. It names every output
//      of the step, with its library's folder, temporary files and the
//      backups of its old files;
//   2. each output's old CSV and sidecar get a second name (`...N.old`,
//      `...N.schema.old`; a hard link where the file system has them), and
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
// the name it was reached by, so that it is locked once.
#include <algorithm>
#include <chrono>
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
std::string dir_of(const std::string& path) { return platform::utf8_of(platform::path_of(path).parent_path()); }

// The journal's copy beside the data set whose CSV is csv_path.
std::string journal_of(const std::string& csv_path) {
    const fs::path p = platform::path_of(csv_path);
    std::string name(1, '.');
    name.append(platform::utf8_of(p.filename()));
    name.append(".commit");
    return platform::utf8_of(p.parent_path() / platform::path_of(name));
}

constexpr const char* kJournalHeader = "qor commit 2";
// The journal of one data set that earlier versions wrote; read as a step
// of that one output.
constexpr const char* kOneOutputHeader = "qor commit 1";

// What a step's journal says, with the names made into paths.
struct Journal {
    std::string step;   // tells one step's journal from another's
    bool back = false;  // the old files are being put back
    struct File {
        std::string target, temp, backup;  // backup empty: there was no old file
    };
    struct Output {
        std::string dir;      // the library's folder
        File csv, schema;
        std::string copy;     // the journal's copy beside it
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
        t += "output " + escaped(o.dir) + "\n";
        for (const Journal::File* f : {&o.csv, &o.schema})
            t += file_name(f->target) + " " + file_name(f->temp) + " " + (f->backup.empty() ? "-" : file_name(f->backup)) + "\n";
    }
    return t + "end\n";
}

// A file name a journal may hold: one of its library's, no folder in it.
bool plain_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\\') == std::string::npos;
}

// Reads an output's two file lines.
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

bool read_journal(const std::string& path, Journal& j) {
    j = Journal{};
    std::ifstream in(platform::path_of(path), std::ios::binary);
    std::string header, line;
    if (!std::getline(in, header)) return false;
    if (header == kOneOutputHeader) {
        if (!std::getline(in, line) || (line != "back" && line != "forward")) return false;
        j.back = line == "back";
        j.step = "one " + path;
        j.outputs.emplace_back();
        if (!read_files(in, dir_of(path), j.outputs.back())) return false;
        j.outputs.back().copy = path;
        return true;
    }
    if (header != kJournalHeader || !std::getline(in, line) || line.rfind("step ", 0) != 0) return false;
    j.step = line.substr(5);
    if (!std::getline(in, line) || (line != "back" && line != "forward")) return false;
    j.back = line == "back";
    while (std::getline(in, line)) {
        if (line == "end") return !j.outputs.empty();
        std::string dir;
        if (line.rfind("output ", 0) != 0 || !unescaped(line.substr(7), dir) || dir.empty()) return false;
        j.outputs.emplace_back();
        if (!read_files(in, dir, j.outputs.back())) return false;
    }
    return false;  // cut short
}

// Writes a journal's copy: to `scratch`, on disk, then renamed to `path`.
bool write_journal(const Journal& j, const std::string& scratch, const std::string& path, std::string& why) {
    const std::string text = journal_text(j);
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
                if (!platform::replace_file(f->backup, f->target)) ok = false;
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
// when a file could not be put back (the temporary files then stay).
bool undo(const Journal::Output& o) {
    std::string why;
    if (!put_back(o, why)) return false;
    remove_temporaries(o);
    return true;
}

// An output's new pair is complete: the backups go.
void forward(const Journal::Output& o) {
    for (const Journal::File* f : {&o.csv, &o.schema})
        if (!f->backup.empty() && present(f->backup)) platform::remove_file(f->backup);
}

// Whether both new files of an output went in.
bool switched(const Journal::Output& o) { return !present(o.csv.temp) && !present(o.schema.temp); }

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

std::vector<std::string> libraries_of(const Journal& j) {
    std::vector<std::string> dirs;
    for (const Journal::Output& o : j.outputs) dirs.push_back(o.dir);
    return dirs;
}

// The outputs of step `j` still to settle (whose copy is there and holds
// this step's journal), and whether the step goes back. False when a copy
// cannot be read.
bool open_outputs(const Journal& j, std::vector<const Journal::Output*>& open, std::vector<bool>& marked_back, bool& back) {
    open.clear();
    marked_back.clear();
    back = false;
    for (const Journal::Output& o : j.outputs) {
        if (!present(o.copy)) continue;
        Journal copy;
        if (!read_journal(o.copy, copy)) return false;
        if (copy.step != j.step) continue;
        open.push_back(&o);
        marked_back.push_back(copy.back);
        back = back || copy.back || !switched(o);
    }
    return true;
}

// Settles step `j`, read from one of its copies, with the locks of all its
// libraries held (no live writer is switching its outputs). False (with the
// reason) when it could not be settled in full.
bool settle_step(const Journal& j, std::string& why) {
    std::vector<const Journal::Output*> open;
    std::vector<bool> marked_back;
    bool back = false;
    if (!open_outputs(j, open, marked_back, back)) {
        why = "a copy of its journal cannot be read";
        return false;
    }
    bool ok = true;
    if (back) {
        // Said in every copy first, so that a process stopped while putting
        // back goes on putting back when the step is settled again.
        Journal backward = j;
        backward.back = true;
        for (std::size_t i = 0; i < open.size(); ++i)
            if (!marked_back[i] && !write_journal(backward, open[i]->csv.temp + ".journal", open[i]->copy, why)) return false;
        for (const Journal::Output* o : open)
            if (!undo(*o)) ok = false;
    } else {
        for (const Journal::Output* o : open) forward(*o);
    }
    for (const Journal::Output* o : open)
        if (ok && !platform::remove_file(o->copy)) ok = false;
    if (!ok) why = platform::last_error_text();
    return ok;
}

// Settles the journal whose copy is at `path`, left by a process that died.
// `held`: the locks the caller holds; when they do not cover the step's
// libraries, Elsewhere (the caller lets its locks go and settles it with
// none held). Without `held`, the step's locks are taken here.
enum class Settled { Done, Failed, Elsewhere };

Settled settle(const std::string& path, const Locks* held, std::string& why) {
    Journal j;
    const auto unread = [&] {
        if (!present(path)) return Settled::Done;
        why = "its journal " + path + " cannot be read";
        return Settled::Failed;
    };
    if (!read_journal(path, j)) return unread();
    if (held != nullptr) {
        for (const Journal::Output& o : j.outputs)
            if (!held->hold(o.dir)) return Settled::Elsewhere;
        return settle_step(j, why) ? Settled::Done : Settled::Failed;
    }
    Locks locks;
    if (!locks.take(libraries_of(j), why)) return Settled::Failed;
    // Read again under the locks: another process may have settled it.
    if (!read_journal(path, j)) return unread();
    for (const Journal::Output& o : j.outputs) {
        if (!locks.hold(o.dir)) {  // another step's meanwhile
            why = "its libraries changed while it was settled";
            return Settled::Failed;
        }
    }
    return settle_step(j, why) ? Settled::Done : Settled::Failed;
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
    std::error_code ec;
    fs::path dir = fs::absolute(platform::path_of(d.dir), ec);
    if (ec) dir = platform::path_of(d.dir);
    Journal::Output o;
    o.dir = platform::utf8_of(dir);
    const auto file = [&o](const std::string& target, const std::string& temp) {
        Journal::File f{in_dir(o.dir, file_name(target)), in_dir(o.dir, file_name(temp)), {}};
        if (present(target)) f.backup = f.temp + ".old";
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
            if (!write_journal(j, d->tmp_path + ".journal", j.outputs[published].copy, why)) {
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
                write_journal(back, outputs[i]->tmp_path + ".journal", j.outputs[i].copy, unused);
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
        d->prepared = false;
        state().last_created = d->full_name;
        report_written(*d);
    }
    if (!synced)
        issue(msgid::kOutputFolderNotSynced, {text_value(j.outputs[which].dir), text_value(outputs[which]->full_name), text_value(why)});
}

ReadLock::ReadLock(const DataSet& d) {
    const std::string journal = journal_of(d.csv_path);
    // A journal seen under the shared lock is one a writer that died left:
    // its step is settled under the exclusive locks of its libraries first.
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        lock_ = platform::lock_library(d.dir, false);
        if (!present(journal)) return;
        platform::unlock_library(lock_);
        lock_ = -1;
        if (!settle_alone(journal, why)) break;
    }
    lock_ = platform::lock_library(d.dir, false);
    if (!present(journal)) return;
    // Not settled here (a folder this process may not write): the pair in
    // place is read when the step would go forward; else it may be the new
    // file of one and the old of the other, or one step's output beside
    // another's.
    Journal j;
    std::vector<const Journal::Output*> open;
    std::vector<bool> marked_back;
    bool back = true;
    if (read_journal(journal, j) && open_outputs(j, open, marked_back, back) && !back) return;
    unsettled_ = why.empty() ? "its journal " + journal + " cannot be read" : why;
}

ReadLock::~ReadLock() { platform::unlock_library(lock_); }

void clean_library(const std::string& dir) {
    std::error_code ec;
    // Unfinished commits first, each under the locks of its step's
    // libraries.
    std::vector<std::string> journals;
    for (const auto& e : fs::directory_iterator(platform::path_of(dir), ec))
        if (is_journal_name(platform::utf8_of(e.path().filename()))) journals.push_back(platform::utf8_of(e.path()));
    for (const std::string& path : journals) {
        std::string why;
        settle_alone(path, why);
    }
    const int64_t lock = platform::lock_library(dir, true);
    if (lock < 0) return;
    std::vector<std::string> dead;
    // Files a journal that could not be settled names stay for a later try.
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(platform::path_of(dir), ec)) {
        const std::string name = platform::utf8_of(e.path().filename());
        if (is_journal_name(name)) {
            Journal j;
            if (!read_journal(platform::utf8_of(e.path()), j)) continue;
            for (const Journal::Output& o : j.outputs)
                for (const Journal::File* f : {&o.csv, &o.schema})
                    for (const std::string* p : {&f->temp, &f->backup}) kept.push_back(file_name(*p));
            continue;
        }
        const int64_t pid = writer_of(name);
        if (pid > 0 && pid != platform::process_id() && !platform::process_exists(pid)) dead.push_back(name);
    }
    for (const std::string& name : dead)
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) platform::remove_file(in_dir(dir, name));
    platform::unlock_library(lock);
}

Scope& scope_of(const DataSet& d) {
    State& st = state();
    for (const auto& p : st.step_scope.sets)
        if (p.get() == &d) return st.step_scope;
    return st.session_scope;
}

}  // namespace qor::kernel::dataset
