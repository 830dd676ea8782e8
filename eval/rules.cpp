// Combination rules. The saturation tests are made in doubles exactly as
// written, before the addition or multiplication (the build never fuses or
// reorders floating-point operations).
#include "eval/rules.h"

#include <cfloat>
#include <cmath>

#include "host/missing.h"

namespace qor::eval {

namespace {

bool valid(int32_t rule) { return rule >= kRuleAdd && rule <= kRuleOr; }

// Both operands present.
template <int32_t Rule>
inline double combine(double a, double b) {
    if constexpr (Rule == kRuleAdd) {
        if (a > 0 && b > 0 && b > DBL_MAX - a) return DBL_MAX;
        if (a < 0 && b < 0 && b < -DBL_MAX - a) return -DBL_MAX;
        return a + b;
    } else if constexpr (Rule == kRuleMax) {
        return a > b ? a : b;
    } else if constexpr (Rule == kRuleMin) {
        return a < b ? a : b;
    } else if constexpr (Rule == kRuleMinNonZero) {
        if (a == 0) return b;
        if (b == 0) return a;
        return a < b ? a : b;
    } else if constexpr (Rule == kRuleMinMagnitude) {
        return std::fabs(b) > std::fabs(a) ? a : b;
    } else if constexpr (Rule == kRuleMult) {
        const double ma = std::fabs(a);
        const double mb = std::fabs(b);
        if (ma > 1 && mb > 1 && mb > DBL_MAX / ma) {
            double r = DBL_MAX;
            if (a < 0) r = -r;
            if (b < 0) r = -r;
            return r;
        }
        return a * b;
    } else if constexpr (Rule == kRuleAnd) {
        return a != 0 && b != 0 ? 1.0 : 0.0;
    } else {
        return a != 0 || b != 0 ? 1.0 : 0.0;
    }
}

// One operand (or both) missing, in the series form.
template <int32_t Rule>
inline double combine_missing(double a, double b, bool a_missing, bool b_missing) {
    if constexpr (Rule == kRuleMult || Rule == kRuleAnd) {
        return MissingValue::ordinary();
    } else if constexpr (Rule == kRuleOr) {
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

}  // namespace

double zevt_eval_rule(double a, double b, int32_t rule, int32_t* status) {
    *status = 0;
    if (is_not_finite(a)) return b;
    if (is_not_finite(b)) return a;
    switch (rule) {
        case kRuleAdd: return combine<kRuleAdd>(a, b);
        case kRuleMax: return combine<kRuleMax>(a, b);
        case kRuleMin: return combine<kRuleMin>(a, b);
        case kRuleMinNonZero: return combine<kRuleMinNonZero>(a, b);
        case kRuleMinMagnitude: return combine<kRuleMinMagnitude>(a, b);
        case kRuleMult: return combine<kRuleMult>(a, b);
        case kRuleAnd: return combine<kRuleAnd>(a, b);
        case kRuleOr: return combine<kRuleOr>(a, b);
        default:
            *status = kEvalBadRule;
            return MissingValue::ordinary();
    }
}

int32_t zevt_eval_rule_series(const double* a, const double* b, double* destination, int64_t count, int32_t rule) {
    if (!valid(rule)) return kEvalBadRule;
    if (count <= 0) return 0;
    switch (rule) {
        case kRuleAdd: combine_series<kRuleAdd>(a, b, destination, count); break;
        case kRuleMax: combine_series<kRuleMax>(a, b, destination, count); break;
        case kRuleMin: combine_series<kRuleMin>(a, b, destination, count); break;
        case kRuleMinNonZero: combine_series<kRuleMinNonZero>(a, b, destination, count); break;
        case kRuleMinMagnitude: combine_series<kRuleMinMagnitude>(a, b, destination, count); break;
        case kRuleMult: combine_series<kRuleMult>(a, b, destination, count); break;
        case kRuleAnd: combine_series<kRuleAnd>(a, b, destination, count); break;
        default: combine_series<kRuleOr>(a, b, destination, count); break;
    }
    return 0;
}

}  // namespace qor::eval
