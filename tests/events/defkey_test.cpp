// The DEF and KEY statements, parsed with the grammar: timing values with
// their kinds and groups, the group check, key names and codes, every KEY
// form, and the option block's limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "events/defkey.h"
#include "events/members.h"
#include "host/calls.h"
#include "host/services.h"
#include "tests/events/statement_fixture.h"

namespace qor::events::test {
namespace {

using namespace std::chrono;

// Days from 1 January 1960, by the standard calendar.
double day(year_month_day d) {
    // Counts whole days with sys_days, so 1 January 1960 gives 0 and 2 January 1960 gives 1;
    // definitions store dates in the same count.
    return static_cast<double>((sys_days(d) - sys_days(1960y / January / 1)).count());
}

// Copies the definition's value array, value_count entries long.
std::vector<double> values(const EventDef* d) { return {d->values, d->values + d->value_count}; }
std::vector<int> kinds(const EventDef* d) {
    std::vector<int> out;
    // Each value's type word divided by 256 gives its kind: in these tests dates show as 8 and
    // plain numbers as 4.
    for (int32_t i = 0; i < d->value_count; ++i) out.push_back(static_cast<int>(d->type_words[i]) / 256);
    return out;
}
std::vector<int> groups(const EventDef* d) { return {d->group_sizes, d->group_sizes + d->group_count}; }
std::vector<std::string> key_names(const EventDef* d) {
    std::vector<std::string> out;
    // Key names are not terminated, so each is copied by its stored length.
    for (int32_t i = 0; i < d->key_count; ++i) out.emplace_back(d->keys[i].name, static_cast<std::size_t>(d->keys[i].length));
    return out;
}
// Codes run parallel to keys, one per key.
std::vector<int> key_codes(const EventDef* d) { return {d->key_codes, d->key_codes + d->key_count}; }

// The catalog number whose raw text is the name: the code of a holiday
// found by its text, not by the code under test.
int code_of_text(const char* name) {
    // Looks through texts 20 to 44 of message set 883 and returns the first whose text equals the
    // name, or -1 when none does, so the test needs no fixed code for it.
    for (int n = 20; n <= 44; ++n) {
        const char* text = nullptr;
        int32_t length = 0;
        host::host_msg_text(883, n, &text, &length);
        if (text != nullptr && std::string(text, static_cast<std::size_t>(length)) == name) return n;
    }
    return -1;
}

using DefStatements = Statements;

TEST_F(DefStatements, OneDateIsOneValueOfKindDateInOneGroup) {
    veldranix("EVENTDEF E = '01JAN2020'D;");
    const EventDef* e = def("E");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cls, kClassSimple);
    EXPECT_EQ(values(e), (std::vector<double>{day(2020y / January / 1)}));
    // A date literal is one value of kind 8 in a single group of size 1, with no keys.
    EXPECT_EQ(kinds(e), (std::vector<int>{8}));
    EXPECT_EQ(groups(e), (std::vector<int>{1}));
    EXPECT_EQ(e->key_count, 0);
}

TEST_F(DefStatements, GroupCheckDropsAnOffGridFirstValueOnly) {
    struct Case {
        const char* timing;
        std::vector<double> values;
        std::vector<int> kinds;
        std::vector<int> groups;
    } cases[] = {
        // Monthly steps from a mid-month start: the start is off the grid.
        {"'15JAN2020'D TO '01MAR2020'D BY MONTH 7",
         {day(2020y / February / 1), day(2020y / March / 1), 7},
         {8, 8, 4},
         {2, 1}},
        {"'15JAN2020'D TO '01APR2020'D BY MONTH",
         {day(2020y / February / 1), day(2020y / March / 1), day(2020y / April / 1)},
         {8, 8, 8},
         {3}},
        // Regular groups stay whole.
        {"'01JAN2020'D TO '01APR2020'D BY MONTH",
         {day(2020y / January / 1), day(2020y / February / 1), day(2020y / March / 1), day(2020y / April / 1)},
         {8, 8, 8, 8},
         {4}},
        {"1 TO 10 BY 3 '05MAY2021'D", {1, 4, 7, 10, day(2021y / May / 5)}, {4, 4, 4, 4, 8}, {4, 1}},
        {"'01JAN2020'D TO '03JAN2020'D", {day(2020y / January / 1), day(2020y / January / 2), day(2020y / January / 3)},
         {8, 8, 8}, {3}},
    };
    // A monthly run that starts off the month grid loses that start, and a trailing value of
    // another kind opens a new group, as in {2, 1}; runs starting on the grid, numeric steps such
    // as 1 TO 10 BY 3 giving 1, 4, 7, 10, and daily date ranges stay whole.
    for (const Case& c : cases) {
        // Zeroing both repositories drops the previous case's E, so def("E") finds only this
        // case's definition.
        std::memset(static_cast<void*>(&repo_), 0, sizeof repo_);
        std::memset(static_cast<void*>(&kalmark_repo_), 0, sizeof kalmark_repo_);
        veldranix(std::string("EVENTDEF E = ") + c.timing + ";");
        const EventDef* e = def("E");
        // Streaming the timing names the failing case.
        ASSERT_NE(e, nullptr) << c.timing;
        EXPECT_EQ(values(e), c.values) << c.timing;
        EXPECT_EQ(kinds(e), c.kinds) << c.timing;
        EXPECT_EQ(groups(e), c.groups) << c.timing;
    }
}

TEST_F(DefStatements, KeyNamesTakeTheirCodes) {
    const int juneteenth = code_of_text("JUNETEENTH");
    ASSERT_GT(juneteenth, 0);
    // Keys are given in any case and stored upcased, as x3w2maryr becomes X3W2MARYR.
    const std::string keys = "CHRISTMAS JUNETEENTH x3w2maryr AO01JAN2020D JANUARY QTR_2 OBS_3 OTHER";
    const std::vector<std::string> names = {"CHRISTMAS", "JUNETEENTH", "X3W2MARYR", "AO01JAN2020D",
                                            "JANUARY",   "QTR_2",      "OBS_3",     "OTHER"};
    // Third Monday of March: 9000 + (3-1) + 5*(2-1) + 35*(3-1).
    const std::vector<int> codes = {24, juneteenth, 9077, 101, 1201, 402, 103, 19};
    // By the formula above, the third Monday of March is 9000 + 2 + 5 + 70 = 9077; EVENTDEF and
    // KALMARKDEF with the same keys must give the same names and codes.
    kalmarks("EVENTDEF E = " + keys + ";\nKALMARKDEF K = " + keys + ";");
    for (const char* n : {"E", "K"}) {
        const EventDef* d = def(n);
        ASSERT_NE(d, nullptr) << n;
        EXPECT_EQ(key_names(d), names) << n;
        EXPECT_EQ(key_codes(d), codes) << n;
        // Keys alone give a definition with no timing values.
        EXPECT_EQ(d->value_count, 0) << n;
    }
    // Only the class tells the two definitions apart.
    EXPECT_EQ(def("K")->cls, kClassKalmark);
}

TEST_F(DefStatements, ADefinitionWithoutTimingOrKeysIsNotMade) {
    // The grammar asks for timing, so the statement is made by hand: a name
    // and nothing else.
    OptionSlot slots[grammar::def_slot::kLast + 1]{};
    // Aligned to 8 so it can be viewed as a NameBlock; the zero fill leaves next null.
    alignas(8) uint8_t block[64]{};
    auto* names = reinterpret_cast<NameBlock*>(block);
    // One name: last index 0, then a length byte of 1 and the letter.
    names->last_index = 0;
    names->strings[0] = 1;
    names->strings[1] = 'E';
    slots[grammar::def_slot::kName].present = 1;
    slots[grammar::def_slot::kName].count = 1;
    slots[grammar::def_slot::kName].items = names;
    StatementNode node{};
    node.slots = slots;
    // The keyword field is 32 characters, blank padded.
    std::memcpy(node.keyword, "EVENTDEF                        ", 32);
    ASSERT_EQ(parse("KALMARKS;", true), 0);
    // The repository is set to the KALMARK kind before both statements run.
    repo_.kind = kRepoKindKalmark;
    // Without timing or keys neither statement creates a definition; each issues one message with
    // the name, 308 for EVENTDEF and 608 for KALMARKDEF.
    zevt_stmt_eventdef(&node, &repo_, nullptr);
    std::memcpy(node.keyword, "KALMARKDEF                      ", 32);
    zevt_stmt_kalmarkdef(&node, &repo_, nullptr);
    EXPECT_EQ(repo_.first, nullptr);
    EXPECT_EQ(repo_.count, 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"883,308: E", "883,608: E"}));
}

TEST_F(DefStatements, TimingListsThatDisagreeAreRefused) {
    ASSERT_EQ(parse("KALMARKS;\nEVENTDEF E = 1 2 3;", true), 0);
    // The first node is the KALMARKS statement, so next is the EVENTDEF node.
    StatementNode* node = pr_.first->next;
    ASSERT_NE(node, nullptr);
    // One group size too few for the values.
    node->slots[grammar::def_slot::kTimingGroups].count = 2;
    // exit_code runs the statements and reports how they end: -1 here, with no definition kept and
    // message 343 naming the keyword and the name.
    const int32_t rc = exit_code([&] { zevt_stmt_event(&repo_, nullptr); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(def("E"), nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{"883,343: EVENTDEF E"}));
}

TEST_F(DefStatements, OptionsReachTheDefinition) {
    veldranix(
        "EVENTDEF E = '01JAN2020'D / TYPE=LS VALUE=2.5 TCPARM=0.25 PULSE=WEEK BEFORE=(DURATION=3 SLOPE=DECAY) "
        "AFTER=(DURATION=ALL) SHIFT=-2 RULE=MAX PERIOD=QTR LABEL='Opening' LOCALE=fr;");
    const EventDef* e = def("E");
    ASSERT_NE(e, nullptr);
    const EventGivenOptions& g = e->given;
    EXPECT_EQ(g.type, kShapeLs);
    EXPECT_EQ(g.value, 2.5);
    EXPECT_EQ(g.tcparm, 0.25);
    EXPECT_EQ(std::string(g.pulse.name, static_cast<std::size_t>(g.pulse.name_length)), "WEEK");
    EXPECT_EQ(g.before, 3);
    EXPECT_EQ(g.before_slope, kSlopeDecay);
    // DURATION=ALL is held as -1, and with no SLOPE inside AFTER the after slope stays not given.
    EXPECT_EQ(g.after, -1);
    EXPECT_EQ(g.after_slope_given, 0);
    EXPECT_EQ(g.shift, -2);
    EXPECT_EQ(g.rule, kRuleMax);
    EXPECT_EQ(std::string(g.period.name, static_cast<std::size_t>(g.period.name_length)), "QTR");
    EXPECT_EQ(std::string(g.label, static_cast<std::size_t>(g.label_length)), "Opening");
    EXPECT_EQ(std::string(e->locale, static_cast<std::size_t>(e->locale_length)), "fr");
    // The eleven given flags add up to 11, one for each option written.
    EXPECT_EQ(g.type_given + g.value_given + g.tcparm_given + g.pulse_given + g.before_given + g.after_given +
                  g.shift_given + g.rule_given + g.period_given + g.label_given + g.locale_given,
              11);
}

TEST_F(DefStatements, LongLabelAndLocaleAreCut) {
    const std::string label(300, 'L');
    const std::string locale(40, 'x');
    veldranix("EVENTDEF E = 1 / LABEL='" + label + "' LOCALE=" + locale + ";");
    const EventDef* e = def("E");
    ASSERT_NE(e, nullptr);
    // The label is cut to 256 characters and the locale to 32, in both the given options and the
    // definition's own locale field; each cut gives message 176 of set 208 with the option, the
    // full text and the cut text.
    EXPECT_EQ(e->given.label_length, 256);
    EXPECT_EQ(std::string(e->given.label, 256), label.substr(0, 256));
    EXPECT_EQ(e->given.locale_length, 32);
    EXPECT_EQ(e->locale_length, 32);
    EXPECT_EQ(std::string(e->locale, 32), locale.substr(0, 32));
    EXPECT_EQ(std::string(e->given.locale, 32), locale.substr(0, 32));
    EXPECT_EQ(messages(), (std::vector<std::string>{"208,176: label " + label + " " + label.substr(0, 256),
                                                    "208,176: locale " + locale + " " + locale.substr(0, 32)}));
}

// ---- KEY statements ---------------------------------------------------------

using KeyStatements = Statements;

TEST_F(KeyStatements, AKeyWithoutTargetMakesThePredefinedDefinition) {
    // With no target, the definition takes the key's name as spelled, while the key itself is
    // upcased to CHRISTMAS with code 24.
    veldranix("EVENTKEY christmas / BEFORE=(DURATION=2);");
    const EventDef* e = def("christmas");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cls, kClassSimple);
    EXPECT_EQ(key_names(e), (std::vector<std::string>{"CHRISTMAS"}));
    EXPECT_EQ(key_codes(e)[0], 24);
    EXPECT_EQ(e->given.before, 2);
    // PULSE was not given, yet the definition holds DAY.
    EXPECT_EQ(std::string(e->given.pulse.name, static_cast<std::size_t>(e->given.pulse.name_length)), "DAY");
    EXPECT_TRUE(messages().empty());
}

TEST_F(KeyStatements, SeasonalMakesNothingAndSaysNothing) {
    // A SEASONAL target adds no definition and no message for either key statement.
    kalmarks("EVENTKEY K = SEASONAL;\nKALMARKKEY L = SEASONAL;");
    EXPECT_EQ(repo_.first, nullptr);
    EXPECT_TRUE(messages().empty());
}

TEST_F(KeyStatements, AKeyCopiesTheDefinitionFinalisingKeeps) {
    // The second EVENTDEF D replaces the first, so K copies the February date and VALUE=4, then
    // adds its own SHIFT.
    veldranix(
        "EVENTDEF D = '01JAN2020'D / VALUE=3;\n"
        "EVENTDEF D = '01FEB2020'D / VALUE=4;\n"
        "EVENTKEY K = D / SHIFT=1;");
    const EventDef* k = def("K");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->cls, kClassSimple);
    EXPECT_EQ(values(k), (std::vector<double>{day(2020y / February / 1)}));
    EXPECT_EQ(k->given.value, 4);
    EXPECT_EQ(k->given.shift, 1);
    // The key's options go to the copy only; D still has no shift given.
    EXPECT_EQ(def("D")->given.shift_given, 0);
    expect_counts_true(repo_);
}

TEST_F(KeyStatements, SameSpellingPutsTheOptionsOnTheTarget) {
    // When key and target names match regardless of case, the options go onto the target and no
    // copy is made: the count stays 2 and ABC takes the key's spelling abc.
    veldranix(
        "EVENTDEF D = 5;\nEVENTKEY D = D / SHIFT=2;\n"
        "EVENTDEF ABC = 6;\nEVENTKEY abc = abc / VALUE=7;");
    EXPECT_EQ(names(), (std::vector<std::string>{"D", "abc"}));
    EXPECT_EQ(def("D")->given.shift, 2);
    EXPECT_EQ(def("abc")->given.value, 7);
    EXPECT_EQ(repo_.count, 2);
}

TEST_F(KeyStatements, CopiesOfPredefKeepTheirMembersAndCounts) {
    // D: a PREDEF made by the key statement itself.
    veldranix("EVENTKEY D = WEASTER;\nEVENTKEY K = D;");
    const EventDef* k = def("K");
    ASSERT_NE(k, nullptr);
    // The copy keeps the PREDEF class and the member list of D.
    EXPECT_EQ(k->cls, kClassPredef);
    EXPECT_EQ(members(k), members(def("D")));
    EXPECT_EQ(members(k), (std::vector<std::string>{"WEASTER"}));
    expect_counts_true(repo_);
}

TEST_F(KeyStatements, CopiesOfPredefcompKeepTheirMembersAndCounts) {
    // The statements are parsed first; D is then made by hand as PREDEFCOMP with member SEASONAL
    // before zevt_stmt_event runs the parsed statements, so EVENTKEY K = D finds it.
    ASSERT_EQ(parse("VELDRANIX;\nEVENTKEY K = D;\nKALMARKDATA;", false), 0);
    int32_t status = 0;
    EventDef* d = zevt_create(&repo_, nullptr, "D", kClassPredefComp, &status);
    ASSERT_NE(d, nullptr);
    zevt_member_add(&repo_, &d->members, "SEASONAL");
    zevt_stmt_event(&repo_, nullptr);
    const EventDef* k = def("K");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->cls, kClassPredefComp);
    EXPECT_EQ(members(k), (std::vector<std::string>{"SEASONAL"}));
    expect_counts_true(repo_);
}

TEST_F(KeyStatements, UnknownTargets) {
    // An unknown target makes no definition; each key statement gives one message naming the
    // target, in statement order: 602 for the EVENTKEY, 302 for the KALMARKKEY.
    kalmarks("EVENTKEY K = NOSUCH;\nKALMARKKEY L = NOSUCH;");
    EXPECT_EQ(repo_.first, nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{"883,602: NOSUCH", "883,302: NOSUCH"}));
}

TEST_F(KeyStatements, KalmarkKeysMakeKalmarkDefinitions) {
    // Each KALMARKKEY gives a KALMARK definition, whether its target is a KALMARKDEF, the same
    // name with options, or a predefined name such as EASTER; EVENTKEY T from the simple S stays
    // simple.
    kalmarks(
        "KALMARKDEF D = 5;\nKALMARKKEY K = D;\nKALMARKKEY D = D / SHIFT=1;\n"
        "KALMARKKEY H = EASTER;\nEVENTDEF S = 6;\nEVENTKEY T = S;");
    EXPECT_EQ(def("K")->cls, kClassKalmark);
    EXPECT_EQ(def("D")->cls, kClassKalmark);
    EXPECT_EQ(def("D")->given.shift, 1);
    EXPECT_EQ(def("H")->cls, kClassKalmark);
    EXPECT_EQ(def("T")->cls, kClassSimple);
    expect_counts_true(repo_);
}

}  // namespace
}  // namespace qor::events::test
