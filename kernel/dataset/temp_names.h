// The names of the temporary files a writer makes beside its output, in one
// place: made here for the writer, read back from a step's journal, and
// recognised by the clean-up of a library.
//
// A new output of the data set whose CSV is NAME.csv is written to
// `.NAME.csv.tmp.PID-TOKEN`: PID the writer's process id (only a hint for
// people), TOKEN 16 hexadecimal digits drawn at random, so that no two
// writers hold one name, whatever their process ids (another machine's, a
// container's, one reused). The writer holds that file (platform::hold_made_file)
// from its creation until its step's commit ends: a clean-up removes the
// files of a writer only when no process holds its temporary CSV. Beside it
// go the same name with one of the endings below: its sidecar, the second
// names of the old files, and the journal while it is written.
//
// Earlier versions named the temporary CSV `.NAME.csv.tmp.PID.N` (N a
// counter of the process) and held nothing: such names are still read in
// journals and settled, and their files are removed where no process of
// that id runs here (or where it is this process, which makes no such
// name).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qor::kernel::dataset::temp_names {

inline constexpr std::string_view kSidecar = ".schema";
inline constexpr std::string_view kBackup = ".old";
inline constexpr std::string_view kJournal = ".journal";

// What a writer's file name tells.
struct Parsed {
    std::string csv;     // the data set's CSV file name (NAME.csv)
    std::string temp;    // the temporary CSV's name: the name without its ending
    std::string ending;  // "", kSidecar, kBackup, kSidecar + kBackup or kJournal
    int64_t pid = 0;     // the writer's process id as the name says it
    bool held = false;   // today's form: the writer holds `temp` while it lives
};

// `bytes` bytes no other writer draws, as hexadecimal digits: random where
// the system gives them (no one can guess them), else a mix of the time, the
// process and a count. Names a writer's temporary files and its step.
std::string random_hex(std::size_t bytes);

// A new name for the temporary CSV of the data set whose CSV file is named
// `csv` (a file name, no folder).
std::string make(std::string_view csv);
// Whether `name` (a file name) is one a writer makes, with what it tells.
bool parse(std::string_view name, Parsed& p);
// Whether `temp` is a name (of either form) of a temporary CSV of the data
// set whose CSV file is named `csv`.
bool is_temp_of(std::string_view temp, std::string_view csv);

// Creates the temporary CSV of a new output of the data set whose CSV is
// at `csv_path`, under a new name, and holds it: `path` and `hold` (for
// platform::release_hold) are set. The name is made and held under a
// shared lock of the library, so that a clean-up never finds it unheld.
// Null with the reason in errno; where every new name tried was taken
// (EEXIST), `taken` says by what, and whose, the last one was.
std::FILE* create_held(const std::string& csv_path, std::string& path, int64_t& hold, std::string* taken = nullptr);

}  // namespace qor::kernel::dataset::temp_names
