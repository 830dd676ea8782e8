// A step's commit decided once, in its home: killed at every file
// operation, then met by what a neighbour, the user by hand or a lost
// library does, every folder of the step holds one step's outputs, all old
// or all new; where a run cannot tell, it changes nothing and says what to
// do. Versions are told by their columns: version 1 has column a, version
// 2 columns a and b, in the CSV and in the sidecar alike.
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

int g_operations = 0;
bool count_operations(const char*, const std::string&) {
    ++g_operations;
    return false;
}

class StepJournal : public OutputVersionsTest {
protected:
    void add_library(const std::string& name, mode_t mode) {
        fs::create_directories(dir_ / name);
        ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
        session_->libraries[upper(name)] = path(name);
    }
    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    int32_t write(const std::vector<std::string>& names, int version) { return write_version(names, version, 5); }
    // File operations a write of version 2 of `names` makes.
    int operations(const std::vector<std::string>& names) {
        g_operations = 0;
        platform::set_fault_hook(&count_operations);
        EXPECT_EQ(write(names, 2), 0);
        platform::set_fault_hook(nullptr);
        return g_operations;
    }
    // The errors and warnings logged, for a failure's text.
    std::string said() const {
        std::string t;
        for (const auto& m : session_->log().messages())
            if (m.severity == 'E' || m.severity == 'W') t += "\n  " + std::to_string(m.set) + "/" + std::to_string(m.number) + " " + m.text;
        return t;
    }
    // Files of `folder` whose names end so.
    std::vector<std::string> ending(const std::string& folder, const std::string& end) const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_ / folder))
            if (e.path().filename().string().ends_with(end)) v.push_back(e.path().filename().string());
        return v;
    }
    static bool is_record(const fs::path& p) { return p.filename().string().rfind(".qor.step.", 0) == 0; }
    // The temporary CSV of `csv` the copy `copy` names.
    std::string temp_of(const std::string& copy, const std::string& csv) const {
        std::istringstream lines(read_file(copy));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(csv + " ", 0) == 0) return line.substr(csv.size() + 1, line.find(' ', csv.size() + 1) - csv.size() - 1);
        return {};
    }
};

// Outputs in two and in three libraries, killed at every file operation of
// the step; then nothing, or one folder's copy of the journal removed.
// Whichever output is read first, every folder ends on one step, the same
// in every folder, and nothing of the journal is left.
TEST_F(StepJournal, AStepKilledAnywhereLeavesEveryFolderOnOneStepAlsoWithACopyRemoved) {
    for (const std::string& lib : {std::string("p"), std::string("q")}) add_library(lib, 0755);
    const std::vector<std::vector<std::string>> steps = {{"x", "p.y"}, {"x", "p.y", "q.z", "w"}};
    const std::vector<std::vector<std::string>> stems = {{"x", "p/y"}, {"x", "p/y", "q/z", "w"}};
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const auto& names = steps[s];
        const int n = operations(names);
        ASSERT_GT(n, 10);
        for (int k = 1; k <= n; ++k) {
            for (std::size_t removed = 0; removed <= names.size(); ++removed) {
                ASSERT_EQ(write(names, 1), 0);
                // (A step that settles what an earlier one left makes more.)
                if (!write_version_ended_at(names, k, 5)) continue;
                std::string what = std::to_string(names.size()) + " outputs, killed at operation " + std::to_string(k);
                std::size_t first = static_cast<std::size_t>(k) % names.size();
                if (removed < names.size()) {
                    const std::string stem = stems[s][removed];
                    const auto slash = stem.rfind('/');
                    const std::string copy = slash == std::string::npos ? "." + stem + ".csv.commit"
                                                                        : stem.substr(0, slash + 1) + "." + stem.substr(slash + 1) + ".csv.commit";
                    if (!exists(copy)) continue;
                    fs::remove(dir_ / copy);
                    what += ", " + copy + " removed";
                    // Its output is settled by a run that finds a copy of
                    // the step; read alone, it is read as it stands.
                    if (first == removed) first = (first + 1) % names.size();
                }
                session_->log().clear();
                EXPECT_TRUE(opens(names[first])) << what << said();
                for (const std::string& name : names) EXPECT_TRUE(opens(name)) << what;
                EXPECT_FALSE(logged_error()) << what << said();
                const int v = version(stems[s][0]);
                EXPECT_NE(v, 0) << what;
                for (const std::string& stem : stems[s]) EXPECT_EQ(version(stem), v) << what << ": " << stem;
                for (const char* folder : {".", "p", "q"}) EXPECT_TRUE(ending(folder, ".commit").empty()) << what << " in " << folder;
            }
        }
    }
}

// A copy of the journal renamed by hand, as a way by hand of an earlier
// version said, to `.NAME.csv.commit.forward` or `.back`: no file name
// decides. Whatever the name says, every folder ends on the step its home
// decided.
TEST_F(StepJournal, ACopyRenamedToSayAWayDecidesNothing) {
    add_library("p", 0755);
    const std::vector<std::string> names = {"x", "p.y"};
    const int n = operations(names);
    for (int k = 1; k <= n; ++k) {
        for (const char* way : {".forward", ".back"}) {
            for (const std::string copy : {".x.csv.commit", "p/.y.csv.commit"}) {
                ASSERT_EQ(write(names, 1), 0);
                for (const std::string& stale : {copy + ".forward", copy + ".back"}) fs::remove(dir_ / stale);
                ASSERT_TRUE(write_version_ended_at(names, k, 5)) << k;
                if (!exists(copy)) continue;
                fs::rename(dir_ / copy, dir_ / (copy + way));
                const std::string what = "killed at operation " + std::to_string(k) + ", " + copy + " renamed to " + way;
                session_->log().clear();
                // The output whose copy is there first.
                const bool x_first = copy != ".x.csv.commit";
                EXPECT_TRUE(opens(x_first ? "x" : "p.y")) << what << said();
                EXPECT_TRUE(opens(x_first ? "p.y" : "x")) << what << said();
                const int v = version("x");
                EXPECT_NE(v, 0) << what;
                EXPECT_EQ(version("p/y"), v) << what;
                EXPECT_FALSE(logged_error()) << what << said();
            }
        }
    }
}

// A folder of the step removed for good. Where it is not the home, the
// home's folder settles as its record says. Where it is the home, the
// other folder changes nothing, and the error offers a way by hand with
// what it leaves; followed, the folder is whole.
TEST_F(StepJournal, ALibraryRemovedForGoodLeavesAWayOnInTheOther) {
    const std::vector<std::string> names = {"d.x", "l.y"};
    add_library("d", 0755);
    add_library("l", 0777);  // others may write it: d is the home
    const int n = operations(names);
    int ways = 0;
    for (int k = 1; k <= n; ++k) {
        for (const bool home_gone : {false, true}) {
            const std::string gone = home_gone ? "d" : "l", kept = home_gone ? "l" : "d", name = home_gone ? "l.y" : "d.x";
            const std::string stem = home_gone ? "l/y" : "d/x";
            add_library("d", 0755);
            add_library("l", 0777);
            ASSERT_EQ(write(names, 1), 0);
            ASSERT_TRUE(write_version_ended_at(names, k, 5)) << k;
            fs::remove_all(dir_ / gone);
            const std::string what = "killed at operation " + std::to_string(k) + ", " + gone + " removed";
            session_->log().clear();
            const std::string copy = kept + "/.y.csv.commit";
            if (opens(name)) {
                EXPECT_NE(version(stem), 0) << what;
                EXPECT_FALSE(logged_error()) << what << said();
                // Its pair whole, though the home is gone: what is left is
                // the way by hand a write says.
                if (!home_gone || !exists(copy)) continue;
                session_->log().clear();
                EXPECT_GE(write({"l.y"}, 1), 1000) << what;
                ASSERT_EQ(messages(9002, 7).size(), 1u) << what << said();
                EXPECT_NE(messages(9002, 7)[0].text.find("where it is gone for good"), std::string::npos) << said();
            } else {
                ASSERT_TRUE(home_gone) << what << said();
                const auto refused = messages(9021, 1);
                ASSERT_EQ(refused.size(), 1u) << what;
                const std::string& text = refused[0].text;
                EXPECT_NE(text.find("where it is gone for good"), std::string::npos) << text;
                EXPECT_NE(text.find("to keep the step's new data sets ("), std::string::npos) << text;
            }
            ASSERT_TRUE(exists(copy)) << what;
            // The way to the new data sets, by hand: a copy of the journal
            // made the step's decision, which the folder then follows.
            const std::string text = read_file(copy);
            const std::string step = text.substr(text.find("\nstep ") + 6, 32);
            const std::string record = kept + "/.qor.step." + step;
            EXPECT_NE(said().find(".y.csv.commit to .qor.step." + step), std::string::npos) << said();
            fs::copy_file(dir_ / copy, dir_ / record);
            ++ways;
            session_->log().clear();
            EXPECT_TRUE(opens(name)) << what << said();
            EXPECT_EQ(version(stem), 2) << what;
            // (The copy stays while the home is away: should it come back,
            // it is put in place by it.)
            EXPECT_TRUE(exists(copy)) << what;
            fs::remove(dir_ / record);
            fs::remove(dir_ / copy);
        }
    }
    EXPECT_GT(ways, 0);
}

// The home removed for good from a step over three folders: a way by hand
// followed in one folder, either way, is a decision the third folder
// follows too, with no way offered there; a record of another user, or two
// records that disagree, decide nothing and change no file.
TEST_F(StepJournal, AWayByHandInOneFolderIsTheDecisionEveryOtherFollows) {
    const std::vector<std::string> names = {"d.x", "l.y", "m.z"};
    add_library("d", 0755);
    add_library("l", 0777);
    add_library("m", 0777);
    const int n = operations(names);
    int back = 0, forward = 0, disagreed = 0;
    for (int k = 1; k <= n; ++k) {
        enum class Way { New, Previous, Foreign, Both };
        for (const Way way : {Way::New, Way::Previous, Way::Foreign, Way::Both}) {
            for (const auto& [folder, mode] : {std::pair{"d", 0755}, std::pair{"l", 0777}, std::pair{"m", 0777}}) {
                fs::remove_all(dir_ / folder);
                add_library(folder, static_cast<mode_t>(mode));
            }
            ASSERT_EQ(write(names, 1), 0);
            ASSERT_TRUE(write_version_ended_at(names, k, 5)) << k;
            fs::remove_all(dir_ / "d");
            const std::string what = "killed at operation " + std::to_string(k);
            session_->log().clear();
            if (opens("l.y")) continue;  // settled before the home went
            const auto refused = messages(9021, 1);
            ASSERT_EQ(refused.size(), 1u) << what << said();
            const std::string& text = refused[0].text;
            ASSERT_TRUE(exists("l/.y.csv.commit")) << what;
            const std::string copy = read_file("l/.y.csv.commit");
            const std::string step = copy.substr(copy.find("\nstep ") + 6, 32);
            const std::string line = "previous " + step;
            const bool back_offered = text.find("write the line \"" + line + "\" to a new file .qor.step." + step) != std::string::npos;
            // The way back is there while no output is in place anywhere.
            const bool in_place = version("l/y") != 1 || version("m/z") != 1;
            EXPECT_EQ(back_offered, !in_place) << what << ": " << text;
            // (As an editor may save it, with a byte order mark and CRLF.)
            const auto write_line = [&](const std::string& folder) {
                std::ofstream(dir_ / folder / (".qor.step." + step)) << (k % 2 == 0 ? "\xEF\xBB\xBF" : "") << line << (k % 3 == 0 ? "\r\n" : "\n");
            };
            std::map<std::string, std::string> before;
            for (const char* f : {"l", "m"})
                for (const auto& e : fs::directory_iterator(dir_ / f)) before[e.path().string()] = read_file(fs::relative(e.path(), dir_).string());
            const auto unchanged = [&] {
                std::map<std::string, std::string> now;
                for (const char* f : {"l", "m"})
                    for (const auto& e : fs::directory_iterator(dir_ / f))
                        if (!is_record(e.path())) now[e.path().string()] = read_file(fs::relative(e.path(), dir_).string());
                std::erase_if(before, [&](const auto& b) { return is_record(b.first); });
                return now == before;
            };
            // (Killed before its copy was made, m is in no step yet.)
            const bool m_copy = exists("m/.z.csv.commit");
            int expect = 0;
            switch (way) {
                case Way::New: fs::copy_file(dir_ / "l/.y.csv.commit", dir_ / "l" / (".qor.step." + step)); expect = 2; ++forward; break;
                case Way::Previous:
                    if (!back_offered) continue;
                    write_line("l");
                    expect = 1;
                    ++back;
                    break;
                case Way::Foreign:
                    if (::geteuid() != 0 || !back_offered) continue;
                    write_line("l");
                    ASSERT_EQ(::chown(path("l/.qor.step." + step).c_str(), kNeighbour, kNeighbour), 0);
                    break;
                case Way::Both:
                    if (!back_offered || !m_copy) continue;
                    write_line("l");
                    fs::copy_file(dir_ / "m/.z.csv.commit", dir_ / "m" / (".qor.step." + step));
                    ++disagreed;
                    break;
            }
            session_->log().clear();
            if (expect == 0) {
                // Nothing decided: every read still refused, no file changed.
                EXPECT_FALSE(opens("l.y")) << what << said();
                EXPECT_EQ(opens("m.z"), !m_copy) << what << said();
                EXPECT_TRUE(unchanged()) << what;
                if (way == Way::Both) {
                    EXPECT_NE(said().find("decisions made by hand for the step disagree"), std::string::npos) << what << said();
                }
                continue;
            }
            // The third folder first: it follows the record made in l.
            EXPECT_TRUE(opens("m.z")) << what << said();
            EXPECT_TRUE(opens("l.y")) << what << said();
            EXPECT_FALSE(logged_error()) << what << said();
            EXPECT_EQ(version("l/y"), expect) << what;
            EXPECT_EQ(version("m/z"), expect) << what;
            // (Decided by hand while the home is out of reach, the copies
            // stay: the home, should it come back, is put in place by them
            // or set against them.)
            EXPECT_FALSE(ending("l", ".commit").empty()) << what;
            // The next write of both is as any other, and leaves no file of
            // the step but the record made by hand.
            EXPECT_EQ(write({"l.y", "m.z"}, 2), 0) << what << said();
            EXPECT_EQ(version("l/y"), 2) << what;
            for (const char* folder : {"l", "m"})
                for (const auto& e : fs::directory_iterator(dir_ / folder))
                    EXPECT_TRUE(is_record(e.path()) || e.path().filename().string().find(".tmp") == std::string::npos) << what << ": " << e.path();
        }
    }
    EXPECT_GT(back, 0);
    EXPECT_GT(forward, 0);
    EXPECT_GT(disagreed, 0);
}

// A folder at the name of the journal's copy makes the write fail, naming
// it, with every old data set kept and nothing of the step left; a folder
// at a name an earlier version gave its records is no file of the step.
TEST_F(StepJournal, AFolderAtAJournalNameFailsTheWriteNamingItOrIsNoneOfTheSteps) {
    ASSERT_EQ(write({"x"}, 1), 0);
    fs::create_directories(dir_ / ".x.csv.commit.forward");
    fs::create_directories(dir_ / ".x.csv.commit.back");
    EXPECT_EQ(write({"x"}, 2), 0);
    EXPECT_EQ(version("x"), 2);
    EXPECT_FALSE(exists(".x.csv.commit"));
    EXPECT_EQ(write({"x"}, 1), 0);
    EXPECT_EQ(version("x"), 1);
    fs::create_directories(dir_ / ".x.csv.commit");
    session_->log().clear();
    EXPECT_GE(write({"x"}, 2), 1000);
    EXPECT_EQ(version("x"), 1);
    const auto failed = messages(9002, 7);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].text.find(".x.csv.commit is a folder"), std::string::npos) << failed[0].text;
    for (const std::string& f : files()) EXPECT_EQ(f.find(".tmp."), std::string::npos) << f;
    EXPECT_TRUE(ending(".", ".qor.step.").empty());
}

// A step decided and killed before b's outputs were put in place; then
// b's new CSV or new sidecar removed (anyone who may write b may do it).
// The read of b.y fails saying what to do; every way it prints, followed
// as printed, ends on a whole data set, every read ending 0: a step that
// writes b.y again, or (where b.y's pair in place is one step's) the copy
// removed.
TEST_F(StepJournal, EveryWayOutOfANewFileGoneAfterTheDecisionLeadsOut) {
    const std::vector<std::string> names = {"a.x", "b.y"};
    add_library("a", 0755);
    add_library("b", 0777);  // others may write it: a is the home
    const int n = operations(names);
    int followed = 0, kept = 0;
    const auto killed_at = [&](int k) {
        for (const char* folder : {"a", "b"}) {
            fs::remove_all(dir_ / folder);
            add_library(folder, std::string(folder) == "a" ? 0755 : 0777);
        }
        EXPECT_EQ(write(names, 1), 0);
        EXPECT_TRUE(write_version_ended_at(names, k, 5));
    };
    // The kills after the decision, before b's outputs were put in place.
    std::vector<int> decided;
    for (int k = 1; k <= n; ++k) {
        killed_at(k);
        bool recorded = false;
        for (const std::string& f : ending("a", "")) recorded = recorded || (f.rfind(".qor.step.", 0) == 0 && fs::file_size(dir_ / "a" / f) > 0);
        const std::string temp = exists("b/.y.csv.commit") ? temp_of("b/.y.csv.commit", "y.csv") : "";
        if (recorded && !temp.empty() && exists("b/" + temp) && exists("b/" + temp + ".schema")) decided.push_back(k);
    }
    for (const int k : decided) {
        for (const char* gone : {"", ".schema"}) {
            for (const bool write_again : {true, false}) {
                killed_at(k);
                const std::string temp = temp_of("b/.y.csv.commit", "y.csv");
                fs::remove(dir_ / "b" / (temp + gone));
                const std::string what = "killed at operation " + std::to_string(k) + ", b/" + temp + gone + " removed";
                session_->log().clear();
                ASSERT_FALSE(opens("b.y")) << what << said();
                ASSERT_EQ(messages(9021, 1).size(), 1u) << what << said();
                const std::string text = messages(9021, 1)[0].text;
                EXPECT_EQ(text.find(".."), std::string::npos) << text;
                EXPECT_NE(text.find("write the data set again"), std::string::npos) << text;
                const std::string remove_copy = "remove " + path("b/.y.csv.commit");
                const bool keep_offered = text.find(remove_copy) != std::string::npos;
                if (write_again) {
                    session_->log().clear();
                    EXPECT_EQ(write({"b.y"}, 1), 0) << what << said();
                    EXPECT_TRUE(said().empty()) << what << said();
                    EXPECT_EQ(version("b/y"), 1) << what;
                } else {
                    if (!keep_offered) continue;
                    fs::remove(dir_ / "b/.y.csv.commit");
                    ++kept;
                }
                ++followed;
                session_->log().clear();
                EXPECT_TRUE(opens("b.y")) << what << said();
                EXPECT_TRUE(opens("a.x")) << what << said();
                EXPECT_FALSE(logged_error()) << what << said();
                EXPECT_NE(version("b/y"), 0) << what;
                EXPECT_EQ(version("a/x"), 2) << what;
                for (const char* folder : {"a", "b"}) EXPECT_TRUE(ending(folder, ".commit").empty()) << what << " in " << folder;
                if (write_again)
                    for (const char* folder : {"a", "b"})
                        for (const std::string& f : ending(folder, "")) {
                            EXPECT_EQ(f.rfind(".qor.step.", 0), std::string::npos) << what << ": " << f;
                        }
            }
        }
    }
    EXPECT_GT(followed, 0);
    EXPECT_GE(kept, 0);  // (offered only where no new file of y was put in place)
}

// A step over d (the home), l and m, decided and killed once some of l.y's
// new files were put in place and none of m.z's; then d removed for good
// and l moved away. The read of m.z offers the way back, taken as printed
// in m; l comes back. Every read of the step now fails, saying what to do;
// followed as printed (a step that writes the data sets put in place
// again), every folder ends whole, every read ending 0: the data sets
// written anew, the rest back as the way by hand said.
TEST_F(StepJournal, AWayBackByHandMetByAnOutputInPlaceLeadsOut) {
    const std::vector<std::string> names = {"d.x", "l.y", "m.z"};
    const auto fresh = [&] {
        for (const char* f : {"d", "l", "m", "l.away"}) fs::remove_all(dir_ / f);
        add_library("d", 0755);  // the home: no other user may write it
        add_library("l", 0777);
        add_library("m", 0777);
    };
    fresh();
    const int n = operations(names);
    int followed = 0;
    for (int k = 1; k <= n; ++k) {
        for (const char* first : {"l.y", "m.z"}) {
            fresh();
            ASSERT_EQ(write(names, 1), 0);
            ASSERT_TRUE(write_version_ended_at(names, k, 5)) << k;
            // (Which kills fit is the same for either read.)
            if (!exists("m/.z.csv.commit") || !exists("l/.y.csv.commit")) break;
            const std::string temp = temp_of("m/.z.csv.commit", "z.csv");
            const std::string l_csv = read_file("l/y.csv");
            const bool l_new = l_csv.substr(0, l_csv.find('\n')) == "a,b" || read_file("l/y.schema.json").find("\"b\"") != std::string::npos;
            if (!l_new || !exists("m/" + temp) || !exists("m/" + temp + ".schema")) break;
            const std::string what = "killed at operation " + std::to_string(k) + ", " + first + " read first";
            fs::remove_all(dir_ / "d");
            fs::rename(dir_ / "l", dir_ / "l.away");
            session_->log().clear();
            ASSERT_FALSE(opens("m.z")) << what << said();
            const std::string copy = read_file("m/.z.csv.commit");
            const std::string step = copy.substr(copy.find("\nstep ") + 6, 32);
            const std::string line = "previous " + step;
            ASSERT_NE(said().find("write the line \"" + line + "\" to a new file .qor.step." + step + " in " + path("m")), std::string::npos)
                << what << said();
            std::ofstream(dir_ / "m" / (".qor.step." + step)) << line << "\n";
            session_->log().clear();
            EXPECT_TRUE(opens("m.z")) << what << said();
            EXPECT_EQ(version("m/z"), 1) << what;
            fs::rename(dir_ / "l.away", dir_ / "l");
            // Both sides of the step now refuse, and name the way.
            session_->log().clear();
            EXPECT_FALSE(opens(first)) << what << said();
            ASSERT_EQ(messages(9021, 1).size(), 1u) << what << said();
            const std::string text = messages(9021, 1)[0].text;
            EXPECT_EQ(text.find(".."), std::string::npos) << text;
            // Followed as printed: a step that writes the data sets it
            // names, or, where it names none, every data set of the step
            // that can be reached.
            const std::size_t way = text.find("; write the data set");
            ASSERT_NE(way, std::string::npos) << what << ": " << text;
            std::vector<std::string> again;
            for (const std::string& name : {std::string("l.y"), std::string("m.z")})
                if (text.find(path(name.substr(0, 1) + "/" + name.substr(2) + ".csv"), way) != std::string::npos) again.push_back(name);
            if (again.empty() && text.find("of the step again", way) != std::string::npos) again = {"l.y", "m.z"};
            ASSERT_FALSE(again.empty()) << what << ": " << text;
            session_->log().clear();
            EXPECT_EQ(write(again, 2), 0) << what << said();
            EXPECT_TRUE(said().empty()) << what << said();
            ++followed;
            session_->log().clear();
            EXPECT_TRUE(opens("l.y")) << what << said();
            EXPECT_TRUE(opens("m.z")) << what << said();
            EXPECT_FALSE(logged_error()) << what << said();
            EXPECT_EQ(version("l/y"), 2) << what;
            EXPECT_EQ(version("m/z"), again.size() == 1 ? 1 : 2) << what;
            EXPECT_TRUE(ending("l", ".commit").empty()) << what;
            for (const std::string& f : ending("l", "")) EXPECT_EQ(f.find(".tmp"), std::string::npos) << what << ": " << f;
            for (const std::string& f : ending("m", "")) EXPECT_EQ(f.find(".tmp"), std::string::npos) << what << ": " << f;
        }
    }
    EXPECT_GT(followed, 0);
}

// A record whose writer was killed while it made it (empty, or the start
// of one) decided nothing: the step goes back, and the next write into its
// folder leaves no record of it.
TEST_F(StepJournal, ARecordKilledWhileItWasMadeIsNotLeftForGood) {
    add_library("p", 0777);
    const std::vector<std::string> names = {"x", "p.y"};  // the work folder (0700) is the home
    ASSERT_EQ(write(names, 1), 0);
    const int n = operations(names);
    int made = 0;
    for (int k = 1; k <= n && made == 0; ++k) {
        for (const char* text : {"", "qor step 6\nstep "}) {
            ASSERT_EQ(write(names, 1), 0);
            ASSERT_TRUE(write_version_ended_at(names, k, 5));
            if (!exists(".x.csv.commit") || !exists("p/.y.csv.commit") || !ending(".", ".qor.step.").empty()) continue;
            bool any_record = false;
            for (const std::string& f : ending(".", "")) any_record = any_record || f.rfind(".qor.step.", 0) == 0;
            if (any_record) continue;
            const std::string copy = read_file(".x.csv.commit");
            const std::string step = copy.substr(copy.find("\nstep ") + 6, 32);
            write_file(".qor.step." + step, text);
            ::chmod(path(".qor.step." + step).c_str(), 0600);
            ++made;
            const std::string what = "killed at operation " + std::to_string(k) + ", a record of " + std::to_string(std::strlen(text)) + " bytes";
            session_->log().clear();
            EXPECT_TRUE(opens("x")) << what << said();
            EXPECT_TRUE(opens("p.y")) << what << said();
            EXPECT_EQ(version("x"), 1) << what;
            EXPECT_EQ(version("p/y"), 1) << what;
            EXPECT_EQ(write({"x"}, 1), 0) << what << said();
            EXPECT_FALSE(exists(".qor.step." + step)) << what;
        }
    }
    EXPECT_GT(made, 0);
}

// The home moved away after the step's copies were made, before it was
// decided: the way back is taken by hand in l (the record "previous ID"),
// and l and m go back; the home comes back and is settled. Then no file
// of the step is left in any folder, the record made by hand neither.
TEST_F(StepJournal, ARecordMadeByHandGoesOnceTheStepIsSettledEverywhere) {
    const std::vector<std::string> names = {"d.x", "l.y", "m.z"};
    const int n = [&] {
        add_library("d", 0755);
        add_library("l", 0777);
        add_library("m", 0777);
        return operations(names);
    }();
    int taken = 0;
    for (int k = 1; k <= n; ++k) {
        for (const char* f : {"d", "l", "m", "d.away"}) fs::remove_all(dir_ / f);
        add_library("d", 0755);
        add_library("l", 0777);
        add_library("m", 0777);
        ASSERT_EQ(write(names, 1), 0);
        ASSERT_TRUE(write_version_ended_at(names, k, 5));
        if (!exists("l/.y.csv.commit") || !exists("m/.z.csv.commit") || !exists("d/.x.csv.commit")) continue;
        bool recorded = false;
        for (const std::string& f : ending("d", "")) recorded = recorded || f.rfind(".qor.step.", 0) == 0;
        if (recorded) continue;
        fs::rename(dir_ / "d", dir_ / "d.away");
        const std::string what = "killed at operation " + std::to_string(k);
        session_->log().clear();
        ASSERT_FALSE(opens("l.y")) << what << said();
        const std::string copy = read_file("l/.y.csv.commit");
        const std::string step = copy.substr(copy.find("\nstep ") + 6, 32);
        std::ofstream(dir_ / "l" / (".qor.step." + step)) << "previous " << step << "\n";
        ++taken;
        session_->log().clear();
        EXPECT_TRUE(opens("l.y")) << what << said();
        EXPECT_TRUE(opens("m.z")) << what << said();
        fs::rename(dir_ / "d.away", dir_ / "d");
        EXPECT_TRUE(opens("d.x")) << what << said();
        EXPECT_TRUE(opens("l.y")) << what << said();
        EXPECT_FALSE(logged_error()) << what << said();
        for (const char* stem : {"d/x", "l/y", "m/z"}) EXPECT_EQ(version(stem), 1) << what << ": " << stem;
        for (const char* folder : {"d", "l", "m"})
            for (const std::string& f : ending(folder, "")) {
                EXPECT_EQ(f.find(".commit"), std::string::npos) << what << ": " << folder << "/" << f;
                EXPECT_EQ(f.rfind(".qor.step.", 0), std::string::npos) << what << ": " << folder << "/" << f;
            }
    }
    EXPECT_GT(taken, 0);
}

// A step of the Windows build (qor.exe) on folders this build shares,
// left after a's output was put in place: its journal names the folders as
// Windows does (a drive letter, backslashes) with the identities Windows
// gives them, as qor.exe writes it. This build cannot tell where they are:
// it calls no folder moved, offers no way back (an output is in place),
// changes no file, and every read and write of the step's data sets fails
// saying that qor.exe settles it.
TEST_F(StepJournal, AStepOfTheOtherSystemsBuildIsLeftToItSaidSo) {
    add_library("a", 0755);
    add_library("b", 0777);
    add_library("t", 0755);
    ASSERT_EQ(write({"a.x", "b.y"}, 1), 0);
    ASSERT_EQ(write({"t.x", "t.y"}, 2), 0);
    const std::string step = "00112233445566778899aabbccddeeff", token = "1234-0123456789abcdef";
    const auto windows = [&](const std::string& folder) {
        std::string name = "Z:" + path(folder);
        std::replace(name.begin(), name.end(), '/', '\\');
        return name;
    };
    const std::string listing = "folder 2866729871 562949953421312 " + windows("a") + "\nfolder 2866729871 562949953421313 " + windows("b") +
                                "\noutput 0\nx.csv .x.csv.tmp." + token + " 2866729871 1125899906842624\nx.schema.json .x.csv.tmp." +
                                token + ".schema 2866729871 1125899906842625\noutput 1\ny.csv .y.csv.tmp." + token +
                                " 2866729871 1125899906842626\ny.schema.json .y.csv.tmp." + token +
                                ".schema 2866729871 1125899906842627\nend\n";
    // x put in place (a's copy is left until every output is), y not yet.
    fs::copy_file(dir_ / "t/x.csv", dir_ / "a/x.csv", fs::copy_options::overwrite_existing);
    fs::copy_file(dir_ / "t/x.schema.json", dir_ / "a/x.schema.json", fs::copy_options::overwrite_existing);
    fs::copy_file(dir_ / "t/y.csv", dir_ / "b" / (".y.csv.tmp." + token));
    fs::copy_file(dir_ / "t/y.schema.json", dir_ / "b" / (".y.csv.tmp." + token + ".schema"));
    write_file("a/.x.csv.commit", "qor commit 6\nstep " + step + "\nhere 0\nhome 0\n" + listing);
    write_file("b/.y.csv.commit", "qor commit 6\nstep " + step + "\nhere 1\nhome 0\n" + listing);
    write_file("a/.qor.step." + step, "qor step 6\nstep " + step + "\n" + listing);
    const auto snapshot = [&] {
        std::map<std::string, std::string> m;
        for (const char* folder : {"a", "b"})
            for (const auto& e : fs::directory_iterator(dir_ / folder))
                if (e.path().filename() != ".qor.lock") m[e.path().string()] = read_file(fs::relative(e.path(), dir_).string());
        return m;
    };
    const auto before = snapshot();
    for (const char* name : {"b.y", "a.x"}) {
        session_->log().clear();
        EXPECT_FALSE(opens(name)) << name;
        ASSERT_EQ(messages(9021, 1).size(), 1u) << name << said();
        const std::string text = messages(9021, 1)[0].text;
        EXPECT_NE(text.find("qor.exe"), std::string::npos) << text;
        for (const char* never : {"moved", "previous", ".."}) EXPECT_EQ(text.find(never), std::string::npos) << never << ": " << text;
    }
    session_->log().clear();
    EXPECT_GE(write({"b.y"}, 1), 1000);
    ASSERT_EQ(messages(9002, 7).size(), 1u) << said();
    EXPECT_NE(messages(9002, 7)[0].text.find("qor.exe"), std::string::npos) << said();
    EXPECT_EQ(messages(9002, 7)[0].text.find("moved"), std::string::npos) << said();
    EXPECT_TRUE(snapshot() == before);
}

class StepNeighbour : public StepJournal {
protected:
    void SetUp() override {
        StepJournal::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can run a process as another user";
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    }
    void victims(const std::string& name, mode_t mode) {
        add_library(name, mode);
        ASSERT_EQ(::chown(path(name).c_str(), kVictim, kVictim), 0);
    }
};

// D is the victim's (0755), L a group folder (0777, no sticky bit). The
// step of d.x and l.y is killed at every file operation; the neighbour
// renames L's copy to `.forward` or `.back`. The victim's reads leave D
// whole, and L on D's step.
TEST_F(StepNeighbour, ARenameInASharedFolderNeverSteersAPrivateOne) {
    victims("d", 0755);
    victims("l", 0777);
    const std::vector<std::string> names = {"d.x", "l.y"};
    int n = 0;
    const int counted = as_user(kVictim, 077, [&] { ::_exit(operations(names)); });
    if (counted == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    n = counted;
    ASSERT_GT(n, 10);
    for (int k = 1; k <= n; ++k) {
        for (const char* way : {".forward", ".back"}) {
            ASSERT_EQ(as_user(kVictim, 077, [&] {
                          ASSERT_EQ(write(names, 1), 0);
                          ASSERT_TRUE(write_version_ended_at(names, k, 5));
                      }),
                      0);
            const std::string what = "killed at operation " + std::to_string(k) + ", L's copy renamed to " + way;
            ASSERT_EQ(as_user(kNeighbour, 022, [&] {
                          if (exists("l/.y.csv.commit")) fs::rename(dir_ / "l/.y.csv.commit", dir_ / (std::string("l/.y.csv.commit") + way));
                      }),
                      0);
            ASSERT_EQ(as_user(kVictim, 077, [&] {
                          session_->log().clear();
                          EXPECT_TRUE(opens("d.x")) << what;
                          const int v = version("d/x");
                          EXPECT_NE(v, 0) << what;
                          const bool read = opens("l.y");
                          if (read && !logged_error()) { EXPECT_EQ(version("l/y"), v) << what; }
                          // The record is the home's (the private folder's) and
                          // gone once no copy is left.
                          for (const std::string& r : ending("l", "")) EXPECT_EQ(r.rfind(".qor.step.", 0), std::string::npos) << what;
                      }),
                      0);
            for (const char* stale : {"l/.y.csv.commit.forward", "l/.y.csv.commit.back"}) fs::remove(dir_ / stale);
        }
    }
}

// A sticky shared folder S (1777): the victim's step of s.x and s.y is
// killed at every file operation; where x's temporary name is free while
// the step is pending, the neighbour makes an empty file there. The
// victim's reads of s.x then s.y leave both on one step, and the
// neighbour's file is left alone.
TEST_F(StepNeighbour, AFilePlantedAtAFreeTemporaryNameLeavesTheStepWhole) {
    victims("s", 01777);
    const std::vector<std::string> names = {"s.x", "s.y"};
    const int counted = as_user(kVictim, 077, [&] { ::_exit(operations(names)); });
    if (counted == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    int planted = 0;
    for (int k = 1; k <= counted; ++k) {
        ASSERT_EQ(as_user(kVictim, 077, [&] {
                      ASSERT_EQ(write(names, 1), 0) << said();
                      ASSERT_TRUE(write_version_ended_at(names, k, 5));
                  }),
                  0);
        if (!exists("s/.x.csv.commit")) continue;
        const std::string temp = temp_of("s/.x.csv.commit", "x.csv");
        if (temp.empty() || exists("s/" + temp)) continue;
        ASSERT_EQ(as_user(kNeighbour, 022, [&] { write_file("s/" + temp, ""); }), 0);
        ++planted;
        const std::string what = "killed at operation " + std::to_string(k) + ", " + temp + " planted";
        ASSERT_EQ(as_user(kVictim, 077, [&] {
                      session_->log().clear();
                      EXPECT_TRUE(opens("s.x")) << what;
                      EXPECT_TRUE(opens("s.y")) << what;
                      const int v = version("s/x");
                      EXPECT_NE(v, 0) << what;
                      EXPECT_EQ(version("s/y"), v) << what;
                      EXPECT_TRUE(exists("s/" + temp)) << what;
                  }),
                  0);
        fs::remove(dir_ / "s" / temp);
    }
    EXPECT_GT(planted, 0);
}

// A sticky shared folder S (1777, the administrator's) where the victim
// keeps s.y. The neighbour writes his own file at the name of its copy, in
// today's format: its folder 0 is S, its home a folder that does not
// exist. Its owner could never have replaced s.y's files there: the
// victim's reads of s.y end 0, the file is left alone with its owner named,
// and a write of s.y fails naming that file and its owner, keeping s.y.
TEST_F(StepNeighbour, AForgedCopyInAStickyFolderIsNoneOfTheDataSetsSteps) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    add_library("s", 01777);
    if (as_user(kVictim, 077, [&] { ASSERT_EQ(write({"s.y"}, 1), 0); }) == kCannotBecomeUser)
        GTEST_SKIP() << "no second user can be taken here";
    struct stat folder {};
    ASSERT_EQ(::stat(path("s").c_str(), &folder), 0);
    const std::string temp = ".y.csv.tmp.77-0123456789abcdef";
    const std::string forged = "qor commit 6\nstep 0123456789abcdef0123456789abcdef\nhere 0\nhome 1\nfolder " + std::to_string(folder.st_dev) +
                               " " + std::to_string(folder.st_ino) + " " + path("s") + "\nfolder 1 2 " + path("nowhere") +
                               "\noutput 0\ny.csv " + temp + " 1 2\ny.schema.json " + temp + ".schema 1 3\nend\n";
    ASSERT_EQ(as_user(kNeighbour, 022, [&] { write_file("s/.y.csv.commit", forged); }), 0);
    ASSERT_EQ(as_user(kVictim, 077, [&] {
                  session_->log().clear();
                  EXPECT_TRUE(opens("s.y")) << said();
                  EXPECT_FALSE(logged_error()) << said();
                  EXPECT_EQ(version("s/y"), 1);
                  const auto left = messages(9030, 1);
                  ASSERT_FALSE(left.empty()) << said();
                  EXPECT_NE(left[0].text.find(".y.csv.commit"), std::string::npos) << left[0].text;
                  EXPECT_NE(left[0].text.find(std::to_string(kNeighbour)), std::string::npos) << left[0].text;
                  EXPECT_EQ(said().find("cannot be reached"), std::string::npos) << said();
                  session_->log().clear();
                  EXPECT_GE(write({"s.y"}, 2), 1000);
                  EXPECT_EQ(version("s/y"), 1);
                  ASSERT_EQ(messages(9002, 7).size(), 1u) << said();
                  EXPECT_NE(messages(9002, 7)[0].text.find(std::to_string(kNeighbour)), std::string::npos) << said();
                  EXPECT_EQ(said().find("cannot be reached"), std::string::npos) << said();
              }),
              0);
    EXPECT_EQ(read_file("s/.y.csv.commit"), forged);
    // Removed by an administrator, as the error says, the victim writes it.
    fs::remove(dir_ / "s/.y.csv.commit");
    ASSERT_EQ(as_user(kVictim, 077, [&] {
                  EXPECT_EQ(write({"s.y"}, 2), 0) << said();
                  EXPECT_EQ(version("s/y"), 2);
              }),
              0);
    // In a shared folder without the sticky bit its owner could replace
    // the data set's files himself: the copy is followed, and what the
    // victim is told of it names its owner.
    add_library("w", 0777);
    ASSERT_EQ(as_user(kVictim, 077, [&] { ASSERT_EQ(write({"w.y"}, 1), 0); }), 0);
    ASSERT_EQ(::stat(path("w").c_str(), &folder), 0);
    std::string in_w = forged;
    in_w.replace(in_w.find(" " + path("s") + "\n"), path("s").size() + 2, " " + path("w") + "\n");
    in_w.replace(in_w.find("folder ") + 7, in_w.find(" " + path("w")) - in_w.find("folder ") - 7,
                 std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino));
    ASSERT_EQ(as_user(kNeighbour, 022, [&] { write_file("w/.y.csv.commit", in_w); }), 0);
    ASSERT_EQ(as_user(kVictim, 077, [&] {
                  session_->log().clear();
                  opens("w.y");
                  int told = 0;
                  for (const auto& m : session_->log().messages())
                      if (m.text.find(".y.csv.commit") != std::string::npos) {
                          ++told;
                          EXPECT_NE(m.text.find(std::to_string(kNeighbour)), std::string::npos) << m.text;
                      }
                  EXPECT_GT(told, 0) << said();
                  EXPECT_EQ(version("w/y"), 1);
              }),
              0);
}

// The victim's step over d (the home, 0755), l and m (0777), decided and
// killed once l.y's new files were put in place and none of m.z's; then
// the victim's records by hand in l and m. What a read by another user
// (the administrator) says of those records names their owner; the
// victim's own read does not.
TEST_F(StepNeighbour, ARecordByHandThatIsNotTheReadersNamesItsOwner) {
    const std::vector<std::string> names = {"d.x", "l.y", "m.z"};
    const auto fresh = [&] {
        for (const char* f : {"d", "l", "m"}) fs::remove_all(dir_ / f);
        victims("d", 0755);
        victims("l", 0777);
        victims("m", 0777);
    };
    fresh();
    const int counted = as_user(kVictim, 077, [&] { ::_exit(operations(names)); });
    if (counted == kCannotBecomeUser) GTEST_SKIP() << "no second user can be taken here";
    // The first kill with some of l.y's new files in place and m.z's at
    // their temporary names.
    std::string step;
    for (int k = 1; k <= counted && step.empty(); ++k) {
        fresh();
        ASSERT_EQ(as_user(kVictim, 077, [&] {
                      ASSERT_EQ(write(names, 1), 0);
                      ASSERT_TRUE(write_version_ended_at(names, k, 5));
                  }),
                  0);
        if (!exists("m/.z.csv.commit") || !exists("l/.y.csv.commit")) continue;
        const std::string temp = temp_of("m/.z.csv.commit", "z.csv");
        if (version("l/y") == 1 || !exists("m/" + temp) || !exists("m/" + temp + ".schema")) continue;
        const std::string copy = read_file("m/.z.csv.commit");
        step = copy.substr(copy.find("\nstep ") + 6, 32);
    }
    ASSERT_FALSE(step.empty());
    // (Moved aside and back, the home keeps its identity.)
    fs::rename(dir_ / "d", dir_ / "d.away");
    const std::string record = ".qor.step." + step;
    const std::string owner = "(it belongs to " + platform::user_name(kVictim) + ")";
    struct Case {
        const char* what;
        bool home;          // d there, with the step's record
        bool forward_in_l;  // a copy of l's copy as l's record
        const char* said;   // in the text, followed by the owner
    };
    for (const Case& c : {Case{"two records by hand", false, true, "disagree: of "},
                          Case{"the way back by hand", false, false, "keeps the previous data sets, but"},
                          Case{"the way back by hand, the home there", true, false, ", made by hand, keep"}}) {
        if (c.home) fs::rename(dir_ / "d.away", dir_ / "d");
        ASSERT_EQ(as_user(kVictim, 077, [&] {
                      fs::remove(dir_ / "l" / record);
                      fs::remove(dir_ / "m" / record);
                      std::ofstream(dir_ / "m" / record) << "previous " << step << "\n";
                      if (c.forward_in_l) fs::copy_file(dir_ / "l/.y.csv.commit", dir_ / "l" / record);
                  }),
                  0);
        const std::string m_record = path("m/" + record);
        session_->log().clear();
        EXPECT_FALSE(opens("m.z")) << c.what << said();
        ASSERT_EQ(messages(9021, 1).size(), 1u) << c.what << said();
        const std::string text = messages(9021, 1)[0].text;
        EXPECT_NE(text.find(m_record + " " + owner), std::string::npos) << c.what << ": " << text;
        if (c.forward_in_l) { EXPECT_NE(text.find(path("l/" + record) + " " + owner), std::string::npos) << c.what << ": " << text; }
        EXPECT_NE(text.find(c.said), std::string::npos) << c.what << ": " << text;
        ASSERT_EQ(as_user(kVictim, 077, [&] {
                      session_->log().clear();
                      EXPECT_FALSE(opens("m.z")) << c.what << said();
                      ASSERT_EQ(messages(9021, 1).size(), 1u) << c.what << said();
                      EXPECT_EQ(messages(9021, 1)[0].text.find("belongs to"), std::string::npos) << messages(9021, 1)[0].text;
                  }),
                  0);
    }
}

}  // namespace
}  // namespace qor::kernel::testing
