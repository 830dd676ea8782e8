// Interval operations the procedures do not call: the entries of the
// INTERVALDS option read all at once, and the weekday on which the periods
// of a WEEKDAY interval start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/relation.h"
#include "kernel/session.h"
#include "support.h"

namespace qor {
namespace {

TEST(OfferedIntervals, OptionListReadsEveryEntryUpToTheCapacity) {
    struct Case {
        const char* option;  // null: the option is not set
        int32_t capacity;
        std::vector<std::string> entries;  // NAME|LIBREF|MEMBER
    };
    const Case cases[] = {
        {"(hols=work.Hols Two=t2, three=lib.t3)", 8, {"HOLS|WORK|HOLS", "TWO||T2", "THREE|LIB|T3"}},
        {"(hols=work.Hols Two=t2, three=lib.t3)", 2, {"HOLS|WORK|HOLS", "TWO||T2"}},
        {"(A=B)", 1, {"A||B"}},
        {"()", 4, {}},
        {nullptr, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option != nullptr ? c.option : "(not set)");
        kernel::Session s;
        s.log().set_stream(nullptr);
        if (c.option != nullptr) {
            ASSERT_TRUE(s.options().set("INTERVALDS", c.option).empty());
        }
        std::vector<IntervalDsEntry> entries(static_cast<std::size_t>(c.capacity) + 1);
        int32_t count = c.capacity;
        std::vector<std::string> got;
        int32_t n = -1;
        s.run_kernel_step("TEST", [&] { n = zintcus_optlist(entries.data(), &count); });
        EXPECT_EQ(n, static_cast<int32_t>(c.entries.size()));
        EXPECT_EQ(count, n);
        for (int32_t i = 0; i < n; ++i) {
            const IntervalDsEntry& e = entries[static_cast<std::size_t>(i)];
            got.push_back(std::string(e.name, static_cast<std::size_t>(e.name_length)) + "|" +
                          std::string(e.libref, static_cast<std::size_t>(e.libref_length)) + "|" +
                          std::string(e.member, static_cast<std::size_t>(e.member_length)));
        }
        EXPECT_EQ(got, c.entries);
    }
}

// The day a WEEKDAY period starts: for periods of whole weeks (or of one
// working day), F - 5 (day -5 is a Sunday) is the start of a period as the
// interval engine steps them; with the usual weekend, WEEKDAY5 starts on
// Fridays.
TEST(OfferedIntervals, WeekdayPeriodsStartOnTheirAnchor) {
    kernel::Session s;
    s.log().set_stream(nullptr);
    struct Case {
        const char* name;
        int64_t f;  // 0: only the start test
    };
    const Case cases[] = {
        {"WEEKDAY5", 5},  {"WEEKDAY", 0},      {"WEEKDAY5.3", 0},  {"WEEKDAY10.8", 0},
        {"WEEKDAY17W", 0}, {"WEEKDAY5.2", 0},  {"WEEKDAY10.4", 0}, {"WEEKDAY12W", 0},
        {"WEEKDAY15", 0}, {"WEEKDAY5.5", 0},   {"WEEKDAY1W", 0},  {"WEEKDAY7W", 0},
        {"WEEKDAY12W2", 0}, {"WEEKDAY12W5.3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IntervalDesc w = test::parsed(c.name);
        const int64_t f = rel::wkd_first(w);
        if (c.f != 0) {
            EXPECT_EQ(f, c.f);
        }
        const double start = static_cast<double>(f - 5);
        EXPECT_EQ(zintnx2(&w, start, 0), start);
        const double next = zintnx2(&w, start, 1);
        EXPECT_EQ(zintnx2(&w, next, 0), next);
        EXPECT_GT(next, start);
    }
    // Not a WEEKDAY interval: the integer form of .E.
    for (const char* other : {"DAY", "WEEK", "MONTH"}) EXPECT_EQ(rel::wkd_first(test::parsed(other)), interval_detail::kNoInteger) << other;
}

}  // namespace
}  // namespace qor
