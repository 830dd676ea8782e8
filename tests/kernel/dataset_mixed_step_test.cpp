// A step of two libraries killed after its decision, then one of its files
// gone, its home's record gone, a folder copied, a way by hand taken while
// the home was away, or the project restored from a backup: no read ends 0
// while the step's folders hold two steps; where what is certain (the
// record, an output of the step in place) makes the step whole, the read
// makes it so. Versions are told by their columns: version 1 has column a,
// version 2 columns a and b, in the CSV and in the sidecar alike.
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

// Ends the process as a kill would, before the rename onto a name that
// ends so.
std::string g_end_before;
bool end_before_rename(const char* operation, const std::string& path) {
    if (std::string_view(operation) == "replace" && path.ends_with(g_end_before)) ::_exit(0);
    return false;
}

// Removes x's new sidecar (at its temporary name) once the step's record
// is made and its home is being put on disk: as another user may do in a
// folder he may write, between the decision and the apply.
bool g_recorded = false;
std::string g_remove_in;
bool remove_after_record(const char* operation, const std::string& path) {
    if (std::string_view(operation) == "create" && path.find("/.qor.step.") != std::string::npos) g_recorded = true;
    if (g_recorded && std::string_view(operation) == "syncdir") {
        for (const auto& e : fs::directory_iterator(g_remove_in))
            if (e.path().filename().string().rfind(".x.csv.tmp.", 0) == 0 && e.path().filename().string().ends_with(".schema")) fs::remove(e.path());
        g_recorded = false;
    }
    return false;
}

class MixedStep : public OutputVersionsTest {
protected:
    void add_library(const std::string& name, mode_t mode, const std::string& libref) {
        fs::create_directories(dir_ / name);
        ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
        session_->libraries[libref] = path(name);
    }
    int32_t write(const std::vector<std::string>& names, int version) { return write_version(names, version, 5); }
    // Writes version 2 of `names` in a child ended before the rename onto
    // a name ending in `end`; whether it ended there.
    bool write_ended_before(const std::vector<std::string>& names, const std::string& end) {
        const pid_t child = ::fork();
        if (child == 0) {
            g_end_before = end;
            platform::set_fault_hook(&end_before_rename);
            write(names, 2);
            ::_exit(3);
        }
        return status_of(child) == 0;
    }
    std::string said() const {
        std::string t;
        for (const auto& m : session_->log().messages())
            if (m.severity == 'E' || m.severity == 'W') t += "\n  " + std::to_string(m.set) + "/" + std::to_string(m.number) + " " + m.text;
        return t;
    }
    // The file of `folder` whose name begins and ends so, but not with
    // `not_end` ("" where none).
    std::string named(const std::string& folder, const std::string& begin, const std::string& end = "", const std::string& not_end = "") const {
        for (const auto& e : fs::directory_iterator(dir_ / folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(begin, 0) == 0 && name.ends_with(end) && (not_end.empty() || !name.ends_with(not_end))) return folder + "/" + name;
        }
        return {};
    }
    // A read: whether it opened, with what it said.
    struct Read {
        bool opened;
        std::string said;
    };
    Read read(const std::string& name) {
        session_->log().clear();
        const bool opened = opens(name);
        return {opened, said()};
    }
};

// The step writes d.x and l.y; d (no other user may write it) is its home.
// Killed after its decision, before x's or after x's first file was put in
// place; then one of x's new files is removed. The other new file of x is
// never renamed in alone, and no read of either data set ends 0: the
// error names the file gone.
TEST_F(MixedStep, ANewFileGoneAfterTheDecisionFailsEveryReadAndTearsNothing) {
    add_library("d", 0755, "D");
    add_library("l", 0777, "L");
    const std::vector<std::string> names = {"d.x", "l.y"};
    for (const std::string end_before : {"d/x.csv", "d/x.schema.json"}) {
        for (const std::string gone : {".csv.tmp", ".schema"}) {
            for (const std::string first : {"l.y", "d.x"}) {
                const std::string what = "killed before " + end_before + ", the new " + gone + " removed, " + first + " read first";
                ASSERT_EQ(write(names, 1), 0);
                ASSERT_TRUE(write_ended_before(names, end_before)) << what;
                ASSERT_FALSE(named("d", ".qor.step.").empty()) << what;
                const std::string removed = gone == ".schema" ? named("d", ".x.csv.tmp.", ".schema") : named("d", ".x.csv.tmp.", "", ".schema");
                if (removed.empty()) continue;  // (x.csv was in place: nothing of it to remove)
                ASSERT_TRUE(fs::remove(dir_ / removed)) << what;
                const bool torn_before = version("d/x") == 0;
                const Read a = read(first), b = read(first == "l.y" ? "d.x" : "l.y");
                EXPECT_FALSE(a.opened) << what << ": " << first << " read though x is " << version("d/x") << " and y " << version("l/y");
                EXPECT_FALSE(b.opened) << what;
                EXPECT_NE(a.said.find("is gone"), std::string::npos) << what << a.said;
                // Nothing torn by the reads.
                if (!torn_before) { EXPECT_EQ(version("d/x"), 1) << what << ": x torn"; }
                // Written again, the data sets are one step's.
                for (const auto& m : {"d/.x.csv.commit", "l/.y.csv.commit"}) fs::remove(dir_ / m);
                for (const auto& r : fs::directory_iterator(dir_ / "d"))
                    if (r.path().filename().string().rfind(".qor.step.", 0) == 0) fs::remove(r.path());
            }
        }
    }
}

// A new file gone between the step's decision and its apply: the writer's
// own run fails (an error, a return code of 1000 or more) naming it, and
// x is not torn.
TEST_F(MixedStep, TheWritersOwnRunFailsWhenANewFileIsGoneBeforeItsApply) {
    add_library("d", 0755, "D");
    add_library("l", 0777, "L");
    ASSERT_EQ(write({"d.x", "l.y"}, 1), 0);
    g_remove_in = path("d");
    g_recorded = false;
    platform::set_fault_hook(&remove_after_record);
    session_->log().clear();
    const int32_t rc = write({"d.x", "l.y"}, 2);
    platform::set_fault_hook(nullptr);
    EXPECT_GE(rc, 1000) << said();
    EXPECT_TRUE(logged_error()) << said();
    EXPECT_NE(said().find(path("d") + "/x.schema.json is gone"), std::string::npos) << said();
    EXPECT_EQ(version("d/x"), 1);
    EXPECT_FALSE(read("l.y").opened);
}

// The step writes into two folders, its home first; killed after the
// home's outputs were put in place, before the other's. Then the home's
// record is removed, renamed aside, or replaced. Where no one else may
// write the home, the output in place tells the decision: the other folder
// is put in place, and reads end 0 on the new data sets. Where others may
// write every folder, the record may be gone by their hand: every read
// fails, naming the folders.
TEST_F(MixedStep, TheHomesRecordGoneAfterTheApplyBeganMakesTheStepWholeOrFailsEveryRead) {
    int whole = 0, refused = 0;
    for (const mode_t home_mode : {mode_t{0755}, mode_t{0777}}) {
        for (const char* deed : {"removed", "renamed aside", "replaced"}) {
            for (const bool home_first : {true, false}) {
                fs::remove_all(dir_ / "p");
                fs::remove_all(dir_ / "q");
                add_library("p", 0777, "P");
                add_library("q", 0777, "Q");
                // The home: the first private folder, else the first by
                // identity; it writes first.
                struct stat p {}, q {};
                ::stat(path("p").c_str(), &p);
                ::stat(path("q").c_str(), &q);
                const std::string home = p.st_ino < q.st_ino ? "p" : "q", other = home == "p" ? "q" : "p";
                ASSERT_EQ(::chmod(path(home).c_str(), home_mode), 0);
                const std::vector<std::string> names = {home + ".x", other + ".y"};
                const std::string what = std::string("home ") + (home_mode == 0755 ? "private" : "shared") + ", its record " + deed;
                ASSERT_EQ(write(names, 1), 0);
                ASSERT_TRUE(write_ended_before(names, other + "/y.csv")) << what;
                const std::string record = named(home, ".qor.step.");
                ASSERT_FALSE(record.empty()) << what;
                ASSERT_EQ(version(home + "/x"), 2) << what;
                if (std::string(deed) == "removed") fs::remove(dir_ / record);
                else if (std::string(deed) == "renamed aside") fs::rename(dir_ / record, dir_ / (record + ".aside"));
                else write_file(record, "qor step 6\nnot this one\n");
                const Read a = read(home_first ? home + ".x" : other + ".y"), b = read(home_first ? other + ".y" : home + ".x");
                if (home_mode == 0755) {
                    EXPECT_TRUE(a.opened && b.opened) << what << a.said << b.said;
                    EXPECT_EQ(version(home + "/x"), 2) << what;
                    EXPECT_EQ(version(other + "/y"), 2) << what;
                    ++whole;
                } else {
                    EXPECT_FALSE(a.opened) << what << ": read with x " << version(home + "/x") << " and y " << version(other + "/y");
                    EXPECT_FALSE(b.opened) << what;
                    EXPECT_NE(a.said.find(path(home)), std::string::npos) << what << a.said;
                    ++refused;
                }
            }
        }
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(refused, 0);
}

// The step writes d.w, l.x and l.y (d the home); killed after l's x was put
// in place, before its y. l is copied (as cp -a does), then the original
// settles. Reads of the copy end on one step, or fail.
TEST_F(MixedStep, AFolderCopiedAfterAKillIsNeverReadMixed) {
    for (const bool home_private : {true, false}) {
        fs::remove_all(dir_ / "d");
        fs::remove_all(dir_ / "l");
        fs::remove_all(dir_ / "c");
        add_library("d", home_private ? 0755 : 0777, "D");
        add_library("l", 0777, "L");
        const std::vector<std::string> names = {"d.w", "l.x", "l.y"};
        const std::string what = home_private ? "the home private" : "the home shared";
        ASSERT_EQ(write(names, 1), 0);
        ASSERT_TRUE(write_ended_before(names, "l/y.csv")) << what;
        fs::copy(dir_ / "l", dir_ / "c", fs::copy_options::recursive);
        ASSERT_EQ(::chmod(path("c").c_str(), 0777), 0);
        session_->libraries["C"] = path("c");
        ASSERT_TRUE(opens("l.x")) << what << said();
        ASSERT_EQ(version("l/y"), 2) << what;
        for (const char* first : {"c.x", "c.y"}) {
            const Read r = read(first);
            const int x = version("c/x"), y = version("c/y");
            if (r.opened) { EXPECT_TRUE(x == y && x != 0) << what << ": " << first << " read with x " << x << " and y " << y; }
        }
        const Read x = read("c.x"), y = read("c.y");
        if (x.opened || y.opened) { EXPECT_TRUE(version("c/x") == version("c/y")) << what; }
        if (home_private) { EXPECT_TRUE(x.opened && y.opened && version("c/y") == 2) << what << x.said << y.said; }
    }
}

// The step writes d.x and l.y (d the home); killed after its decision, or
// after d's output was put in place. d is moved away; a read of l.y fails
// and offers to keep the previous data sets by a record in l, which is
// written as printed; d comes back. Whether l was read before d came back
// or not, and whichever folder is read first, no read ends 0 with the two
// folders on two steps, and the error names the records that disagree.
TEST_F(MixedStep, AWayByHandThenTheHomeBackIsSaidFromEitherSide) {
    int disagreed = 0;
    for (const std::string end_before : {"d/x.csv", "l/y.csv"}) {
        for (const bool read_between : {false, true}) {
            for (const bool home_first : {false, true}) {
                fs::remove_all(dir_ / "d");
                fs::remove_all(dir_ / "l");
                fs::remove_all(dir_ / "away");
                add_library("d", 0755, "D");
                add_library("l", 0777, "L");
                const std::vector<std::string> names = {"d.x", "l.y"};
                const std::string what = "killed before " + end_before + (read_between ? ", l read while d was away" : "") +
                                         (home_first ? ", d read first" : ", l read first");
                ASSERT_EQ(write(names, 1), 0);
                ASSERT_TRUE(write_ended_before(names, end_before)) << what;
                fs::rename(dir_ / "d", dir_ / "away");
                const Read refused = read("l.y");
                ASSERT_FALSE(refused.opened) << what;
                const std::string copy = read_file("l/.y.csv.commit");
                const std::string step = copy.substr(copy.find("\nstep ") + 6, 32);
                const std::string line = "previous " + step;
                ASSERT_NE(refused.said.find("write the line \"" + line + "\" to a new file .qor.step." + step), std::string::npos)
                    << what << refused.said;
                write_file("l/.qor.step." + step, line + "\n");
                if (read_between) {
                    EXPECT_TRUE(read("l.y").opened) << what;
                    EXPECT_EQ(version("l/y"), 1) << what;
                }
                fs::rename(dir_ / "away", dir_ / "d");
                const Read a = read(home_first ? "d.x" : "l.y"), b = read(home_first ? "l.y" : "d.x");
                const int x = version("d/x"), y = version("l/y");
                if (x != y) {
                    EXPECT_FALSE(a.opened) << what << ": read with x " << x << " and y " << y;
                    EXPECT_FALSE(b.opened) << what << ": read with x " << x << " and y " << y;
                }
                for (const Read* r : {&a, &b}) {
                    if (r->opened) continue;
                    EXPECT_NE(r->said.find("disagree"), std::string::npos) << what << r->said;
                    EXPECT_NE(r->said.find(".qor.step." + step), std::string::npos) << what << r->said;
                    ++disagreed;
                }
            }
        }
    }
    EXPECT_GT(disagreed, 0);
}

// The project P holds d (its home, 0755) and l (0777); the step is killed
// after its decision; P is copied, removed and the copy put at P's place
// (a backup restored). Whichever folder is read first, the step goes
// forward in both, by the home found beside them.
TEST_F(MixedStep, AProjectRestoredAtItsPlaceFindsItsHomeBesideIt) {
    for (const bool home_first : {false, true}) {
        fs::remove_all(dir_ / "P");
        fs::create_directories(dir_ / "P");
        add_library("P/d", 0755, "D");
        add_library("P/l", 0777, "L");
        const std::vector<std::string> names = {"d.x", "l.y"};
        ASSERT_EQ(write(names, 1), 0);
        ASSERT_TRUE(write_ended_before(names, "d/x.csv"));
        fs::copy(dir_ / "P", dir_ / "P.bak", fs::copy_options::recursive);
        ASSERT_EQ(::chmod(path("P.bak/l").c_str(), 0777), 0);
        fs::remove_all(dir_ / "P");
        fs::rename(dir_ / "P.bak", dir_ / "P");
        const Read a = read(home_first ? "d.x" : "l.y"), b = read(home_first ? "l.y" : "d.x");
        EXPECT_TRUE(a.opened) << (home_first ? "d first" : "l first") << a.said;
        EXPECT_TRUE(b.opened) << (home_first ? "d first" : "l first") << b.said;
        EXPECT_EQ(version("P/d/x"), 2);
        EXPECT_EQ(version("P/l/y"), 2);
        EXPECT_TRUE(named("P/l", ".y.csv.commit").empty());
        EXPECT_TRUE(named("P/d", ".qor.step.").empty());
    }
}

}  // namespace
}  // namespace qor::kernel::testing
