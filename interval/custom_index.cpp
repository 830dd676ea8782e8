// Custom intervals: time-ID indexing of an axis (period numbers, statuses,
// order, alignment and the room left at both ends of the table).
#include <cmath>
#include <limits>
#include <vector>

#include "interval/custom_internal.h"
#include "interval/detail.h"

namespace qor {

namespace {

using custom::dot;

// A period number as Int; false outside Int's range.
template <typename Int>
bool fits(double v, Int& out) {
    // NaN fails both comparisons below and returns false. Conversion truncates toward zero, so
    // whole period numbers convert exactly.
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (!(v >= lo && v < hi)) return false;
    out = static_cast<Int>(v);
    return true;
}

// The half-open range [-2^63, 2^63) of values a 64-bit conversion can hold; NaN falls outside.
bool in_int64(double v) { return v >= -0x1p63 && v < 0x1p63; }

// One indexing of an axis: the arguments, the table's rows and the counts
// that decide the result, shared by its phases.
template <typename Int>
struct AxisIndexing {
    SeriesAxis& axis;
    // An error count of stop or more ends the indexing; zero or less means no limit.
    Int stop;
    // Index, relative and status are optional per-point outputs; a null pointer skips that output.
    Int* index;
    Int* relative;
    int32_t* status;

    custom::Rows rows{};
    custom::OwnedRows owned{};
    bool have_rows = false;
    bool sorted = false;
    char letter = '\0';
    // Sized only when relative numbers are asked for; it keeps each point's period number, and
    // missing points stay dot().
    std::vector<double> periods{};

    // Each counter feeds result(), which checks them in a fixed precedence.
    int64_t errors = 0, missing_count = 0, unlocated = 0, beyond64 = 0, beyond32 = 0, relative_bad = 0;
    // Smallest and largest track located period numbers only; previous holds the last located
    // number for the order flags.
    double smallest = dot(), largest = dot(), previous = dot();
    bool stopped = false;
    bool aligned_failed = false;
    // Order collects kCustomOrderSame and kCustomOrderEarlier bits over consecutive located
    // values; total is the OR of all point statuses.
    int32_t order = 0, total = 0;

    // The period number, status and alignment of every value, until stop
    // errors are met.
    void number_values() {
        const int64_t points = axis.points;
        for (int64_t i = 0; i < points; ++i) {
            const double v = axis.values[i];
            int32_t st = 0;
            custom::Period p;
            // A missing value that is not a kept custom value counts as missing; kept custom
            // values go on to be located like others.
            if (is_not_finite(v) && !interval_detail::is_kept_custom(v)) {
                st = kCustomIdxMissing;
                ++missing_count;
                ++errors;
            } else if (!have_rows || !custom::locate(rows, v, p, sorted) || is_not_finite(p.number)) {
                st = kCustomIdxMissing;
                ++unlocated;
                ++errors;
            } else {
                if (!periods.empty()) periods[static_cast<std::size_t>(i)] = p.number;
                Int k = -1;
                // Out-of-range numbers leave k at -1 and count only the tighter failure: beyond64
                // first, else beyond32.
                if (!in_int64(p.number)) ++beyond64;
                else if (!fits(p.number, k)) ++beyond32;
                // Without index the absolute number goes into relative for now; relative_numbers
                // overwrites it unless the indexing stopped.
                if (index != nullptr) index[i] = k;
                else if (relative != nullptr) relative[i] = k;
                // Only consecutive located values are compared. For example, 3, 3, 2 sets Same,
                // then Earlier.
                if (!is_not_finite(previous)) {
                    if (p.number == previous) order |= kCustomOrderSame;
                    else if (p.number < previous) order |= kCustomOrderEarlier;
                }
                previous = p.number;
                if (is_not_finite(smallest) || p.number < smallest) smallest = p.number;
                if (is_not_finite(largest) || p.number > largest) largest = p.number;
                if (custom::is_letter(p.begin, kCustomBefore)) st |= kCustomIdxBeginBefore;
                else if (is_not_finite(p.begin)) st |= kCustomIdxBeginMissing;
                if (custom::is_letter(p.end, kCustomAfter)) st |= kCustomIdxEndOpen;
                else if (is_not_finite(p.end)) st |= kCustomIdxEndMissing;
                // Alignment rewrites axis.values in place; 'S' or no letter keeps them. For 'M'
                // with begin 10 and end 13 the value becomes floor(11.5) = 11; any status bit
                // gives dot().
                if (letter != '\0' && letter != 'S') {
                    if (letter == 'E') axis.values[i] = p.end;
                    else if (letter == 'M') axis.values[i] = st == 0 ? std::floor((p.begin + p.end) * 0.5) : dot();
                    else axis.values[i] = p.begin;
                }
            }
            if (status != nullptr) status[i] = st;
            total |= st;
            // The check follows the status write, so the point that reaches the limit still gets
            // its status.
            if (stop > 0 && errors >= static_cast<int64_t>(stop)) {
                stopped = true;
                break;
            }
        }
    }

    // The period numbers relative to the axis's first value (or its first
    // value that is not missing).
    void relative_numbers() {
        const int64_t points = axis.points;
        // Axis values read here may already have been rewritten by alignment in number_values.
        double base = axis.first_value;
        if (is_not_finite(base) && !interval_detail::is_kept_custom(base)) {
            base = dot();
            for (int64_t i = 0; i < points; ++i) {
                const double v = axis.values[i];
                if (!is_not_finite(v) || interval_detail::is_kept_custom(v)) {
                    base = v;
                    break;
                }
            }
        }
        custom::Period bp;
        // A base that cannot be found leaves every relative number at the -1 preset in index_axis.
        if (is_not_finite(base) && !interval_detail::is_kept_custom(base)) {
            ++missing_count;
        } else if (!have_rows || !custom::locate(rows, base, bp, sorted) ||
                   is_not_finite(bp.number)) {
            ++unlocated;
        } else {
            for (int64_t i = 0; i < points && !stopped; ++i) {
                const double k = periods[static_cast<std::size_t>(i)];
                Int r = -1;
                if (!is_not_finite(k)) {
                    // For example, point period 7 with base period 5 gives relative 2.
                    const double diff = k - bp.number;
                    if (!in_int64(diff) || !fits(diff, r)) {
                        r = -1;
                        ++relative_bad;
                        ++errors;
                        // The error limit can also be reached here, which skips room and alignment
                        // afterwards.
                        if (stop > 0 && errors >= static_cast<int64_t>(stop)) stopped = true;
                    }
                }
                relative[i] = r;
            }
        }
    }

    // The periods the table holds before the smallest and after the
    // largest period number.
    void room(Int* periods_after, Int* periods_before) {
        // Each room output stays at its -1 preset unless every step succeeds and the difference
        // fits Int.
        if (periods_before != nullptr && !is_not_finite(smallest)) {
            // Period 1 is the first complete period whatever the shift.
            custom::Period first, loc;
            Int r = -1;
            // The count before is the located number of row 1's BEGIN minus smallest.
            if (have_rows && custom::row(rows, 1, first) && !is_not_finite(first.begin) &&
                custom::locate(rows, first.begin, loc, sorted) &&
                !is_not_finite(loc.number) && fits(loc.number - smallest, r)) {
                *periods_before = r;
            }
        }
        if (periods_after != nullptr && !is_not_finite(largest)) {
            custom::Period last, loc;
            Int r = -1;
            // The count after is the located number of the last closed period's BEGIN minus
            // largest; advance finds that period.
            if (have_rows && custom::advance(rows, custom::letter(kCustomAfter), -1, true, last) && !is_not_finite(last.begin) &&
                custom::locate(rows, last.begin, loc, sorted) &&
                !is_not_finite(loc.number) && fits(loc.number - largest, r)) {
                *periods_after = r;
            }
        }
    }

    // The aligned value of period k into out (when given).
    void aligned(double k, double* out) {
        // Period k's row is fetched with row(); a failure makes result() return -1 even when all
        // points were placed.
        if (out == nullptr) return;
        *out = dot();
        if (is_not_finite(k)) return;
        custom::Period p;
        if (!have_rows || !custom::row(rows, k, p)) {
            aligned_failed = true;
            return;
        }
        if (letter == 'E') *out = p.end;
        else if (letter == 'M') *out = is_not_finite(p.begin) || is_not_finite(p.end) ? dot() : std::floor((p.begin + p.end) * 0.5);
        else *out = p.begin;
    }

    int32_t result() const {
        // Precedence: one unlocated point gives -1 even if others are missing (128) or overflow
        // (-3, -4).
        if (unlocated > 0) return -1;
        if (missing_count > 0) return 128;
        if (beyond64 > 0) return -3;
        if (beyond32 > 0) return -4;
        if (relative_bad > 0) return -1;
        return aligned_failed ? -1 : 0;
    }
};

template <typename Int>
int32_t index_axis(SeriesAxis* ax, const char* align, Int stop, Int* index, Int* relative, int32_t* order_flags,
                   int32_t* total_status, int32_t* status, Int* periods_after, Int* periods_before,
                   double* first_aligned, double* last_aligned) {
    if (ax == nullptr) return -1;
    SeriesAxis& axis = *ax;
    // Scalar outputs are preset to -1 before any early return, so callers can tell they were never
    // filled.
    if (order_flags != nullptr) *order_flags = -1;
    if (total_status != nullptr) *total_status = -1;
    if (periods_after != nullptr) *periods_after = -1;
    if (periods_before != nullptr) *periods_before = -1;
    if (axis.points <= 0) return kCustomIdxNoPoints;
    if (axis.values == nullptr) return -1;
    // Rows are loaded into a copy of the spec; held records any table already present, so only a
    // table this call loads is released.
    IntervalSpec spec = axis.interval;
    if (spec.desc.kind != kIntCustom) return -1;
    // A table already in the axis's spec belongs to its owner; one this
    // call loads is released at the end.
    CustomIntervalTable* const held = spec.custom;
    // The rows once for the whole axis; a table that ascends is searched by
    // halves (the first match of a scan is then the only one).
    AxisIndexing<Int> x{axis, stop, index, relative, status};
    x.have_rows = custom::rows_of(&spec, false, x.rows, x.owned);
    // Binary search is enabled when the rows are flagged sorted or are found ascending.
    x.sorted = x.have_rows && (x.rows.sorted || custom::ascending(x.rows));

    const int64_t points = axis.points;
    // Every absolute slot starts at -1, so points skipped after a stop read as unplaced.
    Int* absolute = index != nullptr ? index : relative;
    if (absolute != nullptr)
        for (int64_t i = 0; i < points; ++i) absolute[i] = -1;
    if (relative != nullptr) x.periods.assign(static_cast<std::size_t>(points), dot());
    if (order_flags != nullptr) *order_flags = 0;
    if (total_status != nullptr) *total_status = 0;

    // Only the first character of align matters: 'E', 'M', 'S', or any other letter for BEGIN.
    x.letter = align != nullptr ? align[0] : '\0';
    x.number_values();
    if (order_flags != nullptr) *order_flags = x.order;
    if (total_status != nullptr) *total_status = x.total;

    if (!x.stopped && relative != nullptr) x.relative_numbers();

    // After a stop, room and alignment are skipped; their outputs keep the -1 preset or are left
    // untouched.
    if (!x.stopped) {
        x.room(periods_after, periods_before);
        x.aligned(x.smallest, first_aligned);
        x.aligned(x.largest, last_aligned);
    }

    // Only a table this call loaded is released; one already in the spec belongs to its owner.
    if (spec.custom != nullptr && spec.custom != held) zintcus_release(spec.custom);
    return x.result();
}

}  // namespace

// 32-bit outputs: a period number within 64 bits but outside int32 gives -4.
int32_t zintcus_idx(SeriesAxis* axis, const char* align, int32_t stop, int32_t* index, int32_t* relative,
                        int32_t* order_flags, int32_t* total_status, int32_t* status, int32_t* periods_after,
                        int32_t* periods_before, double* first_aligned, double* last_aligned) {
    return index_axis<int32_t>(axis, align, stop, index, relative, order_flags, total_status, status, periods_after,
                               periods_before, first_aligned, last_aligned);
}

// 64-bit outputs; only numbers beyond 64 bits fail, with -3.
int32_t zintcus_idx64(SeriesAxis* axis, const char* align, int64_t stop, int64_t* index, int64_t* relative,
                        int32_t* order_flags, int32_t* total_status, int32_t* status, int64_t* periods_after,
                        int64_t* periods_before, double* first_aligned, double* last_aligned) {
    return index_axis<int64_t>(axis, align, stop, index, relative, order_flags, total_status, status, periods_after,
                               periods_before, first_aligned, last_aligned);
}

}  // namespace qor
