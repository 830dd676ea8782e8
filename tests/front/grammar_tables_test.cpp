// The generated grammar tables of both procedures and the generator's
// LL(1) check.
#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "front/grammar/grammar.h"

namespace qor::grammar {
namespace {

// Tables are numbered from 1, so table t is at index t - 1. The same pointer is read as 16-bit
// words or as bytes.
const int16_t* words(const GrammarTables& g, int t) { return static_cast<const int16_t*>(g.tables[t - 1]); }
const uint8_t* bytes(const GrammarTables& g, int t) { return static_cast<const uint8_t*>(g.tables[t - 1]); }

// Table 10 gives the byte offset of terminal t's name in table 9, which stores a length byte
// followed by the characters. For example, a length byte of 5 followed by ENDJB gives "ENDJB".
std::string name(const GrammarTables& g, int t) {
    const uint8_t* p = bytes(g, 9) + words(g, 10)[t];
    return {reinterpret_cast<const char*>(p + 1), p[0]};
}

std::vector<std::string> names(const GrammarTables& g) {
    std::vector<std::string> out;
    // Terminals are numbered from 1, so element i of the result is terminal i + 1.
    for (int t = 1; t <= g.terminals; ++t) out.push_back(name(g, t));
    return out;
}

// Every (code, arguments) action the tables hold, as "code a b ...".
std::set<std::string> actions(const GrammarTables& g) {
    std::set<std::string> out;
    for (int a = 1; a <= g.actions; ++a) {
        // Table 6 holds each action's code. Table 7 holds the offset of its argument list in table
        // 8, or a negative value when it has none. That list starts with its count, so code 33
        // with list 2, 10, 11 becomes "33 10 11".
        std::string s = std::to_string(words(g, 6)[a]);
        const int16_t at = words(g, 7)[a];
        if (at >= 0)
            for (int i = 0; i < words(g, 8)[at]; ++i) s.append(" ").append(std::to_string(words(g, 8)[at + 1 + i]));
        out.insert(s);
    }
    return out;
}

TEST(GrammarTables, HeaderWordsAndTerminalTable) {
    struct Case {
        const GrammarTables* g;
        int first, terminals;
        const char* proc;
    } cases[] = {{&kKalmarksTables, 447, 446, "KALMARKS$"}, {&kVeldranixTables, 429, 428, "VELDRANIX$"}};
    for (const auto& c : cases) {
        const GrammarTables& g = *c.g;
        EXPECT_EQ(g.first_nonterminal, c.first);
        EXPECT_EQ(g.terminals, c.terminals);
        const auto n = names(g);
        // Element i is terminal i + 1, so n[0] is terminal 1 and n[19] is terminal 20, the first
        // symbol "(".
        EXPECT_EQ(n[0], "ENDJB");
        EXPECT_EQ(n[1], "NAMEX");
        EXPECT_EQ(n[11], "VLITERAL");
        EXPECT_EQ(n[18], "RESERVED5");
        EXPECT_EQ(n[19], "(");
        EXPECT_EQ(n[25], "=");
        EXPECT_EQ(n.back(), "$$$");
        EXPECT_NE(std::find(n.begin(), n.end(), c.proc), n.end());
        for (const char* d : {"DEBUG$", "DEBUGD$", "DEBUGX$", "VARIABLES$", "SETMISS$", "ZEROMISS$", "B$", "BEG$",
                              "BEGINNING$", "M$", "MID$", "E$", "ENDING$", "S$", "MINUTE_60", "WEEK_53", "QTR_4"})
            EXPECT_NE(std::find(n.begin(), n.end(), d), n.end()) << d;
        // Name order is the identity; deletion costs by kind of terminal.
        for (int t = 1; t <= g.terminals; ++t) {
            // Table 11 maps each terminal to itself. Table 12's deletion cost is 127 for the last
            // terminal ($$$), 50 for terminals 2 to 14 and 10 for all others.
            EXPECT_EQ(words(g, 11)[t], t);
            const int want = t == g.terminals ? 127 : (t >= 2 && t <= 14) ? 50 : 10;
            EXPECT_EQ(bytes(g, 12)[t], want) << n[static_cast<std::size_t>(t - 1)];
        }
        // Table 3 ends with -1 after the rules; rule 0 is the start rule.
        EXPECT_EQ(words(g, 3)[g.rules], -1);
        EXPECT_EQ(words(g, 2)[0], 0);
        EXPECT_EQ(words(g, 3)[0], 0);
        // The start rule: statement, ENDJB, $$$ (reversed).
        const int16_t* start = words(g, 1);
        EXPECT_EQ(start[0], 3);
        EXPECT_EQ(start[1], g.terminals);
        EXPECT_EQ(start[2], 1);
    }
}

TEST(GrammarTables, EveryKeywordAndSymbolIsUsedByARule) {
    for (const GrammarTables* g : {&kKalmarksTables, &kVeldranixTables}) {
        std::set<int> used;
        for (int r = 0; r < g->rules; ++r) {
            // Table 2 gives each rule's offset in table 1, where the first word is the number of
            // symbols that follow.
            const int16_t* p = words(*g, 1) + words(*g, 2)[r];
            for (int i = 1; i <= p[0]; ++i) used.insert(p[i]);
        }
        // From terminal 20 on (symbols and keywords), each one must appear in some rule.
        for (int t = 20; t <= g->terminals; ++t) EXPECT_EQ(used.count(t), 1u) << name(*g, t);
        // Classes the rules use; MISSING, CATNAME, QORDS and RESERVED1-5 are not.
        for (int t : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}) EXPECT_EQ(used.count(t), 1u) << name(*g, t);
        // These are classes 11, 13, 14, 15 and 19; classes 16 to 18 are checked neither way.
        for (int t : {11, 13, 14, 15, 19}) EXPECT_EQ(used.count(t), 0u) << name(*g, t);
    }
}

TEST(GrammarTables, VeldranixDropsTheKalmarksKeywords) {
    const auto k = names(kKalmarksTables);
    const auto v = names(kVeldranixTables);
    std::set<std::string> ks(k.begin(), k.end()), vs(v.begin(), v.end());
    std::set<std::string> only_k, only_v;
    // Takes the set difference in both directions, so an added name and a dropped name each show
    // up.
    for (const auto& s : ks)
        if (vs.count(s) == 0) only_k.insert(s);
    for (const auto& s : vs)
        if (ks.count(s) == 0) only_v.insert(s);
    EXPECT_EQ(only_k, (std::set<std::string>{"AND", "INTERNAL", "NOOUTALL", "ONLY", "OR", "PERFORMANCE", "PLOT", "PRINT",
                                             "PRINTDETAILS", "STARTSUM", "SUM", "SUMMARY", "KALMARKCALENDAR",
                                             "KALMARKDEF", "KALMARKDSOPT", "KALMARKKEY", "KALMARKLIST",
                                             "KALMARKPERIODS", "KALMARKS$"}));
    EXPECT_EQ(only_v, (std::set<std::string>{"VELDRANIX$"}));
}

TEST(GrammarTables, SlotsFlagsAndKeyCodesTheHandlersRead) {
    const auto k = actions(kKalmarksTables);
    // Each string must match an entry from actions() exactly, code first and then its arguments in
    // order.
    for (const char* a : {"17 1 6 1 2 2 3 0 0", "17 1 1 0 2 2 3 0 0", "17 2 2 0 2 2 4 0 0", "18 1 6 1 2 2 3 0",
                          "3 106", "3 21", "3 11", "6 6 1", "20 1 10000", "20 0 32767", "33 6 -1", "33 7 -1",
                          "33 10 11", "33 10 0", "6 15 1", "6 18 1", "6 19 1", "6 20 1", "6 21 1", "6 22 1",
                          "6 23 1", "12 46", "37 4", "37 5", "37 12", "41 1 20 21", "41 2", "41 3", "24 15 19",
                          "24 15 20", "24 15 41", "24 15 201", "24 15 404", "24 15 701", "24 15 1036", "24 15 1212",
                          "24 15 1524", "24 15 2424", "24 15 3660", "24 15 5353", "24 15 6060", "33 14 7",
                          "33 14 8", "6 11 5", "6 17 5 1", "6 3 5 1", "6 11 5 1", "5 29", "5 30", "8 16 9"})
        EXPECT_EQ(k.count(a), 1u) << a;
    const auto v = actions(kVeldranixTables);
    // These must be missing from VELDRANIX, and the next list must be present, so each procedure's
    // own actions are checked both ways.
    for (const char* a : {"33 14 7", "33 14 8", "5 10", "5 30", "6 8 1", "6 3 5 1", "6 11 5 1"})
        EXPECT_EQ(v.count(a), 0u) << a;
    for (const char* a : {"17 1 6 1 2 2 3 0 0", "24 15 20", "33 14 6", "5 19"}) EXPECT_EQ(v.count(a), 1u) << a;
}

TEST(GrammarTables, InsertionStringsAndCosts) {
    for (const GrammarTables* g : {&kKalmarksTables, &kVeldranixTables}) {
        // insertion_words must equal the furthest end of any insertion string in table 15. That
        // end is the offset from table 14, plus 1 for the count word, plus the length: offset 40
        // with length 3 ends at 44.
        EXPECT_EQ(g->insertion_words, [&] {
            int w = 0;
            for (int k = 0; k < g->nonterminals; ++k) w = std::max(w, words(*g, 14)[k] + 1 + words(*g, 15)[words(*g, 14)[k]]);
            return w;
        }());
        // A nonterminal's insertion cost is that of its cheapest string.
        for (int k = 0; k < g->nonterminals; ++k) {
            const int16_t* s = words(*g, 15) + words(*g, 14)[k];
            int cost = 0;
            // Sums table 13's insertion costs over the symbols of the nonterminal's string.
            for (int i = 0; i < s[0]; ++i) cost += bytes(*g, 13)[s[1 + i]];
            const int have = bytes(*g, 13)[g->first_nonterminal + k];
            // A stored cost of 127 is not compared against the sum.
            if (have < 127) {
                EXPECT_EQ(have, cost) << k;
            }
        }
    }
}

// Runs the generator (mode "kalmarks" or "names") on a grammar; returns its
// error output, and its output file in *output when asked.
std::string run_generator(const std::string& grammar, int& status, const std::string& mode = "kalmarks",
                          std::string* output = nullptr) {
    // The process id in the directory name keeps runs in separate processes apart. The directory
    // is removed before returning.
    const std::string dir = ::testing::TempDir() + "/grammargen-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string in = dir + "/bad.grammar", out = dir + "/bad.out", err = dir + "/bad.err";
    std::ofstream(in) << grammar;
    // Standard error goes to a file. The raw std::system status is not decoded, so tests only
    // compare it with zero.
    const std::string cmd = std::string(QOR_BIN_DIR) + "/qorgrammargen " + in + " " + mode + " " + out + " 2> " + err;
    status = std::system(cmd.c_str());
    if (output != nullptr) {
        std::stringstream o;
        // The output file is read before the directory is removed.
        o << std::ifstream(out).rdbuf();
        *output = o.str();
    }
    std::stringstream s;
    s << std::ifstream(err).rdbuf();
    std::filesystem::remove_all(dir);
    return s.str();
}

TEST(GrammarGenerator, ReportsConflictsByRule) {
    const std::string head =
        "%classes ENDJB NAMEX QS INT NBR COMPOUND FMT DATE TIME DATETIME MISSING VLITERAL CATNAME QORDS R1 R2 R3 R4 R5\n"
        "%symbols ( ) , - / : =\n%keywords A B\n%rules\nstart : stmt <ENDJB> $$$ ;\n";
    int status = 0;
    // Both alternatives of stmt start with A, and the reported line is 6, the first line after the
    // head.
    std::string err = run_generator(head + "stmt : A x | A B ;\nx : B ;\n", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("FIRST/FIRST conflict in stmt on A: line 6 (A x) and line 6 (A B)"), std::string::npos) << err;
    // opt may be empty and B follows it in stmt, so B is in both opt's FIRST and FOLLOW sets.
    err = run_generator(head + "stmt : A opt B ;\nopt : B | ;\n", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("FIRST/FOLLOW conflict in opt on B"), std::string::npos) << err;
    err = run_generator(head + "stmt : A missing ;\n", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("missing is used but has no rule"), std::string::npos) << err;
}

TEST(GrammarGenerator, ActionsSlotsAndFlagsAreWrittenByName) {
    // Names one action, one slot and one flag. The text after # is a comment that the names mode
    // copies into the header.
    const std::string head =
        "%classes ENDJB NAMEX QS INT NBR COMPOUND FMT DATE TIME DATETIME MISSING VLITERAL CATNAME QORDS R1 R2 R3 R4 R5\n"
        "%symbols ( ) , - / : =\n%keywords A B\n"
        "%actions\nStore 6   # the next value goes to a slot\nFlag 5\n"
        "%slots stmt\nValue 12\n%flags stmt\nGiven 3\n"
        "%rules\nstart : stmt <ENDJB> $$$ ;\n";
    int status = 0;
    // Actions, slots and flags used by name must be accepted.
    std::string err = run_generator(head + "stmt : A {Store stmt.Value 1} B {Flag stmt.Given} ;\n", status);
    EXPECT_EQ(status, 0) << err;

    struct Bad {
        const char* rule;
        const char* message;
    };
    const Bad bad[] = {
        {"stmt : A {6 12 1} B ;\n", "unknown action 6"},
        {"stmt : A {Keep stmt.Value} B ;\n", "unknown action Keep"},
        {"stmt : A {Store stmt.Other 1} B ;\n", "unknown name stmt.Other"},
        {"stmt : A {Store other.Value 1} B ;\n", "unknown name other.Value"},
    };
    for (const Bad& b : bad) {
        err = run_generator(head + b.rule, status);
        EXPECT_NE(status, 0) << b.rule;
        EXPECT_NE(err.find(b.message), std::string::npos) << b.rule << err;
    }
    // A second %slots block for stmt gives Value again. Only the message is checked here, not the
    // status.
    err = run_generator(head + "%slots stmt\nValue 13\n" + "stmt : A B ;\n", status);
    EXPECT_NE(err.find("stmt.Value named twice"), std::string::npos) << err;

    std::string header;
    // The "names" mode writes a header of named constants to the output file, which is returned in
    // header.
    err = run_generator(head + "stmt : A B ;\n", status, "names", &header);
    EXPECT_EQ(status, 0) << err;
    for (const char* line : {"namespace action {\ninline constexpr int kStore = 6;  // the next value goes to a slot\n"
                             "inline constexpr int kFlag = 5;\n",
                             "namespace stmt_slot {\ninline constexpr int kValue = 12;\n"
                             "inline constexpr NamedNumber kNames[] = {\n    {\"Value\", 12},\n};\n}",
                             "namespace stmt_flag {\ninline constexpr int kGiven = 3;\n"})
        EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
}

}  // namespace
}  // namespace qor::grammar
