// The journal's format: the copy beside each output of a step, and the
// step's decision record in its home.
//
// A copy (`.NAME.csv.commit`, beside its output) and a record
// (`.qor.step.ID` in the home) list the same lines:
//
//   qor commit 6                 (a record: qor step 6)
//   step ID                      32 hexadecimal digits drawn at random
//   here N                       (a copy) the output it lies beside
//   home K                       (a copy) the folder that holds the record
//   folder DEVICE INODE NAME     each folder of the step, by identity, its
//                                name (%-escaped) a hint of where it is
//   output K                     each output, in folder K:
//   NAME.csv TEMP DEVICE INODE     its CSV, temporary name and the identity
//   NAME.schema.json TEMP D I      of the temporary file; its sidecar
//   end
//
// Both are written readable by their owner alone, created anew
// (exclusively), and put on disk. Where the home is gone for good, a user
// decides by hand in another folder of the step: a copy of a copy at the
// record's name keeps the new data sets; a record holding the one line
//
//   previous ID
//
// keeps the previous ones.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "kernel/dataset/commit_rooms.h"
#include "kernel/dataset/temp_names.h"

namespace qor::kernel::dataset::commit::step {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordPrefix = ".qor.step.";

std::string identity_text(const platform::FileIdentity& id) { return std::to_string(id.device) + " " + std::to_string(id.index); }

std::string listing(const Journal& j) {
    std::string t;
    for (const Folder& f : j.folders) t += "folder " + identity_text(f.id) + " " + escaped(f.hint) + "\n";
    for (const Output& o : j.outputs) {
        t += "output " + std::to_string(o.folder) + "\n";
        for (const File* f : {&o.csv, &o.schema}) t += file_name(f->target) + " " + file_name(f->temp) + " " + identity_text(f->made) + "\n";
    }
    return t + "end\n";
}

bool number(std::string_view s, uint64_t& v) {
    constexpr std::size_t kMaxDigits = 20;
    if (s.empty() || s.size() > kMaxDigits) return false;
    v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    return true;
}

// "WORD N" with N a number below `bound`.
bool counted(const std::string& line, std::string_view word, std::size_t bound, std::size_t& n) {
    uint64_t v = 0;
    if (line.size() <= word.size() + 1 || line.compare(0, word.size(), word) != 0 || line[word.size()] != ' ') return false;
    if (!number(std::string_view(line).substr(word.size() + 1), v) || v >= bound) return false;
    n = static_cast<std::size_t>(v);
    return true;
}

// Whether an output's names are those the writer makes for one data set:
// MEMBER.csv and MEMBER.schema.json, a temporary CSV of MEMBER.csv and its
// sidecar.
bool writer_names(const Output& o) {
    if (!member_pair_names(o.csv.target, o.schema.target)) return false;
    const std::string csv = file_name(o.csv.target);
    const std::string temp = file_name(o.csv.temp);
    return temp_names::is_temp_of(temp, csv) && file_name(o.schema.temp) == temp + std::string(temp_names::kSidecar);
}

bool read_file_line(std::istream& in, File& f) {
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream words(line);
    std::string target, temp, device, index, more;
    if (!(words >> target >> temp >> device >> index) || (words >> more)) return false;
    if (!number(device, f.made.device) || !number(index, f.made.index)) return false;
    for (const std::string* n : {&target, &temp})
        if (n->find('/') != std::string::npos || n->find('\\') != std::string::npos) return false;
    f.target = target;
    f.temp = temp;
    return true;
}

bool parse(const std::string& text, bool record, Journal& j) {
    j = Journal{};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != (record ? kRecordHeader : kCopyHeader)) return false;
    if (!std::getline(in, line) || line.rfind("step ", 0) != 0 || line.size() != 5 + 2 * kStepIdBytes) return false;
    j.step = line.substr(5);
    if (!std::all_of(j.step.begin(), j.step.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) return false;
    constexpr std::size_t kMany = std::size_t{1} << 20;
    std::size_t here = 0, home = 0;
    if (!record && (!std::getline(in, line) || !counted(line, "here", kMany, here))) return false;
    if (!record && (!std::getline(in, line) || !counted(line, "home", kMany, home))) return false;
    while (std::getline(in, line)) {
        if (line == "end") break;
        if (line.rfind("folder ", 0) == 0 && j.outputs.empty()) {
            std::istringstream words(line.substr(7));
            std::string device, index;
            Folder& f = j.folders.emplace_back();
            if (!(words >> device >> index) || !number(device, f.id.device) || !number(index, f.id.index)) return false;
            const std::size_t at = 7 + device.size() + 1 + index.size() + 1;
            if (at >= line.size() || !unescaped(line.substr(at), f.hint) || f.hint.empty()) return false;
            continue;
        }
        Output& o = j.outputs.emplace_back();
        if (!counted(line, "output", j.folders.size(), o.folder) || !read_file_line(in, o.csv) || !read_file_line(in, o.schema) ||
            !writer_names(o))
            return false;
    }
    if (line != "end" || std::getline(in, line) || j.outputs.empty()) return false;
    if (!record && (here >= j.outputs.size() || home >= j.folders.size())) return false;
    j.here = here;
    j.home = home;
    // One data set of one folder once, one folder once.
    std::vector<std::pair<std::size_t, std::string>> members;
    for (const Output& o : j.outputs) members.emplace_back(o.folder, lower_text(file_name(o.csv.target)));
    std::sort(members.begin(), members.end());
    if (std::adjacent_find(members.begin(), members.end()) != members.end()) return false;
    std::vector<platform::FileIdentity> ids;
    for (const Folder& f : j.folders) ids.push_back(f.id);
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

}  // namespace

std::string copy_text(const Journal& j, std::size_t here) {
    return std::string(kCopyHeader) + "\nstep " + j.step + "\nhere " + std::to_string(here) + "\nhome " + std::to_string(j.home) + "\n" +
           listing(j);
}

std::string record_text(const Journal& j) { return std::string(kRecordHeader) + "\nstep " + j.step + "\n" + listing(j); }

std::string record_name(const std::string& step) { return std::string(kRecordPrefix) + step; }

std::string previous_line(const std::string& step) { return "previous " + step; }

bool is_previous_record(const std::string& path, const std::string& step) {
    // The line, and the byte order mark and line end an editor may add.
    const std::string line = previous_line(step);
    constexpr int64_t kRoom = 8;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string text, unused;
    if (read_plain(path, static_cast<int64_t>(line.size()) + kRoom, text, unused) != Copy::Journal) return false;
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text == line;
}

bool is_record_name(const std::string& name) { return name.size() == kRecordPrefix.size() + 2 * kStepIdBytes && name.rfind(kRecordPrefix, 0) == 0; }

void place_files(Journal& j) {
    for (Output& o : j.outputs) {
        const std::string& dir = j.folders[o.folder].dir.empty() ? j.folders[o.folder].hint : j.folders[o.folder].dir;
        for (File* f : {&o.csv, &o.schema}) {
            f->target = in_dir(dir, file_name(f->target));
            f->temp = in_dir(dir, file_name(f->temp));
        }
        o.copy = journal_of(o.csv.target);
    }
}

Copy read(const std::string& path, bool record, Journal& j, std::string& why) {
    std::string text;
    const Copy c = read_plain(path, kMaxJournalBytes, text, why);
    if (c != Copy::Journal) return c;
    // A record made by hand from a copy (where the home was gone for good)
    // holds the copy's text.
    const bool copied_text = record && text.rfind(std::string(kCopyHeader) + "\n", 0) == 0;
    if (static_cast<int64_t>(text.size()) > kMaxJournalBytes || !parse(text, record && !copied_text, j)) {
        why = "it is not a journal of a step, or names files no step writes";
        return Copy::Stray;
    }
    if (!record && "." + file_name(j.outputs[j.here].csv.target) + ".commit" != file_name(path)) {
        why = "it does not name the data set beside it";
        return Copy::Stray;
    }
    return Copy::Journal;
}

bool write_new(const std::string& path, const std::string& text, std::string& why) {
    if (static_cast<int64_t>(text.size()) > kMaxJournalBytes) {
        why = "its step's journal would be larger than " + std::to_string(kMaxJournalBytes) + " bytes (too many outputs)";
        return false;
    }
    std::FILE* f = platform::create_owner_only(path);
    if (f == nullptr) {
        const std::string taken = errno == EEXIST ? platform::what_is_at(path) : std::string();
        why = path + " cannot be made: " + (taken.empty() ? platform::last_error_text() : "its name is taken by " + taken);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && platform::sync_file(f);
    if (!ok) why = path + " cannot be written: " + platform::last_error_text();
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = path + " cannot be written: " + platform::last_error_text();
    }
    if (!ok) platform::remove_file(path);
    return ok;
}

bool write_copy(const Journal& j, std::size_t here, const std::string& scratch, std::string& why) {
    const std::string& path = j.outputs[here].copy;
    if (!write_new(scratch, copy_text(j, here), why)) return false;
    if (platform::replace_file(scratch, path)) return true;
    why = not_replaced(path);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(platform::path_of(path), ec))) why += ": remove it, and run the step again";
    platform::remove_file(scratch);
    return false;
}

}  // namespace qor::kernel::dataset::commit::step
