// Combination rules. The saturation tests are made in doubles exactly as
// written, before the addition or multiplication (the build never fuses or
// reorders floating-point operations).
#include "eval/rules.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "host/missing.h"

namespace qor::eval {

namespace {

bool valid(int32_t rule) { return rule >= events::kRuleAdd && rule <= events::kRuleOr; }

// Both operands present.
template <int32_t Rule>
inline double combine(double a, double b) {
    if constexpr (Rule == events::kRuleAdd) {
        if (a > 0 && b > 0 && b > DBL_MAX - a) return DBL_MAX;
        if (a < 0 && b < 0 && b < -DBL_MAX - a) return -DBL_MAX;
        return a + b;
    } else if constexpr (Rule == events::kRuleMax) {
        return a > b ? a : b;
    } else if constexpr (Rule == events::kRuleMin) {
        return a < b ? a : b;
    } else if constexpr (Rule == events::kRuleMinNz) {
        if (a == 0) return b;
        if (b == 0) return a;
        return a < b ? a : b;
    } else if constexpr (Rule == events::kRuleMinMag) {
        return std::fabs(b) > std::fabs(a) ? a : b;
    } else if constexpr (Rule == events::kRuleMult) {
        const double ma = std::fabs(a);
        const double mb = std::fabs(b);
        if (ma > 1 && mb > 1 && mb > DBL_MAX / ma) {
            double r = DBL_MAX;
            if (a < 0) r = -r;
            if (b < 0) r = -r;
            return r;
        }
        return a * b;
    } else if constexpr (Rule == events::kRuleAnd) {
        return a != 0 && b != 0 ? 1.0 : 0.0;
    } else {
        return a != 0 || b != 0 ? 1.0 : 0.0;
    }
}

// One operand (or both) missing, in the series form.
template <int32_t Rule>
inline double combine_missing(double a, double b, bool a_missing, bool b_missing) {
    if constexpr (Rule == events::kRuleMult || Rule == events::kRuleAnd) {
        return MissingValue::ordinary();
    } else if constexpr (Rule == events::kRuleOr) {
        if (a_missing && b_missing) return 0.0;
        return (a_missing ? b : a) != 0 ? 1.0 : 0.0;
    } else {
        return a_missing ? b : a;
    }
}

template <int32_t Rule>
void combine_series(const double* a, const double* b, double* d, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const double x = a[i];
        const double y = b[i];
        const bool xm = is_not_finite(x);
        const bool ym = is_not_finite(y);
        d[i] = !xm && !ym ? combine<Rule>(x, y) : combine_missing<Rule>(x, y, xm, ym);
    }
}

// The scalar form over a range with the rule fixed: a missing point takes
// the value, a present one is combined with it.
template <int32_t Rule>
void combine_range(double* s, int64_t first, int64_t last, double value) {
    for (int64_t i = first; i <= last; ++i) {
        const double x = s[i];
        s[i] = is_not_finite(x) ? value : combine<Rule>(x, value);
    }
}

// Numbers of one spacing: those whose magnitude has the binary exponent e
// (2^e <= |s| < 2^(e+1)), spaced 2^(e-52) apart, for e from the smallest
// normal exponent up. A sum s = m * 2^(e-52) of that range plus a value of
// q spacings (|q| below 2^52) is rounded at that spacing while the exact sum
// stays in the range, so it moves by a whole number k of spacings: q
// rounded to the nearest, or, when q lies halfway, to the even neighbour of
// m + q, which makes m even after one such addition and keeps the step the
// same from then on.
constexpr int32_t kMantissaBits = 52;
constexpr int64_t kRangeLow = int64_t{1} << kMantissaBits;       // m at 2^e
constexpr int64_t kRangeHigh = int64_t{1} << (kMantissaBits + 1);  // m at 2^(e+1)
constexpr int32_t kLowestExponent = DBL_MIN_EXP - 1;              // -1022
constexpr int32_t kHighestExponent = DBL_MAX_EXP - 1;             // 1023

// How many additions from s (inside a range) may be taken at once, each
// one moving the sum by the same k spacings; 0 when none is sure. *after
// gets the sum they lead to.
int64_t run_of_additions(double s, double value, int64_t limit, double* after) {
    if (s == 0 || value == 0 || is_not_finite(s)) return 0;
    const int32_t e = std::ilogb(s);
    if (e < kLowestExponent || e > kHighestExponent) return 0;
    const double q = std::fabs(std::ldexp(value, kMantissaBits - e));
    if (!(q < static_cast<double>(kRangeLow))) return 0;
    const auto m = static_cast<int64_t>(std::ldexp(std::fabs(s), kMantissaBits - e));
    const double whole = std::floor(q);
    const auto n = static_cast<int64_t>(whole);
    int64_t k = 0;
    if (q - whole < 0.5) {
        k = n;
    } else if (q - whole > 0.5) {
        k = n + 1;
    } else {
        if (m % 2 != 0) return 0;  // the first halfway addition makes m even
        k = n % 2 == 0 ? n : n + 1;
    }
    if (k == 0) return 0;
    const bool grows = (s > 0) == (value > 0);
    // The exact sum of each addition lies within |q| < k + 1 spacings of
    // the sum before it; it must stay in the range (below the largest
    // finite magnitude in the highest one, where a sum saturates).
    int64_t room = 0;
    if (grows) {
        const int64_t top = e == kHighestExponent ? kRangeHigh - 1 : kRangeHigh;
        room = (top - 2 - m) / k;
    } else {
        room = (m - 1 - kRangeLow) / k;
    }
    if (room <= 0) return 0;
    const int64_t steps = room < limit ? room : limit;
    const int64_t moved = grows ? m + steps * k : m - steps * k;
    const double magnitude = std::ldexp(static_cast<double>(moved), e - kMantissaBits);
    *after = s > 0 ? magnitude : -magnitude;
    return steps;
}

}  // namespace

double zevt_eval_add_repeated(double x, double value, int64_t times) {
    double s = x;
    while (times > 0) {
        double after = 0;
        const int64_t run = run_of_additions(s, value, times, &after);
        if (run > 0) {
            s = after;
            times -= run;
            continue;
        }
        const double next = combine<events::kRuleAdd>(s, value);
        --times;
        // An addition that changes nothing changes nothing again.
        if (std::bit_cast<uint64_t>(next) == std::bit_cast<uint64_t>(s)) break;
        s = next;
    }
    return s;
}

double zevt_eval_rule(double a, double b, int32_t rule, int32_t* status) {
    *status = 0;
    if (is_not_finite(a)) return b;
    if (is_not_finite(b)) return a;
    switch (rule) {
        case events::kRuleAdd: return combine<events::kRuleAdd>(a, b);
        case events::kRuleMax: return combine<events::kRuleMax>(a, b);
        case events::kRuleMin: return combine<events::kRuleMin>(a, b);
        case events::kRuleMinNz: return combine<events::kRuleMinNz>(a, b);
        case events::kRuleMinMag: return combine<events::kRuleMinMag>(a, b);
        case events::kRuleMult: return combine<events::kRuleMult>(a, b);
        case events::kRuleAnd: return combine<events::kRuleAnd>(a, b);
        case events::kRuleOr: return combine<events::kRuleOr>(a, b);
        default:
            *status = kEvalBadRule;
            return MissingValue::ordinary();
    }
}

// Starts on a cache line: its loops are short and hot, and how fast they
// run otherwise hangs on where the code linked before them happens to end.
[[gnu::aligned(64)]] int32_t zevt_eval_rule_range(double* series, int64_t first, int64_t last, double value,
                                                   int32_t rule) {
    if (first > last) return 0;
    if (is_not_finite(value)) {
        // A missing value leaves present points alone and is taken by
        // missing ones.
        for (int64_t i = first; i <= last; ++i)
            if (is_not_finite(series[i])) series[i] = value;
        return 0;
    }
    switch (rule) {
        case events::kRuleAdd: combine_range<events::kRuleAdd>(series, first, last, value); return 0;
        case events::kRuleMax: combine_range<events::kRuleMax>(series, first, last, value); return 0;
        case events::kRuleMin: combine_range<events::kRuleMin>(series, first, last, value); return 0;
        case events::kRuleMinNz: combine_range<events::kRuleMinNz>(series, first, last, value); return 0;
        case events::kRuleMinMag: combine_range<events::kRuleMinMag>(series, first, last, value); return 0;
        case events::kRuleMult: combine_range<events::kRuleMult>(series, first, last, value); return 0;
        case events::kRuleAnd: combine_range<events::kRuleAnd>(series, first, last, value); return 0;
        case events::kRuleOr: combine_range<events::kRuleOr>(series, first, last, value); return 0;
        default: break;
    }
    // A bad rule: missing points take the value, present ones become '.';
    // the status is that of the last point.
    for (int64_t i = first; i <= last; ++i)
        series[i] = is_not_finite(series[i]) ? value : MissingValue::ordinary();
    return is_not_finite(series[last]) ? kEvalBadRule : 0;
}

int32_t zevt_eval_rule_series(const double* a, const double* b, double* destination, int64_t count, int32_t rule) {
    if (!valid(rule)) return kEvalBadRule;
    if (count <= 0) return 0;
    switch (rule) {
        case events::kRuleAdd: combine_series<events::kRuleAdd>(a, b, destination, count); break;
        case events::kRuleMax: combine_series<events::kRuleMax>(a, b, destination, count); break;
        case events::kRuleMin: combine_series<events::kRuleMin>(a, b, destination, count); break;
        case events::kRuleMinNz: combine_series<events::kRuleMinNz>(a, b, destination, count); break;
        case events::kRuleMinMag: combine_series<events::kRuleMinMag>(a, b, destination, count); break;
        case events::kRuleMult: combine_series<events::kRuleMult>(a, b, destination, count); break;
        case events::kRuleAnd: combine_series<events::kRuleAnd>(a, b, destination, count); break;
        default: combine_series<events::kRuleOr>(a, b, destination, count); break;
    }
    return 0;
}

namespace {

constexpr int64_t kFewAdditions = 64;

}  // namespace

double zevt_eval_rule_times(double a, double b, int32_t rule, int64_t times, int32_t* status) {
    *status = 0;
    if (times <= 0) return a;
    double r = zevt_eval_rule(a, b, rule, status);
    int64_t left = times - 1;
    if (left == 0 || !valid(rule)) {
        for (; left > 0; --left) r = zevt_eval_rule(r, b, rule, status);
        return r;
    }
    if (rule == events::kRuleAdd && !is_not_finite(r) && !is_not_finite(b)) {
        // A few additions cost less made one by one.
        if (left > kFewAdditions) return zevt_eval_add_repeated(r, b, left);
        for (; left > 0; --left) r = combine<events::kRuleAdd>(r, b);
        return r;
    }
    // The rule with b is one function: once a result comes again, the rest
    // is known.
    bool have_before = false;
    uint64_t before = 0;
    while (left > 0) {
        const double next = zevt_eval_rule(r, b, rule, status);
        --left;
        const uint64_t bits = std::bit_cast<uint64_t>(next);
        if (bits == std::bit_cast<uint64_t>(r)) return r;
        if (have_before && bits == before) return left % 2 == 0 ? next : r;
        have_before = true;
        before = std::bit_cast<uint64_t>(r);
        r = next;
    }
    return r;
}

}  // namespace qor::eval
