// Registered data sets: the nodes the data statements' IN= and OUT= data
// sets become, their lists and order, the output options, the default
// labels written back to the data sets, and SUMMARY=.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/registered.h"
#include "events/store.h"
#include "host/catalog.h"
#include "host/services.h"
#include "tests/events/statement_fixture.h"
#include "tests/support/support.h"

namespace qor::events::test {
namespace {

// The catalog's text of a label message, looked up by number.
std::string catalog_text(int number) {
    // Looks in message set 883. A negative index yields "?" so that a missing entry fails the
    // comparison instead of indexing out of range.
    const int i = catalog::find(883, number);
    return i < 0 ? std::string("?") : std::string(catalog::kEntries[i].text);
}

// The label the data set itself now has.
std::string ds_label(void* handle) {
    // Reads the label attribute straight from the data set handle, not from the node.
    HostAttrLabel a{};
    host::host_ds_attr(handle, kAttrLabel, &a);
    return std::string(a.text, static_cast<std::size_t>(a.length));
}

std::string node_label(const EventDataSetNode* n) {
    return std::string(n->part.label.text, static_cast<std::size_t>(n->part.label.length));
}

// Follows next from the head, keeping list order.
std::vector<const EventDataSetNode*> nodes(const EventDataSetNode* head) {
    std::vector<const EventDataSetNode*> out;
    for (; head != nullptr; head = head->next) out.push_back(head);
    return out;
}

class Registered : public StatementFixture {
protected:
    // The repository is set to KALMARK kind so that zevt_output_add takes the KALMARK options.
    Registered() {
        repo_ = zevt_repo_new(nullptr);
        repo_->kind = kRepoKindKalmark;
    }

    // Parses "KALMARKS DATA=in; <statement>" and registers its OUT= with
    // the operation on the list.
    template <typename Op>
    EventDataSetNode* register_out(const std::string& stmt, Op op, int32_t list) {
        // The first statement's slots and flags go to op, together with the repository and the
        // list code.
        EXPECT_EQ(parse("KALMARKS DATA=in; " + stmt), 0) << stmt;
        StatementNode* n = statement(0);
        if (n == nullptr) return nullptr;
        return op(repo_, n->slots, n->flags, list, nullptr);
    }

    EventRepository* repo_ = nullptr;
};

TEST_F(Registered, DefinitionsOutputInKalmarkMode) {
    // CONDENSE is taken. The node becomes the head of defs_out, with kalmark_mode 2, and LIST, the
    // predefined flag and SUMMARY stay 0.
    EventDataSetNode* n = register_out("EVENTDATA OUT=evout CONDENSE;", zevt_output_add, kListDefinitionsOut);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(repo_->defs_out, n);
    EXPECT_EQ(n->kalmark_mode, 2);
    EXPECT_EQ(n->condense, 1);
    EXPECT_EQ(n->list, 0);
    EXPECT_EQ(n->include_predefined, 0);
    EXPECT_EQ(n->summary_wanted, 0);
    // The data set had no label: it gets the default, in the node and in
    // the data set itself.
    EXPECT_EQ(node_label(n), catalog_text(313));
    EXPECT_EQ(ds_label(n->part.request.handle), catalog_text(313));
    EXPECT_EQ(repo_->inputs, nullptr);
}

// LIST turns on include_predefined unless NODEFAULTS appears on the statement or as a word in the
// EVENTDS option. "MYLIB.NODEFAULTSX" is a data set name and does not count. Without LIST, the
// flag is 0.
TEST_F(Registered, ListIncludesPredefinedUnlessNoDefaultsAnywhere) {
    const struct {
        const char* statement;
        const char* eventds;
        int32_t list, include;
    } cases[] = {
        {"KALMARKDATA OUT=k LIST;", "DEFAULTS", 1, 1},
        {"KALMARKDATA OUT=k LIST NODEFAULTS;", "DEFAULTS", 1, 0},
        {"KALMARKDATA OUT=k LIST;", "(NODEFAULTS)", 1, 0},
        {"KALMARKDATA OUT=k LIST;", "(mylib.x nodefaults)", 1, 0},
        {"KALMARKDATA OUT=k LIST;", "(MYLIB.NODEFAULTSX)", 1, 1},  // a data set name
        {"KALMARKDATA OUT=k NODEFAULTS;", "DEFAULTS", 0, 0},
        {"KALMARKDATA OUT=k;", "DEFAULTS", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.statement) + " with EVENTDS=" + c.eventds);
        ASSERT_EQ(s_.options().set("eventds", c.eventds), "");
        EventDataSetNode* n = register_out(c.statement, zevt_output_add, kListDefinitionsOut);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->list, c.list);
        EXPECT_EQ(n->include_predefined, c.include);
        // Closes the open data sets between cases, so each case opens k anew.
        kernel::dataset::finish_open_data_sets(0);
    }
}

TEST_F(Registered, ExistingLabelIsKeptAndSummaryIsStillTaken) {
    // A label already on the OUT= data set is kept in the node and is not overwritten.
    EventDataSetNode* d = register_out("EVENTDATA OUT=evout(LABEL='Mine') CONDENSE;", zevt_output_add,
                                       kListDefinitionsOut);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(node_label(d), "Mine");
    EXPECT_EQ(ds_label(d->part.request.handle), "Mine");
    EXPECT_EQ(d->condense, 1);

    EventDataSetNode* c = register_out("KALMARKCALENDAR OUT=cal(LABEL='Cal') SUMMARY=anyday;", zevt_output_add,
                                       kListDummyOut);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(repo_->dummy_out, c);
    EXPECT_EQ(node_label(c), "Cal");
    EXPECT_EQ(c->summary_wanted, 1);
    // SUMMARY=anyday keeps its length 6 and is stored blank-padded to kSummaryNameMax, so "anyday"
    // is followed by 26 blanks.
    EXPECT_EQ(c->summary_length, 6);
    EXPECT_EQ(std::string(c->summary_name, kSummaryNameMax), "anyday" + std::string(26, ' '));
}

TEST_F(Registered, DummyAndPeriodsLabels) {
    // The dummy and periods lists get their own default labels from the catalog, 312 and 311.
    // Without SUMMARY=, summary_wanted stays 0.
    EventDataSetNode* d = register_out("KALMARKCALENDAR OUT=cal;", zevt_output_add, kListDummyOut);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->summary_wanted, 0);
    EXPECT_EQ(ds_label(d->part.request.handle), catalog_text(312));
    EventDataSetNode* p = register_out("KALMARKPERIODS OUT=per;", zevt_output_add, kListPeriodsOut);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(repo_->periods_out, p);
    EXPECT_EQ(p->kalmark_mode, 2);
    EXPECT_EQ(ds_label(p->part.request.handle), catalog_text(311));
}

TEST_F(Registered, KalmarkListNodeCarriesTheSummarySlot) {
    // The dummy registration reads the SUMMARY= slot: the node must have it
    // (a read past the node's slots shows under AddressSanitizer).
    EventDataSetNode* n = register_out("KALMARKLIST OUT=lst;", zevt_output_add, kListDummyOut);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->summary_wanted, 0);
    EXPECT_EQ(ds_label(n->part.request.handle), catalog_text(312));
}

TEST_F(Registered, WithoutKalmarkModeOnlyCondenseIsTaken) {
    // With kind 0, zevt_output_add2 takes only CONDENSE. kalmark_mode, LIST and include_predefined
    // stay 0, and the default labels come from catalog entries 300 and 310 instead.
    repo_->kind = 0;
    EventDataSetNode* n = register_out("KALMARKDATA OUT=k CONDENSE LIST;", zevt_output_add2, kListDefinitionsOut);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kalmark_mode, 0);
    EXPECT_EQ(n->condense, 1);
    EXPECT_EQ(n->list, 0);
    EXPECT_EQ(n->include_predefined, 0);
    EXPECT_EQ(ds_label(n->part.request.handle), catalog_text(300));
    EventDataSetNode* d = register_out("EVENTDUMMY OUT=dum;", zevt_output_add2, kListDummyOut);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ds_label(d->part.request.handle), catalog_text(310));
    // No periods list without KALMARK mode.
    EXPECT_EQ(register_out("KALMARKPERIODS OUT=per;", zevt_output_add2, kListPeriodsOut), nullptr);
    EXPECT_EQ(repo_->periods_out, nullptr);
}

TEST_F(Registered, InputsGoOnTheInputListWithoutLabel) {
    ASSERT_EQ(parse("KALMARKS DATA=in; KALMARKDATA IN=in OUT=k;"), 0);
    StatementNode* st = statement(0);
    ASSERT_NE(st, nullptr);
    // Input nodes get no label, and the member text is taken from the IN= option, "IN". The second
    // input list has its own head.
    EventDataSetNode* in = zevt_input_add(repo_, st->slots, kListInput, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(repo_->inputs, in);
    EXPECT_EQ(node_label(in), "");
    EXPECT_EQ(in->kalmark_mode, 0);
    EXPECT_EQ(std::string(in->part.member.text, 2), "IN");
    EventDataSetNode* in2 = zevt_input_add(repo_, st->slots, kListInput2, nullptr);
    EXPECT_EQ(repo_->inputs2, in2);
    // List code 3 is refused for inputs, and the first input list keeps its single node.
    EXPECT_EQ(zevt_input_add(repo_, st->slots, 3, nullptr), nullptr);
    EXPECT_EQ(nodes(repo_->inputs).size(), 1u);
}

TEST_F(Registered, NodesAreAppendedInOrderAndOtherListsAddNothing) {
    HostDataSet* a = kernel::dataset::open("", "a", kernel::dataset::Mode::Output);
    HostDataSet* b = kernel::dataset::open("", "b", kernel::dataset::Mode::Output);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    OptionSlot slots[4]{};
    uint8_t flags[8]{};
    slots[kSlotOut].present = 1;
    // Data set a is registered twice: the same data set may appear more than once, and nodes are
    // appended in call order.
    for (HostDataSet* h : {a, b, a}) {
        slots[kSlotOut].pointer = h;
        ASSERT_NE(zevt_output_add(repo_, slots, flags, kListDummyOut, nullptr), nullptr);
    }
    const auto list = nodes(repo_->dummy_out);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->part.request.handle, a);
    EXPECT_EQ(list[1]->part.request.handle, b);
    EXPECT_EQ(list[2]->part.request.handle, a);
    // List codes 0, 4 and -1 register nothing.
    for (int32_t bad : {0, 4, -1}) EXPECT_EQ(zevt_output_add(repo_, slots, flags, bad, nullptr), nullptr);
    // An OUT= slot that was not given registers nothing.
    slots[kSlotOut].present = 0;
    EXPECT_EQ(zevt_output_add(repo_, slots, flags, kListDummyOut, nullptr), nullptr);
    EXPECT_EQ(nodes(repo_->dummy_out).size(), 3u);
    EXPECT_EQ(repo_->defs_out, nullptr);
    EXPECT_EQ(repo_->periods_out, nullptr);
}

TEST_F(Registered, LongSummaryNameIsCutTo32) {
    HostDataSet* h = kernel::dataset::open("", "d", kernel::dataset::Mode::Output);
    ASSERT_NE(h, nullptr);
    const std::string name(40, 'S');
    OptionSlot slots[4]{};
    uint8_t flags[8]{};
    slots[kSlotOut].present = 1;
    slots[kSlotOut].pointer = h;
    slots[kSlotSummary].present = 1;
    // The 40-character SUMMARY= value is cut to 32, both in summary_length and in the stored name.
    slots[kSlotSummary].count = 40;
    slots[kSlotSummary].items = const_cast<char*>(name.data());
    EventDataSetNode* n = zevt_output_add(repo_, slots, flags, kListDummyOut, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->summary_wanted, 1);
    EXPECT_EQ(n->summary_length, 32);
    EXPECT_EQ(std::string(n->summary_name, kSummaryNameMax), std::string(32, 'S'));
}

TEST_F(Registered, ShortageEndsTheStepWith1016) {
    HostDataSet* h = kernel::dataset::open("", "d", kernel::dataset::Mode::Output);
    ASSERT_NE(h, nullptr);
    OptionSlot slots[4]{};
    uint8_t flags[8]{};
    slots[kSlotOut].present = 1;
    slots[kSlotOut].pointer = h;
    // The first allocation fails, so registration ends the step with 1016 and no node is linked
    // into dummy_out.
    s_.memory().fail_nth(1);
    EXPECT_EQ(testsupport::exit_code([&] { zevt_output_add(repo_, slots, flags, kListDummyOut, nullptr); }), 1016);
    EXPECT_EQ(repo_->dummy_out, nullptr);
}

}  // namespace
}  // namespace qor::events::test
