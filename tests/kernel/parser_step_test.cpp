// The parser in a real step: the modules bind the parser routines, run the
// parse with the trace mode of the DEBUG setting and leave the nodes.
#include <gtest/gtest.h>

#include <string>

#include "kernel/program.h"
#include "kernel/session.h"

namespace qor::kernel {
namespace {

// These are the counts from one step: log lines of each trace mode, and error messages of set
// 9003.
struct Counts {
    int syn = 0, sem = 0, errors = 0;
};

// Each call runs one step in a fresh session, with log output off and modules taken from the build
// folder. DEBUG is set only when debug is non-null. It then counts log lines starting "SYN: " or
// "SEM: ".
Counts run(const char* proc, const std::string& text, const char* debug) {
    Session s;
    s.log().set_stream(nullptr);
    s.module_dirs = {QOR_BIN_DIR};
    if (debug != nullptr) {
        EXPECT_EQ(s.options().set("DEBUG", debug), "");
    }
    s.run_step(proc, text);
    Counts c;
    for (const auto& l : s.log().lines()) {
        c.syn += l.rfind("SYN: ", 0) == 0;
        c.sem += l.rfind("SEM: ", 0) == 0;
    }
    for (const auto& m : s.log().messages()) c.errors += m.set == 9003 && m.severity == 'E';
    return c;
}

TEST(ParserStep, DebugSettingChoosesTheTraces) {
    struct Case {
        const char* debug;
        bool syn, sem;
    } cases[] = {{nullptr, false, false}, {"   ", false, false}, {"syn,sem", true, true},
                 {"SYNSEM", true, true},  {"syn", true, false},  {"xsemx", false, true}};
    for (const auto& c : cases) {
        for (const char* proc : {"KALMARKS", "VELDRANIX"}) {
            const std::string text = std::string(proc) + " LEAD=2;\nEVENTDEF e = 1 TO 3;\n";
            const Counts n = run(proc, text, c.debug);
            EXPECT_EQ(n.syn > 0, c.syn) << (c.debug ? c.debug : "(none)") << " " << proc;
            EXPECT_EQ(n.sem > 0, c.sem) << (c.debug ? c.debug : "(none)") << " " << proc;
            EXPECT_EQ(n.errors, 0) << proc;
        }
    }
}

TEST(ParserStep, EachModuleParsesWithItsOwnGrammar) {
    EXPECT_EQ(run("KALMARKS", "KALMARKS PRINT=ALL;\nKALMARKDEF k = EASTER;\n", nullptr).errors, 0);
    // The same statement text gives two errors under VELDRANIX's grammar and none under KALMARKS.
    EXPECT_EQ(run("VELDRANIX", "VELDRANIX PRINT=ALL;\nKALMARKDEF k = EASTER;\n", nullptr).errors, 2);
}

TEST(ParserStep, MessagesPointAtTheProgramLineAndColumn) {
    Session s;
    s.log().set_stream(nullptr);
    s.module_dirs = {QOR_BIN_DIR};
    Program p;
    std::string err;
    ASSERT_TRUE(parse_program("/* mistakes */\n  PROC KALMARKS LEAD=x;\n\n  EVENTDEF e = 1 /* timing */\n     / RULE=OR;\n"
                              "  ID date;\nRUN;\n",
                              p, err))
        << err;
    run_program(s, p);
    std::vector<std::pair<int64_t, int64_t>> places;
    for (const auto& m : s.log().messages())
        if (m.set == 9003 && m.number == 1) places.emplace_back(m.values.at(1).i, m.values.at(2).i);
    EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{2, 22}, {5, 13}, {6, 10}}));
}

}  // namespace
}  // namespace qor::kernel
