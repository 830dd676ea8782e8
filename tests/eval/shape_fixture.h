// Shared by the RAMP, TR, TC and trend tests: definitions with their
// effective values set directly, and one occurrence drawn into a column of
// missing values on a DAY axis from day 0 (a date is its own position).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "eval/shape_dispatch.h"
#include "host/missing.h"
#include "tests/eval/eval_fixture.h"

namespace qor::eval::testing {

// Untouched positions read as NaN in the expected columns.
inline constexpr double kUntouched = std::numeric_limits<double>::quiet_NaN();

// A definition's effective shape values by name; what is not named keeps
// the default of a plain definition (counts 1, GROWTH on both sides, value
// 1, no shift, no pulse). A count of 0 is ALL.
struct ShapeSpec {
    int32_t shape;
    int32_t before = 1;
    int32_t after = 1;
    int32_t before_slope = events::kSlopeGrowth;
    int32_t after_slope = events::kSlopeGrowth;
    double value = 1.0;
    int32_t shift = 0;
    const char* pulse = nullptr;
};

class ShapeTest : public EvalTest {
protected:
    events::EventDef* def(const ShapeSpec& s) {
        return def(s.shape, s.before, s.after, s.before_slope, s.after_slope, s.value, s.shift, s.pulse);
    }
    events::EventDef* def(int32_t shape, int32_t before, int32_t after, int32_t before_slope = events::kSlopeGrowth,
                          int32_t after_slope = events::kSlopeGrowth, double value = 1.0, int32_t shift = 0,
                          const char* pulse_name = nullptr) {
        events::EventDef* d = finalized(simple(next_name(), {}));
        if (pulse_name != nullptr) {
            pulse(d, pulse_name);
            finalized(d);
        }
        d->eff.shape = static_cast<uint32_t>(shape);
        d->eff.before = before;
        d->eff.after = after;
        d->eff.before_slope = before_slope;
        d->eff.after_slope = after_slope;
        d->eff.value = value;
        d->eff.shift = shift;
        d->eff.rule = events::kRuleAdd;
        return d;
    }
    // One occurrence at `value` drawn into a fresh column.
    std::vector<double> draw(const events::EventDef* d, double value, int64_t points = 14,
                             const events::EventDef* outer = nullptr, int32_t kind = events::kTimingDate) {
        axis_ = std::make_unique<Axis>("DAY", 0, points);
        std::vector<double> column(static_cast<size_t>(points), missing_value());
        status_ = zevt_draw_shape(static_cast<int32_t>(d->eff.shape), value, kind, d, outer, **axis_, column.data());
        for (double& v : column)
            if (is_not_finite(v) && !std::isinf(v)) v = kUntouched;
        return column;
    }
    const char* next_name() {
        char name[24];
        std::snprintf(name, sizeof name, "S%zu", names_.size());
        return names_.emplace_back(name).c_str();
    }
    std::unique_ptr<Axis> axis_;
    std::deque<std::string> names_;
};

// Columns equal position by position, untouched positions alike.
inline ::testing::AssertionResult same_column(const std::vector<double>& want, const std::vector<double>& got) {
    if (want.size() != got.size()) return ::testing::AssertionFailure() << "sizes " << want.size() << " " << got.size();
    for (size_t i = 0; i < want.size(); ++i) {
        const bool both_nan = std::isnan(want[i]) && std::isnan(got[i]);
        if (!both_nan && want[i] != got[i])
            return ::testing::AssertionFailure() << "position " << i << ": want " << want[i] << ", got " << got[i];
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qor::eval::testing
