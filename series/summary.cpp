/*
 * Computes summaries of series values: statistics of fit between actual and predicted values,
 * medians, one summary record per slot or per group, the merge of such records, and ranked
 * candidate intervals. The record paths gather each slot's or group's values into scratch, either
 * by a counting sort or by walking slots that are already ascending. fill then turns each gathered
 * run into counts, extremes, sums, squares, variance and a median found by rank selection. The
 * 32-bit forms take temporary memory from the step allocator and the 64-bit forms from the context
 * pool, through scratch_alloc and scratch_free.
 */
#include "series/summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/calls.h"
#include "host/convert.h"
#include "series/fields.h"
#include "series/intvcand.h"
#include "series/select.h"

namespace qor {

namespace {


// A sum stops growing once it or the next value exceeds this magnitude, and the record is flagged.
constexpr double kSumLimit = 8.988465674311578e307;      // 2^1023
// A value above 2^512 would square beyond the largest double, so the sums of squares stop there.
constexpr double kSquareLimit = 1.3407807929942596e154;  // 2^512
// Bound used by guarded_quotient; a percent error whose quotient reaches it is left out.
constexpr double kGuard = 1.3407807929943e154;
constexpr double kTiny = 1.491668147e-154;
constexpr double kSmallestNormal = 2.225073858507202e-308;
constexpr double kHuge = 1.7976931348623157e308;
// A CSS below USS times 2^-53 is taken as rounding noise and set to 0.
constexpr double kCssCut = 1.110223024625157e-16;  // 2^-53
constexpr int32_t kFreeFlags = 4;
// From 2^31 values on, the count no longer fits int32_t, so the 64-bit selection is called.
constexpr int64_t kSelect64From = 2147483648LL;

// Memory of the 32-bit forms: the step allocator; of the 64-bit forms: the
// pool of the context record.
void* scratch_alloc(bool wide, int64_t bytes) {
    if (wide) return pool_alloc(host::g_host->run->context->pool, bytes, kAllocRecord);
    return host::step_alloc(bytes, kAllocRecord);
}
void scratch_free(bool wide, void* block) {
    if (block == nullptr) return;
    if (wide) pool_free(host::g_host->run->context->pool, block, 0, kFreeFlags);
    else host::step_free(block, 0, kFreeFlags);
}

// ---------------------------------------------------------------------------
// Statistics of fit

struct FitName {
    const char* name;
    int32_t code;
};
// ztsfitcode searches this table in order and the first match wins. The codes do not follow the
// listed order; for example, GMASPE (55) comes after GMAPPE (75).
constexpr FitName kFitNames[] = {
    {"SSE", 1},      {"MSE", 2},      {"RMSE", 3},      {"UMSE", 4},     {"URMSE", 5},    {"RSQUARE", 10},
    {"ADJ_RSQ", 11}, {"A_ADJ_RSQ", 12}, {"RW_RSQ", 13}, {"AIC", 20},     {"AICC", 23},    {"SBC", 21},
    {"APC", 22},     {"MINERR", 30},  {"MAXERR", 31},   {"ME", 32},      {"MAE", 33},     {"MINPE", 40},
    {"MAXPE", 41},   {"MPE", 42},     {"MAPE", 43},     {"MDAPE", 44},   {"GMAPE", 45},   {"MINSPE", 50},
    {"MAXSPE", 51},  {"MSPE", 52},    {"SMAPE", 53},    {"MDASPE", 54},  {"MINRE", 60},   {"MAXRE", 61},
    {"MRE", 62},     {"MRAE", 63},    {"MDRAE", 64},    {"GMRAE", 65},   {"MINPPE", 70},  {"MAXPPE", 71},
    {"MPPE", 72},    {"MAPPE", 73},   {"MDAPPE", 74},   {"GMAPPE", 75},  {"GMASPE", 55},  {"MASE", 85},
    {"MINAPES", 80}, {"MAXAPES", 81}, {"MAPES", 82},    {"MDAPES", 83},  {"GMAPES", 84},
};
static_assert(sizeof kFitNames / sizeof kFitNames[0] == 47);

// a has an explicit length and b is NUL-terminated. The lengths must match, so "MSE " of length 4
// does not match MSE. Only a to z are folded.
bool same_ignoring_case(const char* a, int32_t length, const char* b) {
    if (static_cast<int32_t>(std::strlen(b)) != length) return false;
    for (int32_t i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        const auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
        if (up(x) != up(y)) return false;
    }
    return true;
}

// u / w, kept within +-kGuard where the quotient would be huge.
double guarded_quotient(double u, double w) {
    // Divides directly when |w| is at least 1 or the quotient stays below kGuard in magnitude.
    // Otherwise the sign of u/w picks +kGuard or -kGuard: u = 1, w = 1e-200 gives +kGuard, and u =
    // -1, w = 0 gives -kGuard.
    if (std::fabs(w) >= 1.0 || std::fabs(u) < std::fabs(w) * kGuard) return u / w;
    if (u == 0.0) return 0.0;
    if (w == 0.0) return u > 0.0 ? kGuard : -kGuard;
    return u * w > 0.0 ? kGuard : -kGuard;
}

// ---------------------------------------------------------------------------
// Medians

bool median_of(double* v, int64_t d, double* median, int32_t* status) {
    // Odd d selects the middle rank only (d = 5: rank 2). Even d selects the lower middle rank and
    // the one after it and averages them (d = 4: ranks 1 and 2). The selection reorders v, and
    // *median is written only when it returns 0.
    double rank = static_cast<double>(d % 2 == 1 ? d / 2 : d / 2 - 1);
    double value = 0.0, next = 0.0;
    double* next_out = d % 2 == 1 ? nullptr : &next;
    const int32_t rc = d >= kSelect64From
                           ? zts_select_ranks64(d, v, nullptr, 1, &rank, &value, next_out, nullptr, 0, nullptr)
                           : zts_select_ranks(static_cast<int32_t>(d), v, nullptr, 1, &rank, &value, next_out, nullptr,
                                              0, nullptr);
    *status = rc;
    if (rc != 0) return false;
    *median = d % 2 == 1 ? value : (value + next) * 0.5;
    return true;
}

template <typename Int>
int32_t median(Int n, double* values, double* scratch, double* out) {
    *out = missing_value();
    // out is already missing, so this and every later failing path leave it missing.
    if (values == nullptr || n < 1) return kSummaryBadArguments;
    double* v = values;
    int64_t d = n;
    // With scratch, the numbers are copied there and the median reorders the copy, leaving values
    // untouched; if every value is missing the result is -1. Without scratch, values itself is
    // reordered.
    if (scratch != nullptr) {
        d = 0;
        for (Int i = 0; i < n; ++i)
            if (!is_coded_missing(values[i])) scratch[d++] = values[i];
        if (d == 0) return -1;
        v = scratch;
    }
    // Without scratch the missing values take part as they are: the
    // comparisons of the selection then decide where they land.
    int32_t status = 0;
    double m;
    if (median_of(v, d, &m, &status)) *out = m;
    return status;
}

// ---------------------------------------------------------------------------
// Summary records

template <typename Count>
void clear(SlotSummaryOf<Count>* r) {
    std::memset(r, 0, sizeof *r);
    const double dot = missing_value();
    r->minimum = r->maximum = r->range = r->sum = r->mean = dot;
    r->uss = r->css = r->variance = r->std = r->median = dot;
}

// Fills a record from g gathered values (reordered by the median); `spare`
// has room for g doubles. OnePass: CSS = USS - sum^2 / n. Returns the
// slot's status: 1 when nothing usable was gathered or a status byte is set.
template <bool OnePass, typename Count>
int32_t fill(double* gathered, int64_t g, double* spare, SlotSummaryOf<Count>* r) {
    // Makes two passes over the gathered values. The first counts present values, tracks extremes,
    // counts values above kSquareLimit / g (g = 4: above 2^510) and sums until the sum or a value
    // exceeds kSumLimit; after that the sum is flagged and the mean is 0. The second pass sums
    // squares, and with OnePass false also the squares around that mean, and stops at the first
    // value whose square, or the running USS, would pass the limits.
    clear(r);
    if (g == 0) return 1;
    int64_t present = 0, large = 0;
    double lo = 0.0, hi = 0.0, sum = 0.0;
    bool sum_over = false;
    const double large_bound = kSquareLimit / static_cast<double>(g);
    for (int64_t i = 0; i < g; ++i) {
        const double x = gathered[i];
        if (is_coded_missing(x)) continue;
        if (present == 0 || x < lo) lo = x;
        if (present == 0 || x > hi) hi = x;
        ++present;
        if (std::fabs(x) > large_bound) ++large;
        if (!sum_over) {
            if (std::fabs(sum) > kSumLimit || std::fabs(x) > kSumLimit) sum_over = true;
            else sum += x;
        }
    }
    const double mean = (sum_over || present == 0) ? 0.0 : sum / static_cast<double>(present);
    double uss = 0.0, css = 0.0;
    bool square_over = false;
    for (int64_t i = 0; i < g && !square_over; ++i) {
        const double x = gathered[i];
        if (is_coded_missing(x)) continue;
        if (std::fabs(x) > kSquareLimit || std::fabs(uss) > kSumLimit || std::fabs(x * x) > kSumLimit) {
            square_over = true;
            break;
        }
        if constexpr (!OnePass) css += (x - mean) * (x - mean);
        uss += x * x;
    }
    if constexpr (OnePass) {
        if (present > 0 && !sum_over) css = uss - sum * sum / static_cast<double>(present);
    }
    r->count = static_cast<Count>(g);
    r->nonmissing = static_cast<Count>(present);
    r->missing = static_cast<Count>(g - present);
    r->large = static_cast<Count>(large);
    r->sum_overflow = sum_over ? 1 : 0;
    r->square_overflow = square_over ? 1 : 0;
    if (present == 0) return 1;
    r->minimum = lo;
    r->maximum = hi;
    r->range = hi - lo;
    if (!sum_over) {
        r->sum = sum;
        r->mean = mean;
    }
    if (!square_over) {
        r->uss = std::max(uss, 0.0);
        if (!sum_over) {
            // CSS is kept only for at least two values, a positive USS and a CSS of at least USS
            // times 2^-53. With USS 1e20, any CSS below about 11102 becomes 0.
            if (!(r->uss > 0.0 && present >= 2 && css >= r->uss * kCssCut)) css = 0.0;
            r->css = css;
            // Variance and standard deviation stay missing, as clear set them, when there are
            // fewer than two values.
            if (present >= 2) {
                r->variance = css > 0.0 ? css / static_cast<double>(present - 1) : 0.0;
                r->std = r->variance > 0.0 ? std::sqrt(r->variance) : 0.0;
            }
        }
    }
    double* v = gathered;
    // Missing values are left out by copying the numbers to spare, so the median sees only
    // numbers. With none missing, the gathered values are reordered in place.
    if (present < g) {
        int64_t d = 0;
        for (int64_t i = 0; i < g; ++i)
            if (!is_coded_missing(gathered[i])) spare[d++] = gathered[i];
        v = spare;
    }
    int32_t status = 0;
    double m;
    if (median_of(v, present, &m, &status)) r->median = m;
    // Only the low byte of the selection result is kept. A nonzero byte, or either overflow flag,
    // makes the slot count as a problem.
    r->median_status = static_cast<uint8_t>(status & 0xFF);
    return (r->sum_overflow != 0 || r->square_overflow != 0 || r->median_status != 0) ? 1 : 0;
}

// Stable counting sort of the values into `order` by key (0..keys-1; a key
// of -1 drops the value): afterwards the values of key j lie from
// starts[j] to starts[j + 1], in their original order.
template <typename Key>
void bucket(const double* values, int64_t n, int64_t keys, Key key, int64_t* starts, double* order) {
    // starts[k + 1] first counts the values of key k, and the running sums turn starts[j] into the
    // first position of key j. For keys 0, 1, 0 with keys = 2: counts [0, 2, 1], sums [0, 2, 3];
    // filling advances the cursors to [2, 3, 3], and the shift restores [0, 2, 3]. key is called
    // twice per value and must give the same answer both times.
    std::fill(starts, starts + keys + 1, int64_t{0});
    for (int64_t i = 0; i < n; ++i) {
        const int64_t k = key(i);
        if (k >= 0) ++starts[k + 1];
    }
    for (int64_t j = 0; j < keys; ++j) starts[j + 1] += starts[j];
    // Fill with a moving cursor per key, then restore the starts.
    for (int64_t i = 0; i < n; ++i) {
        const int64_t k = key(i);
        if (k >= 0) order[starts[k]++] = values[i];
    }
    for (int64_t j = keys; j > 0; --j) starts[j] = starts[j - 1];
    starts[0] = 0;
}

// Records are indexed by slot number, so records must reach first + count - 1. scratch holds the n
// gathered values followed by a spare for the largest slot.
template <bool Wide, typename Int, typename Count>
int32_t binsummary(const double* values, const Int* slots, Int n, Int first, Int count, int32_t unsorted,
                   double* scratch, SlotSummaryOf<Count>* records) {
    // Null pointers, n or count below 1, or a negative first give bad arguments. The range check
    // that follows is done in long double so first + count cannot wrap, and a range past the
    // largest Int returns 0 with no record filled.
    if (values == nullptr || slots == nullptr || scratch == nullptr || records == nullptr || n <= 0 || first < 0 ||
        count <= 0)
        return kSummaryBadArguments;
    // The last slot must still be a slot number of the form's width.
    if (static_cast<long double>(first) + static_cast<long double>(count) - 1 >
        static_cast<long double>(std::numeric_limits<Int>::max()))
        return 0;
    double* spare = scratch + n;
    int32_t problems = 0;
    if (unsorted != 0) {
        // Values bucketed by slot in one pass, in their order within a slot:
        // the same gathering as a scan of all values per slot.
        auto* starts = static_cast<int64_t*>(scratch_alloc(Wide, (static_cast<int64_t>(count) + 1) * 8));
        if (starts == nullptr) return -1;
        bucket(values, n, count, [&](int64_t i) -> int64_t {
            const Int s = slots[i];
            return s >= first && s - first < count ? static_cast<int64_t>(s - first) : -1;
        }, starts, scratch);
        // fill<Wide> means the 64-bit forms take CSS as USS minus sum^2/n, while the 32-bit forms
        // sum squares around the mean. Each slot that fill flags adds 1 to problems.
        for (Int j = 0; j < count; ++j)
            problems += fill<Wide>(scratch + starts[j], starts[j + 1] - starts[j], spare, &records[first + j]);
        scratch_free(Wide, starts);
        return problems;
    }
    // Runs of equal slots from a cursor: a value whose slot is not the one
    // expected next stops the cursor for good.
    Int cursor = 0;
    // Slots must be ascending from first. With slots 2, 3, 5 and first 3, the 2 at the cursor
    // never matches, so every record is filled empty and counts as a problem.
    for (Int j = 0; j < count; ++j) {
        const Int s = first + j;
        int64_t g = 0;
        while (cursor < n && slots[cursor] == s) scratch[g++] = values[cursor++];
        problems += fill<Wide>(scratch, g, spare, &records[s]);
    }
    return problems;
}

template <bool Wide, typename Int, typename Count>
int32_t groupsummary(const double* values, const Int* slots, Int n, Int first, Int count, int32_t groups,
                     const int32_t* group_of, double* scratch, SlotSummaryOf<Count>* records) {
    if (values == nullptr || slots == nullptr || scratch == nullptr || records == nullptr || group_of == nullptr ||
        n <= 0 || first < 0 || count <= 0 || groups <= 0)
        return kSummaryBadArguments;
    if (static_cast<long double>(first) + static_cast<long double>(count) - 1 >
        static_cast<long double>(std::numeric_limits<Int>::max()))
        return 0;
    auto* starts = static_cast<int64_t*>(scratch_alloc(Wide, (static_cast<int64_t>(groups) + 1) * 8));
    if (starts == nullptr) return -1;
    // A value takes the group of its slot, looked up as group_of[s] by the slot number itself. A
    // slot outside first..first + count - 1, or a group outside 0..groups - 1, drops the value.
    // Records are indexed by group.
    bucket(values, n, groups, [&](int64_t i) -> int64_t {
        const Int s = slots[i];
        if (s < first || s - first >= count) return -1;
        const int32_t j = group_of[s];
        return j >= 0 && j < groups ? j : -1;
    }, starts, scratch);
    int32_t problems = 0;
    for (int32_t j = 0; j < groups; ++j)
        problems += fill<Wide>(scratch + starts[j], starts[j + 1] - starts[j], scratch + n, &records[j]);
    scratch_free(Wide, starts);
    return problems;
}

template <typename Count>
int32_t summerge(const SlotSummaryOf<Count>* records, int32_t count, double median_value,
                 SlotSummaryOf<Count>* merged) {
    // A count of 0 leaves no present values, so the merged record is all missing and the result is
    // -1.
    if (records == nullptr || merged == nullptr || count < 0) return kSummaryBadArguments;
    std::memset(merged, 0, sizeof *merged);
    const double dot = missing_value();
    double lo = kHuge, hi = -kHuge, sum = 0.0, uss = 0.0;
    int32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SlotSummaryOf<Count>& r = records[i];
        // Records with a count of 0 or less are skipped, and records with counts but no numbers
        // add to the counts only.
        if (r.count <= 0) continue;
        merged->count += r.count;
        merged->nonmissing += r.nonmissing;
        merged->missing += r.missing;
        if (r.nonmissing <= 0) continue;
        if (r.minimum < lo) lo = r.minimum;
        if (r.maximum > hi) hi = r.maximum;
        // Once the running sum is missing it stays missing. The limit is tested before each
        // addition, so a sum above kSumLimit is turned into missing, with result -1, when the next
        // record with numbers is reached.
        if (!is_coded_missing(sum)) {
            if (std::fabs(sum) > kSumLimit) {
                sum = dot;
                result = -1;
            } else {
                sum = is_coded_missing(r.sum) ? dot : sum + r.sum;  // a missing sum makes the merged one missing
            }
        }
        if (!is_coded_missing(uss)) {
            if (std::fabs(uss) > kSumLimit) {
                uss = dot;
                result = -1;
            } else {
                uss = is_coded_missing(r.uss) ? dot : uss + r.uss;
            }
        }
    }
    merged->sum = sum;
    if (merged->nonmissing <= 0) {
        merged->minimum = merged->maximum = merged->range = merged->mean = dot;
        merged->uss = merged->css = merged->variance = merged->std = merged->median = dot;
        return -1;
    }
    const double nd = static_cast<double>(merged->nonmissing);
    merged->minimum = lo;
    merged->maximum = hi;
    merged->range = hi - lo;
    merged->mean = is_coded_missing(sum) ? dot : sum / nd;
    merged->uss = uss;
    // CSS is USS - mean * sum, which is USS - sum^2 / n. A sum above 2^512 in magnitude gives a
    // missing CSS and result -2 without forming the product.
    if (is_coded_missing(uss) || is_coded_missing(sum)) {
        merged->css = dot;
    } else if (std::fabs(sum) > kSquareLimit) {
        merged->css = dot;
        result = -2;
    } else {
        merged->css = uss - merged->mean * sum;
    }
    if (merged->nonmissing >= 2 && !is_coded_missing(merged->css)) {
        merged->variance = merged->css / (nd - 1.0);
        merged->std = merged->variance > 0.0 ? std::sqrt(merged->variance) : 0.0;
    } else {
        merged->variance = merged->std = dot;
    }
    // The median is not derived from the records; it is stored as passed in.
    merged->median = median_value;
    return result;
}

// ---------------------------------------------------------------------------
// Candidate intervals

template <typename Int>
int32_t intvcand_checked(const double* values, Int n, int32_t dup, int32_t samples, IntervalDesc* candidates,
                         bool wide) {
    if (values == nullptr || candidates == nullptr) return -1;
    // Whether the date range check applies depends on the kind already in candidates[0], before
    // the search overwrites it. Any missing value gives -2, and with dates, a value outside the
    // fixed range gives -3.
    const bool dates = candidates[0].kind >= kIntDay;
    bool ascending = true;
    for (Int i = 0; i < n; ++i) {
        const double v = values[i];
        if (is_coded_missing(v)) return -2;
        if (dates && (v < -138061.0 || v > 6589335.0)) return -3;
        if (i > 0 && v < values[i - 1]) ascending = false;
    }
    // Ascending input is searched directly; otherwise a sorted copy is searched and values stays
    // as given.
    if (ascending) return series::intvcand_search(values, n, dup, samples, candidates, wide, series::engine_guesser());
    // The search needs ascending values: it works on a sorted copy.
    auto* copy = static_cast<double*>(scratch_alloc(wide, static_cast<int64_t>(n) * 8));
    if (copy == nullptr) return -1;
    std::copy(values, values + n, copy);
    std::sort(copy, copy + n);
    const int32_t rc = series::intvcand_search(copy, n, dup, samples, candidates, wide, series::engine_guesser());
    scratch_free(wide, copy);
    return rc;
}

}  // namespace

namespace series {

namespace {
int32_t engine_guess3(double a, double b, double c, IntervalDesc* out) { return zintget3(a, b, c, out, nullptr); }
}  // namespace

const IntervalGuesser& engine_guesser() {
    // Built once on the first call. guess3 proposes an interval from three values, and relation
    // (zintc) returning 0.0 marks two intervals as the same.
    static const IntervalGuesser g{&engine_guess3, &zintc};
    return g;
}

int32_t intvcand_search(const double* values, int64_t n, int32_t duplicates, int32_t samples,
                        IntervalDesc* candidates, bool wide, const IntervalGuesser& guesser) {
    if (values == nullptr || candidates == nullptr || n < 3) return -1;
    // Uses s windows of three consecutive values, spread step apart, with the last at n - 3. n =
    // 10 and samples 4 give step 7 / 3 = 2 and windows at 0, 2, 4 and 7; s = 2 gives step 0 and
    // windows at 0 and 7.
    const int64_t s = std::min<int64_t>(n - 2, samples);
    if (s <= 0) return 0;
    const int64_t step = s > 2 ? (n - 3) / (s - 1) : 0;
    int32_t c = 0;
    for (int64_t t = 0; t < s; ++t) {
        const int64_t at = (t == s - 1 && s > 1) ? n - 3 : t * step;
        IntervalDesc d{};
        // A window the guesser rejects adds nothing, and a guess related by 0.0 to an earlier
        // candidate is not listed again, so candidates needs room for s entries.
        if (guesser.guess3(values[at], values[at + 1], values[at + 2], &d) != 0) continue;
        bool listed = false;
        for (int32_t j = 0; j < c && !listed; ++j) listed = guesser.relation(&candidates[j], &d) == 0.0;
        if (!listed) candidates[c++] = d;
    }
    if (c <= 1) return c;
    auto* mismatches = static_cast<int64_t*>(scratch_alloc(wide, static_cast<int64_t>(c) * 8));
    if (mismatches == nullptr) return -1;
    std::fill(mismatches, mismatches + c, int64_t{0});
    for (int32_t j = 0; j < c; ++j) {
        const IntervalDesc* d = &candidates[j];
        for (int64_t i = 1; i < n; ++i) {
            // Each adjacent pair counts as a mismatch unless the truncated count of intervals
            // between the two values is 1, or 0 when duplicates is nonzero.
            const double k = zintck2(d, zintnx2(d, values[i - 1], 0.0), zintnx2(d, values[i], 0.0));
            const int64_t steps = trunc_i64(k);
            if (!(steps == 1 || (steps == 0 && duplicates != 0))) ++mismatches[j];
        }
    }
    // Exchange sort by mismatch count, fewest first, moving each candidate together with its
    // count.
    for (int32_t p = 0; p < c; ++p)
        for (int32_t q = p + 1; q < c; ++q)
            if (mismatches[q] < mismatches[p]) {
                std::swap(mismatches[p], mismatches[q]);
                std::swap(candidates[p], candidates[q]);
            }
    scratch_free(wide, mismatches);
    // Returns the number of candidates, ranked when there are two or more.
    return c;
}

}  // namespace series

int32_t ztsfitcode(const char* name, int32_t length) {
    if (name == nullptr || length <= 0) return -1;
    for (const auto& f : kFitNames)
        if (same_ignoring_case(name, length, f.name)) return f.code;
    return -1;
}

int32_t ztsfitstats(double previous, const double* actual, const double* predicted, int32_t count, int32_t k,
                    FitStatistics* out) {
    const double dot = missing_value();
    std::memset(out, 0, sizeof *out);
    // out is zeroed, then the 22 doubles starting at uss are set missing, so statistics that
    // cannot be computed stay missing.
    double* doubles = &out->uss;
    for (int i = 0; i < 22; ++i) doubles[i] = dot;
    if (count <= 0 || actual == nullptr || predicted == nullptr) return 0;

    int64_t a = count;
    int32_t lo = 0, hi = count - 1;
    // Positions with a missing prediction at either end are dropped. a counts non-missing actual
    // values over all count positions, so missing actuals in the trimmed ends are subtracted too.
    while (lo <= hi && is_coded_missing(predicted[lo])) {
        if (is_coded_missing(actual[lo])) --a;
        ++lo;
    }
    while (hi >= lo && is_coded_missing(predicted[hi])) {
        if (is_coded_missing(actual[hi])) --a;
        --hi;
    }
    const int32_t m = hi - lo + 1;
    // Over the kept positions, n counts those with both actual and prediction, p those whose
    // percent error is usable, rw those where the actual and the previous actual are both present,
    // and predictions the non-missing predictions.
    int64_t n = m, p = m, rw = m, predictions = m;
    double sy = 0, syy = 0, sd = 0, sdd = 0, se = 0, sse = 0, sae = 0, sq = 0, saq = 0;
    double maxe = -kHuge, mine = kHuge, maxq = -kHuge, minq = kHuge;
    // The previous actual starts from previous and then follows every position, missing ones
    // included, so a missing actual also breaks the next difference.
    double prev = previous;
    for (int32_t i = lo; i <= hi; ++i) {
        const double y = actual[i];
        const double f = predicted[i];
        if (is_coded_missing(y)) {
            --a;
            --rw;
            --n;
            --p;
            if (is_coded_missing(f)) --predictions;
        } else {
            sy += y;
            syy += y * y;
            if (!is_coded_missing(prev)) {
                const double d = y - prev;
                sd += d;
                sdd += d * d;
            } else {
                --rw;
            }
            if (is_coded_missing(f)) {
                --predictions;
                --n;
                --p;
            } else {
                const double e = y - f;
                se += e;
                sse += e * e;
                sae += std::fabs(e);
                maxe = std::max(maxe, e);
                mine = std::min(mine, e);
                // Relative error e / y: y = 200, f = 150 gives 0.25, which adds 25 to MAPE and MPE
                // after the factor 100. y = 0 with a nonzero error gives +-kGuard, and the
                // position leaves p.
                const double q = guarded_quotient(e, y);
                if (is_coded_missing(q) || std::fabs(q) >= kGuard) {
                    --p;
                } else {
                    sq += q;
                    saq += std::fabs(q);
                    maxq = std::max(maxq, q);
                    minq = std::min(minq, q);
                }
            }
        }
        prev = y;
    }
    const double N = static_cast<double>(n), K = static_cast<double>(k), P = static_cast<double>(p);
    const double R = static_cast<double>(rw);
    if (n > 0) {
        out->uss = syy;
        out->css = syy - sy * sy / N;
        // R-square and its adjustments need a CSS above kTiny, and the adjusted ones also need N -
        // K above 0.
        if (out->css > kTiny) {
            out->rsquare = 1.0 - sse / out->css;
            if (N - K > 0) {
                out->adj_rsq = 1.0 - (N - 1.0) * (1.0 - out->rsquare) / (N - K);
                out->a_adj_rsq = 1.0 - (N + K) * (1.0 - out->rsquare) / (N - K);
            }
        }
        out->sse = sse;
        out->mse = sse / N;
        out->rmse = out->mse > 0.0 ? std::sqrt(out->mse) : 0.0;
        out->mae = sae / N;
        out->me = se / N;
        // AIC and SBC need an MSE of at least the smallest normal double, so that its logarithm is
        // finite.
        if (sse / N >= kSmallestNormal) {
            out->aic = N * std::log(sse / N) + 2.0 * K;
            out->sbc = N * std::log(sse / N) + K * std::log(N);
        }
        out->maxerr = maxe;
        out->minerr = mine;
    }
    if (rw > 1 && n > 0) {
        // Variance of the differences of actual values around their mean, divided by R; RW_RSQ
        // compares MSE with it through the guarded quotient.
        const double w = (sdd - sd * sd / R) / R;
        const double s = sse / N;
        if (!is_coded_missing(w) && !is_coded_missing(s)) out->rw_rsq = 1.0 - guarded_quotient(s, w);
    }
    if (N - K > 0) {
        out->umse = sse / (N - K);
        out->urmse = out->umse > 0.0 ? std::sqrt(out->umse) : 0.0;
        // Also needs N above 0 (a negative k could leave N at 0).
        if (n > 0) out->apc = (K + N) / (N - K) / N * sse;
    }
    if (p > 0) {
        out->mape = 100.0 * saq / P;
        out->mpe = 100.0 * sq / P;
        out->maxpe = 100.0 * maxq;
        out->minpe = 100.0 * minq;
    }
    out->error_df = static_cast<int32_t>(n - k);
    out->positions = m;
    out->count = count;
    out->missing_actual = static_cast<int32_t>(count - a);
    out->missing_predicted = static_cast<int32_t>(count - predictions);
    out->parameters = k;
    // Returns the number of non-missing actual values.
    return static_cast<int32_t>(a);
}

// values goes to the search unchecked; the _chk forms reject missing values, check the date range
// and sort a copy when needed.
int32_t ztsintvcand(const double* values, int32_t n, int32_t duplicates, int32_t samples, IntervalDesc* candidates) {
    return series::intvcand_search(values, n, duplicates, samples, candidates, false, series::engine_guesser());
}
int32_t ztsintvcand64(const double* values, int64_t n, int32_t duplicates, int32_t samples, IntervalDesc* candidates) {
    return series::intvcand_search(values, n, duplicates, samples, candidates, true, series::engine_guesser());
}
int32_t ztsintvcand_chk(const double* values, int32_t n, int32_t duplicates, int32_t samples,
                        IntervalDesc* candidates) {
    return intvcand_checked<int32_t>(values, n, duplicates, samples, candidates, false);
}
int32_t ztsintvcand_chk64(const double* values, int64_t n, int32_t duplicates, int32_t samples,
                          IntervalDesc* candidates) {
    return intvcand_checked<int64_t>(values, n, duplicates, samples, candidates, true);
}

int32_t ztsmedian(int32_t n, double* values, double* scratch, double* out) {
    return median<int32_t>(n, values, scratch, out);
}
int32_t ztsmedian64(int64_t n, double* values, double* scratch, double* out) {
    return median<int64_t>(n, values, scratch, out);
}

// The 32-bit form fills records with the two-pass CSS, and the 64-bit form below uses the one-pass
// CSS.
int32_t ztsbinsummary(const double* values, const int32_t* slots, int32_t n, int32_t first, int32_t count,
                      int32_t unsorted, double* scratch, SlotSummary* records) {
    return binsummary<false>(values, slots, n, first, count, unsorted, scratch, records);
}
int32_t ztsbinsummary64(const double* values, const int64_t* slots, int64_t n, int64_t first, int64_t count,
                        int32_t unsorted, double* scratch, SlotSummary64* records) {
    return binsummary<true>(values, slots, n, first, count, unsorted, scratch, records);
}
int32_t ztsgroupsummary(const double* values, const int32_t* slots, int32_t n, int32_t first, int32_t count,
                        int32_t groups, const int32_t* group_of, double* scratch, SlotSummary* records) {
    return groupsummary<false>(values, slots, n, first, count, groups, group_of, scratch, records);
}
int32_t ztsgroupsummary64(const double* values, const int64_t* slots, int64_t n, int64_t first, int64_t count,
                          int32_t groups, const int32_t* group_of, double* scratch, SlotSummary64* records) {
    return groupsummary<true>(values, slots, n, first, count, groups, group_of, scratch, records);
}
int32_t ztssummerge(const SlotSummary* records, int32_t count, double median_value, SlotSummary* merged) {
    return summerge(records, count, median_value, merged);
}
int32_t ztssummerge64(const SlotSummary64* records, int32_t count, double median_value, SlotSummary64* merged) {
    return summerge(records, count, median_value, merged);
}

}  // namespace qor
