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

    // The position does not exist in the target interval: the last unit
    // before the limit.
    if (r->kind < kIntDay) return limit - 1;
    const bool seconds = d->state == kStateSeconds;
    const IntervalDesc back =
        r->kind == kIntWeekday ? intv::weekday_like(*r, seconds) : intv::standard_desc(kIntDay, seconds);
    const double last = zintnx2(&back, limit, -1);
    if (is_coded_missing(last)) return last;
    return seconds ? last + host::host_fn_timepart(value) : last;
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
