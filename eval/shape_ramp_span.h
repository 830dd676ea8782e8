// Where the ramp-like shapes (RAMP, TR, TC and the trends) draw one
// occurrence, and how they write into the series.
//
// Plain case: the occurrence's index on the axis, moved by SHIFT axis
// points. Window case (the definition has a usable pulse, or an outer
// definition takes part): the occurrence from zevt_timing_start and the raw
// ends of the window in axis points, from the own window, or from the own
// window placed at both ends of the outer definition's window.
#pragma once

#include <cstdint>
#include <vector>

#include "eval/rules.h"
#include "events/store.h"
#include "interval/axis.h"

namespace qor::eval {

enum class Placed {
    kDraw,         // go on and draw
    kNothing,      // draw nothing, status 0
    kCannotPlace,  // draw nothing, status kEvalCannotPlace
};

// True when the window case applies.
bool shape_window_case(const events::EventDef* def, const events::EventDef* outer, const SeriesAxis& axis);

// The plain index of the occurrence, with the own SHIFT in axis points when
// `with_shift`. An axis without a start places nothing in the plain case
// and cannot place in the window case (`window_case`).
Placed shape_plain_index(double value, int32_t kind, const events::EventDef* def, const SeriesAxis& axis,
                         bool with_shift, bool window_case, int64_t* t0);

// Where RAMP and TC start: nothing for a date timing on an axis of
// observation numbers, else whether the window case applies and the plain
// index (with SHIFT when the definition has no usable pulse of its own).
Placed shape_start(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                   const SeriesAxis& axis, bool* window, int64_t* t0);

// The window case: the occurrence t0 and the raw window ends ws and we. A
// window that cannot be built draws nothing.
Placed shape_window(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                    const SeriesAxis& axis, int64_t* t0, int64_t* ws, int64_t* we);

// Where RAMP, TR and TC place an occurrence: what shape_start gives and,
// in the window case, what shape_window gives. What these shapes draw
// depends on the occurrence's value and kind through this alone, so two
// occurrences placed alike draw alike.
struct ShapePlace {
    Placed start = Placed::kNothing;
    bool window = false;
    int64_t t0 = 0;
    Placed in_window = Placed::kNothing;
    int64_t window_t0 = 0, ws = 0, we = 0;
    bool operator==(const ShapePlace&) const = default;
};
ShapePlace shape_place(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                       const SeriesAxis& axis);

// Saturating arithmetic on positions, far inside 64 bits.
int64_t pos_add(int64_t a, int64_t b);

// A value that overflowed to an infinity becomes +-DBL_MAX.
double saturate(double v);

// Combinations into a series held back point by point: a point takes
// the value last held for it as many times as it was given in a row, once
// a different value comes for it or at flush(). The series then holds what
// combining each value as it came gives, bit for bit, for a rule of 1 to 8.
class HeldCombinations {
public:
    HeldCombinations(double* series, int64_t points, int32_t rule);
    // `times` combinations of v into point i (0 <= i < points).
    void add(int64_t i, double v, int64_t times);
    void flush();
    // How many times add() was called, and how many of them a point held
    // already.
    int64_t given() const { return given_; }
    int64_t merged() const { return merged_; }

private:
    double* series_;
    int32_t rule_;
    std::vector<double> value_;
    std::vector<int64_t> count_;
    int64_t low_, high_;  // the points holding something lie in [low_, high_]
    int64_t given_ = 0, merged_ = 0;
};

// Combines values into series[0 .. n-1] by a rule, each `times` times (as
// that many occurrences drawn alike would); positions off the axis are
// dropped. status() is that of the last combination, 0 when none.
class SeriesWriter {
public:
    // With `held`, the combinations are held back there.
    SeriesWriter(double* series, int64_t points, int32_t rule, int64_t times = 1, HeldCombinations* held = nullptr)
        : series_(series),
          points_(points),
          rule_(rule),
          times_(times),
          held_(held),
          once_(times == 1 && held == nullptr) {}
    int64_t points() const { return points_; }
    // The positions of [first, last] that lie on the axis.
    int64_t from(int64_t first) const { return first < 0 ? 0 : first; }
    int64_t to(int64_t last) const { return last > points_ - 1 ? points_ - 1 : last; }
    // Kept inline: a drawing puts every point of its span through here.
    void put(int64_t i, double v) {
        if (i < 0 || i >= points_) return;
        if (!once_) {
            put_more(i, v);
            return;
        }
        series_[i] = zevt_eval_rule(series_[i], v, rule_, &status_);
    }
    // v(i) for every position of [first, last] on the axis.
    template <typename F>
    void run(int64_t first, int64_t last, F&& v) {
        for (int64_t i = from(first), end = to(last); i <= end; ++i) put(i, v(i));
    }
    int32_t status() const { return status_; }

private:
    // put() for a writer that combines more than once or holds back, kept
    // out of the common put's way.
    void put_more(int64_t i, double v);

    double* series_;
    int64_t points_;
    int32_t rule_;
    int64_t times_;
    HeldCombinations* held_;
    bool once_;  // each value combined once, straight into the series
    int32_t status_ = 0;
    // The last value combined `times` times: neighbouring points that held
    // alike and take the same value end alike.
    bool combined_ = false;
    uint64_t last_in_ = 0, last_v_ = 0;
    double last_out_ = 0;
};

}  // namespace qor::eval
