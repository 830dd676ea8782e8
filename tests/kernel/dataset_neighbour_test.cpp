// What a run says of another user's step in a shared folder: who can
// settle a step whose journal it may not read, and which file stops a
// step's own journal from being followed. The data sets are checked before
// the messages. Run as the administrator, whose child processes take other
// users.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "kernel/dataset/temp_names.h"
#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kVictim = 4401, kNeighbour = 4402;

std::string file_name_of(const std::string& path) { return fs::path(path).filename().string(); }
// Ends the process as a kill would, at the switch of the second output.
bool end_at_second_switch(const char* operation, const std::string& path) {
    if (std::string_view(operation) == "replace" && path.ends_with("/y.csv")) ::_exit(0);
    return false;
}

// The last folder sync of a commit into one library (after its outputs
// were put in place) fails: its journal and decision are kept (9031/2).
int g_syncdirs = 0;
bool fail_second_syncdir(const char* operation, const std::string&) {
    return std::string_view(operation) == "syncdir" && ++g_syncdirs == 3;
}

// Ends the process as a kill would, before the first rename onto a data
// set's own name (the step decided, nothing put in place).
bool end_before_first_switch(const char* operation, const std::string& path) {
    if (std::string_view(operation) == "replace" && !path.ends_with(".commit")) ::_exit(0);
    return false;
}

class Neighbour : public OutputVersionsTest {
protected:
    void SetUp() override {
        OutputVersionsTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can run a process as another user";
        fs::create_directories(dir_ / "L");
        session_->libraries["L"] = path("L");
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    }
    int32_t write_version(const std::vector<std::string>& names, int version) { return OutputVersionsTest::write_version(names, version, 5); }
    std::map<std::string, std::string> snapshot(const std::string& folder) const {
        std::map<std::string, std::string> s;
        for (const auto& e : fs::directory_iterator(dir_ / folder)) s[e.path().filename().string()] = read_file(folder + "/" + e.path().filename().string());
        return s;
    }
};

// The victim's step of l.x and l.y in the group folder L (no sticky bit)
// is killed between its switches; its journal's copies are his alone. The
// neighbour, who may write L, cannot settle it: his read and his write of
// l.x keep every file, and their errors name the copy's owner and say that
// a run of that user or an administrator settles it. The victim's next
// read does.
TEST_F(Neighbour, AnotherUsersPendingStepNamesWhoSettlesIt) {
    ASSERT_EQ(::chmod(path("L").c_str(), 0777), 0);
    std::string old_x, old_y;
    const int made = as_user(kVictim, 077, [&] {
        ASSERT_EQ(write_version({"l.x", "l.y"}, 1), 0);
        platform::set_fault_hook(&end_at_second_switch);
        write_version({"l.x", "l.y"}, 2);
        ::_exit(3);
    });
    if (made == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    ASSERT_EQ(made, 0);
    ASSERT_TRUE(exists("L/.x.csv.commit"));
    const auto before = snapshot("L");
    const std::string owner = platform::user_name(kVictim);
    ASSERT_EQ(as_user(kNeighbour, 022, [&] {
                  session_->log().clear();
                  EXPECT_FALSE(opens("l.x"));
                  EXPECT_GE(write_version({"l.x"}, 1), 1000);
                  const auto read = messages(9021, 1);
                  ASSERT_EQ(read.size(), 1u);
                  const auto write = messages(9002, 7);
                  ASSERT_EQ(write.size(), 1u);
                  for (const std::string& text : {read[0].text, write[0].text}) {
                      EXPECT_NE(text.find(".x.csv.commit belongs to " + owner), std::string::npos) << text;
                      EXPECT_NE(text.find("a run of that user or an administrator settles it"), std::string::npos) << text;
                      EXPECT_EQ(text.find("a run that can write to"), std::string::npos) << text;
                      // The clause is said within the reason's parentheses.
                      EXPECT_EQ(text.find(".)"), std::string::npos) << text;
                  }
              }),
              0);
    EXPECT_EQ(snapshot("L"), before) << "the neighbour's runs changed L";
    ASSERT_EQ(as_user(kVictim, 077, [&] {
                  EXPECT_TRUE(opens("l.x"));
                  EXPECT_TRUE(opens("l.y"));
              }),
              0);
    EXPECT_FALSE(exists("L/.x.csv.commit"));
    // (Ended after its decision: the step goes forward.)
    for (const char* csv : {"L/x.csv", "L/y.csv"}) EXPECT_EQ(read_file(csv).substr(0, read_file(csv).find('\n')), "a,b") << csv << ": the step did not go forward";
}

// In a sticky folder, the victim's step ended with its journal kept
// (9031/2). The neighbour plants an empty file at the (free) name of the
// victim's temporary CSV. The victim's read keeps its data sets, finishes
// the step (its journal goes) and leaves the neighbour's file alone: it is
// not the file the step made.
TEST_F(Neighbour, APlantedTemporaryNameIsNamedWithItsOwner) {
    ASSERT_EQ(::chmod(path("L").c_str(), 01777), 0);
    const int made = as_user(kVictim, 077, [&] {
        ASSERT_EQ(write_version({"l.y"}, 1), 0);
        g_syncdirs = 0;
        platform::set_fault_hook(&fail_second_syncdir);
        session_->log().clear();
        ASSERT_EQ(write_version({"l.y"}, 2), 0);
        platform::set_fault_hook(nullptr);
        ASSERT_EQ(messages(9031, 2).size(), 1u);
    });
    if (made == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    ASSERT_EQ(made, 0);
    ASSERT_TRUE(exists("L/.y.csv.commit"));
    // The temporary CSV the copy names.
    std::string temp;
    {
        std::istringstream lines(read_file("L/.y.csv.commit"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("y.csv ", 0) == 0) temp = line.substr(6, line.find(' ', 6) - 6);
    }
    ASSERT_FALSE(temp.empty());
    ASSERT_EQ(as_user(kNeighbour, 022, [&] { write_file("L/" + temp, ""); }), 0);
    const std::string y = pair("L/y");
    ASSERT_EQ(as_user(kVictim, 077, [&] {
                  session_->log().clear();
                  EXPECT_TRUE(opens("l.y"));
                  EXPECT_EQ(pair("L/y"), y);
                  EXPECT_FALSE(exists("L/.y.csv.commit"));
                  EXPECT_TRUE(exists("L/" + temp));
                  EXPECT_TRUE(messages(9030, 1).empty()) << messages(9030, 1)[0].text;
                  EXPECT_FALSE(logged_error());
              }),
              0);
}

// The names a step makes, each taken at the moment the step makes it: the
// victim's hook tells the administrator (the parent) the name it is about
// to make, who plants there, as the neighbour, what the case says, then
// lets the step go on.
int g_creates = 0, g_plant_at = 0, g_ask = -1, g_planted = -1;
std::string g_planted_name;
bool plant_at_nth_create(const char* operation, const std::string& path) {
    if (std::string_view(operation) != "create" || ++g_creates != g_plant_at) return false;
    g_planted_name = path;
    const std::string line = path + "\n";
    char c = 0;
    if (::write(g_ask, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::read(g_planted, &c, 1) != 1) ::_exit(4);
    return false;
}

// In a folder S that the victim and the neighbour may both write, each
// file the victim's step makes (its temporary CSV and sidecar, the scratch
// name of its journal's copy, its record) is taken at the moment it is
// made by a link to the victim's private file, or by a file of the
// neighbour. Nothing is written through the link or into the file. Where
// the temporary CSV's name is taken a new name is drawn and the step ends
// whole; every other name taken fails the step before its decision, with
// an error naming the file and its owner, and the data set keeps its old
// files.
TEST_F(Neighbour, EveryNameAStepMakesIsMadeWhereNoNameWasNeverThroughALink) {
    fs::create_directories(dir_ / "V");
    write_file("V/p.txt", "private\n");
    ASSERT_EQ(::chown(path("V").c_str(), kVictim, kVictim), 0);
    ASSERT_EQ(::chown(path("V/p.txt").c_str(), kVictim, kVictim), 0);
    ASSERT_EQ(::chmod(path("V").c_str(), 0700), 0);
    const std::string neighbour = platform::user_name(kNeighbour);
    struct Kind {
        const char* name;
        bool link;
    };
    int planted_cases = 0;
    for (const mode_t folder : {mode_t{0777}, mode_t{01777}}) {
        for (const Kind kind : {Kind{"a link to the victim's private file", true}, Kind{"a file of the neighbour", false}}) {
            for (int at = 1;; ++at) {
                SCOPED_TRACE(std::string(kind.name) + " at the step's file " + std::to_string(at) + ", folder " +
                             (folder == 01777 ? "1777" : "0777"));
                fs::remove_all(dir_ / "L");
                fs::create_directories(dir_ / "L");
                ASSERT_EQ(::chmod(path("L").c_str(), folder), 0);
                int ask[2], planted[2];
                ASSERT_EQ(::pipe(ask), 0);
                ASSERT_EQ(::pipe(planted), 0);
                constexpr int kNothingMade = 42;
                const pid_t victim = start_as(kVictim, 022, [&] {
                    ::close(ask[0]);
                    ::close(planted[1]);
                    ASSERT_EQ(write_version({"l.y"}, 1), 0);
                    const std::string old = pair("L/y");
                    g_ask = ask[1];
                    g_planted = planted[0];
                    g_creates = 0;
                    g_plant_at = at;
                    g_planted_name.clear();
                    platform::set_fault_hook(&plant_at_nth_create);
                    session_->log().clear();
                    const int32_t rc = write_version({"l.y"}, 2);
                    platform::set_fault_hook(nullptr);
                    if (g_planted_name.empty()) {
                        EXPECT_EQ(rc, 0);
                        ::_exit(::testing::Test::HasFailure() ? 1 : kNothingMade);
                    }
                    dataset::temp_names::Parsed p;
                    const bool temporary_csv = dataset::temp_names::parse(file_name_of(g_planted_name), p) && p.ending.empty();
                    if (temporary_csv) {
                        // Another name is drawn: the step ends whole.
                        EXPECT_EQ(rc, 0);
                        EXPECT_NE(pair("L/y"), old);
                        EXPECT_EQ(read_file("L/y.csv").substr(0, 4), "a,b\n");
                        return;
                    }
                    EXPECT_GE(rc, 1000) << g_planted_name;
                    EXPECT_EQ(pair("L/y"), old) << "the data set lost its old files";
                    std::string said;
                    for (const auto& m : session_->log().messages())
                        if (m.severity == 'E') said += m.text + "\n";
                    EXPECT_NE(said.find(file_name_of(g_planted_name)), std::string::npos) << said;
                    EXPECT_NE(said.find(" of " + neighbour), std::string::npos) << said;
                    // Settled since: the next write of the data set ends whole.
                    EXPECT_EQ(write_version({"l.y"}, 2), 0);
                    EXPECT_EQ(read_file("L/y.csv").substr(0, 4), "a,b\n");
                });
                ::close(ask[1]);
                ::close(planted[0]);
                std::string name;
                for (char c = 0; ::read(ask[0], &c, 1) == 1;) {
                    if (c != '\n') {
                        name += c;
                        continue;
                    }
                    if (kind.link) {
                        EXPECT_EQ(::symlink(path("V/p.txt").c_str(), name.c_str()), 0) << name;
                    } else {
                        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
                        EXPECT_GE(fd, 0) << name;
                        EXPECT_EQ(::write(fd, "neighbour's\n", 12), 12);
                        ::close(fd);
                        EXPECT_EQ(::chmod(name.c_str(), 0666), 0);
                    }
                    EXPECT_EQ(::lchown(name.c_str(), kNeighbour, kNeighbour), 0);
                    ++planted_cases;
                    EXPECT_EQ(::write(planted[1], "y", 1), 1);
                    break;
                }
                ::close(ask[0]);
                ::close(planted[1]);
                const int status = status_of(victim);
                if (status == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
                EXPECT_EQ(read_file("V/p.txt"), "private\n") << "written through a link planted at " << name;
                // (A clean-up may remove it where the folder lets it, as
                // it removes any file named as a writer's that ended.)
                if (!name.empty() && !kind.link && fs::exists(name)) {
                    std::ifstream in(name, std::ios::binary);
                    std::stringstream ss;
                    ss << in.rdbuf();
                    EXPECT_EQ(ss.str(), "neighbour's\n") << "written into the neighbour's file " << name;
                }
                if (status == kNothingMade) break;
                EXPECT_EQ(status, 0);
                ASSERT_LT(at, 20) << "the step makes no end of files";
            }
        }
    }
    // Each case took its temporary CSV, sidecar, journal's copy and record.
    EXPECT_GE(planted_cases, 2 * 2 * 4);
}

// The victim's step, at the moment it holds its temporary CSV, tells the
// administrator (the parent) its name; he moves the victim's file aside
// and puts a file of the neighbour at the name, then lets the step go on.
// At the step's next file operation, the hook looks at who holds which.
std::string g_swapped, g_aside;
platform::Held g_own_held = platform::Held::Unknown, g_planted_held = platform::Held::Unknown;
bool swap_at_hold(const char* operation, const std::string& path) {
    if (!g_swapped.empty()) {
        if (g_own_held == platform::Held::Unknown) {
            g_own_held = platform::file_held(g_aside);
            g_planted_held = platform::file_held(g_swapped);
        }
        return false;
    }
    if (std::string_view(operation) != "hold") return false;
    g_swapped = path;
    const std::string line = path + "\n";
    char c = 0;
    if (::write(g_ask, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::read(g_planted, &c, 1) != 1) ::_exit(4);
    return false;
}

// In a folder the victim and the neighbour may both write (no sticky bit),
// the neighbour swaps his own file in at the name of the victim's
// temporary CSV between its making and its hold. The victim holds the file
// he made (moved aside), not the neighbour's; his step fails before its
// decision naming the file and its owner, the data set keeps its old
// files, and the neighbour's file is neither written, put in place nor
// removed.
TEST_F(Neighbour, ATemporaryCsvSwappedBeforeItsHoldIsNeitherHeldNorPutInPlace) {
    ASSERT_EQ(::chmod(path("L").c_str(), 0777), 0);
    const std::string neighbour = platform::user_name(kNeighbour);
    int ask[2], planted[2];
    ASSERT_EQ(::pipe(ask), 0);
    ASSERT_EQ(::pipe(planted), 0);
    const pid_t victim = start_as(kVictim, 022, [&] {
        ::close(ask[0]);
        ::close(planted[1]);
        ASSERT_EQ(write_version({"l.y"}, 1), 0);
        const std::string old = pair("L/y");
        g_ask = ask[1];
        g_planted = planted[0];
        g_aside = path("L/aside");
        platform::set_fault_hook(&swap_at_hold);
        session_->log().clear();
        const int32_t rc = write_version({"l.y"}, 2);
        platform::set_fault_hook(nullptr);
        ASSERT_FALSE(g_swapped.empty()) << "no hold was taken";
        EXPECT_EQ(g_own_held, platform::Held::Yes) << "the step does not hold the file it made";
        EXPECT_EQ(g_planted_held, platform::Held::No) << "the step holds the neighbour's file";
        EXPECT_GE(rc, 1000);
        EXPECT_EQ(pair("L/y"), old) << "the data set lost its old files";
        std::string said;
        for (const auto& m : session_->log().messages())
            if (m.severity == 'E') said += m.text + "\n";
        EXPECT_NE(said.find(file_name_of(g_swapped)), std::string::npos) << said;
        EXPECT_NE(said.find(" of " + neighbour), std::string::npos) << said;
    });
    ::close(ask[1]);
    ::close(planted[0]);
    std::string name;
    for (char c = 0; ::read(ask[0], &c, 1) == 1 && c != '\n';) name += c;
    if (!name.empty()) {
        EXPECT_EQ(::rename(name.c_str(), path("L/aside").c_str()), 0) << name;
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        EXPECT_GE(fd, 0) << name;
        EXPECT_EQ(::write(fd, "neighbour's\n", 12), 12);
        ::close(fd);
        EXPECT_EQ(::chmod(name.c_str(), 0666), 0);
        EXPECT_EQ(::lchown(name.c_str(), kNeighbour, kNeighbour), 0);
        EXPECT_EQ(::write(planted[1], "y", 1), 1);
    }
    ::close(ask[0]);
    ::close(planted[1]);
    const int status = status_of(victim);
    if (status == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(read_file("L/" + file_name_of(name)), "neighbour's\n");
}

// The victim's step writes a.x into A, a folder of his that others may
// write (0777), and b.y into his private folder B, its home; it is killed
// after its decision. The neighbour removes one new file of x in A. The
// victim's read of his private b.y fails, naming the file gone, and tears
// nothing: x's other new file is not renamed in alone.
TEST_F(Neighbour, ANewFileRemovedInHisFolderFailsTheVictimsPrivateReadAndTearsNothing) {
    for (const std::string gone : {"csv", "sidecar"}) {
        for (const char* f : {"A", "B"}) fs::remove_all(dir_ / f);
        fs::create_directories(dir_ / "A");
        fs::create_directories(dir_ / "B");
        session_->libraries["A"] = path("A");
        session_->libraries["B"] = path("B");
        ASSERT_EQ(::chown(path("A").c_str(), kVictim, kVictim), 0);
        ASSERT_EQ(::chown(path("B").c_str(), kVictim, kVictim), 0);
        ASSERT_EQ(::chmod(path("A").c_str(), 0777), 0);
        ASSERT_EQ(::chmod(path("B").c_str(), 0755), 0);
        const int made = as_user(kVictim, 077, [&] {
            ASSERT_EQ(write_version({"a.x", "b.y"}, 1), 0);
            platform::set_fault_hook(&end_before_first_switch);
            write_version({"a.x", "b.y"}, 2);
            ::_exit(3);
        });
        if (made == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
        ASSERT_EQ(made, 0) << gone;
        std::string removed;
        for (const auto& e : fs::directory_iterator(dir_ / "A")) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".x.csv.tmp.", 0) == 0 && name.ends_with(".schema") == (gone == "sidecar")) removed = name;
        }
        ASSERT_FALSE(removed.empty()) << gone;
        ASSERT_EQ(as_user(kNeighbour, 022, [&] { ASSERT_TRUE(fs::remove(dir_ / "A" / removed)); }), 0) << gone;
        const std::string x = pair("A/x");
        ASSERT_EQ(as_user(kVictim, 077, [&] {
                      session_->log().clear();
                      EXPECT_FALSE(opens("b.y")) << gone;
                      const auto refused = messages(9021, 1);
                      ASSERT_EQ(refused.size(), 1u) << gone;
                      EXPECT_NE(refused[0].text.find(path("A") + "/x."), std::string::npos) << refused[0].text;
                      EXPECT_NE(refused[0].text.find("is gone"), std::string::npos) << refused[0].text;
                      session_->log().clear();
                      EXPECT_FALSE(opens("a.x")) << gone;
                  }),
                  0)
            << gone;
        EXPECT_EQ(pair("A/x"), x) << gone << ": x changed";
    }
}

// In a sticky folder the neighbour plants his own file at the name of one
// file of the victim's data set (free before its first write). The
// victim's write cannot replace it: it fails before its decision, naming
// the file and its owner, and puts neither of its new files in place.
TEST_F(Neighbour, AFileOfHisAtADataSetsNameInAStickyFolderFailsTheWriteBeforeItsDecision) {
    ASSERT_EQ(::chmod(path("L").c_str(), 01777), 0);
    ASSERT_EQ(as_user(kNeighbour, 022, [&] { write_file("L/x.schema.json", "{}"); }), 0);
    const int wrote = as_user(kVictim, 077, [&] {
        session_->log().clear();
        EXPECT_GE(write_version({"l.x"}, 1), 1000);
        const auto failed = messages(9002, 7);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_NE(failed[0].text.find("belongs to " + platform::user_name(kNeighbour)), std::string::npos) << failed[0].text;
    });
    if (wrote == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    EXPECT_EQ(wrote, 0);
    EXPECT_FALSE(exists("L/x.csv"));
    EXPECT_EQ(read_file("L/x.schema.json"), "{}");
}

}  // namespace
}  // namespace qor::kernel::testing
