// Timing values on the time axis: the index of one value, its repetitions
// over a PERIOD interval, and the stepping over holes of custom intervals.
#include "eval/timing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>

#include "eval/dates.h"
#include "eval/timing_internal.h"
#include "events/services.h"
#include "host/civil.h"
#include "host/convert.h"
#include "host/memsize.h"
#include "host/missing.h"
#include "interval/custom.h"
#include "series/idx.h"

namespace qor::eval {

namespace detail {

namespace {

thread_local const events::EventDef* t_listing_def = nullptr;
thread_local const events::EventKeyItem* t_listing_key = nullptr;

std::string trimmed(const char* text, int64_t length) {
    int64_t n = std::max<int64_t>(length, 0);
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

void require_memory(int64_t bytes, const IntervalDesc* period) {
    if (bytes <= int64_t{host::host_mem_available()}) return;
    std::string what;
    if (period != nullptr) {
        what = "the repetitions over PERIOD=" +
               trimmed(period->name, std::clamp<int64_t>(period->name_length, 0, sizeof period->name)) +
               " of a timing value";
    } else {
        what = "the occurrences of ";
        what += t_listing_key != nullptr
                    ? "key " + trimmed(t_listing_key->name, std::clamp<int64_t>(t_listing_key->length, 0, events::kNameMax))
                    : std::string("a key name");
    }
    if (t_listing_def != nullptr)
        what += " of definition " + trimmed(t_listing_def->name, std::clamp<int64_t>(t_listing_def->name_length, 0, events::kNameMax));
    host::memsize_reached(what, bytes);
    host::step_exit(events::kRcShortage, events::kExitAbort);
}

bool is_marker(double v, char letter) {
    return std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(MissingValue::letter(letter));
}

CustomSpec::CustomSpec(const IntervalDesc& desc) { spec.desc = desc; }
CustomSpec::~CustomSpec() {
    if (spec.custom != nullptr) zintcus_release(spec.custom);
}

double* alloc_doubles(MemPool* pool, int64_t n) {
    const int64_t bytes = n * static_cast<int64_t>(sizeof(double));
    auto* block = static_cast<double*>(zevt_timing_alloc(pool, bytes));
    events::require(block);
    return block;
}

}  // namespace detail

using detail::is_marker;

ListingFor::ListingFor(const events::EventDef* def, const events::EventKeyItem* key)
    : saved_def_(detail::t_listing_def), saved_key_(detail::t_listing_key) {
    detail::t_listing_def = def;
    detail::t_listing_key = key;
}

ListingFor::~ListingFor() {
    detail::t_listing_def = saved_def_;
    detail::t_listing_key = saved_key_;
}

namespace detail {

int32_t axis_span(const SeriesAxis& axis, SpanEnd& s, SpanEnd& e) {
    const IntervalDesc& a = axis.interval.desc;
    const double start = zevt_axis_start(axis);
    if (is_not_finite(start)) return kEvalNoSpan;
    s.value = zintnxa(&a, start, 0, "B", nullptr);
    if (is_not_finite(s.value)) {
        if (a.kind == kIntCustom && is_marker(s.value, 'M')) {
            s.value = zintnxa(&a, s.value, 1, "B", nullptr);
            s.frozen = true;
        }
        if (is_not_finite(s.value)) return kEvalNoSpan;
    }
    e.value = zintnxa(&a, s.value, static_cast<double>(axis.points - 1), "E", nullptr);
    if (is_not_finite(e.value)) {
        if (a.kind == kIntCustom && is_marker(e.value, 'I')) {
            e.value = zintnxa(&a, e.value, -1, "E", nullptr);
            e.frozen = true;
        }
        if (is_not_finite(e.value)) return kEvalNoSpan;
    }
    return 0;
}

}  // namespace detail

double zevt_axis_start(const SeriesAxis& axis) {
    if (!is_coded_missing(axis.first_value) && !is_not_finite(axis.first_value)) return axis.first_value;
    if (axis.values == nullptr || axis.points < 1) return missing_value();
    const double v = axis.values[0];
    return is_not_finite(v) ? missing_value() : v;
}

bool zevt_axis_is_obs(const SeriesAxis& axis) { return axis.interval.desc.state == kStateObs; }

int64_t zevt_timing_index(double value, int32_t kind, const SeriesAxis& axis, int64_t* raw) {
    if (raw != nullptr) *raw = 0;
    int64_t r = 0;
    if (kind == events::kTimingObs) {
        ConvertStatus cs;
        const int64_t n = trunc_i64(value, &cs);
        if (cs != ConvertStatus::kOk || n == std::numeric_limits<int64_t>::min()) return kIndexUnmappable;
        r = n - 1;
    } else if (kind == events::kTimingDate || kind == events::kTimingDatetime || kind == 0) {
        const IntervalDesc& a = axis.interval.desc;
        double v = value;
        if (kind != events::kTimingDatetime && a.state == kStateSeconds) v = value * civil::kSecondsPerDayDouble;
        else if (kind == events::kTimingDatetime && a.state == kStateDays) v = std::floor(value / civil::kSecondsPerDayDouble);
        const double start = zevt_axis_start(axis);
        if (is_not_finite(start)) return kIndexNoStart;
        const int32_t st = zintidx64(&a, "B", &v, 1, start, 0, &r, nullptr, nullptr, nullptr);
        if (st < 0) {
            if (raw != nullptr) *raw = r;
            return kIndexUnmappable;
        }
    } else {
        return kIndexUnmappable;
    }
    if (raw != nullptr) *raw = r;
    if (r < 0) return kIndexBefore;
    if (r >= axis.points) return kIndexAfter;
    return r;
}

namespace {

using detail::SpanEnd;

// Repetition positions worked out on this thread.
thread_local int64_t t_positions_made = 0;

// A "Begin" (start) or "End" (end) step of a span's end by n intervals of
// d, with the custom-interval rules. 0 or a status.
int32_t step_end(const IntervalDesc& d, SpanEnd& e, double n, bool start) {
    if (e.frozen) return 0;
    const char* align = start ? "B" : "E";
    const double r = zintnxa(&d, e.value, n, align, nullptr);
    if (!is_coded_missing(r) && !is_not_finite(r)) {
        e.value = r;
        return 0;
    }
    if (d.kind != kIntCustom) return kEvalNoSpan;
    if (start && is_marker(r, 'M')) {
        e.value = zintnxa(&d, r, 1, "B", nullptr);
        e.frozen = true;
        return is_not_finite(e.value) ? kEvalNoSpan : 0;
    }
    if (!start && is_marker(r, 'I')) {
        e.value = zintnxa(&d, r, -1, "E", nullptr);
        e.frozen = true;
        return is_not_finite(e.value) ? kEvalNoSpan : 0;
    }
    double value = e.value, steps = n;
    const int32_t st = zevt_timing_align(d, align, 1, start ? 'N' : 'P', &value, &steps);
    if (st != 0) return st;
    e.value = value;
    return 0;
}

bool is_period_pass(int32_t kind) { return kind == events::kTimingDate || kind == 0; }

// One placing of a timing value's repetitions over a PERIOD interval: the
// call's arguments, the span in which a repetition can still reach the axis
// (s0 to s1) and the value and its kind in the units of the PERIOD (v, k).
struct PeriodPlacing {
    PeriodPlacing(double value_, const SeriesAxis& axis_, const IntervalDesc& period_,
                  const events::EventShapeParams& params_, int32_t kind)
        : value(value_), axis(axis_), period(period_), params(params_), a(axis_.interval.desc),
          obs_axis(zevt_axis_is_obs(axis_)), custom(period_.kind == kIntCustom), k(kind), v(value_), cp(period_) {}

    double value;
    const SeriesAxis& axis;
    const IntervalDesc& period;
    const events::EventShapeParams& params;
    const IntervalDesc& a;
    const bool obs_axis;
    const bool custom;
    int32_t k;
    double v;
    detail::CustomSpec cp;
    SpanEnd s0{0}, s1{0};

    // A value that can be placed at all: 0 or a status.
    int32_t check() {
        if (obs_axis) {
            if (period.kind != kIntObs) return kEvalNoOccurrence;
            if (k != events::kTimingObs) return kEvalCannotPlace;
        }
        if (is_not_finite(value)) return kEvalCannotPlace;
        if (custom) {
            const double where = zintcus_find(&cp.spec, value, nullptr, nullptr, nullptr, nullptr);
            if (is_marker(where, 'H')) return kEvalCannotPlace;
        }
        return 0;
    }

    // The span in which a repetition can still reach the axis: 0 or a status.
    int32_t span() {
        const int64_t before = params.before, after = params.after, shift = params.shift;
        if (obs_axis) {
            s0.value = static_cast<double>(1 - (after != 0 ? after - 1 : 0) - shift);
            s1.value = static_cast<double>(axis.points + (before != 0 ? before - 1 : 0) - shift);
            return 0;
        }
        if (const int32_t st = detail::axis_span(axis, s0, s1); st != 0) return st;
        IntervalDesc d = params.pulse.kind > kIntObs ? params.pulse : a;
        bool scaled = false;
        // A custom interval of days counts on days whatever its state says:
        // on a seconds axis the span is stepped on its days.
        const bool custom_days = d.kind == kIntCustom && d.state == kStateDays && a.state == kStateSeconds;
        if (d.state == kStateDays && a.state == kStateSeconds && d.kind != kIntCustom) d.state = kStateSeconds;
        else if (d.state == kStateSeconds && a.state == kStateDays) scaled = true;
        if (scaled) {
            s0.value *= civil::kSecondsPerDayDouble;
            s1.value *= civil::kSecondsPerDayDouble;
        }
        if (custom_days) {
            s0.value = std::floor(s0.value / civil::kSecondsPerDayDouble);
            s1.value = std::floor(s1.value / civil::kSecondsPerDayDouble);
        }
        const int32_t st =
            detail::widen_span(params, [&](double n, bool start) { return step_end(d, start ? s0 : s1, n, start); });
        if (st != 0) return st;
        if (scaled) {
            s0.value = std::floor(s0.value / civil::kSecondsPerDayDouble);
            s1.value = std::floor(s1.value / civil::kSecondsPerDayDouble);
        }
        if (custom_days) {
            s0.value *= civil::kSecondsPerDayDouble;
            s1.value = s1.value * civil::kSecondsPerDayDouble + (civil::kSecondsPerDayDouble - 1);
        }
        return 0;
    }

    // The span and the value into the units of the PERIOD: 0 or a status.
    int32_t into_period_units() {
        if (period.kind == kIntObs && !obs_axis) {
            const int32_t as = a.state == kStateSeconds ? events::kTimingDatetime : events::kTimingDate;
            for (SpanEnd* e : {&s0, &s1}) {
                int64_t raw = 0;
                if (zevt_timing_index(e->value, as, axis, &raw) == kIndexUnmappable) return kEvalCannotPlace;
                e->value = static_cast<double>(raw) + 1.0;
            }
            if (k != events::kTimingObs) {
                int64_t raw = 0;
                if (zevt_timing_index(v, k, axis, &raw) == kIndexUnmappable) return kEvalCannotPlace;
                v = static_cast<double>(raw) + 1.0;
                k = events::kTimingObs;
            }
        } else if (!obs_axis) {
            if (k == events::kTimingObs) {
                v = zintnxa(&a, zevt_axis_start(axis), v - 1.0, "B", nullptr);
                k = a.state == kStateSeconds ? events::kTimingDatetime : events::kTimingDate;
            }
            if (period.state == kStateSeconds) {
                if (a.state == kStateDays) {
                    // The span's last day ends at its last second: repetitions
                    // inside that day still fall on the axis.
                    s0.value *= civil::kSecondsPerDayDouble;
                    s1.value = s1.value * civil::kSecondsPerDayDouble + (civil::kSecondsPerDayDouble - 1);
                }
                if (is_period_pass(k)) {
                    v *= civil::kSecondsPerDayDouble;
                    k = events::kTimingDatetime;
                }
            } else if (period.state == kStateDays) {
                if (a.state == kStateSeconds) {
                    s0.value = std::floor(s0.value / civil::kSecondsPerDayDouble);
                    s1.value = std::floor(s1.value / civil::kSecondsPerDayDouble);
                }
                if (k == events::kTimingDatetime) {
                    v = std::floor(v / civil::kSecondsPerDayDouble);
                    k = events::kTimingDate;
                }
            }
        }
        return 0;
    }

    // A custom PERIOD: the value off its holes and the span on its rows.
    int32_t onto_custom_rows() {
        if (is_not_finite(v) || is_marker(zintcus_find(&cp.spec, v, nullptr, nullptr, nullptr, nullptr), 'H'))
            v = value;
        if (is_not_finite(s0.value) || is_not_finite(s1.value)) return kEvalCannotPlace;
        int32_t st = step_end(period, s0, 0, true);
        if (st == 0) st = step_end(period, s1, 0, false);
        return st;
    }

    // The first and last repetitions, counted from the value in PERIOD
    // intervals: false when they cannot be placed (*status set).
    bool bounds(int64_t* first, int64_t* last, int32_t* status) {
        ConvertStatus c0, c1;
        const int64_t lo = trunc_i64(zintck2(&period, v, s0.value), &c0);
        const int64_t hi = trunc_i64(zintck2(&period, v, s1.value), &c1);
        // A count that cannot be formed, a span whose end lies before its start,
        // or more repetitions than one 32-bit step count can name: no placement.
        if (c0 != ConvertStatus::kOk || c1 != ConvertStatus::kOk || hi < lo || lo < INT32_MIN || hi > INT32_MAX ||
            hi - lo >= INT32_MAX) {
            *status = kEvalCannotPlace;
            return false;
        }
        *first = lo;
        *last = hi;
        return true;
    }

    // The repetitions: every PERIOD interval from s0's to s1's.
    double* repetitions(int64_t* count, int32_t* kind, MemPool* pool, int32_t* status) {
        int64_t lo = 0, hi = 0;
        if (!bounds(&lo, &hi, status)) return nullptr;
        // The repetitions are held in memory at once: more than the step's
        // memory can hold is a shortage of the step, said before any is made.
        const int64_t repetitions = hi - lo + 1;
        detail::require_memory(repetitions * static_cast<int64_t>(sizeof(double)), &period);
        // The kind goes out with the repetitions only: on every failure above
        // the caller keeps the value with its own kind.
        *kind = k;
        // Every position at once (the value is split once), then the ones in
        // the span kept in place.
        double* out = detail::alloc_doubles(pool, hi - lo + 1);
        zintnxa_axis(&period, v, static_cast<double>(lo), hi - lo + 1, "S", nullptr, out);
        t_positions_made += hi - lo + 1;
        int64_t taken = 0;
        for (int64_t i = 0; i <= hi - lo; ++i) {
            const double y = out[i];
            if (is_not_finite(y) || y < s0.value || y > s1.value) continue;
            out[taken++] = y;
        }
        *count = taken;
        return out;
    }
};

}  // namespace

double* zevt_timing_period_dates(double value, const SeriesAxis& axis, const IntervalDesc& period,
                                 const events::EventShapeParams& params, int64_t* count, int32_t* kind,
                                 MemPool* pool, int32_t* status) {
    *count = 0;
    *status = 0;
    if (pool == nullptr) {
        *status = kEvalNoPool;
        return nullptr;
    }
    const IntervalDesc& a = axis.interval.desc;
    if (a.kind == kIntNone) {
        *status = kEvalAxisNone;
        return nullptr;
    }
    if (period.kind == kIntNone) {
        *status = kEvalPeriodNone;
        return nullptr;
    }
    PeriodPlacing x(value, axis, period, params, *kind);
    int32_t st = x.check();
    if (st == 0) st = x.span();
    if (st == 0) st = x.into_period_units();
    if (st == 0 && x.custom) st = x.onto_custom_rows();
    if (st != 0) {
        *status = st;
        return nullptr;
    }
    return x.repetitions(count, kind, pool, status);
}

int64_t zevt_timing_positions_made() { return t_positions_made; }

double PeriodRepetitions::at(int64_t j) const {
    ++t_positions_made;
    IntervalDesc r = reference;
    const double y = zintnxa(&period, value, static_cast<double>(j), "S", &r);
    if (is_not_finite(y) || y < span_first || y > span_last) return missing_value();
    return y;
}

bool zevt_timing_period_plan(double value, const SeriesAxis& axis, const IntervalDesc& period,
                             const events::EventShapeParams& params, int32_t kind, PeriodRepetitions* out,
                             int32_t* status) {
    *status = 0;
    const IntervalDesc& a = axis.interval.desc;
    // A custom PERIOD or axis is listed: its holes and table edges are
    // worked out repetition by repetition.
    if (period.kind == kIntCustom || a.kind == kIntCustom) return false;
    if (a.kind == kIntNone) {
        *status = kEvalAxisNone;
        return false;
    }
    if (period.kind == kIntNone) {
        *status = kEvalPeriodNone;
        return false;
    }
    PeriodPlacing x(value, axis, period, params, kind);
    int32_t st = x.check();
    if (st == 0) st = x.span();
    if (st == 0) st = x.into_period_units();
    if (st == 0 && !x.bounds(&out->first, &out->last, &st)) return *status = st, false;
    if (st != 0) {
        *status = st;
        return false;
    }
    out->period = period;
    out->reference = IntervalDesc{};
    zintsameref(&out->period, &out->reference);
    out->value = x.v;
    out->span_first = x.s0.value;
    out->span_last = x.s1.value;
    out->kind = x.k;
    return true;
}

int32_t zevt_timing_align(const IntervalDesc& desc, const char* alignment, int32_t count_flag, char hole,
                          double* value, double* steps) {
    const double h = *value;
    const bool custom = desc.kind == kIntCustom;
    if (count_flag == 0) return zevt_timing_align_count(desc, alignment, count_flag, hole, h, value, steps);
    const double v = zintnxa(&desc, h, *steps, alignment, nullptr);
    if (!is_not_finite(v)) {
        if (custom && count_flag != 0) *steps = zintck2(&desc, v, h);
        *value = v;
        return 0;
    }
    if (count_flag == -1) return zevt_timing_align_count(desc, alignment, count_flag, hole, h, value, steps);
    if (!custom) {
        *steps = missing_value();
        return kEvalNoSpan;
    }
    if (is_marker(v, 'M') || is_marker(v, 'I')) {
        *steps = zintck2(&desc, v, h);
        *value = v;
        return 0;
    }
    detail::CustomSpec cs(desc);
    double b = 0, e = 0;
    const double where = zintcus_find(&cs.spec, h, nullptr, &b, &e, nullptr);
    if (!is_marker(where, 'H')) {
        *steps = missing_value();
        return kEvalCannotPlace;
    }
    // The rows on either side of the hole.
    const double a_end = b - 1, b_begin = e + 1;
    const double a_begin = zintcus_nx_begin(&cs.spec, a_end, 0);
    const double b_end = zintcus_nx_end(&cs.spec, b_begin, 0);
    double r;
    if (a_begin == b_begin) r = a_begin;
    else if (a_end == b_end) r = a_end;
    else {
        switch (hole) {
            case 'N': r = a_end; break;
            case 'P': r = b_begin; break;
            case 'L': r = a_begin; break;
            case 'C': {
                const char how = alignment != nullptr ? alignment[0] : 'B';
                const auto pick = [&](double bb, double ee) {
                    return how == 'E' ? ee : how == 'M' ? std::floor((bb + ee) * 0.5) : bb;
                };
                const double ra = pick(a_begin, a_end), rb = pick(b_begin, b_end);
                r = std::fabs(h - rb) < std::fabs(h - ra) ? rb : ra;
                break;
            }
            default: r = b_end; break;
        }
    }
    *value = zintnxa(&desc, r, *steps, alignment, nullptr);
    *steps = zintck2(&desc, *value, r);
    return 0;
}

int32_t zevt_timing_align_count(const IntervalDesc& desc, const char* alignment, int32_t, char hole,
                                double reference, double* value, double* steps) {
    const double h = *value;
    // A value whose own row aligns at both ends is taken as it is.
    const double b = zintnxa(&desc, h, 0, "B", nullptr), e = zintnxa(&desc, h, 0, "E", nullptr);
    if (!is_not_finite(b) && !is_not_finite(e)) {
        *steps = zintck2(&desc, h, reference);
        return 0;
    }
    // One row on from before the first row, or one back from after the last.
    if (is_marker(h, 'M') && hole != 'N') {
        *value = zintnxa(&desc, h, 1, alignment, nullptr);
        *steps = 1;
        if (!is_not_finite(*value)) return 0;
    } else if (is_marker(h, 'I') && hole != 'P') {
        *value = zintnxa(&desc, h, -1, alignment, nullptr);
        *steps = -1;
        if (!is_not_finite(*value)) return 0;
    }
    *steps = missing_value();
    return kEvalCannotPlace;
}

}  // namespace qor::eval
