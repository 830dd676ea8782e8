// The custom-action callback that records type words and group sizes of
// timing lists, called as the kernel's parser calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/parse_callback.h"
#include "host/grammar_names.h"
#include "host/parse.h"
#include "host/services.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

namespace callback_step = grammar::callback_step;
constexpr int kValues = grammar::def_slot::kValues;
constexpr int kTypes = grammar::def_slot::kTimingTypes;
constexpr int kGroups = grammar::def_slot::kTimingGroups;

class Callback : public ::testing::Test {
protected:
    Callback() {
        s_.log().set_stream(nullptr);
        auto* r1 = static_cast<uint8_t*>(s_.host()->run->parse_chain);
        uint8_t* r2 = nullptr;
        std::memcpy(&r2, r1 + kRunChainR1ToR2, sizeof r2);
        ParseResults* p = &pr_;
        std::memcpy(r2 + kRunChainResults, &p, sizeof p);
        node_.slots = slots_;
        pr_.current = &node_;
        pr_.slot = kValues;
    }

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
    void item(int16_t type, int16_t subtype) { act(callback_step::kItem, 0, 0, type, subtype); }
    void item_end() { act(callback_step::kItemEnd); }
    // The parser appending a value to the current slot.
    void value(double v) {
        const int32_t i = host::host_parse_list_add(&slots_[kValues], 8);
        ASSERT_GE(i, 0);
        static_cast<double*>(slots_[kValues].items)[i] = v;
    }
    std::vector<double> list(int s) {
        const auto* p = static_cast<const double*>(slots_[s].items);
        return std::vector<double>(p, p + slots_[s].count);
    }

    kernel::Session s_;
    ParseResults pr_{};
    StatementNode node_{};
    OptionSlot slots_[grammar::def_slot::kLast + 1]{};
};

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

TEST_F(Callback, EmptyGroupRecordsSizeZeroAndNoTypeWord) {
    lists();
    item(4, 0);
    item_end();
    EXPECT_EQ(slots_[kTypes].count, 0);
    EXPECT_EQ(list(kGroups), (std::vector<double>{0}));
}

TEST_F(Callback, BindAloneChangesNoList) {
    lists();
    EXPECT_EQ(slots_[kTypes].present, 0);
    EXPECT_EQ(slots_[kGroups].present, 0);
    EXPECT_EQ(pr_.type_list, &slots_[kTypes]);
    EXPECT_EQ(pr_.group_list, &slots_[kGroups]);
}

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
    slots_[kGroups].count = -1;
    item(4, 0);
    value(7);
    item_end();
    EXPECT_EQ(pr_.callback_rc, 3000);
}

TEST_F(Callback, OtherActionCodesAreIgnored) {
    ParseAction action{};
    action.code = 40;
    action.args[0] = 2;
    EXPECT_EQ(zevt_parse_callback(nullptr, nullptr, &action), 0);
    EXPECT_EQ(slots_[kTypes].count, 0);
}

}  // namespace
}  // namespace qor::events
