// Internals of the time-ID indexers: the algorithm for standard intervals,
// written once over the width of the period numbers and over the interval
// operations it calls (alignment and counting), so both indexers share it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "series/fields.h"
#include "series/idx.h"

namespace qor::series {

// Valid time values of an interval's state: days and seconds have limits,
// every other state takes any non-missing value.
inline bool valid_time(char state, double v) {
    if (state == 'd') return v >= -138061.0 && v < 6589336.0;
    if (state == 's') return v >= -11928470400.0 && v < 569318630400.0;
    return true;
}

inline constexpr double kFirstValidDay = -138061.0;
inline constexpr double kPastLastValidDay = 6589336.0;

// Ops provides:
//   double align(double v) const               the value aligned by the caller's letter
//   double align_with(double v, const char*) const   the same with another letter
//   double count(double from, double to) const  interval boundaries from `from` to `to`
// Int is int32_t or int64_t; with Int = int32_t period numbers beyond 32
// bits give -4.
template <typename Int, typename Ops>
int32_t index_standard(const Ops& ops, char state, const double* values, Int count, double start, int32_t flag,
                       Int* periods, Int* largest_out, double* first_out, double* last_out) {
    const double dot = missing_value();
    if (first_out != nullptr) *first_out = dot;
    if (last_out != nullptr) *last_out = dot;
    if (largest_out != nullptr) *largest_out = 0;
    if (count <= 0) return kIdxAscending;

    // Range pass first, so an invalid value is reported before any alignment.
    double smallest = 1.7976931348623157e308;
    double largest = -1.7976931348623157e308;
    for (Int i = 0; i < count; ++i) {
        const double v = values[i];
        if (is_coded_missing(v)) return kIdxMissing;
        if (!valid_time(state, v)) return kIdxOutOfRange;
        if (v < smallest) smallest = v;
        if (v > largest) largest = v;
    }

    // Aligned extremes; when the extreme cannot be aligned, the first (last)
    // valid day stands in, by day limits whatever the state. An alignment
    // depends on the value alone: the smallest value's is worked out once
    // (a single value, as an occurrence's index asks, needs no other).
    const uint64_t smallest_bits = std::bit_cast<uint64_t>(smallest);
    const double aligned_smallest = ops.align(smallest);
    const auto align = [&](double v) {
        return std::bit_cast<uint64_t>(v) == smallest_bits ? aligned_smallest : ops.align(v);
    };
    double first = aligned_smallest;
    if (is_not_finite(first)) {
        const double v = ops.align_with(kFirstValidDay, "E");
        if (is_not_finite(v)) return kIdxOutOfRange;
        first = v < smallest ? dot : smallest;
    }
    double last = align(largest);
    if (is_not_finite(last)) {
        const double v = ops.align_with(kPastLastValidDay, "B");
        if (is_not_finite(v)) return kIdxOutOfRange;
        last = largest < v ? dot : largest;
    }
    if (first_out != nullptr) *first_out = first;
    if (last_out != nullptr) *last_out = last;
    if (is_coded_missing(start)) start = first;

    Int top = 0;
    for (Int i = 0; i < count; ++i) {
        const double a = align(values[i]);
        if (is_not_finite(a)) return kIdxOutOfRange;
        const double k = ops.count(start, a);
        if (is_not_finite(k)) return kIdxOutOfRange;
        if (!(k < 0x1p63 && k >= -0x1p63)) return kIdxBeyond64;
        if constexpr (sizeof(Int) == 4) {
            if (k > 2147483647.0 || k < -2147483648.0) return kIdxBeyond32;
        }
        const Int p = static_cast<Int>(std::trunc(k));
        periods[i] = p;
        if (p > top) top = p;
    }
    if (largest_out != nullptr) *largest_out = top;
    if (count < 2) return kIdxAscending;
    if (flag != 0) return flag;

    bool equal = false;
    for (Int i = 1; i < count; ++i) {
        if (periods[i] < periods[i - 1]) return kIdxUnsorted;
        if (periods[i] == periods[i - 1]) equal = true;
    }
    return equal ? kIdxRepeats : kIdxAscending;
}

// The result of the indexers for a custom interval, from what the custom
// interval's indexer gave (its result, total status and order flags), the
// number of values and the caller's flag.
inline int32_t custom_result(int32_t rc, int32_t total_status, int32_t order_flags, int64_t count, int32_t flag) {
    if (rc == -1) return kIdxCustomFailed;
    if (rc == kIdxBeyond64 || rc == kIdxBeyond32) return rc;
    if (rc != 0) return kIdxMissing;  // 128 and 0x8000 among them
    if (total_status != 0) return kIdxOutOfRange;
    if (count < 2) return kIdxAscending;
    if (flag != 0) return flag;
    if (order_flags == 0) return kIdxAscending;
    return order_flags == 1 ? kIdxRepeats : kIdxUnsorted;
}

template <typename Int>
int32_t index_map(const Int* periods, Int count, Int span, uint8_t* map, Int* repeats_out, Int* gaps_out) {
    Int repeats = 0, gaps = 0;
    Int smallest = static_cast<Int>(~static_cast<std::make_unsigned_t<Int>>(0) >> 1);
    Int largest = 0;
    auto store = [&] {
        if (repeats_out != nullptr) *repeats_out = repeats;
        if (gaps_out != nullptr) *gaps_out = gaps;
    };
    for (Int i = 0; i < count; ++i) {
        const Int p = periods[i];
        if (p < 0 || p >= span) {
            store();
            return -99;
        }
        if (p < smallest) smallest = p;
        if (p > largest) largest = p;
        if (map[p] != 0) {
            ++repeats;
            map[p] = 2;
        } else {
            map[p] = 1;
        }
    }
    if (span > 0) {
        if (smallest > 0) {
            const Int end = smallest < span ? smallest : span;
            for (Int j = 0; j < end; ++j) map[j] = 3;
        }
        for (Int j = count > 0 ? smallest : 0; j < span; ++j) {
            if (j > largest) map[j] = 4;
            else if (map[j] == 0) ++gaps;
        }
    }
    store();
    return repeats > 0 ? -1 : gaps > 0 ? 1 : 0;
}

}  // namespace qor::series
