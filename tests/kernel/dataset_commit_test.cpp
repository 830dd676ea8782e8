// Committing outputs: a data set's two files change as one, whatever file
// operation fails and wherever the writer stops; the outputs of a step are
// replaced all together or not at all; temporary files of writers that no
// longer run are removed; files that are not regular files are refused.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "kernel/dataset/state.h"
#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

// The injected failures: file operations are counted from 1; `fail_at`
// fails that one, and with `stop` every later one too, as when the process
// is killed just before it (nothing more reaches the disk).
struct Faults {
    int count = 0;
    int fail_at = 0;
    bool stop = false;
    std::string only;  // when set, only operations on paths ending so count
    std::vector<std::string> seen;
};
Faults g_faults;

bool hook(const char* operation, const std::string& path) {
    if (!g_faults.only.empty() &&
        (path.size() < g_faults.only.size() || path.compare(path.size() - g_faults.only.size(), g_faults.only.size(), g_faults.only) != 0))
        return false;
    const int n = ++g_faults.count;
    g_faults.seen.push_back(std::string(operation) + " " + fs::path(path).filename().string());
    return g_faults.fail_at > 0 && (n == g_faults.fail_at || (g_faults.stop && n > g_faults.fail_at));
}

struct Hooked {
    Hooked(int fail_at, bool stop, std::string only = {}) {
        g_faults = Faults{};
        g_faults.fail_at = fail_at;
        g_faults.stop = stop;
        g_faults.only = std::move(only);
        platform::set_fault_hook(&hook);
    }
    ~Hooked() { platform::set_fault_hook(nullptr); }
};

struct Pair {
    std::string csv, schema;
    bool csv_there = false, schema_there = false;
    bool operator==(const Pair&) const = default;
};

class Commit : public OutputVersionsTest {
protected:
    int32_t write_version(const std::vector<std::string>& names, int version) { return OutputVersionsTest::write_version(names, version, 50); }
    Pair pair(const std::string& name) const {
        Pair p;
        p.csv_there = exists(name + ".csv");
        p.schema_there = exists(name + ".schema.json");
        if (p.csv_there) p.csv = read_file(name + ".csv");
        if (p.schema_there) p.schema = read_file(name + ".schema.json");
        return p;
    }
    // Opens and closes the data set for reading (which settles a commit a
    // writer left unfinished).
    void open_and_close(const std::string& name) {
        session_->run_kernel_step("READ", [&] {
            if (HostDataSet* in = open_in(name)) dataset::close(in);
            host::step_exit(0);
        });
    }
    void remove_member(const std::string& name) {
        fs::remove(dir_ / (name + ".csv"));
        fs::remove(dir_ / (name + ".schema.json"));
    }
    bool journal_left() const {
        for (const std::string& f : files())
            if (f.size() > 7 && f.compare(f.size() - 7, 7, ".commit") == 0) return true;
        return false;
    }
    // A second library, OTHER, in the folder "other" of the work folder.
    void add_other_library() {
        fs::create_directories(dir_ / "other");
        session_->libraries["OTHER"] = path("other");
    }
    // Outputs a and c in the work library and b in OTHER, and their pairs.
    const std::vector<std::string> across_ = {"a", "other.b", "c"}, across_stems_ = {"a", "other/b", "c"};
    std::vector<Pair> pairs_across() const {
        std::vector<Pair> v;
        for (const std::string& s : across_stems_) v.push_back(pair(s));
        return v;
    }
};

// Each file operation of writing and committing a data set fails in turn,
// once (the step goes on) or for good (the process stops there): the pair is
// always the old one or the new one, also as the next reader finds it, and
// a step that reports a failure keeps the old one.
TEST_F(Commit, EveryFailedOrLastFileOperationLeavesTheOldPairOrTheNew) {
    ASSERT_EQ(write_version({"old_ref"}, 1), 0);
    ASSERT_EQ(write_version({"new_ref"}, 2), 0);
    const Pair old_pair = pair("old_ref"), new_pair = pair("new_ref");
    const Pair none{};
    int operations = 0;
    {
        const Hooked counting(0, false);
        ASSERT_EQ(write_version({"d"}, 2), 0);
        operations = g_faults.count;
    }
    ASSERT_GE(operations, 10) << "the commit uses fewer file operations than expected";
    for (const bool had_old : {true, false}) {
        for (const bool stop : {false, true}) {
            for (int k = 1; k <= operations + 1; ++k) {
                remove_member("d");
                if (had_old) { ASSERT_EQ(write_version({"d"}, 1), 0); }
                const Pair before = had_old ? old_pair : none;
                session_->log().clear();
                int32_t rc = 0;
                std::vector<std::string> seen;
                {
                    const Hooked failing(k, stop);
                    rc = write_version({"d"}, 2);
                    seen = g_faults.seen;
                }
                const std::string where = std::string(had_old ? "replacing" : "creating") + (stop ? ", stopped at " : ", failed ") +
                                          "operation " + std::to_string(k) + " (" +
                                          (k <= static_cast<int>(seen.size()) ? seen[static_cast<std::size_t>(k - 1)] : "none") + ")";
                const Pair now = pair("d");
                if (!stop) {
                    // The process goes on: what it reports is what is on disk.
                    EXPECT_TRUE(now == before || now == new_pair) << where;
                    if (rc >= 1000) { EXPECT_EQ(now, before) << where; }
                    if (logged_error()) { EXPECT_GE(rc, 1000) << where; }
                    if (now == new_pair) { EXPECT_LT(rc, 1000) << where; }
                }
                open_and_close("d");
                const Pair settled = pair("d");
                EXPECT_TRUE(settled == before || settled == new_pair) << where;
                if (!stop && rc >= 1000) { EXPECT_EQ(settled, before) << where; }
                EXPECT_FALSE(journal_left()) << where;
            }
        }
    }
}

// The journal's copy beside the second of two outputs cannot be made: the
// step is not decided, both outputs keep their old data sets, both say so,
// and nothing of the step is left.
TEST_F(Commit, ASecondOutputThatFailsKeepsTheFirstUnchanged) {
    ASSERT_EQ(write_version({"a", "b"}, 1), 0);
    const Pair a_old = pair("a"), b_old = pair("b");
    session_->log().clear();
    int32_t rc = 0;
    {
        const Hooked failing(1, false, ".b.csv.commit");
        rc = write_version({"a", "b"}, 2);
    }
    EXPECT_EQ(rc, host::kRcKernelError);
    EXPECT_EQ(pair("a"), a_old);
    EXPECT_EQ(pair("b"), b_old);
    ASSERT_EQ(messages(9002, 7).size(), 1u);
    EXPECT_EQ(messages(9002, 7)[0].values[0].s, "WORK.B");
    ASSERT_EQ(messages(9002, 9).size(), 1u);
    EXPECT_EQ(messages(9002, 9)[0].values[0].s, "WORK.A");
    EXPECT_TRUE(messages(9002, 8).empty());
    EXPECT_EQ(files(), (std::vector<std::string>{"a.csv", "a.schema.json", "b.csv", "b.schema.json"}));
}

// Large outputs are put on disk while the step runs. A sync that fails
// there fails the output, also when the commit's own sync then succeeds: a
// second sync of a file need not see the failure of the first.
std::atomic<int> g_early_syncs{0};
std::thread::id g_step_thread;

bool fail_early_syncs(const char* operation, const std::string&) {
    if (std::string_view(operation) != "sync" || std::this_thread::get_id() == g_step_thread) return false;
    ++g_early_syncs;
    return true;
}

struct EarlySyncsFail {
    EarlySyncsFail() {
        g_early_syncs = 0;
        g_step_thread = std::this_thread::get_id();
        dataset::set_sync_after_bytes(1);
        platform::set_fault_hook(&fail_early_syncs);
    }
    ~EarlySyncsFail() {
        platform::set_fault_hook(nullptr);
        dataset::set_sync_after_bytes(0);
    }
};

TEST_F(Commit, ASyncThatFailsWhileTheStepRunsKeepsTheOldPair) {
    ASSERT_EQ(write_version({"a"}, 1), 0);
    const Pair old = pair("a");
    session_->log().clear();
    int32_t rc = 0;
    {
        const EarlySyncsFail failing;
        rc = session_->run_kernel_step("TEST", [this] {
            double v = 0;
            const ColumnSpec spec{"v"};
            HostDataSet* out = open_out("a");
            void* w = nullptr;
            ASSERT_EQ(host::host_ds_def_begin(out, 1, 32, &w), 0);
            HostVarDesc d = describe(spec);
            ASSERT_EQ(host::host_ds_def_add(w, &d, 0, &v, 8, 0, 0), 0);
            ASSERT_EQ(host::host_ds_def_end(w), 0);
            // Rows until a sync has been made beside the step (a few
            // seconds at most).
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (g_early_syncs.load() == 0 && std::chrono::steady_clock::now() < give_up) {
                module_write(out, w);
                ++v;
            }
            host::step_exit(0);
        });
    }
    EXPECT_GT(g_early_syncs.load(), 0);
    EXPECT_EQ(rc, host::kRcKernelError);
    EXPECT_EQ(pair("a"), old);
    ASSERT_EQ(messages(9002, 7).size(), 1u);
    EXPECT_EQ(messages(9002, 7)[0].values[0].s, "WORK.A");
    EXPECT_EQ(files(), (std::vector<std::string>{"a.csv", "a.schema.json"}));
}

// An output that cannot even be written fails the step: the other output,
// written in full, keeps its old data set too.
TEST_F(Commit, AnOutputThatCannotBeWrittenKeepsEveryOtherOutput) {
    ASSERT_EQ(write_version({"a", "b"}, 1), 0);
    const Pair a_old = pair("a");
    std::filesystem::create_directories(dir_ / "gone");
    session_->libraries["GONE"] = path("gone");
    const int32_t rc = session_->run_kernel_step("TEST", [this] {
        double v = 1;
        const ColumnSpec spec{"v"};
        HostDataSet* a = open_out("a");
        HostDataSet* g = open_out("gone.x");
        void* wa = nullptr;
        void* wg = nullptr;
        ASSERT_EQ(host::host_ds_def_begin(a, 1, 32, &wa), 0);
        ASSERT_EQ(host::host_ds_def_begin(g, 1, 32, &wg), 0);
        HostVarDesc d = describe(spec);
        ASSERT_EQ(host::host_ds_def_add(wa, &d, 0, &v, 8, 0, 0), 0);
        ASSERT_EQ(host::host_ds_def_add(wg, &d, 0, &v, 8, 0, 0), 0);
        ASSERT_EQ(host::host_ds_def_end(wa), 0);
        module_write(a, wa);
        std::filesystem::remove_all(dir_ / "gone");
        EXPECT_LT(host::host_ds_def_end(wg), 0);
        host::step_exit(0);
    });
    EXPECT_EQ(rc, host::kRcKernelError);
    EXPECT_EQ(pair("a"), a_old);
    // Each output says that its previous data set is kept.
    ASSERT_EQ(messages(9002, 9).size(), 2u);
    EXPECT_EQ(messages(9002, 9)[0].values[0].s, "WORK.A");
    EXPECT_EQ(messages(9002, 9)[1].values[0].s, "GONE.X");
}

// Pages of the file at `path` held in the system's cache, seen through a
// mapping made before and kept after the file is replaced.
class CachedPages {
public:
    explicit CachedPages(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0) {
            size_ = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
            if (p != MAP_FAILED) map_ = p;
        }
    }
    ~CachedPages() {
        if (map_ != nullptr) ::munmap(map_, size_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool mapped() const { return map_ != nullptr; }
    std::size_t resident() const {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> in((size_ + page - 1) / page);
        if (::mincore(map_, size_, in.data()) != 0) return 0;
        return static_cast<std::size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
    }
    // The file's bytes, read through the mapping.
    std::string text() const { return std::string(static_cast<const char*>(map_), size_); }

private:
    int fd_ = -1;
    void* map_ = nullptr;
    std::size_t size_ = 0;
};

// Whether this file system lets cached pages of a file on disk go at all
// (a file system in memory does not).
bool drops_cached_pages(const std::string& probe) {
    std::FILE* f = platform::create_exclusive(probe);
    if (f == nullptr) return false;
    std::fputs("probe\n", f);
    const bool synced = platform::sync_file(f);
    std::fclose(f);
    platform::drop_cached(probe);
    const bool dropped = synced && CachedPages(probe).resident() == 0;
    platform::remove_file(probe);
    return dropped;
}

// The file an output replaces is not needed once the output is in: its
// cached pages go when the new file is begun (so that the new one is
// written into the memory they held), and the old file stays whole. A
// step that reads the data set it replaces keeps them.
TEST_F(Commit, AnOutputLetsTheCachedPagesOfTheFileItReplacesGoUnlessTheStepReadsIt) {
    if (!drops_cached_pages(path("probe.bin"))) GTEST_SKIP() << "this file system keeps the cached pages of its files";
    ASSERT_EQ(write_version({"a"}, 1), 0);
    const std::string old_text = read_file("a.csv");
    {
        const CachedPages old(path("a.csv"));
        ASSERT_TRUE(old.mapped());
        ASSERT_GT(old.resident(), 0u);
        ASSERT_EQ(write_version({"a"}, 2), 0);
        EXPECT_EQ(old.resident(), 0u);
        EXPECT_EQ(old.text(), old_text);
        EXPECT_NE(read_file("a.csv"), old_text);
    }

    const CachedPages read_too(path("a.csv"));
    ASSERT_TRUE(read_too.mapped());
    std::size_t after_define = 0;
    const int32_t rc = session_->run_kernel_step("TEST", [&] {
        HostDataSet* in = open_in("a");
        ASSERT_NE(in, nullptr);
        HostDataSet* out = open_out("a");
        ASSERT_NE(out, nullptr);
        void* w = nullptr;
        double v = 7;
        const ColumnSpec spec{"v"};
        HostVarDesc d = describe(spec);
        ASSERT_EQ(host::host_ds_def_begin(out, 1, 32, &w), 0);
        ASSERT_EQ(host::host_ds_def_add(w, &d, 0, &v, 8, 0, 0), 0);
        ASSERT_EQ(host::host_ds_def_end(w), 0);
        after_define = read_too.resident();
        module_write(out, w);
        host::step_exit(0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_GT(after_define, 0u);
}

// The id of a process that has ended.
int64_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A name of today's form for a temporary CSV of x.csv, its writer's
// process id `pid`.
std::string held_form(const std::string& pid, const char* token) { return ".x.csv.tmp." + pid + "-" + token; }

// Today's writers are known to live by the hold on their temporary CSV,
// whatever process id their names carry (one that does not run here, this
// process's own); names of earlier versions by their process id, this
// process's own being none of its writers'.
TEST_F(Commit, TemporaryFilesOfWritersThatEndedGoWithTheNextWriteAndNothingElse) {
    const std::string dead = std::to_string(ended_process());
    const std::string alive = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    const std::string unheld = held_form(own, "0123456789abcdef"), held = held_form(dead, "fedcba9876543210");
    const std::vector<std::string> gone = {".x.csv.tmp." + dead + ".1", ".x.csv.tmp." + dead + ".1.schema",
                                           ".x.csv.tmp." + dead + ".1.old", ".x.csv.tmp." + dead + ".1.schema.old",
                                           ".x.csv.tmp." + dead + ".2.journal", ".Other_1.csv.tmp." + dead + ".12",
                                           ".x.csv.tmp." + own + ".7", unheld, unheld + ".schema", unheld + ".old",
                                           held_form(alive, "00000000000000aa") + ".schema.old"};
    const std::vector<std::string> kept = {".x.csv.tmp." + alive + ".1", ".x.csv.tmp." + dead + ".1.schema.bak",
                                           ".x.csv.tmp." + dead, ".x.csv.tmp.abc.1", "x.csv.tmp." + dead + ".1",
                                           ".x.y.csv.tmp." + dead + ".1", ".notes", "x.csv",
                                           held, held + ".schema", held + ".old", held_form(dead, "0123456789ABCDEF"),
                                           held_form(dead, "0123456789abcde") + ".schema"};
    for (const auto& f : gone) write_file(f, "partial");
    for (const auto& f : kept) write_file(f, "keep");
    // Held as its writer holds it, by a process this one does not know.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int64_t hold = platform::hold_file(path(held));
        char c = hold >= 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(write_version({"y"}, 1), 0);
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    for (const auto& f : gone) EXPECT_FALSE(exists(f)) << f;
    for (const auto& f : kept) EXPECT_EQ(read_file(f), "keep") << f;
    // Once its writer has ended, its files go with the next write.
    ASSERT_EQ(write_version({"y"}, 1), 0);
    for (const std::string& f : {held, held + ".schema", held + ".old"}) EXPECT_FALSE(exists(f)) << f;
}

// A writer that died under this process's id (Wine gives every process
// started afresh the same one) left files under the name a writer of
// earlier versions would make next: a write of the same data set neither
// meets them nor fails.
TEST_F(Commit, AWriterNeverMeetsTheNameOfAnother) {
    const std::string own = std::to_string(::getpid());
    for (int64_t n = 1; n <= 4; ++n) write_file(".x.csv.tmp." + own + "." + std::to_string(n), "partial");
    EXPECT_EQ(write_version({"x"}, 1), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"x.csv", "x.schema.json"}));
}

// A writer that another writer into the library cannot see (a container
// sharing the folder with a PID namespace of its own, another machine)
// keeps its files while it writes: the other's clean-up leaves them, and
// its step ends with its output written. The cleaner runs in a PID
// namespace of its own (root); skipped where the system refuses one.
TEST_F(Commit, AWriterOtherWritersCannotSeeKeepsItsFiles) {
    constexpr int kNoNamespace = 77;
    constexpr int kRows = 20;
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int32_t rc = session_->run_kernel_step("TEST", [&] {
            HostDataSet* out = open_out("x");
            void* w = nullptr;
            double v = 0;
            const ColumnSpec spec{"v"};
            HostVarDesc d = describe(spec);
            char c = 'y';
            if (out == nullptr || host::host_ds_def_begin(out, 1, 32, &w) != 0 || host::host_ds_def_add(w, &d, 0, &v, 8, 0, 0) != 0 ||
                host::host_ds_def_end(w) != 0)
                c = 'n';
            for (int i = 0; i < kRows; ++i) {
                // Half written when the other writer cleans the library.
                if (i == kRows / 2 && (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)) ::_exit(2);
                v = i;
                if (c == 'y') module_write(out, w);
            }
            host::step_exit(0);
        });
        const std::string csv = exists("x.csv") ? read_file("x.csv") : "";
        ::_exit(rc == 0 && std::count(csv.begin(), csv.end(), '\n') == kRows + 1 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    const pid_t cleaner = ::fork();
    if (cleaner == 0) {
        if (::unshare(CLONE_NEWPID) != 0) ::_exit(kNoNamespace);
        const pid_t inside = ::fork();  // the namespace's first process
        if (inside == 0) ::_exit(write_version({"y"}, 1) == 0 ? 0 : 1);
        int status = 0;
        ::waitpid(inside, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
    }
    int status = 0;
    ::waitpid(cleaner, &status, 0);
    const int cleaned = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    ::waitpid(writer, &status, 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    if (cleaned == kNoNamespace) GTEST_SKIP() << "a PID namespace cannot be made here";
    EXPECT_EQ(cleaned, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's step failed";
    EXPECT_EQ(files(), (std::vector<std::string>{"x.csv", "x.schema.json", "y.csv", "y.schema.json"}));
}

// A commit a writer left half done (decided, its CSV in place and its
// sidecar not): the next writer into the library settles it, forward,
// before it cleans up.
TEST_F(Commit, AnUnfinishedCommitOfAWriterThatEndedIsSettledBeforeItsFilesGo) {
    ASSERT_EQ(write_version({"d"}, 1), 0);
    const Pair old_pair = pair("d");
    // Stopped right after the CSV went in: the sidecar is still the old one.
    int replace_sidecar = 0;
    {
        const Hooked counting(0, false);
        ASSERT_EQ(write_version({"d"}, 2), 0);
        for (std::size_t i = 0; i < g_faults.seen.size(); ++i)
            if (g_faults.seen[i] == "replace d.schema.json") replace_sidecar = static_cast<int>(i) + 1;
    }
    ASSERT_GT(replace_sidecar, 0);
    const Pair new_pair = pair("d");
    remove_member("d");
    ASSERT_EQ(write_version({"d"}, 1), 0);
    {
        const Hooked stopping(replace_sidecar, true);
        write_version({"d"}, 2);
    }
    EXPECT_TRUE(journal_left());
    // The writer's hold on its temporary files ended with its step: they are
    // a dead writer's, though they carry this process's id.
    ASSERT_EQ(write_version({"other"}, 1), 0);
    EXPECT_NE(pair("d"), old_pair);
    EXPECT_EQ(pair("d"), new_pair);
    EXPECT_EQ(files(), (std::vector<std::string>{"d.csv", "d.schema.json", "other.csv", "other.schema.json"}));
}

// The file operations reading must not do: those of a folder this process
// may not write (root may write any, so the test asks the hook).
bool read_only(const char* operation, const std::string&) {
    const std::string_view op(operation);
    return op == "create" || op == "replace" || op == "remove" || op == "link";
}

// A step of three outputs in two libraries (WORK.A, OTHER.B, WORK.C), ended
// at each file operation of its commit in turn: the outputs a later process
// finds, whichever of them it opens first, are all the old ones or all the
// new ones. A process that may not write the libraries reads an output only
// where its pair is whole (the new one in place, or the old one of a step
// not decided), and otherwise says that a commit was interrupted.
TEST_F(Commit, AStepEndedAnywhereInItsCommitLeavesTheOutputsOfOneStep) {
    add_other_library();
    const std::vector<std::string>& names = across_;
    const std::vector<std::string>& stems = across_stems_;
    const auto all = [&] { return pairs_across(); };
    ASSERT_EQ(write_version(names, 2), 0);
    const std::vector<Pair> new_pairs = all();
    ASSERT_EQ(write_version(names, 1), 0);
    const std::vector<Pair> old_pairs = all();
    ASSERT_NE(old_pairs, new_pairs);
    int operations = 0, begin = 0;
    {
        const Hooked counting(0, false);
        ASSERT_EQ(write_version(names, 2), 0);
        operations = g_faults.count;
        // From the locks the commit takes (two libraries) on: before them
        // no file of a data set is touched.
        for (std::size_t i = 0; i < g_faults.seen.size() && begin == 0; ++i)
            if (g_faults.seen[i].find(".journal") != std::string::npos) begin = static_cast<int>(i) - 1;
    }
    ASSERT_GT(begin, 0);
    int read_only_reads = 0, read_only_refusals = 0;
    for (int k = begin; k <= operations; ++k) {
        if (all() != old_pairs) { ASSERT_EQ(write_version(names, 1), 0) << "operation " << k; }
        ASSERT_TRUE(write_version_ended_at(names, k, 50)) << "operation " << k << " was not reached";
        const std::size_t first = static_cast<std::size_t>(k) % names.size();
        {
            const std::string stem = stems[first];
            const auto slash = stem.rfind('/');
            const std::string copy = slash == std::string::npos ? "." + stem + ".csv.commit"
                                                                : stem.substr(0, slash + 1) + "." + stem.substr(slash + 1) + ".csv.commit";
            const bool pending = exists(copy);
            platform::set_fault_hook(&read_only);
            session_->log().clear();
            const bool read = opens(names[first]);
            platform::set_fault_hook(nullptr);
            if (read) {
                // With a commit pending, only a whole pair.
                const std::vector<Pair> now = all();
                if (pending) {
                    ++read_only_reads;
                    EXPECT_TRUE(now[first] == old_pairs[first] || now[first] == new_pairs[first]) << "read without writing after operation " << k;
                } else {
                    EXPECT_TRUE(now == old_pairs || now == new_pairs) << "read without writing after operation " << k;
                }
            } else {
                ++read_only_refusals;
                ASSERT_EQ(messages(9021, 1).size(), 1u) << "operation " << k;
                EXPECT_NE(messages(9021, 1)[0].text.find("is unfinished"), std::string::npos);
                const std::vector<Pair> now = all();
                EXPECT_NE(now, new_pairs) << "refused after operation " << k << " though every new output is in";
            }
        }
        // Opening one output settles the step; the others are opened after.
        session_->log().clear();
        EXPECT_TRUE(opens(names[first])) << "operation " << k;
        const std::vector<Pair> settled = all();
        EXPECT_TRUE(settled == old_pairs || settled == new_pairs) << "ended at operation " << k;
        for (const std::string& name : names) EXPECT_TRUE(opens(name)) << "operation " << k;
        EXPECT_EQ(all(), settled) << "operation " << k;
        EXPECT_FALSE(logged_error()) << "operation " << k;
        EXPECT_FALSE(journal_left()) << "operation " << k;
        // No copy of the journal is left (a record of the way the step
        // went in a folder may be).
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "other"))
            EXPECT_FALSE(e.path().filename().string().ends_with(".commit")) << "operation " << k;
    }
    EXPECT_GT(read_only_reads, 0);
    EXPECT_GT(read_only_refusals, 0);
}

// Two librefs of one folder, the second reaching it through a second mount
// (bind) or a symbolic link, in a child process (exit codes below):
//   - a step writing a member through each name locks the folder once,
//     rather than waiting for itself for ever;
//   - one member written through both names in one step is refused the
//     second time, as through one libref, and the step writes it once.
enum SecondName { kBindMount, kSymbolicLink };
constexpr int kCannotMakeName = 77, kTwoMembersFailed = 1, kOneMemberTwiceAccepted = 2, kOneMemberNotWritten = 3;

class TwoNames : public Commit {
protected:
    // The child's exit status, or -1 when it did not exit.
    int run(SecondName kind) {
        fs::create_directories(dir_ / "B");
        const pid_t child = ::fork();
        if (child == 0) {
            if (kind == kBindMount) {
                fs::create_directories(dir_ / "bm");
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(path("B").c_str(), path("bm").c_str(), nullptr, MS_BIND, nullptr) != 0)
                    ::_exit(kCannotMakeName);
            } else if (::symlink("B", path("bm").c_str()) != 0) {
                ::_exit(kCannotMakeName);
            }
            ::alarm(20);
            session_->libraries["A"] = path("B");
            session_->libraries["BM"] = path("bm");
            if (write_version({"a.x", "bm.y"}, 1) != 0 || !exists("B/x.csv") || !exists("B/y.csv")) ::_exit(kTwoMembersFailed);
            const std::string x_before = read_file("B/x.csv");
            session_->log().clear();
            bool second_open = false;
            const int32_t rc = session_->run_kernel_step("TEST", [&] {
                HostDataSet* first = open_out("a.x");
                second_open = open_out("bm.x") != nullptr;
                void* w = nullptr;
                double v = 5;
                const ColumnSpec spec{"v"};
                HostVarDesc d = describe(spec);
                if (first != nullptr && host::host_ds_def_begin(first, 1, 32, &w) == 0 &&
                    host::host_ds_def_add(w, &d, 0, &v, 8, 0, 0) == 0 && host::host_ds_def_end(w) == 0)
                    module_write(first, w);
                host::step_exit(0);
            });
            if (second_open || messages(9002, 26).size() != 1) ::_exit(kOneMemberTwiceAccepted);
            const std::vector<std::string> in_b = [&] {
                std::vector<std::string> v;
                for (const auto& e : fs::directory_iterator(dir_ / "B"))
                    if (e.path().filename() != ".qor.lock") v.push_back(e.path().filename().string());
                std::sort(v.begin(), v.end());
                return v;
            }();
            const std::vector<std::string> written = {"x.csv", "x.schema.json", "y.csv", "y.schema.json"};
            if (rc != 0 || read_file("B/x.csv") == x_before || read_file("B/x.csv") != "v\n5\n" || in_b != written)
                ::_exit(kOneMemberNotWritten);
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) ADD_FAILURE() << "the step waited for its own lock";
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Through a second mount; needs a mount namespace of its own (root), and
// is skipped where the system refuses one.
TEST_F(TwoNames, TwoNamesOfOneFolderAreOneLibrary) {
    const int status = run(kBindMount);
    if (status == kCannotMakeName) GTEST_SKIP() << "a second mount of a folder cannot be made here";
    EXPECT_EQ(status, 0);
}

// Through a symbolic link, which any user can make.
TEST_F(TwoNames, TwoNamesOfOneFolderThroughALinkAreOneLibrary) {
    const int status = run(kSymbolicLink);
    ASSERT_NE(status, kCannotMakeName) << "no symbolic link can be made here";
    EXPECT_EQ(status, 0);
}

// The file operations of a commit as the hook sees them, with full paths;
// the `fail_syncdir`-th folder sync (from 1) fails.
struct Operation {
    std::string name, path;
};
std::vector<Operation> g_operations_seen;
int g_fail_syncdir = 0;
int g_syncdirs = 0;

bool record(const char* operation, const std::string& path) {
    g_operations_seen.push_back({operation, path});
    return std::string_view(operation) == "syncdir" && ++g_syncdirs == g_fail_syncdir;
}

struct Recorded {
    explicit Recorded(int fail_syncdir = 0) {
        g_operations_seen.clear();
        g_syncdirs = 0;
        g_fail_syncdir = fail_syncdir;
        platform::set_fault_hook(&record);
    }
    ~Recorded() { platform::set_fault_hook(nullptr); }
};

bool same_folder(const std::string& a, const fs::path& b) {
    platform::FileIdentity ia, ib;
    return platform::file_identity(a, ia) && platform::file_identity(b.string(), ib) && ia == ib;
}

// A step's outputs survive a power loss once the step says they are
// written: each library's folder is put on disk after the journal's copies
// and the old files' second names are made and before the first switch,
// and again after the last switch, before the step reports its outputs.
TEST_F(Commit, EachLibrarysFolderIsPutOnDiskBeforeTheFirstSwitchAndAfterTheLast) {
    add_other_library();
    const std::vector<std::string>& names = across_;
    ASSERT_EQ(write_version(names, 1), 0);
    std::vector<Operation> seen;
    {
        const Recorded recording;
        ASSERT_EQ(write_version(names, 2), 0);
        seen = g_operations_seen;
    }
    // A switch renames a temporary file onto a data set's own (unhidden) file.
    const auto is_switch = [](const Operation& o) { return o.name == "replace" && fs::path(o.path).filename().string()[0] != '.'; };
    const auto is_copy = [](const Operation& o) { return o.name == "replace" && o.path.ends_with(".csv.commit"); };
    std::ptrdiff_t first_switch = -1, last_switch = -1, last_before = -1;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        if (is_switch(seen[i])) {
            if (first_switch < 0) first_switch = at;
            last_switch = at;
        } else if (first_switch < 0 && (is_copy(seen[i]) || seen[i].name == "link")) {
            last_before = at;
        }
    }
    ASSERT_GT(last_before, 0);
    ASSERT_GT(first_switch, last_before);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), is_switch), 6);
    for (const fs::path& library : {dir_, dir_ / "other"}) {
        const auto synced_between = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
            for (std::ptrdiff_t i = from + 1; i < to; ++i) {
                const Operation& o = seen[static_cast<std::size_t>(i)];
                if (o.name == "syncdir" && same_folder(o.path, library)) return true;
            }
            return false;
        };
        EXPECT_TRUE(synced_between(last_before, first_switch)) << library << " before the first switch";
        EXPECT_TRUE(synced_between(last_switch, static_cast<std::ptrdiff_t>(seen.size()))) << library << " after the last switch";
    }
}

// A folder that cannot be put on disk before the switches fails the step
// like any commit failure (every old output kept); after the last switch
// the outputs are in place and a warning says that the folder is not on
// disk, and the journal stays until the next reader settles it forward.
TEST_F(Commit, AFolderThatCannotBePutOnDiskKeepsTheOldOutputsOrSaysSo) {
    add_other_library();
    const std::vector<std::string>& names = across_;
    const auto all = [&] { return pairs_across(); };
    ASSERT_EQ(write_version(names, 2), 0);
    const std::vector<Pair> new_pairs = all();
    int syncdirs = 0;
    {
        const Recorded counting;
        ASSERT_EQ(write_version(names, 1), 0);
        syncdirs = g_syncdirs;
    }
    const std::vector<Pair> old_pairs = all();
    ASSERT_EQ(syncdirs, 5) << "two libraries, each synced twice, and the home once more";
    struct Case {
        int fail;          // which folder sync fails
        bool written;      // the step writes its outputs
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
        if (all() != old_pairs) { ASSERT_EQ(write_version(names, 1), 0); }
        session_->log().clear();
        int32_t rc = 0;
        {
            const Recorded failing(c.fail);
            rc = write_version(names, 2);
        }
        const std::string where = "folder sync " + std::to_string(c.fail);
        if (c.written) {
            EXPECT_EQ(rc, 0) << where;
            EXPECT_EQ(all(), new_pairs) << where;
            EXPECT_EQ(messages(9031, 2).size(), 1u) << where;
            EXPECT_TRUE(messages(9002, 7).empty()) << where;
        } else {
            EXPECT_EQ(rc, host::kRcKernelError) << where;
            EXPECT_EQ(all(), old_pairs) << where;
            ASSERT_EQ(messages(9002, 7).size(), 1u) << where;
            EXPECT_NE(messages(9002, 7)[0].text.find("could not be put on disk"), std::string::npos) << where;
            EXPECT_EQ(messages(9002, 9).size(), 2u) << where;
            EXPECT_TRUE(messages(9002, 8).empty()) << where;
        }
        for (const std::string& name : names) open_and_close(name);
        EXPECT_EQ(all(), c.written ? new_pairs : old_pairs) << where;
        EXPECT_FALSE(journal_left()) << where;
        EXPECT_EQ(files(), (std::vector<std::string>{"a.csv", "a.schema.json", "c.csv", "c.schema.json", "other"})) << where;
    }
}

// A step whose last folder sync failed (9031/2) keeps its journal and its
// decision. A power loss that undid what the folder "other" was not yet
// holding on disk (B's rename: its new files back at their temporary
// names, its old ones in place) finds the step decided: the next reader
// puts B in place again, and every output is new.
TEST_F(Commit, AStepWhoseLastFolderSyncFailedIsSettledAsItsMarksSay) {
    add_other_library();
    const std::vector<std::string>& names = across_;
    const auto all = [&] { return pairs_across(); };
    ASSERT_EQ(write_version(names, 2), 0);
    const std::vector<Pair> new_pairs = all();
    ASSERT_EQ(write_version(names, 1), 0);
    const std::vector<Pair> old_pairs = all();
    const std::string b_csv = read_file("other/b.csv"), b_schema = read_file("other/b.schema.json");
    session_->log().clear();
    {
        const Recorded failing(5);
        ASSERT_EQ(write_version(names, 2), 0);
    }
    ASSERT_EQ(messages(9031, 2).size(), 1u);
    ASSERT_EQ(all(), new_pairs);
    ASSERT_TRUE(exists("other/.b.csv.commit"));
    std::istringstream listed(read_file("other/.b.csv.commit"));
    for (std::string line; std::getline(listed, line);) {
        std::istringstream fields(line);
        std::string target, temp;
        if (!(fields >> target >> temp) || (target != "b.csv" && target != "b.schema.json")) continue;
        fs::rename(dir_ / "other" / target, dir_ / "other" / temp);
        write_file("other/" + target, target == "b.csv" ? b_csv : b_schema);
    }
    ASSERT_EQ(pair("other/b"), old_pairs[1]);
    for (const std::string& name : names) open_and_close(name);
    EXPECT_FALSE(journal_left());
    EXPECT_EQ(all(), new_pairs);
    EXPECT_FALSE(logged_error());
}

// A settle puts each folder it changed on disk before it removes the
// journal's copies, as a commit does: going forward (a step ended between
// the renames of its two outputs, or one whose journal was kept because a
// folder could not be put on disk after them). Going back (a step ended
// before its decision) changes no data set's file.
TEST_F(Commit, ASettlePutsTheFoldersItChangedOnDiskBeforeTheCopiesGo) {
    add_other_library();
    const std::vector<std::string> names = {"a", "other.b"};
    for (const bool forward : {false, true}) {
        const std::string where = forward ? "forward" : "back";
        ASSERT_EQ(write_version(names, 1), 0);
        {
            // Ended at the rename onto other/b.csv (forward), or at the
            // making of the record (back).
            int at = 0;
            {
                const Recorded counting;
                ASSERT_EQ(write_version(names, 2), 0);
                for (std::size_t i = 0; i < g_operations_seen.size() && at == 0; ++i)
                    if ((forward && g_operations_seen[i].name == "replace" && g_operations_seen[i].path.ends_with("other/b.csv")) ||
                        (!forward && g_operations_seen[i].name == "create" && g_operations_seen[i].path.find(".qor.step.") != std::string::npos))
                        at = static_cast<int>(i) + 1;
            }
            ASSERT_GT(at, 0);
            ASSERT_EQ(write_version(names, 1), 0);
            ASSERT_TRUE(write_version_ended_at(names, at, 50));
        }
        ASSERT_TRUE(journal_left()) << where;
        std::vector<Operation> seen;
        {
            const Recorded recording;
            open_and_close("a");
            seen = g_operations_seen;
        }
        EXPECT_FALSE(journal_left()) << where;
        for (const fs::path& library : {dir_, dir_ / "other"}) {
            // The last change of a data set's file in the library, the
            // first removal of a copy there, and a folder sync between.
            std::ptrdiff_t last_change = -1, first_copy_gone = -1, synced = -1;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                const auto at = static_cast<std::ptrdiff_t>(i);
                const Operation& o = seen[i];
                if (o.name == "syncdir") {
                    if (same_folder(o.path, library)) synced = at;
                    continue;
                }
                if (!same_folder(fs::path(o.path).parent_path().string(), library)) continue;
                // A copy goes, or becomes its folder's record of the way
                // the step went.
                if ((o.name == "remove" && o.path.ends_with(".csv.commit")) ||
                    (o.name == "replace" && (o.path.ends_with(".csv.commit.back") || o.path.ends_with(".csv.commit.forward")))) {
                    if (first_copy_gone < 0) first_copy_gone = at;
                } else if ((o.name == "replace" || o.name == "remove") && first_copy_gone < 0) {
                    last_change = at;
                    synced = -1;
                }
            }
            ASSERT_GE(first_copy_gone, 0) << where << " " << library;
            if (!forward) {
                for (const Operation& o : seen)
                    EXPECT_FALSE(o.name == "replace" && fs::path(o.path).filename().string()[0] != '.') << where << ": " << o.path;
                continue;
            }
            if (last_change < 0) continue;  // nothing left to put in place there
            EXPECT_GT(synced, last_change) << where << " " << library << ": no folder sync before the copies go";
            EXPECT_LT(synced, first_copy_gone) << where << " " << library;
        }
    }
}

// A commit that fails before its decision and then cannot remove the
// journal's copy it made (the copy beside the second output cannot be
// made, and the first one's cannot be removed): every output keeps its old
// data set, and the next reader of the first removes what is left.
bool copy_faults(const char* operation, const std::string& path) {
    const std::string op(operation);
    return (op == "replace" && path.ends_with("/.b.csv.commit")) || (op == "remove" && path.ends_with("/.a.csv.commit"));
}

TEST_F(Commit, AnOutputThatCannotBePutBackIsNotSaidToBeKeptAndIsPutBackByTheNextReader) {
    ASSERT_EQ(write_version({"a", "b", "c"}, 1), 0);
    const Pair a_old = pair("a"), b_old = pair("b"), c_old = pair("c");
    session_->log().clear();
    platform::set_fault_hook(&copy_faults);
    const int32_t rc = write_version({"a", "b", "c"}, 2);
    platform::set_fault_hook(nullptr);
    EXPECT_EQ(rc, host::kRcKernelError);
    ASSERT_EQ(messages(9002, 7).size(), 1u);
    EXPECT_EQ(messages(9002, 7)[0].values[0].s, "WORK.B");
    EXPECT_EQ(messages(9002, 9).size(), 2u);
    EXPECT_EQ(pair("a"), a_old);
    EXPECT_EQ(pair("b"), b_old);
    EXPECT_EQ(pair("c"), c_old);
    EXPECT_TRUE(journal_left());
    session_->log().clear();
    open_and_close("a");
    EXPECT_EQ(pair("a"), a_old);
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(files(), (std::vector<std::string>{"a.csv", "a.schema.json", "b.csv", "b.schema.json", "c.csv", "c.schema.json"}));
}

// An output whose file cannot be replaced yet (on Windows, one another
// program holds open): the step went forward, the other output is in
// place, and a warning says that this one is put in place by the next run,
// which does so once the file is let go.
TEST_F(Commit, AnOutputThatWasNeverReplacedIsKeptWithoutARenameBack) {
    for (const char* held : {"x.csv", "x.schema.json"}) {
        remove_member("x");
        remove_member("y");
        ASSERT_EQ(write_version({"y", "x"}, 2), 0);
        const Pair x_new = pair("x"), y_new = pair("y");
        ASSERT_EQ(write_version({"y", "x"}, 1), 0);
        session_->log().clear();
        int32_t rc = 0;
        {
            const Hooked every_rename_onto_it(1, true, held);
            rc = write_version({"y", "x"}, 2);
        }
        EXPECT_LT(rc, 1000) << held;
        ASSERT_EQ(messages(9031, 3).size(), 1u) << held;
        EXPECT_EQ(messages(9031, 3)[0].values[0].s, "WORK.X") << held;
        // It names the file that could not be put in place, and no summary
        // of x names the file in place, which is the old one.
        EXPECT_NE(messages(9031, 3)[0].values[1].s.find(path(held)), std::string::npos) << messages(9031, 3)[0].text;
        for (const auto& m : session_->log().messages())
            if (m.set == 9002 && (m.number == 8 || (m.number >= 23 && m.number <= 25))) { EXPECT_EQ(m.values[0].s, "WORK.Y") << m.text; }
        EXPECT_TRUE(messages(9002, 7).empty()) << held;
        EXPECT_EQ(pair("y"), y_new) << held;
        EXPECT_TRUE(journal_left()) << held;
        open_and_close("x");
        EXPECT_EQ(pair("x"), x_new) << held;
        EXPECT_FALSE(journal_left()) << held;
        EXPECT_EQ(files(), (std::vector<std::string>{"x.csv", "x.schema.json", "y.csv", "y.schema.json"})) << held;
    }
}

// A copy of the journal that cannot be removed once the outputs are in
// place: the warning says once that the step went forward, and names the
// folder of the run that clears it; a run there, as the warning says,
// leaves no file of the step.
TEST_F(Commit, ACopyThatCannotBeRemovedIsSaidOnceAndClearedByTheRunItNames) {
    ASSERT_EQ(write_version({"x"}, 1), 0);
    session_->log().clear();
    int32_t rc = 0;
    {
        const Hooked its_removal(2, false, ".x.csv.commit");
        rc = write_version({"x"}, 2);
    }
    EXPECT_LT(rc, 1000);
    ASSERT_EQ(messages(9031, 4).size(), 1u);
    const std::string text = messages(9031, 4)[0].text;
    EXPECT_EQ(text.find("went forward"), text.rfind("went forward")) << text;
    EXPECT_EQ(text.find(".."), std::string::npos) << text;
    EXPECT_NE(text.find("a run that can write to " + dir_.string() + " clears it."), std::string::npos) << text;
    ASSERT_TRUE(journal_left());
    const Pair now = pair("x");
    open_and_close("x");
    EXPECT_FALSE(logged_error());
    EXPECT_FALSE(journal_left());
    EXPECT_EQ(pair("x"), now);
    for (const std::string& f : files()) EXPECT_EQ(f.rfind(".qor.step.", 0), std::string::npos) << f;
}

// A pipe or a device in place of a file is refused at once, not waited on.
TEST_F(Commit, APipeOrADeviceIsNotARegularFile) {
    write_file("p.csv", "a\n1\n");
    ASSERT_EQ(::mkfifo(path("p.schema.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("q.csv").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "z.csv");
    for (const char* name : {"p", "q", "z"}) {
        session_->log().clear();
        EXPECT_EQ(open_in(name), nullptr) << name;
        ASSERT_EQ(messages(9002, 22).size(), 1u) << name;
        EXPECT_NE(messages(9002, 22)[0].text.find("is not a regular file"), std::string::npos);
        EXPECT_TRUE(messages(9002, 3).empty()) << name;
    }
}

// A folder at the name of an output's journal copy: the write fails with
// one reason on every system (Windows refuses the rename as denied, Linux
// as a directory), the old pair and the folder stay.
TEST_F(Commit, AFolderAtTheNameOfTheJournalIsSaidToBeOne) {
    ASSERT_EQ(write_version({"x"}, 1), 0);
    const Pair before = pair("x");
    fs::create_directory(dir_ / ".x.csv.commit");
    session_->log().clear();
    EXPECT_EQ(write_version({"x"}, 2), host::kRcKernelError);
    EXPECT_EQ(pair("x"), before);
    EXPECT_TRUE(fs::is_directory(dir_ / ".x.csv.commit"));
    const auto errors = messages(9002, 7);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find(".x.csv.commit is a folder, not a file"), std::string::npos) << errors[0].text;
}

}  // namespace
}  // namespace qor::kernel::testing
