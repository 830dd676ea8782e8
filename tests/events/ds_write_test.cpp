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

// The columns CONDENSE keeps for plain dates, keys, holiday keys, options
// and KALMARKs, and the rows of combinations, groups and timing groups, are
// program cases (tests/programs/cases/definitions_out.cases); a PREDEF
// definition has no statement of its own.
TEST_F(DsWrite, ACondensedPredefKeepsItsClassKeyAndPulse) {
    simple("A", {day_number(2021y / May / 3)});
    const EventKeyItem easter = key("EASTER");
    ASSERT_EQ(zevt_create_predef(r_, nullptr, "P", &easter), 0);
    finalize();
    write(r_, "predef", {.condense = true});
    EXPECT_EQ(joined(table("predef").header), "_NAME_,_CLASS_,_KEYNAME_,_STARTDATE_,_PULSE_");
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
