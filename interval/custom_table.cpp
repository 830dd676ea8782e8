// Custom intervals: the row and period model, and counting, advancing and
// locating on it. Every operation works on the interval's table when the
// extension supplies one, else on the rows read directly from the data set;
// both give the rows to the same code below.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/calls.h"
#include "host/cells.h"
#include "host/text.h"
#include "interval/custom_internal.h"
#include "interval/detail.h"

namespace qor {

namespace custom {

namespace {

// Rounds up by negating a floor division of the negated dividend: a = 7, b = 3 gives
// -floor_div(-7, 3) = -(-3) = 3.
int64_t ceil_div(int64_t a, int64_t b) { return -interval_detail::floor_div(-a, b); }

// A period number as an integer (truncated); false when it is missing or
// far outside any table.
bool period_number(double k, int64_t& out) {
    // Truncates toward zero before converting, so 2.9 gives period 2 and -0.5 gives 0. kNoInteger
    // marks a value that does not fit in 64 bits.
    if (is_not_finite(k)) return false;
    const int64_t v = interval_detail::floor_i64(std::trunc(k));
    if (v == interval_detail::kNoInteger) return false;
    out = v;
    return true;
}

// The number of the first `count` BEGINs at or before x, when they ascend
// strictly and are all finite (count >= 1): a first guess where x lies
// between the first and the last (periods are mostly of like length), then
// steps doubling away from it until x is bracketed, then halving.
int64_t rows_at_or_before(const double* b, int64_t count, double x) {
    // The negated test also sends a NaN x to 0 rows.
    if (!(b[0] <= x)) return 0;
    if (b[count - 1] <= x) return count;
    // b[0] <= x < b[count - 1]: the answer lies in 1 .. count - 1.
    const double share = (x - b[0]) / (b[count - 1] - b[0]);  // in [0, 1)
    // Example: b = {1, 11, 21, 31} and x = 15 give share 14/30, so the guess is floor(0.47 * 3) =
    // 1. b[1] = 11 <= 15 and b[2] = 21 > 15, so the result is 2.
    const double guess = std::floor(share * static_cast<double>(count - 1));
    // A guess outside 0 .. count - 2 falls back to 0, which is valid for the upward branch because
    // b[0] <= x. Any kept guess leaves room for hi = g + 1.
    const int64_t g = guess >= 0.0 && guess < static_cast<double>(count - 1) ? static_cast<int64_t>(guess) : 0;
    int64_t lo = 0, hi = 0;  // b[lo] <= x < b[hi]
    int64_t step = 1;
    if (b[g] <= x) {
        lo = g;
        hi = g + 1;
        // Ends because b[count - 1] > x and hi is capped at count - 1.
        while (b[hi] <= x) {
            lo = hi;
            step *= 2;
            hi = std::min(lo + step, count - 1);
        }
    } else {
        // Here g is at least 1, since b[0] <= x, so lo = g - 1 is a valid index.
        hi = g;
        lo = g - 1;
        // Ends because b[0] <= x and lo is floored at 0.
        while (!(b[lo] <= x)) {
            hi = lo;
            step *= 2;
            lo = std::max(hi - step, int64_t{0});
        }
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (b[mid] <= x) lo = mid;
        else hi = mid;
    }
    // Turns the last index at or before x into a count, which is also the 1-based row number of
    // that row.
    return lo + 1;
}

// A missing or letter value stays missing instead of being shifted by a day.
double minus_one(double v) { return is_not_finite(v) ? dot() : v - 1; }
double plus_one(double v) { return is_not_finite(v) ? dot() : v + 1; }

}  // namespace

// The first row of the earliest period whose rows do not all have a known end. With END every row
// has one; without it the last row has none. For example, with n = 9, s = 0 and m = 3, END gives
// 10 - 0 = 10, so all three periods are complete. Without END it gives 9 - (8 % 3) = 7, because
// rows 7..9 cannot close.
int64_t Rows::first_incomplete() const {
    return end != nullptr ? n + 1 - ((n - s) % m) : n - ((n - 1 - s) % m);
}

bool row(const Rows& t, double k, Period& p) {
    p = Period{};
    const int64_t m = t.m, s = t.s, n = t.n;
    // The shift must lie in 0 .. m - 1. Period k covers rows m(k-1)+s+1 through mk+s, and period 0
    // covers rows 1..s.
    if (s >= m || s < 0) return false;
    int64_t d = 0, e = 0;
    if (is_letter(k, 'L')) {
        if (m == 1) {
            d = e = n;
        } else {
            // 'L' is the period holding row n. For example, n = 10, s = 1 and m = 3 give K =
            // ceil(9/3) = 3, which covers rows 8..10.
            const int64_t K = ceil_div(n - s, m);
            d = m * (K - 1) + s + 1;
            e = m * K + s;
        }
    } else {
        int64_t kk = 0;
        if (!period_number(k, kk)) return false;
        // Periods below 0 never exist and those beyond n + 2 lie past the
        // open period; bounding k keeps every product below in 64 bits.
        if (kk < 0 || kk > n + 2) return false;
        // With m == 1 the shift is 0, so period k is just row k.
        d = m == 1 ? kk : m * (kk - 1) + s + 1;
        e = m == 1 ? kk : m * kk + s;
    }
    const int64_t c = t.first_incomplete();
    if (d <= s) {
        // Period 0: the rows before the first complete period.
        if (m == 1 ? d < s : d < s - m + 1) return false;
        if (e < 1) {
            // With no leading rows, period 0 runs from the Before letter to the day before row 1
            // begins.
            if (s == 0) {
                if (n < 1) return false;
                p.begin = letter(kCustomBefore);
                p.end = minus_one(t.B(1));
                return true;
            }
            e = s;
        }
        // Period 0 ends at the END of row s and needs that row to exist.
        if (e > n || n < 1) return false;
        p.begin = letter(kCustomBefore);
        p.end = t.E(e);
        return true;
    }
    // Periods that start before c have every row's end known, so they are closed.
    if (d < c) {
        if (d < 1 || e > n || n < 1) return false;
        p.begin = t.B(d);
        p.end = t.E(e);
        // SEASON is reported only when a period is a single row.
        if (m == 1 && t.season != nullptr) p.season = t.S(d);
        return true;
    }
    // Only the period holding c, the open period, may be asked for beyond the complete ones.
    if (m == 1 ? d > c : d > c + m - 1) return false;
    // A period starting past the last row maps to c, the open period's first row.
    const int64_t dd = d > n ? c : d;
    if (dd > n) {
        if (n < 1) return false;
        // With END the open period starts the day after the last row's END; without it, the period
        // starts at the last row's BEGIN.
        p.begin = t.has_end() ? plus_one(t.end[n - 1]) : t.B(n);
    } else if (dd <= 0) {
        if (n < 1) return false;
        p.begin = letter(kCustomBefore);
    } else {
        p.begin = t.B(dd);
        if (m == 1 && dd == n && t.season != nullptr) p.season = t.S(dd);
    }
    p.end = letter(kCustomAfter);
    return true;
}

bool ascending(const Rows& t) {
    // Without END the last row's end is unknown, so it is left out. At least one row with an end
    // is needed, which means n >= 1 with END and n >= 2 without.
    const int64_t last = t.has_end() ? t.n : t.n - 1;
    if (last < 1) return false;
    for (int64_t r = 1; r <= last; ++r) {
        // Without END a row ends the day before the next BEGIN, so b <= e here means b < the next
        // BEGIN.
        const double b = t.B(r), e = t.has_end() ? t.end[r - 1] : t.B(r + 1) - 1;
        if (is_not_finite(b) || is_not_finite(e) || !(b <= e)) return false;
        // Consecutive rows must not share a day, so each end lies strictly before the next BEGIN.
        if (r < last && !(e < t.B(r + 1))) return false;
    }
    return true;
}

RowFault first_fault(const Rows& t) {
    for (int64_t r = 1; r <= t.n; ++r) {
        const double b = t.B(r);
        if (t.has_end()) {
            const double e = t.end[r - 1];
            // {r, r} marks a row whose END lies before its BEGIN. Pairs holding a missing value
            // are skipped rather than counted as faults.
            if (!is_not_finite(b) && !is_not_finite(e) && e < b) return {r, r};
            if (r < t.n && !is_not_finite(e) && !is_not_finite(t.B(r + 1)) && !(e < t.B(r + 1))) return {r, r + 1};
        } else if (r < t.n && !is_not_finite(b) && !is_not_finite(t.B(r + 1)) && !(b < t.B(r + 1))) {
            // Without END a row ends the day before the next begins.
            return {r, r + 1};
        }
    }
    // An empty RowFault means no fault was found among the rows checked.
    return {};
}

namespace {

// The order of the tables seen on this thread, most recent last, with the
// count of loads they were seen at. A table is only ever made by a load, so
// a table at an address that was freed and reused comes with a higher
// count, and the notes of older counts are never used.
struct OrderNote {
    // Compared only as an address, together with loads; it is never dereferenced here.
    const CustomIntervalTable* table;
    // The load count current when the order was computed.
    uint64_t loads;
    // Whether ascending() held for the table's rows.
    bool ascending;
};
// At most this many tables are remembered per thread; the oldest is dropped first.
constexpr std::size_t kOrderNotes = 32;
thread_local std::vector<OrderNote> t_order_notes;

}  // namespace

void note_order(const CustomIntervalTable* table, uint64_t loads, bool asc) {
    auto& notes = t_order_notes;
    // Drops the table's earlier note and every note made at another load count, so only notes from
    // the current count survive.
    std::erase_if(notes, [&](const OrderNote& n) { return n.table == table || n.loads != loads; });
    if (notes.size() >= kOrderNotes) notes.erase(notes.begin());
    notes.push_back(OrderNote{table, loads, asc});
}

bool noted_ascending(const CustomIntervalTable* table, uint64_t loads) {
    // Searches newest first; a hit skips rescanning the table.
    for (auto it = t_order_notes.rbegin(); it != t_order_notes.rend(); ++it)
        if (it->table == table && it->loads == loads) return it->ascending;
    Rows rows;
    // A negative row count is taken as no rows, which counts as not ascending.
    rows.n = table->rows < 0 ? 0 : table->rows;
    rows.begin = table->begin;
    rows.end = table->end;
    const bool asc = rows.n > 0 && ascending(rows);
    note_order(table, loads, asc);
    return asc;
}

bool locate(const Rows& t, double x, Period& p, bool sorted) {
    p = Period{};
    // Either the caller or the rows themselves may vouch for ascending order.
    sorted = sorted || t.sorted;
    if (is_letter(x, 'F')) {
        if (!row(t, 1, p)) return false;
        p.number = 1;
        return true;
    }
    if (is_letter(x, kCustomBefore)) {
        if (!row(t, 0, p)) return false;
        p.number = 0;
        return true;
    }
    if (is_letter(x, 'L')) {
        if (t.n < 1) return false;
        // 'L' is located as the last row's BEGIN, so it takes the normal path below.
        x = t.B(t.n);
    }
    // The shift check repeats row()'s rule, so a bad shift fails before any scan.
    if (is_not_finite(x) || t.s >= t.m) return false;

    const int64_t n = t.n;
    int64_t r0 = 0, r1 = 0, found = 0;
    double first_begin = dot(), last_end = dot(), fb = dot(), fe = dot();
    // Without END the last row has no known end, so it cannot contain x and is not scanned.
    const int64_t last_scanned = t.has_end() ? n : n - 1;
    double prev_end = dot();
    if (sorted) {
        // Rows ascend with no gaps in their values: the last row that
        // begins at or before x is the only candidate.
        r0 = 1;
        first_begin = t.B(1);
        r1 = last_scanned;
        last_end = t.has_end() ? t.end[r1 - 1] : t.B(r1 + 1) - 1;
        // The row count at or before x is also the number of the last row starting at or before x.
        // x is in that row only if it does not pass the row's end; otherwise it lies in a gap or
        // past the last end.
        const int64_t hi = rows_at_or_before(t.begin, last_scanned, x);
        if (hi >= 1) {
            const double e = t.has_end() ? t.end[hi - 1] : t.B(hi + 1) - 1;
            if (x <= e) {
                found = hi;
                fb = t.B(hi);
                fe = e;
            }
        }
    }
    if (!sorted) {
        // Missing values are NaNs, so a row holding one fails the
        // comparisons; the test after a hit keeps out the infinities.
        if (t.has_end()) {
            const double* bs = t.begin;
            const double* es = t.end;
            for (int64_t i = 0; i < last_scanned; ++i) {
                // The first row in row order that contains x wins, even if later rows overlap it.
                if (bs[i] <= x && x <= es[i] && !is_not_finite(bs[i]) && !is_not_finite(es[i])) {
                    found = i + 1;
                    fb = bs[i];
                    fe = es[i];
                    break;
                }
            }
        } else {
            for (int64_t r = 1; r <= last_scanned; ++r) {
                // A missing next BEGIN keeps the END of the row before.
                const double next = t.begin[r];
                // When the next BEGIN is missing, the end carried from the previous row is used,
                // so a row of missing values does not break the chain.
                const double e = is_not_finite(next) ? prev_end : next - 1;
                prev_end = e;
                const double b = t.begin[r - 1];
                if (b <= x && x <= e && !is_not_finite(b) && !is_not_finite(e)) {
                    found = r;
                    fb = b;
                    fe = e;
                    break;
                }
            }
        }
        // Only when x is in no row is it classed as before the first row or after the last.
        if (found == 0) {
            // The first usable BEGIN and the last usable END of the scan.
            for (int64_t r = 1; r <= last_scanned; ++r) {
                if (!is_not_finite(t.B(r))) {
                    r0 = r;
                    first_begin = t.B(r);
                    break;
                }
            }
            for (int64_t r = last_scanned; r >= 1; --r) {
                const double e = t.has_end() ? t.end[r - 1] : t.B(r + 1) - 1;
                if (!is_not_finite(e)) {
                    // Without END the rows after carry this END forward.
                    r1 = t.has_end() ? r : last_scanned;
                    last_end = e;
                    break;
                }
            }
        }
    }
    // number is a row number. It is the period number only when m == 1.
    int64_t number = 0;
    if (found > 0) {
        number = found;
        p.begin = fb;
        p.end = fe;
        p.season = t.S(found);
    } else if (r1 > 0 && x > last_end) {
        // Past the last known end, x lies in the open row after r1. That row starts the day after
        // r1's end and runs to After. Without END, its SEASON comes from the row that follows, if
        // one exists.
        number = r1 + 1;
        p.begin = last_end + 1;
        p.end = letter(kCustomAfter);
        p.season = !t.has_end() && r1 + 1 <= n ? t.S(r1 + 1) : dot();
    } else if (r0 > 0 && first_begin > x) {
        // Before the first usable BEGIN, x lies in the row before r0. That row is 0 when r0 is 1.
        number = r0 - 1;
        p.begin = letter(kCustomBefore);
        p.end = first_begin - 1;
        p.season = r0 > 1 ? t.S(r0 - 1) : dot();
    } else {
        // x falls in a gap between rows, or there are no usable rows, so no period holds it.
        return false;
    }
    if (t.m == 1) {
        p.number = static_cast<double>(number);
        return true;
    }
    // Maps the row to its period as ceil((number - s) / m). For example, m = 3, s = 1 and row 5
    // give ceil(4/3) = 2, and period 2 is rows 5..7. Row 1 gives 0, which is period 0. row() then
    // replaces the single row's bounds with the whole period's.
    const int64_t k = ceil_div(number - t.s, t.m);
    if (!row(t, static_cast<double>(k), p)) {
        // Clears the row's partial bounds so a failure reports nothing.
        p = Period{};
        return false;
    }
    p.number = static_cast<double>(k);
    return true;
}

bool advance_from(const Rows& t, const Period& loc, double n, bool all, Period& p) {
    // A missing step count succeeds only when all is set, and then it returns the located period
    // itself.
    if (is_not_finite(n)) {
        if (all) p = loc;
        return all;
    }
    // A zero step, or a location without a period number, returns the location unchanged.
    if (n == 0 || is_not_finite(loc.number)) {
        p = loc;
        return true;
    }
    // Steps by period number. row() rejects results below 0 or past the open period.
    return row(t, loc.number + n, p);
}

bool advance(const Rows& t, double x, double n, bool all, Period& p) {
    p = Period{};
    Period loc;
    // A plain date is located first and then stepped. The letters below are stepped from their
    // known period numbers.
    if (!is_not_finite(x)) return locate(t, x, loc) && advance_from(t, loc, n, all, p);
    if (is_not_finite(n)) return false;
    // 'F' is period 1, so n steps lead to period n + 1; Before is period 0.
    if (is_letter(x, 'F')) return row(t, n + 1, p);
    if (is_letter(x, kCustomBefore)) return row(t, n, p);
    if (is_letter(x, 'L')) {
        if (!locate(t, x, loc)) return false;
        if (n == 0 || is_not_finite(loc.number)) {
            p = loc;
            return true;
        }
        return row(t, loc.number + n, p);
    }
    if (is_letter(x, kCustomAfter)) {
        if (t.n < 1) return false;
        // After the data means after the last row's end. When E gives the After letter for that
        // row, its BEGIN is located instead.
        const double last_end = t.E(t.n);
        double start;
        if (is_letter(last_end, kCustomAfter)) start = t.B(t.n);
        else if (is_not_finite(last_end)) return false;
        else start = last_end + 1;
        if (!locate(t, start, loc)) return false;
        if (n == 0 || is_not_finite(loc.number)) {
            p = loc;
            return true;
        }
        // Nothing lies beyond the open period, so only steps back from After are allowed.
        if (n > 0) return false;
        return row(t, loc.number + n, p);
    }
    return false;
}

double seasonality(const Rows& t) {
    // Seasonality applies only to one-row periods that have a SEASON column.
    if (t.m > 1 || t.s >= t.m || t.season == nullptr) return dot();
    double result = dot();
    for (int64_t r = 1; r <= t.n; ++r) {
        const double v = t.S(r);
        // The first row's value is taken as is. After that, only larger finite values replace it,
        // giving the greatest finite SEASON.
        if (is_not_finite(result)) result = v;
        else if (!is_not_finite(v) && v > result) result = v;
    }
    return result;
}

int32_t edge(const Rows& t, int32_t selector, double* first, int64_t* first_row, int16_t* first_letter, double* last,
             int64_t* last_row, int16_t* last_letter) {
    *first = *last = dot();
    *first_row = *last_row = -1;
    *first_letter = *last_letter = ' ';
    // Returns -1 when a requested side has no usable value. The outputs keep their missing, -1 and
    // ' ' defaults there.
    int32_t rc = 0;
    // A selector below 1 asks for the first edge, a selector of 0 or more asks for the last, and 0
    // asks for both.
    if (selector < 1) {
        bool ok = false;
        for (int64_t r = 1; r <= t.n && !ok; ++r) {
            // The first edge is the first row with a finite BEGIN, or failing that a finite END.
            // 'B' or 'E' records which one was used.
            if (!is_not_finite(t.B(r))) {
                *first = t.B(r);
                *first_letter = 'B';
            } else if (!is_not_finite(t.E(r))) {
                *first = t.E(r);
                *first_letter = 'E';
            } else {
                continue;
            }
            *first_row = r;
            ok = true;
        }
        if (!ok) rc = -1;
    }
    if (selector >= 0) {
        bool ok = false;
        for (int64_t r = t.n; r >= 1 && !ok; --r) {
            // The last edge prefers the last row's END and falls back to its BEGIN.
            if (!is_not_finite(t.E(r))) {
                *last = t.E(r);
                *last_letter = 'E';
            } else if (!is_not_finite(t.B(r))) {
                *last = t.B(r);
                *last_letter = 'B';
            } else {
                continue;
            }
            *last_row = r;
            ok = true;
        }
        if (!ok) rc = -1;
    }
    return rc;
}

double find(const Rows& t, double x, double* row_out, double* begin_out, double* end_out) {
    double row_v = dot(), begin_v = dot(), end_v = dot(), result = dot();
    // Writes only the outputs that were given and returns the result. Every exit goes through it.
    auto put = [&]() {
        if (row_out != nullptr) *row_out = row_v;
        if (begin_out != nullptr) *begin_out = begin_v;
        if (end_out != nullptr) *end_out = end_v;
        return result;
    };
    // With no rows, every output stays missing.
    if (t.n < 1) return put();
    double fv, lv;
    int64_t fr, lr;
    int16_t fl, ll;
    edge(t, 0, &fv, &fr, &fl, &lv, &lr, &ll);
    auto before = [&]() {
        if (fr < 0) return put();
        // When the first edge is a BEGIN, x precedes every row and lies in the Before span that
        // ends the day before it; the result is the 'B' letter. When the first edge is an END, the
        // row's BEGIN is missing, so the row itself reaches back to Before and holds x.
        if (fl == 'B') {
            row_v = static_cast<double>(fr - 1);
            begin_v = letter(kCustomBefore);
            end_v = fv - 1;
            result = letter('B');
        } else {
            row_v = static_cast<double>(fr);
            begin_v = letter(kCustomBefore);
            end_v = fv;
            result = row_v;
        }
        return put();
    };
    auto after = [&]() {
        if (lr < 0) return put();
        // Mirrors before(). Past a last END, x lies in the After span with the 'A' letter. A last
        // BEGIN means the row itself runs on to After.
        if (ll == 'E') {
            row_v = static_cast<double>(lr + 1);
            begin_v = lv + 1;
            end_v = letter(kCustomAfter);
            result = letter('A');
        } else {
            row_v = static_cast<double>(lr);
            begin_v = lv;
            end_v = letter(kCustomAfter);
            result = row_v;
        }
        return put();
    };
    if (is_letter(x, kCustomBefore)) return before();
    if (is_letter(x, kCustomAfter)) return after();
    // A missing x, or rows with no usable edge, leave every output missing.
    if (is_not_finite(x) || fr < 0 || lr < 0) return put();
    if (x < fv) return before();
    // x on a first edge that is an END lies in that row, which runs from Before to x.
    if (x == fv && fl == 'E') {
        row_v = result = static_cast<double>(fr);
        begin_v = letter(kCustomBefore);
        end_v = x;
        return put();
    }
    if (x > lv) return after();
    if (x == lv && ll == 'B') {
        row_v = result = static_cast<double>(lr);
        begin_v = x;
        end_v = letter(kCustomAfter);
        return put();
    }
    // prev_end and prev_row track the last finite END seen so far. A value strictly between that
    // END and the next BEGIN is in a gap.
    double prev_end = dot();
    int64_t prev_row = 0;
    for (int64_t r = fr; r <= lr; ++r) {
        const double b = t.B(r);
        if (t.has_end()) {
            const double e = t.end[r - 1];
            // A row with a missing BEGIN cannot hold x, but its END still bounds a following gap.
            if (is_not_finite(b)) {
                if (!is_not_finite(e)) {
                    prev_end = e;
                    prev_row = r;
                }
                continue;
            }
            // Example: rows 10-15 and 20-25 with x = 17 give row 1, begin 16, end 19 and the Gap
            // letter.
            if (!is_not_finite(prev_end) && prev_end < x && x < b) {
                row_v = static_cast<double>(prev_row);
                begin_v = prev_end + 1;
                end_v = b - 1;
                result = letter(kCustomGap);
                return put();
            }
            if (!is_not_finite(e) && b <= x && x <= e) {
                row_v = result = static_cast<double>(r);
                begin_v = b;
                end_v = e;
                return put();
            }
            if (!is_not_finite(e)) {
                prev_end = e;
                prev_row = r;
            }
        } else {
            // Without END, a row holds x if it starts at or before x and x does not pass its E
            // value. The last row always qualifies, because its end is open.
            if (is_not_finite(b) || x < b) continue;
            const double e = t.E(r);
            if (r == t.n || (!is_not_finite(e) && x <= e)) {
                row_v = result = static_cast<double>(r);
                begin_v = b;
                end_v = e;
                return put();
            }
        }
    }
    // x matched no row and no gap, so every output stays missing.
    return put();
}

Rows OwnedRows::view(int64_t m, int64_t s) const {
    Rows r;
    // The view points into the vectors, so it is valid only while this object lives and the
    // vectors are not resized.
    r.n = static_cast<int64_t>(begin.size());
    r.begin = begin.data();
    r.end = has_end ? end.data() : nullptr;
    r.season = has_season ? season.data() : nullptr;
    // The multiplier is at least 1; the shift is passed through unchecked.
    r.m = m < 1 ? 1 : m;
    r.s = s;
    return r;
}

int32_t read_next(HostReadRequest& request) {
    auto* data_set = static_cast<HostDataSet*>(request.handle);
    // A data set without a read routine is treated as having no more records.
    if (data_set == nullptr || data_set->routines == nullptr || data_set->routines->read == nullptr) return kStatusEndOfData;
    request.code = kReadNext;
    request.flags |= kReadFlagCount;
    request.record = nullptr;
    int32_t st = data_set->routines->read(&request);
    data_set->status = st;
    const bool always = (data_set->flags & kDsFlagAlwaysStatus) != 0;
    // A failed read, or a data set flagged to always report status, goes through the status
    // service. Otherwise the record is counted and made current here.
    if (st != 0 || always) {
        st = host::host_rec_status(&request, st, 1);
        if (st != 0) return st;
        // The status service counted the read and made the record current.
        return request.record != nullptr ? 0 : kStatusEndOfData;
    }
    // A read that succeeds but gives no record ends the data.
    if (request.record == nullptr) return kStatusEndOfData;
    ++data_set->records_read;
    data_set->current = request.record;
    return 0;
}

bool TextColumns::read(int64_t row) {
    bool good = true;
    for (int32_t i = 0; i < count; ++i) {
        Cell& cell = cells[i];
        std::string_view text(cell.text.data(), cell.text.size());
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        // SEASON is read as a number. Every other column is read as a date, or failing that as an
        // ISO date-time.
        const bool number = std::strcmp(cell.column, "SEASON") == 0;
        double value = dot();
        const bool read = number ? cells::read_cell(text, cells::Kind::Number, value)
                                 : cells::read_cell(text, cells::Kind::Date, value) || cells::parse_iso_datetime(text, value);
        if (read) {
            *cell.value = value;
            continue;
        }
        *cell.value = dot();
        good = false;
        // Only the first bad cell is kept. Rows start at 1, so a bad_row of 0 means none has been
        // kept yet.
        if (bad_row != 0) continue;
        bad_row = row;
        bad_column = cell.column;
        bad_kind = number ? "number" : "date";
        char shown[64];
        // The bad text is stored in the form strshown gives, limited to the 64-byte buffer.
        bad_text.assign(shown, static_cast<std::size_t>(strshown(text.data(), static_cast<int64_t>(text.size()), shown,
                                                                 static_cast<int32_t>(sizeof shown))));
    }
    return good;
}

int32_t bind_column(void* data_set, void* cursor, int32_t var, const char* column, double* value, TextColumns& text) {
    HostVarDesc* desc = nullptr;
    // Character columns are bound to a text buffer and converted after each read. There is room
    // for three, one each for BEGIN, END and SEASON.
    if (host::host_var_info(data_set, var, &desc) == 0 && desc != nullptr && (desc->type & 0xFF) == kVarCharacter &&
        text.count < 3) {
        TextColumns::Cell& cell = text.cells[text.count];
        cell.column = column;
        cell.value = value;
        // The buffer takes the column's length, with at least 1 byte, and starts as spaces.
        cell.text.assign(static_cast<std::size_t>(desc->length > 0 ? desc->length : 1), ' ');
        const int32_t st = host::host_ds_bind_var(cursor, var, kVarCharacter, cell.text.data(),
                                                  static_cast<int32_t>(cell.text.size()), 8, 0, 0);
        // The cell counts only when binding succeeds, so read() converts only bound cells.
        if (st == 0) ++text.count;
        return st;
    }
    // Other columns are bound straight to the 8-byte double.
    return host::host_ds_bind_var(cursor, var, 0, value, 8, 8, 0, 0);
}

int32_t bind_optional(void* data_set, void* cursor, double* end, double* season, TextColumns& text) {
    int32_t flags = 0;
    int32_t var = 0;
    // Each optional column sets its flag only if it exists and binds.
    if (host::host_var_find(data_set, "END", 3, &var, 0) == 0 && var > 0 &&
        bind_column(data_set, cursor, var, "END", end, text) == 0)
        flags |= kCustomHasEnd;
    var = 0;
    if (host::host_var_find(data_set, "SEASON", 6, &var, 0) == 0 && var > 0 &&
        bind_column(data_set, cursor, var, "SEASON", season, text) == 0)
        flags |= kCustomHasSeason;
    return flags;
}

namespace {

// Reads the rest of the records of an open, bound data set into rows.
bool read_records(HostReadRequest& request, void* cursor, const double* b, const double* e, const double* s,
                  double* bufs[3], TextColumns* text, OwnedRows& out) {
    for (int64_t row = 1;; ++row) {
        const int32_t st = read_next(request);
        // A positive status ends the rows normally, and a negative one fails the read.
        if (st > 0) return true;
        if (st < 0) return false;
        *bufs[0] = *bufs[1] = *bufs[2] = dot();
        const int32_t g = host::host_ds_cursor_get(cursor, 0);
        if (g > 0) return true;
        if (g < 0) return false;
        // A cell that does not convert fails the whole read.
        if (text != nullptr && !text->read(row)) return false;
        out.begin.push_back(*b);
        // END and SEASON are stored only when bound, so each stored vector stays parallel to
        // begin.
        if (out.has_end) out.end.push_back(*e);
        if (out.has_season) out.season.push_back(*s);
    }
}

// The rows of an entry's data set, read directly.
bool read_entry(const IntervalDsEntry& entry, OwnedRows& out) {
    // An entry without a member name cannot be opened.
    if (entry.member_length <= 0) return false;
    HostDsOpenBlock block{};
    std::memset(block.libref, ' ', sizeof block.libref);
    std::memcpy(block.libref, entry.libref, sizeof block.libref);
    block.member_length = entry.member_length;
    std::memcpy(block.member, entry.member, sizeof block.member);
    block.mode = kDsOpenInput;
    block.minus_one = -1;
    block.one = 1;
    void* handle = nullptr;
    if (host::host_ds_open(&handle, &block) != 0 || handle == nullptr) return false;
    void* cursor = nullptr;
    double b = dot(), e = dot(), s = dot();
    TextColumns text;
    bool ok = host::host_ds_cursor_open(handle, 3, &cursor) == 0;
    int32_t var = 0;
    // BEGIN is required. Without it nothing is read and the result is false.
    ok = ok && host::host_var_find(handle, "BEGIN", 5, &var, 0) == 0 && var > 0 &&
         bind_column(handle, cursor, var, "BEGIN", &b, text) == 0;
    if (ok) {
        const int32_t flags = bind_optional(handle, cursor, &e, &s, text);
        out.has_end = (flags & kCustomHasEnd) != 0;
        out.has_season = (flags & kCustomHasSeason) != 0;
        // Reading may start only after every bind is done.
        ok = host::host_ds_read_prepare(handle) == 0 && host::host_ds_cursor_ready(cursor) == 0;
    }
    if (ok) {
        HostReadRequest request{};
        request.handle = handle;
        double* bufs[3] = {&b, &e, &s};
        ok = read_records(request, cursor, &b, &e, &s, bufs, &text, out);
    }
    // Once the open succeeds, the cursor is freed and the data set closed on every path.
    if (cursor != nullptr) host::host_ds_cursor_free(cursor);
    host::host_ds_close(handle, 0);
    return ok;
}

// The rows through a read cache's open data set, from its first record.
bool read_cache(CustomIntervalReadCache& cache, OwnedRows& out) {
    if (cache.request == nullptr || cache.request->handle == nullptr) return false;
    HostReadRequest& request = *cache.request;
    void* handle = request.handle;
    // Repositions the open data set to its first record, so rows are read from the start whatever
    // was read before.
    request.code = kReadAt;
    request.record_number = 1;
    host::host_ds_read_open(&request);
    if (request.handle == nullptr) {
        // The read open clears the handle when there are no records. The handle is restored for
        // later use, and an empty row set counts as success.
        request.handle = handle;  // no records
        return true;
    }
    out.has_end = cache.has_end != 0;
    out.has_season = cache.season != nullptr;
    // Local spares take the values of absent columns, so read_records always has somewhere to
    // write.
    double spare_e = dot(), spare_s = dot();
    double* e = cache.end != nullptr ? cache.end : &spare_e;
    double* s = cache.season != nullptr ? cache.season : &spare_s;
    double* bufs[3] = {cache.begin, e, s};
    return read_records(request, cache.cursor, cache.begin, e, s, bufs, cache.text, out);
}

}  // namespace

bool rows_of(IntervalSpec* spec, bool tables_only, Rows& rows, OwnedRows& owned) {
    CustomIntervalExt* ext = nullptr;
    if (spec->custom == nullptr) {
        CustomIntervalTable* table = nullptr;
        // The table is loaded once and kept on the spec, so later calls reuse it.
        const int32_t st = load_table(spec, &table, &ext);
        if (st >= 0) spec->custom = table;
        else if (st != kStatusCellNotRead) host::report_status(st);  // a cell that does not read: named by the load
    } else if (zintcus_ext(&ext) != 0) {
        ext = nullptr;
    }
    const IntervalDesc& d = spec->desc;
    if (CustomIntervalTable* t = spec->custom) {
        rows.n = t->rows < 0 ? 0 : t->rows;
        rows.begin = t->begin;
        rows.end = t->end;
        rows.season = t->season;
        rows.m = d.multiplier < 1 ? 1 : d.multiplier;
        rows.s = d.shift;
        // Binary search is used only when this table was found ascending at the current load
        // count.
        rows.sorted = ext != nullptr && noted_ascending(t, ext->loads);
        return true;
    }
    // When tables_only is set, the caller does not want the data set read directly.
    if (tables_only) return false;
    IntervalDsEntry entry{};
    int32_t m = -1, s = -1;
    zintcus_lookup(&entry, spec, &m, &s);
    // A negative multiplier from the lookup means no entry was found.
    if (m < 0 || !read_entry(entry, owned)) return false;
    rows = owned.view(m, s);
    return true;
}

bool rows_of_cache(IntervalSpec* spec, CustomIntervalReadCache* cache, Rows& rows, OwnedRows& owned) {
    if (cache == nullptr) return rows_of(spec, false, rows, owned);
    if (rows_of(spec, true, rows, owned)) return true;
    IntervalDsEntry entry{};
    int32_t m = -1, s = -1;
    zintcus_lookup(&entry, spec, &m, &s);
    // With a cache, a loaded table is still used first. Only without one are the rows read through
    // the cache's open data set.
    if (m < 0 || !read_cache(*cache, owned)) return false;
    rows = owned.view(m, s);
    return true;
}

}  // namespace custom

namespace {

using custom::dot;

void put3(const custom::Period& p, double* begin, double* end, double* season) {
    // Only the outputs that were given are written.
    if (begin != nullptr) *begin = p.begin;
    if (end != nullptr) *end = p.end;
    if (season != nullptr) *season = p.season;
}

custom::Period advanced(IntervalSpec* spec, double value, double n, bool all) {
    custom::Period p;
    custom::with_rows(spec, false, [&](const custom::Rows& t) {
        // A failed step reports the empty Period, not a partial one.
        if (!custom::advance(t, value, n, all, p)) p = custom::Period{};
    });
    return p;
}

}  // namespace

int32_t zintcus_row(IntervalSpec* spec, double k, double* begin, double* end, double* season) {
    custom::Period p;
    bool ok = false;
    custom::with_rows(spec, false, [&](const custom::Rows& t) { ok = custom::row(t, k, p); });
    // A failure reports the empty Period. The return is 0 on success and -1 otherwise.
    if (!ok) p = custom::Period{};
    put3(p, begin, end, season);
    return ok ? 0 : -1;
}

int32_t zintcus_locate(IntervalSpec* spec, double value, double* period, double* begin, double* end,
                       double* season) {
    custom::Period p;
    bool ok = false;
    custom::with_rows(spec, false, [&](const custom::Rows& t) { ok = custom::locate(t, value, p); });
    if (!ok) p = custom::Period{};
    if (period != nullptr) *period = p.number;
    put3(p, begin, end, season);
    return ok ? 0 : -1;
}

int32_t zintcus_begun(IntervalSpec* spec, double value, double* period) {
    *period = dot();
    if (is_not_finite(value)) return -1;
    int32_t rc = -1;
    custom::with_rows(spec, false, [&](const custom::Rows& t) {
        // Rows that ascend without overlap: the row that holds a BEGIN is
        // the row it begins.
        if (t.sorted || t.s >= t.m) return;
        int64_t r = 0;
        for (int64_t i = 1; i <= t.n && r == 0; ++i)
            if (t.B(i) == value && !is_not_finite(t.E(i))) r = i;
        if (r == 0) return;
        // Gives the period that row r falls in, ceil((r - s) / m). For example, r = 5, s = 1 and m
        // = 3 give -floor_div(-4, 3) = 2.
        const int64_t k = t.m == 1 ? r : -interval_detail::floor_div(t.s - r, t.m);
        custom::Period located, own;
        if (!custom::row(t, static_cast<double>(k), own)) return;
        // When locate already puts the value in that period, nothing is reported. The period is
        // reported only when the value begins it but locate finds it elsewhere or nowhere.
        if (custom::locate(t, value, located) && located.number == static_cast<double>(k)) return;
        *period = static_cast<double>(k);
        rc = 0;
    });
    return rc;
}

int32_t zintcus_overlap(IntervalSpec* spec, int64_t* first, int64_t* second, const double* season) {
    *first = *second = 0;
    int32_t rc = -1;
    custom::with_rows(spec, false, [&](const custom::Rows& t) {
        // Sorted rows were already found free of overlap.
        if (t.sorted) return;
        // Rows that give a period, by BEGIN; each is checked against the
        // row that reaches furthest among those before it.
        std::vector<int64_t> order;
        for (int64_t r = 1; r <= t.n; ++r)
            if (!is_not_finite(t.B(r)) && !is_not_finite(t.E(r)) && t.B(r) <= t.E(r)) order.push_back(r);
        // The stable sort keeps row order among equal BEGINs.
        std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return t.B(a) < t.B(b); });
        const auto found = [&](int64_t a, int64_t b) {
            *first = std::min(a, b);
            *second = std::max(a, b);
            rc = 0;
        };
        // reach is the earlier row with the greatest END, so a row overlaps an earlier one exactly
        // when its BEGIN is at or before that END.
        int64_t reach = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const int64_t r = order[i];
            if (season == nullptr) {
                if (reach != 0 && t.B(r) <= t.E(reach)) return found(reach, r);
            } else if (t.S(r) == *season) {
                // A row of that season shares a day with a row before it
                // (the one that reaches furthest), or with the next one.
                if (reach != 0 && t.B(r) <= t.E(reach)) return found(reach, r);
                if (i + 1 < order.size() && t.B(order[i + 1]) <= t.E(r)) return found(r, order[i + 1]);
            }
            // Every row advances the reach, including rows of other seasons.
            if (reach == 0 || t.E(r) > t.E(reach)) reach = r;
        }
    });
    return rc;
}

std::string zintcus_data_set(IntervalSpec* spec) { return custom::data_set_of(spec); }

double zintcus_ck(IntervalSpec* spec, double from, double to) {
    double result = dot();
    custom::with_rows(spec, false, [&](const custom::Rows& t) {
        custom::Period a, b;
        if (!custom::locate(t, from, a) || !custom::locate(t, to, b)) return;
        if (is_not_finite(a.number) || is_not_finite(b.number)) return;
        // Counts the periods between the two values as truncated period numbers. If either value
        // is not located, the result stays missing.
        result = std::trunc(b.number) - std::trunc(a.number);
    });
    return result;
}

double zintcus_nx_begin(IntervalSpec* spec, double value, double n) { return advanced(spec, value, n, false).begin; }
void zintcus_nx_begin_each(IntervalSpec* spec, double value, const double* counts, int64_t count, double* out) {
    int64_t j = 0;
    while (j < count && is_not_finite(counts[j])) ++j;
    if (j == count) return;
    const auto one_at_a_time = [&](int64_t from) {
        for (int64_t k = from; k < count; ++k)
            if (!is_not_finite(counts[k])) out[k] = zintcus_nx_begin(spec, value, counts[k]);
    };
    // Values that are not plain, one at a time.
    if (is_not_finite(value)) return one_at_a_time(j);
    custom::Rows t;
    custom::OwnedRows owned;
    if (!custom::rows_of(spec, false, t, owned)) {
        // Rows that cannot be had: this was the first count's call, and
        // each other one tries (and says so) again.
        out[j] = custom::Period{}.begin;
        return one_at_a_time(j + 1);
    }
    // The value's period found once.
    custom::Period loc;
    // Locating once serves every count. Each output then steps from the same period.
    const bool located = custom::locate(t, value, loc);
    for (; j < count; ++j) {
        // Missing counts leave their outputs untouched, as in the one-at-a-time path.
        if (is_not_finite(counts[j])) continue;
        custom::Period p;
        if (!located || !custom::advance_from(t, loc, counts[j], false, p)) p = custom::Period{};
        out[j] = p.begin;
    }
}

double zintcus_nx_end(IntervalSpec* spec, double value, double n) { return advanced(spec, value, n, false).end; }
double zintcus_nx_season(IntervalSpec* spec, double value, double n) {
    return advanced(spec, value, n, false).season;
}

void zintcus_nx_all(IntervalSpec* spec, double value, double n, double* begin, double* end, double* season) {
    // With all set, a missing step count returns the value's own period.
    put3(advanced(spec, value, n, true), begin, end, season);
}

// The second argument is ignored, and seasonality comes from the rows alone.
double zintcus_seas(IntervalSpec* spec, double) {
    double result = dot();
    custom::with_rows(spec, false, [&](const custom::Rows& t) { result = custom::seasonality(t); });
    return result;
}

double zintcus_find(IntervalSpec* spec, double value, double* row, double* begin, double* end,
                    CustomIntervalReadCache*) {
    double result = dot();
    // The outputs are preset to missing, so they are set even when the callback never runs.
    if (row != nullptr) *row = dot();
    if (begin != nullptr) *begin = dot();
    if (end != nullptr) *end = dot();
    custom::with_rows(spec, true, [&](const custom::Rows& t) { result = custom::find(t, value, row, begin, end); });
    return result;
}

int32_t zintcus_edge(IntervalSpec* spec, int32_t selector, double* first, int64_t* first_row, int16_t* first_letter,
                     double* last, int64_t* last_row, int16_t* last_letter, CustomIntervalReadCache* cache) {
    double f = dot(), l = dot();
    int64_t fr = -1, lr = -1;
    int16_t fl = ' ', ll = ' ';
    int32_t rc = -1;
    custom::Rows rows;
    custom::OwnedRows owned;
    // When no rows can be had, the outputs keep their missing, -1 and ' ' defaults, and the result
    // is -1.
    if (custom::rows_of_cache(spec, cache, rows, owned)) rc = custom::edge(rows, selector, &f, &fr, &fl, &l, &lr, &ll);
    if (first != nullptr) *first = f;
    if (first_row != nullptr) *first_row = fr;
    if (first_letter != nullptr) *first_letter = fl;
    if (last != nullptr) *last = l;
    if (last_row != nullptr) *last_row = lr;
    if (last_letter != nullptr) *last_letter = ll;
    return rc;
}

int32_t zintcus_range(IntervalSpec* spec, int32_t selector, double* first, double* last,
                      CustomIntervalReadCache* cache) {
    // Only the edge values are wanted, so row numbers and letters are not returned.
    return zintcus_edge(spec, selector, first, nullptr, nullptr, last, nullptr, nullptr, cache);
}

}  // namespace qor
