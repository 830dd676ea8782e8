// The custom-action callback that records type words and group sizes of
// timing lists, called as the kernel's parser calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/parse_callback.h"
#include "host/parse.h"
#include "host/services.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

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
        pr_.slot = 2;
    }

    void act(int16_t sub, int16_t a = 0, int16_t b = 0, int16_t type = 0, int16_t subtype = 0) {
        ParseToken tok{};
        tok.type = type;
        tok.subtype = subtype;
        ParseAction action{};
        action.code = 41;
        action.args[0] = sub;
        action.args[1] = a;
        action.args[2] = b;
        EXPECT_EQ(zevt_parse_callback(nullptr, &tok, &action), 0);
    }
    // The parser appending a value to the current slot.
    void value(double v) {
        const int32_t i = host::host_parse_list_add(&slots_[2], 8);
        ASSERT_GE(i, 0);
        static_cast<double*>(slots_[2].items)[i] = v;
    }
    std::vector<double> list(int s) {
        const auto* p = static_cast<const double*>(slots_[s].items);
        return std::vector<double>(p, p + slots_[s].count);
    }

    kernel::Session s_;
    ParseResults pr_{};
    StatementNode node_{};
    OptionSlot slots_[22]{};
};

TEST_F(Callback, SingleDateConstant) {
    act(1, 20, 21);
    act(2, 0, 0, 8, 1);
    value(21915);
    act(3);
    EXPECT_EQ(list(2), (std::vector<double>{21915}));
    EXPECT_EQ(list(20), (std::vector<double>{8 * 256 + 1}));
    EXPECT_EQ(list(21), (std::vector<double>{1}));
    EXPECT_EQ(slots_[20].present, 3);
    EXPECT_EQ(slots_[20].list_mark[0], 1);
    EXPECT_EQ(slots_[21].present, 3);
    EXPECT_EQ(pr_.callback_rc, 0);
}

TEST_F(Callback, MixedSinglesAndARange) {
    act(1, 20, 21);
    act(2, 0, 0, 8, 1);
    value(21915);
    act(3);
    act(2, 0, 0, 10, 3);
    value(1.0e9);
    act(3);
    act(2, 0, 0, 4, 0);
    value(3);
    value(4);
    value(5);
    act(3);
    EXPECT_EQ(list(20), (std::vector<double>{2049, 2563, 1024, 1024, 1024}));
    EXPECT_EQ(list(21), (std::vector<double>{1, 1, 3}));
}

TEST_F(Callback, EmptyGroupRecordsSizeZeroAndNoTypeWord) {
    act(1, 20, 21);
    act(2, 0, 0, 4, 0);
    act(3);
    EXPECT_EQ(slots_[20].count, 0);
    EXPECT_EQ(list(21), (std::vector<double>{0}));
}

TEST_F(Callback, BindAloneChangesNoList) {
    act(1, 20, 21);
    EXPECT_EQ(slots_[20].present, 0);
    EXPECT_EQ(slots_[21].present, 0);
    EXPECT_EQ(pr_.type_list, &slots_[20]);
    EXPECT_EQ(pr_.group_list, &slots_[21]);
}

TEST_F(Callback, NumberOfAnotherClassSetsTheCodeAndTheNextCallEndsTheStep) {
    act(1, 20, 21);
    act(2, 0, 0, 5, 0);
    EXPECT_EQ(pr_.callback_rc, 3000);
    EXPECT_EQ(slots_[20].count, 2);  // the pair stays
    try {
        act(3);
        FAIL() << "the step did not end";
    } catch (const kernel::StepExit& e) {
        EXPECT_EQ(e.rc, 3000);
    }
}

TEST_F(Callback, ListThatCannotGrowSets1016) {
    act(1, 20, 21);
    s_.memory().fail_nth(1);
    act(2, 0, 0, 4, 0);
    EXPECT_EQ(pr_.callback_rc, 1016);
}

TEST_F(Callback, AnotherListFailureSets3000) {
    // The kernel refuses to grow a list whose count is not valid: not a
    // shortage, so the code is 3000.
    act(1, 20, 21);
    slots_[21].count = -1;
    act(2, 0, 0, 4, 0);
    value(7);
    act(3);
    EXPECT_EQ(pr_.callback_rc, 3000);
}

TEST_F(Callback, OtherActionCodesAreIgnored) {
    ParseAction action{};
    action.code = 40;
    action.args[0] = 2;
    EXPECT_EQ(zevt_parse_callback(nullptr, nullptr, &action), 0);
    EXPECT_EQ(slots_[20].count, 0);
}

}  // namespace
}  // namespace qor::events
