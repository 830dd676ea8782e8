// Counting interval boundaries between two values.
//
// Every count is fdiv(x(to) - a, L) - fdiv(x(from) - a, L): x maps a value
// to a position in the kind's base units, L is the interval length in those
// units and a the position of one interval start. Day kinds work in 64-bit
// integers, so large multipliers never wrap.
#include <cmath>

#include "host/messages.h"
#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/interval.h"

namespace qor {

namespace {

using intv::floor_div;

double custom_count(const IntervalDesc* d, double from, double to) {
    return intv::with_custom(d, [&](IntervalSpec* spec) { return zintcus_ck(spec, from, to); });
}

// Sub-day kinds, in doubles.
double subday_count(const IntervalDesc* d, double from, double to) {
    const double unit = intv::subday_unit(d->kind);
    if (unit == 0.0) {
        host::internal_error("zintck2: bad intcode=%i", static_cast<int32_t>(d->kind));
        return missing_value();
    }
    if (d->state == kStateDays) {
        from *= 86400.0;
        to *= 86400.0;
    } else if (d->state != kStateSeconds) {
        return missing_value();
    }
    return intv::SubdayLine(d).count(from, to);
}

// Kind codes of day intervals.
bool is_day_kind(uint32_t kind) {
    return kind == kIntDay || kind == kIntWeekday || kind == kIntWeek || kind == kIntWeekV ||
           kind == kIntYearV || intv::is_month_family(kind);
}

// Both days' month positions, side by side so that the two splits overlap;
// out of line, as the end of the caller's chain of kind tests would be
// compiled as a cold path.
[[gnu::noinline]] void month_positions(uint32_t kind, int64_t& x0, int64_t& x1) {
    if (const int pattern = intv::retail_index(kind); pattern >= 0) {
        const intv::RetailCycle& cycle = intv::retail_cycle(pattern);
        x0 = intv::retail_position(cycle, x0);
        x1 = intv::retail_position(cycle, x1);
        return;
    }
    x0 = intv::month_position(kind, x0);
    x1 = intv::month_position(kind, x1);
}

}  // namespace

double zintck2(const IntervalDesc* d, double from, double to) {
    if (d == nullptr) return missing_value();
    const uint32_t kind = d->kind;
    const bool custom = kind == kIntCustom;

    bool keep_from = false, keep_to = false;
    if (is_coded_missing(from)) {
        if (!custom || !intv::is_kept_custom(from)) return missing_value();
        keep_from = true;
    } else if (!(std::fabs(from) <= intv::kValueLimit)) {
        return missing_value();
    }
    if (is_coded_missing(to)) {
        if (!custom || !intv::is_kept_custom(to)) return missing_value();
        keep_to = true;
    } else if (!(std::fabs(to) <= intv::kValueLimit)) {
        return missing_value();
    }

    if (custom) {
        return custom_count(d, keep_from ? from : intv::floor_exact(from), keep_to ? to : intv::floor_exact(to));
    }
    if (kind == kIntNone) return intv::floor_exact(to) - intv::floor_exact(from);
    if (kind == kIntObs) {
        if (d->state != kStateObs || d->multiplier < 1) return missing_value();
        const double m = d->multiplier;
        return intv::floor_exact(intv::floor_exact(to) / m) - intv::floor_exact(intv::floor_exact(from) / m);
    }
    if (kind < kIntDay) return subday_count(d, intv::floor_exact(from), intv::floor_exact(to));
    if (!is_day_kind(kind)) {
        host::internal_error("zintck2: invalid intcode=%i", static_cast<int32_t>(kind));
        return missing_value();
    }

    int64_t x0, x1;
    if (!intv::day_of(d->state, from, x0) || !intv::day_of(d->state, to, x1)) return missing_value();
    const int64_t m = d->multiplier < 1 ? 1 : d->multiplier;
    const int64_t s = d->shift;
    int64_t length, a;
    switch (kind) {
        case kIntDay:
            length = m;
            a = s;
            break;
        case kIntWeek:
            length = 7 * m;
            a = s - 5;
            break;
        case kIntWeekV:
            length = 7 * m;
            a = s - 4;
            break;
        case kIntWeekday: {
            const intv::WorkWeek& week = intv::work_week(d->weekend);
            x0 = week.position(x0, d->working_days);
            x1 = week.position(x1, d->working_days);
            length = m;
            a = s;
            break;
        }
        case kIntYearV:
            x0 = intv::yearv_position(x0);
            x1 = intv::yearv_position(x1);
            length = 52 * m;
            a = s;
            break;
        default:
            month_positions(kind, x0, x1);
            length = intv::month_length(kind, m);
            a = s;
            break;
    }
    if (length == 1) return static_cast<double>(x1 - x0);
    return static_cast<double>(intv::div_length(x1 - a, length) - intv::div_length(x0 - a, length));
}

}  // namespace qor
