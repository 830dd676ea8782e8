// The short ways to cell values give what the general readers give: whole
// numbers of up to 15 digits for every kind of column, and dates read with
// the month of the date before for every text a column may follow a date
// with.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <string>

#include "host/cells.h"
#include "kernel/dataset/fast_cells.h"

namespace qor::kernel {
namespace {

using namespace std::chrono;

constexpr cells::Kind kKinds[] = {cells::Kind::Number, cells::Kind::Date, cells::Kind::Time, cells::Kind::Datetime};

// small_whole agrees with read_cell of every kind: the same bits when it
// takes the cell, and it leaves alone every cell that is not plain digits.
void expect_small_whole_agrees(const std::string& t, bool taken) {
    double fast = 0;
    ASSERT_EQ(dataset_values::small_whole(t, fast), taken) << '"' << t << '"';
    if (!taken) return;
    for (const cells::Kind kind : kKinds) {
        double general = 0;
        ASSERT_TRUE(cells::read_cell(t, kind, general)) << t;
        ASSERT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(general)) << t;
    }
}

TEST(SmallWhole, EveryNumberBelowTwoMillionAndWithLeadingZerosReadsAsReadCell) {
    for (int64_t v = 0; v < 2000000; ++v) expect_small_whole_agrees(std::to_string(v), true);
    for (int64_t v = 0; v < 100000; v += 7) expect_small_whole_agrees("000" + std::to_string(v), true);
}

TEST(SmallWhole, TakesPlainDigitsUpTo15AndLeavesEverythingElse) {
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {"0", true}, {"7", true}, {"999999999999999", true}, {"000000000000001", true}, {"123456789012345", true},
        {"1234567890123456", false}, {"9999999999999999", false}, {"", false}, {" 1", false}, {"1 ", false},
        {"+1", false}, {"-1", false}, {"1.0", false}, {"1e3", false}, {".", false}, {".A", false}, {"12:30", false},
        {"2024-01-01", false}, {"1\r", false}, {"0x1", false}, {"1\t", false},
    };
    for (const auto& c : cases) expect_small_whole_agrees(c.text, c.taken);
}

// What parse_iso_date says of t: the day, or -1e9 when t is no date.
int64_t general(const std::string& t) {
    int64_t day = 0;
    return cells::parse_iso_date(t, day) ? day : int64_t{-1000000000};
}

int64_t memo_read(dataset_values::MonthMemo& m, const std::string& t) {
    int64_t day = 0;
    return m.parse_date(t, day) ? day : int64_t{-1000000000};
}

std::string ymd_text(int y, int mo, const char* day) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%s", y, mo, day);
    return b;
}

TEST(MonthMemo, EveryDayOf1582To2400ReadsAsTheGeneralReaderAndChrono) {
    // Day by day, as a sorted column reads; each day once more after a day
    // of another month and after the first of its own month.
    const sys_days epoch = sys_days{year{1960} / January / 1};
    dataset_values::MonthMemo in_order, after_first;
    for (sys_days d = sys_days{year{1582} / January / 1}; d <= sys_days{year{2400} / December / 31}; d += days{1}) {
        const year_month_day ymd{d};
        char b[16];
        std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()));
        const std::string t = b;
        const int64_t want = (d - epoch).count();
        ASSERT_EQ(general(t), want) << t;
        ASSERT_EQ(memo_read(in_order, t), want) << t;
        memo_read(after_first, t.substr(0, 8) + "01");
        ASSERT_EQ(memo_read(after_first, t), want) << t;
    }
}

TEST(MonthMemo, EveryTwoCharacterDayAfterADateOfTheMonthReadsAsTheGeneralReader) {
    // Each month of a leap year, a common year and years whose century
    // rule decides, followed by every pair of characters where the day
    // stands (digits, blanks, signs, letters), and by other lengths.
    const std::string chars = "0123456789 +-.:/Ta\t";
    for (const int y : {1, 1582, 1600, 1700, 1900, 1999, 2000, 2023, 2024, 2100, 2400, 9999}) {
        for (int mo = 1; mo <= 12; ++mo) {
            for (const char* primer : {"01", "15", "28"}) {
                for (const char a : chars) {
                    for (const char b : chars) {
                        dataset_values::MonthMemo m;
                        ASSERT_EQ(memo_read(m, ymd_text(y, mo, primer)), general(ymd_text(y, mo, primer)));
                        const std::string t = ymd_text(y, mo, "") + a + b;
                        ASSERT_EQ(memo_read(m, t), general(t)) << t;
                    }
                }
            }
            dataset_values::MonthMemo m;
            memo_read(m, ymd_text(y, mo, "10"));
            for (const std::string& t : {ymd_text(y, mo, "1"), ymd_text(y, mo, "100"), ymd_text(y, mo, "10 "),
                                         ymd_text(y, mo, "10T00:00"), std::string(" ") + ymd_text(y, mo, "1")})
                EXPECT_EQ(memo_read(m, t), general(t)) << t;
        }
    }
}

TEST(MonthMemo, TextsThatAreNoDateLeaveTheMonthAsItWas) {
    dataset_values::MonthMemo m;
    EXPECT_EQ(memo_read(m, "2024-02-10"), general("2024-02-10"));
    for (const std::string t : {"", ".", "2024-02-30", "2024-13-01", "0000-01-01", "x", "2024-02-1x"})
        EXPECT_EQ(memo_read(m, t), general(t)) << t;
    EXPECT_EQ(memo_read(m, "2024-02-29"), general("2024-02-29"));
    EXPECT_EQ(memo_read(m, "2023-02-29"), general("2023-02-29"));
    EXPECT_EQ(memo_read(m, "2023-02-28"), general("2023-02-28"));
    EXPECT_EQ(memo_read(m, "2023-02-29"), general("2023-02-29"));
}

}  // namespace
}  // namespace qor::kernel
