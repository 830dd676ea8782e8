// TC. Powers of TCPARM are kept per base: the exponents of one evaluation
// repeat from occurrence to occurrence, and a kept power is the same value
// the power function gives.
#include "eval/shape_tc.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <vector>

#include "eval/check.h"
#include "eval/evaluate_status.h"
#include "eval/power.h"
#include "eval/rules.h"
#include "eval/shape_ramp_span.h"
#include "eval/timing.h"
#include "eval/window.h"
#include "host/missing.h"

namespace qor::eval {

namespace {

// Powers of one base by exponent, filled on first use.
class PowerMemo {
public:
    double power(double base, int64_t e, int32_t* status) {
        if (std::bit_cast<uint64_t>(base) != base_bits_) {
            base_bits_ = std::bit_cast<uint64_t>(base);
            up_.clear();
            down_.clear();
        }
        const uint64_t magnitude = e < 0 ? 0 - static_cast<uint64_t>(e) : static_cast<uint64_t>(e);
        if (magnitude >= kKept) return zmath_powstat(base, static_cast<double>(e), status);
        std::vector<Entry>& kept = e < 0 ? down_ : up_;
        if (magnitude >= kept.size()) kept.resize(std::max<size_t>(magnitude + 1, 2 * kept.size()));
        Entry& entry = kept[magnitude];
        if (entry.status == kUnset) entry.value = zmath_powstat(base, static_cast<double>(e), &entry.status);
        *status = entry.status;
        return entry.value;
    }

private:
    static constexpr int32_t kUnset = -1;
    static constexpr uint64_t kKept = uint64_t{1} << 17;  // exponents kept per sign
    struct Entry {
        double value = 0;
        int32_t status = kUnset;
    };
    uint64_t base_bits_ = std::bit_cast<uint64_t>(MissingValue::ordinary());
    std::vector<Entry> up_, down_;
};

thread_local PowerMemo t_powers;

double signed_max(bool negative) { return negative ? -DBL_MAX : DBL_MAX; }

// tc_value, kept inline in the common fill's loop, which calls it for
// every position of a run.
[[gnu::always_inline]] inline double tc_value_inline(double value, double tcparm, int64_t exponent) {
    int32_t status = kPowOk;
    const double p = t_powers.power(tcparm, exponent, &status);
    const double magnitude = std::fabs(value);
    switch (status) {
        case kPowOk:
            if (magnitude > 1 && std::fabs(p) > DBL_MAX / magnitude) return signed_max((p < 0) != (value < 0));
            return p * value;
        case kPowOverflow: {
            // The power's own sign: negative for a negative base to an odd exponent.
            const bool negative_power = tcparm < 0 && (exponent & 1) != 0;
            if (magnitude > 1) return signed_max(negative_power != (value < 0));
            return negative_power ? -DBL_MAX * value : DBL_MAX * value;
        }
        case kPowPole:
            return 0.0;
        default:
            return MissingValue::ordinary();
    }
}

}  // namespace

double tc_value(double value, double tcparm, int64_t exponent) { return tc_value_inline(value, tcparm, exponent); }

namespace {

// The fill of an occurrence drawn `times` times over, kept out of the
// common fill's loop. The position and the counter come by value: were
// their addresses taken, the common loop would keep them in memory.
[[gnu::noinline]] int32_t fill_times(double* series, int64_t position, int64_t last, int64_t counter, double value,
                                     double tcparm, int64_t step, int32_t rule, int64_t times) {
    int32_t status = kEvalOk;
    for (; position <= last; ++position, ++counter) {
        const double v = tc_value(value, tcparm, step * counter);
        series[position] = zevt_eval_rule_times(series[position], v, rule, times, &status);
    }
    return status;
}

}  // namespace

int32_t zevt_shape_tc_fill(double* series, int64_t n, int64_t* position, int64_t last, int64_t* counter,
                           double value, double tcparm, double dir, int32_t rule, int64_t times) {
    if (last < *position || *position >= n) return kEvalEmptySeries;
    if (*position < 0) {
        *counter = pos_add(*counter, -*position);
        *position = 0;
    }
    if (last < 0 || n <= 0) return kEvalEmptySeries;
    last = std::min(last, n - 1);
    const int64_t step = dir < 0 ? -1 : 1;
    // The run is walked on locals and both ends are given back after it.
    int64_t i = *position;
    int64_t k = *counter;
    *position = last + 1;
    *counter = k + (last + 1 - i);
    if (times != 1) return fill_times(series, i, last, k, value, tcparm, step, rule, times);
    int32_t status = kEvalOk;
    for (; i <= last; ++i, ++k)
        series[i] = zevt_eval_rule(series[i], tc_value_inline(value, tcparm, step * k), rule, &status);
    return status;
}

int32_t zevt_shape_tc(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                      const SeriesAxis& axis, double* series, int64_t times) {
    const events::EventShapeParams& p = def->eff;
    bool window = false;
    int64_t t0 = 0;
    const Placed placed = shape_start(value, kind, def, outer, axis, &window, &t0);
    if (placed == Placed::kCannotPlace) return kEvalCannotPlace;
    if (placed == Placed::kNothing) return kEvalOk;

    int64_t nb = p.before == 0 ? 0 : p.before - int64_t{1};
    int64_t na = p.after == 0 ? 0 : p.after - int64_t{1};
    // The anchors: in the plain case the counts from the occurrence, an ALL
    // side counting 0; in the window case the raw window ends, whatever the
    // sides (only nb and na count 0 on an ALL side).
    int64_t ws = pos_add(t0, -nb);
    int64_t we = pos_add(t0, na);
    if (window) {
        const Placed in_window = shape_window(value, kind, def, outer, axis, &t0, &ws, &we);
        if (in_window == Placed::kCannotPlace) return kEvalCannotPlace;
        if (in_window == Placed::kNothing) return kEvalOk;
        nb = p.before == 0 ? 0 : std::max<int64_t>(pos_add(t0, -ws), 0);
        na = p.after == 0 ? 0 : std::max<int64_t>(pos_add(we, -t0), 0);
        if (p.before == 0 && p.after == 0) ws = we = t0;
    }
    // An ALL side runs the span to the axis edge.
    const int64_t first = p.before == 0 ? 0 : ws;
    const int64_t last = p.after == 0 ? axis.points - 1 : we;

    const bool grow_before = p.before_slope == events::kSlopeGrowth;
    const bool grow_after = p.after_slope == events::kSlopeGrowth;
    // Runs of the span: [from, to] with the exponent k * dir, k advancing
    // by one per position from k0.
    auto fill = [&](int64_t from, int64_t to, int64_t k0, double dir) {
        int64_t position = from;
        int64_t counter = k0;
        zevt_shape_tc_fill(series, axis.points, &position, to, &counter, p.value, p.tcparm, dir, p.rule, times);
    };
    const int64_t before_t0 = std::min(last, pos_add(t0, -1));
    const int64_t from_t0 = std::max(first, t0);
    if (grow_before && grow_after) {
        fill(first, last, pos_add(first, -we), -1.0);             // we - i
    } else if (!grow_before && !grow_after) {
        fill(first, last, pos_add(first, -ws), 1.0);              // i - ws
    } else if (grow_before) {
        fill(first, before_t0, pos_add(first, -t0), -1.0);        // t0 - i
        fill(from_t0, last, pos_add(from_t0, -t0), 1.0);          // i - t0
    } else {
        const int64_t m = std::max(nb, na);
        fill(first, before_t0, pos_add(first, -pos_add(t0, -m)), 1.0);   // m - (t0 - i)
        fill(from_t0, last, pos_add(pos_add(from_t0, -t0), -m), -1.0);   // m - (i - t0)
    }
    return kEvalOk;
}

}  // namespace qor::eval
