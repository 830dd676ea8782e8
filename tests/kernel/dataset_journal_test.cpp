// The journal of a step's commit is followed only for its own folder and
// its own files: planted copies are left alone (said so) and the files they
// name survive; a copy that is no regular file fails the read at once; a
// library is known by its folder's identity, so that a folder copied or
// moved after a step died in its commit is settled as itself, never through
// another folder; and while a library of the step cannot be reached, no
// output of the step is read.
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>

#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"
#include "tests/support/sweeps.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

// Every file of a folder (hidden ones too) with its contents.
using Snapshot = std::map<std::string, std::string>;

// The file operations of a commit, as the fault hook sees them.
std::vector<std::pair<std::string, std::string>> g_seen;
bool record(const char* operation, const std::string& path) {
    g_seen.emplace_back(operation, path);
    return false;
}

class Journal : public OutputVersionsTest {
protected:
    int32_t write_version(const std::vector<std::string>& names, int version) { return OutputVersionsTest::write_version(names, version, 20); }
    void library(const std::string& libref, const std::string& folder) {
        fs::create_directories(dir_ / folder);
        session_->libraries[libref] = path(folder);
    }
    Snapshot snapshot(const std::string& folder) const {
        Snapshot s;
        for (const auto& e : fs::directory_iterator(dir_ / folder)) {
            const std::string name = e.path().filename().string();
            if (name == ".qor.lock") continue;  // the library's lock file, none of its data
            s[name] = fs::is_symlink(e.symlink_status()) ? "link " + fs::read_symlink(e.path()).string() : read_file(folder + "/" + name);
        }
        return s;
    }
    bool journal_in(const std::string& folder) const {
        for (const auto& [name, text] : snapshot(folder))
            if (name.ends_with(".commit")) return true;
        return false;
    }
    // Writes version 1 of `names`, then version 2 in a child process that
    // ends just before the first operation `operation` on a path ending in
    // `target` (as a kill there would).
    void end_before(const std::vector<std::string>& names, const std::string& operation, const std::string& target) {
        end_before_first(names, operation + " " + target, [&](const std::string& op, const std::string& p) {
            return op == operation && p.size() >= target.size() && p.compare(p.size() - target.size(), target.size(), target) == 0;
        });
    }
    // The same, before the first operation that `pick` takes (`what` names
    // it).
    void end_before_first(const std::vector<std::string>& names, const std::string& what,
                          const std::function<bool(const std::string& operation, const std::string& path)>& pick) {
        ASSERT_EQ(write_version(names, 1), 0);
        g_seen.clear();
        platform::set_fault_hook(&record);
        const int32_t rc = write_version(names, 2);
        platform::set_fault_hook(nullptr);
        ASSERT_EQ(rc, 0);
        int at = 0;
        for (std::size_t i = 0; i < g_seen.size() && at == 0; ++i)
            if (pick(g_seen[i].first, g_seen[i].second)) at = static_cast<int>(i) + 1;
        ASSERT_GT(at, 0) << what << " is no operation of the commit";
        ASSERT_EQ(write_version(names, 1), 0);
        ASSERT_TRUE(write_version_ended_at(names, at, 20)) << "the step did not end where it was meant to";
    }
    // Every error logged, one to a line.
    std::string errors_said() const {
        std::string t;
        for (const auto& m : session_->log().messages())
            if (m.severity == 'E') t += m.text + "\n";
        return t;
    }
    // The old pair (version 1) and the new pair (version 2) of one data set,
    // written elsewhere as references.
    void references() {
        library("REF", "ref");
        ASSERT_EQ(write_version({"ref.r"}, 1), 0);
        old_pair_ = pair("ref/r");
        ASSERT_EQ(write_version({"ref.r"}, 2), 0);
        new_pair_ = pair("ref/r");
    }
    // Rewrites each journal copy in `folder` line by line: `edit` changes a
    // line, or drops it by returning false.
    void rewrite_copies(const std::string& folder, const std::function<bool(std::string&)>& edit) {
        for (const auto& [name, text] : snapshot(folder)) {
            if (!name.ends_with(".commit")) continue;
            std::istringstream in(text);
            std::string out;
            for (std::string line; std::getline(in, line);)
                if (edit(line)) out += line + "\n";
            write_file(folder + "/" + name, out);
        }
    }
    std::string old_pair_, new_pair_;
};

std::string abs_path(const fs::path& p) { return fs::absolute(p).lexically_normal().string(); }

// A journal copy (of the format of the previous version, which named
// libraries by path only) listing `outputs`, each its folder and its two file
// lines.
std::string paths_journal(const std::string& direction, const std::vector<std::pair<std::string, std::string>>& outputs) {
    std::string t = "qor commit 2\nstep planted\n" + direction + "\n";
    for (const auto& [folder, files] : outputs) t += "output " + folder + "\n" + files;
    return t + "end\n";
}

const std::string kWriterFiles = "x.csv .x.csv.tmp.1.1 .x.csv.tmp.1.1.old\nx.schema.json .x.csv.tmp.1.1.schema .x.csv.tmp.1.1.schema.old\n";

// Each planted form beside decoy files that must survive: the data set is
// read as it stands, the folder the journal points at is untouched, and a
// later write of the member replaces the planted copy.
TEST_F(Journal, PlantedCopiesAreLeftAloneAndTheirDecoysSurvive) {
    const std::string kData = "day,v\n2020-01-01,1\n2020-01-02,2\n";
    struct Case {
        const char* what;
        std::function<std::string(const std::string& l, const std::string& d)> text;
        bool warned;  // left alone with a warning (else settled within L, touching nothing)
    };
    const std::string victims = "victim.txt nonexist1 evil.txt\nvictim2.txt nonexist2 -\n";
    std::string many = "qor commit 2\nstep planted\nback\n";
    const std::vector<Case> cases = {
        {"another folder, back", [&](const std::string&, const std::string& d) { return paths_journal("back", {{d, victims}}); }, true},
        {"another folder, forward with a backup",
         [&](const std::string&, const std::string& d) { return paths_journal("forward", {{d, "victim.txt nonexist1 evil.txt\nx.schema.json n2 -\n"}}); }, true},
        {"L/../D", [&](const std::string& l, const std::string&) { return paths_journal("back", {{l + "/../D", victims}}); }, true},
        {"through a link", [&](const std::string& l, const std::string&) { return paths_journal("back", {{l + "/toD", victims}}); }, true},
        {"its own folder, names no writer makes", [&](const std::string& l, const std::string&) { return paths_journal("back", {{l, victims}}); }, true},
        {"its own folder, the member's backup as another's",
         [&](const std::string& l, const std::string&) {
             return paths_journal("back", {{l, "y.csv .y.csv.tmp.1.1 .x.csv.tmp.1.1.old\ny.schema.json .y.csv.tmp.1.1.schema -\n"}});
         }, true},
        {"the writer's names, another folder, back", [&](const std::string&, const std::string& d) { return paths_journal("back", {{d, kWriterFiles}}); }, false},
        {"the writer's names, another folder, forward",
         [&](const std::string&, const std::string& d) { return paths_journal("forward", {{d, kWriterFiles}}); }, false},
        {"the writer's names, another folder through a link, back",
         [&](const std::string& l, const std::string&) { return paths_journal("back", {{l + "/toD", kWriterFiles}}); }, false},
        {"the writer's names, another folder by its identity, back",
         [&](const std::string&, const std::string& d) {
             platform::FileIdentity id;
             EXPECT_TRUE(platform::file_identity(d, id));
             return "qor commit 3\nstep planted\nback\noutput " + std::to_string(id.device) + " " + std::to_string(id.index) + " " + d +
                    "\n" + kWriterFiles + "end\n";
         }, false},
        {"one output listed 20,000 times",
         [&](const std::string& l, const std::string&) {
             std::string t = "qor commit 2\nstep planted\nback\n";
             for (int i = 0; i < 20000; ++i) t += "output " + l + "\nx.csv .x.csv.tmp.1.1 -\nx.schema.json .x.csv.tmp.1.1.schema -\n";
             return t + "end\n";
         }, true},
        {"larger than any journal",
         [&](const std::string& l, const std::string&) {
             return paths_journal("back", {{l, "x.csv .x.csv.tmp.1.1 -\nx.schema.json .x.csv.tmp.1.1.schema -\n"}}) +
                    std::string(std::size_t{17} << 20, '#');
         }, true},
        {"a line cut short", [&](const std::string& l, const std::string&) { return "qor commit 2\nstep planted\nback\noutput " + l + "\nx.csv"; }, true},
        {"cut after its direction", [&](const std::string&, const std::string&) { return std::string("qor commit 1\nback"); }, true},
        {"cut after the copy's place", [&](const std::string&, const std::string&) { return std::string("qor commit 4\nstep s\nback\nhere 0"); }, true},
    };
    library("L", "L");
    const std::string l = abs_path(dir_ / "L"), d = abs_path(dir_ / "D");
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "L");
        fs::remove_all(dir_ / "D");
        fs::create_directories(dir_ / "L");
        fs::create_directories(dir_ / "D");
        fs::create_directory_symlink(d, dir_ / "L" / "toD");
        for (const char* folder : {"L", "D"}) {
            const std::string f = folder;
            write_file(f + "/victim.txt", "precious\n");
            write_file(f + "/evil.txt", "EVIL\n");
            write_file(f + "/victim2.txt", "precious too\n");
        }
        write_file("L/x.csv", kData);
        write_file("D/x.csv", "decoy\n");
        write_file("D/x.schema.json", "decoy sidecar\n");
        write_file("D/.x.csv.tmp.1.1.old", "decoy backup\n");
        write_file("D/.x.csv.tmp.1.1.schema.old", "decoy sidecar backup\n");
        // A backup by the writer's pattern: a copy a stray names stays too.
        if (c.warned) write_file("L/.x.csv.tmp.1.1.old", "y's backup\n");
        const std::string text = c.text(l, d);
        write_file("L/.x.csv.commit", text);
        write_file("D/.victim.txt.commit", text);
        Snapshot before_l = snapshot("L");
        before_l.erase(".x.csv.commit");
        const Snapshot before_d = snapshot("D");

        session_->log().clear();
        EXPECT_TRUE(opens("l.x")) << c.what;
        EXPECT_FALSE(logged_error()) << c.what;
        Snapshot after_l = snapshot("L");
        after_l.erase(".x.csv.commit");
        EXPECT_EQ(after_l, before_l) << c.what;
        EXPECT_EQ(snapshot("D"), before_d) << c.what;
        const auto warnings = messages(9030, 1);
        if (c.warned) {
            EXPECT_EQ(warnings.size(), 1u) << c.what;
            if (warnings.empty()) continue;
            EXPECT_EQ(warnings[0].severity, 'W');
            EXPECT_NE(warnings[0].text.find(".x.csv.commit"), std::string::npos) << warnings[0].text;
            EXPECT_NE(warnings[0].text.find(path("L")), std::string::npos) << warnings[0].text;
            EXPECT_NE(warnings[0].text.find("left alone and may be removed"), std::string::npos) << warnings[0].text;
        } else {
            EXPECT_TRUE(warnings.empty()) << c.what;
        }

        // A write of the member replaces the copy with its own.
        session_->log().clear();
        EXPECT_EQ(write_version({"l.x"}, 1), 0) << c.what;
        EXPECT_TRUE(messages(9002, 7).empty()) << c.what;
        EXPECT_FALSE(exists("L/.x.csv.commit")) << c.what;
        EXPECT_EQ(snapshot("D"), before_d) << c.what;
        EXPECT_EQ(read_file("L/victim.txt"), "precious\n") << c.what;
        EXPECT_EQ(read_file("L/evil.txt"), "EVIL\n") << c.what;
        EXPECT_TRUE(opens("l.x")) << c.what;
    }
}

// A copy that is a pipe, a link to a device or a link to a file fails the
// read at once, as a data set's own file would; a write of the member
// replaces it. Run in a child with a timer and (outside the sanitizer build)
// a bound on memory, so that a wait or a huge read ends it.
TEST_F(Journal, ACopyThatIsNoRegularFileFailsTheReadAtOnce) {
    library("L", "L");
    write_file("L/elsewhere.txt", paths_journal("back", {{abs_path(dir_ / "L"), "x.csv .x.csv.tmp.1.1 -\nx.schema.json .x.csv.tmp.1.1.schema -\n"}}));
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> forms = {
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link to a file", [](const fs::path& p) { fs::create_symlink("elsewhere.txt", p); }},
    };
    for (const auto& [what, make] : forms) {
        fs::remove(dir_ / "L" / ".x.csv.commit");
        write_file("L/x.csv", "day,v\n2020-01-01,1\n");
        make(dir_ / "L" / ".x.csv.commit");
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            if (!testsupport::kSanitizedBuild) {
                const rlimit memory{rlim_t{4} << 30, rlim_t{4} << 30};
                ::setrlimit(RLIMIT_AS, &memory);
            }
            session_->log().clear();
            if (opens("l.x")) ::_exit(10);
            const auto refused = messages(9002, 22);
            if (refused.size() != 1 || refused[0].text.find("cannot be read") == std::string::npos ||
                refused[0].text.find(".x.csv.commit") == std::string::npos)
                ::_exit(11);
            if (read_file("L/x.csv") != "day,v\n2020-01-01,1\n") ::_exit(12);
            if (write_version({"l.x"}, 1) != 0) ::_exit(13);
            if (exists("L/.x.csv.commit") || !opens("l.x")) ::_exit(14);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFSIGNALED(status)) << what << ": ended by signal " << WTERMSIG(status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": failed check " << WEXITSTATUS(status);
    }
}

// In a shared folder where only a file's owner may replace or remove it
// (the sticky bit), a copy is followed only where its owner could have done
// what it asks himself: one user's planted copy must not have another
// user's run delete or replace that user's data set. Needs the rights to
// give files to other users.
TEST_F(Journal, InASharedFolderACopyActsOnlyOnFilesItsOwnerCouldReplace) {
    if (::geteuid() != 0) GTEST_SKIP() << "files can be given to other users only by the administrator";
    constexpr uid_t kOwner = 4001, kOther = 4002;
    const std::string kData = "day,v\n2020-01-01,1\n";
    struct Case {
        const char* what;
        bool shared;     // the folder has the sticky bit
        uid_t writer;    // the copy's owner
        bool backup;     // the copy names a backup (its owner's file), else none
        bool followed;   // the copy is acted on
    };
    const Case cases[] = {
        {"another user's copy that removes", true, kOther, false, false},
        {"another user's copy that replaces", true, kOther, true, false},
        {"the data set's owner's copy", true, kOwner, false, true},
        {"another user's copy in a folder without the rule", false, kOther, false, true},
    };
    library("L", "L");
    const std::string l = abs_path(dir_ / "L");
    const auto give = [this](const std::string& file, uid_t uid) { ASSERT_EQ(::lchown(path(file).c_str(), uid, uid), 0) << file; };
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "L");
        fs::create_directories(dir_ / "L");
        ASSERT_EQ(::chmod(path("L").c_str(), c.shared ? 01777 : 0777), 0);
        write_file("L/x.csv", kData);
        give("L/x.csv", kOwner);
        const std::string backup = c.backup ? ".x.csv.tmp.1.1.old" : "-";
        if (c.backup) {
            write_file("L/" + backup, "EVIL\n");
            give("L/" + backup, c.writer);
        }
        write_file("L/.x.csv.commit", paths_journal("back", {{l, "x.csv .x.csv.tmp.1.1 " + backup + "\nx.schema.json .x.csv.tmp.1.1.schema -\n"}}));
        give("L/.x.csv.commit", c.writer);

        session_->log().clear();
        opens("l.x");
        if (c.followed) {
            EXPECT_FALSE(exists("L/.x.csv.commit")) << c.what;
            EXPECT_NE(exists("L/x.csv") ? read_file("L/x.csv") : "", kData) << c.what;
            EXPECT_TRUE(messages(9030, 1).empty()) << c.what;
        } else {
            EXPECT_EQ(read_file("L/x.csv"), kData) << c.what;
            EXPECT_TRUE(exists("L/.x.csv.commit")) << c.what;
            const auto warnings = messages(9030, 1);
            ASSERT_EQ(warnings.size(), 1u) << c.what;
            EXPECT_NE(warnings[0].text.find("shared folder"), std::string::npos) << warnings[0].text;
            EXPECT_FALSE(logged_error()) << c.what;
        }
    }
}


// In a shared folder without the sticky bit, user A (whose files only he
// may read) has a step killed after the first of its outputs was switched
// and before the second. User B then writes another data set there: B
// cannot read A's journal, says so, and removes none of A's files; A's
// next read gets back both previous data sets. Needs the rights to become
// another user.
TEST_F(Journal, AJournalThisRunCannotReadKeepsTheFilesOfItsDataSets) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the administrator can run a process as another user";
    constexpr uid_t kA = 4001, kB = 4002;
    references();
    library("L", "L");
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("L").c_str(), 0777), 0);
    ASSERT_EQ(as_user(kA, 077, [this] { end_before({"l.defs", "l.dummy"}, "replace", "L/dummy.csv"); }), 0);
    ASSERT_TRUE(exists("L/.defs.csv.commit"));
    const Snapshot before = snapshot("L");
    // B's warnings, kept for after the data sets are checked.
    const std::string said = "/tmp/qor-journal-warnings-" + std::to_string(::getpid());
    ASSERT_EQ(as_user(kB, 022, [this, &said] {
                  session_->log().clear();
                  EXPECT_EQ(write_version({"l.other"}, 1), 0);
                  std::ofstream out(said);
                  for (const auto& w : messages(9034, 1)) out << w.text << "\n";
              }),
              0);
    // The data sets first: every file of A's survives B's write, and A's
    // next read gets both previous data sets.
    const Snapshot after = snapshot("L");
    for (const auto& [name, text] : before) {
        const auto it = after.find(name);
        EXPECT_TRUE(it != after.end() && it->second == text) << name << " did not survive B's write";
    }
    // (Ended after its decision: the step goes forward.)
    ASSERT_EQ(as_user(kA, 077, [this] { EXPECT_TRUE(opens("l.defs")); }), 0);
    EXPECT_EQ(pair("L/defs"), new_pair_);
    EXPECT_EQ(pair("L/dummy"), new_pair_);
    EXPECT_FALSE(journal_in("L"));
    // Then what B said: the copy it could not read is named.
    std::ifstream in(said);
    std::stringstream warnings;
    warnings << in.rdbuf();
    fs::remove(said);
    EXPECT_NE(warnings.str().find(".defs.csv.commit"), std::string::npos) << warnings.str();
    EXPECT_EQ(warnings.str().find(".)"), std::string::npos) << warnings.str();
}

// A rename onto the third output's CSV fails (an input/output error).
bool fail_put_back(const char* operation, const std::string& path) {
    return std::string_view(operation) == "replace" && fs::path(path).filename() == "c.csv";
}

// A step ended after two of its three outputs were put in place: a reader
// of the third that cannot put it in place says the reason the system gave
// for it; the next read does.
TEST_F(Journal, ASettleThatCannotPutAnOutputBackSaysWhy) {
    references();
    library("L", "L");
    end_before({"l.a", "l.b", "l.c"}, "replace", "L/c.csv");
    ASSERT_TRUE(journal_in("L"));
    session_->log().clear();
    platform::set_fault_hook(&fail_put_back);
    EXPECT_FALSE(opens("l.c"));
    platform::set_fault_hook(nullptr);
    const auto errors = messages(9021, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("Input/output error"), std::string::npos) << errors[0].text;
    EXPECT_TRUE(opens("l.c"));
    EXPECT_EQ(pair("L/a"), new_pair_);
    EXPECT_EQ(pair("L/b"), new_pair_);
    EXPECT_EQ(pair("L/c"), new_pair_);
}

// A rename onto the third output's CSV fails as on a file another program
// holds open (Windows).
bool busy_put_back(const char* operation, const std::string& path) {
    if (std::string_view(operation) != "replace" || fs::path(path).filename() != "c.csv") return false;
    errno = EBUSY;
    return true;
}

// A settle stopped by a file in use says that the program holding it must
// let go of it, after which any run settles it (not that a run that can
// write to the library does: none can until then); once it lets go, the
// next read puts the output in place.
TEST_F(Journal, ASettleStoppedByAFileInUseSaysThatTheOtherProgramMustLetGo) {
    references();
    library("L", "L");
    end_before({"l.a", "l.b", "l.c"}, "replace", "L/c.csv");
    ASSERT_TRUE(journal_in("L"));
    session_->log().clear();
    platform::set_fault_hook(&busy_put_back);
    EXPECT_FALSE(opens("l.c"));
    platform::set_fault_hook(nullptr);
    const auto errors = messages(9021, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("must let go of it, after which any run settles it"), std::string::npos) << errors[0].text;
    EXPECT_EQ(errors[0].text.find("a run that can write to"), std::string::npos) << errors[0].text;
    EXPECT_TRUE(opens("l.c"));
    EXPECT_EQ(pair("L/a"), new_pair_);
    EXPECT_EQ(pair("L/b"), new_pair_);
    EXPECT_EQ(pair("L/c"), new_pair_);
}

// In a shared folder where only a file's owner may remove it, another
// user's file named as a journal copy cannot be removed by the reader the
// warning speaks to: the warning names its owner and says that only that
// user or an administrator can remove it, and the next write of the data
// set fails with an error that names the file and its owner. Run as a
// second user in a child process (exit codes below).
TEST_F(Journal, AnotherUsersCopyInAStickyFolderIsNamedWithItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user can be taken only by the administrator";
    constexpr uid_t kPlanter = 4201, kReader = 4202;
    library("L", "L");
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("L").c_str(), 01777), 0);
    write_file("L/x.csv", "day,v\n2020-01-01,1\n");
    ASSERT_EQ(::lchown(path("L/x.csv").c_str(), kReader, kReader), 0);
    write_file("L/.x.csv.commit", "planted\n");
    ASSERT_EQ(::lchown(path("L/.x.csv.commit").c_str(), kPlanter, kPlanter), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kReader) != 0 || ::setuid(kReader) != 0) ::_exit(20);
        session_->log().clear();
        if (!opens("l.x")) ::_exit(21);
        const auto warnings = messages(9030, 1);
        const std::string owner = platform::user_name(kPlanter);
        if (warnings.size() != 1 || warnings[0].text.find("belongs to " + owner) == std::string::npos ||
            warnings[0].text.find("only its owner or an administrator can remove it") == std::string::npos ||
            warnings[0].text.find("may be removed") != std::string::npos)
            ::_exit(22);
        session_->log().clear();
        if (write_version({"l.x"}, 2) < 1000) ::_exit(23);
        const auto errors = messages(9002, 7);
        if (errors.size() != 1 || errors[0].text.find(path("L/.x.csv.commit")) == std::string::npos ||
            errors[0].text.find("belongs to " + owner) == std::string::npos ||
            errors[0].text.find("only its owner or an administrator can remove it") == std::string::npos)
            ::_exit(24);
        if (read_file("L/x.csv") != "day,v\n2020-01-01,1\n") ::_exit(25);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "no second user can be taken here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
    EXPECT_EQ(read_file("L/.x.csv.commit"), "planted\n");
}

// The files of a folder given to a user, as if that user's run had written
// them.
void give_all(const fs::path& folder, uid_t uid) {
    for (const auto& e : fs::directory_iterator(folder)) ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0) << e.path();
}

// Every folder sync after the first switch of a commit fails: the step's
// outputs are in place, it ends 0 and says so with 9031/2.
bool g_a_switch_seen = false;
bool fail_syncdir_after_a_switch(const char* operation, const std::string& path) {
    if (std::string_view(operation) == "replace" && path.ends_with(".csv")) g_a_switch_seen = true;
    return g_a_switch_seen && std::string_view(operation) == "syncdir";
}

// The name of the writer's temporary CSV of `member` in `folder`, as its
// backup's name shows it to anyone who may list the folder.
std::string temp_seen(const fs::path& folder, const std::string& member) {
    std::ifstream in(folder / ("." + member + ".csv.commit"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(member + ".csv ", 0) == 0) return line.substr(member.size() + 5, line.find(' ', member.size() + 5) - member.size() - 5);
    return {};
}

// A victim's step writes d.x into a private folder D and l.y into a group
// folder L that a neighbour may write. Whatever the neighbour does in L
// (plants a temporary name, removes the step's copy there, replaces it by
// a file of his own, removes y's temporary files and backups), the
// victim's next read never changes D by it: a step the log called written
// stays written in D, and where L no longer tells which way the step went,
// or can no longer be put in place, the read is refused with what to do,
// and D is left as it is.
TEST_F(Journal, WhatANeighbourDoesInASharedFolderNeverChangesAPrivateOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "files can be given to other users only by the administrator";
    constexpr uid_t kVictim = 4501, kNeighbour = 4502;
    references();
    enum class Step { WrittenFolderNotSynced, EndedInItsCleanUp, EndedBetweenSwitches };
    enum class Neighbour { PlantsATemporaryFile, RemovesTheCopy, ReplacesTheCopy, RemovesTheTemporaryFiles };
    struct Case {
        const char* what;
        Step step;
        bool x_existed;
        Neighbour neighbour;
        const char* d_after;  // "new", "old", or "as it was" (refused)
    };
    const Case cases[] = {
        {"written (9031/2), a temporary name planted", Step::WrittenFolderNotSynced, true, Neighbour::PlantsATemporaryFile, "new"},
        {"written (9031/2), x new, a temporary name planted", Step::WrittenFolderNotSynced, false, Neighbour::PlantsATemporaryFile, "new"},
        {"ended in its clean-up, a temporary name planted", Step::EndedInItsCleanUp, true, Neighbour::PlantsATemporaryFile, "new"},
        {"written (9031/2), the copy in L removed", Step::WrittenFolderNotSynced, true, Neighbour::RemovesTheCopy, "new"},
        {"ended between switches, the copy in L removed", Step::EndedBetweenSwitches, true, Neighbour::RemovesTheCopy, "new"},
        {"ended between switches, the copy in L replaced", Step::EndedBetweenSwitches, true, Neighbour::ReplacesTheCopy, "new"},
        {"ended between switches, y's temporary files and backups removed", Step::EndedBetweenSwitches, true,
         Neighbour::RemovesTheTemporaryFiles, "new, L said"},
    };
    for (const Case& c : cases) {
        for (const char* f : {"L", "D"}) fs::remove_all(dir_ / f);
        library("D", "D");
        library("L", "L");
        switch (c.step) {
            case Step::WrittenFolderNotSynced: {
                ASSERT_EQ(write_version(c.x_existed ? std::vector<std::string>{"d.x", "l.y"} : std::vector<std::string>{"l.y"}, 1), 0);
                g_a_switch_seen = false;
                platform::set_fault_hook(&fail_syncdir_after_a_switch);
                session_->log().clear();
                const int32_t rc = write_version({"d.x", "l.y"}, 2);
                platform::set_fault_hook(nullptr);
                ASSERT_EQ(rc, 0) << c.what;
                ASSERT_FALSE(messages(9031, 2).empty()) << c.what;
                break;
            }
            case Step::EndedInItsCleanUp: end_before({"d.x", "l.y"}, "remove", ".csv.commit"); break;
            case Step::EndedBetweenSwitches: end_before({"d.x", "l.y"}, "replace", "L/y.csv"); break;
        }
        // (Ended in its clean-up, D holds the record that the step went
        // forward there.)
        ASSERT_TRUE(journal_in("D")) << c.what;
        give_all(dir_ / "D", kVictim);
        give_all(dir_ / "L", kVictim);
        ASSERT_EQ(::chown(path("D").c_str(), kVictim, kVictim), 0);
        ASSERT_EQ(::chmod(path("D").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(path("L").c_str(), 0777), 0);
        const auto neighbours = [&](const std::string& name) { ASSERT_EQ(::lchown(path("L/" + name).c_str(), kNeighbour, kNeighbour), 0) << name; };
        switch (c.neighbour) {
            case Neighbour::PlantsATemporaryFile: {
                const std::string temp = temp_seen(dir_ / "L", "y");
                ASSERT_FALSE(temp.empty()) << c.what;
                write_file("L/" + temp, "");
                neighbours(temp);
                break;
            }
            case Neighbour::RemovesTheCopy: ASSERT_TRUE(fs::remove(dir_ / "L/.y.csv.commit")) << c.what; break;
            case Neighbour::ReplacesTheCopy: {
                const std::string bytes = read_file("L/.y.csv.commit");
                ASSERT_TRUE(fs::remove(dir_ / "L/.y.csv.commit"));
                write_file("L/.y.csv.commit", bytes);
                neighbours(".y.csv.commit");
                break;
            }
            case Neighbour::RemovesTheTemporaryFiles:
                for (const auto& [name, text] : snapshot("L"))
                    if (name.rfind(".y.csv.tmp.", 0) == 0) { ASSERT_TRUE(fs::remove(dir_ / "L" / name)) << name; }
                break;
        }
        const Snapshot d_before = snapshot("D");
        session_->log().clear();
        const bool opened = opens("d.x");
        // The data sets first, then what was said.
        const std::string expected = c.d_after;
        if (expected == "as it was") {
            EXPECT_EQ(snapshot("D"), d_before) << c.what;
            EXPECT_FALSE(opened) << c.what;
            ASSERT_EQ(messages(9021, 1).size(), 1u) << c.what;
            const std::string text = messages(9021, 1)[0].text;
            EXPECT_NE(text.find("no file was changed"), std::string::npos) << text;
            EXPECT_NE(text.find(abs_path(dir_ / "L")), std::string::npos) << text;
            EXPECT_NE(text.find("by hand"), std::string::npos) << text;
            // A writer into D is refused for the same reason.
            session_->log().clear();
            EXPECT_GE(write_version({"d.x"}, 1), 1000) << c.what;
            EXPECT_EQ(snapshot("D"), d_before) << c.what;
        } else if (expected == "new, L said") {
            // D stays new, but the step is mixed for good (y cannot be put
            // in place): the read fails, naming the file gone in L.
            EXPECT_EQ(pair("D/x"), new_pair_) << c.what;
            EXPECT_FALSE(opened) << c.what;
            ASSERT_EQ(messages(9021, 1).size(), 1u) << c.what;
            EXPECT_NE(messages(9021, 1)[0].text.find(abs_path(dir_ / "L") + "/y."), std::string::npos) << messages(9021, 1)[0].text;
        } else {
            EXPECT_EQ(pair("D/x"), expected == "new" ? new_pair_ : old_pair_) << c.what;
            EXPECT_TRUE(opened) << c.what;
            EXPECT_FALSE(logged_error()) << c.what;
        }
    }
}

// Takes, as printed, the way by hand an error offers to keep the step's new
// data sets ("copy C to R in DIR as its owner") or the previous ones
// ("write the line "L" to a new file R in DIR as its owner"); false where
// it offers no such way.
bool take_way(const std::string& said, bool keep_new) {
    static const std::regex copy(R"(copy (\S+) to (\S+) in (\S+) as its owner)");
    static const std::regex line(R"~(write the line "([^"]+)" to a new file (\S+) in (\S+) as its owner)~");
    std::smatch m;
    if (!std::regex_search(said, m, keep_new ? copy : line)) return false;
    const fs::path dir = m[3].str();
    if (keep_new) {
        std::error_code ec;
        return fs::copy_file(dir / m[1].str(), dir / m[2].str(), ec) && !ec;
    }
    if (fs::exists(dir / m[2].str())) return false;
    std::ofstream out(dir / m[2].str());
    out << m[1].str() << "\n";
    return static_cast<bool>(out);
}

// A step of la.x and lb.z, its home LA (LB is a folder any user may write)
// then out of reach. Where LB cannot tell how the step ends, its read is
// refused, offering the ways by hand. A way taken in LB that agrees with
// what the home holds is LA's way too once LA is back: before the step's
// decision, either way; after it, keeping the new data sets. Once LB's
// output is in place (the step said it wrote them, 9031/2), LB is read as
// it is, and LA, back, is put in place. Every folder ends on one step, and
// no copy of the journal is left. A way that disagrees with the home (the
// previous data sets kept by hand after the step's decision) decides
// nothing: once LA is back, every read of either folder is refused, naming
// both records, and no file changes.
TEST_F(Journal, AWayTakenByHandWhileTheHomeIsAwayIsFollowedWhenItComesBack) {
    references();
    enum class Ended { BeforeItsDecision, BeforeLBsOutput, WrittenFolderNotSynced };
    struct Case {
        const char* what;
        Ended ended;
        bool keep_new;  // the way taken (none where LB is read as it is)
        bool disagrees = false;  // the way taken is not the home's
    };
    const Case cases[] = {
        {"ended before its decision, the new data sets kept by hand", Ended::BeforeItsDecision, true},
        {"ended before its decision, the previous ones kept by hand", Ended::BeforeItsDecision, false},
        {"ended before LB's output went in, the new data sets kept by hand", Ended::BeforeLBsOutput, true},
        {"written (9031/2)", Ended::WrittenFolderNotSynced, true},
        {"ended before LB's output went in, the previous ones kept by hand", Ended::BeforeLBsOutput, false, true},
    };
    const std::vector<std::string> names = {"la.x", "lb.z"};
    for (const Case& c : cases) {
        for (const char* f : {"LA", "LB", "away"}) fs::remove_all(dir_ / f);
        library("LA", "LA");
        library("LB", "LB");
        ASSERT_EQ(::chmod(path("LB").c_str(), 0777), 0);
        switch (c.ended) {
            case Ended::BeforeItsDecision:
                end_before_first(names, "the record", [](const std::string&, const std::string& p) {
                    return fs::path(p).filename().string().rfind(".qor.step.", 0) == 0;
                });
                break;
            case Ended::BeforeLBsOutput: end_before(names, "replace", "LB/z.csv"); break;
            case Ended::WrittenFolderNotSynced: {
                ASSERT_EQ(write_version(names, 1), 0);
                g_a_switch_seen = false;
                platform::set_fault_hook(&fail_syncdir_after_a_switch);
                session_->log().clear();
                const int32_t rc = write_version(names, 2);
                platform::set_fault_hook(nullptr);
                ASSERT_EQ(rc, 0) << c.what;
                ASSERT_FALSE(messages(9031, 2).empty()) << c.what;
                break;
            }
        }
        ASSERT_TRUE(journal_in("LA") && journal_in("LB")) << c.what;
        fs::rename(dir_ / "LA", dir_ / "away");
        const std::string expected = c.keep_new ? new_pair_ : old_pair_;
        session_->log().clear();
        if (c.ended == Ended::WrittenFolderNotSynced) {
            EXPECT_TRUE(opens("lb.z")) << c.what << ": " << errors_said();
        } else {
            const Snapshot before = snapshot("LB");
            EXPECT_FALSE(opens("lb.z")) << c.what;
            const std::string said = errors_said();
            EXPECT_NE(said.find("cannot be reached"), std::string::npos) << c.what << ": " << said;
            EXPECT_EQ(snapshot("LB"), before) << c.what;
            ASSERT_TRUE(take_way(said, c.keep_new)) << c.what << ": " << said;
            session_->log().clear();
            EXPECT_TRUE(opens("lb.z")) << c.what << ": " << errors_said();
        }
        EXPECT_EQ(pair("LB/z"), expected) << c.what;
        fs::rename(dir_ / "away", dir_ / "LA");
        if (c.disagrees) {
            std::string record;
            for (const auto& [name, text] : snapshot("LA"))
                if (name.rfind(".qor.step.", 0) == 0) record = name;
            ASSERT_FALSE(record.empty()) << c.what << ": the home holds no record";
            const Snapshot la = snapshot("LA"), lb = snapshot("LB");
            for (const char* name : {"la.x", "lb.z"}) {
                session_->log().clear();
                EXPECT_FALSE(opens(name)) << c.what << ": " << name;
                const std::string said = errors_said();
                EXPECT_NE(said.find("disagree"), std::string::npos) << c.what << ": " << name << ": " << said;
                for (const char* folder : {"LA", "LB"})
                    EXPECT_NE(said.find(abs_path(dir_ / folder / record)), std::string::npos) << c.what << ": " << name << ": " << said;
                EXPECT_EQ(snapshot("LA"), la) << c.what << ": " << name;
                EXPECT_EQ(snapshot("LB"), lb) << c.what << ": " << name;
            }
            EXPECT_EQ(pair("LA/x"), new_pair_) << c.what;
            EXPECT_EQ(pair("LB/z"), old_pair_) << c.what;
            continue;
        }
        session_->log().clear();
        EXPECT_TRUE(opens("la.x")) << c.what;
        EXPECT_TRUE(opens("lb.z")) << c.what;
        EXPECT_FALSE(logged_error()) << c.what << ": " << errors_said();
        EXPECT_EQ(pair("LA/x"), expected) << c.what;
        EXPECT_EQ(pair("LB/z"), expected) << c.what;
        EXPECT_FALSE(journal_in("LA")) << c.what;
        EXPECT_FALSE(journal_in("LB")) << c.what;
    }
}

// The file operations of a read, which ends (as a kill would) at the
// `g_read_end_at`th of them in a child process.
int g_read_end_at = 0;
bool end_read_here(const char*, const std::string&) {
    static int operations = 0;
    if (++operations == g_read_end_at) ::_exit(0);
    return false;
}

// A step of la.x and lb.z, its home LA (LB a folder any user may write),
// ended before its decision: at each operation of its prepare (its outputs
// listed with LA's last), or once prepared with its settle back by a read
// of la.x ended at each operation (LA's listed first). LA is then out of
// reach; where LB's read is refused, the new data sets are kept by hand in
// LB. Once LA is back, its read, the first of the step's folders after the
// way, ends on LB's step or is refused: LA never reads its previous data
// set while LB holds the new one.
TEST_F(Journal, TheHomeBackIsReadOnTheStepOfAWayTakenByHandBeforeItsDecision) {
    references();
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool settle_ended;  // the writer ended just before its record, the read that settles it at each operation
    };
    const Case cases[] = {
        {"the step ended in its prepare", {"lb.z", "la.x"}, false},
        {"its settle back ended", {"la.x", "lb.z"}, true},
    };
    for (const Case& c : cases) {
        const auto fresh = [&] {
            for (const char* f : {"LA", "LB", "away"}) fs::remove_all(dir_ / f);
            library("LA", "LA");
            library("LB", "LB");
            return ::chmod(path("LB").c_str(), 0777) == 0 && write_version(c.names, 1) == 0;
        };
        ASSERT_TRUE(fresh()) << c.what;
        g_seen.clear();
        platform::set_fault_hook(&record);
        ASSERT_EQ(write_version(c.names, 2), 0) << c.what;
        platform::set_fault_hook(nullptr);
        int decision = 0;
        for (std::size_t i = 0; i < g_seen.size() && decision == 0; ++i)
            if (fs::path(g_seen[i].second).filename().string().rfind(".qor.step.", 0) == 0) decision = static_cast<int>(i) + 1;
        ASSERT_GT(decision, 0) << c.what << ": the commit makes no record";
        std::vector<std::pair<std::string, std::string>> operations(g_seen.begin(), g_seen.begin() + decision);
        if (c.settle_ended) {
            ASSERT_TRUE(fresh()) << c.what;
            ASSERT_TRUE(write_version_ended_at(c.names, decision, 20)) << c.what;
            g_seen.clear();
            platform::set_fault_hook(&record);
            EXPECT_TRUE(opens("la.x")) << c.what << ": " << errors_said();
            platform::set_fault_hook(nullptr);
            operations = g_seen;
        }
        int ways = 0;
        for (std::size_t at = 1; at <= operations.size(); ++at) {
            const std::string where = std::string(c.what) + " before operation " + std::to_string(at) + " (" + operations[at - 1].first +
                                      " " + fs::path(operations[at - 1].second).filename().string() + ")";
            ASSERT_TRUE(fresh()) << where;
            if (c.settle_ended) {
                ASSERT_TRUE(write_version_ended_at(c.names, decision, 20)) << where;
                const pid_t child = ::fork();
                if (child == 0) {
                    g_read_end_at = static_cast<int>(at);
                    platform::set_fault_hook(&end_read_here);
                    opens("la.x");
                    ::_exit(3);
                }
                int status = 0;
                ASSERT_TRUE(::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << where << ": the read did not end where it was meant to";
            } else {
                ASSERT_TRUE(write_version_ended_at(c.names, static_cast<int>(at), 20)) << where;
            }
            fs::rename(dir_ / "LA", dir_ / "away");
            session_->log().clear();
            if (!opens("lb.z")) {
                const std::string said = errors_said();
                ASSERT_TRUE(take_way(said, true)) << where << ": " << said;
                ++ways;
                session_->log().clear();
                EXPECT_TRUE(opens("lb.z")) << where << ": " << errors_said();
            }
            const std::string lb = pair("LB/z");
            EXPECT_TRUE(lb == old_pair_ || lb == new_pair_) << where;
            fs::rename(dir_ / "away", dir_ / "LA");
            session_->log().clear();
            if (opens("la.x")) {
                EXPECT_EQ(pair("LA/x") == new_pair_, lb == new_pair_) << where << ": LA read apart from LB";
                EXPECT_EQ(pair("LB/z"), lb) << where;
            } else {
                EXPECT_NE(errors_said(), "") << where;
            }
        }
        EXPECT_GT(ways, 0) << c.what << ": no operation left LB to be decided by hand";
    }
}

// Another user's step of l1.a and l2.b, ended before its decision or after
// it (between the renames of its outputs). The administrator's run that
// meets it settles it as that user's, by his copies and his record: back
// or forward in both folders, every file left there still his (the data
// sets' files the ones he made), and nothing of the journal left.
TEST_F(Journal, AnAdministratorsSettleOfAnotherUsersStepLeavesItHis) {
    if (::geteuid() != 0) GTEST_SKIP() << "files can be given to other users only by the administrator";
    constexpr uid_t kUser = 4301;
    references();
    for (const bool decided : {false, true}) {
        for (const char* f : {"L1", "L2"}) fs::remove_all(dir_ / f);
        library("L1", "L1");
        library("L2", "L2");
        if (decided) {
            end_before({"l1.a", "l2.b"}, "replace", "L2/b.csv");
        } else {
            end_before_first({"l1.a", "l2.b"}, "the record", [](const std::string&, const std::string& p) {
                return fs::path(p).filename().string().rfind(".qor.step.", 0) == 0;
            });
        }
        for (const char* f : {"L1", "L2"}) {
            give_all(dir_ / f, kUser);
            ASSERT_EQ(::chown(path(f).c_str(), kUser, kUser), 0);
        }
        session_->log().clear();
        EXPECT_TRUE(opens("l1.a")) << decided;
        EXPECT_FALSE(logged_error()) << decided << ": " << errors_said();
        const std::string expected = decided ? new_pair_ : old_pair_;
        EXPECT_EQ(pair("L1/a"), expected) << decided;
        EXPECT_EQ(pair("L2/b"), expected) << decided;
        for (const char* f : {"L1", "L2"}) {
            for (const auto& [name, text] : snapshot(f)) {
                EXPECT_TRUE(name == "a.csv" || name == "a.schema.json" || name == "b.csv" || name == "b.schema.json")
                    << decided << ": " << f << "/" << name << " left";
                struct stat st {};
                ASSERT_EQ(::lstat(path(std::string(f) + "/" + name).c_str(), &st), 0) << name;
                EXPECT_EQ(st.st_uid, kUser) << decided << ": " << f << "/" << name;
            }
        }
    }
}

// A step's journal copies are readable by their owner alone and name the
// step by 128 random bits (32 hexadecimal digits), another for each step,
// so that no one who cannot read a copy can write one of its step.
TEST_F(Journal, AJournalsCopiesAreTheirOwnersAloneAndNameTheStepByARandomId) {
    library("LIB", "lib");
    std::vector<std::string> steps;
    for (int round = 0; round < 2; ++round) {
        end_before({"lib.defs", "lib.dummy"}, "replace", "lib/dummy.csv");
        std::string step;
        for (const char* copy : {"lib/.defs.csv.commit", "lib/.dummy.csv.commit"}) {
            struct stat st {};
            ASSERT_EQ(::lstat(path(copy).c_str(), &st), 0) << copy;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << copy;
            std::istringstream in(read_file(copy));
            std::string format, line;
            std::getline(in, format);
            std::getline(in, line);
            EXPECT_EQ(format, "qor commit 6");
            ASSERT_EQ(line.rfind("step ", 0), 0u) << line;
            line = line.substr(5);
            EXPECT_EQ(line.size(), 32u) << line;
            EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), std::string::npos) << line;
            if (!step.empty()) { EXPECT_EQ(line, step); }
            step = line;
        }
        steps.push_back(step);
        EXPECT_TRUE(opens("lib.defs"));
    }
    EXPECT_NE(steps[0], steps[1]);
}

// Two outputs in one library, the step ended before the rename onto the
// second's CSV (after its decision); the folder then copied (a backup, a
// copy of a project) and read from the copy: the copy gets the new pair of
// both, the original is not touched, and the copy can be written again.
TEST_F(Journal, ACopiedFolderIsSettledWithinItselfAndTheOriginalIsNotTouched) {
    references();
    library("LIB", "lib");
    end_before({"lib.defs", "lib.dummy"}, "replace", "lib/dummy.csv");
    ASSERT_TRUE(journal_in("lib"));
    const Snapshot original = snapshot("lib");
    fs::copy(dir_ / "lib", dir_ / "copy", fs::copy_options::recursive);
    session_->libraries["C"] = path("copy");
    session_->log().clear();
    EXPECT_TRUE(opens("c.dummy"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(snapshot("lib"), original);
    EXPECT_EQ(pair("copy/defs"), new_pair_);
    EXPECT_EQ(pair("copy/dummy"), new_pair_);
    EXPECT_FALSE(journal_in("copy"));
    EXPECT_TRUE(opens("c.defs"));
    EXPECT_EQ(write_version({"c.defs", "c.dummy"}, 2), 0);
    EXPECT_TRUE(messages(9002, 7).empty());
    EXPECT_EQ(pair("copy/defs"), new_pair_);
    EXPECT_EQ(snapshot("lib"), original);
    // The original, read after, is settled as itself.
    EXPECT_TRUE(opens("lib.defs"));
    EXPECT_EQ(pair("lib/defs"), new_pair_);
    EXPECT_EQ(pair("lib/dummy"), new_pair_);
}

// The same step, its folder moved (renamed): it is found and settled as
// itself under its new name.
TEST_F(Journal, AMovedFolderIsSettledAsItself) {
    references();
    library("LIB", "lib");
    end_before({"lib.defs", "lib.dummy"}, "replace", "lib/dummy.csv");
    fs::rename(dir_ / "lib", dir_ / "moved");
    session_->libraries["M"] = path("moved");
    session_->log().clear();
    EXPECT_TRUE(opens("m.defs"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(pair("moved/defs"), new_pair_);
    EXPECT_EQ(pair("moved/dummy"), new_pair_);
    EXPECT_FALSE(journal_in("moved"));
    EXPECT_EQ(snapshot("moved").size(), 4u);
}

// A library mounted again on another device number (a removable disk
// plugged in again, a share after a reboot) is itself: the same name and
// the same inode. The journal's copies as they were before the remount
// name each library by the device it had then; the step, ended between the
// renames of its two outputs (after its decision), is settled in both, all new, as it would be
// had nothing changed. A copy elsewhere that names the library so (another
// folder, its inode another) is still a copy.
TEST_F(Journal, ALibraryMountedAgainOnAnotherDeviceIsItself) {
    references();
    library("L1", "L1");
    library("L2", "L2");
    end_before({"l1.a", "l2.b"}, "replace", "L2/b.csv");
    // The copies as a journal written before the remount holds them.
    for (const char* folder : {"L1", "L2"}) {
        rewrite_copies(folder, [](std::string& line) {
            if (line.rfind("folder ", 0) == 0) {
                std::istringstream words(line.substr(7));
                uint64_t device = 0;
                std::string rest;
                words >> device;
                std::getline(words, rest);
                line = "folder " + std::to_string(device + 1) + rest;
            }
            return true;
        });
    }
    fs::copy(dir_ / "L1", dir_ / "C1", fs::copy_options::recursive);
    session_->libraries["C1"] = path("C1");
    session_->log().clear();
    EXPECT_TRUE(opens("l1.a"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(pair("L1/a"), new_pair_);
    EXPECT_EQ(pair("L2/b"), new_pair_);
    EXPECT_FALSE(journal_in("L1"));
    EXPECT_FALSE(journal_in("L2"));
    // The copy made before settles within itself: its output was in place.
    session_->log().clear();
    EXPECT_TRUE(opens("c1.a"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(pair("C1/a"), new_pair_);
}

// Attaches the file `image` to a free loop device; the device's path, or
// empty where none can be had.
std::string attach_loop(const std::string& image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return {};
    const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
    ::close(control);
    if (n < 0) return {};
    const std::string device = "/dev/loop" + std::to_string(n);
    const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    const bool ok = loop >= 0 && file >= 0 && ::ioctl(loop, LOOP_SET_FD, file) == 0;
    if (file >= 0) ::close(file);
    if (loop >= 0) ::close(loop);
    return ok ? device : std::string();
}

void detach_loop(const std::string& device) {
    const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) return;
    ::ioctl(loop, LOOP_CLR_FD, 0);
    ::close(loop);
}

// The same on a real disk: a library on a file system in an image, the
// step ended between the switches of its outputs (the second in a folder
// beside it), the disk unmounted and mounted again through another loop
// device, so that its device number changes. The step is settled in both
// libraries as itself. Needs the administrator, loop devices and
// mkfs.ext2; skipped where any is missing. Run in a child with a mount
// namespace of its own (exit codes below).
TEST_F(Journal, ALibraryOnADiskMountedAgainThroughAnotherLoopDeviceIsItself) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the administrator may mount a disk";
    constexpr int kCannot = 77;
    constexpr int64_t kImageBytes = int64_t{8} << 20;
    const std::string image = path("disk.img");
    std::ofstream(image).close();
    fs::resize_file(image, kImageBytes);
    if (std::system(("mkfs.ext2 -q -F " + image + " >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "mkfs.ext2 cannot make a file system here";
    references();
    library("L2", "L2");
    fs::create_directories(dir_ / "disk");
    const std::string disk = path("disk");
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kCannot);
        const std::string first = attach_loop(image);
        if (first.empty()) ::_exit(kCannot);
        if (::mount(first.c_str(), disk.c_str(), "ext2", 0, nullptr) != 0) {
            detach_loop(first);
            ::_exit(kCannot);
        }
        fs::create_directories(dir_ / "disk" / "L1");
        session_->libraries["L1"] = path("disk/L1");
        platform::FileIdentity before, after;
        platform::file_identity(path("disk/L1"), before);
        end_before({"l1.a", "l2.b"}, "replace", "L2/b.csv");
        const bool pending = journal_in("disk/L1") && journal_in("L2");
        ::umount(disk.c_str());
        const std::string second = attach_loop(image);
        detach_loop(first);
        if (second.empty() || ::mount(second.c_str(), disk.c_str(), "ext2", 0, nullptr) != 0) {
            if (!second.empty()) detach_loop(second);
            ::_exit(kCannot);
        }
        platform::file_identity(path("disk/L1"), after);
        int status = 0;
        if (!pending) status = 10;
        else if (after.device == before.device || after.index != before.index) status = kCannot;
        else {
            session_->log().clear();
            if (!opens("l1.a") || logged_error()) status = 11;
            else if (pair("disk/L1/a") != new_pair_ || pair("L2/b") != new_pair_) status = 12;
            else if (journal_in("disk/L1") || journal_in("L2")) status = 13;
        }
        ::umount(disk.c_str());
        detach_loop(second);
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == kCannot) GTEST_SKIP() << "no disk can be mounted again on another loop device here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
}

// The same step with its second library moved: found by its identity, the
// step is settled in all three.
TEST_F(Journal, AStepWithAMovedLibraryIsSettledInAllItsLibraries) {
    references();
    library("L1", "L1");
    library("L2", "L2");
    library("L3", "L3");
    end_before({"l1.a", "l2.b", "l3.c"}, "replace", "L2/b.schema.json");
    fs::rename(dir_ / "L2", dir_ / "M2");
    session_->libraries["M2"] = path("M2");
    session_->log().clear();
    EXPECT_TRUE(opens("m2.b"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(pair("L1/a"), new_pair_);
    EXPECT_EQ(pair("M2/b"), new_pair_);
    EXPECT_EQ(pair("L3/c"), new_pair_);
    for (const char* f : {"L1", "M2", "L3"}) EXPECT_FALSE(journal_in(f)) << f;
}

// A step ended before its last output went in (after its decision), that
// output's library then out of reach (moved away, or its name another
// folder now); it is a folder others may write, so not the step's home.
// The other folders settle as the home decided; the one out of reach
// follows once it is back.
TEST_F(Journal, WhileALibraryOfTheStepCannotBeReachedNoOutputOfItIsRead) {
    references();
    for (const bool other_folder_there : {false, true}) {
        for (const char* f : {"L1", "L2", "L3", "away"}) fs::remove_all(dir_ / f);
        library("L1", "L1");
        library("L2", "L2");
        library("L3", "L3");
        ASSERT_EQ(::chmod(path("L3").c_str(), 0777), 0);
        end_before({"l1.a", "l2.b", "l3.c"}, "replace", "L3/c.csv");
        fs::rename(dir_ / "L3", dir_ / "away");
        if (other_folder_there) fs::create_directories(dir_ / "L3");
        for (const char* name : {"l1.a", "l2.b"}) {
            session_->log().clear();
            EXPECT_TRUE(opens(name)) << name;
            EXPECT_FALSE(logged_error()) << name;
        }
        EXPECT_EQ(pair("L1/a"), new_pair_);
        EXPECT_EQ(pair("L2/b"), new_pair_);
        EXPECT_EQ(write_version({"l1.z"}, 1), 0);
        fs::remove_all(dir_ / "L3");
        fs::rename(dir_ / "away", dir_ / "L3");
        session_->log().clear();
        EXPECT_TRUE(opens("l3.c")) << other_folder_there;
        EXPECT_FALSE(logged_error());
        EXPECT_EQ(pair("L3/c"), new_pair_);
        for (const char* f : {"L1", "L2", "L3"}) EXPECT_FALSE(journal_in(f)) << f;
    }
}

}  // namespace
}  // namespace qor::kernel::testing
