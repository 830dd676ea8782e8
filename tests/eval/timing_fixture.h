// Shared helpers of the occurrence tests: a kernel session whose step runs
// each test body, axes built from interval names, dates and datetimes by the
// standard library's calendar, custom intervals written as data sets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/store.h"
#include "host/calls.h"
#include "interval/axis.h"
#include "interval/interval.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::eval::testing {

using namespace std::chrono;

// Day number of a civil date (day 0 = 1960-01-01).
inline double dn(int y, unsigned m, unsigned d) {
    return static_cast<double>((sys_days{year{y} / month{m} / day{d}} - sys_days{1960y / January / 1}).count());
}
inline double dn(year_month_day ymd) { return static_cast<double>((sys_days{ymd} - sys_days{1960y / January / 1}).count()); }
inline year_month_day ymd_of(double d) {
    return year_month_day{sys_days{1960y / January / 1} + days{static_cast<int64_t>(d)}};
}
// Seconds of a civil date and time.
inline double dt(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return dn(y, m, d) * 86400.0 + hh * 3600.0 + mm * 60.0 + ss;
}

inline IntervalDesc interval(const std::string& name) {
    IntervalDesc d{};
    EXPECT_EQ(zintparse(name.c_str(), static_cast<int32_t>(name.size()), &d), 0) << name;
    return d;
}

// An axis of `points` periods of the interval from `first`.
inline SeriesAxis make_axis(const std::string& name, double first, int64_t points, int32_t seasonality = 0) {
    SeriesAxis a{};
    a.first_value = first;
    a.interval.desc = interval(name);
    a.interval.seasonality = seasonality;
    a.points = points;
    return a;
}

// Shape values as finalising leaves them for a POINT without options.
inline events::EventShapeParams point_params() {
    events::EventShapeParams p{};
    p.shape = events::kShapePoint;
    p.value = 1.0;
    p.before = 1;
    p.after = 1;
    p.rule = events::kRuleAdd;
    return p;
}

// What one listing gave.
struct Listed {
    int32_t status = -99;
    int32_t kind = -99;
    std::vector<double> values;
};

// A kernel session; every body runs inside one step, with the working
// folder for data sets of custom intervals.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_.open("qor-eval");
        dir_ = s_.dir();
    }
    void TearDown() override {
        s_.close();
    }
    void write(const std::string& member, const std::string& csv) {
        std::ofstream((dir_ / (member + ".csv")).string()) << csv;
    }
    void intervalds(const std::string& option) { ASSERT_TRUE(s_->options().set("INTERVALDS", option).empty()); }
    void step(const std::function<void()>& body) { s_->run_kernel_step("TEST", body); }
    int count(int32_t set, int32_t number) const {
        int n = 0;
        for (const auto& m : s_->log().messages()) n += m.set == set && m.number == number;
        return n;
    }
    std::vector<std::string> names_of(int32_t set, int32_t number) const {
        std::vector<std::string> out;
        for (const auto& m : s_->log().messages())
            if (m.set == set && m.number == number && !m.values.empty()) out.push_back(m.values[0].s);
        return out;
    }
    // The text values of each such message, joined by blanks.
    std::vector<std::string> texts_of(int32_t set, int32_t number) const {
        std::vector<std::string> out;
        for (const auto& m : s_->log().messages()) {
            if (m.set != set || m.number != number) continue;
            std::string joined;
            for (const auto& v : m.values) joined += (joined.empty() ? "" : " ") + v.s;
            out.push_back(joined);
        }
        return out;
    }
    MemPool* pool() { return host::step_pool(); }

    std::filesystem::path dir_;
    testsupport::WorkSession s_;
};

}  // namespace qor::eval::testing
