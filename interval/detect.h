// Internals of interval detection shared by the array and data-set forms:
// the scan that picks the tightest triple, the check of every step, and
// filling the detection information.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "interval/interval.h"

namespace qor::detect {

// A descriptor parsed from a name (cleared first).
IntervalDesc named(std::string_view name);
// The season and the display format of d, taken at value v.
void fill_info(IntervalInfo* info, const IntervalDesc& d, double v);

// The WEEKDAY patterns tried when a daily guess has gaps, in order.
extern const std::string_view kWeekdayAlternatives[4];
extern const std::string_view kDtWeekdayAlternatives[4];

// The scan before the guess: each value in turn; step gives a result code
// to stop with (10, 20, 21), or -1 to go on.
class Scanner {
public:
    int32_t step(double v);
    int64_t count() const { return count_; }
    // The three consecutive values of the smallest span (the first of equal
    // spans); valid once count() >= 3.
    const double* triple() const { return triple_; }

private:
    int64_t count_ = 0;
    double last_[2] = {0, 0};
    double prev2_ = 0;
    double best_ = std::numeric_limits<double>::max();
    double triple_[3] = {0, 0, 0};
};

// The check of an interval against values, one at a time: step gives a
// result code to stop with (2, 10, 20, 21), or -1 to go on; result() is the
// outcome after the last value (0 or 1).
class Checker {
public:
    explicit Checker(const IntervalDesc* desc);
    int32_t step(double v);
    int32_t result() const { return gaps_ ? kDetectGaps : kDetectExact; }

private:
    const IntervalDesc* desc_;
    IntervalDesc day_{};
    bool weekday_ = false;
    bool gaps_ = false;
    int64_t count_ = 0;
    double prev_ = 0;
};

}  // namespace qor::detect
