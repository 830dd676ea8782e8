/*
 * Places the ramp-like shapes and writes their values into the series. shape_start finds the plain
 * index and decides whether the window case applies; only then is shape_window asked for the
 * occurrence and raw window ends, and shape_place bundles both results so placements can be
 * compared. SeriesWriter combines each drawn value once, `times` times through a one-entry cache,
 * or hands it to HeldCombinations. HeldCombinations merges bit-identical runs per point until
 * flush applies them.
 */
#include "eval/shape_ramp_span.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "eval/evaluate_status.h"
#include "eval/rules.h"
#include "eval/timing.h"
#include "eval/window.h"

namespace qor::eval {

namespace {

// Clamping to plus or minus 2^62 leaves headroom below INT64_MAX, so adding a clamped position to
// a small count cannot overflow again.
constexpr int64_t kPosLimit = int64_t{1} << 62;

}  // namespace

int64_t pos_add(int64_t a, int64_t b) {
    int64_t r = 0;
    // A sum overflows only when a and b share a sign, so the sign of a picks the limit.
    if (__builtin_add_overflow(a, b, &r)) return a > 0 ? kPosLimit : -kPosLimit;
    // For example, pos_add(kPosLimit, 5) gives kPosLimit, and pos_add(-kPosLimit, -1) gives
    // -kPosLimit.
    return r > kPosLimit ? kPosLimit : r < -kPosLimit ? -kPosLimit : r;
}

double saturate(double v) {
    // A NaN is returned unchanged; only infinities are clamped.
    if (std::isinf(v)) return v > 0 ? DBL_MAX : -DBL_MAX;
    return v;
}

HeldCombinations::HeldCombinations(double* series, int64_t points, int32_t rule)
    : series_(series),
      rule_(rule),
      value_(static_cast<std::size_t>(points), 0.0),
      count_(static_cast<std::size_t>(points), 0),
      low_(points),
      high_(-1) {}

void HeldCombinations::add(int64_t i, double v, int64_t times) {
    const auto at = static_cast<std::size_t>(i);
    ++given_;
    // Bits are compared rather than using ==, so 0.0 and -0.0 stay apart and a NaN can still merge
    // with itself.
    if (count_[at] > 0 && std::bit_cast<uint64_t>(value_[at]) == std::bit_cast<uint64_t>(v)) {
        // The count saturates at INT64_MAX instead of wrapping.
        count_[at] = times > INT64_MAX - count_[at] ? INT64_MAX : count_[at] + times;
        ++merged_;
        return;
    }
    int32_t status = 0;
    // A different value came: the held one is applied first, by its count, so the series sees the
    // values in their arrival order.
    if (count_[at] == 1) series_[i] = zevt_eval_rule(series_[i], value_[at], rule_, &status);
    else if (count_[at] > 1) series_[i] = zevt_eval_rule_times(series_[i], value_[at], rule_, count_[at], &status);
    // For example, add(i,2,1), add(i,2,1), add(i,3,1): the second call merges into count 2, and
    // the third applies 2 twice, then holds 3 once.
    value_[at] = v;
    count_[at] = times;
    // low_ and high_ bound the range that flush has to scan.
    if (i < low_) low_ = i;
    if (i > high_) high_ = i;
}

void HeldCombinations::flush() {
    int32_t status = 0;
    // With nothing held, low_ is points and high_ is -1, so the loop does not run.
    for (int64_t i = low_; i <= high_; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (count_[at] == 0) continue;
        series_[i] = zevt_eval_rule_times(series_[i], value_[at], rule_, count_[at], &status);
        count_[at] = 0;
    }
    // Resets to the same empty range the constructor sets.
    low_ = static_cast<int64_t>(count_.size());
    high_ = -1;
}

void SeriesWriter::put_more(int64_t i, double v) {
    // On this path status_ is not touched, so status() stays 0.
    if (held_ != nullptr) {
        held_->add(i, v, times_);
        return;
    }
    if (times_ == 1) {
        series_[i] = zevt_eval_rule(series_[i], v, rule_, &status_);
        return;
    }
    const uint64_t in = std::bit_cast<uint64_t>(series_[i]);
    const uint64_t vb = std::bit_cast<uint64_t>(v);
    // The cache reuses the last result when the point's prior bits and v match the previous call,
    // because the rule's outcome depends only on those, the rule and times.
    if (!combined_ || in != last_in_ || vb != last_v_) {
        last_out_ = zevt_eval_rule_times(series_[i], v, rule_, times_, &status_);
        last_in_ = in;
        last_v_ = vb;
        combined_ = true;
    }
    series_[i] = last_out_;
}

ShapePlace shape_place(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                       const SeriesAxis& axis) {
    ShapePlace p;
    p.start = shape_start(value, kind, def, outer, axis, &p.window, &p.t0);
    // in_window and the window fields keep their defaults unless placing succeeded in the window
    // case, so operator== compares only fields that were set.
    if (p.start == Placed::kDraw && p.window)
        p.in_window = shape_window(value, kind, def, outer, axis, &p.window_t0, &p.ws, &p.we);
    return p;
}

bool shape_window_case(const events::EventDef* def, const events::EventDef* outer, const SeriesAxis& axis) {
    return usable_pulse(def, axis) || outer_takes_part(outer, axis);
}

Placed shape_plain_index(double value, int32_t kind, const events::EventDef* def, const SeriesAxis& axis,
                         bool with_shift, bool window_case, int64_t* t0) {
    int64_t raw = 0;
    const int64_t code = zevt_timing_index(value, kind, axis, &raw);
    if (code == kIndexUnmappable) return Placed::kCannotPlace;
    // An axis without a start draws nothing in the plain case but cannot place in the window case.
    if (code == kIndexNoStart) return window_case ? Placed::kCannotPlace : Placed::kNothing;
    int64_t unused = 0;
    *t0 = with_shift && def->eff.shift != 0 ? zevt_timing_shift_index(raw, def->eff.shift, axis.points, &unused) : raw;
    return Placed::kDraw;
}

Placed shape_start(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                   const SeriesAxis& axis, bool* window, int64_t* t0) {
    *window = false;
    *t0 = 0;
    if (zevt_axis_is_obs(axis) && kind != events::kTimingObs) return Placed::kNothing;
    *window = shape_window_case(def, outer, axis);
    // SHIFT is applied to the plain index only when the definition lacks a usable pulse of its
    // own.
    return shape_plain_index(value, kind, def, axis, !usable_pulse(def, axis), *window, t0);
}

Placed shape_window(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                    const SeriesAxis& axis, int64_t* t0, int64_t* ws, int64_t* we) {
    int64_t code = 0;
    double shifted = 0;
    *t0 = zevt_timing_start(def, outer, value, kind, axis, &code, &shifted);
    if (code == kIndexUnmappable || code == kIndexNoStart) return Placed::kCannotPlace;

    const bool own = usable_pulse(def, axis);
    if (!outer_takes_part(outer, axis)) {
        EventWindow w;
        if (zevt_timing_window(&def->eff, value, kind, axis, &w) != kEvalOk) return Placed::kNothing;
        *ws = w.raw_first;
        *we = w.raw_last;
        return Placed::kDraw;
    }
    // The own window placed at the start and at the end of the outer one.
    EventWindow outer_window;
    if (zevt_def_window(outer, value, kind, axis, &outer_window) != kEvalOk) return Placed::kNothing;
    const int32_t end_kind = kind_of_state(outer_window.state);
    EventWindow a;
    EventWindow b;
    // The function is chosen once and then used for both ends, so both ends are placed alike.
    const auto place = own ? zevt_timing_window : zevt_timing_ramp_window;
    if (place(&def->eff, outer_window.first_value, end_kind, axis, &a) != kEvalOk) return Placed::kNothing;
    if (place(&def->eff, outer_window.last_value, end_kind, axis, &b) != kEvalOk) return Placed::kNothing;
    *ws = a.raw_first;
    *we = b.raw_last;
    return Placed::kDraw;
}

}  // namespace qor::eval
