// Date services against an independent calendar (std::chrono) over the
// whole valid range, and the missing results of bad arguments.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "host/civil.h"
#include "host/services.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::kernel {
namespace {

using namespace std::chrono;

using testsupport::is_dot;

// Checks the host date services against std::chrono's civil calendar, counting days from
// 1960-01-01 as day 0, and checks that out-of-range or malformed arguments give a missing value
// instead of a wrapped or invented date. Each test opens a Session before calling the services.
TEST(Dates, EveryValidDayRoundTripsAgainstChrono) {
    Session s;
    const sys_days epoch = sys_days{year{1960} / January / 1};
    // Walks every day number from kMinDate to kMaxDate inclusive, converting each both ways, so a
    // single off-by-one anywhere in the range stops the loop at that z.
    for (int32_t z = static_cast<int32_t>(civil::kMinDate); z <= civil::kMaxDate; ++z) {
        const year_month_day ymd{epoch + days{z}};
        int32_t m = 0, d = 0, y = 0;
        ASSERT_EQ(host::host_date_to_mdy(&m, &d, &y, z), 0);
        ASSERT_EQ(y, static_cast<int>(ymd.year())) << z;
        ASSERT_EQ(m, static_cast<int>(static_cast<unsigned>(ymd.month()))) << z;
        ASSERT_EQ(d, static_cast<int>(static_cast<unsigned>(ymd.day()))) << z;
        ASSERT_EQ(host::host_mdy_to_date(m, d, y), z);
        // Since 97 and 7 share no factor, sampling every 97th day still lands on all seven
        // weekdays.
        if (z % 97 == 0) {
            const double wd = host::host_fn_weekday(z);
            // c_encoding gives 0 for Sunday, so the expected weekday runs from 1 for Sunday to 7
            // for Saturday.
            ASSERT_EQ(wd, weekday{epoch + days{z}}.c_encoding() + 1.0) << z;
            ASSERT_EQ(host::host_fn_mdy(m, d, y), static_cast<double>(z));
            // A fraction of a day is dropped toward the day's start, so z + 0.75 must name the
            // same year as z, negative days included.
            ASSERT_EQ(host::host_fn_year(z + 0.75), static_cast<double>(y));
            ASSERT_EQ(host::host_fn_month(z), static_cast<double>(m));
        }
    }
}

TEST(Dates, RangeEnds) {
    Session s;
    // These are the ends of the valid range: day -138061 is the first and day 6589335 the last, so
    // one step past either must fail.
    EXPECT_EQ(host::host_mdy_to_date(1, 1, 1582), -138061);
    EXPECT_EQ(host::host_mdy_to_date(12, 26, 20000), 6589335);
    EXPECT_EQ(host::host_mdy_to_date(1, 1, 1960), 0);
    int32_t m, d, y;
    EXPECT_NE(host::host_date_to_mdy(&m, &d, &y, -138062), 0);
    EXPECT_NE(host::host_date_to_mdy(&m, &d, &y, 6589336), 0);
    // A year whose day number does not fit 32 bits never wraps into range.
    EXPECT_EQ(host::host_mdy_to_date(1, 1, 2000000000), INT32_MIN);
    // The negative year must also give INT32_MIN, not wrap around into the valid range.
    EXPECT_EQ(host::host_mdy_to_date(1, 1, -2000000000), INT32_MIN);
}

TEST(Dates, BadArgumentsGiveTheOrdinaryMissingValue) {
    Session s;
    const double dot = std::bit_cast<double>(uint64_t{0xFFFFD10000000000});
    const double letter_a = std::bit_cast<double>(uint64_t{0xFFFFBE0000000000});
    struct Case {
        double m, d, y;
    } cases[] = {{2, 29, 1900}, {13, 1, 2000}, {0, 1, 2000}, {4, 31, 2000}, {1, 1, 1581}, {1, 1, 20001}, {dot, 1, 2000},
                 {1, letter_a, 2000}};
    // Every case is impossible or out of range: 1900 is not a leap year, months 13 and 0 and April
    // 31 do not exist, 1581 and 20001 lie outside the range, and one case has a missing month and
    // one a missing day.
    for (const auto& c : cases) EXPECT_TRUE(is_dot(host::host_fn_mdy(c.m, c.d, c.y))) << c.m << " " << c.d << " " << c.y;
    // Because 2000 is divisible by 400, it is a leap year, so February 29 is valid and both
    // services agree.
    EXPECT_EQ(host::host_fn_mdy(2, 29, 2000), host::host_mdy_to_date(2, 29, 2000));
    EXPECT_TRUE(is_dot(host::host_fn_weekday(dot)));
    EXPECT_TRUE(is_dot(host::host_fn_year(-138062)));
    EXPECT_TRUE(is_dot(host::host_fn_month(6589336)));
    EXPECT_TRUE(is_dot(host::host_fn_timepart(dot)));
}

TEST(Dates, TimepartIsAFloorModulo) {
    Session s;
    // Three whole days plus 3661.5 seconds leaves 3661.5, and -1 wraps to 86399 rather than
    // staying negative.
    EXPECT_EQ(host::host_fn_timepart(86400.0 * 3 + 3661.5), 3661.5);
    EXPECT_EQ(host::host_fn_timepart(-1.0), 86399.0);
    EXPECT_EQ(host::host_fn_timepart(-86400.0), 0.0);
    // Just before midnight stays before midnight.
    EXPECT_LT(host::host_fn_timepart(-1e-12), 86400.0);
    // In double arithmetic 86400 + (-1e-12) rounds to exactly 86400.0, so the result must avoid
    // that rounding and still land within a hundredth of a second below midnight.
    EXPECT_GT(host::host_fn_timepart(-1e-12), 86399.99);
}

}  // namespace
}  // namespace qor::kernel
