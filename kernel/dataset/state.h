// Internals of the kernel's data sets: the objects behind the handles and
// the per-session registry that closes them when a step ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/dataset.h"
#include "kernel/dataset/csv.h"
#include "kernel/dataset/disk_sync.h"
#include "kernel/dataset/schema.h"
#include "kernel/dataset/datasets.h"
#include "kernel/log.h"
#include "kernel/platform.h"

namespace qor::kernel {
struct StepState;
class Session;
}

namespace qor::kernel::dataset {

inline constexpr uint64_t kDataSetMagic = 0x315445534452514Full;  // "QRDSET1"
inline constexpr uint64_t kCursorMagic = 0x3152535543525151ull;   // "QQRCUSR1"

struct DataSet;

// Bytes of records a group cache holds at most, unless a test sets less.
inline constexpr std::size_t kGroupCacheBytes = std::size_t{16} << 20;

struct Cursor {
    HostCursor host{};
    DataSet* data_set = nullptr;
    bool writer = false;
    bool freed = false;
    bool ready = false;
    int32_t capacity = 0;
    struct Bind {
        int32_t col;      // 0-based column of the data set
        char* buffer;
        int32_t width;
        bool number = false;  // a read bind whose buffer takes the value as a double
    };
    std::vector<Bind> binds;
    // The binds of a writer as its rows move them, with their columns' places
    // in the record: made once the columns are defined, again when the
    // binds change.
    struct Move {
        const char* buffer;
        int32_t offset;
        int32_t length;  // of the column
        int32_t width;   // of the buffer
        bool numeric;
    };
    mutable std::vector<Move> moves;
    // The same moves split by kind (made with them): the numeric ones are
    // plain copies, one per run of buffers that lie side by side for columns
    // that do too. Two binds of one column keep their order.
    struct NumberMove {
        const char* buffer;
        int64_t offset;
        int64_t bytes;
    };
    mutable std::vector<NumberMove> number_moves;
    mutable std::vector<Move> text_moves;
    // Whether the moves and the BY copies together write every byte of the
    // record (made with the moves): a row then needs nothing of the record
    // it is written over.
    mutable bool moves_fill_record = false;
    struct ByCopy {
        int32_t col;      // output column
        DataSet* source;  // input data set
        int32_t source_col;
    };
    std::vector<ByCopy> by_copies;
};

// How an output's record becomes a CSV line: per column its place in the
// record and how its cell is written (made once the columns are defined).
struct RowPlan {
    enum class Cell : uint8_t { Number, Date, Time, Datetime, Text };
    struct Item {
        int32_t offset;
        int32_t length;  // of a text column
        Cell cell;
        // Number cells from this one on whose values lie side by side in
        // the record (this one included; 0 for other cells).
        int32_t numbers = 0;
        // A date column's last ISO day and its text: the lines of a daily
        // series take the next day's text from it.
        int64_t day = kNoDay;
        char date[10] = {};
    };
    static constexpr int64_t kNoDay = INT64_MIN;
    std::vector<Item> items;
    std::size_t line_bound = 0;  // bytes a line of any record takes at most
};

// The thread that writes an output's rows once it has grown beyond one
// block of records (kernel/dataset/writer.cpp).
struct OutputWorker;
struct OutputWorkerEnd {
    void operator()(OutputWorker* w) const;  // stops it (nothing more written) and frees it
};

struct ByVar {
    int32_t col;          // 0-based
    bool descending;
};

struct DataSet {
    HostDataSet host{};
    Mode mode = Mode::Input;
    bool open = true;
    Paths paths;
    std::string libref;      // upper case, WORK for one-level names
    std::string member;      // upper case
    std::string full_name;   // LIBREF.MEMBER
    std::string dir;
    std::string csv_path;
    std::string schema_path;
    Schema schema;
    bool failed = false;     // a data error was reported

    // Input.
    CsvReader reader;
    int64_t data_offset = 0, data_line = 2;
    bool started = false;
    // The current row's record and the one read ahead of it: in the group
    // cache, or in one of the two row buffers (each a record long, sized
    // at the open and never moved). Nobody writes through them.
    const uint8_t* cur_rec = nullptr;
    const uint8_t* ahead_rec = nullptr;
    std::vector<uint8_t> row_buffers[2];
    std::vector<uint8_t> group_rec;
    int ahead_state = 0;     // 1 a row, 0 end, -1 error
    int64_t ahead_obs = 0, ahead_offset = 0, ahead_line = 0;
    int64_t ahead_after_offset = 0, ahead_after_line = 0;  // where the file goes on after the ahead row
    // The rows of the current group read so far, from its first row on in
    // file order (up to `bound` bytes with their places): a rewind to the group's
    // start replays them instead of reading and converting the file again.
    struct GroupCache {
        // The records, chunk_rows (a power of two, 1 << chunk_shift) to a
        // chunk: a record once cached stays where it is until the cache
        // starts anew (the chunks are kept).
        std::vector<std::unique_ptr<uint8_t[]>> chunks;
        std::size_t chunk_rows = 1;
        int chunk_shift = 0;
        std::size_t record_size = 0;
        std::unique_ptr<uint8_t[]> held;  // a chunk set aside while it holds the current record
        std::vector<int64_t> offsets, lines;        // where each row starts
        int64_t after_offset = -1, after_line = 0;  // where the file goes on after the last row
        std::size_t bound = kGroupCacheBytes;       // bytes of records and places at most
        bool recording = false;
        bool replaying = false;
        std::size_t replay = 0;                     // the next row replayed
        // Where row `row` lies (its chunk made).
        uint8_t* slot(std::size_t row) const {
            return chunks[row >> chunk_shift].get() + (row & (chunk_rows - 1)) * record_size;
        }
        const uint8_t* record(std::size_t row) const { return slot(row); }
    } cache;
    int64_t obs_counter = 0, cur_obs = 0;
    std::vector<ByVar> by;
    bool notsorted = false;
    int64_t groups_returned = 0;
    int64_t group_offset = 0, group_line = 0, group_first_obs = 1;
    bool positioned = false;
    int64_t nobs = -1;
    std::vector<int64_t> row_offsets, row_lines;
    bool indexed = false;
    std::vector<int32_t> by_list;      // host_ds_by_list
    DataSet* matched = nullptr;        // host_ds_by_match: the other data set
    std::vector<std::pair<int32_t, int32_t>> matched_vars;  // (other col, this col)

    // Output.
    Cursor* writer = nullptr;
    bool defined = false;
    bool not_written = false;  // the step said it writes nothing here
    std::FILE* out = nullptr;
    std::string tmp_path;
    int64_t temp_hold = -1;  // held from tmp_path's creation until its commit ends
    platform::FileIdentity temp_made;  // the file made at tmp_path
    // The commit (kernel/dataset/commit.cpp): the sidecar written beside
    // tmp_path, and whether both are written out and wait for the step's end.
    std::string schema_tmp;
    bool prepared = false;
    std::string line;        // the row being written (grown, never shrunk)
    std::string cell;        // one cell's text
    int64_t rows_written = 0;
    std::size_t unsynced_bytes = 0;  // written since the last sync was asked
    std::unique_ptr<DiskSync> disk_sync;  // syncs made while the step goes on
    std::jthread cache_drop;  // lets the cached pages of the file replaced go
    std::vector<uint8_t> out_rec;
    RowPlan plan;
    // Rows beyond the first block's worth go, as records, into `block`; a
    // full block goes to the worker, which writes the lines.
    std::vector<uint8_t> block;
    std::unique_ptr<OutputWorker, OutputWorkerEnd> worker;
    bool direct_only = false;  // no worker could be started: every row is written here
    std::size_t block_limit = 0;  // bytes of a full block (whole records)
    std::vector<uint8_t> staged;  // a record being made, before it goes into the block
    std::size_t block_used = 0;   // bytes of records in `block` (sized block_limit while rows come)
    int64_t blocks_handed = 0;
};

inline constexpr uint64_t kScratchMagic = 0x3146524353524f51ull;  // "QORSCRF1"

struct ScratchFile {
    uint64_t magic = kScratchMagic;
    int fd = -1;
    int64_t position = 0;
    bool restart = false;  // the next write starts the file anew (after seek -2)
    // Read-ahead of small reads: bytes of the file from cache_start on;
    // emptied by every write.
    std::vector<char> cache;   // sized once
    int64_t cache_start = 0;
    int64_t cache_length = 0;  // valid bytes
};

struct Scope {
    std::vector<std::unique_ptr<DataSet>> sets;
    std::vector<DataSet*> closed;   // closed handles, oldest first
    std::vector<std::unique_ptr<Cursor>> cursors;
    std::vector<std::unique_ptr<ScratchFile>> files;
    std::vector<DataSet*> prepared;  // outputs written out, committed together at the end
};

// A data-set message held back until what it speaks of is known to count.
struct HeldBackMessage {
    MsgId message;
    std::vector<MsgValue> values;
};

struct State {
    Scope session_scope;
    Scope step_scope;
    StepState* step_owner = nullptr;
    Paths defaults;
    int32_t kernel_rc = 0;   // outside a step
    std::string last_created;  // LIBREF.MEMBER of the data set committed last
    // While set, the data-set messages go here (their texts, separated by
    // blanks) instead of the log: a quiet open.
    std::string* capture = nullptr;
    // While set, the data-set messages go here, to be said (or dropped)
    // later: a read without the library's lock that may be read again.
    std::vector<HeldBackMessage>* held_back = nullptr;
};

State& state();
// The scope new objects go to: the current step's, or the session's.
Scope& current_scope();
// Raises the kernel's error code of the step (or of the session outside one).
void raise_kernel_rc(int32_t rc);
void end_scope(Scope& scope, int32_t rc);

// The objects behind handles; null for anything else. Inline: every row
// read or written passes here.
inline DataSet* from_handle(const void* handle) {
    if (handle == nullptr) return nullptr;
    const auto* h = static_cast<const HostDataSet*>(handle);
    if (h->magic != kDataSetMagic) return nullptr;
    return static_cast<DataSet*>(h->kernel_object);
}

inline Cursor* cursor_from(const void* cursor) {
    if (cursor == nullptr) return nullptr;
    const auto* c = static_cast<const HostCursor*>(cursor);
    if (c->magic != kCursorMagic) return nullptr;
    auto* k = static_cast<Cursor*>(c->kernel_object);
    return k->freed ? nullptr : k;
}

void install_scratch_services(Session& s);
void install_table_services(Session& s);
void close_scratch(ScratchFile* f);

// Catalog messages (by name) and name helpers (kernel/dataset/datasets.cpp).
MsgValue text_value(std::string_view s);
MsgValue int_value(int64_t i);
void issue(MsgId message, std::vector<MsgValue> values);
std::string upper_text(std::string_view s);
std::string lower_text(std::string_view s);
std::string_view trim_blanks(std::string_view s);

// Objects (kernel/dataset/datasets.cpp).
extern const HostDsRoutines kRoutines;  // kernel/dataset/services.cpp
int32_t move_routine(void* move_ref);   // kernel/dataset/services.cpp
void apply_paths(DataSet& d);
Cursor* new_cursor(DataSet& d, bool writer, int32_t capacity);
void retire(DataSet& d);

// Reading (kernel/dataset/reader.cpp).
bool open_input(DataSet& d, int32_t& status);
int32_t read_next(DataSet& d, HostReadRequest* req);
int32_t next_group(DataSet& d);
int32_t rewind_group(DataSet& d);
int32_t read_open(DataSet& d, HostReadRequest* req);
bool scan_rows(DataSet& d, bool keep_offsets);
int compare_values(const Column& c, const uint8_t* a, const uint8_t* b);
void move_in(const Cursor& c, const uint8_t* rec);

// Writing (kernel/dataset/writer.cpp). Closing an output writes it out;
// the scope's end (or, outside a step, the close) commits it.
void close_data_set(DataSet& d, int32_t rc);
int32_t write_row(DataSet& d);
std::string error_text();
void move_out(const Cursor& c, uint8_t* rec);
// Committing (kernel/dataset/commit.cpp). The outputs of one step replace
// their data sets together or not at all, each data set's pair of files as
// one, also for a process killed at any point (the next reader or writer
// settles what it left).
//
// Puts an output's CSV on disk and writes its sidecar beside it; false
// (reported, the step failing) when it could not be done.
bool prepare_output(DataSet& d);
// Removes an output's temporary files.
void discard_output(DataSet& d);
// Commits the outputs a scope has prepared when rc (with the kernel's own
// code) is below 1000, else keeps every old data set; says so for each.
void commit_prepared(Scope& scope, int32_t rc);
// The scope an object belongs to.
Scope& scope_of(const DataSet& d);
// Held while a data set's files are opened for reading: a shared lock on
// its library, taken after an unfinished commit of a writer that died was
// settled. A process that may not write the library's folder (or finds no
// lock file it may open there) takes no lock: it reads without one, and
// checks that what it read is one step's pair (reader.cpp).
class ReadLock {
public:
    explicit ReadLock(const DataSet& d);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    // Whether the library's lock is held: no commit of it runs meanwhile.
    bool locked() const { return lock_ >= 0; }
    // Why the data set must not be read: a commit of it that was
    // interrupted and could not be settled here, and whose step does not
    // go forward. Empty when it may be read.
    const std::string& unsettled() const { return unsettled_; }
    // What settles it: a run that can write to its library, or the
    // library brought back where it was, or what to do by hand.
    const std::string& remedy() const { return remedy_; }
    // The journal's copy beside the data set when it is no regular file
    // (a pipe, a device, a link): not read, and neither is the data set.
    const std::string& not_file() const { return not_file_; }
    // A copied or moved folder whose interrupted commit its own files
    // cannot settle: the folder, why it cannot tell, what to remove to keep
    // the step's new data sets, how to go back to the previous ones. Empty
    // otherwise.
    const std::vector<std::string>& undecided() const { return undecided_; }

private:
    int64_t lock_ = -1;
    std::string unsettled_, remedy_, not_file_;
    std::vector<std::string> undecided_;
};
// Whether a step that replaces the data set whose CSV is `csv_path` is
// under way, or was left unsettled by a writer that died: a copy of its
// journal lies beside the data set. A reader that read the pair without the
// library's lock reads it again while this holds.
bool step_under_way(const std::string& csv_path);
// Waits for and takes the lock of the library whose folder is `dir`
// (platform::lock_library); where the run has waited a few seconds, a NOTE
// says which library it waits for and that another process holds its
// lock. -1 where the folder cannot be locked, and lock_error says why.
// Without `make`, a folder with no lock file is given none (see
// platform::lock_library).
int64_t lock_library(const std::string& dir, bool exclusive, bool make = true);
// Why the last lock_library of this thread failed: the lock file named with
// its kind, owner and what to do, or else the system's reason.
std::string lock_error();
// How long a run waits for a library's lock before it says so (0: the
// default, three seconds), for tests.
void set_lock_note_after(std::chrono::milliseconds after);
// Before a new output is written into a library: settles unfinished
// commits of writers that died and removes the temporary files of writers
// that no longer run.
void clean_library(const std::string& dir);

inline constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 20;
// Bytes of records a block holds (1 MiB unless a test sets less; 0 restores
// the default). An output writes its first block's worth of rows itself.
void set_output_block_bytes(std::size_t bytes);
// Bytes written after which an output's rows are put on disk while the step
// goes on (0: the default), for tests.
void set_sync_after_bytes(std::size_t bytes);

}  // namespace qor::kernel::dataset
