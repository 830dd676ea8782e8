// Advancing values by intervals, and the retail calendars.
//
// Steps are worked out in 64-bit integers on the kind's unit line and
// converted back to a day; the guard refuses a step of n intervals whose
// length could carry a day number past 32 bits, and the final range check
// refuses any target outside the valid dates.
#include <algorithm>
#include <cmath>

#include "host/messages.h"
#include "host/services.h"
#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/interval.h"
#include "interval/stepper.h"

namespace qor {

namespace {



using interval_detail::refused;

double custom_advance(const IntervalDesc* d, double value, double n) {
    return interval_detail::with_custom(d, [&](IntervalSpec* spec) { return zintcus_nx_begin(spec, value, n); });
}

// The value a custom interval advances from: a kept period value as it is,
// any other plain value to its whole number; false for the rest.
bool custom_start(double value, double& start) {
    const bool keep = is_coded_missing(value) && interval_detail::is_kept_custom(value);
    if (!keep && is_not_finite(value)) return false;
    start = keep ? value : interval_detail::floor_exact(value + 1e-12);
    return true;
}

// The whole number of intervals a step n takes; false when n is missing or
// too large.
bool whole_steps(double n, int64_t& k) {
    if (is_not_finite(n) || std::fabs(n) > 2147483647.0) return false;
    k = interval_detail::floor_i64(n + 1e-12);
    return true;
}

double subday_advance(const IntervalDesc* d, double value, double n) {
    const double unit = interval_detail::subday_unit(d->kind);
    if (unit == 0.0) {
        host::internal_error("zintnx2: bad intcode=%i", static_cast<int32_t>(d->kind));
        return missing_value();
    }
    if (d->state != kStateSeconds) return missing_value();
    return interval_detail::SubdayLine(d).start(value, n);
}

// WEEKDAY step on a day; false when refused.
bool weekday_step(const IntervalDesc* d, int64_t day, int64_t n, int64_t m, int64_t s, int64_t& out) {
    if (refused(n, m)) return false;
    const interval_detail::WorkWeek& week = interval_detail::work_week(*d);
    // A descriptor without a working day, or whose count disagrees with its
    // flags, has no working-day line to step on.
    if (week.count == 0 || week.count != d->working_days) return false;
    // The position of a non-working day is that of the working day before it,
    // so stepping back over the weekend is implied.
    int64_t pos = week.position(day, week.count);
    if (m > 1) {
        pos = s + m * interval_detail::div_length(pos - s, m);  // first working day of the block
        n *= m;
    }
    out = week.day_at(pos + n);
    return true;
}

using interval_detail::yearv_anchor;

using interval_detail::month_unit_days;

// Month-family step on a valid day; false when refused.
bool yearbase_step(uint32_t kind, int64_t day, int64_t n, int64_t m, int64_t s, int64_t& out) {
    const int64_t x = interval_detail::month_position(kind, day);
    const int64_t length = interval_detail::month_length(kind, m);
    if (refused(n, month_unit_days(kind) * length)) return false;
    out = interval_detail::month_unit_start(kind, length == 1 ? x + n : length * (n + interval_detail::div_length(x - s, length)) + s);
    return true;
}

// True when the guard refuses a step of n intervals of `Unit` months or
// retail months (31 days each for the guard): a comparison with the
// largest step let through.
template <int64_t Unit>
constexpr bool refused_months(int64_t n) {
    constexpr int64_t kMost = interval_detail::kGuard / (31 * Unit);
    return n > kMost || n < -kMost;
}

// The steps of the month family and WEEKDAY are each a function of its
// own: nested in the caller's chain of tests their blocks would be
// estimated cold, and the compiler makes the divisions by constants of
// cold blocks division instructions.

// The month position (calendar or retail) n intervals on from the one
// holding position x, with `Unit` months per interval, multiplier m and
// shift s; false when the step is refused.
template <int64_t Unit>
[[gnu::always_inline]] inline bool month_step(int64_t x, int64_t n, int64_t m, int64_t s, int64_t& p) {
    if (m == 1) {
        p = Unit == 1 ? x + n : Unit * (n + interval_detail::floor_div_by<Unit>(x - s)) + s;
        return true;
    }
    const int64_t length = Unit * m;
    if (refused(n, 31 * length)) return false;
    p = length * (n + interval_detail::div_length(x - s, length)) + s;
    return true;
}

// The step functions below give the start n intervals on and, with `Pair`,
// the one after it from the same split of the day (the middle of an
// interval needs both); a refused step gives kNoInteger, and with `Pair` a
// refusal of either step refuses both.
using interval_detail::StartPair;
constexpr StartPair kRefusedPair{interval_detail::kNoInteger, interval_detail::kNoInteger};

// Calendar months, quarters, half years and years: `Unit` months per
// interval and multiplier step. One split of the day, one table look-up.
template <int64_t Unit, bool Pair>
[[gnu::noinline]] StartPair calendar_step(int64_t day, int64_t n, int64_t m, int64_t s) {
    const civil::wide::MarchDay c = civil::march_day(day);
    if (m == 1) {
        if (refused_months<Unit>(n) || (Pair && refused_months<Unit>(n + 1))) return kRefusedPair;
        if (Unit == 12 && s == 0) {
            // 1 January of the year n years on: January and February close
            // a March-based year.
            const int64_t year = c.year + (c.doy >= 306) + n;
            return {civil::days_from_civil(year, 1, 1), Pair ? civil::days_from_civil(year + 1, 1, 1) : 0};
        }
    } else if (Pair && refused(n + 1, 31 * Unit * m)) {
        return kRefusedPair;
    }
    const int64_t x = interval_detail::month_index(c.year, civil::march_month(c.doy));
    int64_t p;
    if (!month_step<Unit>(x, n, m, s, p)) return kRefusedPair;
    return {interval_detail::calendar_month_start(p), Pair ? interval_detail::calendar_month_start(p + Unit * m) : 0};
}

// Retail months, quarters and years, `Unit` retail months per interval and
// multiplier step.
template <int64_t Unit, bool Pair>
[[gnu::noinline]] StartPair retail_step(uint32_t kind, int64_t day, int64_t n, int64_t m, int64_t s) {
    if (m == 1) {
        if (refused_months<Unit>(n) || (Pair && refused_months<Unit>(n + 1))) return kRefusedPair;
        // Retail years are ISO years.
        if (Unit == 12 && s == 0) {
            if (!Pair) return {interval_detail::iso_year_monday_after(day, n), 0};
            return interval_detail::iso_year_mondays_after(day, n);
        }
    } else if (Pair && refused(n + 1, 31 * Unit * m)) {
        return kRefusedPair;
    }
    const interval_detail::RetailCycle& cycle = interval_detail::retail_cycle(interval_detail::retail_index(kind));
    const int64_t x = interval_detail::retail_position(cycle, day);
    int64_t p;
    if (!month_step<Unit>(x, n, m, s, p)) return kRefusedPair;
    return {interval_detail::retail_start(cycle, p), Pair ? interval_detail::retail_start(cycle, p + Unit * m) : 0};
}

// Thirds (TENDAY, `Parts` 3) and halves (SEMIMONTH, 2) of calendar months:
// the unit line of month_position, whose starts are the 1st, 11th and 21st
// or the 1st and 16th.
template <int64_t Parts>
int64_t month_part_start(int64_t p) {
    // Guarded steps keep p within a few hundred million units of 1960.
    const int64_t k = interval_detail::floor_div_by<Parts>(p);
    return interval_detail::calendar_month_start(k) + (Parts == 3 ? 10 : 15) * (p - Parts * k);
}
template <int64_t Parts, bool Pair>
[[gnu::noinline]] StartPair month_part_step(uint32_t kind, int64_t day, int64_t n, int64_t m, int64_t s) {
    const int64_t x = interval_detail::month_position(kind, day);
    const int64_t length = m;
    if (refused(n, interval_detail::month_unit_days(kind) * length)) return kRefusedPair;
    if (Pair && refused(n + 1, interval_detail::month_unit_days(kind) * length)) return kRefusedPair;
    const int64_t p = length == 1 ? x + n : length * (n + interval_detail::div_length(x - s, length)) + s;
    return {month_part_start<Parts>(p), Pair ? month_part_start<Parts>(p + length) : 0};
}

// The same steps out of line.
template <bool Pair>
[[gnu::noinline]] StartPair yearv_start(int64_t day, int64_t n, int64_t m, int64_t s) {
    int64_t ys, ws;
    yearv_anchor(interval_detail::iso_year_week(day), m, s, ys, ws);
    const int64_t year = ys + n * m;
    if (!interval_detail::yearv_year_in_range(year) || (Pair && !interval_detail::yearv_year_in_range(year + m))) return kRefusedPair;
    return {interval_detail::iso_week_monday(year, ws), Pair ? interval_detail::iso_week_monday(year + m, ws) : 0};
}
template <bool Pair>
[[gnu::noinline]] StartPair stepper_start(const IntervalDesc* d, int64_t day, int64_t n) {
    const interval_detail::DayStepper stepper(d, day);
    int64_t t0, t1 = 0;
    if (!stepper.start(n, t0) || (Pair && !stepper.start(n + 1, t1))) return kRefusedPair;
    return {t0, t1};
}

// WEEKDAY: the working day n intervals on.
template <bool Pair>
[[gnu::noinline]] StartPair weekday_day_start(const IntervalDesc* d, int64_t day, int64_t n, int64_t m, int64_t s) {
    const interval_detail::WorkWeek& week = interval_detail::work_week(*d);
    // A descriptor without a working day, or whose count disagrees
    // with its flags, has no working-day line to step on.
    if (refused(n, m) || week.count == 0 || week.count != d->working_days) return kRefusedPair;
    if (Pair && refused(n + 1, m)) return kRefusedPair;
    // The position of a non-working day is that of the working day
    // before it, so stepping back over the weekend is implied.
    const int64_t pos = week.valid_position(day, week.count);
    if (m == 1) return {week.day_at(pos + n), Pair ? week.day_at(pos + n + 1) : 0};
    // From the first working day of the block.
    const int64_t first = s + m * (interval_detail::div_length(pos - s, m) + n);
    return {week.day_at(first), Pair ? week.day_at(first + m) : 0};
}

// The start n intervals from a valid day's own (and with `Pair` the one
// after it), or kNoInteger when the step is refused: each kind directly
// from one split of the day, the stepper (the same arithmetic, split for
// the axis fill) for the rest.
template <bool Pair>
[[gnu::always_inline]] inline StartPair day_starts(const IntervalDesc* d, int64_t day, int64_t n) {
    const uint32_t kind = d->kind;
    const int64_t m = d->multiplier < 1 ? 1 : d->multiplier;
    const int64_t s = d->shift;
    switch (kind) {
        case kIntDay: {
            if (refused(n, m) || (Pair && refused(n + 1, m))) return kRefusedPair;
            const int64_t t = m == 1 ? day + n : m * (interval_detail::div_length(day - s, m) + n) + s;
            return {t, Pair ? t + m : 0};
        }
        case kIntWeek:
        case kIntWeekV: {
            const int64_t length = 7 * m;
            const int64_t a = kind == kIntWeek ? s - 5 : s - 4;
            if (refused(n, length) || (Pair && refused(n + 1, length))) return kRefusedPair;
            const int64_t t = length * (interval_detail::div_length(day - a, length) + n) + a;
            return {t, Pair ? t + length : 0};
        }
        case kIntMonth: return calendar_step<1, Pair>(day, n, m, s);
        case kIntQtr: return calendar_step<3, Pair>(day, n, m, s);
        case kIntSemiyear: return calendar_step<6, Pair>(day, n, m, s);
        case kIntYear: return calendar_step<12, Pair>(day, n, m, s);
        case kIntR445Mon: case kIntR454Mon: case kIntR544Mon: return retail_step<1, Pair>(kind, day, n, m, s);
        case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr: return retail_step<3, Pair>(kind, day, n, m, s);
        case kIntR445Yr: case kIntR454Yr: case kIntR544Yr: return retail_step<12, Pair>(kind, day, n, m, s);
        case kIntTenday: return month_part_step<3, Pair>(kind, day, n, m, s);
        case kIntSemimonth: return month_part_step<2, Pair>(kind, day, n, m, s);
        case kIntWeekday: return weekday_day_start<Pair>(d, day, n, m, s);
        case kIntYearV: {
            // The Monday of week 1 of the ISO year n years on.
            if (m == 1 && s == 0) {
                if (!Pair) return {interval_detail::iso_year_monday_after(day, n), 0};
                return interval_detail::iso_year_mondays_after(day, n);
            }
            return yearv_start<Pair>(day, n, m, s);
        }
        default: return stepper_start<Pair>(d, day, n);
    }
}

[[gnu::always_inline]] inline int64_t day_start(const IntervalDesc* d, int64_t day, int64_t n) {
    return day_starts<false>(d, day, n).first;
}

}  // namespace

namespace interval_detail {

int64_t day_start(const IntervalDesc* d, int64_t day, int64_t n) { return qor::day_start(d, day, n); }
StartPair day_start_pair(const IntervalDesc* d, int64_t day, int64_t n) { return day_starts<true>(d, day, n); }

DayStepper::DayStepper(const IntervalDesc* d, int64_t day)
    : d_(d), kind_(d->kind), m_(d->multiplier < 1 ? 1 : d->multiplier), s_(d->shift), day_(day) {
    switch (kind_) {
        case kIntDay:
        case kIntWeek:
        case kIntWeekV:
            length_ = kind_ == kIntDay ? m_ : 7 * m_;
            a_ = kind_ == kIntDay ? s_ : kind_ == kIntWeek ? s_ - 5 : s_ - 4;
            base_ = length_ == 1 ? day - a_ : div_length(day - a_, length_);
            break;
        case kIntWeekday:
            week_ = &work_week(*d);
            pos_ = week_->position(day, week_->count);
            if (m_ > 1) pos_ = s_ + m_ * div_length(pos_ - s_, m_);  // first working day of the block
            break;
        case kIntYearV:
            yearv_anchor(iso_year_week(day), m_, s_, ys_, ws_);
            break;
        default:
            pattern_ = retail_index(kind_);
            x_ = month_position(kind_, day);
            h_ = month_unit_days(kind_);
            length_ = month_length(kind_, m_);
            base_ = length_ == 1 ? x_ - s_ : div_length(x_ - s_, length_);
            break;
    }
}

bool DayStepper::refuses(int64_t n) const {
    switch (kind_) {
        case kIntDay: case kIntWeek: case kIntWeekV: return refused(n, length_);
        case kIntWeekday: return refused(n, m_);
        case kIntYearV: return false;
        default: return refused(n, h_ * length_);
    }
}

bool DayStepper::start(int64_t n, int64_t& target) const {
    int64_t t;
    switch (kind_) {
        case kIntDay:
        case kIntWeek:
        case kIntWeekV:
            if (refused(n, length_)) return false;
            t = length_ == 1 ? day_ + n : length_ * (base_ + n) + a_;
            break;
        case kIntWeekday:
            // A descriptor without a working day, or whose count disagrees
            // with its flags, has no working-day line to step on.
            if (refused(n, m_) || week_->count == 0 || week_->count != d_->working_days) return false;
            t = week_->day_at(pos_ + (m_ > 1 ? n * m_ : n));
            break;
        case kIntYearV: {
            const int64_t year = ys_ + n * m_;
            if (!yearv_year_in_range(year)) return false;
            t = iso_week_monday(year, ws_);
            break;
        }
        default: {
            if (refused(n, h_ * length_)) return false;
            const int64_t p = length_ == 1 ? x_ + n : length_ * (n + base_) + s_;
            t = pattern_ >= 0 ? retail_start(retail_cycle(pattern_), p) : month_unit_start(kind_, p);
            break;
        }
    }
    if (!civil::valid_date(t)) return false;
    target = t;
    return true;
}

}  // namespace interval_detail

namespace {
double other_advance(const IntervalDesc* d, double value, double n);
}  // namespace

double zintnx2(const IntervalDesc* d, double value, double n) {
    if (d == nullptr) return missing_value();
    const uint32_t kind = d->kind;
    if (interval_detail::is_day_kind(kind)) [[likely]] {
        // Day kinds: missing and non-finite values and steps, and values
        // outside the valid dates, give a missing value.
        if (!(std::fabs(n) <= 2147483647.0)) return missing_value();
        int64_t day;
        if (!interval_detail::day_of(d->state, value + 1e-12, day)) return missing_value();
        const int64_t target = day_start(d, day, interval_detail::floor_small(n + 1e-12));
        if (!civil::valid_date(target)) return missing_value();
        return d->state == kStateSeconds ? static_cast<double>(target) * civil::kSecondsPerDayDouble
                                         : static_cast<double>(target);
    }
    return other_advance(d, value, n);
}

namespace {

// zintnx2 for the kinds other than the day kinds, and for bad codes: out
// of line, so that the day kinds' path stays short.
[[gnu::noinline]] double other_advance(const IntervalDesc* d, double value, double n) {
    const uint32_t kind = d->kind;
    int64_t k;
    if (kind == kIntCustom) {
        double start;
        if (!custom_start(value, start) || !whole_steps(n, k)) return missing_value();
        return custom_advance(d, start, static_cast<double>(k));
    }
    if (is_not_finite(value) || !whole_steps(n, k)) return missing_value();
    if (kind == kIntNone) return interval_detail::floor_exact(value + 1e-12) + static_cast<double>(k);
    if (kind == kIntObs) {
        if (d->state != kStateObs || d->multiplier < 1) return missing_value();
        const double v = interval_detail::floor_exact(value + 1e-12);
        if (d->multiplier == 1) return v + static_cast<double>(k);
        const double m = d->multiplier;
        return interval_detail::floor_exact(v / m) * m + d->shift + static_cast<double>(k) * m;
    }
    if (kind < kIntDay) return subday_advance(d, interval_detail::floor_exact(value + 1e-12), static_cast<double>(k));

    if (kind >= kIntTenday && kind < kIntYearV) {
        host::internal_error("zintnx2: yearbase: bad intcode=%i", static_cast<int32_t>(kind));
    } else {
        host::internal_error("zintnx2: bad intcode=%i", static_cast<int32_t>(kind));
    }
    return missing_value();
}

}  // namespace

namespace interval_detail {

void custom_begins(const IntervalDesc* d, double value, double first, int64_t count, double* out) {
    double start;
    if (!custom_start(value, start)) {
        for (int64_t j = 0; j < count; ++j) out[j] = missing_value();
        return;
    }
    constexpr int64_t kRun = 512;
    double counts[kRun];
    for (int64_t at = 0; at < count; at += kRun) {
        const int64_t run = std::min(kRun, count - at);
        for (int64_t j = 0; j < run; ++j) {
            int64_t k;
            counts[j] = whole_steps(first + static_cast<double>(at + j), k) ? static_cast<double>(k) : missing_value();
            out[at + j] = missing_value();
        }
        with_custom(d, [&](IntervalSpec* spec) {
            zintcus_nx_begin_each(spec, start, counts, run, out + at);
            return 0.0;
        });
    }
}

}  // namespace interval_detail

double zintnx2_weekday(const IntervalDesc* d, int32_t day, int32_t n, int32_t multiplier, int32_t shift) {
    if (d == nullptr) return missing_value();
    int64_t out;
    if (!weekday_step(d, day, n, multiplier < 1 ? 1 : multiplier, shift, out)) return missing_value();
    return static_cast<double>(out);
}

double zintnx2_yearbase(int32_t kind, double day, int32_t n, int32_t multiplier, int32_t shift) {
    const int64_t z = interval_detail::floor_i64(day);
    if (!interval_detail::is_month_family(static_cast<uint32_t>(kind))) {
        host::internal_error("zintnx2: yearbase: bad intcode=%i", kind);
        return missing_value();
    }
    int64_t out;
    if (!civil::valid_date(z) ||
        !yearbase_step(static_cast<uint32_t>(kind), z, n, multiplier < 1 ? 1 : multiplier, shift, out))
        return missing_value();
    return static_cast<double>(out);
}

int32_t zintretailmdy(int32_t* month, int32_t* day, int32_t* year, double date, int32_t pattern) {
    const int64_t z = interval_detail::floor_i64(date);
    if (pattern == 0) {
        const int32_t d32 = z >= INT32_MIN && z <= INT32_MAX ? static_cast<int32_t>(z) : INT32_MIN;
        return host::host_date_to_mdy(month, day, year, d32);
    }
    const int index = interval_detail::retail_pattern_index(pattern);
    if (index < 0) return -2;
    const civil::Ymd c = interval_detail::retail_split(interval_detail::clamp_day(z), index);
    if (month != nullptr) *month = c.month;
    if (day != nullptr) *day = c.day;
    if (year != nullptr) *year = static_cast<int32_t>(c.year);
    return 0;
}

}  // namespace qor
