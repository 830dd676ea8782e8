// Readers that may not lock a library (a folder they may only read, here
// one whose listing is closed to them: 0711) and lock files qor did not
// make. A reader without the lock never sees the CSV of one step beside the
// sidecar of another, never calls a commit that runs "interrupted", and
// says so when it gave up reading during one; a lock file that keeps the
// folder's writers out is named with its kind and owner and what to do.
// Run as the administrator, whose child processes take other users.
//
// QOR_UNLOCKED_SOAK_SECONDS sets how long the soak of readers and writers
// runs (a few seconds by default).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "kernel/dataset/state.h"
#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kReader = 4501, kOwner = 4502, kNeighbour = 4503;
// The exit status of a child that could not become the other user.
constexpr int kNoSecondUser = kCannotBecomeUser;

// The writer stops before its sidecar of x goes in, its CSV in place: it
// says so on g_paused and waits for a byte on g_go.
int g_paused = -1, g_go = -1;
bool pause_before_sidecar(const char* operation, const std::string& path) {
    if (std::string_view(operation) == "replace" && path.ends_with("/x.schema.json")) {
        const char c = 'p';
        if (::write(g_paused, &c, 1) != 1) ::_exit(4);
        char go = 0;
        if (::read(g_go, &go, 1) != 1) ::_exit(5);
    }
    return false;
}

class UnlockedRead : public OutputVersionsTest {
protected:
    void SetUp() override {
        OutputVersionsTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can run a process as another user";
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        fs::create_directories(dir_ / "D");
        session_->libraries["D"] = path("D");
        ASSERT_EQ(::chmod(path("D").c_str(), 0711), 0);
        ASSERT_EQ(write_version({"d.x"}, 1, 5), 0);
    }
    // How a read of d.x by the reader ended.
    enum class Read { Whole, Torn, Interrupted, UnderWay, Other };
    Read read_as_reader_here() {
        session_->log().clear();
        const bool opened = opens("d.x");
        if (!messages(9002, 1).empty()) return Read::Torn;
        if (!messages(9021, 1).empty()) return Read::Interrupted;
        if (!messages(9037, 1).empty()) return Read::UnderWay;
        return opened && !logged_error() ? Read::Whole : Read::Other;
    }
};

// The owner's step is stopped while it puts its files in place (x's CSV
// in, its sidecar not yet). The reader, who cannot lock D, does not read
// the torn pair and does not call the running commit interrupted: he says
// that a write is under way. Once the step has ended, he reads it whole.
TEST_F(UnlockedRead, AReaderWithoutTheLockSeesNoTornPairAndNoInterruptedCommit) {
    int paused[2] = {-1, -1}, go[2] = {-1, -1};
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t writer = start_as(0, 022, [&] {
        g_paused = paused[1];
        g_go = go[0];
        platform::set_fault_hook(&pause_before_sidecar);
        EXPECT_EQ(write_version({"d.x"}, 2, 5), 0);
    });
    char c = 0;
    ASSERT_EQ(::read(paused[0], &c, 1), 1) << "the writer did not reach its sidecar's switch";
    const int during = as_user(kReader, 022, [this] {
        const Read r = read_as_reader_here();
        EXPECT_NE(r, Read::Torn) << "the reader read x's new CSV beside its old sidecar";
        EXPECT_NE(r, Read::Interrupted) << "the reader called a running commit interrupted";
        EXPECT_EQ(r, Read::UnderWay);
        const auto said = messages(9037, 1);
        if (!said.empty()) {
            EXPECT_NE(said[0].text.find("D.X"), std::string::npos) << said[0].text;
            EXPECT_NE(said[0].text.find(path("D")), std::string::npos) << said[0].text;
        }
    });
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(status_of(writer), 0);
    if (during == kNoSecondUser) GTEST_SKIP() << "no second user can be taken here";
    EXPECT_EQ(during, 0);
    EXPECT_EQ(as_user(kReader, 022, [this] { EXPECT_EQ(read_as_reader_here(), Read::Whole); }), 0);
    for (const int fd : {paused[0], paused[1], go[0], go[1]}) ::close(fd);
}

// Writers put versions 1 and 2 (other columns) of d.x in turn while readers
// who cannot lock D read it: no read sees one step's CSV beside another's
// sidecar or calls a commit interrupted; most reads are whole.
TEST_F(UnlockedRead, ReadersWithoutTheLockBesideWritersNeverSeeATornPair) {
    std::chrono::seconds soak{3};
    if (const char* s = std::getenv("QOR_UNLOCKED_SOAK_SECONDS")) soak = std::chrono::seconds(std::atoi(s));
    constexpr int kReaders = 3;
    // Counts of each way a read ended, kept by the readers in one shared
    // page.
    constexpr int kWays = 5;
    auto* counts = static_cast<std::atomic<int64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<int64_t>) * kWays, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(counts, MAP_FAILED);
    for (int k = 0; k < kWays; ++k) new (&counts[k]) std::atomic<int64_t>(0);
    const auto until = std::chrono::steady_clock::now() + soak;
    const pid_t writer = start_as(0, 022, [&] {
        for (int version = 2; std::chrono::steady_clock::now() < until; version = 3 - version)
            EXPECT_EQ(write_version({"d.x"}, version, 50), 0);
    });
    std::vector<pid_t> readers;
    for (int k = 0; k < kReaders; ++k)
        readers.push_back(start_as(kReader, 022, [&] {
            while (std::chrono::steady_clock::now() < until) counts[static_cast<int>(read_as_reader_here())]++;
        }));
    std::vector<int> ends;
    for (const pid_t r : readers) ends.push_back(status_of(r));
    EXPECT_EQ(status_of(writer), 0);
    if (ends[0] == kNoSecondUser) GTEST_SKIP() << "no second user can be taken here";
    const int64_t whole = counts[0], torn = counts[1], interrupted = counts[2], under_way = counts[3], other = counts[4];
    std::printf("reads in %llds: %lld whole, %lld torn, %lld called interrupted, %lld under way, %lld other\n",
                static_cast<long long>(soak.count()), static_cast<long long>(whole), static_cast<long long>(torn),
                static_cast<long long>(interrupted), static_cast<long long>(under_way), static_cast<long long>(other));
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(interrupted, 0);
    EXPECT_EQ(other, 0);
    EXPECT_GT(whole, 0);
    ::munmap(counts, sizeof(std::atomic<int64_t>) * kWays);
}

// Lock files qor did not make, in the owner's folder D (0755) or a shared
// one (0777): the owner's write fails at once, and its error names the
// lock file, its kind and its owner, and says to remove it.
TEST_F(UnlockedRead, ALockFileQorDidNotMakeIsNamedWithItsKindOwnerAndWhatToDo) {
    struct Case {
        const char* name;
        mode_t folder;
        std::function<bool(const std::string&)> plant;  // as the administrator
        const char* kind;
        const char* owner;
    };
    const auto neighbours_file = [](const std::string& p) {
        return ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0644)) == 0 && ::chown(p.c_str(), kNeighbour, kNeighbour) == 0;
    };
    const std::vector<Case> cases = {
        {"a symbolic link", 0755, [](const std::string& p) { return ::symlink("/nowhere/lock", p.c_str()) == 0; },
         "a symbolic link (to /nowhere/lock)", "root"},
        {"a named pipe", 0755, [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, "a named pipe", "root"},
        {"a folder", 0755, [](const std::string& p) { return ::mkdir(p.c_str(), 0777) == 0; }, "a folder", "root"},
        {"a file the administrator made readable by all", 0755,
         [](const std::string& p) { return ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0644)) == 0; }, "a file", "root"},
        {"a neighbour's file in a shared folder", 0777, neighbours_file, "a file", "uid 4503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / "O";
        fs::remove_all(d);
        fs::create_directories(d);
        ASSERT_EQ(::chown(d.c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(d.c_str(), c.folder), 0);
        session_->libraries["O"] = d.string();
        const std::string lock = (d / ".qor.lock").string();
        ASSERT_TRUE(c.plant(lock));
        const pid_t owner = start_as(kOwner, 022, [&] {
            session_->log().clear();
            EXPECT_NE(write_version({"o.x"}, 1, 5), 0);
            std::string said;
            for (const auto& m : session_->log().messages())
                if (m.severity == 'E') said += m.text + "\n";
            EXPECT_NE(said.find(lock), std::string::npos) << said;
            EXPECT_NE(said.find(std::string(" is ") + c.kind + " of " + c.owner), std::string::npos) << said;
            EXPECT_NE(said.find("remove it"), std::string::npos) << said;
        });
        // A named pipe must not be waited on.
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        while (::waitpid(owner, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - start < 20s)
            std::this_thread::sleep_for(10ms);
        if (::waitpid(owner, &status, WNOHANG) == 0) {
            ::kill(owner, SIGKILL);
            ::waitpid(owner, &status, 0);
            ADD_FAILURE() << "the write waits on the lock file";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kNoSecondUser) GTEST_SKIP() << "no second user can be taken here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A run of the administrator in a user's folder makes the lock file the
// folder owner's: his later runs write there.
TEST_F(UnlockedRead, ALockFileTheAdministratorMakesIsTheFolderOwners) {
    const fs::path d = dir_ / "O";
    fs::create_directories(d);
    ASSERT_EQ(::chown(d.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    session_->libraries["O"] = d.string();
    ASSERT_EQ(write_version({"o.x"}, 1, 5), 0);
    const int owner = as_user(kOwner, 022, [this] { EXPECT_EQ(write_version({"o.x"}, 2, 5), 0) << "the owner cannot lock his folder"; });
    if (owner == kNoSecondUser) GTEST_SKIP() << "no second user can be taken here";
    EXPECT_EQ(owner, 0);
}

}  // namespace
}  // namespace qor::kernel::testing
