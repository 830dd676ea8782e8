// The EVENT statement handler: the order of its passes, combinations and
// groups with their messages, and the data statements' registrations.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "events/registered.h"
#include "events/stmt_event.h"
#include "tests/events/statement_fixture.h"

namespace qor::events::test {
namespace {

using EventHandler = Statements;

// The group and the combination are written before the definitions they name. They still resolve
// because the handler's passes run in the order shown below, not in written order.
TEST_F(EventHandler, GroupsAndCombinationsResolveDefinitionsWrittenAfterThem) {
    veldranix(
        "EVENTGROUP G = (A C);\n"
        "EVENTCOMB C = A B / RULE=MAX;\n"
        "EVENTDEF A = 1;\n"
        "EVENTKEY B = EASTER;");
    // Pass order: DEF and KEY, then COMB, then GROUP.
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "G"}));
    // Combination members keep the order they were written in.
    EXPECT_EQ(members(def("C")), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(def("C")->cls, kClassComb);
    EXPECT_EQ(def("C")->given.rule, kRuleMax);
    // The group's member C resolves because the COMB pass has already run when GROUP runs.
    EXPECT_EQ(members(def("G")), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(def("G")->cls, kClassComplex);
    EXPECT_TRUE(messages().empty());
    // The store's own count and indicator totals must match a fresh walk of its list.
    expect_counts_true(repo_);
}

TEST_F(EventHandler, CombinationMessages) {
    veldranix(
        "EVENTDEF Y = 1;\n"
        "EVENTCOMB X = X Y;\n"
        "EVENTCOMB Z = Y NOSUCH / LABEL='Both' LOCALE=fr;");
    // X names itself: dropped, Y not examined.
    EXPECT_EQ(def("X"), nullptr);
    // NOSUCH is dropped from Z's members and reported with (883, 304); Y is kept.
    EXPECT_EQ(members(def("Z")), (std::vector<std::string>{"Y"}));
    // The LABEL= and LOCALE= options are stored in Z's definition.
    EXPECT_EQ(std::string(def("Z")->given.label, 4), "Both");
    EXPECT_EQ(std::string(def("Z")->locale, 2), "fr");
    // The messages follow statement order: X's self-reference comes first, then Z's unknown
    // member.
    EXPECT_EQ(messages(), (std::vector<std::string>{"883,306: X", "883,304: NOSUCH event"}));
    expect_counts_true(repo_);
}

// The self-reference check compares bytes exactly, so member x of X is accepted with no message.
TEST_F(EventHandler, AMemberDifferingOnlyInCaseIsNoSelfReference) {
    veldranix("EVENTDEF x = 1;\nEVENTCOMB X = x;");
    EXPECT_EQ(members(def("X")), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(EventHandler, GroupForms) {
    // Each case gives the statements, the group name to look up, the class expected (-1 when no
    // definition may remain), the members in order and the 883/208 messages.
    struct Case {
        const char* statements;
        const char* group;
        int cls;                            // -1: no definition
        std::vector<std::string> members;
        std::vector<std::string> messages;
    } cases[] = {
        {"EVENTGROUP G;", "G", kClassComplex, {}, {"883,303: G"}},
        {"EVENTGROUP SEASONAL;", "SEASONAL", kClassPredefComp, {"SEASONAL"}, {}},
        {"EVENTGROUP S = SEASONAL;", "S", kClassPredefComp, {"SEASONAL"}, {}},
        {"EVENTGROUP Q = QTRS;", "Q", kClassComplex, {"QTR_1", "QTR_2", "QTR_3", "QTR_4"}, {}},
        {"EVENTGROUP G = (G);", "G", -1, {}, {"883,307: G"}},
        {"EVENTGROUP G = (EASTER NOSUCH);", "G", kClassComplex, {"EASTER"}, {"883,302: NOSUCH"}},
        // A repeated member and a group name without seasons are told and
        // the step goes on.
        {"EVENTDEF A = 1;\nEVENTGROUP G = (A A);", "G", kClassComplex, {"A"}, {"883,340: G A"}},
        // Interval groups without seasons are told; OBS takes the series'.
        {"EVENTGROUP G = YEARS;", "G", kClassComplex, {}, {"883,341: G YEARS"}},
        {"EVENTGROUP G = OBSS;", "G", kClassPredefComp, {"OBSS"}, {}},
    };
    // The log and both stores are cleared per case, so no definition or message leaks into the
    // next case.
    for (const Case& c : cases) {
        s_.log().clear();
        std::memset(static_cast<void*>(&repo_), 0, sizeof repo_);
        std::memset(static_cast<void*>(&kalmark_repo_), 0, sizeof kalmark_repo_);
        int32_t rc = 0;
        // exit_code runs the step. Every case, including those that log a message, is expected to
        // give -1.
        rc = exit_code([&] { veldranix(c.statements); });
        EXPECT_EQ(rc, -1) << c.statements;
        const EventDef* g = def(c.group);
        // Only the group that names itself is expected to leave no definition at all.
        if (c.cls < 0) {
            EXPECT_EQ(g, nullptr) << c.statements;
        } else {
            ASSERT_NE(g, nullptr) << c.statements;
            EXPECT_EQ(g->cls, c.cls) << c.statements;
            EXPECT_EQ(members(g), c.members) << c.statements;
        }
        EXPECT_EQ(messages(), c.messages) << c.statements;
        // The counts must stay true even when definitions are dropped.
        expect_counts_true(repo_);
    }
}

TEST_F(EventHandler, OutputsAreInKalmarkModeOnlyInKalmarks) {
    kalmarks("EVENTDATA OUT=work.defs CONDENSE;\nEVENTDUMMY OUT=work.dummy;");
    ASSERT_NE(repo_.defs_out, nullptr);
    // In a KALMARKS step the output record carries kalmark mode, and CONDENSE sets condense to 1.
    EXPECT_EQ(repo_.defs_out->kalmark_mode, kKalmarkMode);
    EXPECT_EQ(repo_.defs_out->condense, 1);
    ASSERT_NE(repo_.dummy_out, nullptr);
    EXPECT_EQ(repo_.dummy_out->kalmark_mode, kKalmarkMode);
    // EVENTDUMMY with OUT= marks the dummy output as requested.
    EXPECT_EQ(repo_.dummy_requested, 1);

    std::memset(static_cast<void*>(&repo_), 0, sizeof repo_);
    std::memset(static_cast<void*>(&kalmark_repo_), 0, sizeof kalmark_repo_);
    // In a VELDRANIX step the same statements give mode 0. The EVENTDATA output goes to the step's
    // store, not to the KALMARK store.
    veldranix("EVENTDATA OUT=work.defs2;\nEVENTDUMMY OUT=work.dummy2;");
    ASSERT_NE(repo_.defs_out, nullptr);
    EXPECT_EQ(repo_.defs_out->kalmark_mode, 0);
    ASSERT_NE(repo_.dummy_out, nullptr);
    EXPECT_EQ(repo_.dummy_out->kalmark_mode, 0);
    EXPECT_EQ(kalmark_repo_.defs_out, nullptr);
}

TEST_F(EventHandler, DataStatementsRegisterTheirDataSets) {
    // The input data set has a single _NAME_ column with one row, A.
    std::ofstream(dir_ / "work" / "first.csv") << "_NAME_\nA\n";
    veldranix("EVENTDATA IN=work.first OUT=work.defs;\nKALMARKDATA IN=work.first;");
    ASSERT_NE(repo_.defs_out, nullptr);
    // Each statement registers exactly one record, so neither list is chained.
    EXPECT_EQ(repo_.defs_out->next, nullptr);
    ASSERT_NE(repo_.inputs, nullptr);
    EXPECT_EQ(repo_.inputs->next, nullptr);
    // KALMARKDATA IN= goes to the KALMARK store.
    ASSERT_NE(kalmark_repo_.inputs, nullptr);
    // KALMARKDATA IN= adds an input to the KALMARK store only; that store gets no definitions
    // output.
    EXPECT_EQ(kalmark_repo_.inputs->next, nullptr);
    EXPECT_EQ(kalmark_repo_.defs_out, nullptr);
}

TEST_F(EventHandler, DummyInputChangesNothing) {
    std::ofstream(dir_ / "work" / "first.csv") << "_NAME_\nA\n";
    // EVENTDUMMY with only IN= registers no output and no input, and it leaves dummy_requested at
    // 0.
    veldranix("EVENTDUMMY IN=work.first;");
    EXPECT_EQ(repo_.dummy_out, nullptr);
    EXPECT_EQ(repo_.inputs, nullptr);
    EXPECT_EQ(repo_.dummy_requested, 0);
}

}  // namespace
}  // namespace qor::events::test
