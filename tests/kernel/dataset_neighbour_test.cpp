// What a run says of another user's step in a shared folder: who can
// settle a step whose journal it may not read, and which file stops a
// step's own journal from being followed. The data sets are checked before
// the messages. Run as the administrator, whose child processes take other
// users.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kVictim = 4401, kNeighbour = 4402;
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
