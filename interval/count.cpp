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
#include "interval/stepper.h"

namespace qor {

namespace {

using interval_detail::floor_div;

double custom_count(const IntervalDesc* d, double from, double to) {
    return interval_detail::with_custom(d, [&](IntervalSpec* spec) { return zintcus_ck(spec, from, to); });
}

// Sub-day kinds, in doubles.
double subday_count(const IntervalDesc* d, double from, double to) {
    const double unit = interval_detail::subday_unit(d->kind);
    if (unit == 0.0) {
        host::internal_error("zintck2: bad intcode=%i", static_cast<int32_t>(d->kind));
        return missing_value();
    }
    if (d->state == kStateDays) {
        from *= civil::kSecondsPerDayDouble;
        to *= civil::kSecondsPerDayDouble;
    } else if (d->state != kStateSeconds) {
        return missing_value();
    }
    return interval_detail::SubdayLine(d).count(from, to);
}

// The counts of the month family, WEEKDAY and YEARV are each a function of
// their own: nested in the caller's chain of tests their blocks would be
// estimated cold, and the compiler makes the divisions by constants of
// cold blocks division instructions.

// Calendar months, quarters, half years and years: `Unit` months per
// interval and multiplier step.
template <int64_t Unit>
[[gnu::noinline]] int64_t calendar_count(int64_t x0, int64_t x1, int64_t m, int64_t s) {
    const civil::wide::MarchDay c0 = civil::march_day(x0), c1 = civil::march_day(x1);
    if (Unit == 12 && m == 1 && s == 0) {
        // Whole calendar years: January and February close a March-based year.
        return (c1.year + (c1.doy >= 306)) - (c0.year + (c0.doy >= 306));
    }
    const int64_t p0 = interval_detail::month_index(c0.year, civil::march_month(c0.doy));
    const int64_t p1 = interval_detail::month_index(c1.year, civil::march_month(c1.doy));
    if (m == 1) return Unit == 1 ? p1 - p0 : interval_detail::floor_div_by<Unit>(p1 - s) - interval_detail::floor_div_by<Unit>(p0 - s);
    return interval_detail::div_length(p1 - s, Unit * m) - interval_detail::div_length(p0 - s, Unit * m);
}

// Retail months, quarters and years.
template <int64_t Unit>
[[gnu::noinline]] int64_t retail_count(uint32_t kind, int64_t x0, int64_t x1, int64_t m, int64_t s) {
    const interval_detail::RetailCycle& cycle = interval_detail::retail_cycle(interval_detail::retail_index(kind));
    const int64_t p0 = interval_detail::retail_position(cycle, x0), p1 = interval_detail::retail_position(cycle, x1);
    if (m == 1) return Unit == 1 ? p1 - p0 : interval_detail::floor_div_by<Unit>(p1 - s) - interval_detail::floor_div_by<Unit>(p0 - s);
    return interval_detail::div_length(p1 - s, Unit * m) - interval_detail::div_length(p0 - s, Unit * m);
}

// Working days.
[[gnu::noinline]] int64_t weekday_count(const IntervalDesc* d, int64_t x0, int64_t x1, int64_t m, int64_t s) {
    const interval_detail::WorkWeek& week = interval_detail::work_week(*d);
    const int64_t p0 = week.valid_position(x0, d->working_days), p1 = week.valid_position(x1, d->working_days);
    if (m == 1) return p1 - p0;
    return interval_detail::div_length(p1 - s, m) - interval_detail::div_length(p0 - s, m);
}

// ISO years of 52 week positions (week 53 counted as 52).
[[gnu::noinline]] int64_t yearv_count(int64_t x0, int64_t x1, int64_t m, int64_t s) {
    const int64_t p0 = interval_detail::yearv_position(x0), p1 = interval_detail::yearv_position(x1);
    if (m == 1) return interval_detail::floor_div_by<52>(p1 - s) - interval_detail::floor_div_by<52>(p0 - s);
    return interval_detail::div_length(p1 - s, 52 * m) - interval_detail::div_length(p0 - s, 52 * m);
}

// Thirds (TENDAY) and halves (SEMIMONTH) of months.
template <uint32_t Kind>
[[gnu::noinline]] int64_t month_part_count(int64_t x0, int64_t x1, int64_t m, int64_t s) {
    const int64_t p0 = interval_detail::month_position(Kind, x0), p1 = interval_detail::month_position(Kind, x1);
    if (m == 1) return p1 - p0;
    return interval_detail::div_length(p1 - s, m) - interval_detail::div_length(p0 - s, m);
}

// Boundaries of a day kind between two valid days: x maps a day to a
// position in the kind's base units, L is the interval length in those
// units and a the position of one interval start.
[[gnu::always_inline]] inline int64_t day_count(const IntervalDesc* d, int64_t x0, int64_t x1) {
    const uint32_t kind = d->kind;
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
        case kIntMonth: return calendar_count<1>(x0, x1, m, s);
        case kIntQtr: return calendar_count<3>(x0, x1, m, s);
        case kIntSemiyear: return calendar_count<6>(x0, x1, m, s);
        case kIntYear: return calendar_count<12>(x0, x1, m, s);
        case kIntR445Mon: case kIntR454Mon: case kIntR544Mon: return retail_count<1>(kind, x0, x1, m, s);
        case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr: return retail_count<3>(kind, x0, x1, m, s);
        case kIntR445Yr: case kIntR454Yr: case kIntR544Yr: return retail_count<12>(kind, x0, x1, m, s);
        case kIntWeekday: return weekday_count(d, x0, x1, m, s);
        case kIntYearV: return yearv_count(x0, x1, m, s);
        case kIntTenday: return month_part_count<kIntTenday>(x0, x1, m, s);
        default: return month_part_count<kIntSemimonth>(x0, x1, m, s);
    }
    if (length == 1) return x1 - x0;
    return interval_detail::div_length(x1 - a, length) - interval_detail::div_length(x0 - a, length);
}

// zintck2 for the kinds other than the day kinds, and for bad codes: out of
// line, so that the day kinds' path stays short.
[[gnu::noinline]] double other_count(const IntervalDesc* d, double from, double to) {
    const uint32_t kind = d->kind;
    const bool custom = kind == kIntCustom;

    bool keep_from = false, keep_to = false;
    if (is_coded_missing(from)) {
        if (!custom || !interval_detail::is_kept_custom(from)) return missing_value();
        keep_from = true;
    } else if (!(std::fabs(from) <= interval_detail::kValueLimit)) {
        return missing_value();
    }
    if (is_coded_missing(to)) {
        if (!custom || !interval_detail::is_kept_custom(to)) return missing_value();
        keep_to = true;
    } else if (!(std::fabs(to) <= interval_detail::kValueLimit)) {
        return missing_value();
    }

    if (custom) {
        return custom_count(d, keep_from ? from : interval_detail::floor_exact(from), keep_to ? to : interval_detail::floor_exact(to));
    }
    if (kind == kIntNone) return interval_detail::floor_exact(to) - interval_detail::floor_exact(from);
    if (kind == kIntObs) {
        if (d->state != kStateObs || d->multiplier < 1) return missing_value();
        const double m = d->multiplier;
        return interval_detail::floor_exact(interval_detail::floor_exact(to) / m) - interval_detail::floor_exact(interval_detail::floor_exact(from) / m);
    }
    if (kind < kIntDay) return subday_count(d, interval_detail::floor_exact(from), interval_detail::floor_exact(to));
    host::internal_error("zintck2: invalid intcode=%i", static_cast<int32_t>(kind));
    return missing_value();
}

}  // namespace

double zintck2(const IntervalDesc* d, double from, double to) {
    if (d == nullptr) return missing_value();
    if (interval_detail::is_day_kind(d->kind)) [[likely]] {
        // Day kinds: missing and non-finite values, and values outside the
        // valid dates, give a missing value.
        int64_t x0, x1;
        if (!interval_detail::day_of(d->state, from, x0) || !interval_detail::day_of(d->state, to, x1)) return missing_value();
        return static_cast<double>(day_count(d, x0, x1));
    }
    return other_count(d, from, to);
}

}  // namespace qor
