// Statement nodes beyond the case files of tests/parser/: the default data
// set, two-digit years, every keyword value and every key name.
#include "tests/kernel/parser_fixture.h"

namespace qor::kernel::test {
namespace {

// The fixture's default data set fills the Data option only when the statement has no DATA= of its
// own. An explicit DATA=mine wins over it.
TEST(ParserNodes, DefaultDataSetFillsSlotOneOnlyWithoutDataOption) {
    ParserFixture f;
    FakeDataSet last{"work.last", false, "", {}};
    f.default_ds = &last;
    ASSERT_EQ(f.parse("KALMARKS;"), 0);
    EXPECT_EQ(f.dump(), "KALMARKS | Data=ds(work.last)\n");
    ParserFixture g;
    g.default_ds = &last;
    ASSERT_EQ(g.parse("KALMARKS DATA=mine;"), 0);
    EXPECT_EQ(g.dump(), "KALMARKS | Data=ds(mine)\n");
}

TEST(ParserNodes, TwoDigitYearsFollowTheCutoff) {
    ParserFixture f;
    ASSERT_EQ(f.parse("KALMARKS; EVENTDEF e = '01JAN25'D '01JAN26'D;"), 0);
    // Cutoff 1926: 25 is 2025, 26 is 1926; the type word is that of every date.
    EXPECT_EQ(f.dump(), "KALMARKS\nEVENTDEF | Name={e} | Values=[23742 -12418] | TimingTypes=[2048 2048] | TimingGroups=[1 1]\n");
    ParserFixture g;
    // Cutoff 1920 moves the window so that 25 is 1925, day -12783.
    g.session().options().set("YEARCUTOFF", "1920");
    ASSERT_EQ(g.parse("KALMARKS; EVENTDEF e = '01JAN25'D;"), 0);
    EXPECT_EQ(g.dump(), "KALMARKS\nEVENTDEF | Name={e} | Values=[-12783] | TimingTypes=[2048] | TimingGroups=[1]\n");
}

}  // namespace
}  // namespace qor::kernel::test

namespace qor::kernel::test {
namespace {

// Every keyword value of the options that take one, with the code or letter
// the handlers read.
TEST(ParserNodes, EverySynonymGivesItsValue) {
    // Each statement holds % where each word goes in turn. want gives, in the same order, the
    // value that word must leave in the slot.
    struct Case {
        const char* stmt;   // with % for the word
        const char* words;  // blank-separated
        int slot;
        const char* want;   // one value per word: a letter, or a number
    } cases[] = {
        {"ID date INTERVAL=DAY ALIGN=%", "BEGINNING BEGIN BEG B MIDDLE MID M ENDING END E", proc_slot::kAlign, "BBBBMMMEEE"},
        {"ID date INTERVAL=DAY ZEROMISS=%", "NONE LEFT RIGHT BOTH", proc_slot::kZeroMiss, "0 1 2 3"},
        {"ID date INTERVAL=DAY SETMISSING=%", "MISSING SKIP S", proc_slot::kSetMissing, "0 11 11"},
        {"EVENTDEF e = 1 / TYPE=%", "POINT LS RAMP TR TEMPRAMP TC LIN LINEAR QUAD CUBIC INV INVERSE LOG LOGARITHMIC",
         def_slot::kType,         "1 2 3 4 4 5 6 6 7 8 9 9 10 10"},
        {"EVENTDEF e = 1 / RULE=%", "ADD MAX MIN MINNZ MINMAG MULT", def_slot::kRule, "1 2 3 4 5 6"},
        {"EVENTCOMB c = a / RULE=%", "ADD MAX MIN MINNZ MINMAG MULT", def_slot::kRule, "1 2 3 4 5 6"},
        {"KALMARKDEF k = EASTER / RULE=%", "AND OR", def_slot::kRule, "7 8"},
        {"KALMARKKEY k / RULE=%", "AND OR", def_slot::kRule, "7 8"},
        {"EVENTDEF e = 1 / BEFORE=(SLOPE=%)", "DECAY GROWTH", def_slot::kBeforeSlope, "1 2"},
        {"EVENTDEF e = 1 / AFTER=(SLOPE=%)", "DECAY GROWTH", def_slot::kAfterSlope, "1 2"},
        {"EVENTKEY e / AFTER=(DURATION=%)", "ALL 0 32767", def_slot::kAfterDuration, "-1 0 32767"},
    };
    // Each word is parsed on its own, in a fresh fixture.
    for (const auto& c : cases) {
        // Words and wanted numbers are read in step from two streams. The ALIGN letters are read
        // one character per word through i instead.
        std::istringstream words(c.words), want(c.want);
        std::string w;
        std::size_t i = 0;
        while (words >> w) {
            ParserFixture f;
            std::string stmt = c.stmt;
            stmt.replace(stmt.find('%'), 1, w);
            ASSERT_EQ(f.parse("KALMARKS DATA=a; " + stmt + ";"), 0) << stmt;
            const StatementNode* n = f.pr().first;
            // ID options live on the first node, the KALMARKS statement. Every other statement
            // here is the node after it.
            if (std::string(c.stmt).rfind("ID ", 0) != 0) n = n->next;
            const OptionSlot& s = n->slots[c.slot];
            EXPECT_NE(s.present, 0) << stmt;
            // Only ALIGN reads a letter: BEGINNING, BEGIN, BEG and B all give B, and likewise for
            // M and E.
            if (c.slot == proc_slot::kAlign && std::string(c.stmt).rfind("ID ", 0) == 0) {
                EXPECT_EQ(s.letter, c.want[i++]) << stmt;
            } else {
                double v = 0;
                // All other slots hold numbers. INVERSE and INV both give 9, SKIP and S both give
                // 11, and DURATION=ALL gives -1.
                want >> v;
                EXPECT_EQ(s.number, v) << stmt;
            }
        }
    }
}

// Every key name of a timing list gives its code, in text order.
TEST(ParserNodes, EveryKeyNameGivesItsCode) {
    // Every key name goes into one EVENTDEF, and the codes must come back in text order.
    std::string text;
    std::vector<double> want;
    const char* holidays[] = {"EASTER", "THANKSGIVING", "BOXING", "CANADA", "CHRISTMAS", "FATHERS", "HALLOWEEN",
                              "USINDEPENDENCE", "LABOR", "MEMORIAL", "MOTHERS", "NEWYEAR", "THANKSGIVINGCANADA",
                              "VALENTINES", "VICTORIA", "CANADAOBSERVED", "MLK", "USPRESIDENTS", "VETERANS",
                              "VETERANSUSG", "VETERANSUSPS", "COLUMBUS"};
    // Holidays take codes 20 to 41 in list order, EASTER 20 and COLUMBUS 41.
    for (int i = 0; i < 22; ++i) {
        text += std::string(" ") + holidays[i];
        want.push_back(20 + i);
    }
    const char* days[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
    // Days take 701 for SUNDAY up to 707 for SATURDAY.
    for (int i = 0; i < 7; ++i) {
        text += std::string(" ") + days[i];
        want.push_back(701 + i);
    }
    const char* months[] = {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST",
                            "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    // Months take 1201 for JANUARY up to 1212 for DECEMBER.
    for (int i = 0; i < 12; ++i) {
        text += std::string(" ") + months[i];
        want.push_back(1201 + i);
    }
    // Each family numbers its names from 1 to last, with code base + k. For example, QTR_4 is 404,
    // WEEK_53 is 5353 and MINUTE_60 is 6060.
    const struct {
        const char* prefix;
        int last, base;
    } families[] = {{"SEMIYEAR_", 2, 200}, {"QTR_", 4, 400},     {"TENDAY_", 36, 1000}, {"SEMIMONTH_", 24, 1500},
                    {"HOUR_", 24, 2400},   {"SECOND_", 60, 3600}, {"WEEK_", 53, 5300},   {"MINUTE_", 60, 6000}};
    for (const auto& fam : families) {
        for (int k = 1; k <= fam.last; ++k) {
            text += " " + std::string(fam.prefix) + std::to_string(k);
            want.push_back(fam.base + k);
        }
    }
    // Names just past a family are the user's own (code 19).
    text += " QTR_5 week_54 hour_0";
    // QTR_5, week_54 and hour_0 fall outside their families and take 19. They are also kept by
    // name, in the case written, under KeyNames.
    want.insert(want.end(), {19, 19, 19});
    // Both grammars must map every key name to the same code.
    for (const auto* g : {&grammar::kKalmarksTables, &grammar::kVeldranixTables}) {
        ParserFixture f(*g);
        const std::string proc = g == &grammar::kKalmarksTables ? "KALMARKS" : "VELDRANIX";
        ASSERT_EQ(f.parse(proc + "; EVENTDEF e =" + text + ";"), 0);
        // The codes are doubles in the slot's items, and count says how many there are.
        const OptionSlot& codes = f.pr().first->next->slots[def_slot::kKeys];
        ASSERT_EQ(codes.count, static_cast<int32_t>(want.size())) << proc;
        const auto* got = static_cast<const double*>(codes.items);
        EXPECT_EQ(std::vector<double>(got, got + codes.count), want) << proc;
        EXPECT_NE(f.dump().find("KeyNames={QTR_5 week_54 hour_0}"), std::string::npos) << f.dump();
    }
}

}  // namespace
}  // namespace qor::kernel::test
