// Shared helpers of the interval tests: a kernel session, parsing, dates by
// the standard library's calendar, and the missing value.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <string>

#include "interval/interval.h"
#include "kernel/session.h"

namespace qor::test {

inline constexpr uint64_t kMissingBits = 0xFFFFD10000000000ull;

inline bool is_ordinary_missing(double v) { return std::bit_cast<uint64_t>(v) == kMissingBits; }
inline double missing_value() { return std::bit_cast<double>(kMissingBits); }

// Day number of a civil date (day 0 = 1960-01-01), by <chrono>.
inline int64_t day(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return (sys_days{year{y} / month{m} / std::chrono::day{d}} - sys_days{year{1960} / January / 1}).count();
}

// A descriptor parsed from a name that must parse.
inline IntervalDesc parsed(const std::string& name) {
    IntervalDesc d{};
    const int32_t rc = zintparse(name.c_str(), static_cast<int32_t>(name.size()), &d);
    EXPECT_EQ(rc, 0) << name;
    return d;
}

// Internal-error lines issued through the session's log.
inline int internal_errors(kernel::Session& s) {
    int n = 0;
    for (const auto& m : s.log().messages()) n += m.set == 9000 && m.number == 8;
    return n;
}

inline std::string last_internal_error(kernel::Session& s) {
    std::string text;
    for (const auto& m : s.log().messages()) {
        if (m.set == 9000 && m.number == 8 && !m.values.empty()) text = m.values[0].s;
    }
    return text;
}

// Every test runs inside a kernel session (services and the host object).
class IntervalTest : public ::testing::Test {
protected:
    kernel::Session session_;
};

}  // namespace qor::test
