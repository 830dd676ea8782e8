// The qor command as a user runs it: its exit status and what it says when
// a program or the command line cannot be used.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/program.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // The status stays -1 when the command did not exit normally, for example when a signal ended
    // it.
    int status = -1;
    std::string log;  // standard error
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so separate test processes do not share a
        // folder. It is emptied first in case an earlier run left it behind.
        dir = fs::path(::testing::TempDir()) / ("qor-cli-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any run reads it.
        std::ofstream(p) << text;
        return p;
    }

    Outcome run(const std::string& args, const std::string& env = "") {
        const fs::path err = dir / "stderr.txt";
        // The env text comes before the command as shell assignments for that one command.
        // Standard output is discarded, and standard error goes to a file that is read back.
        // Single quotes keep each path as one word even when it holds spaces.
        const std::string cmd = env + " '" + std::string(QOR_BIN_DIR) + "/qor' " + args + " >/dev/null 2>'" +
                                err.string() + "'";
        const int raw = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(err);
        std::stringstream ss;
        ss << in.rdbuf();
        o.log = ss.str();
        return o;
    }

    // The leading space lets the option be appended directly after other arguments.
    std::string work() const { return " --work '" + (dir / "work").string() + "'"; }

    fs::path dir;
};

TEST_F(Cli, StepsEndingAt4OrBelowExitWith0) {
    fs::create_directories(dir / "work");
    // The program's DATA=sales reads this file from the work folder.
    std::ofstream(dir / "work" / "sales.csv") << "day,units\n2020-01-01,3\n2020-01-02,4\n";
    const auto prog = write("ok.qor",
                            "PROC KALMARKS DATA=sales; ID day INTERVAL=DAY; RUN;\n"
                            "PROC VELDRANIX DATA=sales; ID day INTERVAL=DAY; RUN;\n");
    const Outcome o = run("run '" + prog.string() + "'" + work());
    EXPECT_EQ(o.status, 0) << o.log;
    EXPECT_NE(o.log.find("NOTE: Procedure VELDRANIX ended with return code 0."), std::string::npos) << o.log;
}

// A module that cannot be loaded ends its step with a kernel error: exit 1,
// and the log says which file was tried.
TEST_F(Cli, AStepEndingAbove4ExitsWith1) {
    fs::create_directories(dir / "modules");
    // A file that exists under the module's name but cannot be loaded as a shared object. The run
    // finds it through QOR_MODULE_PATH.
    std::ofstream(dir / "modules" / "qorkalma.so") << "not a shared object";
    const auto prog = write("bad.qor", "PROC KALMARKS; RUN;\n");
    const Outcome o = run("run '" + prog.string() + "'" + work(), "QOR_MODULE_PATH='" + (dir / "modules").string() + "'");
    EXPECT_EQ(o.status, 1) << o.log;
    EXPECT_NE(o.log.find("ERROR: Module qorkalma could not be loaded"), std::string::npos) << o.log;
    EXPECT_NE(o.log.find((dir / "modules" / "qorkalma.so").string()), std::string::npos) << o.log;
    // The step's return code of 5000 is above 4, so the command exits with 1.
    EXPECT_NE(o.log.find("NOTE: Procedure KALMARKS ended with return code 5000."), std::string::npos) << o.log;
}

// Programs and command lines that cannot be used exit with 2, say why, and
// run no step.
TEST_F(Cli, UnusableProgramsAndCommandLinesExitWith2) {
    // The unknown option comes after a complete step, so the whole program must be checked before
    // the first step runs.
    const auto late_option = write("late.qor", "PROC KALMARKS; RUN;\nOPTIONS NOSUCH=1;\n");
    const auto good = write("good.qor", "PROC KALMARKS; RUN;\n");
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"run '" + dir.string() + "'", "is a directory, not a program file"},
        {"run '" + (dir / "none.qor").string() + "'", "cannot read program " + (dir / "none.qor").string() + ": No such file"},
        {"run /dev/zero", "/dev/zero is not a regular file"},
        {"help", "unknown subcommand help"},
        {"version", "unknown subcommand version"},
        {"run '" + late_option.string() + "'", "line 2: unknown option NOSUCH"},
        {"run '" + good.string() + "' --set YEARCUTOFF=12", "YEARCUTOFF= must be a year"},
        {"run '" + good.string() + "' --set 'EVENTDS=(" + std::string(300, 'a') + ")'", "EVENTDS= may have at most"},
        {"run '" + good.string() + "' --set DEBUG", "--set needs OPTION=VALUE"},
        {"run '" + good.string() + "' --work '" + (dir / "nowhere").string() + "'", "does not exist"},
        {"run", "PROGRAM is required"},
        {"", "A subcommand is required"},
    };
    for (const auto& c : cases) {
        // --work is added unless the case gives its own, and never to the empty command line,
        // which must stay empty to test the missing subcommand.
        const Outcome o = run(c.args + (c.args.find("--work") == std::string::npos && !c.args.empty() ? work() : ""));
        EXPECT_EQ(o.status, 2) << c.args << "\n" << o.log;
        EXPECT_NE(o.log.find(c.says), std::string::npos) << c.args << "\n" << o.log;
        // The absence of a Procedure note for KALMARKS shows that no step ran.
        EXPECT_EQ(o.log.find("Procedure KALMARKS"), std::string::npos) << c.args << "\n" << o.log;
    }
}

// With --log and --messages, why a program cannot be used is in both files,
// where a tool reading them looks, and nothing goes to standard error.
TEST_F(Cli, WhyAProgramIsRefusedIsInTheLogAndTheMessagesFile) {
    const auto prog = write("late.qor", "PROC KALMARKS; RUN;\nOPTIONS YEARCUTOFF=12;\n");
    const fs::path log = dir / "log.txt", messages = dir / "messages.jsonl";
    const Outcome o = run("run '" + prog.string() + "'" + work() + " --log '" + log.string() + "' --messages '" +
                          messages.string() + "'");
    EXPECT_EQ(o.status, 2);
    // With both files given, nothing reaches standard error.
    EXPECT_EQ(o.log, "");
    const auto read = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    EXPECT_EQ(read(log), "ERROR: " + prog.string() + ": line 2: YEARCUTOFF= must be a year from 1582 to 19900\n");
    const std::string json = read(messages);
    // The refusal appears in the messages file as a JSON record with set 9000 and severity E.
    EXPECT_NE(json.find("\"set\":9000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"severity\":\"E\""), std::string::npos) << json;
    EXPECT_NE(json.find("line 2: YEARCUTOFF="), std::string::npos) << json;
}

TEST_F(Cli, AProgramFileIsCappedInSize) {
    const auto prog = write("p.qor", std::string(100, ' '));
    std::string text, error;
    // A program exactly at the cap of 100 bytes is read whole; a cap of 99 refuses it with a
    // message that gives both sizes.
    EXPECT_TRUE(qor::kernel::read_program_file(prog.string(), text, error, 100)) << error;
    EXPECT_EQ(text.size(), 100u);
    EXPECT_FALSE(qor::kernel::read_program_file(prog.string(), text, error, 99));
    EXPECT_EQ(error, "the program " + prog.string() + " has 100 bytes; a program may have at most 99");
}

// A log or messages file that cannot be written in full has lost messages:
// the run says so on standard error and fails.
TEST_F(Cli, WriteErrorsOnTheLogAndMessagesFilesExitWith2) {
    // Every write to /dev/full fails with "No space left on device". Systems without it skip the
    // test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const auto prog = write("good.qor", "PROC KALMARKS; RUN;\n");
    const Outcome log = run("run '" + prog.string() + "'" + work() + " --log /dev/full");
    EXPECT_EQ(log.status, 2);
    EXPECT_NE(log.log.find("cannot write log file /dev/full: No space left on device"), std::string::npos) << log.log;
    const Outcome messages = run("run '" + prog.string() + "'" + work() + " --messages /dev/full");
    EXPECT_EQ(messages.status, 2);
    EXPECT_NE(messages.log.find("cannot write messages file /dev/full: No space left on device"), std::string::npos)
        << messages.log;
}

// Bytes that are not UTF-8 reach the messages file replaced; the log and
// the exit status are those of a run without it.
TEST_F(Cli, BytesThatAreNotUtf8NeverChangeTheOutcome) {
    std::ofstream(dir / "work" / "sales.csv") << "day,units\n2020-01-01,3\n";
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    std::ofstream(dir / "work" / "bad.csv") << "a\n1\n";
    std::ofstream(dir / "work" / "bad.schema.json") << "{\"columns\":\xC3}";  // half of a character
    // Each program carries a byte that is not UTF-8 in a different place: a library path, a
    // variable name, and, through DATA=bad, the contents of a schema file.
    for (const std::string text : {"LIBNAME d 'x\xFF';\n", "PROC KALMARKS DATA=sales; ID day INTERVAL=DAY; VAR a\xFF; RUN;\n",
                                   "PROC KALMARKS DATA=bad; ID a INTERVAL=DAY; RUN;\n"}) {
        const auto prog = write("bytes.qor", text);
        // The same program is run without and with --messages, and the two outcomes are compared.
        const Outcome plain = run("run '" + prog.string() + "'" + work());
        const fs::path messages = dir / "m.jsonl";
        const Outcome with = run("run '" + prog.string() + "'" + work() + " --messages '" + messages.string() + "'");
        EXPECT_EQ(with.status, plain.status) << text;
        EXPECT_EQ(with.log, plain.log) << text;
        EXPECT_EQ(with.log.find("Internal error"), std::string::npos) << with.log;
        // One JSON line per message, bad bytes as U+FFFD.
        const std::string json = read(messages);
        std::size_t lines = 0, issued = 0;
        for (char c : json) lines += c == '\n';
        for (const char* p : {"NOTE: ", "WARNING: ", "ERROR: "})
            for (auto at = with.log.find(p); at != std::string::npos; at = with.log.find(p, at + 1)) ++issued;
        EXPECT_EQ(lines, issued) << json;
        EXPECT_NE(json.find("\xEF\xBF\xBD"), std::string::npos) << json;
    }
}

}  // namespace
