// The custom-action callback that records type words and group sizes of
// timing lists, called as the kernel's parser calls it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "events/parse_callback.h"
#include "host/grammar_names.h"
#include "host/calls.h"
#include "host/parse.h"
#include "host/services.h"
#include "kernel/session.h"
#include "tests/events/statement_fixture.h"

namespace qor::events {
namespace {

namespace callback_step = grammar::callback_step;
// These are slot indices of the definition statement: the parser appends values to kValues, and
// the callback fills the type-word and group-size lists.
constexpr int kValues = grammar::def_slot::kValues;
constexpr int kTypes = grammar::def_slot::kTimingTypes;
constexpr int kGroups = grammar::def_slot::kTimingGroups;

class Callback : public ::testing::Test {
protected:
    // Puts pr_ where the callback reads parse results and makes slots_ the current node's slots,
    // with kValues as the current slot, as the parser has it while appending values.
    Callback() {
        s_.log().set_stream(nullptr);
        host::set_parse_results(&pr_);
        node_.slots = slots_;
        pr_.current = &node_;
        pr_.slot = kValues;
    }

    // args[0] selects the callback step, and args[1..2] carry slot indices. The callback returns 0
    // even when it records an error, which it keeps in pr_.callback_rc.
    void act(int sub, int a = 0, int b = 0, int16_t type = 0, int16_t subtype = 0) {
        ParseToken tok{};
        tok.type = type;
        tok.subtype = subtype;
        ParseAction action{};
        action.code = grammar::action::kCallback;
        action.args[0] = static_cast<int16_t>(sub);
        action.args[1] = static_cast<int16_t>(a);
        action.args[2] = static_cast<int16_t>(b);
        EXPECT_EQ(zevt_parse_callback(nullptr, &tok, &action), 0);
    }
    // The three steps as the grammar's timing lists call them.
    void lists() { act(callback_step::kLists, kTypes, kGroups); }
    // The token's type and subtype become the type word type*256+subtype. For example, item(8, 1)
    // records 2049.
    void item(int16_t type, int16_t subtype) { act(callback_step::kItem, 0, 0, type, subtype); }
    void item_end() { act(callback_step::kItemEnd); }
    // The parser appending a value to the current slot.
    void value(double v) {
        // Grows the values slot by one 8-byte item and returns its index, where the double is then
        // stored.
        const int32_t i = host::host_parse_list_add(&slots_[kValues], 8);
        ASSERT_GE(i, 0);
        static_cast<double*>(slots_[kValues].items)[i] = v;
    }
    // Reads the first count doubles of a slot's items.
    std::vector<double> list(int s) {
        const auto* p = static_cast<const double*>(slots_[s].items);
        return std::vector<double>(p, p + slots_[s].count);
    }

    kernel::Session s_;
    ParseResults pr_{};
    StatementNode node_{};
    // Sized kLast+1, so every def_slot index used above is in range.
    OptionSlot slots_[grammar::def_slot::kLast + 1]{};
};

// One date constant gives one value, one type word 8*256+1 and one group of size 1. present reads
// 3 and list_mark[0] reads 1 once the callback has filled the list.
TEST_F(Callback, SingleDateConstant) {
    lists();
    item(8, 1);
    value(21915);
    item_end();
    EXPECT_EQ(list(kValues), (std::vector<double>{21915}));
    EXPECT_EQ(list(kTypes), (std::vector<double>{8 * 256 + 1}));
    EXPECT_EQ(list(kGroups), (std::vector<double>{1}));
    EXPECT_EQ(slots_[kTypes].present, 3);
    EXPECT_EQ(slots_[kTypes].list_mark[0], 1);
    EXPECT_EQ(slots_[kGroups].present, 3);
    EXPECT_EQ(pr_.callback_rc, 0);
}

// There is one type word per value: 2049, 10*256+3 = 2563, then 4*256 = 1024 for each of the three
// range values. The groups are 1, 1 and 3.
TEST_F(Callback, MixedSinglesAndARange) {
    lists();
    item(8, 1);
    value(21915);
    item_end();
    item(10, 3);
    value(1.0e9);
    item_end();
    item(4, 0);
    value(3);
    value(4);
    value(5);
    item_end();
    EXPECT_EQ(list(kTypes), (std::vector<double>{2049, 2563, 1024, 1024, 1024}));
    EXPECT_EQ(list(kGroups), (std::vector<double>{1, 1, 3}));
}

// A group with no values records size 0 but no type word, because type words follow the values.
TEST_F(Callback, EmptyGroupRecordsSizeZeroAndNoTypeWord) {
    lists();
    item(4, 0);
    item_end();
    EXPECT_EQ(slots_[kTypes].count, 0);
    EXPECT_EQ(list(kGroups), (std::vector<double>{0}));
}

// The lists step only binds pr_.type_list and pr_.group_list. Neither slot is marked present until
// an item arrives.
TEST_F(Callback, BindAloneChangesNoList) {
    lists();
    EXPECT_EQ(slots_[kTypes].present, 0);
    EXPECT_EQ(slots_[kGroups].present, 0);
    EXPECT_EQ(pr_.type_list, &slots_[kTypes]);
    EXPECT_EQ(pr_.group_list, &slots_[kGroups]);
}

// Type 5 does not throw at the item call. It stores 3000 in callback_rc, and the following
// item-end call throws StepExit carrying that code.
TEST_F(Callback, NumberOfAnotherClassSetsTheCodeAndTheNextCallEndsTheStep) {
    lists();
    item(5, 0);
    EXPECT_EQ(pr_.callback_rc, 3000);
    EXPECT_EQ(slots_[kTypes].count, 2);  // the pair stays
    try {
        item_end();
        FAIL() << "the step did not end";
    } catch (const kernel::StepExit& e) {
        EXPECT_EQ(e.rc, 3000);
    }
}

// The first allocation fails, so the list growth in the item step records 1016.
TEST_F(Callback, ListThatCannotGrowSets1016) {
    lists();
    s_.memory().fail_nth(1);
    item(4, 0);
    EXPECT_EQ(pr_.callback_rc, 1016);
}

TEST_F(Callback, AnotherListFailureSets3000) {
    // The kernel refuses to grow a list whose count is not valid: not a
    // shortage, so the code is 3000.
    lists();
    // A negative count is not a valid list size, so the kernel refuses to grow it at the item's
    // end.
    slots_[kGroups].count = -1;
    item(4, 0);
    value(7);
    item_end();
    EXPECT_EQ(pr_.callback_rc, 3000);
}

// Any code other than kCallback returns 0 at once, before the null token is touched, and no list
// changes.
TEST_F(Callback, OtherActionCodesAreIgnored) {
    ParseAction action{};
    action.code = 40;
    action.args[0] = 2;
    EXPECT_EQ(zevt_parse_callback(nullptr, nullptr, &action), 0);
    EXPECT_EQ(slots_[kTypes].count, 0);
}

// Timing lists as the parser fills them from statements.
class TimingLists : public test::StatementFixture {
protected:
    // The definition statement's values, kinds of type words, and sizes.
    struct Lists {
        std::vector<double> values, kinds, sizes, keys;
    };
    // Parses with the procedure that matches the table set, and fails on any logged message. Kinds
    // come from integer division of each type word by 256, so 2563 gives 10.
    Lists lists_of(const std::string& stmt, const grammar::GrammarTables& tables = grammar::kKalmarksTables) {
        const std::string proc = &tables == &grammar::kKalmarksTables ? "KALMARKS" : "VELDRANIX";
        EXPECT_EQ(parse(proc + " DATA=in; " + stmt, tables), 0) << stmt;
        for (const auto& m : s_.log().messages()) ADD_FAILURE() << m.text;
        EXPECT_EQ(pr_.callback_rc, 0);
        Lists l;
        StatementNode* n = statement(0);
        // Without a parsed statement, empty lists are returned, and the expectations above have
        // already failed.
        if (n == nullptr) return l;
        l.values = numbers(n->slots[kValues]);
        for (double w : numbers(n->slots[kTypes])) l.kinds.push_back(static_cast<double>(static_cast<int>(w) / 256));
        l.sizes = numbers(n->slots[kGroups]);
        l.keys = numbers(n->slots[grammar::def_slot::kKeys]);
        return l;
    }
};

double days(std::chrono::year_month_day d) {
    using namespace std::chrono;
    return static_cast<double>((sys_days(d) - sys_days(1960y / January / 1)).count());
}

TEST_F(TimingLists, OneDateIsOneValueOfKindDateInOneGroup) {
    using namespace std::chrono;
    // Both grammar tables must yield the same lists for a single date.
    for (const auto* tables : {&grammar::kKalmarksTables, &grammar::kVeldranixTables}) {
        const Lists l = lists_of("EVENTDEF e = '01JAN2020'D;", *tables);
        EXPECT_EQ(l.values, (std::vector<double>{days(2020y / January / 1)}));
        EXPECT_EQ(l.kinds, (std::vector<double>{8}));
        EXPECT_EQ(l.sizes, (std::vector<double>{1}));
    }
}

TEST_F(TimingLists, MixedConstantsRangesAndKeys) {
    using namespace std::chrono;
    // "1 TO 5 BY 2" expands to three values in one group of 3, so sizes are {3, 1}. A bare name
    // adds no value or type word, and a name alone gives empty lists. In every case the sizes sum
    // to the number of values.
    const struct {
        const char* statement;
        std::vector<double> kinds, sizes;
        std::size_t values;
    } cases[] = {
        {"EVENTDEF e = '01JAN2020'D '01JAN2020:00:00:00'DT 3;", {8, 10, 4}, {1, 1, 1}, 3},
        {"EVENTDEF e = (1 TO 5 BY 2, '15MAR2021'D);", {4, 4, 4, 8}, {3, 1}, 4},
        {"KALMARKDEF k = '10:30'T christmas '01JAN2020'D TO '03JAN2020'D;", {9, 8, 8, 8}, {1, 3}, 4},
        {"EVENTDEF e = christmas;", {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const Lists l = lists_of(c.statement);
        EXPECT_EQ(l.kinds, c.kinds);
        EXPECT_EQ(l.sizes, c.sizes);
        EXPECT_EQ(l.values.size(), c.values);
        // One type word per value; the sizes add up to the values.
        double sum = 0;
        for (double s : l.sizes) sum += s;
        EXPECT_EQ(sum, static_cast<double>(l.values.size()));
    }
    // The name between the range and the date adds no value. It lands in the keys slot as 24, the
    // code CHRISTMAS gets as a predefined key.
    const Lists r = lists_of("EVENTDEF e = 1 TO 5 BY 2 christmas '15MAR2021'D;");
    EXPECT_EQ(r.values, (std::vector<double>{1, 3, 5, days(2021y / March / 15)}));
    EXPECT_EQ(r.keys, (std::vector<double>{24}));
}

// 1.5 is of another number class. The callback stores 3000 at the item, and the call at the item's
// end throws StepExit.
TEST_F(TimingLists, NumberWithADecimalPointIsRefusedWhereItStands) {
    // The item's end calls back once more: that call ends the step.
    try {
        parse("KALMARKS DATA=in;\nEVENTDEF e = 2 1.5;");
        ADD_FAILURE() << "the step did not end";
    } catch (const kernel::StepExit& e) {
        EXPECT_EQ(e.rc, 3000);
    }
    EXPECT_EQ(pr_.callback_rc, 3000);
    // Looks for error 19 of set 9003 whose second and third values are positive, meaning the
    // message was given a place in the statement.
    bool located = false;
    for (const auto& m : s_.log().messages())
        if (m.set == 9003 && m.number == 19 && m.severity == 'E' && m.values.size() >= 3)
            located = m.values[1].i > 0 && m.values[2].i > 0;
    EXPECT_TRUE(located);
}

}  // namespace
}  // namespace qor::events
