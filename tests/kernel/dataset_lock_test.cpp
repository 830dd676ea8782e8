// The lock of a library against a neighbour who may only read its folder:
// he cannot keep its writers out, a wait for a lock he does hold is said in
// the log, and a run stopped while it waits loses nothing. Run as the
// administrator, whose child processes take a second user.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "kernel/dataset/state.h"
#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNeighbour = 4301;
// The exit status of a child that could not become the neighbour.
constexpr int kNoSecondUser = 20;

// A child process of the user kNeighbour that does `take` (false: it
// failed), tells its parent, then holds what it took until its parent lets
// it go (or ends).
class Neighbour {
public:
    template <typename F>
    explicit Neighbour(F take) {
        int ready[2] = {-1, -1}, hold[2] = {-1, -1};
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            if (::setgid(kNeighbour) != 0 || ::setuid(kNeighbour) != 0) ::_exit(kNoSecondUser);
            const char ok = take() ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            char c = 0;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        release_ = hold[1];
        char c = 0;
        took_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
        if (!took_) finish();
    }
    ~Neighbour() { finish(); }
    bool took() const { return took_; }
    bool no_second_user() const { return status_ == kNoSecondUser; }
    // Lets the neighbour go; its exit status.
    int finish() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
            pid_ = -1;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool took_ = false;
    int status_ = -1;
};

// The locks of one kind the neighbour can take on the folder `d` and on
// the files in it that a lock could be on: the folder itself (flock), and
// its lock file (flock, and an open-file-description lock through whatever
// the file lets him open). Exclusive: every write lock he can take; else
// read locks. False where he cannot even read the folder.
bool lock_all(const std::string& d, bool exclusive) {
    const int folder = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::flock(folder, exclusive ? LOCK_EX : LOCK_SH) != 0) return false;
    const std::string lock = d + "/.qor.lock";
    int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::flock(fd, exclusive ? LOCK_EX | LOCK_NB : LOCK_SH | LOCK_NB);
        struct flock what {};
        what.l_whence = SEEK_SET;
        what.l_type = exclusive ? F_WRLCK : F_RDLCK;
        ::fcntl(fd, F_OFD_SETLK, &what);
    }
    return true;
}

class LibraryLock : public OutputVersionsTest {
protected:
    void SetUp() override {
        OutputVersionsTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can run a process as another user";
        fs::create_directories(dir_ / "D");
        session_->libraries["D"] = path("D");
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(path("D").c_str(), 0755), 0);
        ASSERT_EQ(write_version({"d.x"}, 1, 5), 0);
        first_ = pair("D/x");
    }
    void TearDown() override {
        dataset::set_lock_note_after(0ms);
        OutputVersionsTest::TearDown();
    }
    // Runs `run` in a child process; false where it has not ended within
    // `limit` (it is then killed) or did not exit 0.
    template <typename F>
    static bool ends_within(std::chrono::milliseconds limit, F run) {
        const pid_t child = ::fork();
        if (child == 0) {
            run();
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::set<std::string> names(const std::string& folder) const {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(dir_ / folder)) s.insert(e.path().filename().string());
        return s;
    }
    std::string first_;
};

// A neighbour who may only read D takes every lock he can on it and its
// files, write locks or read locks, also where its lock file was left
// readable by all (as earlier versions made it): the victim's runs read and
// write D as if he were not there. The lock file is the folder's writers'
// alone (its owner's next run replaces an earlier one by one made so), and
// no lock of his touches it.
TEST_F(LibraryLock, ANeighbourWhoMayOnlyReadAFolderCannotKeepItsWritersOut) {
    for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "write locks" : "read locks");
        ASSERT_EQ(::chmod(path("D/.qor.lock").c_str(), 0644), 0);
        ASSERT_TRUE(opens("d.x"));
        Neighbour n([this, exclusive] { return lock_all(path("D"), exclusive); });
        if (n.no_second_user()) GTEST_SKIP() << "no second user can be taken here";
        ASSERT_TRUE(n.took());
        EXPECT_TRUE(ends_within(10s, [this] {
            EXPECT_TRUE(opens("d.x"));
            EXPECT_EQ(write_version({"d.x"}, 2, 5), 0);
            EXPECT_EQ(write_version({"d.y"}, 1, 5), 0);
        })) << "a read or write of D waits for a neighbour who may only read it";
        EXPECT_EQ(n.finish(), 0);
        struct stat st {};
        ASSERT_EQ(::stat(path("D/.qor.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Where the neighbour holds what he may (a read lock), the victim's write
// waits for it, and says so with the library's folder once the wait is
// long; stopped while it waits, the write loses nothing: the data set is
// the one before, and the next write leaves no file of the stopped one.
TEST_F(LibraryLock, AWaitForALibrarysLockSaysSoAndAStopWhileWaitingLosesNothing) {
    dataset::set_lock_note_after(100ms);
    // The neighbour may write D: its lock file is his too once a run of its
    // owner has seen the folder so.
    ASSERT_EQ(::chmod(path("D").c_str(), 0777), 0);
    ASSERT_TRUE(opens("d.x"));
    {
        Neighbour n([this] { return lock_all(path("D"), false); });
        if (n.no_second_user()) GTEST_SKIP() << "no second user can be taken here";
        ASSERT_TRUE(n.took());
        std::thread let_go([&n] {
            std::this_thread::sleep_for(700ms);
            n.finish();
        });
        session_->log().clear();
        const int32_t rc = write_version({"d.x"}, 2, 5);
        let_go.join();
        EXPECT_EQ(rc, 0);
        const auto notes = messages(9036, 1);
        ASSERT_EQ(notes.size(), 1u) << "the wait for D's lock is not said";
        EXPECT_EQ(notes[0].severity, 'N');
        EXPECT_NE(notes[0].text.find(path("D")), std::string::npos) << notes[0].text;
        EXPECT_NE(notes[0].text.find("another process holds its lock"), std::string::npos) << notes[0].text;
    }
    ASSERT_TRUE(opens("d.x"));
    const std::string second = pair("D/x");
    ASSERT_NE(second, first_);
    for (const int sig : {SIGTERM, SIGINT}) {
        Neighbour n([this] { return lock_all(path("D"), false); });
        ASSERT_TRUE(n.took());
        const pid_t writer = ::fork();
        if (writer == 0) {
            write_version({"d.x"}, 1, 5);
            ::_exit(0);
        }
        std::this_thread::sleep_for(400ms);
        ASSERT_EQ(::kill(writer, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the write did not wait";
        EXPECT_EQ(n.finish(), 0);
        EXPECT_EQ(pair("D/x"), second);
        EXPECT_TRUE(opens("d.x"));
        EXPECT_EQ(write_version({"d.y"}, 1, 5), 0);
        EXPECT_EQ(names("D"), (std::set<std::string>{".qor.lock", "x.csv", "x.schema.json", "y.csv", "y.schema.json"}));
    }
}

// Ends the process as a kill would, where a step would make its record.
bool end_at_record(const char* operation, const std::string& path) {
    if (std::string_view(operation) == "create" && path.find("/.qor.step.") != std::string::npos) ::_exit(0);
    return false;
}

using LockFiles = OutputVersionsTest;

// A step over L and U ended before its decision; U was then emptied, so
// that the journal's copy in L names a folder that holds nothing of qor
// (as a stale or forged copy may). The read of l.x settles the step back
// and makes no file in U: a lock file is made only in a folder a run
// writes.
TEST_F(LockFiles, ASettleMakesNoLockFileInAFolderTheRunDoesNotWrite) {
    for (const char* f : {"L", "U"}) {
        fs::create_directories(dir_ / f);
        session_->libraries[f] = path(f);
    }
    ASSERT_EQ(write_version({"l.x"}, 1, 5), 0);
    const std::string old = pair("L/x");
    const pid_t child = ::fork();
    if (child == 0) {
        platform::set_fault_hook(&end_at_record);
        write_version({"l.x", "u.y"}, 2, 5);
        ::_exit(3);
    }
    ASSERT_EQ(status_of(child), 0);
    ASSERT_TRUE(exists("L/.x.csv.commit"));
    // Emptied, the folder itself kept (the journal knows it by its identity).
    for (const auto& e : fs::directory_iterator(dir_ / "U")) fs::remove_all(e.path());
    EXPECT_TRUE(opens("l.x"));
    EXPECT_EQ(pair("L/x"), old);
    EXPECT_FALSE(exists("L/.x.csv.commit"));
    EXPECT_TRUE(fs::is_empty(dir_ / "U")) << "the settle made a file in U";
}

// A child process of the user `uid` that opens the file `path` (for
// reading and writing where `write`, else for reading) and keeps it open;
// asked, it takes a lock through that descriptor (for writing where
// `write`) and holds it until it is let go.
class OldDescriptor {
public:
    OldDescriptor(uid_t uid, const std::string& path, bool write) {
        int ready[2] = {-1, -1}, go[2] = {-1, -1};
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(kNoSecondUser);
            const int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            char c = fd >= 0 ? 'y' : 'n';
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
            struct flock what {};
            what.l_whence = SEEK_SET;
            what.l_type = write ? F_WRLCK : F_RDLCK;
            c = ::fcntl(fd, F_OFD_SETLK, &what) == 0 ? 'y' : 'n';
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            while (::read(go[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        ready_ = ready[0];
        go_ = go[1];
        opened_ = answer();
    }
    ~OldDescriptor() { finish(); }
    bool opened() const { return opened_; }
    bool no_second_user() { return !opened_ && finish() == kNoSecondUser; }
    // Takes the lock; whether it was had.
    bool lock() { return ::write(go_, "l", 1) == 1 && answer(); }
    int finish() {
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (ready_ >= 0) ::close(ready_);
        ready_ = -1;
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
            pid_ = -1;
        }
        return status_;
    }

private:
    bool answer() {
        char c = 0;
        return ::read(ready_, &c, 1) == 1 && c == 'y';
    }
    pid_t pid_ = -1;
    int ready_ = -1, go_ = -1;
    bool opened_ = false;
    int status_ = -1;
};

// A lock file whose rights must narrow (left readable by all by an earlier
// version, or made when the folder was shared by all and it no longer is)
// was opened by a neighbour while he could. The owner's next run replaces
// it; a lock the neighbour then takes through his old descriptor holds
// nothing, and the owner's runs go on as if he were not there.
TEST_F(LibraryLock, ALockFileWhoseRightsNarrowIsReplacedSoNoDescriptorOpenedBeforeCounts) {
    struct Case {
        const char* name;
        mode_t folder_before, lock_before;
        bool write;  // the neighbour's descriptor and lock
    };
    for (const Case& c : {Case{"a lock file readable by all in a folder 0755", 0755, 0644, false},
                          Case{"a folder 0777 narrowed to 0755", 0777, 0666, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(path("D").c_str(), c.folder_before), 0);
        ASSERT_EQ(::chmod(path("D/.qor.lock").c_str(), c.lock_before), 0);
        OldDescriptor n(kNeighbour, path("D/.qor.lock"), c.write);
        if (n.no_second_user()) GTEST_SKIP() << "no second user can be taken here";
        ASSERT_TRUE(n.opened());
        ASSERT_EQ(::chmod(path("D").c_str(), 0755), 0);
        ASSERT_TRUE(opens("d.x"));
        struct stat st {};
        ASSERT_EQ(::stat(path("D/.qor.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(n.lock()) << "the neighbour's old descriptor takes no lock";
        EXPECT_TRUE(ends_within(10s, [this] {
            EXPECT_EQ(write_version({"d.x"}, 2, 5), 0);
            EXPECT_TRUE(opens("d.x"));
        })) << "a write of D waits for a lock taken through a descriptor opened before its lock file narrowed";
        EXPECT_EQ(n.finish(), 0);
        EXPECT_EQ(names("D"), (std::set<std::string>{".qor.lock", "x.csv", "x.schema.json"}));
    }
    // Where the neighbour already holds a read lock on the old file, the
    // owner's reads are not kept waiting for its replacement; his first run
    // after the neighbour lets go replaces it.
    ASSERT_EQ(::chmod(path("D/.qor.lock").c_str(), 0644), 0);
    OldDescriptor n(kNeighbour, path("D/.qor.lock"), false);
    ASSERT_TRUE(n.opened());
    ASSERT_TRUE(n.lock());
    EXPECT_TRUE(ends_within(10s, [this] { EXPECT_TRUE(opens("d.x")); })) << "a read waits for a lock file's replacement";
    EXPECT_EQ(n.finish(), 0);
    EXPECT_TRUE(ends_within(10s, [this] { EXPECT_EQ(write_version({"d.x"}, 1, 5), 0); }));
    struct stat st {};
    ASSERT_EQ(::stat(path("D/.qor.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A run killed while it replaced D's lock file left the replacement it had
// made (its name, this user's, held by no one). The next write of D, which
// holds D's lock for writing, removes it; a read leaves it. A replacement
// some process holds (its maker's lock), another user's, a link, and names
// of another form stay.
TEST_F(LibraryLock, AReplacementOfTheLockFileLeftByAKilledRunGoesWithTheNextWrite) {
    const std::string left = ".qor.lock.0123456789abcdef", held = ".qor.lock.fedcba9876543210", his = ".qor.lock.aaaaaaaaaaaaaaaa",
                      link = ".qor.lock.bbbbbbbbbbbbbbbb";
    const std::vector<std::string> other_forms = {".qor.lock.0123456789ABCDEF", ".qor.lock.0123456789abcde", ".qor.lock.0123456789abcdef0",
                                                  ".qor.lock.0123456789abcdef.x"};
    std::vector<std::string> plain = {left, held, his};
    plain.insert(plain.end(), other_forms.begin(), other_forms.end());
    for (const std::string& name : plain) {
        const int fd = ::open(path("D/" + name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    ASSERT_EQ(::lchown(path("D/" + his).c_str(), kNeighbour, kNeighbour), 0);
    ASSERT_EQ(::symlink(".qor.lock", path("D/" + link).c_str()), 0);
    // Held as a run holds the replacement it makes.
    const int holder = ::open(path("D/" + held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock what {};
    what.l_whence = SEEK_SET;
    what.l_type = F_RDLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &what), 0);
    std::set<std::string> all(plain.begin(), plain.end());
    all.insert({".qor.lock", "x.csv", "x.schema.json", link});
    ASSERT_TRUE(opens("d.x"));
    EXPECT_EQ(names("D"), all) << "a read changed D";
    ASSERT_EQ(write_version({"d.x"}, 2, 5), 0);
    all.erase(left);
    EXPECT_EQ(names("D"), all);
    ::close(holder);
    ASSERT_EQ(write_version({"d.x"}, 1, 5), 0);
    all.erase(held);
    EXPECT_EQ(names("D"), all);
    EXPECT_TRUE(opens("d.x"));
}

// A folder's access list as the system keeps it: a version, then entries
// of a kind, rights and an id, for the owner, one more user, the owning
// group, the mask and others.
bool give_access_list(const std::string& folder, uid_t user, uint16_t user_rights) {
    const auto put = [](std::vector<unsigned char>& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    std::vector<unsigned char> b;
    put(b, 2, 4);
    const uint32_t none = UINT32_MAX;
    const std::vector<std::array<uint32_t, 3>> entries = {
        {0x01, 7, none}, {0x02, user_rights, user}, {0x04, 5, none}, {0x10, 7, none}, {0x20, 5, none}};
    for (const auto& e : entries) {
        put(b, e[0], 2);
        put(b, e[1], 2);
        put(b, e[2], 4);
    }
    return ::setxattr(folder.c_str(), "system.posix_acl_access", b.data(), b.size(), 0) == 0;
}

// A folder of its owner (0755) whose access list lets a second user write
// it: whoever runs first, the owner or the second user, both write and
// read its data sets in turn, and a third user, who may only read the
// folder, cannot open its lock file.
TEST_F(LibraryLock, WhoeverTheFoldersAccessListLetsWriteMayOpenItsLockFile) {
    constexpr uid_t kOwner = 4303, kSecond = 4302, kReader = 4304;
    for (const bool second_first : {false, true}) {
        SCOPED_TRACE(second_first ? "the second user runs first" : "the owner runs first");
        const fs::path a = dir_ / "A";
        fs::remove_all(a);
        fs::create_directories(a);
        ASSERT_EQ(::chown(a.c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(a.c_str(), 0755), 0);
        if (!give_access_list(a.string(), kSecond, 7)) GTEST_SKIP() << "no access list can be given here: " << std::strerror(errno);
        session_->libraries["A"] = a.string();
        std::vector<uid_t> turns = {kOwner, kSecond, kOwner, kSecond};
        if (second_first) std::swap(turns[0], turns[1]);
        int version = 1;
        for (const uid_t user : turns) {
            SCOPED_TRACE("uid " + std::to_string(user));
            const int status = as_user(user, 022, [&] {
                session_->log().clear();
                EXPECT_EQ(write_version({"a.x"}, version, 5), 0);
                EXPECT_TRUE(opens("a.x"));
                for (const auto& m : session_->log().messages()) EXPECT_NE(m.severity, 'E') << m.text;
            });
            if (status == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
            EXPECT_EQ(status, 0);
            version = 3 - version;
        }
        const std::string lock = (a / ".qor.lock").string();
        const int reader = as_user(kReader, 022, [&] {
            EXPECT_LT(::open(lock.c_str(), O_RDONLY | O_CLOEXEC), 0) << "a user who may only read the folder opens its lock file";
            EXPECT_TRUE(opens("a.x"));
        });
        EXPECT_EQ(reader, 0);
    }
}

}  // namespace
}  // namespace qor::kernel::testing
