// How two intervals relate: the same periods, one made of a whole number of
// the other's periods, or the reason they do not nest. Everything is worked
// out from the two descriptors by arithmetic on lengths and offsets brought to
// one unit; the only calendar facts used are fixed ones (weeks start on
// Sunday, day -5; ISO and retail weeks on Monday, day -4; months hold whole
// days).
#include <cstdint>
#include <numeric>

#include "host/messages.h"
#include "host/services.h"
#include "interval/detail.h"
#include "interval/interval.h"
#include "interval/relation.h"

namespace qor {

namespace rel {

using interval_detail::floor_div;
using interval_detail::floor_mod;

bool is_kind(uint32_t k) {
    switch (k) {
        case kIntObs: case kIntSecond: case kIntMinute: case kIntHour: case kIntDay: case kIntWeekday:
        case kIntWeek: case kIntWeekV: case kIntTenday: case kIntSemimonth: case kIntMonth: case kIntR445Mon:
        case kIntR454Mon: case kIntR544Mon: case kIntQtr: case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr:
        case kIntSemiyear: case kIntYear: case kIntR445Yr: case kIntR454Yr: case kIntR544Yr: case kIntYearV:
        case kIntCustom: return true;
        default: return false;
    }
}

namespace {

bool is_subday(uint32_t k) { return k == kIntSecond || k == kIntMinute || k == kIntHour; }
bool is_retail(uint32_t k) { return interval_detail::retail_index(k) >= 0; }
// TENDAY, SEMIMONTH and the calendar months, quarters, half-years and years.
bool is_calendar_month(uint32_t k) { return interval_detail::is_month_family(k) && !is_retail(k); }

int64_t mult(const IntervalDesc& d) { return d.multiplier < 1 ? 1 : d.multiplier; }
int64_t shift(const IntervalDesc& d) { return d.shift < 0 ? 0 : d.shift; }

// Units of a sub-day kind in one day, and seconds in one unit.
int64_t per_day(uint32_t k) { return k == kIntHour ? 24 : k == kIntMinute ? 1440 : civil::kSecondsPerDay; }
int64_t seconds(uint32_t k) { return k == kIntHour ? 3600 : k == kIntMinute ? 60 : 1; }

// Months in one multiplier step of a month kind (calendar or retail).
int64_t months(uint32_t k) { return interval_detail::month_length(k, 1); }

double forgot_b(uint32_t k) {
    host::internal_error("zintc: forgot a B code: %i", static_cast<int32_t>(k));
    return missing();
}

}  // namespace

double negate(double r) {
    if (is_not_finite(r) || r == 0) return r;
    return -r;
}

double multiple(int64_t a, int64_t p, int64_t b, int64_t q) {
    if (a <= 0 || b <= 0) return missing();
    p = floor_mod(p, a);
    q = floor_mod(q, b);
    if (a > b) {
        if (a % b != 0) return kRelM;
        if (p % b != q) return kRelS;
        return static_cast<double>(a / b);
    }
    if (a < b) {
        if (b % a != 0) return kRelM;
        if (q % a != p) return kRelS;
        return -static_cast<double>(b / a);
    }
    return p == q ? 0.0 : kRelS;
}

// ---------------------------------------------------------------------------
// A is SECOND, MINUTE or HOUR: lengths and offsets in seconds.
namespace {

double subday_rule(const IntervalDesc& A, const IntervalDesc& B) {
    const int64_t u = seconds(A.kind);
    const int64_t a = mult(A) * u, p = shift(A) * u;
    const uint32_t k = B.kind;
    const int64_t mb = mult(B), sb = shift(B);
    if (is_subday(k)) return multiple(a, p, mb * seconds(k), sb * seconds(k));
    if (k == kIntDay) return multiple(a, p, civil::kSecondsPerDay * mb, civil::kSecondsPerDay * sb);
    if (k == kIntWeek) return multiple(a, p, 604800 * mb, civil::kSecondsPerDay * floor_mod(sb - 5, 7 * mb));
    if (is_calendar_month(k)) {
        // Whole days only when the length divides a day; a shift that keeps
        // every boundary off midnight cannot start a month.
        if (a > civil::kSecondsPerDay || civil::kSecondsPerDay % a != 0) return missing();
        return p % a == 0 ? -1.0 : kRelS;
    }
    if (k == kIntWeekday) return negate(weekday_rule(B, A));
    if (k == kIntWeekV || k == kIntYearV || is_retail(k)) return negate(week_based_rule(B, A));
    if (k == kIntObs) return kRelB;
    if (k == kIntCustom) return missing();
    return forgot_b(k);
}

}  // namespace

// ---------------------------------------------------------------------------
// A is DAY.
double day_rule(int64_t ma, int64_t sa, const IntervalDesc& B) {
    const uint32_t k = B.kind;
    const int64_t mb = mult(B), sb = shift(B);
    if (is_subday(k)) {
        const int64_t n = per_day(k);
        return multiple(ma * n, sa * n, mb, sb);
    }
    if (k == kIntDay) return multiple(ma, sa, mb, sb);
    if (k == kIntWeek) return multiple(ma, sa, 7 * mb, floor_mod(7 * mb + sb - 5, 7 * mb));
    if (k == kIntWeekV) return multiple(ma, sa, 7 * mb, floor_mod(sb + 7 * mb - 4, 7 * mb));
    if (is_retail(k) || k == kIntYearV) {
        if (ma == 1 || (ma == 7 && sa == 3)) return -1.0;
        return ma == 7 ? kRelS : kRelM;
    }
    if (is_calendar_month(k)) return ma == 1 && sa == 0 ? -1.0 : missing();
    if (k == kIntWeekday) {
        IntervalDesc d = interval_detail::standard_desc(kIntDay, false);
        d.multiplier = static_cast<int32_t>(ma);
        d.shift = static_cast<int32_t>(sa);
        return negate(weekday_rule(B, d));
    }
    if (k == kIntObs) return kRelB;
    if (k == kIntCustom) return missing();
    return forgot_b(k);
}

// ---------------------------------------------------------------------------
// A is WEEK: mA weeks, shift in days from Sunday.
namespace {

double week_rule(const IntervalDesc& A, const IntervalDesc& B) {
    const int64_t ma = mult(A), sa = shift(A);
    const uint32_t k = B.kind;
    const int64_t mb = mult(B), sb = shift(B);
    // A's start offset from day 0, in days.
    const int64_t off0 = floor_mod(7 * ma + sa - 5, 7 * ma);
    if (is_subday(k)) {
        const int64_t n = per_day(k);
        return multiple(7 * ma * n, off0 * n, mb, sb);
    }
    if (k == kIntDay) return multiple(7 * ma, off0, mb, sb);
    if (k == kIntWeek) return multiple(7 * ma, sa, 7 * mb, sb);
    if (k == kIntWeekV) return multiple(7 * ma, sa, 7 * mb, floor_mod(7 * mb + sb + 1, 7 * mb));
    if (is_retail(k) || k == kIntYearV) {
        if (ma > 1) return kRelM;
        return sa == 1 ? -1.0 : kRelS;
    }
    if (k == kIntWeekday) return negate(weekday_rule(B, A));
    if (is_calendar_month(k) || k == kIntObs) return kRelB;
    if (k == kIntCustom) return missing();
    return forgot_b(k);
}

// ---------------------------------------------------------------------------
// A is TENDAY, SEMIMONTH, MONTH, QTR, SEMIYEAR or YEAR. Units: months for the
// month kinds, half-months for SEMIMONTH, thirds for TENDAY.
double month_rule(const IntervalDesc& A, const IntervalDesc& B) {
    const uint32_t ka = A.kind, k = B.kind;
    const int64_t ma = mult(A), sa = shift(A);
    const int64_t mb = mult(B), sb = shift(B);
    if (is_calendar_month(k)) {
        if ((ka == kIntTenday && k == kIntSemimonth) || (ka == kIntSemimonth && k == kIntTenday)) {
            // Halves and thirds of months meet only at whole months: in
            // sixths, a SEMIMONTH is 3 and a TENDAY 2.
            const int64_t fa = ka == kIntSemimonth ? 3 : 2, fb = k == kIntSemimonth ? 3 : 2;
            const double r = multiple(ma * fa, sa * fa, mb * fb, sb * fb);
            return is_not_finite(r) ? kRelB : r;
        }
        // Units per month of the finer of the two.
        const int64_t f = ka == kIntTenday || k == kIntTenday ? 3 : ka == kIntSemimonth || k == kIntSemimonth ? 2 : 1;
        auto length = [&](uint32_t kind, int64_t m, int64_t s, int64_t& len, int64_t& off) {
            if (kind == kIntTenday || kind == kIntSemimonth) {
                len = m;
                off = s;
            } else {
                len = m * months(kind) * f;
                off = s * f;
            }
        };
        int64_t a, p, b, q;
        length(ka, ma, sa, a, p);
        length(k, mb, sb, b, q);
        return multiple(a, p, b, q);
    }
    if (k == kIntDay) return mb == 1 && sb == 0 ? 1.0 : missing();
    if (is_subday(k)) {
        const int64_t n = per_day(k);
        if (mb > n || n % mb != 0) return missing();
        return sb % mb == 0 ? 1.0 : kRelS;
    }
    if (k == kIntObs || k == kIntWeekday || k == kIntWeek || k == kIntWeekV || is_retail(k) || k == kIntYearV)
        return kRelB;
    if (k == kIntCustom) return missing();
    return forgot_b(k);
}

}  // namespace

// ---------------------------------------------------------------------------
// zintc

double relation(const IntervalDesc& A, const IntervalDesc& B) {
    const uint32_t ka = A.kind, kb = B.kind;
    if (ka != kIntNone && !is_kind(ka)) {
        host::internal_error("zintc: forgot A code: %i", static_cast<int32_t>(ka));
        return missing();
    }
    // Same kind and shift: the multipliers alone decide.
    if (ka == kb && A.shift == B.shift && ka != kIntWeekday && ka != kIntCustom) {
        const int64_t ma = mult(A), mb = mult(B);
        if (ma == mb) return 0.0;
        if (ma > mb) return ma % mb == 0 ? static_cast<double>(ma / mb) : kRelM;
        return mb % ma == 0 ? -static_cast<double>(mb / ma) : kRelM;
    }
    if (ka == kIntNone) {
        host::internal_error("zintc: forgot A code: %i", static_cast<int32_t>(ka));
        return missing();
    }
    if (!is_kind(kb)) return forgot_b(kb);
    switch (ka) {
        case kIntObs:
            if (kb != kIntObs) return kRelB;
            return multiple(mult(A), shift(A), mult(B), shift(B));
        case kIntCustom:
            if (kb == kIntCustom && A.name_length == B.name_length && A.name_length > 0 &&
                A.name_length <= static_cast<int16_t>(sizeof A.name) &&
                host::host_mem_compare(A.name, B.name, A.name_length) == 0)
                return 0.0;
            return missing();
        case kIntSecond: case kIntMinute: case kIntHour: return subday_rule(A, B);
        case kIntDay: return day_rule(mult(A), shift(A), B);
        case kIntWeek: return week_rule(A, B);
        case kIntWeekday: return weekday_rule(A, B);
        case kIntWeekV: case kIntYearV: return week_based_rule(A, B);
        default:
            if (is_retail(ka)) return week_based_rule(A, B);
            return month_rule(A, B);
    }
}

}  // namespace rel

double zintc(const IntervalDesc* a, const IntervalDesc* b) {
    if (a == nullptr || b == nullptr) return missing_value();
    return rel::relation(*a, *b);
}

}  // namespace qor
