// Advancing from one day by any number of intervals of a day kind, with the
// day split only once: the single-value advance and the axis fill share it,
// so both give the same starts.
#pragma once

#include <cstdint>

#include "interval/detail.h"
#include "interval/interval.h"

namespace qor::interval_detail {

class DayStepper {
public:
    // `d` is a day kind (25 to 64) with a valid code and `day` a valid date.
    DayStepper(const IntervalDesc* d, int64_t day);

    // The day that starts the interval n intervals from the day's own; false
    // when the step is refused or the start is not a valid date.
    bool start(int64_t n, int64_t& target) const;
    // True when the guard refuses a step of n intervals.
    bool refuses(int64_t n) const;

    // Month family: the unit position of the day, and that of the start n
    // intervals from the day's own (what start(n) opens).
    int64_t unit() const { return x_; }
    int64_t unit_at(int64_t n) const { return length_ == 1 ? x_ + n : length_ * (n + base_) + s_; }

private:
    const IntervalDesc* d_;
    uint32_t kind_;
    int64_t m_, s_, day_;
    int64_t length_ = 1, a_ = 0, base_ = 0;  // day line and month family
    int64_t x_ = 0, h_ = 31;                 // month family
    int pattern_ = -1;                       // retail kinds: the pattern
    int64_t ys_ = 0, ws_ = 1;                // YEARV
    const WorkWeek* week_ = nullptr;         // WEEKDAY
    int64_t pos_ = 0;
};

// The day that starts the interval n intervals from a valid day's own, as
// the advance gives it, or kNoInteger when the step is refused.
int64_t day_start(const IntervalDesc* d, int64_t day, int64_t n);
// The same for n and n + 1 from one split of the day; both kNoInteger when
// either step is refused.
StartPair day_start_pair(const IntervalDesc* d, int64_t day, int64_t n);

// True when a kind code is one of the day kinds.
constexpr bool is_day_kind(uint32_t kind) {
    return kind == kIntDay || kind == kIntWeekday || kind == kIntWeek || kind == kIntWeekV || kind == kIntYearV ||
           is_month_family(kind);
}

}  // namespace qor::interval_detail
