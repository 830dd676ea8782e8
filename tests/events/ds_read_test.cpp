// Reading definitions data sets: the three passes, continuations, options
// of the first row, and the notes of rows that cannot be read.
#include "tests/events/ds_fixture.h"

#include <bit>
#include <random>

#include "events/ds_kalmark.h"
#include "events/holidays.h"
#include "host/missing.h"
#include "tests/support/support.h"

namespace qor::events::dstest {
namespace {

using DsRead = DsTest;

TEST_F(DsRead, CombinationsReadAfterTheDefinitionsTheyName) {
    data("c", "_NAME_$,_CLASS_$,_KEYNAME_$,_STARTDATE_",
         {"C,COMB,A,.", "C,COMB,B,.", "A,SIMPLE,.," + d(2021y / May / 3), "B,,.," + d(2021y / May / 4),
          "X,COMPLEX,A,.", "X,COMPLEX,B,."});
    EventRepository* r = repo();
    read(r, "c");
    EXPECT_EQ(names(r), (std::vector<std::string>{"A", "B", "C", "X"}));
    const EventDef* c = find(r, "C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cls, kClassComb);
    ASSERT_NE(c->members, nullptr);
    EXPECT_EQ(std::string(c->members->name, 1), "A");
    ASSERT_NE(c->members->next, nullptr);
    EXPECT_EQ(std::string(c->members->next->name, 1), "B");
    const EventDef* x = find(r, "X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->cls, kClassComplex);
    ASSERT_NE(x->members, nullptr);
    ASSERT_NE(x->members->next, nullptr);
    EXPECT_EQ(r->indicators, 3);
}

TEST_F(DsRead, ADataSetIsReadOncePerRepository) {
    data("once", "_NAME_$,_STARTDATE_", {"A," + d(2021y / May / 3)});
    EventRepository* r = repo();
    EventDataSetNode* n = input(r, "once");
    zevtds_read(r, n);
    zevtds_read(r, n);
    EXPECT_EQ(r->count, 1);
    // Five repositories are remembered; a sixth still reads it, every time.
    std::vector<EventRepository*> others;
    for (int i = 0; i < 5; ++i) others.push_back(repo());
    for (int i = 0; i < 4; ++i) zevtds_read(others[static_cast<std::size_t>(i)], n);
    EXPECT_EQ(n->loaded_by[4], others[3]);
    zevtds_read(others[4], n);
    zevtds_read(others[4], n);
    EXPECT_EQ(others[4]->count, 2);
    EXPECT_EQ(others[0]->count, 1);
}

TEST_F(DsRead, RowsThatCannotBeReadAreNotedAndSkipped) {
    data("bad", "_NAME_$,_CLASS_$,_STARTDATE_,_ENDDATE_,_DATEINTRVL_$,_STARTOBS_,_KEYNAME_$",
         {
             "A,SIMPLE," + d(2021y / May / 10) + "," + d(2021y / May / 5) + ",DAY,.,.",  // reversed
             "B,SIMPLE," + d(2021y / May / 5) + ",.,.,.,.",
             ",SIMPLE," + d(2021y / May / 5) + ",.,.,.,.",                                 // no name
             "M,SIMPLE," + d(2021y / May / 5) + ",.,.,4,.",                                // mixed
             "N,SIMPLE," + d(2021y / May / 5) + "," + d(2021y / May / 9) + ",.,.,.",       // no interval
             "T,SIMPLE," + d(2021y / May / 5) + "," + d(2021y / May / 9) + ",MONHT,.,.",   // not an interval
             "F,FOO," + d(2021y / May / 5) + ",.,.,.,.",
             "NEW YEAR,SIMPLE," + d(2021y / January / 1) + ",.,.,.,.",
             "NEW DEAL,SIMPLE," + d(2021y / January / 2) + ",.,.,.,.",
             "Q,COMB,.,.,.,.,.",
             "Q,COMB,.,.,.,.,B",
         });
    EventRepository* r = repo();
    read(r, "bad");
    EXPECT_EQ(names(r), (std::vector<std::string>{"B", "Q"}));
    ASSERT_EQ(messages(467).size(), 1u);
    EXPECT_NE(messages(467)[0].text.find("Row 1 of"), std::string::npos) << messages(467)[0].text;
    EXPECT_NE(messages(467)[0].text.find("WORK.BAD"), std::string::npos) << messages(467)[0].text;
    ASSERT_EQ(messages(460).size(), 1u);  // once, with its place
    ASSERT_EQ(messages(732).size(), 2u);  // the rows of 460 and 471
    EXPECT_NE(messages(732)[0].text.find("row 3 of WORK.BAD"), std::string::npos) << messages(732)[0].text;
    EXPECT_NE(messages(732)[1].text.find("row 7 of WORK.BAD"), std::string::npos) << messages(732)[1].text;
    EXPECT_EQ(messages(690).size(), 1u);
    EXPECT_EQ(messages(691).size(), 1u);
    ASSERT_EQ(messages(692).size(), 1u);
    EXPECT_NE(messages(692)[0].text.find("MONHT"), std::string::npos);
    EXPECT_EQ(messages(471).size(), 1u);
    ASSERT_EQ(messages(697).size(), 2u);
    EXPECT_EQ(messages(697)[0].severity, 'W');
    EXPECT_NE(messages(697)[1].text.find("NEW DEAL"), std::string::npos);
    EXPECT_EQ(find(r, "NEW"), nullptr);
}

// A day number as an ISO date.
std::string iso(double day) {
    const year_month_day ymd{sys_days{1960y / January / 1} + days{static_cast<int64_t>(day)}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
}

// A generated table whose continuation rows leave the durations and the
// value missing, as some writers do, with rows that cannot be read
// (reversed ranges, ends that do not read) at random places. A skipped row takes only its own
// dates away: each definition keeps the options of its first row, even
// when that row is skipped, and the dates of its readable rows; a
// definition with no readable row is not made.
TEST_F(DsRead, ASkippedRowLeavesTheRowsAfterItAsTheyWere) {
    struct Expected {
        std::string name;
        double value;
        int32_t before;
        std::vector<double> dates;
    };
    std::mt19937 random(20260);
    std::vector<std::string> rows;
    std::vector<Expected> expected;
    const double base = day_number(2021y / May / 1);
    int made_after_skipped_first = 0;
    for (int def = 0; def < 40; ++def) {
        const std::string name = "D" + std::to_string(def);
        const int value = 1 + static_cast<int>(random() % 5);
        const int before = static_cast<int>(random() % 4);
        const int count = 1 + static_cast<int>(random() % 4);
        Expected e{name, static_cast<double>(value), before, {}};
        for (int i = 0; i < count; ++i) {
            const double date = base + def * 10 + i;
            const bool bad = random() % 3 == 0;
            const bool first = i == 0;
            std::string row = name + "," + std::to_string(static_cast<int64_t>(date)) + ",";
            // A bad row ends before it starts, or its end does not read.
            row += !bad ? ".,.," : random() % 2 == 0 ? iso(date - 5) + ",DAY," : "nope,DAY,";
            row += first ? std::to_string(value) + "," + std::to_string(before) : ".,.";
            rows.push_back(row);
            if (!bad) e.dates.push_back(date);
        }
        if (!e.dates.empty()) expected.push_back(e);
        if (!e.dates.empty() && e.dates.front() != base + def * 10) ++made_after_skipped_first;
    }
    // The table has definitions made by a row after their skipped first row.
    EXPECT_GE(made_after_skipped_first, 3);
    // _ENDDATE_ is text, read cell by cell.
    data("gen", "_NAME_$,_STARTDATE_,_ENDDATE_$,_DATEINTRVL_$,_VALUE_,_DUR_BEFORE_", rows);
    EventRepository* r = repo();
    read(r, "gen", false);
    std::vector<std::string> made;
    for (const Expected& e : expected) made.push_back(e.name);
    ASSERT_EQ(names(r), made);
    for (const Expected& e : expected) {
        const EventDef* def = find(r, e.name.c_str());
        ASSERT_NE(def, nullptr) << e.name;
        EXPECT_EQ(values(def), e.dates) << e.name;
        EXPECT_EQ(def->given.value, e.value) << e.name;
        EXPECT_TRUE(def->given.before_given) << e.name;
        EXPECT_EQ(def->given.before, e.before) << e.name;
    }
    EXPECT_FALSE(messages(467).empty());
    EXPECT_FALSE(messages(730).empty());
}

// A PREDEF whose one row is skipped is not made from the row after it,
// which continues it and so adds nothing.
TEST_F(DsRead, ARowAfterASkippedPredefinedRowAddsNothing) {
    data("pq", "_NAME_$,_CLASS_$,_KEYNAME_$", {"Q,PREDEF,NOSUCHDAY", "Q,PREDEF,EASTER", "P,PREDEF,EASTER"});
    EventRepository* r = repo();
    read(r, "pq", false);
    // P and its member's own definition.
    EXPECT_EQ(names(r), (std::vector<std::string>{"P", "EASTER"}));
    ASSERT_EQ(messages(738).size(), 1u);
    EXPECT_EQ(messages(738)[0].severity, 'W');
}

TEST_F(DsRead, ContinuationRowsAddKeysAndGroups) {
    data("cont", "_NAME_$,_KEYNAME_$,_STARTDATE_,_VALUE_,_DUR_BEFORE_",
         {"A,CHRISTMAS,.,1,0", "A,.," + d(2021y / May / 3) + ",1,0", "A,.," + d(2021y / June / 3) + ",7,0",
          "Z,.," + d(2021y / June / 3) + ",1,.", "a,.," + d(2021y / June / 4) + ",1,."});
    EventRepository* r = repo();
    read(r, "cont", false);
    // Names differing in case start two definitions.
    EXPECT_EQ(names(r), (std::vector<std::string>{"A", "Z", "a"}));
    const EventDef* a = r->first;
    EXPECT_EQ(a->key_count, 1);
    EXPECT_EQ(groups(a), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(a->given.value, 1.0);  // the first row's options win
    EXPECT_EQ(messages(461).size(), 1u);
    EXPECT_EQ(a->given.before, 0);
    EXPECT_EQ(a->next->given.before, -1);  // '.' is ALL
}

TEST_F(DsRead, OptionsOfTheFirstRow) {
    data("opt", "_NAME_$,_STARTDATE_,_TYPE_$,_PULSE_$,_PERIOD_$,_LOCALE_$,_LABEL_$,_SLOPE_AFT_$,_RULE_$,_SHIFT_,_TCPARM_",
         {"A," + d(2021y / May / 3) + ",tempramp,month,.,fr,My label,decay,max,2,0.25",
          "B," + d(2021y / May / 3) + ",,,QTR,.,.,.,.,.,.",
          "C," + d(2021y / May / 3) + ",.,.,NOPE,,.,.,.,.,.",
          "L," + d(2021y / May / 3) + ",LIN,.,.,.,.,.,.,.,."});
    EventRepository* r = repo();
    read(r, "opt");
    const EventDef* a = find(r, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->eff.shape, static_cast<uint32_t>(kShapeTr));
    EXPECT_TRUE(a->given.pulse_given);
    EXPECT_EQ(a->eff.pulse.kind, kIntMonth);
    EXPECT_EQ(std::string(a->locale, 2), "fr");
    EXPECT_EQ(std::string(a->label, static_cast<std::size_t>(a->label_length)), "My label");
    EXPECT_EQ(a->eff.after_slope, kSlopeDecay);
    EXPECT_EQ(a->eff.rule, kRuleMax);
    EXPECT_EQ(a->eff.shift, 2);
    EXPECT_EQ(a->eff.tcparm, 0.25);
    EXPECT_EQ(a->eff.before, 1);  // no _DUR_BEFORE_ column: 0
    const EventDef* b = find(r, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->eff.shape, static_cast<uint32_t>(kShapePoint));  // an empty cell is not given
    EXPECT_FALSE(b->given.type_given);
    EXPECT_FALSE(b->given.pulse_given);
    EXPECT_TRUE(b->given.period_given);
    EXPECT_EQ(b->eff.period.kind, kIntQtr);
    EXPECT_FALSE(b->given.locale_given);
    const EventDef* c = find(r, "C");
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->given.period_given);
    EXPECT_FALSE(c->given.locale_given);  // an empty locale is not given, as '.'
    EXPECT_EQ(messages(473).size(), 0u);   // B's empty _PULSE_ is not given
    ASSERT_EQ(messages(474).size(), 1u);  // C's NOPE, then its place
    ASSERT_EQ(messages(732).size(), 1u);
    EXPECT_NE(messages(732)[0].text.find("row 3 of WORK.OPT"), std::string::npos) << messages(732)[0].text;
    // LIN is no keyword of _TYPE_ (not LINEAR): the shape is not given, so
    // the default POINT, and a warning names the row.
    const EventDef* l = find(r, "L");
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->given.type_given);
    ASSERT_EQ(messages(733).size(), 1u);
    EXPECT_EQ(messages(733)[0].severity, 'W');
    EXPECT_NE(messages(733)[0].text.find(
                  "Row 4 of WORK.OPT: the _TYPE_ of L, LIN, is not one of its keywords; the default shape POINT is used."),
              std::string::npos)
        << messages(733)[0].text;
}

TEST_F(DsRead, PredefinedRows) {
    data("pre", "_NAME_$,_CLASS_$,_KEYNAME_$", {"P,PREDEF,EASTER", "PC,PREDEFCOMP,CHRISTMAS", "PC,PREDEFCOMP,X"});
    EventRepository* r = repo();
    read(r, "pre", false);
    const EventDef* p = find(r, "P");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cls, kClassPredef);
    const EventDef* pc = find(r, "PC");
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->cls, kClassPredefComp);
    // The members' holidays become definitions of their own; the
    // PREDEFCOMP is no indicator.
    EXPECT_EQ(r->indicators, r->count - 1);
}

TEST_F(DsRead, ADataSetWithoutNameIsDropped) {
    data("noname", "NAME$,_STARTDATE_", {"A,1"});
    EventRepository* r = repo();
    EventDataSetNode* n = input(r, "noname");
    EXPECT_EQ(n->part.request.handle, nullptr);
    zevtds_read(r, n);
    EXPECT_EQ(r->count, 0);
}

TEST_F(DsRead, DatetimeRangesByADateIntervalAndKeysThatNameNothing) {
    const double start = datetime(2021y / May / 3, 8, 0, 0);
    data("dt", "_NAME_$,_KEYNAME_$,_STARTDT_,_ENDDT_,_DTINTRVL_$",
         {"D,.," + std::to_string(static_cast<int64_t>(start)) + "," +
              std::to_string(static_cast<int64_t>(start + 2 * 86400)) + ",DAY",
          "K,CHRISTMSA,.,.,."});
    EventRepository* r = repo();
    read(r, "dt");
    const EventDef* dd = find(r, "D");
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(values(dd), (std::vector<double>{start, start + 86400, start + 2 * 86400}));
    ASSERT_EQ(messages(693).size(), 1u);
    EXPECT_NE(messages(693)[0].text.find("DTDAY"), std::string::npos);
    ASSERT_EQ(messages(698).size(), 1u);
    EXPECT_NE(messages(698)[0].text.find("CHRISTMSA"), std::string::npos);
}

// _KEYNAME_ holds key names and member names: members keep the case they
// were written in, key names of any case find their codes, and the members
// of PREDEF rows are the vocabulary's upper-case names.
TEST_F(DsRead, KeyNamesKeepTheirCaseAndFindTheirCodesInAnyCase) {
    data("case", "_NAME_$,_CLASS_$,_KEYNAME_$,_STARTDATE_",
         {"Peaks,COMB,Launch,.", "Peaks,COMB,xmas,.", "launch,SIMPLE,.," + d(2021y / May / 3),
          "xmas,SIMPLE,christmas,.", "upper,SIMPLE,CHRISTMAS,.", "mixed,SIMPLE,Easter,.",
          "P,PREDEF,weaster,.", "S,PREDEFCOMP,seasonal,."});
    EventRepository* r = repo();
    read(r, "case");
    EXPECT_TRUE(messages(698).empty());
    const EventDef* peaks = find(r, "Peaks");
    ASSERT_NE(peaks, nullptr);
    std::vector<std::string> members;
    for (const EventMember* m = peaks->members; m != nullptr; m = m->next)
        members.emplace_back(m->name, static_cast<std::size_t>(m->length));
    EXPECT_EQ(members, (std::vector<std::string>{"Launch", "xmas"}));

    const struct {
        const char* def;
        int32_t code;
    } keys[] = {
        {"xmas", zhol_code("CHRISTMAS", 9)},
        {"upper", zhol_code("CHRISTMAS", 9)},
        {"mixed", zhol_code("EASTER", 6)},
    };
    for (const auto& k : keys) {
        const EventDef* def = find(r, k.def);
        ASSERT_NE(def, nullptr) << k.def;
        ASSERT_EQ(def->key_count, 1) << k.def;
        EXPECT_NE(k.code, 0);
        EXPECT_EQ(def->key_codes[0], k.code) << k.def;
    }
    const EventDef* p = find(r, "P");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->members, nullptr);
    EXPECT_EQ(std::string(p->members->name, static_cast<std::size_t>(p->members->length)), "WEASTER");
    const EventDef* s = find(r, "S");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->members, nullptr);
    EXPECT_EQ(std::string(s->members->name, static_cast<std::size_t>(s->members->length)), "SEASONAL");
}

// Durations and shifts that a statement refuses: a negative duration is not
// given, a duration that is no whole number up to 32767 and a shift that is
// no whole number of 32 bits are used as the definition takes them; each
// is named with its row, column, value and what is used.
TEST_F(DsRead, DurationsAndShiftsAStatementRefusesAreNamed) {
    const std::string day = d(2021y / May / 3);
    data("odd", "_NAME_$,_STARTDATE_,_DUR_BEFORE_,_DUR_AFTER_,_SHIFT_",
         {"N," + day + ",-1,0,.", "F," + day + ",2.5,0,.", "H," + day + ",0,40000,.",
          "E," + day + ",0,1000000000000,.", "S," + day + ",0,0,1.5", "T," + day + ",0,0,-2.5",
          "B," + day + ",0,0,10000000000", "OK," + day + ",32767,.,-3"});
    EventRepository* r = repo();
    read(r, "odd");
    const struct {
        const char* name;
        bool before_given;
        int32_t before;  // given (when given)
        int32_t after;   // given
        int32_t shift;   // effective
        int32_t set;
        int32_t number;
        const char* text;  // the message, "" for none
    } cases[] = {
        {"N", false, 0, 0, 0, 9033, 1,
         "Row 1 of WORK.ODD: the _DUR_BEFORE_ of N, -1, is negative; the duration is not given, so the default "
         "duration is used."},
        {"F", true, 2, 0, 0, 9033, 2,
         "Row 2 of WORK.ODD: the _DUR_BEFORE_ of F, 2.5, is not a whole number from 0 to 32767; the duration 2 is "
         "used."},
        {"H", true, 0, 40000, 0, 9033, 2,
         "Row 3 of WORK.ODD: the _DUR_AFTER_ of H, 40000, is not a whole number from 0 to 32767; the duration 40000 "
         "is used."},
        {"E", true, 0, 2147483646, 0, 9033, 2,
         "Row 4 of WORK.ODD: the _DUR_AFTER_ of E, 1000000000000, is not a whole number from 0 to 32767; the "
         "duration 2147483646 is used."},
        {"S", true, 0, 0, 1, 9033, 3,
         "Row 5 of WORK.ODD: the _SHIFT_ of S, 1.5, is not a whole number from -2147483648 to 2147483647; the shift "
         "1 is used."},
        {"T", true, 0, 0, -2, 9033, 3, "Row 6 of WORK.ODD: the _SHIFT_ of T, -2.5, is not a whole number"},
        {"B", true, 0, 0, 2147483647, 9033, 3,
         "Row 7 of WORK.ODD: the _SHIFT_ of B, 10000000000, is not a whole number from -2147483648 to 2147483647; "
         "the shift 2147483647 is used."},
        {"OK", true, 32767, -1, -3, 0, 0, ""},
    };
    std::size_t said = 0;
    for (const auto& c : cases) {
        const EventDef* def = find(r, c.name);
        ASSERT_NE(def, nullptr) << c.name;
        EXPECT_EQ(def->given.before_given != 0, c.before_given) << c.name;
        if (c.before_given) {
            EXPECT_EQ(def->given.before, c.before) << c.name;
        }
        EXPECT_EQ(def->given.after, c.after) << c.name;
        EXPECT_EQ(def->eff.shift, c.shift) << c.name;
        if (c.set == 0) continue;
        ++said;
        bool found = false;
        for (const auto& m : messages(c.set, c.number)) {
            found = found || m.text.find(c.text) != std::string::npos;
            EXPECT_EQ(m.severity, 'W');
        }
        EXPECT_TRUE(found) << c.text;
    }
    EXPECT_EQ(messages(9033, 1).size() + messages(9033, 2).size() + messages(9033, 3).size(), said);
}

// An end without a start is named on a row of any class, as on a SIMPLE
// row: its row, column and value (in the column's kind) and the start's
// column; the rows still make their definitions.
TEST_F(DsRead, AnEndWithoutAStartIsNamedOnARowOfAnyClass) {
    const std::string may3 = d(2021y / May / 3);
    const std::string may6 = d(2021y / May / 6);
    const std::string dt = std::to_string(static_cast<int64_t>(datetime(2021y / May / 6, 8, 30, 5)));
    data("ends", "_NAME_$,_CLASS_$,_KEYNAME_$,_STARTDATE_,_ENDDATE_,_STARTDT_,_ENDDT_,_STARTOBS_,_ENDOBS_",
         {
             "A,SIMPLE,.," + may3 + ",.,.,.,.,.",
             "P,PREDEF,EASTER,.," + may6 + ",.,.,.,.",
             "Q,PREDEFCOMP,CHRISTMAS,.,.,.," + dt + ",.,.",
             "C,COMB,A,.,.,.,.,.,7",
             "C,COMB,P,.," + may6 + ",.,.,.,.",
             "X,COMPLEX,A,.," + may6 + ",.,.,.,.",
             "X,COMPLEX,C," + may3 + "," + may6 + ",.,.,.,.",
             "K,SIMPLE,.,.," + may6 + ",.,.,.,.",
         });
    EventRepository* r = repo();
    read(r, "ends", false);
    const std::vector<std::string> expected = {
        "Row 2 of WORK.ENDS: P has _ENDDATE_ 2021-05-06 but no _STARTDATE_;",
        "Row 3 of WORK.ENDS: Q has _ENDDT_ 2021-05-06T08:30:05 but no _STARTDT_;",
        "Row 8 of WORK.ENDS: K has _ENDDATE_ 2021-05-06 but no _STARTDATE_;",
        "Row 4 of WORK.ENDS: C has _ENDOBS_ 7 but no _STARTOBS_;",
        "Row 5 of WORK.ENDS: C has _ENDDATE_ 2021-05-06 but no _STARTDATE_;",
        "Row 6 of WORK.ENDS: X has _ENDDATE_ 2021-05-06 but no _STARTDATE_;",
    };
    const auto said = messages(735);
    ASSERT_EQ(said.size(), expected.size());
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(said[i].text.rfind(expected[i], 0), 0u) << said[i].text;
        EXPECT_EQ(said[i].severity, 'W');
    }
    for (const char* name : {"P", "Q", "C", "X", "K"}) EXPECT_NE(find(r, name), nullptr) << name;
    int32_t members = 0;
    for (const EventMember* m = find(r, "C")->members; m != nullptr; m = m->next) ++members;
    EXPECT_EQ(members, 2);
}

// A _NAME_ column that the data set holds as numeric (all its cells empty,
// as data-frame tools write one) gives rows without a name for its missing
// values, as empty cells of a text column do, in both readers.
TEST_F(DsRead, MissingCellsOfANumericNameColumnAreRowsWithoutAName) {
    const std::string day = d(2021y / May / 3);
    data("blank", "_NAME_,_CLASS_$,_STARTDATE_", {",SIMPLE," + day, ".,SIMPLE," + day, ".A,," + day});
    EventRepository* r = repo();
    read(r, "blank");
    EXPECT_EQ(r->count, 0);
    ASSERT_EQ(messages(460).size(), 3u);
    const auto places = messages(732);
    ASSERT_EQ(places.size(), 3u);
    for (std::size_t i = 0; i < places.size(); ++i)
        EXPECT_NE(places[i].text.find("row " + std::to_string(i + 1) + " of WORK.BLANK"), std::string::npos)
            << places[i].text;

    EventRepository* k = repo(kRepoKindKalmark);
    zevtds_kalmark_load(k, input(k, "blank"));
    EXPECT_EQ(k->count, 0);
    EXPECT_EQ(messages(460).size(), 6u);  // the loader names every row without a name
}

// Every message of the readers shows a cell's control bytes (a NUL among
// them) as '?', so that no log holds one.
TEST_F(DsRead, CellsInMessagesShowControlBytesAsQuestionMarks) {
    const std::string day = d(2021y / May / 3);
    const std::string nul(1, '\0');
    data("ctl",
         "_NAME_$,_CLASS_$,_KEYNAME_$,_STARTDATE_,_ENDDATE_,_DATEINTRVL_$,_TYPE_$,_RULE_$,_SLOPE_BEF_$,_SLOPE_AFT_$,"
         "_PULSE_$",
         {
             "a\x1b" "b,SIMPLE,.," + day + ",.,.,J\x1b[1mK,M" + nul + "X,G\x01,D" + nul + ",.",
             "c,SIMPLE,.," + day + "," + day + ",MO" + nul + "NTH,.,.,.,.,.",
             "p,PREDEF,NO\x1bSUCH,.,.,.,.,.,.,.,.",
             "k\x1b" "k,SIMPLE,CHRIST\x1bMSA,.,.,.,.,.,.,.,.",
             "m,COMB,zz\x1bz,.,.,.,.,.,.,.,.",
             "w\x02,FO" + nul + "O,.," + day + ",.,.,.,.,.,.,.",
             "v\x1b w,SIMPLE,.," + day + ",.,.,.,.,.,.,.",
             "u,SIMPLE,.," + day + ",.,.,.,.,.,.,MO\x1bNTH",
         });
    EventRepository* r = repo();
    read(r, "ctl");
    std::string all;
    for (const auto& m : session_->log().messages()) {
        for (const char c : m.text) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << m.text;
        all += m.text + "\n";
    }
    for (const char* shown : {"of a?b, J?[1MK,", "of a?b, M?X,", "_SLOPE_BEF_ of a?b, G?,", "_SLOPE_AFT_ of a?b, D?,",
                              "\"MO?NTH\"", "NO?SUCH of p", "k?k has the key CHRIST?MSA", "zz?z of m", "w?", "v? w", "u"})
        EXPECT_NE(all.find(shown), std::string::npos) << shown << "\n" << all;
}

}  // namespace
}  // namespace qor::events::dstest
