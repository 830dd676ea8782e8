// Reading definitions data sets: the three passes, continuations, options
// of the first row, and the notes of rows that cannot be read.
#include "tests/events/ds_fixture.h"

#include <bit>
#include <random>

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

}  // namespace
}  // namespace qor::events::dstest
