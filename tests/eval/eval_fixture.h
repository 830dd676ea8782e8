// Shared by the evaluation tests: a kernel session, a definition store,
// time axes of a named interval and small builders of definitions.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "eval/evaluate.h"
#include "events/build.h"
#include "events/finalize.h"
#include "events/store.h"
#include "host/missing.h"
#include "host/text.h"
#include "interval/axis.h"
#include "interval/interval.h"
#include "kernel/session.h"

namespace qor::eval::testing {

// A time axis of `points` points of the interval from `first` (an
// observation axis for "OBS"); it owns its time values.
class Axis {
public:
    Axis(const char* interval, double first, int64_t points) : values_(static_cast<size_t>(points)) {
        EXPECT_EQ(zintparse(interval, -1, &axis_.interval.desc), 0) << interval;
        if (axis_.interval.desc.state == kStateObs) {
            for (int64_t i = 0; i < points; ++i) values_[static_cast<size_t>(i)] = static_cast<double>(i + 1);
        } else if (points > 0) {
            zintnxa_axis(&axis_.interval.desc, first, 0, points, "B", nullptr, values_.data());
        }
        axis_.first_value = points > 0 ? values_[0] : missing_value();
        axis_.values = values_.data();
        axis_.points = points;
        axis_.id_format = 99;
    }
    Axis(const Axis&) = delete;
    Axis& operator=(const Axis&) = delete;
    const SeriesAxis& operator*() const { return axis_; }
    SeriesAxis& get() { return axis_; }

private:
    std::vector<double> values_;
    SeriesAxis axis_{};
};

// Day numbers from civil dates, independent of the code under test.
inline double day(std::chrono::year_month_day d) {
    using namespace std::chrono;
    return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count());
}

inline events::EventKeyItem key_item(const char* text) {
    events::EventKeyItem k{};
    k.length = static_cast<int16_t>(text == nullptr ? 0 : events::zevt_namelen(text));
    strpadcpy(text, k.length, k.name, events::kNameMax);
    return k;
}

class EvalTest : public ::testing::Test {
protected:
    EvalTest() {
        s_.log().set_stream(nullptr);
        repo_ = events::zevt_repo_new(nullptr);
    }

    // A SIMPLE definition with timing values of a kind and an optional key.
    events::EventDef* simple(const char* name, std::vector<double> values, int32_t kind = events::kTimingDate,
                             const char* key = nullptr, events::EventRepository* repo = nullptr) {
        const events::EventKeyItem item = key_item(key);
        events::EventRepository* r = repo != nullptr ? repo : repo_;
        events::zevt_create_simple(r, nullptr, name, values.data(), static_cast<int64_t>(values.size()), kind, &item);
        return last(r);
    }
    events::EventDef* last(events::EventRepository* r = nullptr) { return (r != nullptr ? r : repo_)->last; }
    void opt(const char* name, int32_t code, double value, events::EventRepository* r = nullptr) {
        events::zevt_setopt(r != nullptr ? r : repo_, name, code, value);
    }
    // A pulse or period from its name.
    static void pulse(events::EventDef* def, const char* interval) {
        def->given.pulse_given = 1;
        EXPECT_EQ(zintparse(interval, -1, &def->given.pulse), 0) << interval;
    }
    static void period(events::EventDef* def, const char* interval) {
        def->given.period_given = 1;
        EXPECT_EQ(zintparse(interval, -1, &def->given.period), 0) << interval;
    }
    // Effective values of the last definition of the name (the one made
    // last).
    events::EventDef* finalized(events::EventDef* def, events::EventRepository* r = nullptr) {
        int32_t n = 0;
        events::zevt_finalize_nth(r != nullptr ? r : repo_, def->name, &n);
        return def;
    }

    // Evaluates into a fresh series; the status in status_.
    std::vector<double> eval(events::EventDef* def, const Axis& axis, events::EventRepository* r = nullptr) {
        double* series = nullptr;
        status_ = zevt_eval(r != nullptr ? r : repo_, def, *axis, &series, repo_->pool);
        if (series == nullptr) return {};
        return {series, series + (*axis).points};
    }

    int count(int32_t set, int32_t number) {
        int n = 0;
        for (const auto& m : s_.log().messages()) n += m.set == set && m.number == number;
        return n;
    }

    kernel::Session s_;
    events::EventRepository* repo_ = nullptr;
    int32_t status_ = -99;
};

// The series as the points where it is not 0 (value 1 expected).
inline std::vector<int64_t> nonzero(const std::vector<double>& s) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) out.push_back(static_cast<int64_t>(i));
    return out;
}

inline std::vector<int64_t> range(int64_t a, int64_t b) {
    std::vector<int64_t> out;
    for (int64_t i = a; i <= b; ++i) out.push_back(i);
    return out;
}

// Series equal bit for bit (a missing value's code and the sign of a zero
// included); a failure names the first point that differs.
inline ::testing::AssertionResult same_bits(const std::vector<double>& want, const std::vector<double>& got) {
    if (want.size() != got.size()) return ::testing::AssertionFailure() << "sizes " << want.size() << " " << got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i]))
            return ::testing::AssertionFailure() << "point " << i << ": " << got[i] << " against " << want[i];
    return ::testing::AssertionSuccess();
}

}  // namespace qor::eval::testing
