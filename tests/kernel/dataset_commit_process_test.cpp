// Outputs of qor processes killed at random moments, and of several qor
// processes writing one data set at once: every pair a later qor opens is
// one writer's whole pair, the old one or the new one, and the outputs of a
// step are all of one step. A write beyond the file-size limit fails the
// step like a full disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sweeps.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CommitProcess : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("qor-commit-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
        // A daily series of kRows rows from 1 January 1990.
        std::ofstream csv(dir / "work" / "series.csv");
        csv << "date,y\n";
        const std::chrono::sys_days first{std::chrono::year{1990} / 1 / 1};
        for (int i = 0; i < kRows; ++i) {
            const std::chrono::year_month_day d{first + std::chrono::days{i}};
            char line[64];
            std::snprintf(line, sizeof line, "%04d-%02u-%02u,%d\n", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                          static_cast<unsigned>(d.day()), i % 97);
            csv << line;
        }
        // Two writers of WORK.DUM with different columns, and a reader.
        write("a.qor", "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n"
                       "  EVENTDEF a = '01JAN2000'D; EVENTDUMMY OUT=dum; RUN;\n");
        write("b.qor", "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n"
                       "  EVENTDEF a = '01JAN2001'D; EVENTDEF b = '01JAN2002'D TO '01JAN2003'D; EVENTDUMMY OUT=dum; RUN;\n");
        write("read.qor", "PROC VELDRANIX DATA=dum; ID date INTERVAL=DAY; RUN;\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

    // Starts qor on a program; its log goes to a file of its own.
    // With `file_limit`, no file it writes may grow beyond so many bytes.
    pid_t start(const std::string& program, int n, rlim_t file_limit = 0) {
        const std::string qor = std::string(QOR_BIN_DIR) + "/qor";
        const std::string prog = (dir / program).string();
        const std::string work = (dir / "work").string();
        const std::string log = (dir / ("log" + std::to_string(n) + ".txt")).string();
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit limit{file_limit, file_limit};
            if (file_limit > 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            ::execl(qor.c_str(), "qor", "run", prog.c_str(), "--work", work.c_str(), "--log", log.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }
    int finish(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> work_files() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir / "work")) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    int run(const std::string& program) { return finish(start(program, 0)); }

    struct Pair {
        std::string csv, schema;
        bool operator==(const Pair&) const = default;
    };
    Pair pair() const { return {read_text(dir / "work" / "dum.csv"), read_text(dir / "work" / "dum.schema.json")}; }

    static constexpr int kRows = 100000;
    fs::path dir;
};

TEST_F(CommitProcess, AKilledWriterLeavesTheOldPairOrTheNew) {
    ASSERT_EQ(run("b.qor"), 0);
    const Pair b = pair();
    ASSERT_EQ(run("a.qor"), 0);
    const Pair a = pair();
    ASSERT_NE(a.schema, b.schema);
    const auto began = Clock::now();
    ASSERT_EQ(run("b.qor"), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
    const unsigned seed = static_cast<unsigned>(::getpid());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(0, whole + whole / 5);
    // The sanitizer build (which runs the long sweeps whole) runs every
    // process several times slower: it kills within a shorter time.
    const auto deadline = Clock::now() + std::chrono::seconds(qor::testsupport::kSanitizedBuild ? 20 : 60);
    int kills = 0, old_kept = 0, new_seen = 0;
    for (int round = 0; round < 16 && Clock::now() < deadline; ++round) {
        // The data set now holds one version: the killed writer writes the other.
        const bool now_b = pair() == b;
        const pid_t child = start(now_b ? "a.qor" : "b.qor", 1);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        finish(child);
        ++kills;
        ASSERT_EQ(run("read.qor"), 0) << "seed " << seed << ", round " << round << ":\n" << read_text(dir / "log0.txt");
        const Pair p = pair();
        ASSERT_TRUE(p == a || p == b) << "seed " << seed << ", round " << round;
        (p == (now_b ? b : a) ? old_kept : new_seen) += 1;
    }
    EXPECT_GT(kills, 0);
    RecordProperty("old_kept", old_kept);
    RecordProperty("new_seen", new_seen);
    // No commit is left to settle and no file of a dead writer stays once
    // a later writer has written into the library.
    ASSERT_EQ(run("a.qor"), 0);
    for (const auto& e : fs::directory_iterator(dir / "work")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "series.csv" || name == "dum.csv" || name == "dum.schema.json" || name == ".qor.lock") << name;
    }
}

TEST_F(CommitProcess, WritersOfOneDataSetAtOnceLeaveOneWritersPair) {
    ASSERT_EQ(run("a.qor"), 0);
    const Pair a = pair();
    ASSERT_EQ(run("b.qor"), 0);
    const Pair b = pair();
    const int rounds = qor::testsupport::kSanitizedBuild ? 2 : 4;  // fewer under the slower sanitizer build
    for (int round = 0; round < rounds; ++round) {
        std::vector<pid_t> children;
        for (int i = 0; i < 6; ++i) children.push_back(start(i % 2 == 0 ? "a.qor" : "b.qor", 10 + i));
        for (std::size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(finish(children[i]), 0) << read_text(dir / ("log" + std::to_string(10 + i) + ".txt"));
        const Pair p = pair();
        ASSERT_TRUE(p == a || p == b) << "round " << round;
        ASSERT_EQ(run("read.qor"), 0) << read_text(dir / "log0.txt");
    }
}

// A step of three outputs (KALMARKDATA, KALMARKCALENDAR and EVENTDUMMY),
// killed at random moments over its run: the next reader finds the three
// outputs of one step, never one step's beside another's. Twenty kills of
// a short run at most, for five seconds at most. (A kill between the
// switches of two outputs, which a random moment seldom hits, is made at
// every file operation of a commit by
// Commit.AStepEndedAnywhereInItsCommitLeavesTheOutputsOfOneStep.)
TEST_F(CommitProcess, AKilledStepLeavesTheOutputsOfOneStep) {
    {
        std::ofstream csv(dir / "work" / "small.csv");
        csv << "date,y\n";
        const std::chrono::sys_days first{std::chrono::year{1990} / 1 / 1};
        for (int i = 0; i < 1500; ++i) {
            const std::chrono::year_month_day d{first + std::chrono::days{i}};
            char line[64];
            std::snprintf(line, sizeof line, "%04d-%02u-%02u,%d\n", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                          static_cast<unsigned>(d.day()), i % 7);
            csv << line;
        }
    }
    for (const char* year : {"1990", "1991"})
        write(std::string("step") + year + ".qor",
              std::string("PROC KALMARKS DATA=small; ID date INTERVAL=DAY; VAR y;\n"
                          "  KALMARKDEF k = '02MAR") + year + "'D; EVENTDEF a = '03MAR" + year + "'D;\n"
                          "  KALMARKDATA OUT=kd; KALMARKCALENDAR OUT=cal; EVENTDUMMY OUT=dum; RUN;\n");
    const auto outputs = [this] {
        std::vector<std::string> v;
        for (const char* name : {"kd", "cal", "dum"})
            for (const char* ending : {".csv", ".schema.json"}) v.push_back(read_text(dir / "work" / (std::string(name) + ending)));
        return v;
    };
    ASSERT_EQ(run("step1990.qor"), 0) << read_text(dir / "log0.txt");
    const std::vector<std::string> first = outputs();
    const auto began = Clock::now();
    ASSERT_EQ(run("step1991.qor"), 0) << read_text(dir / "log0.txt");
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
    const std::vector<std::string> second = outputs();
    for (std::size_t i = 0; i < first.size(); i += 2) ASSERT_NE(first[i], second[i]) << "output " << i / 2;
    const unsigned seed = static_cast<unsigned>(::getpid());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(0, whole + whole / 5);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int kills = 0, old_kept = 0, new_seen = 0;
    for (int round = 0; round < 20 && Clock::now() < deadline; ++round) {
        const bool now_first = outputs() == first;
        const pid_t child = start(now_first ? "step1991.qor" : "step1990.qor", 1);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        finish(child);
        ++kills;
        ASSERT_EQ(run("read.qor"), 0) << "seed " << seed << ", round " << round << ":\n" << read_text(dir / "log0.txt");
        const std::vector<std::string> now = outputs();
        ASSERT_TRUE(now == first || now == second) << "seed " << seed << ", round " << round;
        (now == (now_first ? first : second) ? old_kept : new_seen) += 1;
    }
    EXPECT_GT(kills, 0);
    RecordProperty("old_kept", old_kept);
    RecordProperty("new_seen", new_seen);
}

// A file-size limit (ulimit -f) reached while an output is written fails
// the step with the reason, as a full disk does: qor is not ended by the
// system's signal, the old pair stays and no temporary file is left.
TEST_F(CommitProcess, AWriteBeyondTheFileSizeLimitFailsTheStepAndKeepsTheOldPair) {
    ASSERT_EQ(run("a.qor"), 0);
    const Pair a = pair();
    const std::vector<std::string> before = work_files();
    const pid_t child = start("b.qor", 1, 100 * 1024);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string log = read_text(dir / "log1.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(log.find("ERROR: Output data set WORK.DUM could not be written"), std::string::npos) << log;
    EXPECT_NE(log.find("File too large"), std::string::npos) << log;
    EXPECT_EQ(pair(), a);
    EXPECT_EQ(work_files(), before);
}

}  // namespace
