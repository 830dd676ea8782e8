// Catalog messages: values pass through the typed helpers and decode exactly
// by the entry's signature; formatted texts, raw texts, the printf dialect.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "host/memsize.h"
#include "host/messages.h"
#include "kernel/session.h"

namespace qor::kernel {
namespace {

class Messages : public ::testing::Test {
protected:
    Messages() { s.log().set_stream(nullptr); }
    Session s;
};

TEST_F(Messages, Int64DoubleAndCountedTextDecodeExactly) {
    const char name[] = "DATEXYZ";  // only the first four bytes are the text
    const char dsname[] = "WORK.SALES";
    const int64_t big = (int64_t{1} << 40) + 7;
    const double v = 0.1 + 0.2;
    host::msg<743, 8>(Text{name, 4}, Formatted{99, v}, big, Text{dsname, 10});
    ASSERT_EQ(s.log().messages().size(), 1u);
    const auto& m = s.log().messages()[0];
    EXPECT_EQ(m.set, 743);
    EXPECT_EQ(m.number, 8);
    EXPECT_EQ(m.severity, 'E');
    ASSERT_EQ(m.values.size(), 4u);
    EXPECT_EQ(m.values[0].s, "DATE");
    EXPECT_EQ(m.values[1].kind, 'F');
    EXPECT_EQ(m.values[1].i, 99);
    EXPECT_EQ(std::memcmp(&m.values[1].f, &v, 8), 0);
    EXPECT_EQ(m.values[2].i, big);
    EXPECT_EQ(m.values[3].s, "WORK.SALES");
}

TEST_F(Messages, NarrowIntegersAreWidened) {
    const int16_t lead = -3;
    const uint8_t startsum = 200;
    host::msg<743, 3017>(startsum, lead);
    const auto& m = s.log().messages().back();
    EXPECT_EQ(m.values[0].i, 200);
    EXPECT_EQ(m.values[1].i, -3);
    EXPECT_EQ(m.text, "STARTSUM=200 is greater than LEAD=-3; STARTSUM=1 is used.");
}

// Within a BY group an error that fails the group (G) is a warning followed
// by the group's name, and a note that adds to the message before it (F)
// comes right after that message, before the name, and is not followed by
// a name of its own; without a group G is an error.
TEST_F(Messages, GroupFailuresAreWarningsWithinAGroupAndFollowUpsCarryNoGroupNote) {
    const char id[] = "DATE";
    const char lib[] = "WORK    ";
    const char member[] = "SALES";
    const char interval[] = "FY";
    const char data_set[] = "WORK.FY";
    const auto issue = [&] {
        s.log().clear();
        host::msg<msgid::kIdOutsideCustomInterval>(Text{id, 4}, Field8{lib}, Text{member, 5}, Text{interval, 2});
        host::msg<msgid::kCustomValueBefore>(Formatted{99, 1.0}, Formatted{99, 2.0}, int64_t{1}, Text{data_set, 7},
                                             Text{interval, 2});
        return s.log().lines();
    };
    s.log().set_group("store=b");
    const std::vector<std::string> within = issue();
    ASSERT_EQ(within.size(), 3u);
    EXPECT_EQ(within[0].rfind("WARNING: A value of the time ID variable DATE", 0), 0u) << within[0];
    EXPECT_EQ(within[1].rfind("NOTE: The time ID value", 0), 0u) << within[1];
    EXPECT_EQ(within[2], "NOTE: The message above is for the BY group store=b.");
    s.log().set_group({});
    const std::vector<std::string> alone = issue();
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[0].rfind("ERROR: A value of the time ID variable DATE", 0), 0u) << alone[0];
    EXPECT_EQ(alone[1].rfind("NOTE: The time ID value", 0), 0u) << alone[1];
}

// The lines of a messages file, which is then removed.
std::vector<std::string> json_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return lines;
    char line[2048] = {};
    while (std::fgets(line, sizeof line, f) != nullptr) lines.emplace_back(line);
    std::fclose(f);
    std::remove(path.c_str());
    return lines;
}

// A shortage that ends the whole step is an error within a BY group too,
// and no group note follows it: the step reads no further group; nor does
// its line of the messages file name the group. The bound's message names
// MEMSIZE as the program set it, or the default.
TEST_F(Messages, AShortageThatEndsTheStepCarriesNoGroupNote) {
    const std::string path = ::testing::TempDir() + "/shortage-" + std::to_string(::getpid()) + ".jsonl";
    const auto issue = [&](bool memsize) {
        s.log().clear();
        if (memsize) host::memsize_reached("the series of data set WORK.D", 1600);
        else host::host_mem_report_shortage(1600);
        return s.log().lines();
    };
    for (const bool memsize : {true, false}) {
        for (const char* group : {"store=b", ""}) {
            SCOPED_TRACE(std::string(memsize ? "MEMSIZE " : "kernel ") + group);
            s.log().set_group(group);
            ASSERT_TRUE(s.log().open_messages_file(path));
            const std::vector<std::string> lines = issue(memsize);
            s.log().close_messages_file();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("ERROR: ", 0), 0u) << lines[0];
            const std::vector<std::string> json = json_lines(path);
            ASSERT_EQ(json.size(), 1u);
            EXPECT_EQ(json[0].find("by_group"), std::string::npos) << json[0];
        }
    }
    // A message of the group still names it there, as the log does.
    s.log().set_group("store=b");
    s.log().clear();
    ASSERT_TRUE(s.log().open_messages_file(path));
    host::msg<msgid::kGroupShortage>(int64_t{1600});
    s.log().close_messages_file();
    ASSERT_EQ(s.log().lines().size(), 2u);
    const std::vector<std::string> json = json_lines(path);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_NE(json[0].find("\"by_group\":\"store=b\""), std::string::npos) << json[0];
    s.log().set_group({});
    EXPECT_EQ(issue(true)[0], "ERROR: The step's memory bound MEMSIZE=2G was reached: the series of data set WORK.D "
                              "would take 1600 bytes at once. Raise MEMSIZE= (OPTIONS MEMSIZE=...;) to run the step.");
    ASSERT_EQ(s.options().set("MEMSIZE", "64m"), "");
    EXPECT_NE(issue(true)[0].find("MEMSIZE=64m was reached"), std::string::npos);
}

// Where no MEMSIZE could give what is asked for (more than the 32-bit count
// of bytes a step is told it has, or more than can be counted), the error
// says so and does not advise raising MEMSIZE; nor does it show a count
// that stands for "more than can be counted". Where the need comes beside
// what the step may keep, it names the MEMSIZE that gives both.
TEST_F(Messages, AShortageNoMemsizeCouldMeetSaysSoAndOneThatCanNamesTheFigure) {
    const auto issue = [&](int64_t bytes, int64_t need) {
        s.log().clear();
        if (need < 0) host::memsize_reached("the listed occurrences of definition e", bytes);
        else host::memsize_reached("the occurrences kept of definition e", bytes, need);
        const std::vector<std::string> lines = s.log().lines();
        return lines.empty() ? std::string() : lines[0];
    };
    const std::string beyond = ", more than any MEMSIZE= gives a step (at most 2147483647 bytes). The program asks "
                               "for more than any MEMSIZE; raising it does not run the step.";
    EXPECT_EQ(issue(INT64_MAX, -1),
              "ERROR: The step's memory bound MEMSIZE=2G was reached: the listed occurrences of definition e would take "
              "more than 2147483647 bytes at once" + beyond);
    EXPECT_EQ(issue(int64_t{3000000000}, -1),
              "ERROR: The step's memory bound MEMSIZE=2G was reached: the listed occurrences of definition e would take "
              "3000000000 bytes at once" + beyond);
    EXPECT_EQ(issue(int64_t{3000000000}, int64_t{4000000000}),
              "ERROR: The step's memory bound MEMSIZE=2G was reached: the occurrences kept of definition e would take "
              "3000000000 bytes at once" + beyond);
    EXPECT_EQ(issue(INT32_MAX, -1),
              "ERROR: The step's memory bound MEMSIZE=2G was reached: the listed occurrences of definition e would take "
              "2147483647 bytes at once. Raise MEMSIZE= (OPTIONS MEMSIZE=...;) to run the step.");
    EXPECT_EQ(issue(3000, 4000),
              "ERROR: The step's memory bound MEMSIZE=2G was reached: the occurrences kept of definition e would take "
              "3000 bytes at once, beside up to a quarter of MEMSIZE that the step may keep of earlier definitions. "
              "Raise MEMSIZE= to 4000 or more (OPTIONS MEMSIZE=...;) to collect them.");
}

// An entry named in the code issues the set and number of its catalog line;
// a procedure's own entry or the shared one is chosen at run time.
TEST_F(Messages, NamedEntriesIssueTheirSetAndNumber) {
    host::msg<msgid::kStartSumAboveLead>(int64_t{5}, int64_t{2});
    EXPECT_EQ(s.log().messages().back().set, 743);
    EXPECT_EQ(s.log().messages().back().number, 3017);
    for (const bool kalmarks : {true, false}) {
        host::msg_either<msgid::kKalmarksGroupTooLarge, msgid::kGroupTooLarge>(kalmarks, int64_t{9}, int64_t{8});
        EXPECT_EQ(s.log().messages().back().set, kalmarks ? 1023 : 743);
        EXPECT_EQ(s.log().messages().back().number, 25);
    }
    char field[64];
    const int32_t n = host::msg_format<msgid::kAccumulateTotal>(field, 64);
    EXPECT_EQ(std::string(field, static_cast<std::size_t>(n)), "Total");
}

TEST_F(Messages, FieldsAndBoundedNames) {
    const char libref[8] = {'W', 'O', 'R', 'K', ' ', ' ', ' ', ' '};
    host::msg<882, 1050>(Field8{libref}, Text{"SALES", 5});
    EXPECT_EQ(s.log().messages().back().text, "No variables were found for member WORK.SALES.");
}

TEST_F(Messages, FormatFillsTheCallersFieldWithoutTerminator) {
    char field[256];
    std::memset(field, ' ', sizeof field);
    const int32_t n = host::msg_format<762, 1302>(field, 256);
    const auto format_small = [](char* b) { return host::msg_format<762, 1302>(b, 4); };
    EXPECT_EQ(n, 7);
    EXPECT_EQ(std::string(field, 8), "Average ");
    char small[4];
    EXPECT_EQ(format_small(small), 4);
    EXPECT_EQ(std::string(small, 4), "Aver");
    EXPECT_TRUE(s.log().messages().empty());
}

TEST_F(Messages, RawTextIsExact) {
    const char* t = nullptr;
    int32_t n = -1;
    EXPECT_EQ(host::host_msg_text(762, 1307, &t, &n), 0);
    EXPECT_EQ(std::string(t, static_cast<std::size_t>(n)), "Median");
    EXPECT_NE(host::host_msg_text(1, 1, &t, &n), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(Messages, StatusTexts) {
    host::host_msg_status(0, kStatusNoMemory);
    EXPECT_EQ(s.log().messages().back().set, 9001);
    EXPECT_EQ(s.log().messages().back().number, 1);
    host::host_msg_status(0, -77);
    EXPECT_EQ(s.log().messages().back().number, 8);
    EXPECT_EQ(s.log().messages().back().values.at(0).i, -77);
}

TEST_F(Messages, PrintfDialect) {
    host::internal_error("zintck2: bad intcode=%i", 77);
    EXPECT_EQ(s.log().messages().back().values.at(0).s, "zintck2: bad intcode=77");
    host::log_printf("%n Current List:%*s required=%d", Text{"ABCDEF", 3}, 5);
    ASSERT_GE(s.log().lines().size(), 2u);
    EXPECT_EQ(s.log().lines()[s.log().lines().size() - 2], "");
    EXPECT_EQ(s.log().lines().back(), " Current List:ABC required=5");
    char buf[16];
    EXPECT_EQ(host::snprintf(buf, 16, "%*s%i.%i", Text{"DATE", 4}, 9, 2), 7);
    EXPECT_STREQ(buf, "DATE9.2");
    host::log_printf("error tstweek=%f week=%d", 2.5, 3);
    EXPECT_EQ(s.log().lines().back(), "error tstweek=2.5 week=3");
}

TEST_F(Messages, MissingValuesPrintAsTheirCodes) {
    const double dot = std::bit_cast<double>(uint64_t{0xFFFFD10000000000});
    const double under = std::bit_cast<double>(uint64_t{0xFFFFD20000000000});
    const double z = std::bit_cast<double>(uint64_t{0xFFFFA50000000000});
    EXPECT_EQ(number_text(dot), ".");
    EXPECT_EQ(number_text(under), "._");
    EXPECT_EQ(number_text(z), ".Z");
    EXPECT_EQ(number_text(0.1), "0.1");
    EXPECT_EQ(number_text(-1e300), "-1e+300");
    // Whole numbers with all their digits.
    EXPECT_EQ(number_text(7e6), "7000000");
    EXPECT_EQ(number_text(-123456789012345.0), "-123456789012345");
    EXPECT_EQ(number_text(1e16), "1e+16");
    EXPECT_EQ(number_text(-0.0), "-0");
}

TEST_F(Messages, JsonLinesRecordEveryMessage) {
    const std::string path = ::testing::TempDir() + "/messages-" + std::to_string(::getpid()) + ".jsonl";
    ASSERT_TRUE(s.log().open_messages_file(path));
    host::msg<773, 101>(int64_t{123456789012}, 100000000);
    s.log().close_messages_file();
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_NE(std::strstr(line, "\"set\":773"), nullptr);
    EXPECT_NE(std::strstr(line, "[123456789012,100000000]"), nullptr);
}

}  // namespace
}  // namespace qor::kernel
