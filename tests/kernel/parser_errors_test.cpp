// Syntax and value errors: where and what the messages say, the repair that
// lets the parse go on, the return code word, and the trace modes.
#include "tests/kernel/parser_fixture.h"

namespace qor::kernel::test {
namespace {

// True when any message starts with the prefix; rfind at position 0 tests only the start of each
// string.
bool has(const std::vector<std::string>& v, const std::string& prefix) {
    for (const auto& s : v)
        if (s.rfind(prefix, 0) == 0) return true;
    return false;
}

// Puts each message on its own line for failure output.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\n";
    return s;
}

TEST(ParserErrors, RepairGoesOnToLaterErrorsOfTheStep) {
    ParserFixture f;
    // parse returns the number of errors. Here there are three: TYPE=FOO, LABEL=3 where a quoted
    // string is wanted, and INTERVAL MONTH without "=". Each later statement is still parsed after
    // the repair.
    const int errors = f.parse(
        "KALMARKS SEASONALITY=12;\n"
        "EVENTDEF e = 1 / TYPE=FOO SHIFT=2 LABEL=3;\n"
        "EVENTDEF ok = 2;\n"
        "ID date INTERVAL MONTH;\n");
    const auto msgs = f.parser_messages();
    EXPECT_EQ(errors, 3) << joined(msgs);
    EXPECT_EQ(msgs[0], "1: 2 2 23 \"FOO\" \"(\", CUBIC, INV, INVERSE, LIN, LINEAR, LOG, LOGARITHMIC, LS, POINT, QUAD, RAMP, TC, "
              "TEMPRAMP or TR");
    EXPECT_EQ(msgs[1], "2: EVENTDEF e = 1 / TYPE=FOO SHIFT=2 LABEL=3;");
    EXPECT_EQ(msgs[2], "4: \"FOO\"");
    // FOO is deleted and the cheapest shape put in its place.
    EXPECT_EQ(msgs[3], "3: POINT \"SHIFT\"");
    EXPECT_EQ(msgs[4], "1: 2 2 41 \"3\" a quoted string");
    // The missing "=" is repaired by inserting one before MONTH, as the following check shows.
    EXPECT_TRUE(has(msgs, "1: 4 4 18 \"MONTH\" \"=\"")) << joined(msgs);
    EXPECT_TRUE(has(msgs, "3: \"=\" \"MONTH\"")) << joined(msgs);
    // The statement without errors is built; the procedure statement too.
    EXPECT_NE(f.dump().find("EVENTDEF | Name={ok} | Values=[2]"), std::string::npos) << f.dump();
    EXPECT_NE(f.dump().find("Seasonality=12"), std::string::npos) << f.dump();
    EXPECT_EQ(f.pr().callback_rc, 3000);
}

TEST(ParserErrors, TooManyErrorsOrNoRepairSkipTheRestOfTheStatement) {
    ParserFixture f;
    // Eight LEAD values are not integers. The count below shows only six messages of number 1 with
    // first value 1 are given for that statement.
    f.parse("KALMARKS LEAD=x LEAD=y LEAD=z LEAD=w LEAD=v LEAD=u LEAD=t LEAD=s;\n"
            "EVENTDEF e = 1 / = = = = = = = = = = = = = ;\n"
            "EVENTDEF ok = 1;");
    const auto msgs = f.parser_messages();
    // Counts messages of number 1 whose first value is 1.
    int syntax = 0;
    for (const auto& m : msgs) syntax += m.rfind("1: 1 ", 0) == 0;
    EXPECT_EQ(syntax, 6) << joined(msgs);
    EXPECT_TRUE(has(msgs, "23: 1")) << joined(msgs);
    EXPECT_TRUE(has(msgs, "5: 1")) << joined(msgs);
    // Nothing deletes thirteen tokens: the statement is skipped.
    EXPECT_TRUE(has(msgs, "5: 2")) << joined(msgs);
    // The skipped statement does not stop the next EVENTDEF from being built.
    EXPECT_NE(f.dump().find("EVENTDEF | Name={ok}"), std::string::npos);
}

TEST(ParserErrors, ValueChecksGoOnAfterASyntaxError) {
    // A syntax error stops the building of its statement, not the range
    // checks of the values after it; a value the repair inserts is not
    // checked (it has no value of the user's).
    ParserFixture f;
    // DURATION= with no value is repaired by an insertion, while DURATION=40000 after it is still
    // range-checked.
    f.parse("KALMARKS SEASONALITY=12.5 LEAD=-3 BACK=20000;\nEVENTDEF e = 1 / BEFORE=(DURATION=) AFTER=(DURATION=40000);");
    const auto msgs = f.parser_messages();
    EXPECT_TRUE(has(msgs, "1: 1 1 22 \"12.5\" an integer")) << joined(msgs);
    EXPECT_TRUE(has(msgs, "7: 1 1 32 LEAD -3 0")) << joined(msgs);
    EXPECT_TRUE(has(msgs, "8: 1 1 40 BACK 20000 0 10000")) << joined(msgs);
    EXPECT_TRUE(has(msgs, "8: 2 2 53 DURATION 40000 0 32767")) << joined(msgs);
    // SEASONALITY='s 12.5 gave way to an inserted integer.
    EXPECT_TRUE(has(msgs, "3: an integer \"LEAD\"")) << joined(msgs);
    // The integer inserted for 12.5 gets no range-check message of its own.
    EXPECT_FALSE(has(msgs, "8: 1 1 22")) << joined(msgs);
    EXPECT_EQ(f.pr().callback_rc, 3000);
}

TEST(ParserErrors, FormatWidthsBeyondTheRecordAreErrors) {
    // The cases are a width too large, decimals too large, and a width one past 32767. Each gives
    // a single message and leaves the Format slot absent.
    for (const char* fmt : {"DATE99999999999.", "DATE9.99999999999", "DATE32768."}) {
        ParserFixture f;
        EXPECT_GT(f.parse(std::string("KALMARKS DATA=a; ID date INTERVAL=DAY FORMAT=") + fmt + ";"), 0) << fmt;
        const auto msgs = f.parser_messages();
        ASSERT_EQ(msgs.size(), 1u) << joined(msgs);
        EXPECT_EQ(msgs[0], std::string("26: 2 1 46 ") + fmt + " its width and its decimals can be at most 32767");
        EXPECT_EQ(f.pr().first->slots[proc_slot::kFormat].present, 0) << fmt;
    }
    // A width of exactly 32767 with decimals is accepted and stored unchanged.
    ParserFixture g;
    EXPECT_EQ(g.parse("KALMARKS DATA=a; ID date INTERVAL=DAY FORMAT=DATE32767.3;"), 0);
    EXPECT_EQ(static_cast<const SlotFormat*>(g.pr().first->slots[proc_slot::kFormat].items)->width, 32767);
}

TEST(ParserErrors, AListThatCannotGrowIsAShortageOfMemory) {
    ParserFixture f;
    // With allocations capped, 1 TO 1000 makes a list that must grow past the cap. The cap is set
    // back to 0 before the messages are read.
    f.session().memory().fail_above(4000);
    EXPECT_GT(f.parse("KALMARKS;\nEVENTDEF e = 1 TO 1000;"), 0);
    f.session().memory().fail_above(0);
    const auto msgs = f.parser_messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0], "25: 2 2 19 a list") << joined(msgs);
}

TEST(ParserErrors, ASecondProcedureStatementIsAnError) {
    // It would otherwise take the first one's place and lose its DATA= and
    // what ID and BY added.
    for (const auto* g : {&grammar::kKalmarksTables, &grammar::kVeldranixTables}) {
        ParserFixture f(*g);
        const std::string proc = g == &grammar::kKalmarksTables ? "KALMARKS" : "VELDRANIX";
        // The second procedure statement, on the third line, is reported. In the dump only the
        // first one's DATA= and BY remain, and LEAD=2 is not applied.
        EXPECT_GT(f.parse(proc + " DATA=a;\nBY region;\n  " + proc + " LEAD=2;\nEVENTDEF e = 1;"), 0);
        EXPECT_EQ(f.parser_messages(), (std::vector<std::string>{"28: 3 3 3 " + proc}));
        EXPECT_EQ(f.dump(), proc + " | By=[3] | Data=ds(a)\nEVENTDEF | Name={e} | Values=[1] | TimingTypes=[1024] | TimingGroups=[1]\n");
        EXPECT_EQ(f.pr().callback_rc, 3000);
    }
}

TEST(ParserErrors, RangeLimitIsAnOption) {
    ParserFixture f;
    // options().set returns an empty string on success. A value of "0" returns a non-empty one, so
    // it is refused.
    ASSERT_EQ(f.session().options().set("RANGEMAX", "3"), "");
    // 1 TO 4 makes four values, over the limit of 3, while 1 TO 3 in the second fixture is
    // accepted.
    EXPECT_GT(f.parse("KALMARKS; EVENTDEF e = 1 TO 4;"), 0);
    EXPECT_TRUE(has(f.parser_messages(), "15: 2 1 24 1 4 3"));
    ParserFixture g;
    ASSERT_EQ(g.session().options().set("RANGEMAX", "3"), "");
    EXPECT_EQ(g.parse("KALMARKS; EVENTDEF e = 1 TO 3;"), 0);
    EXPECT_NE(g.session().options().set("RANGEMAX", "0"), "");
}

TEST(ParserErrors, RefusedTimingValueIsReportedAndEndsTheStep) {
    ParserFixture f;
    try {
        // The refused value 1.5 throws StepExit out of parse, so EVENTDEF f is never reached and
        // only one message is logged.
        f.parse("KALMARKS; EVENTDEF e = 1.5; EVENTDEF f = 2;");
        FAIL() << "the step did not end";
    } catch (const StepExit& e) {
        EXPECT_EQ(e.rc, 3000);
    }
    const auto msgs = f.parser_messages();
    ASSERT_EQ(msgs.size(), 1u) << joined(msgs);
    EXPECT_EQ(msgs[0].rfind("19: 2 1 24 1.5 a timing value must be an integer", 0), 0u) << msgs[0];
}

TEST(ParserErrors, ABlockWithoutTablesIsReported) {
    ParserFixture f;
    // Nulling tables[3] makes parse report one error naming table 4, counting from 1. It builds no
    // nodes and sets the return-code word.
    f.block().tables[3] = nullptr;
    EXPECT_EQ(f.parse("KALMARKS;"), 1);
    EXPECT_EQ(f.parser_messages().at(0), "22:  table 4 of the grammar block is missing");
    EXPECT_EQ(f.pr().callback_rc, 3000);
    EXPECT_EQ(f.pr().first, nullptr);
}

TEST(ParserErrors, TraceModes) {
    // Bit value 2 of the mode turns on "SYN: " trace lines and bit value 1 turns on "SEM: " lines,
    // so mode 3 gives both and mode 0 neither.
    for (int mode : {0, 1, 2, 3}) {
        ParserFixture f;
        ASSERT_EQ(f.parse("KALMARKS LEAD=2;", mode), 0);
        int syn = 0, sem = 0;
        for (const auto& l : f.session().log().lines()) {
            syn += l.rfind("SYN: ", 0) == 0;
            sem += l.rfind("SEM: ", 0) == 0;
        }
        EXPECT_EQ(syn > 0, (mode & 2) != 0) << mode;
        EXPECT_EQ(sem > 0, (mode & 1) != 0) << mode;
        if (mode == 3) {
            const auto& lines = f.session().log().lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "SYN: match LEAD \"LEAD\""), lines.end());
            EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) {
                                       return l.rfind("SEM: action ", 0) == 0 &&
                                              l.find(" code 6 (7, 1)") != std::string::npos;
                                   }),
                      lines.end());
        }
    }
}

}  // namespace
}  // namespace qor::kernel::test
