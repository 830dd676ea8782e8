// A read reads the files it checked when it opened the data set, and
// nothing else: its rows (read ahead on a thread of their own), its count,
// its positioned reads and its columns all come from the CSV and the
// sidecar that were in place then, whatever a step puts in their place
// meanwhile. A reader without the library's lock that meets a write reads
// again, and at worst says that a write is under way.
//
// QOR_READ_SOAK=full runs the soak of readers beside writers for minutes
// rather than seconds.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "kernel/dataset/state.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kReader = 4511;
// Rows enough for the rows to be read ahead on a thread (files of 128 KiB
// and more).
constexpr int kManyRows = 30000;

// A data set's files: its header and rows, and its sidecar ("" for none).
struct Generation {
    std::string csv, sidecar;
};

// Columns `names`, kManyRows + extra rows; row i holds i in its first
// column and `value` in the others.
Generation generation(const std::vector<std::string>& names, int value, int extra, bool sidecar) {
    Generation g;
    for (std::size_t k = 0; k < names.size(); ++k) g.csv += (k > 0 ? "," : "") + names[k];
    g.csv += '\n';
    for (int i = 0; i < kManyRows + extra; ++i) {
        g.csv += std::to_string(i);
        for (std::size_t k = 1; k < names.size(); ++k) g.csv += "," + std::to_string(value);
        g.csv += '\n';
    }
    if (sidecar) {
        g.sidecar = R"({"columns":[)";
        for (std::size_t k = 0; k < names.size(); ++k) g.sidecar += (k > 0 ? "," : "") + (R"({"name":")" + names[k] + R"("})");
        g.sidecar += "]}";
    }
    return g;
}

// Puts g in place of the data set `stem` of folder dir as a step does:
// each file written aside and renamed over the one in place.
void replace(const fs::path& dir, const std::string& stem, const Generation& g) {
    const auto put = [&](const std::string& name, const std::string& text) {
        const fs::path aside = dir / (name + ".aside");
        std::ofstream(aside, std::ios::binary) << text;
        fs::rename(aside, dir / name);
    };
    put(stem + ".csv", g.csv);
    if (!g.sidecar.empty()) put(stem + ".schema.json", g.sidecar);
}

// A module-side reader of the columns day and v of a data set.
struct DayAndV {
    HostDataSet* h;
    HostDataSetPart part{};
    double day = -1, v = -1;

    explicit DayAndV(HostDataSet* handle) : h(handle) {
        part.request.handle = h;
        EXPECT_EQ(host::host_ds_read_prepare(h), 0);
        EXPECT_EQ(host::host_ds_cursor_open(h, 2, &part.cursor), 0);
        int32_t var = 0;
        for (auto [name, buf] : {std::pair<const char*, double*>{"day", &day}, {"v", &v}}) {
            EXPECT_EQ(host::host_var_find(h, name, static_cast<int32_t>(std::strlen(name)), &var, 0), 0) << name;
            EXPECT_EQ(host::host_ds_bind_var(part.cursor, var, 0, buf, 8, 8, 0, 0), 0) << name;
        }
        EXPECT_EQ(host::host_ds_cursor_ready(part.cursor), 0);
    }
    // Reads the rows left: their count; every row must hold its number in
    // day (from `first` on) and 1 in v.
    int64_t rows(int64_t first) {
        int64_t n = 0, wrong = 0;
        while (module_read(part)) {
            if ((day != static_cast<double>(first + n) || v != 1) && wrong++ == 0)
                ADD_FAILURE() << "row " << first + n << " reads day " << day << ", v " << v;
            if (++n > 2 * kManyRows) break;
        }
        EXPECT_EQ(wrong, 0) << "rows of another data set";
        return n;
    }
};

class CheckedRead : public DataSetTest {
protected:
    std::string errors() const {
        std::string said;
        for (const auto& m : session_->log().messages())
            if (m.severity == 'E') said += m.text + "\n";
        return said;
    }
};

// x is written with columns day and v (v = 1); once it is open, a step
// puts another x in its place: other columns (day and w, or day, w and v,
// w = v = 9) and more rows. The reader reads the first x whole, through
// each way of reading, with its sidecar and without one.
TEST_F(CheckedRead, ADataSetReplacedAfterItWasOpenedReadsAsItWasOpened) {
    enum class Way { Rows, Count, FarRow };
    for (const bool sidecar : {true, false}) {
        for (const auto& next : std::vector<std::vector<std::string>>{{"day", "w"}, {"day", "w", "v"}}) {
            for (const Way way : {Way::Rows, Way::Count, Way::FarRow}) {
                SCOPED_TRACE(std::string(sidecar ? "with a sidecar" : "without one") + ", then " + std::to_string(next.size()) +
                             " columns, read " + (way == Way::Rows ? "row by row" : way == Way::Count ? "for its count" : "at a far row"));
                fs::remove(dir_ / "x.schema.json");
                replace(dir_, "x", generation({"day", "v"}, 1, 0, sidecar));
                session_->log().clear();
                HostDataSet* h = open_in("x");
                ASSERT_NE(h, nullptr) << errors();
                DayAndV r(h);
                // The far row is read after the first rows: its read leaves
                // the rows read ahead so far.
                if (way == Way::FarRow) {
                    ASSERT_TRUE(module_read(r.part));
                    EXPECT_EQ(r.v, 1);
                }
                replace(dir_, "x", generation(next, 9, 1000, sidecar));
                switch (way) {
                    case Way::Rows: EXPECT_EQ(r.rows(0), kManyRows); break;
                    case Way::Count: {
                        int64_t n = -1;
                        EXPECT_EQ(host::host_ds_attr(h, kAttrObsCount, &n), 0);
                        EXPECT_EQ(n, kManyRows);
                        break;
                    }
                    case Way::FarRow: {
                        HostReadRequest q{};
                        q.handle = h;
                        q.code = kReadAt;
                        q.record_number = kManyRows - 10;
                        ASSERT_EQ(host::host_ds_read_open(&q), 0);
                        EXPECT_EQ(r.rows(kManyRows - 11), 11);
                        break;
                    }
                }
                dataset::close(h);
                EXPECT_EQ(errors(), "");
            }
        }
    }
}

// Readers who may not lock the folder (another user, a folder he may only
// pass through: 0711).
class CheckedReadWithoutLock : public CheckedRead {
protected:
    void SetUp() override {
        CheckedRead::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can run a process as another user";
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        fs::create_directories(dir_ / "D");
        session_->libraries["D"] = path("D");
        ASSERT_EQ(::chmod(path("D").c_str(), 0711), 0);
    }
};

// The same without the lock: the reader who opened x reads the first x
// whole once it is replaced.
TEST_F(CheckedReadWithoutLock, ADataSetReplacedAfterItWasOpenedReadsAsItWasOpened) {
    for (const auto& next : std::vector<std::vector<std::string>>{{"day", "w"}, {"day", "w", "v"}}) {
        SCOPED_TRACE(std::to_string(next.size()) + " columns next");
        replace(dir_ / "D", "x", generation({"day", "v"}, 1, 0, true));
        int opened[2] = {-1, -1}, replaced[2] = {-1, -1};
        ASSERT_EQ(::pipe(opened), 0);
        ASSERT_EQ(::pipe(replaced), 0);
        const pid_t reader = start_as(kReader, 022, [&] {
            session_->log().clear();
            HostDataSet* h = open_in("D.x");
            if (::write(opened[1], "o", 1) != 1) ::_exit(4);
            char c = 0;
            if (::read(replaced[0], &c, 1) != 1) ::_exit(5);
            ASSERT_NE(h, nullptr) << errors();
            {
                DayAndV r(h);
                EXPECT_EQ(r.rows(0), kManyRows);
            }
            dataset::close(h);
            EXPECT_EQ(errors(), "");
        });
        char c = 0;
        ASSERT_EQ(::read(opened[0], &c, 1), 1);
        replace(dir_ / "D", "x", generation(next, 9, 1000, true));
        ASSERT_EQ(::write(replaced[1], "r", 1), 1);
        const int end = status_of(reader);
        for (const int fd : {opened[0], opened[1], replaced[0], replaced[1]}) ::close(fd);
        if (end == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
        EXPECT_EQ(end, 0);
    }
}

// The soak: writers put generations of D.x in turn, of other columns and
// sizes, while readers with the lock (the administrator) and without it
// read D.x through. Each generation g has the columns gen and row (row i
// holds i) and v, or gen and w (= g), and 30 or kManyRows rows; every
// cell of gen holds g.
struct Shape {
    bool row_column;
    int rows;
};
Shape shape_of(int64_t gen) {
    static constexpr Shape kShapes[] = {{true, kManyRows}, {false, 30}, {false, kManyRows}, {true, 30}};
    return kShapes[static_cast<std::size_t>(gen % 4)];
}

// Times this process asked for a library's lock (through the hook asked
// before each file operation): a reader asks once each time it reads the
// pair, so that those beyond one per read are the reads made again.
std::atomic<int64_t> g_lock_asks{0};
bool count_lock_asks(const char* operation, const std::string&) {
    if (std::string_view(operation) == "lock") ++g_lock_asks;
    return false;
}

// How a read of D.x ended: whole (one generation, all its rows), a write
// said to be under way, or anything else (a mix, a data error).
enum class Read { Whole, UnderWay, Other, kWays };

class ReadSoak : public CheckedReadWithoutLock {
protected:
    // Writes generation gen of D.x in one step; its return code.
    int32_t write_generation(int64_t gen) {
        const Shape s = shape_of(gen);
        return session_->run_kernel_step("WRITE", [&] {
            HostDataSet* out = open_out("D.x");
            ASSERT_NE(out, nullptr);
            void* w = nullptr;
            double g = static_cast<double>(gen), row = 0, v = 0;
            ASSERT_EQ(host::host_ds_def_begin(out, s.row_column ? 3 : 2, 32, &w), 0);
            const ColumnSpec sg{"gen"}, sr{"row"}, sv{"v"}, sw{"w"};
            HostVarDesc dg = describe(sg), dr = describe(sr), dv = describe(sv), dw = describe(sw);
            ASSERT_EQ(host::host_ds_def_add(w, &dg, 0, &g, 8, 0, 0), 0);
            if (s.row_column) {
                ASSERT_EQ(host::host_ds_def_add(w, &dr, 0, &row, 8, 0, 0), 0);
                ASSERT_EQ(host::host_ds_def_add(w, &dv, 0, &v, 8, 0, 0), 0);
            } else {
                ASSERT_EQ(host::host_ds_def_add(w, &dw, 0, &g, 8, 0, 0), 0);
            }
            host::host_ds_def_end(w);
            for (int i = 0; i < s.rows; ++i) {
                row = i;
                v = -i;
                module_write(out, w);
            }
            host::step_exit(0);
        });
    }
    // Reads D.x through in one step.
    Read read_through() {
        session_->log().clear();
        bool whole = false;
        std::string wrong;
        session_->run_kernel_step("READ", [&] {
            HostDataSet* h = open_in("D.x");
            if (h == nullptr) {
                host::step_exit(0);
                return;
            }
            HostDataSetPart part{};
            part.request.handle = h;
            double gen = -1, row = -1, w = -1;
            std::vector<std::pair<int32_t, double*>> binds;
            int32_t var = 0;
            for (auto [name, buf] : {std::pair<const char*, double*>{"gen", &gen}, {"row", &row}, {"w", &w}})
                if (host::host_var_find(h, name, static_cast<int32_t>(std::strlen(name)), &var, 0) == 0) binds.emplace_back(var, buf);
            const bool has_row = std::any_of(binds.begin(), binds.end(), [&](const auto& b) { return b.second == &row; });
            host::host_ds_read_prepare(h);
            host::host_ds_cursor_open(h, static_cast<int32_t>(binds.size()), &part.cursor);
            for (const auto& [v, buf] : binds) host::host_ds_bind_var(part.cursor, v, 0, buf, 8, 8, 0, 0);
            host::host_ds_cursor_ready(part.cursor);
            int64_t n = 0, first = -1;
            while (module_read(part)) {
                if (n == 0) first = static_cast<int64_t>(gen);
                const bool same = gen == static_cast<double>(first) && (has_row ? row == static_cast<double>(n) : w == gen);
                if (!same && wrong.empty()) wrong = "row " + std::to_string(n) + " is of another generation";
                ++n;
            }
            if (wrong.empty() && first >= 0) {
                const Shape s = shape_of(first);
                if (s.row_column != has_row || s.rows != n)
                    wrong = "generation " + std::to_string(first) + " read with " + std::to_string(n) + " rows";
            }
            // Then its count, and its last row once more, read where it is.
            int64_t count = -1;
            if (wrong.empty() && first >= 0 && (host::host_ds_attr(h, kAttrObsCount, &count) != 0 || count != n))
                wrong = "generation " + std::to_string(first) + " counted " + std::to_string(count) + " rows";
            if (wrong.empty() && first >= 0) {
                HostReadRequest q{};
                q.handle = h;
                q.code = kReadLast;
                gen = -1;
                if (host::host_ds_read_open(&q) != 0 || q.record_number != n || !module_read(part) || gen != static_cast<double>(first) ||
                    (has_row && row != static_cast<double>(n - 1)))
                    wrong = "the last row of generation " + std::to_string(first) + " read again is another";
            }
            whole = first >= 0 && wrong.empty();
            dataset::close(h);
            host::step_exit(0);
        });
        if (!messages(9037, 1).empty() && !whole && wrong.empty()) return Read::UnderWay;
        if (whole && errors().empty()) return Read::Whole;
        std::fprintf(stderr, "a read ended otherwise: %s %s\n", wrong.c_str(), errors().c_str());
        return Read::Other;
    }
};

TEST_F(ReadSoak, EveryReadGivesOneGenerationWholeOrSaysAWriteIsUnderWay) {
    const char* full = std::getenv("QOR_READ_SOAK");
    const bool long_run = full != nullptr && std::string_view(full) == "full";
    const std::chrono::seconds soak{long_run ? 180 : 3};
    constexpr int kWriters = 2, kLockedReaders = 2, kUnlockedReaders = 2;
    ASSERT_EQ(write_generation(0), 0);
    // Counts kept by the children in one shared page: for each kind of
    // reader, each way a read ended, and the reads made again after a
    // write was said to be under way.
    constexpr int kCounts = 2 * static_cast<int>(Read::kWays) + 5;
    constexpr int kWrites = kCounts - 1, kRereads = kCounts - 3;
    auto* counts = static_cast<std::atomic<int64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<int64_t>) * kCounts, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(counts, MAP_FAILED);
    for (int k = 0; k < kCounts; ++k) new (&counts[k]) std::atomic<int64_t>(0);
    const auto until = std::chrono::steady_clock::now() + soak;
    std::vector<pid_t> writers, readers;
    for (int k = 0; k < kWriters; ++k)
        writers.push_back(start_as(0, 022, [&, k] {
            for (int64_t g = kWriters + k; std::chrono::steady_clock::now() < until; g += kWriters) {
                EXPECT_EQ(write_generation(g), 0);
                counts[kWrites]++;
            }
        }));
    for (int locked = 0; locked < 2; ++locked)
        for (int k = 0; k < (locked != 0 ? kLockedReaders : kUnlockedReaders); ++k)
            readers.push_back(start_as(locked != 0 ? 0 : kReader, 022, [&, locked] {
                const int base = locked * static_cast<int>(Read::kWays);
                bool again = false;
                platform::set_fault_hook(&count_lock_asks);
                while (std::chrono::steady_clock::now() < until) {
                    const Read r = read_through();
                    counts[kRereads + locked] += std::max<int64_t>(g_lock_asks.exchange(0) - 1, 0);
                    counts[base + static_cast<int>(r)]++;
                    if (again) counts[2 * static_cast<int>(Read::kWays) + locked]++;
                    again = r == Read::UnderWay;
                }
            }));
    std::vector<int> ends;
    for (const pid_t r : readers) ends.push_back(status_of(r));
    for (const pid_t w : writers) EXPECT_EQ(status_of(w), 0);
    if (ends[0] == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    for (const int e : ends) EXPECT_EQ(e, 0);
    const auto count = [&](int locked, Read r) { return static_cast<long long>(counts[locked * static_cast<int>(Read::kWays) + static_cast<int>(r)]); };
    std::printf("%lld writes\n", static_cast<long long>(counts[kWrites]));
    for (int locked = 0; locked < 2; ++locked)
        std::printf("%s the lock, %llds: %lld reads whole (the pair read again %lld times on the way), %lld said a write was under way (9037/1), "
                    "%lld read again after it, %lld otherwise\n",
                    locked != 0 ? "with" : "without", static_cast<long long>(soak.count()),
                    count(locked, Read::Whole), static_cast<long long>(counts[kRereads + locked]), count(locked, Read::UnderWay),
                    static_cast<long long>(counts[2 * static_cast<int>(Read::kWays) + locked]), count(locked, Read::Other));
    for (int locked = 0; locked < 2; ++locked) {
        EXPECT_EQ(count(locked, Read::Other), 0);
        EXPECT_GT(count(locked, Read::Whole), 0);
    }
    // A reader with the lock waits for the writer: it never gives up.
    EXPECT_EQ(count(1, Read::UnderWay), 0);
    ::munmap(counts, sizeof(std::atomic<int64_t>) * kCounts);
}

}  // namespace
}  // namespace qor::kernel::testing
