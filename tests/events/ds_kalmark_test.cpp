// Loading KALMARK definitions from definitions data sets: which rows are
// kept, continuations, locales, options and the notes.
#include "tests/events/ds_fixture.h"

#include "events/ds_kalmark.h"
#include "events/holidays.h"

namespace qor::events::dstest {
namespace {

class DsKalmark : public DsTest {
protected:
    EventRepository* load(const std::string& member, EventRepository* r = nullptr) {
        if (r == nullptr) r = repo(kRepoKindKalmark);
        EventDataSetNode* n = input(r, member);
        zevtds_kalmark_load(r, n);
        return r;
    }
};

TEST_F(DsKalmark, KalmarkRowsMakeDefinitionsOthersAreLeftOut) {
    data("k", "_NAME_$,_CLASS_$,_STARTDATE_",
         {"A,KALMARK," + d(2021y / May / 3), "A,KALMARK," + d(2021y / May / 4), "B,SIMPLE," + d(2021y / May / 5),
          "A,KALMARK," + d(2021y / May / 6), "Xmas,," + d(2021y / December / 25), "XMAS,.," + d(2021y / December / 26),
          "C,COMB,."});
    EventRepository* r = load("k");
    EXPECT_EQ(names(r), (std::vector<std::string>{"A", "A", "Xmas", "XMAS"}));
    EXPECT_EQ(groups(r->first), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(values(r->first->next), std::vector<double>{day_number(2021y / May / 6)});
    for (const EventDef* d = r->first; d != nullptr; d = d->next) EXPECT_EQ(d->cls, kClassKalmark);
}

// Bad rows of a KALMARK data set are named with the data set and row, as
// the definitions reader names them; the good rows are loaded.
TEST_F(DsKalmark, BadRowsAreNamedWithTheirRow) {
    data("kb", "_NAME_$,_CLASS_$,_STARTDATE_,_ENDDATE_,_PULSE_$,_RULE_$",
         {"A,KALMARK," + d(2021y / May / 3) + ",.,.,.",       // good
          "B,KALMAKR," + d(2021y / May / 4) + ",.,.,.",       // unknown class
          "C,KALMARK," + d(2021y / May / 5) + ",.,.,ORR",     // unknown rule
          "E,KALMARK,.," + d(2021y / May / 6) + ",.,.",       // end without start
          ",KALMARK," + d(2021y / May / 7) + ",.,.,.",        // no name
          "F,," + d(2021y / May / 8) + ",.,.,."});             // good (blank class is KALMARK)
    EventRepository* r = load("kb");
    // An unknown rule is not given (a KALMARK's default is OR); an end
    // without a start gives no date, and the row still makes E.
    EXPECT_EQ(names(r), (std::vector<std::string>{"A", "C", "E", "F"}));
    EXPECT_FALSE(find(r, "C")->given.rule_given);
    EXPECT_EQ(find(r, "E")->value_count, 0);
    ASSERT_EQ(messages(471).size(), 1u);
    EXPECT_EQ(messages(471)[0].severity, 'W');
    ASSERT_EQ(messages(9026, 1).size(), 1u);
    EXPECT_EQ(messages(9026, 1)[0].severity, 'W');
    EXPECT_NE(messages(9026, 1)[0].text.find("Row 3 of WORK.KB: the _RULE_ of C, ORR, is not one of its keywords; "
                                             "the default rule OR is used."),
              std::string::npos)
        << messages(9026, 1)[0].text;
    ASSERT_EQ(messages(735).size(), 1u);
    EXPECT_NE(messages(735)[0].text.find("Row 4 of WORK.KB: E has _ENDDATE_ 2021-05-06 but no _STARTDATE_"), std::string::npos)
        << messages(735)[0].text;
    ASSERT_EQ(messages(460).size(), 1u);
    ASSERT_EQ(messages(732).size(), 2u);
    EXPECT_NE(messages(732)[0].text.find("row 2 of WORK.KB"), std::string::npos) << messages(732)[0].text;
    EXPECT_NE(messages(732)[1].text.find("row 5 of WORK.KB"), std::string::npos) << messages(732)[1].text;
}

TEST_F(DsKalmark, LoadedOncePerRepositoryUpToFive) {
    data("once", "_NAME_$,_STARTDATE_", {"A," + d(2021y / May / 3)});
    EventRepository* r = repo(kRepoKindKalmark);
    EventDataSetNode* n = input(r, "once");
    zevtds_kalmark_load(r, n);
    zevtds_kalmark_load(r, n);
    EXPECT_EQ(r->count, 1);
    std::vector<EventRepository*> others;
    for (int i = 0; i < 5; ++i) others.push_back(repo(kRepoKindKalmark));
    for (int i = 0; i < 4; ++i) zevtds_kalmark_load(others[static_cast<std::size_t>(i)], n);
    zevtds_kalmark_load(others[4], n);
    zevtds_kalmark_load(others[4], n);
    EXPECT_EQ(others[4]->count, 2);
    EXPECT_EQ(others[3]->count, 1);
}

TEST_F(DsKalmark, TheLocaleFilter) {
    data("loc", "_NAME_$,_LOCALE_$,_STARTDATE_",
         {"F,fr," + d(2021y / May / 3), "D,.," + d(2021y / May / 3), "E,en," + d(2021y / May / 3)});
    const auto with = [&](const char* locale, bool only) {
        EventRepository* r = repo(kRepoKindKalmark);
        r->dsopt_locale_given = 1;
        r->dsopt_locale_length = static_cast<int16_t>(std::strlen(locale));
        strpadcpy(locale, r->dsopt_locale_length, r->dsopt_locale, kLabelMax);
        r->dsopt_locale_only = only ? 1 : 0;
        return names(load("loc", r));
    };
    EXPECT_EQ(with("fr", false), (std::vector<std::string>{"F", "D"}));
    EXPECT_EQ(with("fr", true), (std::vector<std::string>{"F"}));
    EXPECT_EQ(with(".", false), (std::vector<std::string>{"F", "D", "E"}));
    EXPECT_EQ(names(load("loc")), (std::vector<std::string>{"F", "D", "E"}));
}

TEST_F(DsKalmark, OptionsDurationsAndKeys) {
    data("opt", "_NAME_$,_KEYNAME_$,_STARTDATE_,_TYPE_$,_VALUE_,_TCPARM_,_DUR_BEFORE_",
         {"A,.," + d(2021y / May / 3) + ",TC,3,0.8,.", "K,CHRISTMAS,.,.,.,.,0", "K,EASTER,.,.,.,.,0"});
    EventRepository* r = load("opt");
    zevt_finalize_all(r, nullptr);
    const EventDef* a = find(r, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->eff.shape, static_cast<uint32_t>(kShapeTc));
    EXPECT_EQ(a->eff.value, 3.0);
    EXPECT_EQ(a->eff.tcparm, 0.8);
    EXPECT_EQ(a->eff.before, 0);  // missing: ALL
    const EventDef* k = find(r, "K");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->key_count, 2);
    EXPECT_EQ(std::string(k->keys[1].name, 6), "EASTER");
    EXPECT_EQ(k->eff.before, 1);

    // Without a _DUR_BEFORE_ column the duration is 0.
    data("nodur", "_NAME_$,_STARTDATE_", {"A," + d(2021y / May / 3)});
    EventRepository* r2 = load("nodur");
    zevt_finalize_all(r2, nullptr);
    EXPECT_EQ(r2->first->eff.before, 1);
    EXPECT_TRUE(r2->first->given.before_given);
}

TEST_F(DsKalmark, DifferingOptionsAndRowsAfterASkippedFirstRow) {
    data("n", "_NAME_$,_STARTDATE_,_ENDDATE_,_VALUE_",
         {"A," + d(2021y / May / 3) + ",.,1", "A," + d(2021y / May / 4) + ",.,2", "A," + d(2021y / May / 5) + ",.,2",
          "R," + d(2021y / May / 9) + "," + d(2021y / May / 1) + ",3", "R," + d(2021y / May / 9) + ",.,.",
          "R," + d(2021y / May / 10) + ",.,.", "M," + d(2021y / May / 1) + "," + d(2021y / May / 2) + ",1"});
    EventRepository* r = load("n");
    // A's later rows differ from its first, and so do R's (a row that
    // differs is not the row the next one is compared with): four
    // warnings; all of A's groups are added.
    EXPECT_EQ(messages(461).size(), 4u);
    const EventDef* a = find(r, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(groups(a), (std::vector<int32_t>{1, 1, 1}));
    // R's first row is reversed and skipped; the rows after it still make
    // R, once, with the first row's options.
    EXPECT_EQ(messages(467).size(), 1u);
    EXPECT_EQ(messages(467)[0].severity, 'W');
    const EventDef* rr = find(r, "R");
    ASSERT_NE(rr, nullptr);
    EXPECT_EQ(rr->cls, kClassKalmark);
    EXPECT_EQ(values(rr), (std::vector<double>{day_number(2021y / May / 9), day_number(2021y / May / 10)}));
    EXPECT_EQ(rr->given.value, 3.0);
    EXPECT_EQ(rr->source_row, 5);
    EXPECT_EQ(names(r), (std::vector<std::string>{"A", "R"}));
    // A range without an interval: noted, no definition.
    EXPECT_EQ(find(r, "M"), nullptr);
    EXPECT_EQ(messages(691).size(), 1u);
}

// A first row with a cell that does not read is skipped as one that ends
// before it starts: the rows after it make the KALMARK, with its options.
TEST_F(DsKalmark, RowsAfterAFirstRowWithACellThatDoesNotRead) {
    data("u", "_NAME_$,_STARTDATE_,_ENDDATE_$,_VALUE_",
         {"S," + d(2021y / May / 3) + ",nope,4", "S," + d(2021y / May / 4) + ",.,.", "S," + d(2021y / May / 5) + ",.,."});
    EventRepository* r = load("u");
    EXPECT_EQ(messages(730).size(), 1u);
    EXPECT_EQ(names(r), (std::vector<std::string>{"S"}));
    const EventDef* s = find(r, "S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(values(s), (std::vector<double>{day_number(2021y / May / 4), day_number(2021y / May / 5)}));
    EXPECT_EQ(s->given.value, 4.0);
}

TEST_F(DsKalmark, KeyNamesOfAnyCaseFindTheirCodes) {
    data("keys", "_NAME_$,_KEYNAME_$", {"K,easter", "K,Christmas", "L,christmsa"});
    EventRepository* r = load("keys");
    zevt_finalize_all(r, nullptr);
    const EventDef* k = find(r, "K");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->key_count, 2);
    EXPECT_EQ(k->key_codes[0], zhol_code("EASTER", 6));
    EXPECT_EQ(k->key_codes[1], zhol_code("CHRISTMAS", 9));
    EXPECT_NE(k->key_codes[0], 0);
    // A KALMARK keyed to a misspelt name names no KALMARK: it is dropped
    // with a warning.
    EXPECT_EQ(find(r, "L"), nullptr);
    EXPECT_EQ(messages(602).size(), 1u);
}

}  // namespace
}  // namespace qor::events::dstest
