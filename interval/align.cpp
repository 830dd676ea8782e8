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
    return intv::with_custom(d, [&](IntervalSpec* spec) { return zintcus_nx_end(spec, value, n); });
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
bool day_of_value(const IntervalDesc* d, double value, int64_t& day) {
    int64_t by_count;
    return intv::day_of(d->state, value + 1e-12, day) && intv::day_of(d->state, value, by_count) && by_count == day;
}

// A reference interval as a line of units: the position of a day and the
// day that opens a position, which are what counting and advancing by it
// give. Only references without multiplier or shift, of the kinds the
// same-position alignment names, and in the interval's own state.
struct ReferenceLine {
    uint32_t kind = 0;
    const intv::WorkWeek* week = nullptr;
    const intv::RetailCycle* cycle = nullptr;

    bool set(uint32_t k, const uint8_t weekend[7], int32_t working_days) {
        kind = k;
        switch (k) {
            case kIntDay: case kIntWeekV: case kIntTenday: case kIntSemimonth: case kIntMonth: return true;
            case kIntR445Mon: case kIntR454Mon: case kIntR544Mon:
                cycle = &intv::retail_cycle(intv::retail_index(k));
                return true;
            case kIntWeekday:
                // A working week whose count disagrees with its flags has no
                // line to step on.
                week = &intv::work_week(weekend);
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
            default: return set(intv::month_unit_kind(d.kind), d.weekend, 0);
        }
    }
    bool month_family() const { return kind != kIntDay && kind != kIntWeekV && kind != kIntWeekday; }
    int64_t position(int64_t day) const {
        switch (kind) {
            case kIntDay: return day;
            case kIntWeekV: return intv::floor_div_by<7>(day + 4);
            case kIntWeekday: return week->position(day, week->count);
            default: return intv::month_position(kind, day);
        }
    }
    // p within a few hundred million units of 1960.
    int64_t start(int64_t p) const {
        switch (kind) {
            case kIntDay: return p;
            case kIntWeekV: return 7 * p - 4;
            case kIntWeekday: return week->day_at(p);
            case kIntMonth: return intv::calendar_month_start(p);
            case kIntR445Mon: case kIntR454Mon: case kIntR544Mon: return intv::retail_start(*cycle, p);
            default: return intv::month_unit_start(kind, p);
        }
    }
    // Whether the periods of the line are those of d.
    bool periods_of(const IntervalDesc& d) const {
        if (d.multiplier > 1 || d.shift != 0 || d.kind != kind) return false;
        return kind != kIntWeekday || week == &intv::work_week(d.weekend);
    }
};

// The same-position answer: the candidate, and the answer when the
// candidate is not below the limit (the target has no such position).
struct SamePosition {
    double candidate, limit, last;
};

// Alignment of a day kind on days or datetimes from one split of the value's
// day: each answer is the one the general path gives, and where the
// shortcut cannot vouch for that (a refused step, a start that is not a
// valid date, a value that is no valid day, or one a hair below a whole
// day, whose count and advance read different days) it returns false and
// the general path answers. For "S", *same is set instead of *out when the
// position may lie past the target's limit.
bool align_on_days(const IntervalDesc* d, double value, double n, char how, IntervalDesc* reference, double& out,
                   SamePosition& same) {
    if (!(std::fabs(n) <= 2147483647.0) || !(std::fabs(n + 1) <= 2147483647.0)) return false;
    int64_t day;
    if (!day_of_value(d, value, day)) return false;
    const intv::DayStepper stepper(d, day);
    const double scale = d->state == kStateSeconds ? 86400.0 : 1.0;
    int64_t s0, s1;
    const int64_t k0 = intv::floor_i64(n + 1e-12);
    if (!stepper.start(intv::floor_i64(n + 1 + 1e-12), s1)) return false;
    if (how == 'E') {
        const double next = static_cast<double>(s1) * scale;
        if (end_out_of_range(d, next - 1)) return false;
        out = next - 1;
        return true;
    }
    if (!stepper.start(k0, s0)) return false;
    const double start = static_cast<double>(s0) * scale, next = static_cast<double>(s1) * scale;
    if (how == 'M') {
        out = std::floor((start - 1 + next) * 0.5);
        return true;
    }

    // Same position: k reference periods into the target interval, as
    // many as the value lies into its own, at the same offset.
    ReferenceLine line;
    const bool fill = reference != nullptr && reference->kind == 0;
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
        if (line.month_family() && line.kind == intv::month_unit_kind(d->kind) && intv::is_month_family(d->kind)) {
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
        same.last = d->state == kStateSeconds ? static_cast<double>(last) * 86400.0 + host::host_fn_timepart(value)
                                              : static_cast<double>(last);
    }
    if (fill) zintsameref(d, reference);
    return true;
}

// Same position for the time kinds (seconds, minutes, hours) on datetimes
// with a time-kind reference: the general path's counts and advances on the
// interval's and the reference's lines of seconds, without their checks,
// for values and steps where those checks pass. False otherwise.
bool same_position_in_seconds(const IntervalDesc* d, double value, double n, IntervalDesc* reference, double& out) {
    if (d->state != kStateSeconds || intv::subday_unit(d->kind) == 0.0 || !(std::fabs(value) <= 1e15)) return false;
    if (!(std::fabs(n) <= 2147483647.0) || !(std::fabs(n + 1) <= 2147483647.0)) return false;
    const bool fill = reference == nullptr || reference->kind == 0;
    // What zintsameref gives a time kind: the kind itself, plain.
    if (!fill && (reference->state != kStateSeconds || intv::subday_unit(reference->kind) == 0.0)) return false;
    const intv::SubdayLine line(d), by = fill ? intv::SubdayLine(d->kind) : intv::SubdayLine(reference);
    const double v = std::floor(value + 1e-12);
    const double own = line.start(v, 0);
    const double start = line.start(v, static_cast<double>(intv::floor_i64(n + 1e-12)));
    const double after_target = line.start(v, static_cast<double>(intv::floor_i64(n + 1 + 1e-12)));
    const double k = by.count(std::floor(own), std::floor(value));
    if (!(std::fabs(k) <= 2147483647.0) || !(std::fabs(k + 1) <= 2147483647.0)) return false;
    const double v0 = by.start(std::floor(own + 1e-12), static_cast<double>(intv::floor_i64(k + 1e-12)));
    const double from = std::floor(start + 1e-12);
    const double target_period = by.start(from, static_cast<double>(intv::floor_i64(k + 1e-12)));
    const double after_position = by.start(from, static_cast<double>(intv::floor_i64(k + 1 + 1e-12)));
    for (const double x : {own, start, after_target, v0, target_period, after_position})
        if (is_not_finite(x)) return false;
    if (fill && reference != nullptr) *reference = intv::standard_desc(d->kind, true);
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
        r->kind == kIntWeekday ? intv::weekday_like(*r, seconds) : intv::standard_desc(kIntDay, seconds);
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
        case kIntNone: *ref = intv::standard_desc(kIntNone, false); return 0;
        case kIntObs: *ref = intv::standard_desc(kIntObs, false); return 0;
        case kIntSecond: case kIntMinute: case kIntHour: kind = d->kind; break;
        case kIntDay: case kIntWeek: case kIntWeekV: kind = kIntDay; break;
        case kIntWeekday: *ref = intv::weekday_like(*d, dt); return 0;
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
    *ref = intv::standard_desc(kind, dt);
    return 0;
}

double zintnxa(const IntervalDesc* d, double value, double n, const char* alignment, IntervalDesc* reference) {
    if (is_not_finite(n)) return missing_value();
    if (d == nullptr) return missing_value();
    const char how = letter_of(alignment);
    const bool custom = d->kind == kIntCustom;

    // Day kinds: the starts come from one split of the value's day (the
    // general path below splits it once per advance).
    if (!custom && how != 'B' && intv::is_day_kind(d->kind) && !is_coded_missing(value)) {
        double out;
        SamePosition same{};
        if (align_on_days(d, value, n, how, reference, out, same)) {
            if (how != 'S') return out;
            return same.candidate < same.limit ? same.candidate : same.last;
        }
    }
    if (how == 'S' && d->kind < kIntDay && !is_coded_missing(value)) {
        double out;
        if (same_position_in_seconds(d, value, n, reference, out)) return out;
    }

    const double start = zintnx2(d, value, n);
    if (is_coded_missing(start)) {
        if (custom && how == 'M' && intv::bits_of(start) == intv::kMissingMBits) return missing_value();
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
                return std::floor((start + end) * 0.5);
            }
            const double next = zintnx2(d, start, 1);
            if (is_coded_missing(next)) return next;
            return std::floor((start - 1 + next) * 0.5);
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
    int64_t day = 0;
    const bool stepped = d != nullptr && how != 'S' && intv::is_day_kind(d->kind) && !is_not_finite(value) &&
                         intv::day_of(d->state, value + 1e-12, day);
    if (!stepped) {
        // Same position, other kinds and values that cannot be placed: value
        // by value, with the reference settled once.
        IntervalDesc own_ref{};
        IntervalDesc* r = reference != nullptr ? reference : &own_ref;
        if (how == 'S' && d != nullptr && r->kind == 0) zintsameref(d, r);
        for (int64_t j = 0; j < count; ++j) out[j] = zintnxa(d, value, first + static_cast<double>(j), alignment, r);
        return;
    }
    const intv::DayStepper stepper(d, day);
    const double scale = d->state == kStateSeconds ? 86400.0 : 1.0;
    // The start n intervals away, exactly as the single-value advance gives it.
    auto start_at = [&](double n) {
        if (is_not_finite(n) || std::fabs(n) > 2147483647.0) return missing_value();
        int64_t t;
        if (!stepper.start(intv::floor_i64(n + 1e-12), t)) return missing_value();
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
        const double next = next_refused ? missing_value() : start_at(std::floor(n + 1e-12) + 1);
        out[j] = is_coded_missing(next) ? next : std::floor((start - 1 + next) * 0.5);
    }
}

}  // namespace qor
