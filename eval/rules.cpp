// Combination rules. The saturation tests are made in doubles exactly as
// written, before the addition or multiplication (the build never fuses or
// reorders floating-point operations).
#include "eval/rules.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "eval/add_spacing.h"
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

// How many additions from s (inside a range of one spacing,
// eval/add_spacing.h) may be taken at once, each one moving the sum by the
// same k spacings; 0 when none is sure. *after gets the sum they lead to.
int64_t run_of_additions(double s, double value, int64_t limit, double* after) {
    using namespace add_spacing;
    if (s == 0 || value == 0 || is_not_finite(s)) return 0;
    const int32_t e = std::ilogb(s);
    if (!counted_exponent(e)) return 0;
    const int64_t m = mantissa(s, e);
    int64_t k = 0;
    bool halfway = false;
    if (!spacings_moved(value, e, m & 1, &k, &halfway)) return 0;
    if (halfway && m % 2 != 0) return 0;  // the first halfway addition makes m even
    if (k < 0) k = -k;
    if (k == 0) return 0;
    const bool grows = (s > 0) == (value > 0);
    const int64_t room = grows ? (highest_mantissa(e) - m) / k : (m - kLowestMantissa) / k;
    if (room <= 0) return 0;
    const int64_t steps = room < limit ? room : limit;
    *after = sum_of(grows ? m + steps * k : m - steps * k, e, s);
    return steps;
}

}  // namespace

bool zevt_eval_add_repeated_within(double x, double value, int64_t times, int64_t* work, double* out) {
    double s = x;
    while (times > 0) {
        if (--*work < 0) return false;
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
    *out = s;
    return true;
}

double zevt_eval_add_repeated(double x, double value, int64_t times) {
    int64_t work = INT64_MAX;
    double s = x;
    zevt_eval_add_repeated_within(x, value, times, &work, &s);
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

bool zevt_eval_rule_times_within(double a, double b, int32_t rule, int64_t times, int64_t* work, double* out) {
    if (times <= 0) {
        *out = a;
        return true;
    }
    int32_t status = 0;
    if (--*work < 0) return false;
    double r = zevt_eval_rule(a, b, rule, &status);
    int64_t left = times - 1;
    if (left == 0) {
        *out = r;
        return true;
    }
    if (rule == events::kRuleAdd && !is_not_finite(r) && !is_not_finite(b)) {
        // A few additions cost less made one by one.
        if (left > kFewAdditions) return zevt_eval_add_repeated_within(r, b, left, work, out);
        if ((*work -= left) < 0) return false;
        for (; left > 0; --left) r = combine<events::kRuleAdd>(r, b);
        *out = r;
        return true;
    }
    // The rule with b is one function: once a result comes again, the rest
    // is known.
    bool have_before = false;
    uint64_t before = 0;
    while (left > 0) {
        if (--*work < 0) return false;
        const double next = zevt_eval_rule(r, b, rule, &status);
        --left;
        const uint64_t bits = std::bit_cast<uint64_t>(next);
        if (bits == std::bit_cast<uint64_t>(r)) break;
        if (have_before && bits == before) {
            if (left % 2 == 0) r = next;
            break;
        }
        have_before = true;
        before = std::bit_cast<uint64_t>(r);
        r = next;
    }
    *out = r;
    return true;
}

double zevt_eval_rule_times(double a, double b, int32_t rule, int64_t times, int32_t* status) {
    *status = 0;
    if (times <= 0) return a;
    if (!valid(rule)) {
        double r = a;
        for (; times > 0; --times) r = zevt_eval_rule(r, b, rule, status);
        return r;
    }
    int64_t work = INT64_MAX;
    double r = a;
    zevt_eval_rule_times_within(a, b, rule, times, &work, &r);
    return r;
}

}  // namespace qor::eval
