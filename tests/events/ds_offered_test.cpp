// The offered operations of the definitions data sets that the procedures
// do not call: defining the columns of every definitions OUT= node at once,
// the drop flags CONDENSE gives, and the input binding under its second name.
#include "tests/events/ds_fixture.h"

#include <array>
#include <set>

namespace qor::events::dstest {
namespace {

class DsOffered : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        r_ = repo();
    }
    void simple(EventRepository* r, const char* name, std::vector<double> values, int32_t kind = kTimingDate) {
        const EventKeyItem k = key(".");
        ASSERT_EQ(zevt_create_simple(r, nullptr, name, values.data(), static_cast<int64_t>(values.size()), kind, &k), 0);
    }
    // The columns CONDENSE keeps (flag 0), by name.
    static std::set<std::string> kept(const EventRepository* r, int32_t kalmark_mode) {
        EventDataSetNode n{};
        n.kalmark_mode = kalmark_mode;
        std::array<int32_t, kDsColumnCount> flags;
        flags.fill(-7);
        zevtds_condense_flags(r, &n, flags.data());
        std::set<std::string> out;
        for (int32_t c = 0; c < kDsColumnCount; ++c) {
            EXPECT_TRUE(flags[c] == 0 || flags[c] == 1) << kDsColumns[c].name;
            if (flags[c] == 0) out.insert(kDsColumns[c].name);
        }
        return out;
    }
    EventRepository* r_ = nullptr;
};

TEST_F(DsOffered, CondenseFlagsKeepWhatTheDefinitionsNeed) {
    // Nothing defined: only _NAME_.
    EXPECT_EQ(kept(r_, 0), (std::set<std::string>{"_NAME_"}));
    EXPECT_EQ(kept(r_, kKalmarkMode), (std::set<std::string>{"_NAME_"}));

    // A date range and a single datetime: the range columns of the date
    // family only, the start of the datetime family.
    simple(r_, "A", {day_number(2021y / May / 3), day_number(2021y / May / 4)});
    simple(r_, "B", {datetime(2021y / May / 3, 12, 0, 0)}, kTimingDatetime);
    zevt_finalize_all(r_, nullptr);
    EXPECT_EQ(kept(r_, 0), (std::set<std::string>{"_NAME_", "_STARTDATE_", "_ENDDATE_", "_DATEINTRVL_", "_STARTDT_"}));

    // A shape and a TCPARM away from their defaults: kept in either mode,
    // since the columns KALMARK mode removes are not marked here.
    ASSERT_EQ(zevt_setopt(r_, "A", kOptType, kShapeLs), 0);
    ASSERT_EQ(zevt_setopt(r_, "A", kOptTcparm, 0.25), 0);
    zevt_finalize_all(r_, nullptr);
    for (const int32_t mode : {0, kKalmarkMode}) {
        const std::set<std::string> k = kept(r_, mode);
        EXPECT_TRUE(k.count("_TYPE_") == 1 && k.count("_TCPARM_") == 1) << mode;
    }

    // The node's KALMARK mode decides _RULE_ alone: KALMARKs with the rule
    // OR need it in mode 0 (OR is no ADD) and not in KALMARK mode.
    EventRepository* k = repo(kRepoKindKalmark);
    simple(k, "K", {day_number(2021y / May / 3)});
    k->last->cls = kClassKalmark;
    zevt_finalize_all(k, nullptr);
    EXPECT_EQ(kept(k, kKalmarkMode), (std::set<std::string>{"_NAME_", "_CLASS_", "_STARTDATE_"}));
    EXPECT_EQ(kept(k, 0), (std::set<std::string>{"_NAME_", "_CLASS_", "_STARTDATE_", "_RULE_"}));
}

// Every definitions OUT= node that has a data set gets its columns (and its
// writer); a node without one is passed over.
TEST_F(DsOffered, DefineAllDefinesEveryNodeThatHasADataSet) {
    simple(r_, "A", {day_number(2021y / May / 3)});
    zevt_finalize_all(r_, nullptr);
    HostDataSet* h1 = kernel::dataset::open_name("one", kernel::dataset::Mode::Output);
    HostDataSet* h2 = kernel::dataset::open_name("two", kernel::dataset::Mode::Output);
    ASSERT_TRUE(h1 != nullptr && h2 != nullptr);
    EventDataSetNode* a = node(h1);
    EventDataSetNode* none = node(nullptr);
    EventDataSetNode* b = node(h2);
    b->condense = 1;
    a->next = none;
    none->next = b;
    r_->defs_out = a;
    zevtds_define_all(r_);
    EXPECT_NE(a->part.cursor, nullptr);
    EXPECT_NE(b->part.cursor, nullptr);
    EXPECT_EQ(none->part.cursor, nullptr);
    for (EventDataSetNode* n : {a, b}) zevtds_write(r_, n);
    kernel::dataset::close(h1);
    kernel::dataset::close(h2);
    EXPECT_EQ(table("one").header.size(), 25u);
    EXPECT_EQ(table("two").header, (std::vector<std::string>{"_NAME_", "_STARTDATE_"}));
    EXPECT_EQ(table("two").rows.size(), 1u);

    // No node: nothing happens.
    EventRepository* empty = repo();
    zevtds_define_all(empty);
}

// The input binding under its second name is the same operation: a data set
// with _NAME_ is bound, one without is closed and dropped, a bound node is
// not bound again.
TEST_F(DsOffered, BindInputHolderBindsAsBindInputDoes) {
    data("named", "_NAME_$,_STARTDATE_", {"A," + d(2021y / May / 3)});
    data("nameless", "_KEYNAME_$", {"X"});
    for (const auto bind : {&zevtds_bind_input, &zevtds_bind_input_holder}) {
        SCOPED_TRACE(bind == &zevtds_bind_input ? "bind_input" : "bind_input_holder");
        EventRepository* r = repo();
        EventDataSetNode* named = node(kernel::dataset::open_name("named", kernel::dataset::Mode::Input));
        EventDataSetNode* nameless = node(kernel::dataset::open_name("nameless", kernel::dataset::Mode::Input));
        ASSERT_NE(named->part.request.handle, nullptr);
        ASSERT_NE(nameless->part.request.handle, nullptr);
        named->next = nameless;
        r->inputs = named;
        EXPECT_EQ(bind(r), 0);
        EXPECT_EQ(named->input_bound, 1);
        EXPECT_EQ(nameless->part.request.handle, nullptr);
        EXPECT_EQ(nameless->input_bound, 0);
        void* cursor = named->part.cursor;
        EXPECT_EQ(bind(r), 0);
        EXPECT_EQ(named->part.cursor, cursor);
        zevtds_read(r, named);
        zevt_finalize_all(r, nullptr);
        EXPECT_EQ(names(r), (std::vector<std::string>{"A"}));
        EXPECT_EQ(values(find(r, "A")), (std::vector<double>{day_number(2021y / May / 3)}));
    }
}

}  // namespace
}  // namespace qor::events::dstest
