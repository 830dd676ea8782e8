// Interval detection: the interval whose periods a series of time values
// steps through, guessed from three (or two) consecutive values and checked
// against every step.
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "host/services.h"
#include "interval/detail.h"
#include "interval/detect.h"
#include "interval/interval.h"

namespace qor {

namespace detect {


// Adds 1e-9 before taking the fractional part, so a value just below an integer from rounding
// counts as whole. A fractional part up to 1e-6 is accepted: 2.9999999999 becomes 3.0000000009 and
// passes, while 2.5 fails.
bool whole(double x) {
    const double y = x + 1e-9;
    return y - std::floor(y) <= 1e-6;
}
// Same test as whole but with a strict bound, so a fractional part of exactly 1e-6 after the nudge
// fails here and passes whole.
bool strictly_whole(double x) {
    const double y = x + 1e-9;
    return y - std::floor(y) < 1e-6;
}
// Uses the same 1e-9 nudge as whole, so a value that whole accepts rounds to the expected integer
// (2.9999999999 gives 3, not 2).
int64_t integer_part(double x) { return interval_detail::floor_i64(x + 1e-9); }

// The zintparse status is discarded, so the caller gets the zero-initialized descriptor as
// zintparse left it, whether or not the name parsed.
IntervalDesc named(std::string_view name) {
    IntervalDesc d{};
    zintparse(name.data(), static_cast<int32_t>(name.size()), &d);
    return d;
}

// Continues after the current name_length, treating a negative length as 0. Text that would not
// fit in the buffer with its terminating NUL is silently cut.
void append(IntervalDesc& d, std::string_view text) {
    int32_t n = d.name_length < 0 ? 0 : d.name_length;
    for (char c : text) {
        if (n >= static_cast<int32_t>(sizeof d.name) - 1) break;
        d.name[n++] = c;
    }
    d.name[n] = '\0';
    d.name_length = static_cast<int16_t>(n);
}

// Collects digits least significant first and then reverses them, so -305 gives "503" and then
// "-305". The magnitude is taken in unsigned arithmetic so that the most negative int64_t does not
// overflow when negated.
void append_number(IntervalDesc& d, int64_t v) {
    char digits[24];
    int k = 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    char text[26];
    int n = 0;
    if (v < 0) text[n++] = '-';
    while (k > 0) text[n++] = digits[--k];
    append(d, std::string_view(text, static_cast<std::size_t>(n)));
}

// The multiplier is set to 1, not left at 0 by the memset, so a "none" descriptor still carries a
// usable multiplier.
void no_interval(IntervalDesc* out) {
    std::memset(out, 0, sizeof *out);
    out->state = kStateNone;
    out->kind = kIntNone;
    out->multiplier = 1;
}

// The name buffer is pre-filled with blanks, so trailing padding from zintfmt can be trimmed. The
// length is clamped to 0..32, trailing blanks are stripped, and the result is cut to 9 characters;
// for example, a length of 12 ending in five blanks stores 7 characters.
void fill_info(IntervalInfo* info, const IntervalDesc& d, double v) {
    if (info == nullptr) return;
    zintseas(&d, v, &info->season, &info->seasonality);
    char name[32];
    std::memset(name, ' ', sizeof name);
    int16_t length = 0, width = 0, short_width = 0;
    zintfmt(&d, name, &length, &width, &short_width);
    int32_t n = length < 0 ? 0 : length > 32 ? 32 : length;
    while (n > 0 && name[n - 1] == ' ') --n;
    if (n > 9) n = 9;
    std::memset(info->format_name, 0, sizeof info->format_name);
    std::memcpy(info->format_name, name, static_cast<std::size_t>(n));
    info->format_name_length = static_cast<int16_t>(n);
    info->format_width = width;
}

}  // namespace detect

namespace {

using namespace detect;

// The alignment of three values in a group: period interval p, sub-unit u
// (null: only exact period starts) and limit.
enum class Aligned { Yes, OffsetsDiffer, No };

// Yes when every value equals its own zintnx2 period start in p, or when all three have the same
// whole offset in u that stays below limit. OffsetsDiffer when every offset is valid but the
// offsets are unequal, and No otherwise. For example, offsets 14, 14, 14 give Yes and 14, 14, 15
// give OffsetsDiffer.
Aligned alignment(const IntervalDesc& p, const IntervalDesc* u, double limit, const double v[3]) {
    double s[3];
    bool starts = true;
    for (int i = 0; i < 3; ++i) {
        s[i] = zintnx2(&p, v[i], 0);
        starts = starts && s[i] == v[i];
    }
    if (starts) return Aligned::Yes;
    if (u == nullptr) return Aligned::No;
    // The three period starts must be finite and strictly increasing, so two values inside one
    // period of p rule the group out.
    if (is_not_finite(s[0]) || is_not_finite(s[1]) || is_not_finite(s[2]) || !(s[0] < s[1] && s[1] < s[2])) return Aligned::No;
    int64_t part[3];
    for (int i = 0; i < 3; ++i) {
        const double o = zintck2(u, s[i], v[i]);
        // Each offset must be finite, whole within the tolerance of whole, and below limit.
        if (is_not_finite(o) || !(o < limit) || !whole(o)) return Aligned::No;
        part[i] = integer_part(o);
    }
    return part[0] == part[1] && part[1] == part[2] ? Aligned::Yes : Aligned::OffsetsDiffer;
}

// Every value on the last day of its month, or at the same distance before
// the next month.
bool month_ends(const IntervalDesc& month, const IntervalDesc& day, const double v[3]) {
    // First accepts the group when, for every value, the next MONTH boundary equals the next DAY
    // boundary. Otherwise the zintck2 DAY count from each value to its next month boundary must be
    // whole, under 31 and equal for all three values.
    double n[3];
    bool last = true;
    for (int i = 0; i < 3; ++i) {
        n[i] = zintnx2(&month, v[i], 1);
        const double e = zintnx2(&day, v[i], 1);
        last = last && !is_not_finite(n[i]) && n[i] == e;
    }
    if (last) return true;
    if (is_not_finite(n[0]) || is_not_finite(n[1]) || is_not_finite(n[2]) || !(n[0] < n[1] && n[1] < n[2])) return false;
    int64_t part[3];
    for (int i = 0; i < 3; ++i) {
        const double c = zintck2(&day, v[i], n[i]);
        if (is_not_finite(c) || !(c < 31) || !whole(c)) return false;
        part[i] = integer_part(c);
    }
    return part[0] == part[1] && part[1] == part[2];
}

// The name of a candidate, with the datetime prefix when asked.
IntervalDesc candidate(bool dt, std::string_view name) {
    // With dt, the name gets a "DT" prefix and is cut to 20 characters so that the prefixed text
    // fits the 24-byte buffer.
    if (!dt) return named(name);
    char text[24] = "DT";
    const std::size_t n = name.size() > 20 ? 20 : name.size();
    std::memcpy(text + 2, name.data(), n);
    return named(std::string_view(text, n + 2));
}

// out is overwritten even when the fit fails, so after a false return it holds a rejected
// candidate that a later attempt or no_interval must replace.
bool fits(IntervalDesc* out, bool dt, std::string_view name, const IntervalDesc& base, int32_t n, const double v[3]) {
    *out = candidate(dt, name);
    return zintfit_months(out, &base, n, v[0], v[1], v[2]) == 1;
}

}  // namespace

// Returns 1 when k fits three values measured in base b with factor n. Both zintck2 steps in b
// must be whole multiples of n, and the larger must be a whole multiple of the smaller. For
// example, steps 6 and 6 with n = 3 give k1 = k2 = 2 and pass. The smaller step measured in k
// becomes the multiplier and a name suffix, and the common offset from the k period start becomes
// the shift.
int32_t zintfit_months(IntervalDesc* k, const IntervalDesc* b, int32_t n, double a1, double a2, double a3) {
    if (k == nullptr || b == nullptr || n == 0) return 0;
    const double c1 = zintck2(b, a1, a2), c2 = zintck2(b, a2, a3);
    if (is_not_finite(c1) || is_not_finite(c2)) return 0;
    const double k1 = c1 / n, k2 = c2 / n;
    if (!whole(k1) || !whole(k2)) return 0;
    const double lo = std::fmin(k1, k2), hi = std::fmax(k1, k2);
    // Also rejects a smaller step of zero, which would make hi / lo meaningless.
    if (!(lo > 0) || !whole(hi / lo)) return 0;
    const double m1 = zintck2(k, a1, a2), m2 = zintck2(k, a2, a3);
    if (is_not_finite(m1) || is_not_finite(m2)) return 0;
    const double m = std::fmin(m1, m2);
    // When m is 1 or less, the multiplier that parsing left in k is kept and nothing is appended.
    // For example, m = 2 sets multiplier 2 and appends "2".
    if (m > 1) {
        const int64_t mi = integer_part(m);
        if (mi > std::numeric_limits<int32_t>::max()) return 0;
        k->multiplier = static_cast<int32_t>(mi);
        append_number(*k, mi);
    }
    // When a1 is already the start of its k period, no shift is needed.
    if (zintnx2(k, a1, 0) == a1) return 1;
    const double v[3] = {a1, a2, a3};
    double o[3];
    for (int i = 0; i < 3; ++i) o[i] = zintck2(b, zintnx2(k, v[i], 0), v[i]);
    // Every value must lie at the same offset, measured in b, from the start of its k period;
    // otherwise no single shift describes the series.
    if (is_not_finite(o[0]) || !(o[0] == o[1] && o[1] == o[2])) return 0;
    const int64_t s = integer_part(o[0]);
    // The suffix shows s + 1, so s must leave room for that increment in int32_t. For example, s =
    // 1 appends ".2".
    if (s < 0 || s > std::numeric_limits<int32_t>::max() - 1) return 0;
    k->shift = static_cast<int32_t>(s);
    if (s != 0) {
        append(*k, ".");
        append_number(*k, s + 1);
    }
    return 1;
}

// The two-value fit returns 0 on success and 1 on failure, the opposite of zintfit_months. A YEAR
// candidate over a WEEK base is measured with zintckseas on wrapped specs, and every other pair
// with zintck2.
int32_t zintfit(IntervalDesc* k, const IntervalDesc* b, double a1, double a2) {
    if (k == nullptr || b == nullptr) return 1;
    double m;
    if (k->kind == kIntYear && b->kind == kIntWeek) {
        IntervalSpec ks{}, bs{};
        ks.desc = *k;
        bs.desc = *b;
        m = zintckseas(&ks, a1, a2, &bs);
    } else {
        m = zintck2(k, a1, a2);
    }
    // The step must be finite and positive; a step of m > 1 becomes the multiplier and name
    // suffix, as in zintfit_months.
    if (is_not_finite(m) || !(m > 0)) return 1;
    if (m > 1) {
        const int64_t mi = integer_part(m);
        if (mi > std::numeric_limits<int32_t>::max()) return 1;
        k->multiplier = static_cast<int32_t>(mi);
        append_number(*k, mi);
    }
    // A shift is worked out only when a1 is not a period start or the next period after a1 is not
    // a2. Both values must then share the same offset in b.
    if (!(zintnx2(k, a1, 0) == a1 && zintnx2(k, a1, 1) == a2)) {
        const double oa = zintck2(b, zintnx2(k, a1, 0), a1);
        const double ob = zintck2(b, zintnx2(k, a2, 0), a2);
        if (is_not_finite(oa) || oa != ob) return 1;
        const int64_t s = integer_part(oa);
        if (s < 0 || s > std::numeric_limits<int32_t>::max() - 1) return 1;
        k->shift = static_cast<int32_t>(s);
        if (s != 0) {
            append(*k, ".");
            append_number(*k, s + 1);
        }
    }
    // The final check requires that stepping once from a1 with the adjusted k, through zintnxa
    // with "S", lands exactly on a2.
    return zintnxa(k, a1, 1, "S", nullptr) == a2 ? 0 : 1;
}

// Tries candidates from coarsest to finest and returns the first that fits: month multiples, then
// SEMIMONTH, TENDAY, WEEK, DAY and the WEEKDAY variants. Because of this order, yearly steps are
// named YEAR rather than a multiple of MONTH. dt adds the "DT" prefix to every candidate name
// except HOUR.
int32_t zintget3_date(int32_t dt_flag, double a, double b, double c, IntervalDesc* out) {
    if (out == nullptr) return kGuessNone;
    const bool dt = dt_flag != 0;
    const double v[3] = {a, b, c};
    const IntervalDesc day = candidate(dt, "DAY");

    // Months and their multiples.
    const IntervalDesc month = candidate(dt, "MONTH");
    // Day offsets inside a month must be under 31. Unequal offsets get a second chance through
    // month_ends, which accepts values that sit at a fixed distance before the end of each month.
    Aligned al = alignment(month, &day, 31, v);
    if (al == Aligned::OffsetsDiffer) al = month_ends(month, day, v) ? Aligned::Yes : Aligned::No;
    if (al == Aligned::Yes) {
        // Factors 12, 6, 3 and 1 are the month counts that zintfit_months requires each step to be
        // a multiple of.
        if (fits(out, dt, "YEAR", month, 12, v) || fits(out, dt, "SEMIYEAR", month, 6, v) ||
            fits(out, dt, "QTR", month, 3, v) || fits(out, dt, "MONTH", month, 1, v))
            return kGuessFound;
    }
    // Offsets are limited to 15 days within a semimonth and to 10 within a tenday.
    const IntervalDesc semimonth = candidate(dt, "SEMIMONTH");
    if (alignment(semimonth, &day, 15, v) == Aligned::Yes && fits(out, dt, "SEMIMONTH", semimonth, 1, v))
        return kGuessFound;
    const IntervalDesc tenday = candidate(dt, "TENDAY");
    if (alignment(tenday, &day, 10, v) == Aligned::Yes && fits(out, dt, "TENDAY", tenday, 1, v)) return kGuessFound;

    // Days and weeks.
    const IntervalDesc hour = named("HOUR");
    // For datetimes, day alignment allows equal hour offsets below 24; for dates there is no
    // sub-unit, so every value must be an exact day start. If this fails, no day-based candidate
    // is tried.
    if (alignment(day, dt ? &hour : nullptr, 24, v) != Aligned::Yes) return kGuessNone;
    if (fits(out, dt, "WEEK", day, 7, v)) return kGuessFound;
    if (fits(out, dt, "DAY", day, 1, v)) {
        // A plain-number series starting between 0 and 1000 is relabelled as observations. The
        // multiplier is the smaller step when the larger is a multiple of it, and 1 otherwise. For
        // example, 3, 5, 9 gives steps 2 and 4, so the multiplier is 2, and the name is set to
        // just the digits "2".
        if (!dt && a > 0 && a < 1000) {
            // Small whole numbers read as days are observation numbers.
            const double d1 = std::floor(b) - std::floor(a), d2 = std::floor(c) - std::floor(b);
            const double m = std::fmin(d1, d2), top = std::fmax(d1, d2);
            if (m < 1000000) {
                const int64_t mi = integer_part(m);
                const int64_t mult = std::fmod(top, m) == 0 ? mi : 1;
                out->state = kStateObs;
                out->kind = kIntObs;
                out->multiplier = static_cast<int32_t>(mult);
                std::memset(out->name, 0, sizeof out->name);
                out->name_length = 0;
                append_number(*out, mult);
            } else {
                std::memset(out, 0, sizeof *out);
            }
        }
        return kGuessFound;
    }
    // The WEEKDAY variants are tried last and in the listed order.
    for (std::string_view w : {"WEEKDAY", "WEEKDAY56W", "WEEKDAY1W", "WEEKDAY7W"}) {
        if (fits(out, dt, w, day, 1, v)) return kGuessFound;
    }
    return kGuessNone;
}

// Clears both outputs, rejects non-finite values, and requires each floor-to-floor step to be at
// least 1. It then decides whether the values are datetime seconds or day numbers and dispatches.
// For example, 1, 2, 5 stays on the date path, while 0, 3600, 7200 has a whole-hour smallest step
// and is treated as seconds.
int32_t zintget3(double a, double b, double c, IntervalDesc* out, IntervalInfo* info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    if (out == nullptr) return kGuessNone;
    std::memset(out, 0, sizeof *out);
    if (is_not_finite(a) || is_not_finite(b) || is_not_finite(c)) return kGuessMissing;
    const double d1 = std::floor(b) - std::floor(a), d2 = std::floor(c) - std::floor(b);
    if (d1 < 1 || d2 < 1) return kGuessBadStep;
    const double step = std::fmin(d1, d2);
    const bool seconds = c >= civil::kSecondsPerDayDouble || a <= -civil::kSecondsPerDayDouble ||
                         (step >= 3600 && strictly_whole(step / 3600));
    const double unit = seconds ? civil::kSecondsPerDayDouble : 1;
    // The range check uses day units, so datetimes are divided by the seconds in a day first.
    if (a / unit < civil::kMinDate || c / unit > civil::kMaxDate) return kGuessBadStep;
    int32_t r = kGuessNone;
    if (!seconds) {
        r = zintget3_date(0, a, b, c, out);
    } else {
        // The date-based datetime guess is tried only when the first step is a whole number of
        // days; otherwise, or when it fails, the time-of-day groups are tried.
        if (strictly_whole(d1 / civil::kSecondsPerDayDouble)) r = zintget3_date(1, a, b, c, out);
        if (r != kGuessFound) {
            const double v[3] = {a, b, c};
            const IntervalDesc hour = named("HOUR"), minute = named("MINUTE"), second = named("SECOND");
            struct Group {
                const IntervalDesc* p;
                const IntervalDesc* u;
                double limit;
            };
            // Groups are tried in order: hours with minute offsets under 60, minutes with second
            // offsets under 60, then seconds, which must be exact. Each group is fitted with
            // factor 1 against its own period.
            for (const Group& g : {Group{&hour, &minute, 60}, Group{&minute, &second, 60}, Group{&second, nullptr, 0}}) {
                if (alignment(*g.p, g.u, g.limit, v) != Aligned::Yes) continue;
                *out = *g.p;
                if (zintfit_months(out, g.p, 1, a, b, c) == 1) {
                    r = kGuessFound;
                    break;
                }
            }
        }
    }
    // On failure out is reset to the "none" state rather than left holding the last rejected
    // candidate.
    if (r != kGuessFound) {
        no_interval(out);
        return kGuessNone;
    }
    fill_info(info, *out, a);
    return kGuessFound;
}

namespace {

// The two-value guess on dates; false when nothing fits.
bool guess_dates(double a, double b, IntervalDesc* out, bool& range_failed) {
    // d counts whole days between the floors. The lambda turns a day number into its day of month
    // through the host, failing outside the supported date range.
    const double d = std::floor(b) - std::floor(a);
    auto day_of_month = [&](double x, int32_t& dom) {
        const int64_t z = interval_detail::floor_i64(x);
        if (z == interval_detail::kNoInteger || z < civil::kMinDate || z > civil::kMaxDate) return false;
        int32_t month = 0, year = 0;
        return host::host_date_to_mdy(&month, &dom, &year, static_cast<int32_t>(z)) == 0;
    };
    int32_t da = 0, db = 0, da1 = 0, db1 = 0;
    // da1 or db1 equal to 1 means the day after a or b starts a month, so that value is a month
    // end. A conversion failure sets range_failed, which the caller reports as a bad step.
    if (!day_of_month(a, da) || !day_of_month(b, db) || !day_of_month(a + 1, da1) || !day_of_month(b + 1, db1)) {
        range_failed = true;
        return false;
    }
    auto fit = [&](std::string_view k, std::string_view base) {
        *out = named(k);
        const IntervalDesc bd = named(base);
        return zintfit(out, &bd, a, b) == 0;
    };
    auto in = [](int32_t x, std::initializer_list<int32_t> set) {
        for (int32_t y : set)
            if (x == y) return true;
        return false;
    };
    // Branches on the day step. A step of 1 is DAY with no fit, so no multiplier or shift is set.
    // A step of 3 from a value where host_fn_weekday gives 6 tries WEEKDAY. Steps of 12 and 17 to
    // 27 skip straight to the fallback.
    if (d == 1) {
        *out = named("DAY");
        return true;
    } else if (d == 3 && host::host_fn_weekday(a) == 6) {
        if (fit("WEEKDAY", "WEEKDAY")) return true;
    } else if (d >= 2 && d <= 6) {
        if (fit("DAY", "DAY")) return true;
    } else if (d == 7) {
        if (fit("WEEK", "DAY")) return true;
    } else if (d >= 8 && d <= 11) {
        // TENDAY needs both values on day 1, 11 or 21 of the month, and SEMIMONTH needs both on
        // day 1 or 16.
        if (in(da, {1, 11, 21}) && in(db, {1, 11, 21}) && fit("TENDAY", "TENDAY")) return true;
    } else if (d >= 13 && d <= 16) {
        if (in(da, {1, 16}) && in(db, {1, 16}) && fit("SEMIMONTH", "SEMIMONTH")) return true;
    } else if (d < 28) {
        // fallback
    } else if (da == db || da1 == 1 || db1 == 1) {
        // Same day of month or a month end selects the coarsest month family dividing the zintck2
        // month count: 24 gives YEAR, 18 gives SEMIYEAR, 9 gives QTR and 5 gives MONTH.
        const IntervalDesc month = named("MONTH");
        const int64_t k = integer_part(zintck2(&month, a, b));
        const char* name = k % 12 == 0 ? "YEAR" : k % 6 == 0 ? "SEMIYEAR" : k % 3 == 0 ? "QTR" : "MONTH";
        if (fit(name, "MONTH")) return true;
    } else if (d == 364 || d == 371) {
        if (fit("YEAR", "WEEK")) return true;
    }
    // Fallback.
    bool found;
    // Failed branches above also land here. The fallback prefers the half-month or ten-day pattern
    // the days of month suggest, then either one, then WEEK when the day step is a multiple of 7,
    // and otherwise DAY.
    if (in(da, {1, 16}) && in(db, {1, 16})) found = fit("SEMIMONTH", "SEMIMONTH");
    else if (in(da, {1, 11, 21}) && in(db, {1, 11, 21})) found = fit("TENDAY", "TENDAY");
    else found = fit("SEMIMONTH", "SEMIMONTH") || fit("TENDAY", "TENDAY");
    if (found) return true;
    const int64_t di = integer_part(d);
    return di % 7 == 0 ? fit("WEEK", "DAY") : fit("DAY", "DAY");
}

}  // namespace

// The first character of kind selects dates, datetime seconds or observations. Any other kind,
// including null, finds nothing and returns kGuessNone after out is reset.
int32_t zintget2(double a, double b, const char* kind, IntervalDesc* out, IntervalInfo* info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    if (out == nullptr) return kGuessNone;
    std::memset(out, 0, sizeof *out);
    if (is_not_finite(a) || is_not_finite(b)) return kGuessMissing;
    const double d = std::floor(b) - std::floor(a);
    if (d < 1) return kGuessBadStep;
    const char k = kind != nullptr ? kind[0] : 0;
    const double unit = k == kStateSeconds ? civil::kSecondsPerDayDouble : 1;
    if ((k == kStateDays || k == kStateSeconds || k == kStateObs) &&
        (a / unit < civil::kMinDate || b / unit > civil::kMaxDate))
        return kGuessBadStep;
    bool found = false;
    if (k == kStateDays) {
        bool range_failed = false;
        found = guess_dates(a, b, out, range_failed);
        if (range_failed) {
            std::memset(out, 0, sizeof *out);
            return kGuessBadStep;
        }
    } else if (k == kStateSeconds) {
        // When both datetimes share a time of day, the guess runs on their day numbers with kind
        // "d". A found name is prefixed with "DT" (at most 13 characters kept, to fit the 16-byte
        // buffer) and reparsed. Failures other than kGuessNone are passed up unchanged.
        if (host::host_fn_timepart(a) == host::host_fn_timepart(b)) {
            const int32_t r = zintget2(std::floor(a / civil::kSecondsPerDayDouble),
                                       std::floor(b / civil::kSecondsPerDayDouble), "d", out, info);
            if (r == kGuessFound) {
                char text[16] = "DT";
                const int32_t n = out->name_length < 0 ? 0 : out->name_length > 13 ? 13 : out->name_length;
                std::memcpy(text + 2, out->name, static_cast<std::size_t>(n));
                IntervalDesc dt{};
                found = zintparse(text, n + 2, &dt) == 0;
                if (found) *out = dt;
            } else if (r != kGuessNone) {
                std::memset(out, 0, sizeof *out);
                return r;
            }
        } else {
            const int64_t n = d < 2147483648.0 ? integer_part(d) : 1;  // steps of 2^31 s or more: seconds
            auto fit = [&](std::string_view name) {
                *out = named(name);
                const IntervalDesc base = named(name);
                return zintfit(out, &base, a, b) == 0;
            };
            // A second step that is a multiple of 3600 tries DTHOUR, a multiple of 60 tries
            // DTMINUTE, and DTSECOND is the last resort; for example, 7200 tries DTHOUR first.
            if (n % 3600 == 0) found = fit("DTHOUR");
            else if (n % 60 == 0) found = fit("DTMINUTE");
            if (!found) found = fit("DTSECOND");
        }
    } else if (k == kStateObs) {
        *out = named("OBS");
        const IntervalDesc base = named("OBS");
        found = zintfit(out, &base, a, b) == 0;
    }
    if (!found) {
        no_interval(out);
        return kGuessNone;
    }
    fill_info(info, *out, a);
    return kGuessFound;
}

// ---------------------------------------------------------------------------
// Arrays.

namespace detect {

// For WEEKDAY intervals, step also checks each value against a plain day interval (DTDAY for
// seconds) built here.
Checker::Checker(const IntervalDesc* desc) : desc_(desc) {
    weekday_ = desc->kind == kIntWeekday;
    if (weekday_) day_ = named(desc->state == kStateSeconds ? "DTDAY" : "DAY");
}

// Returns -1 to continue or a code to stop with. Values must be finite and strictly ascending. A
// zintck2 step below 1 means two values share one period and fails the check, and a step above 1
// marks gaps but continues. prev_ and count_ advance only for accepted values.
int32_t Checker::step(double v) {
    if (is_not_finite(v)) return kDetectMissing;
    if (count_ > 0) {
        if (v < prev_) return kDetectDescending;
        if (v == prev_) return kDetectEqual;
        const double c = zintck2(desc_, prev_, v);
        if (is_not_finite(c)) return kDetectMissing;
        if (c < 1) return kDetectNone;
        if (c > 1) gaps_ = true;
    }
    if (weekday_) {
        if (v > civil::kSecondsPerDayDouble && desc_->state == kStateDays) return kDetectNone;
        // For a weekday interval, a value whose period start differs from its day start does not
        // match.
        if (zintnx2(desc_, v, 0) != zintnx2(&day_, v, 0)) return kDetectNone;
    }
    prev_ = v;
    ++count_;
    return -1;
}

// Keeps the last two values and, from the third value on, the span from the value two back. The
// strict comparison keeps the first of equal spans. For example, 1, 2, 4, 5, 6 gives spans 3, 3
// and 2, so the triple is 4, 5, 6.
int32_t Scanner::step(double v) {
    if (is_not_finite(v)) return kDetectMissing;
    if (count_ >= 1) {
        if (v < last_[1]) return kDetectDescending;
        if (v == last_[1]) return kDetectEqual;
    }
    last_[0] = last_[1];
    last_[1] = v;
    if (count_ >= 2) {
        const double span = v - prev2_;
        if (span < best_) {
            best_ = span;
            triple_[0] = prev2_;
            triple_[1] = last_[0];
            triple_[2] = v;
        }
    }
    prev2_ = last_[0];
    ++count_;
    return -1;
}

// The arrays are tried in this order, and the first that checks as exact or with gaps is taken.
const std::string_view kWeekdayAlternatives[4] = {"WEEKDAY", "WEEKDAY56W", "WEEKDAY1W", "WEEKDAY7W"};
const std::string_view kDtWeekdayAlternatives[4] = {"DTWEEKDAY", "DTWEEKDAY56W", "DTWEEKDAY1W", "DTWEEKDAY7W"};

}  // namespace detect

// A null descriptor never matches, while no values at all check as exact. The check stops at the
// first stop code step returns.
int32_t zintchk_array(const double* values, int32_t count, const IntervalDesc* desc) {
    if (desc == nullptr) return kDetectNone;
    if (values == nullptr || count <= 0) return kDetectExact;
    Checker check(desc);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = check.step(values[i]);
        if (r >= 0) return r;
    }
    return check.result();
}

// Scans all values for order errors and the tightest triple, guesses from that triple, then checks
// the guess against every value. A daily or observation guess with multiplier 1 that shows gaps is
// retried as each WEEKDAY pattern. The first pattern that checks as exact or with gaps replaces
// it, and info is refilled at t[0].
int32_t zintget_array(const double* values, int32_t count, IntervalDesc* out, IntervalInfo* info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    if (out == nullptr) return kDetectNone;
    std::memset(out, 0, sizeof *out);
    if (values == nullptr || count < 3) return kDetectTooFew;
    Scanner scan;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = scan.step(values[i]);
        if (r >= 0) return r;
    }
    const double* t = scan.triple();
    if (zintget3(t[0], t[1], t[2], out, info) != kGuessFound) return kDetectNone;
    const int32_t r = zintchk_array(values, count, out);
    if (r == kDetectExact) return kDetectExact;
    if (r != kDetectGaps) return kDetectNone;
    if (!((out->kind == kIntObs || out->kind == kIntDay) && out->multiplier == 1)) return kDetectGaps;
    const auto& names = out->state == kStateSeconds ? kDtWeekdayAlternatives : kWeekdayAlternatives;
    for (std::string_view n : names) {
        const IntervalDesc w = named(n);
        const int32_t rw = zintchk_array(values, count, &w);
        if (rw == kDetectExact || rw == kDetectGaps) {
            *out = w;
            if (info != nullptr) {
                std::memset(info, 0, sizeof *info);
                fill_info(info, *out, t[0]);
            }
            return rw;
        }
    }
    return kDetectGaps;
}

}  // namespace qor
