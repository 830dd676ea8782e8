// Relations of the intervals made of Monday weeks: the retail calendars,
// ISO weeks (WEEKV) and ISO week-years (YEARV).
#include <cstdint>
#include <numeric>

#include "host/messages.h"
#include "interval/detail.h"
#include "interval/interval.h"
#include "interval/relation.h"

namespace qor::rel {

namespace {

using interval_detail::floor_mod;

bool is_subday(uint32_t k) { return k == kIntSecond || k == kIntMinute || k == kIntHour; }
bool is_retail(uint32_t k) { return interval_detail::retail_index(k) >= 0; }
bool is_calendar_month(uint32_t k) { return interval_detail::is_month_family(k) && !is_retail(k); }
int64_t mult(const IntervalDesc& d) { return d.multiplier < 1 ? 1 : d.multiplier; }
int64_t shift(const IntervalDesc& d) { return d.shift < 0 ? 0 : d.shift; }

double forgot_b(uint32_t k) {
    host::internal_error("zintc: forgot a B code: %i", static_cast<int32_t>(k));
    return missing();
}

// The inverse of a modulo m (a and m coprime, m > 1).
int64_t inverse(int64_t a, int64_t m) {
    int64_t r0 = m, r1 = floor_mod(a, m), t0 = 0, t1 = 1;
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        const int64_t r2 = r0 - q * r1, t2 = t0 - q * t1;
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    return floor_mod(t0, m);
}
bool same(double r, double letter) { return interval_detail::bits_of(r) == interval_detail::bits_of(letter); }

// A day interval of length y days at offset x days against a Monday-week
// period: retail and YEARV hold whole days and seven-day blocks from Monday
// 4 January 1960 (DAY7.4); WEEKV is a plain multiple test.
double day_against(int64_t y, int64_t x, const IntervalDesc& a) {
    if (a.kind == kIntWeekV) {
        const int64_t ma = mult(a);
        return multiple(y, x, 7 * ma, floor_mod(shift(a) + 7 * ma - 4, 7 * ma));
    }
    if (is_retail(a.kind) || a.kind == kIntYearV) {
        if (y == 1 || (y == 7 && x == 3)) return -1.0;
        return y == 7 ? kRelS : kRelM;
    }
    host::internal_error("zintc: compDayWkvMult() incorrect codes: %d, %d", static_cast<int32_t>(kIntDay),
                         static_cast<int32_t>(a.kind));
    return missing();
}

// The count q of B periods in y days combined with the relation r of those
// days to A.
double combine_through_days(double q, double r) {
    auto either = [&](double letter) { return same(q, letter) || same(r, letter); };
    if (either(kRelE)) return kRelE;
    if (either(kRelB)) return kRelB;
    if (either(kRelS)) return kRelS;
    if (is_not_finite(q) || is_not_finite(r)) return kRelE;
    if (r == 0) return q == 1 ? 0.0 : q;  // one B period a day: the same periods
    if (r == 1 || r == -1) return -r;
    return -r * q;
}

// A week-based interval against SECOND, MINUTE or HOUR, through the day
// interval that the sub-day periods fill exactly.
double through_days(const IntervalDesc& a, const IntervalDesc& b) {
    if (!is_subday(b.kind)) {
        host::internal_error("zintc: forgot a time code: %i", static_cast<int32_t>(b.kind));
        return kRelE;
    }
    const int64_t n = b.kind == kIntHour ? 24 : b.kind == kIntMinute ? 1440 : civil::kSecondsPerDay;
    const int64_t mb = mult(b), sb = shift(b);
    const int64_t g = std::gcd(n, mb);  // the largest divisor of n that divides mB
    const int64_t c = n / g;              // B periods in a whole number of days
    const int64_t y = mb / g;             // that number of days
    double q = static_cast<double>(c);
    // The midnights that start a B period recur every y days from day x:
    // x * n = sB (mod mB), solvable when g divides sB.
    int64_t x = 0;
    if (sb % g != 0) {
        q = kRelS;
    } else if (y > 1) {
        x = floor_mod(static_cast<int64_t>(static_cast<__int128>(sb / g) * inverse(n / g, y) % y), y);
    }
    const double composed = combine_through_days(q, day_against(y, x, a));
    // A shift that is no whole number of days: where the B periods still
    // fill the A periods the count stands; where they do not, the reason is
    // the shift (.S), unless the day relation from midnight says .E or .B.
    if (sb % n != 0 && is_not_finite(composed)) return combine_through_days(kRelS, day_against(y, 0, a));
    return composed;
}


// Retail months of two families over one whole cycle: the months of `fa`
// at positions p mod a all start months of `fb` at positions q mod b?
// Then k the `fb` periods per `fa` period (1 when varying). Positions are
// month indices (12 a year); both families share their years.
bool retail_nests(int fa, int64_t a, int64_t p, int fb, int64_t b, int64_t q, int64_t cycle, int64_t& k) {
    int index_b[53];
    for (int& x : index_b) x = -1;
    for (int j = 0; j < 12; ++j) index_b[interval_detail::kRetailStart[fb][j]] = j;
    auto mapped = [&](int64_t n, int64_t& out) {
        const int64_t year = interval_detail::floor_div(n, 12);
        const int j = index_b[interval_detail::kRetailStart[fa][floor_mod(n, 12)]];
        if (j < 0) return false;
        out = 12 * year + j;
        return true;
    };
    k = 0;
    bool varies = false;
    int64_t prev = 0;
    bool have = false;
    for (int64_t n = floor_mod(p, a); n <= 2 * cycle + a; n += a) {
        int64_t m;
        if (!mapped(n, m) || floor_mod(m - q, b) != 0) return false;
        if (have) {
            const int64_t c = interval_detail::floor_div(m - 1 - q, b) - interval_detail::floor_div(prev - 1 - q, b);
            if (k == 0) k = c;
            else if (c != k) varies = true;
        }
        prev = m;
        have = true;
    }
    if (varies) k = 1;
    return true;
}

// Retail periods of two families: the rules, confirmed over the cycle.
double cross_family(int fa, int64_t a, int64_t p, int fb, int64_t b, int64_t q, double rule) {
    const int64_t cycle = std::lcm(std::lcm(a, b), int64_t{12});
    if (cycle > 12000) return rule;
    int64_t kab = 0, kba = 0;
    const bool ab = retail_nests(fa, a, p, fb, b, q, cycle, kab);
    const bool ba = retail_nests(fb, b, q, fa, a, p, cycle, kba);
    if (ab && ba) return 0.0;
    if (ab) return static_cast<double>(kab);
    if (ba) return kba == 1 ? -1.0 : -static_cast<double>(kba);
    return is_not_finite(rule) ? rule : kRelS;
}

// Week length of a WEEK B against a Monday-week period: only Monday weeks
// (WEEK.2) fit.
double against_week(const IntervalDesc& b) {
    if (mult(b) > 1) return kRelM;
    return shift(b) == 1 ? 1.0 : kRelS;
}

// Retail A of `a` months at offset `p` months against B.
double retail_rule(uint32_t ka, int64_t a, int64_t p, const IntervalDesc& A, const IntervalDesc& B) {
    const uint32_t k = B.kind;
    const int64_t mb = mult(B), sb = shift(B);
    const int fa = interval_detail::retail_index(ka);
    if (is_retail(k)) {
        const int fb = interval_detail::retail_index(k);
        const int64_t b = mb * interval_detail::month_length(k, 1);
        if (fa == fb) return multiple(a, p, b, sb);
        double rule;
        const bool month_b = interval_detail::month_length(k, 1) == 1;
        if (month_b && a % 3 != 0 && mb % 3 != 0) rule = kRelM;
        else if (p % 3 != 0 || sb % 3 != 0) rule = kRelS;
        else rule = multiple(a, p, b, sb);
        return cross_family(fa, a, p, fb, b, sb, rule);
    }
    if (k == kIntYearV) {
        // A shift of 52 weeks or more starts in a later week-year: whole
        // years of it are 12 months each, the rest a week of the year.
        const int64_t week = floor_mod(sb, 52), years = interval_detail::floor_div(sb, 52);
        for (int i = 0; i < 12; ++i) {
            if (interval_detail::kRetailStart[fa][i] == week) return multiple(a, p, 12 * mb, 12 * years + i);
        }
        return kRelS;
    }
    if (k == kIntWeekV) {
        if (sb != 0) return kRelS;
        return mb > 1 ? kRelM : 1.0;
    }
    if (k == kIntWeek) return against_week(B);
    if (k == kIntWeekday) return monday_rule(B);
    if (k == kIntDay) return negate(day_against(mb, sb, A));
    if (is_subday(k)) return through_days(A, B);
    if (is_calendar_month(k) || k == kIntObs) return kRelB;
    if (k == kIntCustom) return missing();
    return forgot_b(k);
}

double weekv_rule(const IntervalDesc& A, const IntervalDesc& B) {
    const uint32_t k = B.kind;
    const int64_t ma = mult(A), sa = shift(A);
    const int64_t mb = mult(B), sb = shift(B);
    if (k == kIntYearV || is_retail(k)) {
        if (sa != 0) return kRelS;
        return ma > 1 ? kRelM : -1.0;
    }
    if (k == kIntWeekV) return multiple(7 * ma, sa, 7 * mb, sb);
    if (k == kIntWeek) return negate(relation(B, A));
    if (k == kIntWeekday) return negate(weekday_rule(B, A));
    if (k == kIntDay) return negate(day_against(mb, sb, A));
    if (is_subday(k)) return through_days(A, B);
    if (is_calendar_month(k) || k == kIntObs) return kRelB;
    if (k == kIntCustom) return missing();
    return forgot_b(k);
}

double yearv_rule(const IntervalDesc& A, const IntervalDesc& B) {
    const uint32_t k = B.kind;
    const int64_t ma = mult(A), sa = shift(A);
    const int64_t mb = mult(B), sb = shift(B);
    if (k == kIntYearV) return multiple(52 * ma, sa, 52 * mb, sb);
    if (is_retail(k)) return negate(retail_rule(k, mb * interval_detail::month_length(k, 1), sb, B, A));
    if (k == kIntWeekV) {
        if (sb != 0) return kRelS;
        return mb > 1 ? kRelM : 1.0;
    }
    if (k == kIntWeek) return against_week(B);
    if (k == kIntWeekday) return monday_rule(B);
    if (k == kIntDay) return negate(day_against(mb, sb, A));
    if (is_subday(k)) return through_days(A, B);
    if (is_calendar_month(k) || k == kIntObs) return kRelB;
    if (k == kIntCustom) return missing();
    return forgot_b(k);
}

}  // namespace

double week_based_rule(const IntervalDesc& A, const IntervalDesc& B) {
    if (!is_kind(B.kind)) return forgot_b(B.kind);
    if (A.kind == kIntWeekV) return weekv_rule(A, B);
    if (A.kind == kIntYearV) return yearv_rule(A, B);
    if (is_retail(A.kind)) return retail_rule(A.kind, mult(A) * interval_detail::month_length(A.kind, 1), shift(A), A, B);
    host::internal_error("zintc: forgot A code: %i", static_cast<int32_t>(A.kind));
    return missing();
}

int64_t monday_position(const IntervalDesc& w) {
    auto works = [&](int64_t x) { return w.weekend[floor_mod(x, 7)] == 0; };
    int64_t x = 5;
    if (works(x)) return static_cast<int64_t>(works(5)) + works(6) + works(0);
    for (int i = 0; i < 7 && !works(x); ++i) x = floor_mod(x - 1, 7);
    if (x == 1) return 0;
    int64_t p = 0;
    for (int64_t y = x; y <= 7; ++y) p += works(y);
    return p;
}

double monday_rule(const IntervalDesc& b) {
    if (b.weekend[1] != 0) return kRelB;
    const int64_t mb = mult(b);
    if (b.working_days % mb != 0) return kRelM;
    if (mb == 1) return 1.0;
    return floor_mod(monday_position(b), mb) == shift(b) ? 1.0 : kRelS;
}

}  // namespace qor::rel
