// Writing definitions data sets: the columns CONDENSE, LIST and KALMARK
// mode keep, the rows of each class, the notes of empty definitions.
#include "tests/events/ds_fixture.h"

#include <algorithm>

#include "events/members.h"
#include "host/missing.h"
#include "host/services.h"

namespace qor::events::dstest {
namespace {

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

const std::string kAll =
    "_LOCALE_,_NAME_,_CLASS_,_KEYNAME_,_STARTDATE_,_ENDDATE_,_DATEINTRVL_,_STARTDT_,_ENDDT_,_DTINTRVL_,"
    "_STARTOBS_,_ENDOBS_,_OBSINTRVL_,_TYPE_,_VALUE_,_PULSE_,_DUR_BEFORE_,_DUR_AFTER_,_SLOPE_BEF_,_SLOPE_AFT_,"
    "_SHIFT_,_TCPARM_,_RULE_,_PERIOD_,_LABEL_";

// The column count announced to the kernel, caught before the kernel sees
// it (no writer comes back, so nothing more is defined).
int32_t g_announced = -1;
int32_t announce_only(void*, int32_t count, int32_t, void** writer_out) {
    g_announced = count;
    *writer_out = nullptr;
    return 0;
}

class DsWrite : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        r_ = repo();
    }
    void simple(const char* name, std::vector<double> values, int32_t kind = kTimingDate, const char* key_name = ".") {
        const EventKeyItem k = key(key_name);
        ASSERT_EQ(zevt_create_simple(r_, nullptr, name, values.data(), static_cast<int64_t>(values.size()), kind, &k), 0);
    }
    void finalize() { zevt_finalize_all(r_, nullptr); }
    EventRepository* r_ = nullptr;
};

TEST_F(DsWrite, CondenseKeepsWhatTheDefinitionsNeed) {
    simple("A", {day_number(2021y / May / 3)});
    simple("B", {day_number(2021y / June / 1)});
    finalize();
    write(r_, "plain", {.condense = true});
    EXPECT_EQ(joined(table("plain").header), "_NAME_,_STARTDATE_");
    EXPECT_EQ(table("plain").rows.size(), 2u);
    EXPECT_EQ(table("plain").cell(0, "_STARTDATE_"), "2021-05-03");

    const EventKeyItem k = key("CHRISTMAS");
    ASSERT_EQ(zevt_add_key(r_, "B", &k, kAddressLast), 0);
    finalize();
    write(r_, "keyed", {.condense = true});
    EXPECT_EQ(joined(table("keyed").header), "_NAME_,_KEYNAME_,_STARTDATE_");

    // A PREDEF keeps _CLASS_ and _KEYNAME_ (its holiday becomes a
    // definition of its own, with PULSE=DAY).
    const EventKeyItem easter = key("EASTER");
    ASSERT_EQ(zevt_create_predef(r_, nullptr, "P", &easter), 0);
    finalize();
    write(r_, "predef", {.condense = true});
    EXPECT_EQ(joined(table("predef").header), "_NAME_,_CLASS_,_KEYNAME_,_STARTDATE_,_PULSE_");

    // Options away from their defaults keep their columns.
    ASSERT_EQ(zevt_setopt(r_, "A", kOptType, kShapeLs), 0);
    ASSERT_EQ(zevt_setopt(r_, "A", kOptValue, 2.5), 0);
    ASSERT_EQ(zevt_setopt(r_, "A", kOptShift, 1), 0);
    finalize();
    write(r_, "options", {.condense = true});
    // LS: AFTER is ALL by default (count 0), so _DUR_AFTER_ stays too.
    EXPECT_EQ(joined(table("options").header),
              "_NAME_,_CLASS_,_KEYNAME_,_STARTDATE_,_TYPE_,_VALUE_,_PULSE_,_DUR_AFTER_,_SHIFT_");
    EXPECT_EQ(table("options").cell(0, "_DUR_AFTER_"), ".A");
}

TEST_F(DsWrite, ACondensedCombinationHasNameClassAndMembers) {
    const EventKeyItem first = key("A");
    ASSERT_EQ(zevt_create_comb(r_, nullptr, "C", &first), 0);
    int32_t n = 0, status = 0;
    EventDef* c = zevt_find_nth(r_, "C", &n, &status);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(zevt_member_add_lenient(r_, &c->members, "B"), 0);
    finalize();
    write(r_, "comb", {.condense = true});
    const Table t = table("comb");
    EXPECT_EQ(joined(t.header), "_NAME_,_CLASS_,_KEYNAME_");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.cell(0, "_CLASS_"), "COMB");
    EXPECT_EQ(t.cell(0, "_KEYNAME_"), "A");
    EXPECT_EQ(t.cell(1, "_KEYNAME_"), "B");
}

TEST_F(DsWrite, KalmarkModeDropsTheEventColumns) {
    simple("K", {day_number(2021y / May / 3)});
    finalize();
    write(r_, "all");
    EXPECT_EQ(joined(table("all").header), kAll);
    write(r_, "km", {.kalmark_mode = kKalmarkMode});
    std::string want = kAll;
    for (const char* c : {"_TYPE_,", "_VALUE_,", "_SLOPE_BEF_,", "_SLOPE_AFT_,", "_TCPARM_,"})
        want.erase(want.find(c), std::strlen(c));
    EXPECT_EQ(joined(table("km").header), want);
    EXPECT_EQ(table("km").header.size(), 20u);

    // KALMARK mode with CONDENSE: KALMARKs with the rule OR need no _RULE_;
    // a SIMPLE definition among them keeps it.
    EventRepository* k = repo(kRepoKindKalmark);
    const double d = day_number(2021y / May / 3);
    const EventKeyItem none = key(".");
    ASSERT_EQ(zevt_create_simple(k, nullptr, "K1", &d, 1, kTimingDate, &none), 0);
    k->last->cls = kClassKalmark;
    zevt_finalize_all(k, nullptr);
    write(k, "kor", {.kalmark_mode = kKalmarkMode, .condense = true});
    EXPECT_EQ(joined(table("kor").header), "_NAME_,_CLASS_,_STARTDATE_");
    ASSERT_EQ(zevt_create_simple(k, nullptr, "S1", &d, 1, kTimingDate, &none), 0);
    zevt_finalize_all(k, nullptr);
    write(k, "ksimple", {.kalmark_mode = kKalmarkMode, .condense = true});
    EXPECT_EQ(joined(table("ksimple").header), "_NAME_,_CLASS_,_STARTDATE_,_RULE_");
}

TEST_F(DsWrite, ListWritesNamesWithTheHolidaysFirst) {
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(host::host_msg_text(883, 24, &text, &length), 0);
    const std::string holiday(text, static_cast<std::size_t>(length));
    simple(holiday.c_str(), {day_number(2021y / December / 24)});
    r_->last->cls = kClassKalmark;
    simple("MINE", {day_number(2021y / May / 3)});
    finalize();
    write(r_, "list", {.list = true, .include_predefined = true});
    const Table t = table("list");
    EXPECT_EQ(joined(t.header), "_LOCALE_,_NAME_,_LABEL_");
    ASSERT_EQ(t.rows.size(), 24u + 2u);
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < 24; ++i) listed.push_back(t.cell(i, "_NAME_"));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), holiday), 0);
    EXPECT_EQ(t.cell(24, "_NAME_"), holiday);
    EXPECT_EQ(t.cell(25, "_NAME_"), "MINE");
    EXPECT_EQ(t.cell(25, "_LOCALE_"), ".");
    EXPECT_NE(t.cell(0, "_LABEL_"), ".");
    EXPECT_NE(t.cell(0, "_LOCALE_"), "");

    // A SIMPLE definition of that name does not replace the holiday.
    r_->first->cls = kClassSimple;
    write(r_, "list2", {.list = true, .include_predefined = true});
    EXPECT_EQ(table("list2").rows.size(), 25u + 2u);
    // Without the built-in holidays: the definitions only.
    write(r_, "list3", {.list = true});
    EXPECT_EQ(table("list3").rows.size(), 2u);
}

TEST_F(DsWrite, ListAnnouncesTheCountOfTheColumnsItWouldHave) {
    simple("A", {day_number(2021y / May / 3)});
    finalize();
    session_->provide<svc::host_ds_def_begin>(&announce_only);
    write(r_, "l1", {.list = true});
    EXPECT_EQ(g_announced, 25);
    write(r_, "l2", {.kalmark_mode = kKalmarkMode, .list = true});
    EXPECT_EQ(g_announced, 20);
    write(r_, "l3", {.condense = true, .list = true});
    EXPECT_EQ(g_announced, 2);
}

TEST_F(DsWrite, KeyRowsThenTimingRows) {
    simple("E", {day_number(2021y / May / 3)}, kTimingDate, "CHRISTMAS");
    const EventKeyItem easter = key("EASTER");
    ASSERT_EQ(zevt_add_key(r_, "E", &easter, kAddressLast), 0);
    const std::vector<double> obs = {2, 4, 6};
    ASSERT_EQ(zevt_add_timing(r_, nullptr, "E", obs.data(), 3, kTimingObs, kAddressLast), 0);
    const std::vector<double> monthly = {day_number(2021y / January / 1), day_number(2021y / February / 1),
                                         day_number(2021y / March / 1)};
    ASSERT_EQ(zevt_add_timing(r_, nullptr, "E", monthly.data(), 3, kTimingDate, kAddressLast), 0);
    finalize();
    write(r_, "rows");
    const Table t = table("rows");
    ASSERT_EQ(t.rows.size(), 5u);
    EXPECT_EQ(t.cell(0, "_KEYNAME_"), "CHRISTMAS");
    EXPECT_EQ(t.cell(1, "_KEYNAME_"), "EASTER");
    EXPECT_EQ(t.cell(0, "_STARTDATE_"), ".");
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(t.cell(i, "_KEYNAME_"), ".") << i;
    EXPECT_EQ(t.cell(2, "_STARTDATE_"), "2021-05-03");
    EXPECT_EQ(t.cell(2, "_ENDDATE_"), ".");
    EXPECT_EQ(t.cell(3, "_STARTOBS_"), "2");
    EXPECT_EQ(t.cell(3, "_ENDOBS_"), "6");
    EXPECT_EQ(t.cell(3, "_OBSINTRVL_"), "2");
    EXPECT_EQ(t.cell(3, "_DATEINTRVL_"), ".");
    EXPECT_EQ(t.cell(4, "_STARTDATE_"), "2021-01-01");
    EXPECT_EQ(t.cell(4, "_ENDDATE_"), "2021-03-01");
    EXPECT_EQ(t.cell(4, "_DATEINTRVL_"), "MONTH");
    // Every row carries the options.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.cell(i, "_CLASS_"), "SIMPLE");
        EXPECT_EQ(t.cell(i, "_TYPE_"), "POINT");
        EXPECT_EQ(t.cell(i, "_VALUE_"), "1");
        EXPECT_EQ(t.cell(i, "_RULE_"), "ADD");
        EXPECT_EQ(t.cell(i, "_DUR_BEFORE_"), "0");
        EXPECT_EQ(t.cell(i, "_SLOPE_BEF_"), "GROWTH");
        EXPECT_EQ(t.cell(i, "_TCPARM_"), "0.5");
        EXPECT_EQ(t.cell(i, "_LABEL_"), ".");
    }
}

TEST_F(DsWrite, GroupsTheRangeColumnsCannotHoldAreWrittenValueByValue) {
    // Irregular, descending and repeated values, and a lone pair that fits
    // no interval.
    const std::vector<std::vector<double>> groups = {
        {day_number(2021y / January / 1), day_number(2021y / January / 2), day_number(2021y / January / 9)},
        {day_number(2021y / March / 1), day_number(2021y / February / 1), day_number(2021y / January / 1)},
        {day_number(2021y / April / 1), day_number(2021y / April / 1)},
    };
    simple("G", groups[0]);
    ASSERT_EQ(zevt_add_timing(r_, nullptr, "G", groups[1].data(), 3, kTimingDate, kAddressLast), 0);
    ASSERT_EQ(zevt_add_timing(r_, nullptr, "G", groups[2].data(), 2, kTimingDate, kAddressLast), 0);
    finalize();
    write(r_, "lossy");
    const Table t = table("lossy");
    ASSERT_EQ(t.rows.size(), 8u);
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        EXPECT_EQ(t.cell(i, "_ENDDATE_"), ".") << i;
        EXPECT_EQ(t.cell(i, "_DATEINTRVL_"), ".") << i;
    }
    EXPECT_EQ(t.cell(2, "_STARTDATE_"), "2021-01-09");
    EXPECT_EQ(t.cell(3, "_STARTDATE_"), "2021-03-01");
}

TEST_F(DsWrite, EmptyDefinitionsAreNotedNotWritten) {
    const EventKeyItem none = key(".");
    ASSERT_EQ(zevt_create_simple(r_, nullptr, "EMPTY", nullptr, 0, 0, &none), 0);
    ASSERT_EQ(zevt_create_comb(r_, nullptr, "NOMEMBERS", &none), 0);
    simple("FULL", {day_number(2021y / May / 3)});
    finalize();
    write(r_, "empty");
    EXPECT_EQ(table("empty").rows.size(), 1u);
    const auto simple_notes = messages(479);
    ASSERT_EQ(simple_notes.size(), 1u);
    EXPECT_NE(simple_notes[0].text.find("EMPTY"), std::string::npos);
    EXPECT_NE(simple_notes[0].text.find("EVENTDEF"), std::string::npos);
    const auto comb_notes = messages(480);
    ASSERT_EQ(comb_notes.size(), 1u);
    EXPECT_NE(comb_notes[0].text.find("NOMEMBERS"), std::string::npos);
    // In KALMARK mode the texts name KALMARKs.
    write(r_, "empty2", {.kalmark_mode = kKalmarkMode});
    ASSERT_EQ(messages(480).size(), 2u);
    EXPECT_NE(messages(480)[1].text.find("KALMARK"), std::string::npos);
}

TEST_F(DsWrite, ComplexMembersAndDurations) {
    const EventKeyItem a = key("A");
    simple("A", {day_number(2021y / May / 3)});
    ASSERT_EQ(zevt_setopt(r_, "A", kOptBefore, -1), 0);  // ALL
    ASSERT_EQ(zevt_setopt(r_, "A", kOptAfter, 2), 0);
    ASSERT_EQ(zevt_create_complex(r_, nullptr, "X", &a), 0);
    finalize();
    write(r_, "cx");
    const Table t = table("cx");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.cell(0, "_DUR_BEFORE_"), ".A");
    EXPECT_EQ(t.cell(0, "_DUR_AFTER_"), "2");
    EXPECT_EQ(t.cell(1, "_CLASS_"), "COMPLEX");
    EXPECT_EQ(t.cell(1, "_KEYNAME_"), "A");
    EXPECT_EQ(t.cell(1, "_RULE_"), ".");
    EXPECT_EQ(t.cell(1, "_TYPE_"), ".");
    EXPECT_EQ(t.cell(1, "_DUR_BEFORE_"), ".");
}

// The data set is an ordinary table: every row has the header's cells,
// the sidecar types every column, the dates carry their formats.
TEST_F(DsWrite, TheSidecarDescribesAnOrdinaryTable) {
    simple("A", {day_number(2021y / May / 3), day_number(2021y / May / 4)});
    simple("T", {datetime(2021y / May / 3, 12, 30, 0)}, kTimingDatetime);
    finalize();
    write(r_, "side");
    const Table t = table("side");
    for (const auto& row : t.rows) EXPECT_EQ(row.size(), t.header.size());
    std::ifstream in(dir_ / "side.schema.json");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string sidecar = ss.str();
    // The description of a column: from its name to the next column's.
    const auto column = [&](const std::string& name) {
        const std::size_t at = sidecar.find("\"name\": \"" + name + "\"");
        if (at == std::string::npos) return std::string();
        const std::size_t end = sidecar.find("\"name\":", at + 1);
        return sidecar.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    for (const std::string& c : t.header) EXPECT_FALSE(column(c).empty()) << c;
    EXPECT_NE(column("_STARTDATE_").find("\"format\": \"DATE\""), std::string::npos);
    EXPECT_NE(column("_STARTDATE_").find("\"format_width\": 9"), std::string::npos);
    EXPECT_NE(column("_STARTDT_").find("\"format\": \"DATETIME\""), std::string::npos);
    EXPECT_NE(column("_LABEL_").find("\"type\": \"character\""), std::string::npos);
    EXPECT_NE(column("_LABEL_").find("\"length\": 256"), std::string::npos);
    EXPECT_NE(column("_VALUE_").find("\"type\": \"numeric\""), std::string::npos);
    EXPECT_EQ(t.cell(1, "_STARTDT_"), "2021-05-03T12:30:00");
}

}  // namespace
}  // namespace qor::events::dstest
