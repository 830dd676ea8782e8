// Relations of working-day intervals (WEEKDAY): blocks of m working days,
// each holding the weekend days after its last working day.
//
// Days of the week are 0 = Sunday .. 6 = Saturday, the order of the weekend
// flags; day 0 of the calendar is a Friday and day -5 a Sunday. Every loop
// here is bounded by a week or by a fixed number of trials, so huge
// multipliers cost no more than small ones.
#include <cstdint>
#include <numeric>

#include "host/messages.h"
#include "interval/detail.h"
#include "interval/interval.h"
#include "interval/relation.h"

namespace qor::rel {

namespace {

using interval_detail::floor_div;
using interval_detail::floor_mod;

bool is_subday(uint32_t k) { return k == kIntSecond || k == kIntMinute || k == kIntHour; }
bool is_retail(uint32_t k) { return interval_detail::retail_index(k) >= 0; }
bool is_calendar_month(uint32_t k) { return interval_detail::is_month_family(k) && !is_retail(k); }
int64_t mult(const IntervalDesc& d) { return d.multiplier < 1 ? 1 : d.multiplier; }
int64_t shift(const IntervalDesc& d) { return d.shift < 0 ? 0 : d.shift; }
bool off(const IntervalDesc& w, int64_t x) { return w.weekend[floor_mod(x, 7)] != 0; }
int64_t working_days(const IntervalDesc& w) {
    int64_t n = 0;
    for (int i = 0; i < 7; ++i) n += w.weekend[i] == 0;
    return n;
}

// The anchor of a WEEKDAY interval: `j` the day number (from 1 January 1960)
// of a period start before the final adjustment, `f` the start's offset
// from Sunday 27 December 1959.
struct Anchor {
    int64_t j = 0;
    int64_t f = 0;
    bool ok = false;
};

Anchor anchor(const IntervalDesc& w) {
    Anchor r;
    const int64_t wd = working_days(w);
    if (wd == 0) return r;
    const int64_t m = mult(w), s = shift(w);
    int64_t x = 5;
    for (int i = 0; i < 7 && off(w, x); ++i) x = floor_mod(x - 1, 7);
    int64_t j = x <= 5 ? x - 5 : x - 12;
    // Past s working days: whole weeks at once, then day by day.
    if (s > 0) {
        const int64_t weeks = (s - 1) / wd;
        x += 7 * weeks;
        j += 7 * weeks;
        int64_t i = 1 + weeks * wd;
        while (i <= s) {
            if (!off(w, x)) ++i;
            ++x;
            ++j;
        }
    }
    for (int i = 0; i < 7 && off(w, x); ++i) {
        ++x;
        ++j;
    }
    const int64_t block = 7 * (m / wd);
    if (j > 0) j -= block;
    r.j = j;
    r.f = j < -5 ? j + block + 5 : j + 5;
    r.ok = true;
    return r;
}

// Working days of w among the days lo..hi.
int64_t count_working(const IntervalDesc& w, int64_t lo, int64_t hi) {
    if (hi < lo) return 0;
    const interval_detail::WorkWeek week(w.weekend);
    return week.position(hi, week.count) - week.position(lo - 1, week.count);
}

// WEEKDAY W against weeks of multiplier c whose start is `k` days past the
// week's origin, read through `origin_shift` (0 for Sunday weeks, 1 for
// Monday weeks) as in the two routines below.
double against_weeks(const IntervalDesc& w, int64_t c, int64_t k, bool monday) {
    const int64_t m = mult(w), wd = working_days(w);
    if (wd == 0) return kRelE;
    const int64_t e = wd * c;
    double r;
    if (e % m == 0) r = -static_cast<double>(e / m);
    else if (m % e == 0) r = static_cast<double>(m / e);
    else return kRelM;
    const int64_t start_day = monday ? k + 1 : k;  // weekday of the week's start
    if (off(w, start_day)) return kRelS;
    if (m == 1) return -static_cast<double>(e);
    const Anchor a = anchor(w);
    if (!a.ok) return kRelE;
    const int64_t h = a.f;
    if (r == 1 || r == -1) return h == (monday ? floor_mod(k, 7) + 1 : k) ? 0.0 : kRelS;
    if (r > 1) return floor_mod(h, 7 * c) == (monday ? floor_mod(k, 7 * c) + 1 : k) ? r : kRelS;
    const int64_t u = monday ? (k <= 4 ? k - 4 : k - 7 * c - 4) : (k <= 5 ? k - 5 : k - 7 * c - 5);
    if (off(w, u + 5)) return kRelS;
    const int64_t j = a.j;
    const int64_t n = u < j ? count_working(w, u, j - 1) : count_working(w, j + 1, u);
    return n % m == 0 ? r : kRelS;
}

IntervalDesc week_of(int64_t multiplier, int64_t shift0) {
    IntervalDesc k = interval_detail::standard_desc(kIntWeek, false);
    k.multiplier = static_cast<int32_t>(multiplier);
    k.shift = static_cast<int32_t>(floor_mod(shift0, 7 * multiplier));
    return k;
}

// The start of the interval j periods after the one holding day 0 (or
// `from`).
double start(const IntervalDesc& d, double from, int64_t j) { return zintnx2(&d, from, static_cast<double>(j)); }

// Trials allowed per shift search; beyond them the patterns are called
// unfit.
constexpr int64_t kMaxTrials = 64;

int64_t cycle(int64_t count, int64_t multiplier) {
    if (count == 4 && floor_mod(multiplier, 4) == 2) return 2;
    if (count == 6) {
        const int64_t r = floor_mod(multiplier, 6);
        if (r == 2 || r == 4) return 3;
        if (r == 3) return 2;
    }
    return count;
}

double weekday_pair(const IntervalDesc& A, const IntervalDesc& B) {
    const int64_t ma = mult(A), sa = shift(A), wa = working_days(A);
    const int64_t mb = mult(B), sb = shift(B), wb = working_days(B);
    if (wa == 0 || wb == 0) return kRelE;
    bool same = true;
    int64_t q = 0;
    for (int i = 0; i < 7; ++i) {
        same = same && (A.weekend[i] != 0) == (B.weekend[i] != 0);
        q += A.weekend[i] == 0 && B.weekend[i] == 0;
    }
    if (same) return multiple(ma, sa, mb, sb);
    if (q == 0) return kRelW;
    const bool whole_a = ma % wa == 0, whole_b = mb % wb == 0;
    if (whole_a && whole_b) return multiple(7 * ma / wa, anchor(A).f, 7 * mb / wb, anchor(B).f);
    if (whole_a) {
        if ((wb * ma) % (mb * wa) != 0) return kRelM;
        const int64_t x = anchor(A).f;
        if (off(B, x)) return kRelS;
        return negate(wkd_week(B, week_of(ma / wa, x)));
    }
    if (whole_b) {
        if ((wa * mb) % (ma * wb) != 0) return kRelM;
        const int64_t x = anchor(B).f;
        if (off(A, x)) return kRelS;
        return wkd_week(A, week_of(mb / wb, x));
    }
    // Neither holds whole weeks: compare the starts over one cycle.
    int64_t k;
    const IntervalDesc* P;
    const IntervalDesc* N;
    int64_t scaled;
    if ((ma * wb) % (mb * wa) == 0) {
        k = (ma * wb) / (mb * wa);
        P = &A;
        N = &B;
        scaled = mb * k;
    } else if ((mb * wa) % (ma * wb) == 0) {
        k = (mb * wa) / (ma * wb);
        P = &B;
        N = &A;
        scaled = ma * k;
    } else {
        return kRelW;
    }
    const int64_t ta = cycle(wa, P == &A ? ma : scaled);
    const int64_t tb = cycle(wb, P == &B ? mb : scaled);
    if (ta != tb || q < tb) return kRelW;
    const double from = k >= 2 ? start(*P, 0.0, 0) : 0.0;
    bool all = true;
    for (int64_t j = 0; j < tb && all; ++j) all = start(*P, 0.0, j) == start(*N, from, k * j);
    if (all) {
        const double r = P == &A ? static_cast<double>(k) : -static_cast<double>(k);
        return r == 1 ? 0.0 : r;
    }
    if (scaled > INT32_MAX) return kRelW;
    auto agree = [&](const IntervalDesc& x, const IntervalDesc& y) {
        for (int64_t j = 0; j < tb; ++j)
            if (start(x, 0.0, j) != start(y, 0.0, j)) return false;
        return true;
    };
    IntervalDesc t = *N;
    t.multiplier = static_cast<int32_t>(scaled);
    for (int64_t i = 1; i < scaled && i <= kMaxTrials; ++i) {
        t.shift = static_cast<int32_t>(floor_mod(shift(*N) + i, scaled));
        if (agree(*P, t)) return kRelS;
    }
    t.shift = static_cast<int32_t>(floor_mod(shift(*N), scaled));
    const int64_t mp = mult(*P);
    IntervalDesc p = *P;
    for (int64_t i = 1; i < mp && i <= kMaxTrials; ++i) {
        p.shift = static_cast<int32_t>(floor_mod(shift(*P) + i, mp));
        if (agree(p, t)) return kRelS;
    }
    return kRelW;
}


// ---------------------------------------------------------------------------
// Exact comparison over one whole cycle of both start patterns.
//
// The starts of a WEEKDAY interval repeat every 7 lcm(m, w) / w days; a
// line of periods of fixed length (DAY, WEEK, WEEKV, the sub-day kinds)
// every length. When the common cycle is short, the starts are compared
// over it: that settles whether and how the two nest wherever the rules
// above are not exact (patterns of one or six working days, multipliers
// that are no whole number of weeks). Longer cycles keep the rules' answer.

constexpr int64_t kMaxCycleDays = 20000;

struct Periods {
    bool weekday = false;
    // WEEKDAY
    interval_detail::WorkWeek week;
    uint8_t weekend[7] = {};
    int64_t m = 1, s = 0, w = 0;
    // fixed length, in seconds
    int64_t length = 0, offset = 0;

    bool start_day(int64_t t) const {
        if (weekday) {
            if (weekend[floor_mod(t + 5, 7)] != 0) return false;
            return floor_mod(week.position(t, w) - s, m) == 0;
        }
        return floor_mod(t * civil::kSecondsPerDay - offset, length) == 0;
    }
    // Starts within the days [a, b).
    int64_t count(int64_t a, int64_t b) const {
        if (weekday) {
            return floor_div(week.position(b - 1, w) - s, m) - floor_div(week.position(a - 1, w) - s, m);
        }
        return floor_div(b * civil::kSecondsPerDay - 1 - offset, length) -
               floor_div(a * civil::kSecondsPerDay - 1 - offset, length);
    }
    // The first start on or after day t (starts at midnights only).
    bool next(int64_t t, int64_t& out) const {
        if (weekday) {
            const int64_t p0 = week.position(t - 1, w) + 1;
            const int64_t p = s + m * floor_div(p0 - s + m - 1, m);
            out = week.day_at(p);
            return true;
        }
        if (length % civil::kSecondsPerDay != 0 || offset % civil::kSecondsPerDay != 0) return false;
        const int64_t l = length / civil::kSecondsPerDay, o = offset / civil::kSecondsPerDay;
        out = o + l * floor_div(t - o + l - 1, l);
        return true;
    }
    // Cycle of the start pattern in days, or 0 when it is too long.
    int64_t cycle_days() const {
        if (weekday) {
            const int64_t c = 7 * (std::lcm(m, w) / w);
            return c <= kMaxCycleDays ? c : 0;
        }
        const int64_t c = length / std::gcd(length, civil::kSecondsPerDay);
        return c <= kMaxCycleDays ? c : 0;
    }
};

Periods weekday_periods(const IntervalDesc& d) {
    Periods p;
    p.weekday = true;
    p.week = interval_detail::WorkWeek(d.weekend);
    for (int i = 0; i < 7; ++i) p.weekend[i] = d.weekend[i];
    p.w = p.week.count;
    p.m = mult(d);
    p.s = floor_mod(shift(d), p.m);
    return p;
}

// A nests in B over the cycle: k the B periods per A period, 1 when varying.
enum class Nest { No, Yes, Unknown };
Nest nests(const Periods& a, const Periods& b, int64_t cycle, int64_t& k) {
    k = 0;
    int64_t t;
    if (!a.next(0, t)) {
        // Periods that do not start at midnights hold no WEEKDAY start.
        return b.weekday ? Nest::No : Nest::Unknown;
    }
    bool varies = false;
    const int64_t end = 2 * cycle;
    while (t <= end) {
        if (!b.start_day(t)) return Nest::No;
        int64_t u;
        if (!a.next(t + 1, u)) return Nest::Unknown;
        const int64_t c = b.count(t, u);
        if (k == 0) k = c;
        else if (c != k) varies = true;
        t = u;
    }
    if (varies) k = 1;
    return Nest::Yes;
}

// The relation of two period patterns, at least one a WEEKDAY; `rule` the
// answer of the rules, kept when the cycle is too long or when they agree.
double settled(const Periods& a, const Periods& b, double rule, int64_t mean_a7, int64_t mean_b7) {
    const int64_t ca = a.cycle_days(), cb = b.cycle_days();
    if (ca == 0 || cb == 0) return rule;
    const int64_t cycle = std::lcm(ca, cb);
    if (cycle > kMaxCycleDays) return rule;
    int64_t kab = 0, kba = 0;
    const Nest ab = nests(a, b, cycle, kab);
    const Nest ba = nests(b, a, cycle, kba);
    if (ab == Nest::Unknown || ba == Nest::Unknown) return rule;
    double exact;
    if (ab == Nest::Yes && ba == Nest::Yes) exact = 0.0;
    else if (ab == Nest::Yes) exact = kab == 1 ? 1.0 : static_cast<double>(kab);
    else if (ba == Nest::Yes) exact = kba == 1 ? -1.0 : -static_cast<double>(kba);
    else {
        if (is_not_finite(rule)) return rule;
        // Mean lengths (times 7) that divide: the starts are offset.
        return mean_a7 % mean_b7 == 0 || mean_b7 % mean_a7 == 0 ? kRelS : kRelM;
    }
    return exact;
}

Periods line(int64_t length_seconds, int64_t offset_seconds) {
    Periods p;
    p.length = length_seconds;
    p.offset = floor_mod(offset_seconds, length_seconds);
    return p;
}

// A fixed-length B as a line of periods in seconds; false for other kinds.
bool as_line(const IntervalDesc& b, Periods& out) {
    const int64_t mb = mult(b), sb = shift(b);
    switch (b.kind) {
        case kIntDay: out = line(mb * civil::kSecondsPerDay, sb * civil::kSecondsPerDay); return true;
        case kIntWeek: out = line(7 * mb * civil::kSecondsPerDay, (sb - 5) * civil::kSecondsPerDay); return true;
        case kIntWeekV: out = line(7 * mb * civil::kSecondsPerDay, (sb - 4) * civil::kSecondsPerDay); return true;
        case kIntHour: out = line(3600 * mb, 3600 * sb); return true;
        case kIntMinute: out = line(60 * mb, 60 * sb); return true;
        case kIntSecond: out = line(mb, sb); return true;
        default: return false;
    }
}

double exact_weekday(const IntervalDesc& A, const IntervalDesc& B, double rule) {
    const Periods a = weekday_periods(A);
    if (a.w == 0) return rule;
    if (B.kind == kIntWeekday) {
        const Periods b = weekday_periods(B);
        if (b.w == 0) return rule;
        return settled(a, b, rule, 7 * a.m * b.w, 7 * b.m * a.w);
    }
    Periods b;
    if (!as_line(B, b)) return rule;
    return settled(a, b, rule, 7 * a.m * civil::kSecondsPerDay, b.length * a.w);
}

}  // namespace

int64_t wkd_first(const IntervalDesc& w) {
    if (w.kind != kIntWeekday) return interval_detail::kNoInteger;
    return anchor(w).f;
}

double wkd_day(const IntervalDesc& w, const IntervalDesc& d) {
    if (w.kind != kIntWeekday || d.kind != kIntDay) return kRelE;
    const int64_t m = mult(w), s = shift(w), wd = working_days(w);
    const int64_t dd = mult(d), t = shift(d);
    if (wd == 7) return multiple(m, s, dd, t);
    if (wd == 0 || wd == 6) return missing();
    if (wd == 1) return multiple(7 * m, anchor(w).f, dd, floor_mod(t + 5, dd));
    if (m % wd != 0) return 1.0;
    const int64_t L = 7 * (m / wd);
    if (dd % L != 0 && L % dd != 0) return kRelM;
    return multiple(L, anchor(w).f, dd, floor_mod(t + 5, dd));
}

double wkd_week(const IntervalDesc& w, const IntervalDesc& k) {
    if (w.kind != kIntWeekday || k.kind != kIntWeek) return kRelE;
    return against_weeks(w, mult(k), shift(k), false);
}

double wkd_weekv(const IntervalDesc& w, const IntervalDesc& v) {
    if (w.kind != kIntWeekday || v.kind != kIntWeekV) return kRelE;
    return against_weeks(w, mult(v), shift(v), true);
}

namespace {
double weekday_rules(const IntervalDesc& A, const IntervalDesc& B) {
    const uint32_t k = B.kind;
    if (is_retail(k) || k == kIntYearV) {
        if (A.weekend[1] != 0) return kRelB;
        const int64_t ma = mult(A);
        if (working_days(A) % ma != 0) return kRelM;
        if (ma == 1) return -1.0;
        return floor_mod(monday_position(A), ma) == shift(A) ? -1.0 : kRelS;
    }
    if (is_calendar_month(k) || k == kIntObs) return kRelB;
    if (k == kIntWeekV) return wkd_weekv(A, B);
    if (k == kIntWeek) return wkd_week(A, B);
    if (k == kIntWeekday) return weekday_pair(A, B);
    if (k == kIntDay) return wkd_day(A, B);
    if (is_subday(k)) {
        const double r1 = day_rule(1, 0, B);
        if (is_not_finite(r1)) return r1;
        IntervalDesc d = interval_detail::standard_desc(kIntDay, false);
        if (r1 == 0) return wkd_day(A, d);
        if (r1 > 1) {
            const double r2 = wkd_day(A, d);
            if (is_not_finite(r2)) return r2;
            if (r2 == 1) return 1.0;
            return r2 * r1;
        }
        // B is a number of whole days.
        const int64_t n = k == kIntHour ? 24 : k == kIntMinute ? 1440 : civil::kSecondsPerDay;
        d.multiplier = static_cast<int32_t>(-r1);
        d.shift = static_cast<int32_t>(shift(B) / n);
        return wkd_day(A, d);
    }
    if (k == kIntCustom) return missing();
    host::internal_error("zintc: forgot a B code: %i", static_cast<int32_t>(k));
    return missing();
}

}  // namespace

double weekday_rule(const IntervalDesc& A, const IntervalDesc& B) {
    const double rule = weekday_rules(A, B);
    switch (B.kind) {
        case kIntDay: case kIntWeek: case kIntWeekV: case kIntWeekday: case kIntHour: case kIntMinute:
        case kIntSecond:
            return exact_weekday(A, B, rule);
        default:
            return rule;
    }
}

}  // namespace qor::rel
