// Occurrence dates of the predefined event codes, by family.
#include "eval/dates.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "eval/timing.h"
#include "eval/timing_internal.h"
#include "events/codes.h"
#include "events/holidays.h"
#include "events/services.h"
#include "host/civil.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/vocabulary.h"

namespace qor::eval {

namespace {

using detail::is_marker;


// The weeks of the retail year (from 0) in which months 1 to 12 begin, by
// calendar: 4-4-5, 4-5-4 and 5-4-4 weeks a quarter.
constexpr int32_t kRetailStartWeek[3][12] = {
    {0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47},
    {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48},
    {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48},
};

// Code ranges of the families that need more than the dummy table.
constexpr int32_t kCodeHolidayFirst = vocab::kFirstHolidayCode;
constexpr int32_t kCodeHolidayLast = vocab::kLastHolidayCode;
constexpr int32_t kCodeObsFirst = events::kCodeObsBase;
constexpr int32_t kCodeObsLast = 200;

// A descriptor parsed from a text; kind 0 when it does not parse.
IntervalDesc parse(const char* text, int32_t length) {
    IntervalDesc d{};
    if (zintparse(text, length, &d) != 0) d.kind = kIntNone;
    return d;
}

// text, then the digits of a, then "." and the digits of b when b > 0.
IntervalDesc parse_built(const char* text, int32_t length, int32_t a, int32_t b) {
    char buffer[48];
    if (length < 0 || length > 24) return IntervalDesc{};
    std::memcpy(buffer, text, static_cast<std::size_t>(length));
    char* const end = buffer + sizeof buffer;
    auto r = std::to_chars(buffer + length, end - 12, a);
    if (r.ec != std::errc{}) return IntervalDesc{};
    char* p = r.ptr;
    if (b > 0) {
        *p = '.';
        r = std::to_chars(p + 1, end, b);
        if (r.ec != std::errc{}) return IntervalDesc{};
        p = r.ptr;
    }
    return parse(buffer, static_cast<int32_t>(p - buffer));
}

// The raw text of (883, number): an interval name.
bool vocabulary_text(int32_t number, const char** text, int32_t* length) {
    *text = nullptr;
    *length = 0;
    host::host_msg_text(vocab::kSet, number, text, length);
    return *text != nullptr && *length > 0;
}

// The dummy-table row of a code, or null.
const vocab::DummyRow* dummy_row(int32_t code) {
    for (const vocab::DummyRow& r : vocab::kDummyRows)
        if (code > r.base && code <= r.base + r.count) return &r;
    return nullptr;
}

// Which family lists a code.
enum class Family {
    kHoliday,
    kNthWeekday,
    kSemiyear,
    kQtr,
    kMonth,
    kTenday,
    kSemimonth,
    kRetailMonth,
    kRetailQtr,
    kDay,
    kSubday,
    kWeek,
    kWeekV,
    kObs,
};

// The retail calendar (0 4-4-5, 1 4-5-4, 2 5-4-4) of a retail kind.
int32_t retail_calendar(int32_t kind) {
    switch (kind) {
        case kIntR445Mon: case kIntR445Qtr: return 0;
        case kIntR454Mon: case kIntR454Qtr: return 1;
        default: return 2;
    }
}

// The listing of one call: the window test, the capacity and the store.
struct Listing {
    double* out = nullptr;
    int64_t capacity = 0;
    int64_t count = 0;
    bool full() const { return count >= capacity; }
    void store(double d, double lo, double hi) {
        if (is_not_finite(d) || is_not_finite(lo) || is_not_finite(hi) || d < lo || d > hi || full()) return;
        out[count++] = d;
    }
    void store(double d) {
        if (is_not_finite(d) || full()) return;
        out[count++] = d;
    }
    // Candidates zintnx2(p, lo, j) for j = 0, 1, ... while not above hi; a
    // missing candidate, or one that does not advance, ends the walk.
    void walk(const IntervalDesc& p, double lo, double hi) {
        if (is_not_finite(lo) || is_not_finite(hi)) return;
        double previous = -std::numeric_limits<double>::infinity();
        for (int64_t j = 0; !full(); ++j) {
            const double c = zintnx2(&p, lo, static_cast<double>(j));
            if (is_not_finite(c) || c > hi || !(c > previous)) return;
            previous = c;
            store(c, lo, hi);
        }
    }
};

// The interval a family of seasons is counted in: the pulse when its kind
// is the family's, else the axis interval when its kind is, else the
// default; either taken day-valued.
IntervalDesc family_interval(int32_t kind, const events::EventShapeParams* params, const IntervalDesc& axis,
                             const IntervalDesc& fallback) {
    IntervalDesc p;
    if (params != nullptr && params->pulse.kind == kind) p = params->pulse;
    else if (axis.kind == kind) p = axis;
    else p = fallback;
    if (p.kind != kIntNone) p.state = kStateDays;
    return p;
}

IntervalDesc base_of(int32_t kind) {
    IntervalDesc d{};
    if (zintbase(static_cast<uint32_t>(kind), &d) != 0) d.kind = kIntNone;
    return d;
}

// A "B" or "E" step of a span's end by n intervals of w, in seconds (or
// observation numbers): a day-valued custom interval is stepped on the day.
double step_working(const IntervalDesc& w, double x, double n, bool begin, bool seconds) {
    if (w.kind == kIntCustom && w.state == kStateDays && seconds) {
        const double r = zintnxa(&w, std::floor(x / civil::kSecondsPerDayDouble), n, begin ? "B" : "E", nullptr);
        if (is_not_finite(r)) return r;
        return begin ? r * civil::kSecondsPerDayDouble
                     : r * civil::kSecondsPerDayDouble + (civil::kSecondsPerDayDouble - 1);
    }
    return zintnxa(&w, x, n, begin ? "B" : "E", nullptr);
}

}  // namespace

void* zevt_timing_alloc(MemPool* pool, int64_t bytes) { return pool_alloc(pool, bytes, kAllocRecord); }

int32_t zevt_timing_free(MemPool* pool, void* block, int64_t size, int32_t flags) {
    if (pool != nullptr && block != nullptr) pool_free(pool, block, size, flags);
    return 0;
}

int32_t zevt_yearweek(double date, int32_t first, double* week, double* year, int32_t keep53) {
    const double y = host::host_fn_year(date);
    if (is_not_finite(y)) return kEvalCannotPlace;
    double jan1 = host::host_fn_mdy(1, 1, y);
    const double w = host::host_fn_weekday(date);
    if (is_not_finite(jan1) || is_not_finite(w)) return kEvalCannotPlace;
    // Days from the last weekday `first` back to the date.
    const double r = std::fmod(w - first + 7.0 * 2, 7.0);
    double wk = std::floor((7.0 - r + date - jan1) / 7.0);
    double yr = y;
    if (wk == 0) {
        yr = y - 1;
        jan1 = host::host_fn_mdy(1, 1, yr);
        if (is_not_finite(jan1)) return kEvalCannotPlace;
        wk = std::floor((7.0 - r + date - jan1) / 7.0);
    }
    if (wk == 53 && keep53 == 0) {
        wk = 1;
        yr += 1;
    }
    *week = wk;
    *year = yr;
    return 0;
}

namespace {

// One listing of a code's occurrence dates: the call's arguments and what
// its phases work out in turn (the span, the years it touches, the family
// of the code and the room its dates need).
struct CodeListing {
    int32_t code;
    const events::EventShapeParams* params;
    const SeriesAxis& axis;
    const IntervalDesc& a;
    bool obs_axis;

    // The span in seconds or observation numbers (S to E) and in days (sd
    // to ed), and the years from first to last it touches.
    double S = 0, E = 0;
    bool frozen_s = false, frozen_e = false;
    double sd = 0, ed = 0;
    int32_t first = 0, last = -1;
    int32_t st = 0;

    Family family{};
    const vocab::DummyRow* row = nullptr;
    int64_t capacity = 0;
    int32_t seasonality = 0;

    // The axis span, widened by the event window: 0 or a status.
    int32_t span() {
        // The axis span: the first instant of the first period to the last of
        // the last, in seconds or observation numbers.
        detail::SpanEnd s0, e0;
        if (const int32_t r = detail::axis_span(axis, s0, e0); r != 0) return r;
        frozen_s = s0.frozen;
        frozen_e = e0.frozen;
        S = s0.value, E = e0.value;
        const bool days = a.state == kStateDays && !obs_axis;
        if (days) {
            S = s0.value * civil::kSecondsPerDayDouble;
            if (frozen_e) {
                E = e0.value * civil::kSecondsPerDayDouble;
            } else if (a.kind == kIntCustom) {
                // The row's END is a whole day: its last second.
                E = e0.value * civil::kSecondsPerDayDouble + (civil::kSecondsPerDayDouble - 1);
            } else {
                IntervalDesc as = a;
                as.state = kStateSeconds;
                E = zintnxa(&as, e0.value * civil::kSecondsPerDayDouble, 0, "E", nullptr);
                if (is_not_finite(E)) return kEvalNoSpan;
            }
        }

        // Widened by the event window: an occurrence that early (late) still
        // reaches the axis.
        if (params != nullptr) {
            IntervalDesc w = params->pulse.kind > kIntObs ? params->pulse : a;
            const bool seconds = !obs_axis;
            if (w.kind != kIntCustom) w.state = obs_axis ? kStateObs : kStateSeconds;
            const auto step = [&](double n, bool begin) -> int32_t {
                bool& frozen = begin ? frozen_s : frozen_e;
                double& x = begin ? S : E;
                if (frozen) return 0;
                const double r = step_working(w, x, n, begin, seconds);
                if (!is_not_finite(r)) {
                    x = r;
                    return 0;
                }
                if (w.kind == kIntCustom && is_marker(r, begin ? 'M' : 'I')) {
                    frozen = true;
                    return 0;
                }
                return kEvalNoSpan;
            };
            if (detail::widen_span(*params, step) != 0) return kEvalNoSpan;
        }
        return 0;
    }

    // The span in days and the years it touches: 0 or a status.
    int32_t years() {
        if (obs_axis) return 0;
        sd = std::floor(S / civil::kSecondsPerDayDouble);
        ed = std::floor(E / civil::kSecondsPerDayDouble);
        const double y1 = host::host_fn_year(sd), y2 = host::host_fn_year(ed);
        if (is_not_finite(y1) || is_not_finite(y2)) return kEvalNoSpan;
        double iso1 = 0, iso2 = 0, wk = 0, wd = 0;
        st = zintweeknum(sd, "V", 1, &iso1, &wk, &wd);
        st = zintweeknum(ed, "V", 1, &iso2, &wk, &wd);
        ConvertStatus c1, c2;
        first = trunc_i32(std::fmin(y1, iso1), &c1);
        last = trunc_i32(std::fmax(y2, iso2), &c2);
        if (c1 != ConvertStatus::kOk || c2 != ConvertStatus::kOk) return kEvalNoSpan;
        return 0;
    }

    // The family and the capacity: 0 or a status.
    int32_t classify() {
        seasonality = axis.interval.seasonality;
        if (obs_axis) {
            if (code == kCodeObsFirst || seasonality <= 0 || code > kCodeObsFirst + seasonality)
                return kEvalNotResolvable;
            family = Family::kObs;
            ConvertStatus cs;
            const int64_t span = trunc_i64(E - S + 1, &cs);
            if (cs != ConvertStatus::kOk) return kEvalNoSpan;
            capacity = span / seasonality + 3;
        } else if (code < kCodeObsFirst || (code >= events::kCodeNthWeekdayBase && code <= events::kCodeNthWeekdayLast)) {
            if (code >= kCodeHolidayFirst && code <= kCodeHolidayLast) family = Family::kHoliday;
            else if (code >= events::kCodeNthWeekdayBase) family = Family::kNthWeekday;
            else return kEvalNotResolvable;
            capacity = static_cast<int64_t>(last) - first + 1;
        } else {
            row = dummy_row(code);
            if (row == nullptr) return kEvalNotResolvable;
            switch (row->kind) {
                case kIntSemiyear: family = Family::kSemiyear; break;
                case kIntQtr: family = Family::kQtr; break;
                case kIntMonth: family = Family::kMonth; break;
                case kIntTenday: family = Family::kTenday; break;
                case kIntSemimonth: family = Family::kSemimonth; break;
                case kIntR445Mon: case kIntR454Mon: case kIntR544Mon: family = Family::kRetailMonth; break;
                case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr: family = Family::kRetailQtr; break;
                case kIntDay: family = Family::kDay; break;
                case kIntHour: case kIntMinute: case kIntSecond: family = Family::kSubday; break;
                case kIntWeek: family = Family::kWeek; break;
                case kIntWeekV: family = Family::kWeekV; break;
                default: return kEvalNotResolvable;
            }
            const IntervalDesc k = base_of(row->kind);
            IntervalDesc season{};
            int32_t per = 0;
            st = zintseas(&k, 0, &season, &per);
            if (st != 0) return st;
            double seasons = 0;
            if (season.state == kStateDays) seasons = zintck2(&season, sd, ed);
            else if (season.state == kStateSeconds) seasons = zintck2(&season, S, E);
            ConvertStatus cs;
            capacity = trunc_i64(3 + seasons, &cs);
            if (cs != ConvertStatus::kOk) capacity = 0;
            if (family == Family::kWeek) capacity *= 2;
        }
        return 0;
    }

    // The dates of a week code; a week number that cannot be worked out
    // leaves its status in st.
    void list_weeks(Listing& list, int32_t n) {
        const bool iso = family == Family::kWeekV;
        const IntervalDesc p = family_interval(iso ? kIntWeekV : kIntWeek, params, a,
                                               parse(iso ? "WEEKV.1" : "WEEK.1", -1));
        const int32_t wd = p.shift + 1;
        // The week of a candidate; its result becomes the status.
        const auto week_of = [&](double d) -> double {
            double wk = missing_value(), yr = 0, dow = 0;
            if (iso) st = zintweeknum(d, "V", 1, &yr, &wk, &dow);
            else st = zevt_yearweek(d, wd, &wk, &yr, 1);
            return st == 0 ? wk : missing_value();
        };
        const auto test = [&](double d, int32_t want) {
            const double wk = week_of(d);
            if (wk == want) list.store(d);
            else if (st == 0) host::log_printf("error tstweek=%f week=%d", wk, want);
        };
        for (int32_t y = first; y <= last && !list.full(); ++y) {
            const double d1 = iso ? zintweekvdate(y, 1, wd) : events::zhol_nthweekday(1, wd, 1, y);
            if (n == 53) {
                const double from = iso ? d1 - 1 : host::host_fn_mdy(12, 31, y);
                const double d = zintnx2(&p, from, 0);
                if (week_of(d) == 53) list.store(d);
            } else {
                test(d1 + 7.0 * (n - 1), n);
                if (!iso && n == 1) {
                    const double d0 = d1 - 7;
                    if (week_of(d0) == 53) list.store(d0);
                }
            }
        }
    }

    // The walk that lists the code's dates, for the families listed by one
    // (tenday, semimonth, day and subday seasons): false for the others.
    bool walk_of(CodeWalk* w) {
        w->kind = events::kTimingDate;
        if (family == Family::kDay) {
            const IntervalDesc d = parse_built("WEEK.", 5, code - row->base, 0);
            w->step = d;
            w->lo = zintnxa(&d, sd, 0, "B", nullptr);
            w->hi = zintnxa(&d, ed, 0, "E", nullptr);
            return true;
        }
        if (family != Family::kTenday && family != Family::kSemimonth && family != Family::kSubday) return false;
        const bool subday = family == Family::kSubday;
        if (subday) w->kind = events::kTimingDatetime;
        const char* text = nullptr;
        int32_t length = 0;
        w->lo = w->hi = missing_value();
        if (!vocabulary_text(row->base, &text, &length)) return true;
        const IntervalDesc d = parse(text, length);
        const IntervalDesc p = parse_built(text, length, row->count, code - row->base);
        if (d.kind == kIntNone || p.kind == kIntNone) return true;
        const double from = subday ? S : sd, to = subday ? E : ed;
        w->step = p;
        w->lo = zintnxa(&d, from, 0, "B", nullptr);
        w->hi = zintnxa(&d, to, 0, "E", nullptr);
        return true;
    }

    // The dates of the code into list; their kind into *kind.
    void list_dates(Listing& list, int32_t* kind) {
        const int32_t n = row != nullptr ? code - row->base : 0;
        switch (family) {
            case Family::kHoliday:
                *kind = events::kTimingDate;
                for (int32_t y = first; y <= last && !list.full(); ++y) list.store(events::zhol_date(code, y), sd, ed);
                break;
            case Family::kNthWeekday: {
                *kind = events::kTimingDate;
                const events::NthWeekday w = events::nthweekday_parts(code);
                for (int32_t y = first; y <= last && !list.full(); ++y)
                    list.store(events::zhol_nthweekday(w.n, w.weekday, w.month, y), sd, ed);
                break;
            }
            case Family::kSemiyear:
            case Family::kQtr: {
                *kind = events::kTimingDate;
                const bool half = family == Family::kSemiyear;
                const int32_t pk = half ? kIntSemiyear : kIntQtr;
                const IntervalDesc p = family_interval(pk, params, a, half ? parse("SEMIYEAR.1", -1) : parse("QTR", -1));
                int32_t month = (p.shift + (half ? 6 * n - 5 : 3 * n - 2)) % 12;
                if (month <= 0) month += 12;
                const double lo = zintnxa(&p, sd, 0, "B", nullptr), hi = zintnxa(&p, ed, 0, "E", nullptr);
                for (int32_t y = first; y <= last && !list.full(); ++y)
                    list.store(zintnx2(&p, host::host_fn_mdy(month, 1, y), 0), lo, hi);
                break;
            }
            case Family::kMonth: {
                *kind = events::kTimingDate;
                const IntervalDesc p = parse("MONTH", -1);
                const double lo = zintnxa(&p, sd, 0, "B", nullptr), hi = zintnxa(&p, ed, 0, "E", nullptr);
                for (int32_t y = first; y <= last && !list.full(); ++y) list.store(host::host_fn_mdy(n, 1, y), lo, hi);
                break;
            }
            case Family::kTenday:
            case Family::kSemimonth:
            case Family::kSubday:
            case Family::kDay: {
                // One walk; a code it cannot place gives missing ends, which list nothing.
                CodeWalk w;
                walk_of(&w);
                *kind = w.kind;
                list.walk(w.step, w.lo, w.hi);
                break;
            }
            case Family::kRetailMonth:
            case Family::kRetailQtr: {
                *kind = events::kTimingDate;
                const IntervalDesc p = family_interval(row->kind, params, a, base_of(row->kind));
                int32_t m = n;
                if (family == Family::kRetailQtr) {
                    m = (p.shift + 3 * n - 2) % 12;
                    if (m <= 0) m += 12;
                }
                const int32_t w = kRetailStartWeek[retail_calendar(row->kind)][m - 1] + 1;
                const double lo = zintnxa(&p, sd, 0, "B", nullptr), hi = zintnxa(&p, ed, 0, "E", nullptr);
                for (int32_t y = first; y <= last && !list.full(); ++y)
                    list.store(zintnx2(&p, zintweekvdate(y, w, 1), 0), lo, hi);
                break;
            }
            case Family::kWeek:
            case Family::kWeekV:
                *kind = events::kTimingDate;
                list_weeks(list, n);
                break;
            case Family::kObs: {
                *kind = events::kTimingObs;
                const IntervalDesc d = parse_built("OBS", 3, seasonality, 0);
                const IntervalDesc p = parse_built("OBS", 3, seasonality, (code - kCodeObsFirst) % seasonality + 1);
                if (d.kind == kIntNone || p.kind == kIntNone) break;
                list.walk(p, zintnxa(&d, S, -1, "B", nullptr), zintnxa(&d, E, 1, "E", nullptr));
                break;
            }
        }
    }
};

}  // namespace

double CodeWalk::at(int64_t j) const {
    if (is_not_finite(lo) || is_not_finite(hi)) return missing_value();
    const double c = zintnx2(&step, lo, static_cast<double>(j));
    if (is_not_finite(c) || c < lo || c > hi) return missing_value();
    return c;
}

bool zevt_timing_code_walk(int32_t code, const events::EventShapeParams* params, const SeriesAxis& axis,
                           CodeWalk* out, int32_t* status) {
    *status = 0;
    const IntervalDesc& a = axis.interval.desc;
    const bool obs_axis = a.kind == kIntNone || a.kind == kIntObs || a.state == kStateObs;
    // Observation seasons, and every code on a custom axis, are listed.
    if (obs_axis || a.kind == kIntCustom) return false;
    CodeListing c{code, params, axis, a, obs_axis};
    int32_t phase = c.span();
    if (phase == 0) phase = c.years();
    if (phase == 0) phase = c.classify();
    if (phase != 0 || c.capacity <= 0 || c.family == Family::kObs || c.row == nullptr) return false;
    if (!c.walk_of(out)) return false;
    out->first = 0;
    // The listing stores at most `capacity` dates; a walk steps past one
    // start before the span at most. A walk without ends lists none.
    out->last = is_not_finite(out->lo) || is_not_finite(out->hi) ? -1 : c.capacity;
    return true;
}

double* zevt_timing_code_dates(int32_t code, const events::EventShapeParams* params, const SeriesAxis& axis,
                               int64_t* count, int32_t* kind, MemPool* pool, int32_t* status) {
    *status = 0;
    *count = 0;
    *kind = 0;
    if (pool == nullptr) {
        *status = kEvalNoPool;
        return nullptr;
    }
    const IntervalDesc& a = axis.interval.desc;
    const bool obs_axis = a.kind == kIntNone || a.kind == kIntObs || a.state == kStateObs;
    if (obs_axis && (code < kCodeObsFirst || code > kCodeObsLast)) {
        *status = kEvalNoOccurrence;
        return nullptr;
    }
    const auto fail = [&](int32_t st) -> double* {
        *status = st;
        *count = 0;
        return nullptr;
    };

    CodeListing c{code, params, axis, a, obs_axis};
    int32_t phase = c.span();
    if (phase == 0) phase = c.years();
    if (phase == 0) phase = c.classify();
    if (phase != 0) return fail(phase);
    if (c.capacity <= 0) {
        *status = c.st;
        return nullptr;
    }

    // The occurrences are held in memory at once: room for more than the
    // step's memory can hold is a shortage of the step, said before any is
    // made.
    detail::require_memory(c.capacity > INT64_MAX / 8 ? INT64_MAX : c.capacity * 8, nullptr);
    Listing list;
    list.capacity = c.capacity;
    list.out = detail::alloc_doubles(pool, c.capacity);
    c.list_dates(list, kind);
    if (c.st != 0) {
        zevt_timing_free(pool, list.out, events::kFreeAnySize, events::kFreeFlags);
        return fail(c.st);
    }
    *count = list.count;
    return list.out;
}

}  // namespace qor::eval
