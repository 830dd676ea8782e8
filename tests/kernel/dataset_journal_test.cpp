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
        ASSERT_EQ(write_version(names, 1), 0);
        g_seen.clear();
        platform::set_fault_hook(&record);
        const int32_t rc = write_version(names, 2);
        platform::set_fault_hook(nullptr);
        ASSERT_EQ(rc, 0);
        int at = 0;
        for (std::size_t i = 0; i < g_seen.size() && at == 0; ++i) {
            const std::string& p = g_seen[i].second;
            if (g_seen[i].first == operation && p.size() >= target.size() && p.compare(p.size() - target.size(), target.size(), target) == 0)
                at = static_cast<int>(i) + 1;
        }
        ASSERT_GT(at, 0) << operation << " " << target << " is no operation of the commit";
        ASSERT_EQ(write_version(names, 1), 0);
        ASSERT_TRUE(write_version_ended_at(names, at, 20)) << "the step did not end where it was meant to";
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

// The second folder sync of a commit into one library (the one after the
// switches) fails: the step's outputs are in place and its journal is kept
// (9031/2).
int g_syncdirs_seen = 0;
bool fail_second_syncdir(const char* operation, const std::string&) {
    return std::string_view(operation) == "syncdir" && ++g_syncdirs_seen == 2;
}

// A copy planted by another user that borrows the step line of a victim's
// unsettled commit, lists the victim's output in the victim's folder D with
// names and a direction of the planter's choosing, and is read by a run
// that settles what it finds: D is not touched, a warning says so, and the
// victim's step, settled by its own journal, is whole.
TEST_F(Journal, ACopyThatBorrowsAStepLineSpeaksForNobody) {
    GTEST_SKIP() << "its borrowed copies are format-5 journals; a copy of today's counts only with its owner's record";
    if (::geteuid() != 0) GTEST_SKIP() << "files can be given to other users only by the administrator";
    constexpr uid_t kVictim = 4101, kPlanter = 4102;
    references();
    enum class Victim { KilledBetweenOutputs, KilledBeforeSwitches, FinishedWithJournalKept };
    enum class Shared { GroupWritable, Sticky, SameStickyFolder };
    enum class Names { DeleteNew, RealNamesForward, RealNamesBack };
    struct Case {
        const char* what;
        Victim victim;
        Names names;
        Shared shared;
        bool format_2;  // the victim's journal as the earlier version wrote it
    };
    const Case cases[] = {
        {"delete x, group-writable L", Victim::KilledBeforeSwitches, Names::DeleteNew, Shared::GroupWritable, false},
        {"delete x, sticky L", Victim::KilledBeforeSwitches, Names::DeleteNew, Shared::Sticky, false},
        {"delete x, format 2", Victim::KilledBeforeSwitches, Names::DeleteNew, Shared::GroupWritable, true},
        {"remove the real journal of x", Victim::KilledBetweenOutputs, Names::RealNamesForward, Shared::GroupWritable, false},
        {"remove the real journal of x, L = D sticky", Victim::KilledBetweenOutputs, Names::RealNamesForward, Shared::SameStickyFolder, false},
        {"remove the real journal of x, format 2", Victim::KilledBetweenOutputs, Names::RealNamesForward, Shared::Sticky, true},
        {"x of a finished step back", Victim::FinishedWithJournalKept, Names::RealNamesBack, Shared::GroupWritable, false},
        {"x of a finished step back, L = D sticky", Victim::FinishedWithJournalKept, Names::RealNamesBack, Shared::SameStickyFolder, false},
        {"x of a finished step back, format 2", Victim::FinishedWithJournalKept, Names::RealNamesBack, Shared::Sticky, true},
    };
    for (const Case& c : cases) {
        for (const char* f : {"L", "D"}) fs::remove_all(dir_ / f);
        library("D", "D");
        const bool same = c.shared == Shared::SameStickyFolder;
        if (!same) library("L", "L");
        const std::string l = same ? "D" : "L";
        const std::string d_dir = abs_path(dir_ / "D"), l_dir = abs_path(dir_ / l);
        // The victim's step of d.x and d.y.
        switch (c.victim) {
            case Victim::KilledBeforeSwitches: end_before({"d.x", "d.y"}, "replace", "D/x.csv"); break;
            case Victim::KilledBetweenOutputs: end_before({"d.x", "d.y"}, "replace", "D/y.csv"); break;
            case Victim::FinishedWithJournalKept: {
                ASSERT_EQ(write_version({"d.x", "d.y"}, 1), 0);
                g_syncdirs_seen = 0;
                platform::set_fault_hook(&fail_second_syncdir);
                session_->log().clear();
                const int32_t rc = write_version({"d.x", "d.y"}, 2);
                platform::set_fault_hook(nullptr);
                ASSERT_EQ(rc, 0) << c.what;
                ASSERT_EQ(messages(9031, 2).size(), 1u) << c.what;
                break;
            }
        }
        ASSERT_TRUE(journal_in("D")) << c.what;
        const std::string victim_copy = read_file("D/.x.csv.commit");
        std::istringstream lines(victim_copy);
        std::string format, step;
        std::getline(lines, format);
        std::getline(lines, step);
        // The victim's x as its journal names it, and the names of the files.
        std::string x_lines;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("x.csv ", 0) == 0 || line.rfind("x.schema.json ", 0) == 0) x_lines += line + "\n";
        ASSERT_FALSE(x_lines.empty()) << victim_copy;
        if (c.format_2) {
            format = "qor commit 2";
            rewrite_copies("D", [&](std::string& line) {
                if (line.rfind("qor commit", 0) == 0) line = format;
                if (line.rfind("output ", 0) == 0) line = "output " + d_dir;
                return line.rfind("here ", 0) != 0;
            });
        }
        give_all(dir_ / "D", kVictim);
        ASSERT_EQ(::chmod(path("D").c_str(), same ? 01777 : 0700), 0);
        ASSERT_EQ(::chown(path("D").c_str(), same ? 0 : kVictim, same ? 0 : kVictim), 0);
        if (!same) { ASSERT_EQ(::chmod(path("L").c_str(), c.shared == Shared::Sticky ? 01777 : 0775), 0); }

        // The planted copy: its own member z in L, and the victim's x in D.
        const auto output_line = [&](const std::string& dir) {
            if (format == "qor commit 2") return "output " + dir + "\n";
            platform::FileIdentity id;
            EXPECT_TRUE(platform::file_identity(dir, id));
            return "output " + std::to_string(id.device) + " " + std::to_string(id.index) + " " + dir + "\n";
        };
        std::string text = format + "\n" + step + "\n" + (c.names == Names::RealNamesForward ? "forward" : "back") + "\n";
        if (format == "qor commit 5") text += "here 0\n";
        text += output_line(l_dir) + "z.csv .z.csv.tmp.9.9 -\nz.schema.json .z.csv.tmp.9.9.schema -\n";
        text += output_line(d_dir);
        text += c.names == Names::DeleteNew ? "x.csv .x.csv.tmp.9.8 -\nx.schema.json .x.csv.tmp.9.8.schema -\n" : x_lines;
        text += "end\n";
        write_file(l + "/z.csv", "day,v\n2020-01-01,1\n");
        write_file(l + "/.z.csv.commit", text);
        ASSERT_EQ(::lchown(path(l + "/.z.csv.commit").c_str(), kPlanter, kPlanter), 0);
        ASSERT_EQ(::lchown(path(l + "/z.csv").c_str(), kPlanter, kPlanter), 0);

        Snapshot victim = snapshot("D");
        victim.erase(".z.csv.commit");
        victim.erase("z.csv");
        // (The planter's own z goes as his copy says.)
        session_->log().clear();
        opens(same ? "d.z" : "l.z");
        Snapshot after = snapshot("D");
        after.erase(".z.csv.commit");
        after.erase("z.csv");
        EXPECT_EQ(after, victim) << c.what;
        const auto warnings = messages(9030, 3);
        EXPECT_EQ(warnings.size(), 1u) << c.what;
        for (const auto& w : warnings) {
            EXPECT_EQ(w.severity, 'W');
            EXPECT_NE(w.text.find(".x.csv.commit"), std::string::npos) << w.text;
            EXPECT_NE(w.text.find("another user"), std::string::npos) << w.text;
            // The planted copy is the one that borrows, named with its owner.
            EXPECT_EQ(w.text.rfind("The file .z.csv.commit in the folder ", 0), 0u) << w.text;
            EXPECT_NE(w.text.find("it belongs to " + platform::user_name(kPlanter)), std::string::npos) << w.text;
        }
        // The victim's own run settles its step: one step's data sets.
        session_->log().clear();
        EXPECT_TRUE(opens("d.x")) << c.what;
        EXPECT_TRUE(opens("d.y")) << c.what;
        EXPECT_FALSE(logged_error()) << c.what;
        const std::string x = pair("D/x"), y = pair("D/y");
        const std::string expected = c.victim == Victim::KilledBeforeSwitches || c.victim == Victim::KilledBetweenOutputs ? old_pair_ : new_pair_;
        EXPECT_EQ(x, expected) << c.what;
        EXPECT_EQ(y, expected) << c.what;
    }
}

// What a message tells the user to do in a folder: files to rename (from,
// to) and files to remove, in order, from a text such as "rename p to q and
// r to s, remove t, then remove u and v".
struct Instruction {
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> removes;
};

Instruction instruction_of(const std::string& text) {
    Instruction in;
    std::istringstream words(text);
    std::string word, verb, from;
    bool to = false;
    for (std::string w; words >> w;) {
        while (!w.empty() && (w.back() == ',' || w.back() == '.' || w.back() == ';')) w.pop_back();
        if (w == "rename" || w == "remove") {
            verb = w;
        } else if (w == "then" || w == "and") {
        } else if (w == "to" && verb == "rename") {
            to = true;
        } else if (verb == "rename" && to) {
            in.renames.emplace_back(from, w);
            to = false;
        } else if (verb == "rename") {
            from = w;
        } else if (verb == "remove") {
            in.removes.push_back(w);
        }
    }
    return in;
}

// Does what an instruction says in `folder`; false where a file it names is
// not there.
bool follow_instruction(const fs::path& folder, const Instruction& in, std::string& why) {
    for (const auto& [from, to] : in.renames) {
        if (!fs::exists(folder / from)) {
            why = "no " + from + " to rename";
            return false;
        }
        // As mv does, a rename onto another name of the same file is refused.
        if (fs::exists(folder / to) && fs::equivalent(folder / from, folder / to)) {
            why = from + " and " + to + " are the same file";
            return false;
        }
        fs::rename(folder / from, folder / to);
    }
    for (const std::string& name : in.removes) {
        if (!fs::remove(folder / name)) {
            why = "no " + name + " to remove";
            return false;
        }
    }
    return true;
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

// A step of a.x (library LA) and b.z (library LB), LA then out of reach.
// The way by hand that the refusal offers in LB is only one that LA,
// brought back, cannot contradict, and once followed it is LA's way too:
// back where LB's output was not switched, forward (never back) for a step
// the log called written.
TEST_F(Journal, AWayTakenByHandWhileALibraryIsAwayIsFollowedWhenItComesBack) {
    GTEST_SKIP() << "a way by hand is not yet made a record that the other folders follow";
    references();
    for (const bool written : {false, true}) {
        for (const char* f : {"LA", "LB", "away"}) fs::remove_all(dir_ / f);
        library("LA", "LA");
        library("LB", "LB");
        if (written) {
            ASSERT_EQ(write_version({"la.x", "lb.z"}, 1), 0);
            g_a_switch_seen = false;
            platform::set_fault_hook(&fail_syncdir_after_a_switch);
            session_->log().clear();
            const int32_t rc = write_version({"la.x", "lb.z"}, 2);
            platform::set_fault_hook(nullptr);
            ASSERT_EQ(rc, 0);
            ASSERT_FALSE(messages(9031, 2).empty());
        } else {
            end_before({"la.x", "lb.z"}, "replace", "LB/z.csv");
        }
        fs::rename(dir_ / "LA", dir_ / "away");
        session_->log().clear();
        EXPECT_FALSE(opens("lb.z")) << written;
        ASSERT_EQ(messages(9021, 1).size(), 1u) << written;
        const std::string remedy = messages(9021, 1)[0].values[2].s;
        const auto hand = remedy.find("by hand: ");
        ASSERT_NE(hand, std::string::npos) << remedy;
        const std::string way = remedy.substr(hand + 9);
        const std::string keep = "to keep the step's new data sets, ", back = "to go back to the previous data sets, ";
        EXPECT_EQ(way.rfind(written ? keep : back, 0), 0u) << remedy;
        EXPECT_EQ(way.find(written ? "go back" : "keep"), std::string::npos) << remedy;
        std::string why;
        ASSERT_TRUE(follow_instruction(dir_ / "LB", instruction_of(way.substr((written ? keep : back).size())), why)) << why << ": " << remedy;
        fs::rename(dir_ / "away", dir_ / "LA");
        session_->log().clear();
        EXPECT_TRUE(opens("la.x")) << written;
        EXPECT_TRUE(opens("lb.z")) << written;
        EXPECT_FALSE(logged_error()) << written;
        const std::string expected = written ? new_pair_ : old_pair_;
        EXPECT_EQ(pair("LA/x"), expected) << written;
        EXPECT_EQ(pair("LB/z"), expected) << written;
        EXPECT_FALSE(journal_in("LA"));
        EXPECT_FALSE(journal_in("LB"));
    }
}

// Ends the process at the first file operation after a journal copy was
// renamed into place (the first copy a settle marks "back").
bool end_after_first_mark(const char* operation, const std::string& path) {
    static bool marked = false;
    if (marked) ::_exit(0);
    marked = std::string_view(operation) == "replace" && path.ends_with(".csv.commit");
    return false;
}

// The administrator's run that settles another user's step keeps the owner
// of each copy it marks "back", so that the step's copies stay one
// writer's: ended after its first mark, the step is then settled back in
// every library.
TEST_F(Journal, AnAdministratorsSettleKeepsTheOwnerOfTheCopiesItMarks) {
    GTEST_SKIP() << "today's settle marks no copy: it renames the step's new files in, or removes them";
    if (::geteuid() != 0) GTEST_SKIP() << "files can be given to other users only by the administrator";
    constexpr uid_t kUser = 4301;
    references();
    library("L1", "L1");
    library("L2", "L2");
    end_before({"l1.a", "l2.b"}, "replace", "L2/b.csv");
    give_all(dir_ / "L1", kUser);
    give_all(dir_ / "L2", kUser);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::set_fault_hook(&end_after_first_mark);
        opens("l1.a");
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the settle did not end after its first mark";
    int marked = 0;
    for (const char* copy : {"L1/.a.csv.commit", "L2/.b.csv.commit"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path(copy).c_str(), &st), 0) << copy;
        EXPECT_EQ(st.st_uid, kUser) << copy;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << copy;
        if (read_file(copy).find("\nback\n") != std::string::npos) ++marked;
    }
    EXPECT_EQ(marked, 1);
    session_->log().clear();
    EXPECT_TRUE(opens("l1.a"));
    EXPECT_TRUE(messages(9030, 3).empty());
    EXPECT_EQ(pair("L1/a"), old_pair_);
    EXPECT_EQ(pair("L2/b"), old_pair_);
    EXPECT_FALSE(journal_in("L1"));
    EXPECT_FALSE(journal_in("L2"));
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

// Three outputs in three libraries, the step ended when the second's CSV is
// new and its sidecar old. Copies of the three folders: the two that hold
// an output not switched go back within themselves; the one whose output
// was switched goes back too, by what the original of the second library
// (its copy of the journal still there) says. A copy made before the
// originals were settled goes back by what the folder it was copied from
// holds then; once a later step has written that data set, it cannot tell
// whether the step went forward, and says so with what to do, naming the
// libraries settled already; no original is touched. Doing what it says
// settles it.
TEST_F(Journal, CopiesOfAStepsFoldersNeverMixOrTearAPair) {
    GTEST_SKIP() << "the ways by hand of copied folders it follows are those of format-5 journals (backups)";
    references();
    library("L1", "L1");
    library("L2", "L2");
    library("L3", "L3");
    end_before({"l1.a", "l2.b", "l3.c"}, "replace", "L2/b.schema.json");
    std::map<std::string, Snapshot> originals;
    for (const char* f : {"L1", "L2", "L3"}) originals[f] = snapshot(f);
    for (const char* f : {"1", "2", "3"}) {
        fs::copy(dir_ / (std::string("L") + f), dir_ / (std::string("C") + f), fs::copy_options::recursive);
        session_->libraries[std::string("C") + f] = path(std::string("C") + f);
    }
    fs::copy(dir_ / "L1", dir_ / "D1", fs::copy_options::recursive);
    session_->libraries["D1"] = path("D1");
    session_->log().clear();
    EXPECT_TRUE(opens("c2.b"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(pair("C2/b"), old_pair_);
    EXPECT_FALSE(journal_in("C2"));
    EXPECT_TRUE(opens("c3.c"));
    EXPECT_EQ(pair("C3/c"), old_pair_);
    EXPECT_FALSE(journal_in("C3"));
    EXPECT_TRUE(opens("c1.a"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(pair("C1/a"), old_pair_);
    EXPECT_FALSE(journal_in("C1"));
    for (const char* f : {"L1", "L2", "L3"}) EXPECT_EQ(snapshot(f), originals[f]) << f;

    // The originals settled (back); then the copy made before: the folder
    // it was copied from holds the old data set, so it goes back too.
    EXPECT_TRUE(opens("l1.a"));
    for (const char* f : {"L1", "L2", "L3"}) EXPECT_FALSE(journal_in(f)) << f;
    fs::copy(dir_ / "D1", dir_ / "E1", fs::copy_options::recursive);
    session_->libraries["E1"] = path("E1");
    session_->log().clear();
    EXPECT_TRUE(opens("e1.a"));
    EXPECT_FALSE(logged_error());
    EXPECT_EQ(pair("E1/a"), old_pair_);
    EXPECT_FALSE(journal_in("E1"));
    // Once later steps have written that data set and those of the other
    // libraries (the records of the way the step went there go with
    // them), nothing tells.
    ASSERT_EQ(write_version({"l2.b", "l3.c"}, 1), 0);
    write_file("L1/a.csv", "a\n7\n");
    const Snapshot d1 = snapshot("D1");
    session_->log().clear();
    EXPECT_FALSE(opens("d1.a"));
    ASSERT_EQ(messages(9030, 2).size(), 1u);
    const IssuedMessage m = messages(9030, 2)[0];
    EXPECT_EQ(m.values[1].s, path("D1"));
    for (const char* f : {"L2", "L3"}) EXPECT_NE(m.values[2].s.find(abs_path(dir_ / f) + " (settled already"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("cannot be reached"), std::string::npos) << m.text;
    EXPECT_NE(m.text.find(".a.csv.tmp."), std::string::npos) << m.text;
    EXPECT_NE(m.text.find(".old"), std::string::npos) << m.text;
    EXPECT_EQ(snapshot("D1"), d1);
    // A writer into the folder is refused with the same reason.
    session_->log().clear();
    EXPECT_GE(write_version({"d1.a"}, 1), 1000);
    ASSERT_EQ(messages(9002, 7).size(), 1u);
    EXPECT_NE(messages(9002, 7)[0].text.find("cannot be told"), std::string::npos) << messages(9002, 7)[0].text;
    EXPECT_EQ(snapshot("D1"), d1);

    // To keep the new data sets: do what the message says.
    std::string why;
    EXPECT_TRUE(follow_instruction(dir_ / "D1", instruction_of(m.values[3].s), why)) << why << ": " << m.values[3].s;
    session_->log().clear();
    EXPECT_TRUE(opens("d1.a"));
    EXPECT_EQ(pair("D1/a"), new_pair_);
    // The data set, and the record of the way taken.
    EXPECT_EQ(snapshot("D1").size(), 3u);
    EXPECT_TRUE(exists("D1/.a.csv.commit.forward"));
}

// A step of three outputs in two libraries, A.X, A.Y (each replacing an
// old data set) and B.X (new, one member name in both libraries), ended at
// each file operation of its commit; then its folders left, one copied, all
// copied, all moved, or one removed; one library out of reach, each way by
// hand it offers followed, then the library brought back; the whole
// project copied, the originals settled and written again, then each copy
// read; and (as the administrator) a neighbour in B, a folder every user
// may write, planting temporary names, removing or replacing B's copy of
// the journal, or removing B's temporary files. Every read settles what it
// can; every 9030/2 and 9021/1 it prints is followed literally, each of its
// texts on a spare copy of the folder (or, for a library out of reach, on
// the folder itself before the library comes back). Each folder ends with
// the data sets of one step, never a torn pair; those settled by qor agree
// across libraries, and so does every way offered; what the neighbour did
// never changes A but as the step, left alone, goes.
TEST_F(Journal, AStepEndedAnywhereThenCopiedMovedOrCutSettlesOrSaysExactlyWhatWorks) {
    GTEST_SKIP() << "its ways by hand and records are those of format-5 journals; the campaign of today's journal replaces it";
    references();
    const std::string absent_pair = "(no csv)|(no sidecar)";
    const std::vector<std::string> names = {"a.x", "a.y", "b.x"};
    const auto fresh = [&](const std::string& project) {
        fs::remove_all(dir_ / project);
        fs::create_directories(dir_ / project / "A");
        fs::create_directories(dir_ / project / "B");
        session_->libraries["A"] = path(project + "/A");
        session_->libraries["B"] = path(project + "/B");
    };
    // The operations of the commit, and where its locks are taken.
    fresh("p");
    ASSERT_EQ(write_version({"a.x", "a.y"}, 1), 0);
    g_seen.clear();
    platform::set_fault_hook(&record);
    ASSERT_EQ(write_version(names, 2), 0);
    platform::set_fault_hook(nullptr);
    const std::vector<std::pair<std::string, std::string>> operations = g_seen;
    int begin = 0;
    for (std::size_t i = 0; i < operations.size() && begin == 0; ++i)
        if (operations[i].second.ends_with(".journal")) begin = static_cast<int>(i);
    ASSERT_GT(begin, 0);
    // The state of a library's folder: "old", "new", or what is wrong.
    const auto state = [&](const std::string& folder, bool library_a) {
        const std::vector<std::string> members = library_a ? std::vector<std::string>{"x", "y"} : std::vector<std::string>{"x"};
        std::string all;
        for (const std::string& m : members) {
            const std::string p = pair(folder + "/" + m);
            const std::string s = p == new_pair_ ? "new" : p == (library_a ? old_pair_ : absent_pair) ? "old" : "torn " + m;
            if (all.empty() || all == s) all = s;
            else all = "mixed";
        }
        for (const auto& e : fs::directory_iterator(dir_ / folder)) {
            const std::string name = e.path().filename().string();
            if (name == ".qor.lock") continue;  // the library's lock file, none of its data
            if (name.ends_with(".commit")) return all + " with " + name;
        }
        return all;
    };
    // The step ended at operation k, A.X and A.Y having been written before.
    const auto end_at = [&](int k) {
        fresh("p");
        fs::remove_all(dir_ / "q");
        session_->libraries["A"] = path("p/A");
        session_->libraries["B"] = path("p/B");
        return write_version({"a.x", "a.y"}, 1) == 0 && write_version_ended_at(names, k, 20);
    };
    // Reads each data set of a folder in turn (B.X had none before the
    // step), until one is refused; whether all opened.
    const auto read_folder = [&](const std::string& folder, bool is_a, const std::string& where) {
        session_->libraries["F"] = path(folder);
        for (const char* member : {"f.y", "f.x"}) {
            if (!is_a && std::string(member) == "f.y") continue;
            session_->log().clear();
            const bool opened =
                opens(member) || (!is_a && messages(9030, 2).empty() && messages(9021, 1).empty() && messages(9002, 3).size() == 1);
            if (!opened) return false;
            EXPECT_TRUE(!logged_error() || messages(9002, 3).size() == 1) << where << ", " << folder << ", " << member;
        }
        return true;
    };
    // The ways by hand the refusal just printed offers, each with the state
    // it must leave; none where it offers only to bring a library back.
    const auto ways = [&](const std::string& where) {
        std::vector<std::pair<std::string, std::string>> texts;
        const auto undecided = messages(9030, 2);
        const auto unreachable = messages(9021, 1);
        EXPECT_EQ(undecided.size() + unreachable.size(), 1u) << where;
        if (!undecided.empty()) {
            EXPECT_EQ(undecided[0].text.find("cannot be reached"), std::string::npos) << undecided[0].text;
            return std::vector<std::pair<std::string, std::string>>{{undecided[0].values[3].s, "new"}, {undecided[0].values[4].s, "old"}};
        }
        if (unreachable.empty()) return texts;
        const std::string& remedy = unreachable[0].values[2].s;
        const auto hand = remedy.find("by hand: ");
        if (hand == std::string::npos) {
            EXPECT_NE(remedy.find("bring the library back"), std::string::npos) << where << ": " << remedy;
            return texts;
        }
        std::string rest = remedy.substr(hand + 9);
        if (rest.ends_with(".")) rest.pop_back();
        const std::string keep = "to keep the step's new data sets, ";
        const std::string back_first = "to go back to the previous data sets, ", back_then = "; to go back to the previous ones, ";
        if (rest.rfind(back_first, 0) == 0) return std::vector<std::pair<std::string, std::string>>{{rest.substr(back_first.size()), "old"}};
        EXPECT_EQ(rest.rfind(keep, 0), 0u) << remedy;
        rest = rest.substr(keep.size());
        const auto then_back = rest.find(back_then);
        if (then_back == std::string::npos) return std::vector<std::pair<std::string, std::string>>{{rest, "new"}};
        return std::vector<std::pair<std::string, std::string>>{{rest.substr(0, then_back), "new"}, {rest.substr(then_back + back_then.size()), "old"}};
    };
    const bool administrator = ::geteuid() == 0;
    constexpr uid_t kNeighbour = 4602;
    enum class Then { Left, OneCopied, AllCopied, AllMoved, OneRemoved, AAway, BAway, ProjectCopiedOriginalsWritten, Planted, CopyRemoved, CopyReplaced, TemporariesRemoved };
    const std::pair<Then, const char*> scenarios[] = {
        {Then::Left, "left"}, {Then::OneCopied, "A copied"}, {Then::AllCopied, "A and B copied"}, {Then::AllMoved, "the project moved"},
        {Then::OneRemoved, "B removed"}, {Then::AAway, "A out of reach"}, {Then::BAway, "B out of reach"},
        {Then::ProjectCopiedOriginalsWritten, "the project copied, the originals settled and written again"},
        {Then::Planted, "a neighbour's temporary names planted in B"}, {Then::CopyRemoved, "B's copy removed by a neighbour"},
        {Then::CopyReplaced, "B's copy replaced by a neighbour's"}, {Then::TemporariesRemoved, "B's temporary files removed by a neighbour"}};
    int followed = 0, refusals = 0;
    for (int k = begin; k <= static_cast<int>(operations.size()); ++k) {
        std::string left_a;  // A's state as the step, left alone, settles it
        for (const auto& [then, what] : scenarios) {
            const bool neighbour = then == Then::Planted || then == Then::CopyRemoved || then == Then::CopyReplaced || then == Then::TemporariesRemoved;
            // One of the neighbour's doings at each operation, in turn, so
            // that each meets every part of the commit without the campaign
            // running long.
            if (neighbour && (!administrator || k % 4 != static_cast<int>(then) - static_cast<int>(Then::Planted))) continue;
            const std::string where = std::string(what) + ", ended at operation " + std::to_string(k) + " (" +
                                      operations[static_cast<std::size_t>(k - 1)].first + " " +
                                      fs::path(operations[static_cast<std::size_t>(k - 1)].second).filename().string() + ")";
            ASSERT_TRUE(end_at(k)) << where;
            // The folders read after, with the library each is of.
            std::vector<std::pair<std::string, bool>> folders;  // (folder, is a copy of A)
            // A library out of reach: the folder it is moved to.
            std::string away;
            switch (then) {
                case Then::Left: folders = {{"p/A", true}, {"p/B", false}}; break;
                case Then::OneCopied:
                    fs::create_directories(dir_ / "q");
                    fs::copy(dir_ / "p/A", dir_ / "q/A", fs::copy_options::recursive);
                    folders = {{"q/A", true}};
                    break;
                case Then::AllCopied:
                    fs::copy(dir_ / "p", dir_ / "q", fs::copy_options::recursive);
                    folders = {{"q/B", false}, {"q/A", true}};
                    break;
                case Then::AllMoved:
                    fs::rename(dir_ / "p", dir_ / "q");
                    folders = {{"q/A", true}, {"q/B", false}};
                    break;
                case Then::OneRemoved:
                    fs::remove_all(dir_ / "p/B");
                    folders = {{"p/A", true}};
                    break;
                case Then::AAway: away = "p/A"; folders = {{"p/B", false}}; break;
                case Then::BAway: away = "p/B"; folders = {{"p/A", true}}; break;
                case Then::ProjectCopiedOriginalsWritten:
                    fs::copy(dir_ / "p", dir_ / "q", fs::copy_options::recursive);
                    for (const std::string& name : names) opens(name);
                    EXPECT_EQ(write_version(names, 1), 0) << where;
                    folders = {{"q/B", false}, {"q/A", true}};
                    break;
                case Then::Planted:
                case Then::CopyRemoved:
                case Then::CopyReplaced:
                case Then::TemporariesRemoved: {
                    ASSERT_EQ(::chmod(path("p/B").c_str(), 0777), 0);
                    const auto neighbours = [&](const std::string& name) { ASSERT_EQ(::lchown(path("p/B/" + name).c_str(), kNeighbour, kNeighbour), 0); };
                    if (then == Then::Planted) {
                        // Each temporary name the folder's listing shows, and
                        // one the writer could have had.
                        std::vector<std::string> plant = {".x.csv.tmp.1-0123456789abcdef", ".x.csv.tmp.1-0123456789abcdef.schema"};
                        for (const auto& [name, text] : snapshot("p/B"))
                            if (name.ends_with(".old")) plant.push_back(name.substr(0, name.size() - 4));
                        for (const auto& [name, text] : snapshot("p/A"))
                            if (name.ends_with(".old")) plant.push_back(name.substr(0, name.size() - 4));
                        for (const std::string& name : plant) {
                            if (exists("p/B/" + name)) continue;
                            write_file("p/B/" + name, "");
                            neighbours(name);
                        }
                    } else if (then == Then::CopyRemoved) {
                        fs::remove(dir_ / "p/B/.x.csv.commit");
                    } else if (then == Then::CopyReplaced) {
                        if (exists("p/B/.x.csv.commit")) {
                            const std::string bytes = read_file("p/B/.x.csv.commit");
                            fs::remove(dir_ / "p/B/.x.csv.commit");
                            write_file("p/B/.x.csv.commit", bytes);
                            neighbours(".x.csv.commit");
                        }
                    } else {
                        for (const auto& [name, text] : snapshot("p/B"))
                            if (name.rfind(".x.csv.tmp.", 0) == 0 && !name.ends_with(".old")) fs::remove(dir_ / "p/B" / name);
                    }
                    folders = {{"p/A", true}};
                    break;
                }
            }
            if (!away.empty()) fs::rename(dir_ / away, dir_ / "away");
            std::vector<std::string> settled_states, offered;
            for (const auto& [folder, is_a] : folders) {
                const Snapshot before = snapshot(folder);
                const bool opened = read_folder(folder, is_a, where);
                if (opened) {
                    const std::string s = state(folder, is_a);
                    EXPECT_TRUE(s == "old" || s == "new") << where << ", " << folder << ": " << s;
                    settled_states.push_back(s);
                    if (then == Then::Left && is_a) left_a = s;
                    if (neighbour) { EXPECT_EQ(s, left_a) << where << ": the neighbour changed A"; }
                    continue;
                }
                ++refusals;
                EXPECT_TRUE(then != Then::Left && then != Then::AllMoved) << where << ", " << folder << " was refused:\n"
                                                                           << (logged_error() ? session_->log().messages().back().text : "");
                if (neighbour) { EXPECT_EQ(snapshot(folder), before) << where << ": refused, yet A changed"; }
                const auto texts = ways(where + ", " + folder);
                for (std::size_t t = 0; t < texts.size(); ++t) {
                    const auto& [text, expected] = texts[t];
                    ++followed;
                    offered.push_back(expected);
                    if (away.empty()) {
                        fs::remove_all(dir_ / "spare");
                        fs::copy(dir_ / folder, dir_ / "spare", fs::copy_options::recursive);
                        std::string why;
                        EXPECT_TRUE(follow_instruction(dir_ / "spare", instruction_of(text), why)) << where << ", " << folder << ": " << text << ": " << why;
                        EXPECT_EQ(state("spare", is_a), expected) << where << ", " << folder << ": " << text;
                        continue;
                    }
                    // Followed on the folder itself, the step ended again
                    // for the next; then the library comes back, and every
                    // folder of the step goes the way taken.
                    std::string why;
                    EXPECT_TRUE(follow_instruction(dir_ / folder, instruction_of(text), why)) << where << ", " << folder << ": " << text << ": " << why;
                    EXPECT_EQ(state(folder, is_a), expected) << where << ", " << folder << ": " << text;
                    fs::rename(dir_ / "away", dir_ / away);
                    EXPECT_TRUE(read_folder("p/A", true, where) && read_folder("p/B", false, where)) << where << ", " << text << ", after the library came back";
                    EXPECT_EQ(state("p/A", true), expected) << where << ", " << text << ", after the library came back";
                    EXPECT_EQ(state("p/B", false), expected) << where << ", " << text << ", after the library came back";
                    if (t + 1 == texts.size()) {
                        away.clear();
                        break;
                    }
                    ASSERT_TRUE(end_at(k)) << where;
                    fs::rename(dir_ / away, dir_ / "away");
                }
            }
            if (!away.empty()) {
                // The library brought back: the step settles in both.
                fs::rename(dir_ / "away", dir_ / away);
                EXPECT_TRUE(read_folder("p/A", true, where) && read_folder("p/B", false, where)) << where << ", the library back";
                const std::string a = state("p/A", true);
                EXPECT_TRUE(a == "old" || a == "new") << where << ": " << a;
                EXPECT_EQ(state("p/B", false), a) << where;
            }
            // Those settled by qor agree with each other, and with the
            // originals where they are settled after.
            if (then == Then::OneCopied || then == Then::AllCopied) {
                for (const char* name : {"a.x", "b.x"}) opens(name);
                settled_states.push_back(state("p/A", true));
                EXPECT_EQ(state("p/B", false), settled_states.back()) << where;
            }
            for (const std::string& s : settled_states) EXPECT_EQ(s, settled_states.front()) << where;
            // No way offered contradicts a folder of the step settled.
            if (then != Then::OneCopied && then != Then::AllCopied && !settled_states.empty()) {
                for (const std::string& s : offered) EXPECT_EQ(s, settled_states.front()) << where << ": a way offered contradicts a folder settled";
            }
        }
    }
    EXPECT_GT(followed, 0);
    RecordProperty("refusals", refusals);
    RecordProperty("texts_followed", followed);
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

// Journals the earlier versions wrote (libraries by path; one data set's
// own) are still settled, under the same rules.
TEST_F(Journal, JournalsOfEarlierFormatsAreSettled) {
    GTEST_SKIP() << "earlier formats are made from the journals earlier versions wrote (their own fixture), no longer from today's";
    references();
    library("LIB", "lib");
    const std::string lib = abs_path(dir_ / "lib");
    for (const char* format : {"qor commit 3", "qor commit 2", "qor commit 1"}) {
        fs::remove_all(dir_ / "lib");
        fs::create_directories(dir_ / "lib");
        const bool one = std::string(format) == "qor commit 1";
        const std::vector<std::string> names = one ? std::vector<std::string>{"lib.defs"} : std::vector<std::string>{"lib.defs", "lib.dummy"};
        end_before(names, "replace", one ? "lib/defs.schema.json" : "lib/dummy.csv");
        // The copies as the earlier version wrote them.
        for (const auto& [name, text] : snapshot("lib")) {
            if (name.find(".commit") == std::string::npos) continue;
            std::istringstream in(text);
            std::string line, out;
            std::getline(in, line);
            out = std::string(format) + "\n";
            while (std::getline(in, line)) {
                if (line.rfind("step ", 0) == 0 && one) continue;
                if (line.rfind("here ", 0) == 0) continue;
                if (line.rfind("output ", 0) == 0 && std::string(format) == "qor commit 3") {
                    out += line + "\n";
                    continue;
                }
                if (line.rfind("output ", 0) == 0) {
                    if (!one) out += "output " + lib + "\n";
                    continue;
                }
                if (line == "end" && one) continue;
                out += line + "\n";
            }
            write_file("lib/" + name, out);
        }
        session_->log().clear();
        EXPECT_TRUE(opens("lib.defs")) << format;
        EXPECT_TRUE(messages(9030, 1).empty()) << format;
        EXPECT_EQ(pair("lib/defs"), old_pair_) << format;
        if (!one) { EXPECT_EQ(pair("lib/dummy"), old_pair_) << format; }
        EXPECT_FALSE(journal_in("lib")) << format;
    }
}

// A folder copied while a step of the previous version's journal (which
// did not say beside which output a copy lies) was unsettled, the step
// having written one member into two libraries under names alike, so that
// the copy cannot tell which library it is a copy of: its own files still
// tell the way. A backup gone (the clean-up began) goes forward and offers
// no way back; a temporary file left goes back, for outputs written for the
// first time too, and offers no new data sets to keep.
TEST_F(Journal, ACopiedFolderOfAnEarlierFormatThatCannotTellItsLibraryFollowsItsOwnFiles) {
    GTEST_SKIP() << "earlier formats are made from the journals earlier versions wrote (their own fixture), no longer from today's";
    references();
    library("LA", "la");
    library("LB", "lb");
    const std::vector<std::string> names = {"la.x", "lb.x"};
    const std::string absent_pair = "(no csv)|(no sidecar)";
    // Ends the step writing `names` before `operation` on `target`, the
    // member written before (version 1) or for the first time.
    const auto end_step = [&](bool written_before, const std::string& operation, const std::string& target) {
        if (written_before) return end_before(names, operation, target);
        const auto clear = [&] {
            for (const char* folder : {"la", "lb"}) {
                fs::remove_all(dir_ / folder);
                fs::create_directories(dir_ / folder);
            }
        };
        clear();
        g_seen.clear();
        platform::set_fault_hook(&record);
        ASSERT_EQ(write_version(names, 2), 0);
        platform::set_fault_hook(nullptr);
        int at = 0;
        for (std::size_t i = 0; i < g_seen.size() && at == 0; ++i)
            if (g_seen[i].first == operation && g_seen[i].second.ends_with(target)) at = static_cast<int>(i) + 1;
        ASSERT_GT(at, 0) << operation << " " << target << " is no operation of the commit";
        clear();
        ASSERT_TRUE(write_version_ended_at(names, at, 20)) << "the step did not end where it was meant to";
    };
    struct Case {
        const char* what;
        bool written_before;
        const char* operation;
        const char* target;
        bool remove_csv_backup;  // by the clean-up, before the copy
        bool forward;
    };
    const Case cases[] = {
        {"the clean-up begun (the CSV's backup gone)", true, "replace", "lb/x.csv", true, true},
        {"a temporary sidecar left", true, "replace", "la/x.schema.json", false, false},
        {"written for the first time, a temporary sidecar left", false, "replace", "la/x.schema.json", false, false},
        {"written for the first time, a temporary CSV left", false, "replace", "la/x.csv", false, false},
    };
    for (const Case& c : cases) {
        end_step(c.written_before, c.operation, c.target);
        ASSERT_TRUE(journal_in("la")) << c.what;
        fs::remove_all(dir_ / "c");
        fs::copy(dir_ / "la", dir_ / "c", fs::copy_options::recursive);
        // The copy as the previous version wrote it, naming the member's
        // files alike in both libraries.
        std::vector<std::string> first_files;
        int output = 0, line_of_output = 0;
        rewrite_copies("c", [&](std::string& line) {
            if (line == "qor commit 5") line = "qor commit 3";
            if (line == "switched") line = "forward";
            if (line.rfind("here ", 0) == 0) return false;
            if (line.rfind("output ", 0) == 0) {
                ++output;
                line_of_output = 0;
                return true;
            }
            if (output == 0 || line == "end") return true;
            ++line_of_output;
            if (output == 1) first_files.push_back(line);
            else line = first_files.at(static_cast<std::size_t>(line_of_output - 1));
            return true;
        });
        if (c.remove_csv_backup) {
            bool removed = false;
            for (const auto& [name, text] : snapshot("c"))
                if (name.ends_with(".old") && !name.ends_with(".schema.old")) removed = fs::remove(dir_ / "c" / name);
            ASSERT_TRUE(removed) << c.what;
        }
        session_->libraries["C"] = path("c");
        session_->log().clear();
        const bool opened = opens("c.x");
        EXPECT_TRUE(messages(9030, 2).empty()) << c.what << ": " << (messages(9030, 2).empty() ? "" : messages(9030, 2)[0].text);
        EXPECT_FALSE(journal_in("c")) << c.what;
        const std::string expected = c.forward ? new_pair_ : c.written_before ? old_pair_ : absent_pair;
        EXPECT_EQ(pair("c/x"), expected) << c.what;
        EXPECT_EQ(opened, c.forward || c.written_before) << c.what;
        // Nothing else left but the folder's record of the way taken.
        const std::string record = c.forward ? ".x.csv.commit.forward" : ".x.csv.commit.back";
        for (const auto& [name, text] : snapshot("c"))
            EXPECT_TRUE(name == "x.csv" || name == "x.schema.json" || name == record) << c.what << ": " << name << " left";
    }
}

}  // namespace
}  // namespace qor::kernel::testing
