// Program text: statements, comments, quotes, and the items a run executes.
#include <gtest/gtest.h>

#include "kernel/program.h"
#include "kernel/session.h"

namespace qor::kernel {
namespace {

// Statements and their starting lines come from split_statements, which fills st in source order
// and reports failure through err.
TEST(Program, StatementsCommentsAndQuotes) {
    std::vector<ProgramStatement> st;
    std::string err;
    // The block comment is dropped and the ';' inside quotes does not end a statement. The
    // statement starting with '*' is a comment and vanishes, and blanks around each statement are
    // trimmed, so three statements remain.
    ASSERT_TRUE(split_statements("/* head; */ a 'x;y' ;\n* comment; b \"q\"\"q\";\n  c /* in; */ d;", st, err)) << err;
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0].text, "a 'x;y'");
    // A doubled quote inside quotes is kept as written, both characters. The line is the one where
    // the statement begins, here 2.
    EXPECT_EQ(st[1].text, "b \"q\"\"q\"");
    EXPECT_EQ(st[1].line, 2);
    EXPECT_EQ(st[2].text, "c   d");
    EXPECT_EQ(st[2].line, 3);
}

TEST(Program, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"a;\n/* open", "line 2: comment is not closed"},
        {"a 'open;\n", "line 1: quoted string is not closed"},
        {"a;\nb", "line 2: the last statement has no ';'"},
        {"LIBNAME toolongname 'x';", "line 1: LIBNAME needs a library name"},
        {"LIBNAME x y;", "line 1: LIBNAME needs a quoted directory"},
        {"OPTIONS a;", "line 1: OPTIONS needs name=value pairs"},
        {"PROC PRINT; RUN;", "line 1: procedure PRINT is not known"},
        {"\nDATA x;", "line 2: statement DATA is not valid outside a procedure step"},
    };
    for (const auto& c : cases) {
        Program p;
        std::string err;
        EXPECT_FALSE(parse_program(c.text, p, err)) << c.text;
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the expected text and allows anything appended after it.
        EXPECT_EQ(err.rfind(c.want, 0), 0u) << c.text << " -> " << err;
    }
}

TEST(Program, StepsCollectTheirStatements) {
    Program p;
    std::string err;
    ASSERT_TRUE(parse_program("libname lib 'data dir';\noptions debug='syn sem' eventds=(a b) yearcutoff=1950;\n"
                              "proc kalmarks data=lib.x; id date interval=month;\nrun;\n"
                              "proc veldranix; eventdef e=1;\nproc kalmarks;",
                              p, err))
        << err;
    // There are five items: LIBNAME, OPTIONS and three procedure steps. RUN closes the first step;
    // a following PROC statement or the end of the text closes the others.
    ASSERT_EQ(p.items.size(), 5u);
    // The libref is upper-cased and the directory loses its quotes.
    EXPECT_EQ(p.items[0].name, "LIB");
    EXPECT_EQ(p.items[0].value, "data dir");
    ASSERT_EQ(p.items[1].options.size(), 3u);
    // Option names are upper-cased; a quoted value loses its quotes and a parenthesized one its
    // parentheses, keeping the inner blanks.
    EXPECT_EQ(p.items[1].options[0], (std::pair<std::string, std::string>{"DEBUG", "syn sem"}));
    EXPECT_EQ(p.items[1].options[1].second, "a b");
    EXPECT_EQ(p.items[2].name, "KALMARKS");
    // step_text drops the PROC keyword and RUN, keeps the source case and ends each statement with
    // ';' and a newline.
    EXPECT_EQ(p.items[2].step_text, "kalmarks data=lib.x;\nid date interval=month;\n");
    EXPECT_EQ(p.items[3].name, "VELDRANIX");
    EXPECT_EQ(p.items[3].step_text, "veldranix;\neventdef e=1;\n");
    EXPECT_EQ(p.items[4].step_text, "kalmarks;\n");
}

// An option value the store would refuse makes the whole program unusable:
// it is rejected before any step runs, wherever the OPTIONS statement is.
TEST(Program, OptionErrorsRejectTheProgramBeforeAnyStep) {
    struct Case {
        std::string text;
        const char* want;
    } cases[] = {
        {"proc kalmarks; run;\noptions yearcutoff=12;", "line 2: YEARCUTOFF= must be a year from 1582 to 19900"},
        {"options nosuch=1;", "line 1: unknown option NOSUCH (the options are "},
        {"options memsize=99999999999G;", "line 1: MEMSIZE= must be a number of bytes"},
        {"options locale='';", "line 1: LOCALE= must have 1 to 32 characters"},
        {"options nlscompare=maybe;", "line 1: NLSCOMPARE= must be YES or NO"},
        {"options eventds=(" + std::string(255, 'a') + ");", "line 1: EVENTDS= may have at most 254 characters"},
    };
    for (const auto& c : cases) {
        Program p;
        std::string err;
        EXPECT_FALSE(parse_program(c.text, p, err)) << c.text;
        EXPECT_EQ(err.rfind(c.want, 0), 0u) << c.text << " -> " << err;
    }
    Program p;
    std::string err;
    // 254 characters is accepted, while the 255-character case above is refused.
    EXPECT_TRUE(parse_program("options eventds=(" + std::string(254, 'a') + ");", p, err)) << err;
}

TEST(Program, OptionRefusedAtRunTimeStopsTheRun) {
    Session s;
    // A null stream keeps the log quiet; messages are still recorded and read below.
    s.log().set_stream(nullptr);
    Program p;
    // Building the item by hand skips the parse-time check, so the refused YEARCUTOFF value
    // reaches run_program. That call returns 2 and logs the error under the item's line, 3.
    ProgramItem item;
    item.kind = ProgramItem::Kind::Options;
    item.line = 3;
    item.options = {{"YEARCUTOFF", "12"}};
    p.items.push_back(item);
    EXPECT_EQ(run_program(s, p), 2);
    EXPECT_EQ(s.log().messages().back().values.at(0).s, "line 3: YEARCUTOFF= must be a year from 1582 to 19900");
}

// The OPTIONS statement takes a value in parentheses without them; --set
// (Options::set) must read the same value the same way.
TEST(Options, ParenthesesAreTheSameInProgramsAndOnTheCommandLine) {
    // Reads the stored EVENTDS value as a counted string, copies it out and frees the host's copy.
    const auto eventds = [] {
        char* text = nullptr;
        int32_t len = 0;
        EXPECT_EQ(host::host_opt_get_text("EVENTDS", 7, 0, 0, 256, &text, &len, 0, nullptr), 0);
        std::string v(text, static_cast<std::size_t>(len));
        host::host_opt_free_text(nullptr, text);
        return v;
    };
    Session s;
    s.log().set_stream(nullptr);
    // EVENTDS keeps its parentheses, and a bare value gains them, so lib.kal is stored as
    // (lib.kal).
    EXPECT_EQ(s.options().set("eventds", "(NODEFAULTS lib.kal)"), "");
    EXPECT_EQ(eventds(), "(NODEFAULTS lib.kal)");
    EXPECT_EQ(s.options().set("eventds", "lib.kal"), "");
    EXPECT_EQ(eventds(), "(lib.kal)");
    EXPECT_EQ(s.options().set("intervalds", "(a=(l.m)) (b=(l.n))"), "");  // two groups: kept whole
    EXPECT_STREQ(host::host_opt_get("INTERVALDS", nullptr), "(a=(l.m)) (b=(l.n))");
    // For INTERVALDS one pair around the whole value is removed, leaving the inner parentheses.
    EXPECT_EQ(s.options().set("intervalds", "(a=(l.m) b=(l.n))"), "");
    EXPECT_STREQ(host::host_opt_get("INTERVALDS", nullptr), "a=(l.m) b=(l.n)");
    Program p;
    std::string err;
    // The program form must store what set stores: yearcutoff=(1950) reads as 1950 and INTERVALDS
    // loses only its outer pair.
    ASSERT_TRUE(parse_program("options eventds=(NODEFAULTS lib.kal) yearcutoff=(1950) intervalds=(a=(l.m) b=l.n);",
                              p, err))
        << err;
    EXPECT_EQ(run_program(s, p), 0);
    EXPECT_EQ(eventds(), "(NODEFAULTS lib.kal)");
    EXPECT_STREQ(host::host_opt_get("INTERVALDS", nullptr), "a=(l.m) b=l.n");
    EXPECT_EQ(s.options().year_cutoff(), 1950);
    // Parentheses are stripped before the size is read, so (2K) gives 2 * 1024 = 2048 bytes.
    EXPECT_EQ(s.options().set("memsize", "(2K)"), "");
    EXPECT_EQ(host::host_mem_available(), 2048);
}

TEST(Options, FreshCopiesAndDefaults) {
    Session s;
    EXPECT_EQ(s.options().set("debug", "syn"), "");
    char* a = host::host_opt_get("DEBUG", nullptr);
    ASSERT_NE(a, nullptr);
    // Writing into the returned text must not reach the stored value; each host_opt_get returns a
    // fresh copy, so b still reads syn.
    a[0] = 'X';
    char* b = host::host_opt_get("DEBUG", nullptr);
    EXPECT_STREQ(b, "syn");
    // An option never set reads as nullptr.
    EXPECT_EQ(host::host_opt_get("INTERVALDS", nullptr), nullptr);
    int32_t cutoff = 0;
    EXPECT_EQ(host::host_opt_get_int(4443, 0, &cutoff, nullptr, nullptr), 0);
    EXPECT_EQ(cutoff, 1926);
    char* text = nullptr;
    int32_t len = 0;
    ASSERT_EQ(host::host_opt_get_text("EVENTDS", 7, 0, 0, 256, &text, &len, 0, nullptr), 0);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(len)), "(DEFAULTS)");
    host::host_opt_free_text(nullptr, text);
    // NLSCOMPARE=yes creates the encoding descriptor and marks it active.
    EXPECT_EQ(s.options().set("nlscompare", "yes"), "");
    EXPECT_EQ(s.host()->encoding->descriptor->active, 1);
}

}  // namespace
}  // namespace qor::kernel
