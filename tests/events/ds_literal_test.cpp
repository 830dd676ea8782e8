// Timing literals: values as text by the format of their kind, and read
// back with their markers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "events/ds_literal.h"
#include "events/store.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Days from 1 January 1960 to the given date, so 1960-01-02 gives 1 and 1959-12-31 gives -1.
double day_number(year_month_day d) { return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count()); }

// DDMMMYYYY from the civil calendar.
std::string date9(year_month_day d) {
    // The month number minus one picks the abbreviation, so 2024-02-29 prints as "29FEB2024".
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u%s%04d", static_cast<unsigned>(d.day()), months[static_cast<unsigned>(d.month()) - 1],
                  static_cast<int>(d.year()));
    return buf;
}

class DsLiteral : public ::testing::Test {
protected:
    DsLiteral() { s_.log().set_stream(nullptr); }
    std::string text(double v, int32_t kind) {
        char buf[40];
        // The buffer is filled with 'x' first, so the check on buf[n] proves the call wrote its
        // own terminator rather than finding a zero left in memory.
        std::memset(buf, 'x', sizeof buf);
        const int32_t n = zevt_date_text(v, kind, buf);
        // A return of -1 reads as "refused" and any other negative return as "bad length", so each
        // failure compares as text.
        if (n < 0) return n == -1 ? "refused" : "bad length";
        EXPECT_EQ(buf[n], '\0');
        return std::string(buf, static_cast<std::size_t>(n));
    }
    struct Parsed {
        int32_t status;
        double value;
        int32_t kind;
    };
    Parsed parse(const std::string& t) {
        // Kind starts at -1 and value at 0, so cases that fail leave visible defaults; only the
        // status is always set from the return.
        Parsed p{-99, 0, -1};
        p.status = zevt_date_parse(t.data(), static_cast<int32_t>(t.size()), &p.value, &p.kind);
        return p;
    }
    Parsed number(const std::string& t, int32_t kind) {
        // The kind goes in rather than out, and the value comes back as the number written after
        // the marker.
        Parsed p{-99, 0, kind};
        p.status = zevt_date_parse_num(t.data(), static_cast<int32_t>(t.size()), kind, &p.value);
        return p;
    }
    kernel::Session s_;
};

TEST_F(DsLiteral, ValuesAsText) {
    // An unsupported kind is refused outright rather than formatted.
    EXPECT_EQ(text(5, 7), "refused");
    for (auto d : {2020y / January / 1, 1959y / December / 31, 2024y / February / 29}) {
        EXPECT_EQ(text(day_number(d), kTimingDate), date9(d));
        // A datetime counts seconds: the day number times 86400, plus 12:30:45, which is 45045
        // seconds.
        const double dt = day_number(d) * 86400 + 12 * 3600 + 30 * 60 + 45;
        EXPECT_EQ(text(dt, kTimingDatetime), date9(d) + ":12:30:45");
    }
    // Observation numbers print as plain integers with no padding.
    EXPECT_EQ(text(15, kTimingObs), "15");  // left-aligned
    EXPECT_EQ(text(-3, kTimingObs), "-3");
}

TEST_F(DsLiteral, LiteralsReadBack) {
    const double d = day_number(2020y / January / 1);
    const struct {
        const char* text;
        int32_t status;
        int32_t kind;
        double value;
    } cases[] = {
        {"01JAN2020D", 0, kTimingDate, d},
        {"01JAN2020D3", 0, kTimingDate, d},
        {"01JAN2020h12m30s45DT", 0, kTimingDatetime, d * 86400 + 12 * 3600 + 30 * 60 + 45},
        {"01JAN2020H12M30S45DT7", 0, kTimingDatetime, d * 86400 + 12 * 3600 + 30 * 60 + 45},
        {"12OBS", 0, kTimingObs, 12},
        {"12OBS5", 0, kTimingObs, 12},
        {"01JAN2020d", kLiteralNoMarker, -1, 0},
        {"2020", kLiteralNoMarker, -1, 0},
        {"", kLiteralNoMarker, -1, 0},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.status, c.status) << c.text;
        if (c.status != 0) continue;
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_EQ(p.value, c.value) << c.text;
    }
    EXPECT_NE(parse("xxJAN2020D").status, 0);  // the informat's refusal
    EXPECT_EQ(number("01JAN2020D3", kTimingDate).value, 3);
    EXPECT_EQ(number("12OBS5", kTimingObs).value, 5);
    EXPECT_EQ(number("01JAN2020H12M30S45DT7", kTimingDatetime).value, 7);
    EXPECT_EQ(number("01JAN2020D", kTimingDate).status, kLiteralNoMarker);
    // With no number after the marker, the value comes back missing.
    EXPECT_TRUE(testsupport::is_dot(number("01JAN2020D", kTimingDate).value));
    EXPECT_EQ(number("12OBS5", 7).status, kLiteralNoMarker);
    EXPECT_EQ(number("125", kTimingDate).status, kLiteralNoMarker);
    // The text a value gives reads back as the value.
    for (double v : {d, d + 400, d - 9000}) {
        const std::string t = text(v, kTimingDate) + "D";
        EXPECT_EQ(parse(t).value, v) << t;
    }
}

}  // namespace
}  // namespace qor::events
