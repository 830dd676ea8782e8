/*
 * Reduces observations that carry a slot index to one value per slot and variable, replaces
 * missing values of a series, and blanks zero runs at its ends. accumulate checks its arguments
 * and takes scratch counts, sums of squares or a median buffer from Scratch. It then either
 * buckets each slot's values and selects their median, or seeds the output and folds every row in
 * through apply before turning sums into means, deviations or corrected sums of squares. step
 * folds one row through the same apply into arrays the caller keeps between calls. The Wide flag
 * picks 64-bit sizes, scratch from the context pool and the NONE rule that keeps a slot's first
 * value.
 */
#include "series/accum.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "host/calls.h"
#include "host/missing.h"
#include "series/fields.h"
#include "series/select.h"
#include "series/stats.h"

namespace qor {

namespace {


// A sum is refused once either operand exceeds this in magnitude.
constexpr double kSumLimit = 8.988465674311578e307;        // 2^1023
// A value above this in magnitude has a square beyond the double range, so squaring it is refused.
constexpr double kSquareLimit = 1.3407807929942596e154;    // 2^512
// Magnitude below which ZTSInTrimZeros counts a finite value as zero.
constexpr double kZeroLimit = 1.491668147e-154;
// Largest finite double, the start of the minimum and maximum searches.
constexpr double kHuge = 1.7976931348623157e308;
// Passed to both free routines alike.
constexpr int32_t kFreeFlags = 4;
// 2^31: counts from here on do not fit an int32_t, so median_of switches to the 64-bit selection.
constexpr int64_t kSelect64From = 2147483648LL;

inline double dup_value() { return MissingValue::letter('D'); }
// Matches the exact bit pattern of .D, so other coded missing values are not taken for it.
inline bool is_dup(double v) { return std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(dup_value()); }

// Scratch of the 32-bit forms comes from the step allocator, of the 64-bit
// forms from the pool of the step's context record.
template <bool Wide>
struct Scratch {
    static MemPool* pool() {
        if constexpr (Wide) return g_host_context_pool();
        else return host::step_pool();
    }
    static MemPool* g_host_context_pool() { return host::g_host->run->context->pool; }
    // Both sources tag their blocks kAllocRecord.
    static void* alloc(int64_t bytes) {
        if constexpr (Wide) return host::host_pool_alloc(pool(), bytes, kAllocRecord);
        else return host::step_alloc(bytes, kAllocRecord);
    }
    // Null is skipped, so release can free blocks that were never allocated.
    static void free(void* block) {
        if (block == nullptr) return;
        if constexpr (Wide) host::host_pool_free(pool(), block, int64_t{0}, kFreeFlags);
        else host::step_free(block, 0, kFreeFlags);
    }
};

// Median of d values (reordered): the middle one, or the mean of the two
// middle ones. False when the selection fails.
bool median_of(double* v, int64_t d, double* median) {
    double rank = static_cast<double>(d % 2 == 1 ? d / 2 : d / 2 - 1);
    double value = 0.0, next = 0.0;
    int32_t rc;
    if (d >= kSelect64From) rc = zts_select_ranks64(d, v, nullptr, 1, &rank, &value, d % 2 == 1 ? nullptr : &next, nullptr, 0, nullptr);
    else rc = zts_select_ranks(static_cast<int32_t>(d), v, nullptr, 1, &rank, &value, d % 2 == 1 ? nullptr : &next, nullptr, 0, nullptr);
    // On failure *median is left unwritten.
    if (rc != 0) return false;
    *median = d % 2 == 1 ? value : (value + next) * 0.5;
    return true;
}

// kStepUnreduced means the value was not folded in; step reports it as 1.
enum StepResult { kStepOk = 0, kStepUnreduced = 1, kStepOverflow = 2 };

// One observation x into output element p: the first value of the slot when
// p is missing, else a later one. Wide: NONE keeps the first value.
template <bool Wide, typename Count>
inline StepResult apply(uint32_t code, double x, double& slot, double* squares, Count* counts) {
    // A slot still missing takes x as its first value. Under NONE a slot already at .D stays .D,
    // so a third value cannot undo it.
    if (is_coded_missing(slot)) {
        switch (code) {
        case kAccNone:
            if (!is_dup(slot)) slot = x;
            break;
        // USS stores the square of the first value, refused when it would overflow.
        case kAccUss:
            if (std::fabs(x) > kSquareLimit) return kStepOverflow;
            slot = x * x;
            break;
        default:
            slot = x;
        }
        // The count and the sum of squares start from this first value.
        if (counts != nullptr) *counts = 1;
        if (squares != nullptr && (code == kAccStd || code == kAccCss)) {
            if (std::fabs(x) > kSquareLimit) return kStepOverflow;
            *squares = x * x;
        }
        return kStepOk;
    }
    // Each later value raises the count, whatever the statistic.
    if (counts != nullptr) *counts += 1;
    switch (code) {
    case kAccNone:
        // The 64-bit form leaves the first value and reports the row; the 32-bit form marks the
        // slot .D.
        if constexpr (Wide) return kStepUnreduced;
        slot = dup_value();
        return kStepOk;
    case kAccTotal:
    case kAccAverage:
        if (std::fabs(slot) > kSumLimit || std::fabs(x) > kSumLimit) return kStepOverflow;
        slot += x;
        return kStepOk;
    case kAccFirst:
        return kStepOk;
    case kAccLast:
        slot = x;
        return kStepOk;
    case kAccMinimum:
        // Replaces unless the slot is already smaller; MAXIMUM below is the mirror.
        if (!(slot < x)) slot = x;
        return kStepOk;
    case kAccMaximum:
        if (!(slot > x)) slot = x;
        return kStepOk;
    case kAccStd:
    case kAccCss:
        // x is held to the square limit here because its square joins the sum of squares.
        if (std::fabs(slot) > kSumLimit || std::fabs(x) > kSquareLimit) return kStepOverflow;
        slot += x;
        if (squares != nullptr) {
            if (std::fabs(*squares) > kSumLimit || std::fabs(x * x) > kSumLimit) return kStepOverflow;
            *squares += x * x;
        }
        return kStepOk;
    case kAccUss:
        if (std::fabs(x) > kSquareLimit || std::fabs(slot) > kSumLimit || std::fabs(x * x) > kSumLimit)
            return kStepOverflow;
        slot += x * x;
        return kStepOk;
    case kAccNobs:
    case kAccN:
        // Counts observations; under NOBS missing ones reach here too (see keep_missing), under N
        // only present ones.
        slot += 1.0;
        return kStepOk;
    case kAccNmiss:
        // Only missing values are counted, so the slot ends as the number of missing observations.
        if (is_coded_missing(x)) slot += 1.0;
        return kStepOk;
    default:
        // MEDIAN and unknown codes are not reduced row by row.
        return kStepUnreduced;
    }
}

template <bool Wide, typename Int, typename Count>
int32_t accumulate(const Int* slot, Int rows, const double* values, int32_t vars, Int first, Int slots, int32_t layout,
                   uint32_t code, double* out) {
    // Each pointer must be given and each size at least 1, else -99.
    if (slot == nullptr || values == nullptr || out == nullptr || rows < 1 || vars < 1 || slots < 1 || first < 0)
        return kAccumBadArguments;
    // Every caller passes first slot 0 and one variable by variable; other
    // shapes would address the output beyond what is filled.
    if (first != 0 || (layout != kLayoutInterleaved && vars != 1)) return kAccumBadArguments;

    using S = Scratch<Wide>;
    const int64_t elements = static_cast<int64_t>(slots) * vars;
    const bool need_counts = code == kAccAverage || code == kAccStd || code == kAccCss;
    const bool need_squares = code == kAccStd || code == kAccCss;
    const bool median = code == kAccMedian;
    // Only the scratch the statistic needs is taken: counts for AVERAGE, STD and CSS, squares for
    // STD and CSS, a gather buffer and slots + 1 offsets for MEDIAN.
    Count* counts = need_counts ? static_cast<Count*>(S::alloc(elements * static_cast<int64_t>(sizeof(Count)))) : nullptr;
    double* squares = need_squares ? static_cast<double*>(S::alloc(elements * 8)) : nullptr;
    double* gather = median ? static_cast<double*>(S::alloc(static_cast<int64_t>(rows) * 8)) : nullptr;
    Int* offsets = median ? static_cast<Int*>(S::alloc((static_cast<int64_t>(slots) + 1) * static_cast<int64_t>(sizeof(Int)))) : nullptr;
    auto release = [&] {
        S::free(counts);
        S::free(squares);
        S::free(gather);
        S::free(offsets);
    };
    // A nonzero host_mem_failed_bytes fails the call even when each needed block is present.
    const bool failed = host::host_mem_failed_bytes() != 0 || (need_counts && counts == nullptr) ||
                        (need_squares && squares == nullptr) || (median && (gather == nullptr || offsets == nullptr));
    if (failed) {
        release();
        return kAccumNoMemory;
    }
    // Interleaved puts slot s of variable v at s * vars + v, so with 2 variables slot 1, variable
    // 1 is element 3; by variable it is s + v * rows, where v is always 0.
    const auto element = [&](Int s, int32_t v) -> int64_t {
        return layout == kLayoutInterleaved ? static_cast<int64_t>(s) * vars + v : static_cast<int64_t>(s) + static_cast<int64_t>(v) * rows;
    };
    const double dot = missing_value();

    if (median) {
        // The values of each slot, bucketed by a stable counting sort of the
        // rows by slot: the same values as a scan of all rows per slot, in
        // the same order.
        for (int32_t v = 0; v < vars; ++v) {
            // Counts of slot s go to offsets[s + 1] so that the prefix sum turns them into start
            // positions.
            for (Int s = 0; s <= slots; ++s) offsets[s] = 0;
            for (Int i = 0; i < rows; ++i) {
                const Int s = slot[i];
                if (s < first || s >= first + slots) continue;
                // Missing values are left out of both passes, so they neither count nor take part
                // in the median.
                if (is_coded_missing(values[static_cast<int64_t>(i) * vars + v])) continue;
                ++offsets[s - first + 1];
            }
            // With counts 2, 0, 1 for three slots, [0, 2, 0, 1] becomes [0, 2, 2, 3].
            for (Int s = 0; s < slots; ++s) offsets[s + 1] += offsets[s];
            for (Int i = 0; i < rows; ++i) {
                const Int s = slot[i];
                if (s < first || s >= first + slots) continue;
                const double x = values[static_cast<int64_t>(i) * vars + v];
                if (is_coded_missing(x)) continue;
                // Each placement advances its slot's start, so offsets becomes [2, 2, 3, 3] and a
                // slot's values keep their row order.
                gather[offsets[s - first]++] = x;
            }
            // offsets[s] now ends slot s; slot s starts where slot s - 1 ends.
            Int begin = 0;
            for (Int s = 0; s < slots; ++s) {
                const Int end = offsets[s];
                double& o = out[element(s, v)];
                // A slot with no values, or whose selection fails, stays missing.
                o = dot;
                double m;
                // median_of reorders only this slot's stretch of gather.
                if (end > begin && median_of(gather + begin, static_cast<int64_t>(end - begin), &m)) o = m;
                begin = end;
            }
        }
        release();
        return kAccumOk;
    }

    // Counting statistics start at 0; the others start missing, so apply treats the first value of
    // a slot as its first.
    const double fill = (code == kAccNobs || code == kAccN || code == kAccNmiss) ? 0.0 : dot;
    for (Int s = 0; s < slots; ++s)
        for (int32_t v = 0; v < vars; ++v) out[element(s, v)] = fill;

    // NOBS and NMISS see missing values; N does not, so it counts present values only.
    const bool keep_missing = code == kAccNobs || code == kAccNmiss;
    for (Int i = 0; i < rows; ++i) {
        const Int s = slot[i];
        if (s < first || s >= first + slots) continue;
        for (int32_t v = 0; v < vars; ++v) {
            const double x = values[static_cast<int64_t>(i) * vars + v];
            if (!keep_missing && is_coded_missing(x)) continue;
            const int64_t p = element(s - first, v);
            // Scratch is always indexed interleaved; with the by-variable layout vars is 1, so q
            // equals the slot.
            const int64_t q = static_cast<int64_t>(s - first) * vars + v;  // scratch element
            const StepResult r = apply<Wide>(code, x, out[p], squares != nullptr ? squares + q : nullptr,
                                             counts != nullptr ? counts + q : nullptr);
            // The output keeps whatever was folded in before the overflow.
            if (r == kStepOverflow) {
                release();
                return kAccumOverflow;
            }
        }
    }

    if (need_counts) {
        for (Int s = 0; s < slots; ++s) {
            for (int32_t v = 0; v < vars; ++v) {
                double& o = out[element(s, v)];
                const int64_t q = static_cast<int64_t>(s) * vars + v;
                // A slot still missing received no value, so its count is taken as 0 whatever the
                // scratch holds.
                const Count n = is_coded_missing(o) ? 0 : counts[q];
                const double nd = static_cast<double>(n);
                if (code == kAccAverage) {
                    // With one value the sum already is the mean; with none the slot stays
                    // missing.
                    if (n >= 2) o /= nd;
                } else if (code == kAccStd) {
                    if (n < 2) {
                        o = dot;
                    } else {
                        // Values 1, 2, 3 give (14 - 36 / 3) / 2 = 1; a result at or below 0 from
                        // rounding becomes 0.
                        const double var = (squares[q] - o * o / nd) / (nd - 1.0);
                        o = var > 0.0 ? std::sqrt(var) : 0.0;
                    }
                } else if (n == 0) {
                    o = dot;
                } else {
                    // CSS: for 1, 2, 3 this is 14 - 36 / 3 = 2.
                    o = squares[q] - o * o / nd;
                }
            }
        }
    }
    release();
    return kAccumOk;
}

template <bool Wide, typename Int, typename Count>
int32_t step(Int s, Int stride, const double* values, int32_t vars, Int first, Int slots, int32_t layout,
             uint32_t code, double* out, double* squares, Count* counts) {
    // A row outside the slots touches nothing and reports 0.
    if (s < first || s >= first + slots) return 0;
    int32_t result = 0;
    for (int32_t v = 0; v < vars; ++v) {
        const double x = values[v];
        const bool missing = is_coded_missing(x);
        // A missing value makes the row report 1 even under NOBS or NMISS, which still count it.
        if (missing) result = 1;
        if (missing && code != kAccNobs && code != kAccNmiss) continue;
        // Output, squares and counts share index p; the by-variable layout steps by the caller's
        // stride.
        const int64_t p = layout == kLayoutByVariable ? static_cast<int64_t>(s) + static_cast<int64_t>(v) * stride
                                                      : static_cast<int64_t>(s) * vars + v;
        const StepResult r = apply<Wide>(code, x, out[p], squares != nullptr ? squares + p : nullptr,
                                         counts != nullptr ? counts + p : nullptr);
        // Variables before the overflowing one have already been folded in.
        if (r == kStepOverflow) return -1;
        if (r == kStepUnreduced) result = 1;
    }
    return result;
}

template <bool Wide, typename Int>
int32_t replace(const double* values, Int count, uint32_t method, double constant, double* out, double* statistic,
                Int* replaced) {
    const double dot = missing_value();
    // Written before the checks, so a rejected call leaves the statistic missing and the replaced
    // count -1.
    if (statistic != nullptr) *statistic = dot;
    if (replaced != nullptr) *replaced = -1;
    if (values == nullptr || out == nullptr || count < 1) return -1;

    // Number of non-missing values; the replaced count is count minus this.
    Int present = 0;
    for (Int i = 0; i < count; ++i)
        if (!is_coded_missing(values[i])) ++present;
    double stat = dot;
    switch (method) {
    case kReplaceMean: {
        double sum = 0.0;
        for (Int i = 0; i < count; ++i)
            if (!is_coded_missing(values[i])) sum += values[i];
        // With no present values the mean stays missing.
        if (present > 0) stat = sum / static_cast<double>(present);
        break;
    }
    case kReplaceFirst:
        for (Int i = 0; i < count; ++i)
            if (!is_coded_missing(values[i])) {
                stat = values[i];
                break;
            }
        break;
    case kReplaceLast:
        // i-- > 0 visits count - 1 down to 0 and stops there for signed and unsigned Int alike.
        for (Int i = count; i-- > 0;)
            if (!is_coded_missing(values[i])) {
                stat = values[i];
                break;
            }
        break;
    case kReplaceMinimum:
    case kReplaceMaximum: {
        const bool lowest = method == kReplaceMinimum;
        // Any finite present value beats the start; the result is used only when a value is
        // present.
        double m = lowest ? kHuge : -kHuge;
        for (Int i = 0; i < count; ++i) {
            const double x = values[i];
            if (is_coded_missing(x)) continue;
            if (lowest ? x < m : x > m) m = x;
        }
        if (present > 0) stat = m;
        break;
    }
    case kReplaceMedian: {
        // The median works on a copy, since median_of reorders its input and values must stay as
        // they are.
        auto* buffer = static_cast<double*>(Scratch<Wide>::alloc(static_cast<int64_t>(count) * 8));
        if (buffer == nullptr) return -2;
        int64_t d = 0;
        for (Int i = 0; i < count; ++i)
            if (!is_coded_missing(values[i])) buffer[d++] = values[i];
        double m;
        if (d > 0 && median_of(buffer, d, &m)) stat = m;
        Scratch<Wide>::free(buffer);
        break;
    }
    case kReplacePrevious:
    case kReplaceNext: {
        double last = dot;
        const bool forward = method == kReplacePrevious;
        // Carries the last present value across gaps in the walk's direction: [., 2, ., 5] gives
        // [., 2, 2, 5] and statistic 5 for PREVIOUS, [2, 2, 5, 5] and statistic 2 for NEXT. Gaps
        // before the first present value seen stay missing.
        for (Int k = 0; k < count; ++k) {
            const Int i = forward ? k : count - 1 - k;
            const double x = values[i];
            if (is_coded_missing(x)) {
                out[i] = last;
            } else {
                out[i] = x;
                last = x;
            }
        }
        stat = last;
        break;
    }
    default:
        // Any other method, including the numbers the enum skips, uses the caller's constant.
        stat = constant;
    }
    if (method != kReplacePrevious && method != kReplaceNext) {
        // Each value is read before its own element is written, so out may be values itself.
        for (Int i = 0; i < count; ++i) out[i] = is_coded_missing(values[i]) ? stat : values[i];
    }
    if (statistic != nullptr) *statistic = stat;
    if (replaced != nullptr) *replaced = count - present;
    // With no present value the output is still written, with the statistic in each place.
    return present == 0 ? 1 : 0;
}

}  // namespace

QOR_PROCESSOR_VARIANTS int32_t ztsaccum(const int32_t* slot, int32_t rows, const double* values,
                                                            int32_t variables, int32_t first, int32_t slots,
                                                            int32_t layout, uint32_t code, double* out) {
    // 32-bit sizes and counts, scratch from the step allocator.
    return accumulate<false, int32_t, int32_t>(slot, rows, values, variables, first, slots, layout, code, out);
}

int32_t ztsaccum64(const int64_t* slot, int64_t rows, const double* values, int32_t variables, int64_t first,
                   int64_t slots, int32_t layout, uint32_t code, double* out) {
    // 64-bit sizes and counts, scratch from the context pool.
    return accumulate<true, int64_t, int64_t>(slot, rows, values, variables, first, slots, layout, code, out);
}

int32_t ztsaccstep(int32_t slot, int32_t stride, const double* values, int32_t variables, int32_t first,
                   int32_t slots, int32_t layout, uint32_t code, double* out, double* squares, int32_t* counts) {
    // Missing values or out returns 0, the same as a row that applied cleanly.
    if (values == nullptr || out == nullptr) return 0;
    return step<false>(slot, stride, values, variables, first, slots, layout, code, out, squares, counts);
}

int32_t ztsaccstep64(int64_t slot, int64_t stride, const double* values, int32_t variables, int64_t first,
                     int64_t slots, int32_t layout, uint32_t code, double* out, double* squares, int64_t* counts) {
    if (values == nullptr || out == nullptr) return 0;
    return step<true>(slot, stride, values, variables, first, slots, layout, code, out, squares, counts);
}

int32_t ztsaccstat(const double* values, int32_t count, uint32_t method, double constant, double* out,
                   double* statistic, int32_t* replaced) {
    return replace<false>(values, count, method, constant, out, statistic, replaced);
}

int32_t ztsaccstat64(const double* values, int64_t count, uint32_t method, double constant, double* out,
                     double* statistic, int64_t* replaced) {
    return replace<true>(values, count, method, constant, out, statistic, replaced);
}

QOR_PROCESSOR_VARIANTS int32_t ZTSInTrimZeros(double* values, int32_t count, int32_t mode) {
    if (values == nullptr || count <= 0) return 0;
    bool nonzero = false;
    // The scan stops at the first finite value that is exactly nonzero.
    for (int32_t i = 0; i < count && !nonzero; ++i)
        if (!is_not_finite(values[i]) && values[i] != 0.0) nonzero = true;
    // A series with no such value is left as it is.
    if (!nonzero) return 0;
    // Values is_not_finite flags never count as zero, so they end a run.
    const auto zero = [](double x) { return !is_not_finite(x) && std::fabs(x) < kZeroLimit; };
    const double dot = missing_value();
    // The runs are found before either is blanked, so an all-zero stretch is
    // measured the same from both ends.
    int32_t lead = 0;
    while (lead < count && zero(values[lead])) ++lead;
    int32_t trail = 0;
    while (trail < count && zero(values[count - 1 - trail])) ++trail;
    // [0, 0, 5, 0] under kTrimBoth becomes [., ., 5, .]; kTrimNone and other modes change nothing.
    if (mode == kTrimLeading || mode == kTrimBoth)
        for (int32_t i = 0; i < lead; ++i) values[i] = dot;
    if (mode == kTrimTrailing || mode == kTrimBoth)
        for (int32_t i = 0; i < trail; ++i) values[count - 1 - i] = dot;
    return 0;
}

}  // namespace qor
