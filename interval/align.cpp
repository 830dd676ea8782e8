// Alignment within an interval: the beginning, middle, end or same position
// of the interval n intervals from a value.
#include <cmath>
#include <cstring>

#include "host/services.h"
#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/interval.h"
#include "interval/stepper.h"

namespace qor {

namespace {

double custom_end(const IntervalDesc* d, double value, double n) {
    return interval_detail::with_custom(d, [&](IntervalSpec* spec) { return zintcus_nx_end(spec, value, n); });
}

// True when an end value lies outside the valid values of a day interval.
bool end_out_of_range(const IntervalDesc* d, double end) {
    if (d->kind < kIntDay || d->kind == kIntCustom) return false;
    if (d->state == kStateSeconds) return !(end >= static_cast<double>(civil::kMinDatetime));
    return !(end >= static_cast<double>(civil::kMinDate));
}

// The alignment letter: B, M, E or S; anything else is B.
char letter_of(const char* alignment) {
    const char c = alignment != nullptr ? alignment[0] : '\0';
    return c == 'M' || c == 'E' || c == 'S' ? c : 'B';
}

// The day of a value of a day kind, when advancing (which reads the value
// a hair up) and counting (which reads it as it is) place it on the same
// day; false for a value that is no valid day.
[[gnu::always_inline]] inline bool day_of_value(const IntervalDesc* d, double value, int64_t& day) {
    // The same whole number both ways, or the general path answers.
    const int64_t z = interval_detail::floor_i64(value);
    if (z == interval_detail::kNoInteger || interval_detail::floor_i64(value + 1e-12) != z) return false;
    day = d->state == kStateSeconds ? interval_detail::floor_div_by<civil::kSecondsPerDay>(z) : z;
    return (d->state == kStateSeconds || d->state == kStateDays) && civil::valid_date(day);
}

// The time of day of a datetime, as the kernel gives it: whole seconds
// here, the kernel's answer otherwise.
double time_of_day(double value) {
    if (std::fabs(value) < 0x1p52 && value == interval_detail::floor_exact(value))
        return static_cast<double>(interval_detail::floor_mod(static_cast<int64_t>(value), civil::kSecondsPerDay));
    return host::host_fn_timepart(value);
}

// A reference interval as a line of units: the position of a day and the
// day that opens a position, which are what counting and advancing by it
// give. Only references without multiplier or shift, of the kinds the
// same-position alignment names, and in the interval's own state.
struct ReferenceLine {
    uint32_t kind = 0;
    const interval_detail::WorkWeek* week = nullptr;
    const interval_detail::RetailCycle* cycle = nullptr;

    bool set(uint32_t k, const uint8_t weekend[7], int32_t working_days) {
        kind = k;
        switch (k) {
            case kIntDay: case kIntWeekV: case kIntTenday: case kIntSemimonth: case kIntMonth: return true;
            case kIntR445Mon: case kIntR454Mon: case kIntR544Mon:
                cycle = &interval_detail::retail_cycle(interval_detail::retail_index(k));
                return true;
            case kIntWeekday:
                // A working week whose count disagrees with its flags has no
                // line to step on.
                week = &interval_detail::work_week(weekend);
                return week->count != 0 && week->count == working_days;
            default: return false;
        }
    }
    bool set(const IntervalDesc& r, char state) {
        return r.state == state && r.multiplier <= 1 && r.shift == 0 && set(r.kind, r.weekend, r.working_days);
    }
    // The reference zintsameref gives a day kind.
    bool set_same(const IntervalDesc& d) {
        switch (d.kind) {
            case kIntDay: case kIntWeek: case kIntWeekV: return set(kIntDay, d.weekend, 0);
            case kIntYearV: return set(kIntWeekV, d.weekend, 0);
            case kIntWeekday: return set(kIntWeekday, d.weekend, d.working_days);
            default: return set(interval_detail::month_unit_kind(d.kind), d.weekend, 0);
        }
    }
    bool month_family() const { return kind != kIntDay && kind != kIntWeekV && kind != kIntWeekday; }
    int64_t position(int64_t day) const {
        switch (kind) {
            case kIntDay: return day;
            case kIntWeekV: return interval_detail::floor_div_by<7>(day + 4);
            case kIntWeekday: return week->position(day, week->count);
            default: return interval_detail::month_position(kind, day);
        }
    }
    // p within a few hundred million units of 1960.
    int64_t start(int64_t p) const {
        switch (kind) {
            case kIntDay: return p;
            case kIntWeekV: return 7 * p - 4;
            case kIntWeekday: return week->day_at(p);
            case kIntMonth: return interval_detail::calendar_month_start(p);
            case kIntR445Mon: case kIntR454Mon: case kIntR544Mon: return interval_detail::retail_start(*cycle, p);
            default: return interval_detail::month_unit_start(kind, p);
        }
    }
    // Whether the periods of the line are those of d.
    bool periods_of(const IntervalDesc& d) const {
        if (d.multiplier > 1 || d.shift != 0 || d.kind != kind) return false;
        return kind != kIntWeekday || week == &interval_detail::work_week(d);
    }
};

// The same-position answer: the candidate, and the answer when the
// candidate is not below the limit (the target has no such position).
struct SamePosition {
    double candidate, limit, last;
};

// Unit positions of a month-family unit line whose starts are valid dates.
struct UnitBounds {
    int64_t lo, hi;
};
constexpr UnitBounds unit_bounds(uint32_t unit) {
    int64_t lo = interval_detail::month_position(unit, civil::kMinDate);
    if (interval_detail::month_unit_start(unit, lo) < civil::kMinDate) ++lo;
    return UnitBounds{lo, interval_detail::month_position(unit, civil::kMaxDate)};
}
constexpr UnitBounds kUnitBounds[] = {unit_bounds(kIntTenday), unit_bounds(kIntSemimonth), unit_bounds(kIntMonth),
                                      unit_bounds(kIntR445Mon), unit_bounds(kIntR454Mon), unit_bounds(kIntR544Mon)};
static_assert(kUnitBounds[2].lo == -4536 && kUnitBounds[2].hi == 216491);  // January 1582, December 20000
constexpr const UnitBounds& bounds_of(uint32_t unit) {
    switch (unit) {
        case kIntTenday: return kUnitBounds[0];
        case kIntSemimonth: return kUnitBounds[1];
        case kIntR445Mon: return kUnitBounds[3];
        case kIntR454Mon: return kUnitBounds[4];
        case kIntR544Mon: return kUnitBounds[5];
        default: return kUnitBounds[2];
    }
}

// Same position of a month-family interval measured in its own units (the
// reference zintsameref gives it), from the unit position of the value's
// day: the interval's starts n0 and n1 = n0 + 1 intervals away and its own
// are units of the same line, checked by position instead of being looked
// up. False where the general path would not give two valid starts.
bool month_same_position(const IntervalDesc* d, int64_t day, int64_t n0, int64_t n1, double value, double scale,
                         SamePosition& same) {
    const uint32_t kind = d->kind;
    const uint32_t unit = interval_detail::month_unit_kind(kind);
    const int64_t length = interval_detail::month_length(kind, d->multiplier < 1 ? 1 : d->multiplier);
    const int64_t h = interval_detail::month_unit_days(kind) * length;
    if (interval_detail::refused(n0, h) || interval_detail::refused(n1, h)) return false;
    const int64_t x = interval_detail::month_position(kind, day);
    const int64_t own = length == 1 ? x : length * interval_detail::div_length(x - d->shift, length) + d->shift;
    const int64_t p0 = own + n0 * length, p1 = own + n1 * length;
    const UnitBounds& b = bounds_of(unit);
    if (own < b.lo || p0 < b.lo || p1 < b.lo || p0 > b.hi || p1 > b.hi) return false;
    // The reference period holding the value, the one as far into the
    // target interval and the one after it (not past the target's end).
    const int64_t k = x - own;
    int64_t v0, target, after;
    if (unit == kIntMonth) {
        v0 = interval_detail::calendar_month_start(x);
        target = interval_detail::calendar_month_start(p0 + k);
        after = interval_detail::calendar_month_start(p0 + k + 1);
    } else if (const int pattern = interval_detail::retail_index(unit); pattern >= 0) {
        const interval_detail::RetailCycle& cycle = interval_detail::retail_cycle(pattern);
        v0 = interval_detail::retail_start(cycle, x);
        target = interval_detail::retail_start(cycle, p0 + k);
        after = interval_detail::retail_start(cycle, p0 + k + 1);
    } else {
        v0 = interval_detail::month_unit_start(unit, x);
        target = interval_detail::month_unit_start(unit, p0 + k);
        after = interval_detail::month_unit_start(unit, p0 + k + 1);
    }
    same.limit = static_cast<double>(after) * scale;
    same.candidate = static_cast<double>(target) * scale + (value - static_cast<double>(v0) * scale);
    if (!(same.candidate < same.limit)) {
        // The day before the limit.
        same.last = static_cast<double>(after - 1) * scale;
        if (scale != 1.0) same.last += time_of_day(value);
    }
    return true;
}

// Same position of a working-day interval measured in its own working days
// (the reference zintsameref gives it): the interval's starts and the
// reference's periods are working days of one week pattern, checked by
// position. False where the general path would not give valid starts.
bool weekday_same_position(const IntervalDesc* d, int64_t day, int64_t n0, int64_t n1, double value, double scale,
                           SamePosition& same) {
    const interval_detail::WorkWeek& week = interval_detail::work_week(*d);
    const int64_t m = d->multiplier < 1 ? 1 : d->multiplier;
    // A week whose count disagrees with its flags has no line to step on.
    if (week.count == 0 || week.count != d->working_days || interval_detail::refused(n0, m) || interval_detail::refused(n1, m)) return false;
    const int64_t x = week.position(day, week.count);
    const int64_t own = m == 1 ? x : d->shift + m * interval_detail::div_length(x - d->shift, m);  // first of the block
    const int64_t p0 = own + n0 * m, p1 = own + n1 * m;
    // Working days within the valid dates: positions from the first one on
    // or after the first valid date to the last one on or before the last.
    const int64_t lo = week.position(civil::kMinDate - 1, week.count) + 1;
    const int64_t hi = week.position(civil::kMaxDate, week.count);
    if (own < lo || p0 < lo || p1 < lo || p0 > hi || p1 > hi) return false;
    const int64_t k = x - own;
    const int64_t v0 = week.day_at(x), target = week.day_at(p0 + k), after = week.day_at(p0 + k + 1);
    same.limit = static_cast<double>(after) * scale;
    same.candidate = static_cast<double>(target) * scale + (value - static_cast<double>(v0) * scale);
    if (!(same.candidate < same.limit)) {
        // The working day before the limit is the target's own.
        same.last = static_cast<double>(target) * scale;
        if (scale != 1.0) same.last += time_of_day(value);
    }
    return true;
}

// Same position of a YEARV interval measured in ISO weeks (the reference
// zintsameref gives it): the starts are Mondays, and so are the weeks.
bool yearv_same_position(const IntervalDesc* d, int64_t day, int64_t n0, int64_t n1, double value, double scale,
                         SamePosition& same) {
    const int64_t m = d->multiplier < 1 ? 1 : d->multiplier;
    int64_t ys, ws;
    interval_detail::yearv_anchor(interval_detail::iso_year_week(day), m, d->shift, ys, ws);
    const int64_t y0 = ys + n0 * m, y1 = ys + n1 * m;
    if (!interval_detail::yearv_year_in_range(y0) || !interval_detail::yearv_year_in_range(y1)) return false;
    const int64_t own = interval_detail::iso_week_monday(ys, ws), s0 = interval_detail::iso_week_monday(y0, ws),
                  s1 = interval_detail::iso_week_monday(y1, ws);
    const int64_t k = interval_detail::floor_div_by<7>(day + 4) - interval_detail::floor_div_by<7>(own + 4);
    const int64_t v0 = own + 7 * k, target = s0 + 7 * k, after = target + 7;
    if (!civil::valid_date(own) || !civil::valid_date(s0) || !civil::valid_date(s1) || !civil::valid_date(after))
        return false;
    const int64_t limit = s1 < after ? s1 : after;
    same.limit = static_cast<double>(limit) * scale;
    same.candidate = static_cast<double>(target) * scale + (value - static_cast<double>(v0) * scale);
    if (!(same.candidate < same.limit)) {
        if (!civil::valid_date(limit - 1)) return false;
        same.last = static_cast<double>(limit - 1) * scale;
        if (scale != 1.0) same.last += time_of_day(value);
    }
    return true;
}

// The middle ("M") or end ("E") of a day kind's interval on days or
// datetimes, from one split of the value's day: the answer the general path
// gives, or false where the shortcut cannot vouch for it (a refused step, a
// start that is not a valid date, a value that is no valid day, or one a
// hair below a whole day, whose count and advance read different days).
bool middle_or_end_on_days(const IntervalDesc* d, double value, double n, char how, double& out) {
    if (!(std::fabs(n) <= 2147483647.0) || !(std::fabs(n + 1) <= 2147483647.0)) return false;
    int64_t day;
    if (!day_of_value(d, value, day)) return false;
    const int64_t k0 = interval_detail::floor_i64(n + 1e-12), k1 = interval_detail::floor_i64(n + 1 + 1e-12);
    const bool seconds = d->state == kStateSeconds;
    if (how == 'E') {
        const int64_t s1 = interval_detail::day_start(d, day, k1);
        if (!civil::valid_date(s1)) return false;
        const double next = seconds ? static_cast<double>(s1) * civil::kSecondsPerDayDouble : static_cast<double>(s1);
        if (end_out_of_range(d, next - 1)) return false;
        out = next - 1;
        return true;
    }
    // Both starts from one split of the day where they are a step apart.
    const interval_detail::StartPair s = k1 == k0 + 1 ? interval_detail::day_start_pair(d, day, k0)
                                           : interval_detail::StartPair{interval_detail::day_start(d, day, k0), interval_detail::day_start(d, day, k1)};
    if (!civil::valid_date(s.first) || !civil::valid_date(s.next)) return false;
    // The floor of the half-way point, in whole numbers (its parity varies
    // from interval to interval): an arithmetic shift is that floor.
    const int64_t unit = seconds ? civil::kSecondsPerDay : 1;
    out = static_cast<double>((s.first * unit - 1 + s.next * unit) >> 1);
    return true;
}

// Same position of a DAY, WEEK or WEEKV interval measured in days (the
// reference zintsameref gives it): the stepper's arithmetic on the day line
// with the reference's positions being the days themselves. False where
// the general path would not give valid starts.
bool day_line_same_position(const IntervalDesc* d, int64_t day, int64_t k0, int64_t k1, double value, double scale,
                            SamePosition& same) {
    const int64_t m = d->multiplier < 1 ? 1 : d->multiplier;
    const int64_t s = d->shift;
    const int64_t length = d->kind == kIntDay ? m : 7 * m;
    const int64_t a = d->kind == kIntDay ? s : d->kind == kIntWeek ? s - 5 : s - 4;
    if (interval_detail::refused(k0, length) || interval_detail::refused(k1, length)) return false;
    const int64_t own = length == 1 ? day : length * interval_detail::div_length(day - a, length) + a;
    const int64_t s0 = own + k0 * length, s1 = own + k1 * length;
    if (!civil::valid_date(own) || !civil::valid_date(s0) || !civil::valid_date(s1)) return false;
    int64_t v0 = own, target = s0, after = s1;
    if (!(d->kind == kIntDay && d->multiplier <= 1 && d->shift == 0)) {
        // Days into the interval: the value's day is its own day period.
        v0 = day;
        target = s0 + (day - own);
        after = target + 1;
        if (!civil::valid_date(target) || !civil::valid_date(after)) return false;
    }
    const double next = static_cast<double>(s1) * scale;
    const double after_position = static_cast<double>(after) * scale;
    same.limit = next < after_position ? next : after_position;
    same.candidate = static_cast<double>(target) * scale + (value - static_cast<double>(v0) * scale);
    if (!(same.candidate < same.limit)) {
        const int64_t last = (s1 < after ? s1 : after) - 1;
        if (!civil::valid_date(last)) return false;
        same.last = scale != 1.0 ? static_cast<double>(last) * civil::kSecondsPerDayDouble + time_of_day(value) : static_cast<double>(last);
    }
    return true;
}

// A reference of kind 0 is one to fill: it receives the reference that the
// same-position alignment names (zintsameref).
bool to_fill(const IntervalDesc* reference) { return reference != nullptr && reference->kind == 0; }

// True when a same-position shortcut measuring in `unit` answers for the
// reference: none, one to fill, or a plain `unit` in the interval's state
// (multiplier at most 1, no shift; for WEEKDAY the same working days and
// weekend).
bool unit_reference(const IntervalDesc* reference, const IntervalDesc& d, uint32_t unit) {
    if (reference == nullptr || to_fill(reference)) return true;
    if (reference->kind != unit || reference->state != d.state || reference->multiplier > 1 || reference->shift != 0)
        return false;
    return unit != kIntWeekday || (reference->working_days == d.working_days &&
                                   std::memcmp(reference->weekend, d.weekend, sizeof d.weekend) == 0);
}

// Same position of a day kind on days or datetimes from one split of the
// value's day: the answer the general path gives, and where the shortcut
// cannot vouch for that (a refused step, a start that is not a valid date,
// a value that is no valid day, or one a hair below a whole day, whose
// count and advance read different days) it returns false and the general
// path answers. The answer is left in *same: the candidate, and the last
// unit before the limit for when the candidate is not below it.
bool same_position_on_days(const IntervalDesc* d, double value, double n, IntervalDesc* reference,
                           SamePosition& same) {
    if (!(std::fabs(n) <= 2147483647.0) || !(std::fabs(n + 1) <= 2147483647.0)) return false;
    int64_t day;
    if (!day_of_value(d, value, day)) return false;
    const double scale = d->state == kStateSeconds ? civil::kSecondsPerDayDouble : 1.0;
    const int64_t k0 = interval_detail::floor_i64(n + 1e-12), k1 = interval_detail::floor_i64(n + 1 + 1e-12);
    // Each shortcut measures in its own unit and answers for a reference of
    // that unit only (or none, or one to fill), as the general path would.
    if (interval_detail::is_month_family(d->kind)) {
        // Measured in the interval's own units: by the unit line alone.
        if (unit_reference(reference, *d, interval_detail::month_unit_kind(d->kind))) {
            if (!month_same_position(d, day, k0, k1, value, scale, same)) return false;
            if (to_fill(reference)) zintsameref(d, reference);
            return true;
        }
    }
    if (d->kind == kIntYearV) {
        // Measured in ISO weeks.
        if (unit_reference(reference, *d, kIntWeekV)) {
            if (!yearv_same_position(d, day, k0, k1, value, scale, same)) return false;
            if (to_fill(reference)) zintsameref(d, reference);
            return true;
        }
    }
    if (d->kind == kIntDay || d->kind == kIntWeek || d->kind == kIntWeekV) {
        // Measured in days.
        if (unit_reference(reference, *d, kIntDay)) {
            if (!day_line_same_position(d, day, k0, k1, value, scale, same)) return false;
            if (to_fill(reference)) zintsameref(d, reference);
            return true;
        }
    }
    if (d->kind == kIntWeekday) {
        // Measured in the interval's own working days.
        if (unit_reference(reference, *d, kIntWeekday)) {
            if (!weekday_same_position(d, day, k0, k1, value, scale, same)) return false;
            if (to_fill(reference)) zintsameref(d, reference);
            return true;
        }
    }
    const interval_detail::DayStepper stepper(d, day);
    int64_t s0, s1;
    if (!stepper.start(k1, s1) || !stepper.start(k0, s0)) return false;
    const double next = static_cast<double>(s1) * scale;

    // Same position: k reference periods into the target interval, as
    // many as the value lies into its own, at the same offset.
    ReferenceLine line;
    const bool fill = to_fill(reference);
    if (reference == nullptr || fill) {
        if (!line.set_same(*d)) return false;
    } else if (!line.set(*reference, d->state)) {
        return false;
    }
    int64_t own;
    if (!stepper.start(0, own)) return false;
    // The reference period holding the value, the one as far into the
    // target interval, and the one after it.
    int64_t v0 = own, target = s0, after = s1;
    if (!line.periods_of(*d)) {
        int64_t x, x_own, x_start;
        if (line.month_family() && line.kind == interval_detail::month_unit_kind(d->kind) && interval_detail::is_month_family(d->kind)) {
            // The interval's starts open units of the reference.
            x = stepper.unit();
            x_own = stepper.unit_at(0);
            x_start = stepper.unit_at(k0);
        } else {
            x = line.position(day);
            x_own = line.position(own);
            x_start = line.position(s0);
        }
        const int64_t k = x - x_own;
        v0 = line.start(x);
        target = line.start(x_start + k);
        after = line.start(x_start + k + 1);
        if (!civil::valid_date(v0) || !civil::valid_date(target) || !civil::valid_date(after)) return false;
    }
    const double after_position = static_cast<double>(after) * scale;
    same.limit = next < after_position ? next : after_position;
    same.candidate = static_cast<double>(target) * scale + (value - static_cast<double>(v0) * scale);
    if (!(same.candidate < same.limit)) {
        // The last unit before the limit: the day before it, or the
        // working day before it for a working-day reference.
        const int64_t limit = s1 < after ? s1 : after;
        const int64_t last =
            line.kind == kIntWeekday ? line.week->day_at(line.week->position(limit, line.week->count) - 1) : limit - 1;
        if (!civil::valid_date(last)) return false;
        same.last = d->state == kStateSeconds ? static_cast<double>(last) * civil::kSecondsPerDayDouble + time_of_day(value)
                                              : static_cast<double>(last);
    }
    if (fill) zintsameref(d, reference);
    return true;
}

// The line of a time kind (seconds, minutes, hours) on datetimes around a
// value, in whole numbers: the interval holding the value is the q-th of
// the line, and its starts n0 and n1 intervals on are (q + n0) L - O and
// (q + n1) L - O. Set only where every start and every period of the
// kind's unit met on the way is a whole number below 2^50, so that the
// general path's arithmetic in doubles is exact and these integers give
// its answers bit for bit.
struct SubdayPlace {
    int64_t length = 0, offset = 0, unit = 0, m = 0, q = 0, n0 = 0, n1 = 0;

    bool set(const IntervalDesc* d, double value, double n) {
        if (d->state != kStateSeconds || !(std::fabs(value) <= 1e15)) return false;
        if (!(std::fabs(n) <= 2147483647.0) || !(std::fabs(n + 1) <= 2147483647.0)) return false;
        switch (d->kind) {
            case kIntSecond: unit = 1; break;
            case kIntMinute: unit = 60; break;
            case kIntHour: unit = 3600; break;
            default: return false;
        }
        const interval_detail::SubdayLine line(d);
        if (!(line.length < 0x1p51) || !(std::fabs(line.offset) < 0x1p51)) return false;
        m = d->multiplier < 1 ? 1 : d->multiplier;
        length = static_cast<int64_t>(line.length);
        offset = static_cast<int64_t>(line.offset);
        // The general path's quotient, as it divides.
        const double v = interval_detail::floor_exact(value + 1e-12);
        q = static_cast<int64_t>(interval_detail::floor_exact((v + line.offset) / line.length));
        n0 = interval_detail::floor_i64(n + 1e-12);
        n1 = interval_detail::floor_i64(n + 1 + 1e-12);
        constexpr int64_t kExact = int64_t{1} << 50;
        for (const int64_t k : {q - 1, q + n0, q + n0 + 1, q + n1}) {
            int64_t product;
            if (__builtin_mul_overflow(k < 0 ? -k : k, length, &product) || product >= kExact - offset) return false;
        }
        return true;
    }
    int64_t start(int64_t k) const { return (q + k) * length - offset; }
};

// The middle ("M") or end ("E") of a time kind's interval on datetimes: the
// general path's starts from one quotient. False where SubdayPlace is not set.
bool middle_or_end_in_seconds(const IntervalDesc* d, double value, double n, char how, double& out) {
    SubdayPlace p;
    if (!p.set(d, value, n)) return false;
    if (how == 'E') {
        out = static_cast<double>(p.start(p.n1) - 1);
        return true;
    }
    // The next start read from the start itself: the interval after it.
    const int64_t start = p.start(p.n0);
    out = static_cast<double>((2 * start - 1 + p.length) >> 1);
    return true;
}

// Same position of a time kind on datetimes measured in the kind's own
// unit (the reference zintsameref gives it): the starts are whole units,
// so the units' positions follow from the interval's quotient without
// dividing again. False where SubdayPlace is not set.
bool own_unit_position_in_seconds(const IntervalDesc* d, double value, double n, double& out) {
    SubdayPlace p;
    if (!p.set(d, value, n)) return false;
    const int64_t own = p.start(0);
    // Unit positions: of the interval's start, of the value, of the target start.
    const int64_t u_own = own / p.unit;  // exact: the starts are whole units
    int64_t u_value;
    const int64_t whole = interval_detail::floor_i64(value);
    switch (p.unit) {
        case 1: u_value = whole; break;
        case 60: u_value = interval_detail::floor_div_by<60>(whole); break;
        default: u_value = interval_detail::floor_div_by<3600>(whole); break;
    }
    const int64_t k = u_value - u_own;
    if (k > 2147483647 || k + 1 < -2147483647 || k < -2147483647 || k + 1 > 2147483647) return false;
    const int64_t u_start = u_own + p.n0 * p.m;
    const double v0 = static_cast<double>((u_own + k) * p.unit);
    const double target_period = static_cast<double>((u_start + k) * p.unit);
    const double after_position = static_cast<double>((u_start + k + 1) * p.unit);
    const double after_target = static_cast<double>(p.start(p.n1));
    const double limit = after_target < after_position ? after_target : after_position;
    const double candidate = target_period + (value - v0);
    out = candidate < limit ? candidate : limit - 1;
    return true;
}

// Same position for the time kinds (seconds, minutes, hours) on datetimes
// with a time-kind reference: the general path's counts and advances on the
// interval's and the reference's lines of seconds, without their checks,
// for values and steps where those checks pass. False otherwise.
bool same_position_in_seconds(const IntervalDesc* d, double value, double n, IntervalDesc* reference, double& out) {
    if (d->state != kStateSeconds || interval_detail::subday_unit(d->kind) == 0.0 || !(std::fabs(value) <= 1e15)) return false;
    if (!(std::fabs(n) <= 2147483647.0) || !(std::fabs(n + 1) <= 2147483647.0)) return false;
    const bool fill = reference == nullptr || reference->kind == 0;
    // What zintsameref gives a time kind: the kind itself, plain.
    if (!fill && (reference->state != kStateSeconds || interval_detail::subday_unit(reference->kind) == 0.0)) return false;
    const interval_detail::SubdayLine line(d), by = fill ? interval_detail::SubdayLine(d->kind) : interval_detail::SubdayLine(reference);
    // Each distinct quotient once: the interval's starts share the value's,
    // and a start is a whole second, which the advance reads as it is.
    const double v = interval_detail::floor_exact(value + 1e-12);
    const double q = interval_detail::floor_exact((v + line.offset) / line.length);
    const double own = (q + 0.0) * line.length - line.offset;
    const double start = (q + static_cast<double>(interval_detail::floor_i64(n + 1e-12))) * line.length - line.offset;
    const double after_target = (q + static_cast<double>(interval_detail::floor_i64(n + 1 + 1e-12))) * line.length - line.offset;
    if (interval_detail::floor_exact(own) != own || interval_detail::floor_exact(own + 1e-12) != own || interval_detail::floor_exact(start + 1e-12) != start) return false;
    const double q_own = interval_detail::floor_exact((own + by.offset) / by.length);
    const double k = interval_detail::floor_exact((interval_detail::floor_exact(value) + by.offset) / by.length) - q_own;
    if (!(std::fabs(k) <= 2147483647.0) || !(std::fabs(k + 1) <= 2147483647.0)) return false;
    const double q_start = interval_detail::floor_exact((start + by.offset) / by.length);
    const double v0 = (q_own + static_cast<double>(interval_detail::floor_i64(k + 1e-12))) * by.length - by.offset;
    const double target_period = (q_start + static_cast<double>(interval_detail::floor_i64(k + 1e-12))) * by.length - by.offset;
    const double after_position = (q_start + static_cast<double>(interval_detail::floor_i64(k + 1 + 1e-12))) * by.length - by.offset;
    for (const double x : {own, start, after_target, v0, target_period, after_position})
        if (is_not_finite(x)) return false;
    if (fill && reference != nullptr) *reference = interval_detail::standard_desc(d->kind, true);
    const double limit = after_target < after_position ? after_target : after_position;
    const double candidate = target_period + (value - v0);
    out = candidate < limit ? candidate : limit - 1;
    return true;
}

// Same position past the end of the target interval or of the reference
// period: the last unit of the reference before the limit, at the value's
// time of day.
double last_before(const IntervalDesc* d, const IntervalDesc* r, double value, double limit) {
    if (r->kind < kIntDay) return limit - 1;
    const bool seconds = d->state == kStateSeconds;
    const IntervalDesc back =
        r->kind == kIntWeekday ? interval_detail::weekday_like(*r, seconds) : interval_detail::standard_desc(kIntDay, seconds);
    const double last = zintnx2(&back, limit, -1);
    if (is_coded_missing(last)) return last;
    return seconds ? last + host::host_fn_timepart(value) : last;
}

}  // namespace

int32_t zintsameref(const IntervalDesc* d, IntervalDesc* ref) {
    if (d == nullptr || ref == nullptr) return 2;
    const bool dt = d->state == kStateSeconds;
    uint8_t kind;
    switch (d->kind) {
        case kIntNone: *ref = interval_detail::standard_desc(kIntNone, false); return 0;
        case kIntObs: *ref = interval_detail::standard_desc(kIntObs, false); return 0;
        case kIntSecond: case kIntMinute: case kIntHour: kind = d->kind; break;
        case kIntDay: case kIntWeek: case kIntWeekV: kind = kIntDay; break;
        case kIntWeekday: *ref = interval_detail::weekday_like(*d, dt); return 0;
        case kIntTenday: kind = kIntTenday; break;
        case kIntSemimonth: kind = kIntSemimonth; break;
        case kIntMonth: case kIntQtr: case kIntSemiyear: case kIntYear: kind = kIntMonth; break;
        case kIntR445Mon: case kIntR445Qtr: case kIntR445Yr: kind = kIntR445Mon; break;
        case kIntR454Mon: case kIntR454Qtr: case kIntR454Yr: kind = kIntR454Mon; break;
        case kIntR544Mon: case kIntR544Qtr: case kIntR544Yr: kind = kIntR544Mon; break;
        case kIntYearV: kind = kIntWeekV; break;
        case kIntCustom: {
            const int32_t n = d->name_length < 0 ? 0 : d->name_length > 21 ? 21 : d->name_length;
            zintparse(d->name, n, ref);
            // The custom interval without its multiplier and shift.
            const bool plain = d->multiplier == 1 && d->shift == 0;
            int32_t keep = n;
            while (keep > 0 && (d->name[keep - 1] == '.' ||
                                (plain ? d->name[keep - 1] == '1'
                                       : (host::g_host->char_class[static_cast<uint8_t>(d->name[keep - 1])] &
                                          kClassDigit) != 0))) {
                --keep;
            }
            if (keep > 0 && keep < n) {
                IntervalDesc prefix{};
                if (zintparse(d->name, keep, &prefix) == 0) *ref = prefix;
            }
            return 0;
        }
        default: std::memset(ref, 0, sizeof *ref); return 2;
    }
    *ref = interval_detail::standard_desc(kind, dt);
    return 0;
}

double zintnxa(const IntervalDesc* d, double value, double n, const char* alignment, IntervalDesc* reference) {
    if (is_not_finite(n)) return missing_value();
    if (d == nullptr) return missing_value();
    const char how = letter_of(alignment);
    const bool custom = d->kind == kIntCustom;

    // Day kinds: the starts come from one split of the value's day (the
    // general path below splits it once per advance).
    if ((how == 'M' || how == 'E') && interval_detail::is_day_kind(d->kind)) {
        double out;
        if (middle_or_end_on_days(d, value, n, how, out)) return out;
    }
    if (how == 'S' && interval_detail::is_day_kind(d->kind) && !is_coded_missing(value)) {
        SamePosition same{};
        if (same_position_on_days(d, value, n, reference, same))
            return same.candidate < same.limit ? same.candidate : same.last;
    }
    if (how == 'S' && d->kind < kIntDay && !is_coded_missing(value)) {
        double out;
        if (reference == nullptr || reference->kind == 0) {
            if (own_unit_position_in_seconds(d, value, n, out)) {
                if (reference != nullptr) *reference = interval_detail::standard_desc(d->kind, true);
                return out;
            }
        }
        if (same_position_in_seconds(d, value, n, reference, out)) return out;
    }
    if ((how == 'M' || how == 'E') && d->kind < kIntDay && !is_coded_missing(value)) {
        double out;
        if (middle_or_end_in_seconds(d, value, n, how, out)) return out;
    }

    const double start = zintnx2(d, value, n);
    if (is_coded_missing(start)) {
        if (custom && how == 'M' && interval_detail::bits_of(start) == interval_detail::kMissingMBits) return missing_value();
        if (how != 'E') return start;
    }
    switch (how) {
        case 'E': {
            if (custom) return custom_end(d, value, n);
            const double next = zintnx2(d, value, n + 1);
            if (is_coded_missing(next)) return next;
            // The day before the first valid day is no end.
            if (end_out_of_range(d, next - 1)) return missing_value();
            return next - 1;
        }
        case 'M': {
            if (custom) {
                const double end = custom_end(d, value, n);
                if (is_coded_missing(end)) return end;
                return interval_detail::floor_exact((start + end) * 0.5);
            }
            const double next = zintnx2(d, start, 1);
            if (is_coded_missing(next)) return next;
            return interval_detail::floor_exact((start - 1 + next) * 0.5);
        }
        case 'S': break;
        default: return start;
    }
    if (custom) return start;

    // Same position: as many reference periods into the target interval as
    // the value lies into its own, at the same offset.
    IntervalDesc own_ref{};
    const IntervalDesc* r = reference;
    if (r == nullptr || r->kind == 0) {
        IntervalDesc* fill = reference != nullptr ? reference : &own_ref;
        if (zintsameref(d, fill) != 0) return missing_value();
        r = fill;
    }
    const double own = zintnx2(d, value, 0);
    if (is_coded_missing(own)) return missing_value();
    const double k = zintck2(r, own, value);
    if (is_coded_missing(k)) return missing_value();
    const double v0 = zintnx2(r, own, k);
    const double after_target = zintnx2(d, value, n + 1);
    const double after_position = zintnx2(r, start, k + 1);
    const double target_period = zintnx2(r, start, k);
    if (is_coded_missing(v0) || is_coded_missing(after_target) || is_coded_missing(after_position) || is_coded_missing(target_period))
        return missing_value();
    const double limit = after_target < after_position ? after_target : after_position;
    const double candidate = target_period + (value - v0);
    if (candidate < limit) return candidate;
    return last_before(d, r, value, limit);
}

void zintnxa_axis(const IntervalDesc* d, double value, double first, int64_t count, const char* alignment,
                  IntervalDesc* reference, double* out) {
    if (out == nullptr || count <= 0) return;
    const char how = letter_of(alignment);
    if (d != nullptr && d->kind == kIntCustom && how != 'E' && how != 'M' && how != 'S') {
        interval_detail::custom_begins(d, value, first, count, out);
        return;
    }
    int64_t day = 0;
    const bool stepped = d != nullptr && how != 'S' && interval_detail::is_day_kind(d->kind) && !is_not_finite(value) &&
                         interval_detail::day_of(d->state, value + 1e-12, day);
    if (!stepped) {
        // Same position, other kinds and values that cannot be placed: value
        // by value, with the reference settled once.
        IntervalDesc own_ref{};
        IntervalDesc* r = reference != nullptr ? reference : &own_ref;
        if (how == 'S' && d != nullptr && r->kind == 0) zintsameref(d, r);
        for (int64_t j = 0; j < count; ++j) out[j] = zintnxa(d, value, first + static_cast<double>(j), alignment, r);
        return;
    }
    const interval_detail::DayStepper stepper(d, day);
    const double scale = d->state == kStateSeconds ? civil::kSecondsPerDayDouble : 1.0;
    // The start n intervals away, exactly as the single-value advance gives it.
    auto start_at = [&](double n) {
        if (is_not_finite(n) || std::fabs(n) > 2147483647.0) return missing_value();
        int64_t t;
        if (!stepper.start(interval_detail::floor_i64(n + 1e-12), t)) return missing_value();
        return static_cast<double>(t) * scale;
    };
    const bool next_refused = stepper.refuses(1);
    for (int64_t j = 0; j < count; ++j) {
        const double n = first + static_cast<double>(j);
        if (is_not_finite(n)) {
            out[j] = missing_value();
            continue;
        }
        if (how == 'E') {
            const double next = start_at(n + 1);
            out[j] = is_coded_missing(next) ? next : end_out_of_range(d, next - 1) ? missing_value() : next - 1;
            continue;
        }
        const double start = start_at(n);
        if (how == 'B' || is_coded_missing(start)) {
            out[j] = start;
            continue;
        }
        // Middle: the next start is the one after the target interval.
        const double next = next_refused ? missing_value() : start_at(interval_detail::floor_exact(n + 1e-12) + 1);
        out[j] = is_coded_missing(next) ? next : interval_detail::floor_exact((start - 1 + next) * 0.5);
    }
}

}  // namespace qor
