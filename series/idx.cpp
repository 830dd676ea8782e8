/*
 * Maps time values onto period numbers of an interval, in 32-bit and 64-bit forms, then reports
 * and maps the results. Each indexer hands a custom interval to that interval's own indexer
 * through index_custom. Every other interval goes to series::index_standard, through an EngineOps
 * whose alignment and counting call zintnxa and zintck2. ztsidxmsg turns a negative indexing
 * result into a message and host::kRcIdNotIndexed, and the map functions pass period numbers on to
 * series::index_map.
 */
#include "series/idx.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "host/messages.h"
#include "host/return_codes.h"
#include "interval/custom.h"
#include "interval/interval.h"
#include "series/idx_core.h"
#include "series/reader.h"

namespace qor {

namespace {


// Adapts the interval engine to the operations series::index_standard calls. align uses the
// caller's letter and the shared reference interval. align_with takes another letter and no
// reference, so the day-limit fallbacks of index_standard never touch the reference.
struct EngineOps {
    const IntervalDesc* desc;
    const char* letter;
    // The reference interval of same-position alignment, settled by the
    // first alignment and kept for the rest of the values.
    IntervalDesc* reference;
    double align_with(double v, const char* other) const { return zintnxa(desc, v, 0.0, other, nullptr); }
    double align(double v) const { return zintnxa(desc, v, 0.0, letter, reference); }
    double count(double from, double to) const { return zintck2(desc, from, to); }
};

// Custom intervals go to the custom interval's own indexer, on an axis of
// the values starting at `start`, stopping at the first value it cannot
// index. That indexer replaces the values it is given by their aligned
// form; it works on a copy, so the caller's values stay as they are.
template <typename Int, typename Indexer>
int32_t index_custom(const IntervalDesc* desc, const char* align, const double* values, Int count, double start,
                     int32_t flag, Int* periods, Int* largest_out, double* first_out, double* last_out,
                     Indexer indexer) {
    // Outputs get their empty values first, so every early return leaves them defined (missing
    // extremes, a largest period of 0), including a count of zero or less.
    if (first_out != nullptr) *first_out = missing_value();
    if (last_out != nullptr) *last_out = missing_value();
    if (largest_out != nullptr) *largest_out = 0;
    if (count <= 0) return kIdxAscending;
    // The buffer is asked for with std::nothrow, so a failed allocation comes back as a failed
    // custom indexer (-5) instead of an exception.
    std::unique_ptr<double[]> work(new (std::nothrow) double[static_cast<std::size_t>(count)]);
    if (work == nullptr) return kIdxCustomFailed;
    std::copy(values, values + count, work.get());
    SeriesAxis axis{};
    axis.first_value = start;
    axis.interval.desc = *desc;
    axis.values = work.get();
    axis.points = count;
    int32_t order_flags = 0;
    int32_t total_status = 0;
    // The indexer gives its result, a total status and order flags separately, and custom_result
    // combines them with the count and the caller's flag. For example, rc 0, status 0, order flags
    // 1 and three values with flag 0 give kIdxRepeats.
    const int32_t rc = indexer(&axis, align, 1, nullptr, periods, &order_flags, &total_status, nullptr, nullptr,
                               nullptr, first_out, last_out);
    return series::custom_result(rc, total_status, order_flags, count, flag);
}

}  // namespace

int32_t zintidx(const IntervalDesc* desc, const char* align, const double* values, int32_t count, double start,
                int32_t flag, int32_t* periods, int32_t* largest, double* first_aligned, double* last_aligned) {
    if (desc->kind == kIntCustom)
        return index_custom<int32_t>(desc, align, values, count, start, flag, periods, largest, first_aligned,
                                     last_aligned, &zintcus_idx);
    // Each call gets a zeroed reference, so the first alignment of this call settles it and
    // nothing carries over from one call to the next.
    IntervalDesc reference{};
    return series::index_standard<int32_t>(EngineOps{desc, align, &reference}, desc->state, values, count, start, flag,
                                           periods, largest, first_aligned, last_aligned);
}

int32_t zintidx64(const IntervalDesc* desc, const char* align, const double* values, int64_t count,
                  double start, int32_t flag, int64_t* periods, int64_t* largest, double* first_aligned,
                  double* last_aligned) {
    if (desc->kind == kIntCustom)
        return index_custom<int64_t>(desc, align, values, count, start, flag, periods, largest, first_aligned,
                                     last_aligned, &zintcus_idx64);
    IntervalDesc reference{};
    return series::index_standard<int64_t>(EngineOps{desc, align, &reference}, desc->state, values, count, start, flag,
                                           periods, largest, first_aligned, last_aligned);
}

int32_t ztsidxmsg(const TsName* id_name, const char* libref, const TsName* member_name, const IntervalDesc* desc,
                  int32_t result) {
    // Results of 0 and above (1, 2, 3 or a caller's flag) are successes and produce no message.
    if (result >= 0) return 0;
    // The negative result is first turned into a reader result bit: -1 missing time, -2 index
    // failed, -3 and -4 span too large, -5 count failed, and any other negative value extend
    // missing.
    int32_t bit;
    switch (result) {
        case kIdxMissing: bit = kZtsMissingTime; break;
        case kIdxOutOfRange: bit = kZtsIndexFailed; break;
        case kIdxBeyond64:
        case kIdxBeyond32: bit = kZtsSpanTooLarge; break;
        case kIdxCustomFailed: bit = kZtsCountFailed; break;
        default: bit = kZtsExtendMissing; break;
    }
    const bool custom = desc != nullptr && desc->kind == kIntCustom;
    // The long form names the time ID, the data set and the interval; an
    // empty name counts as not given.
    const bool long_form = id_name != nullptr && id_name->length > 0 && libref != nullptr && member_name != nullptr &&
                           member_name->length > 0 && desc != nullptr;
    // A span too large has its own messages in either form: the 32-bit notice, then a hint naming
    // the ID and the interval (name clamped to 22 characters) when both are given.
    if (bit == kZtsSpanTooLarge) {
        host::msg<msgid::kPeriodNumbersPast32Bits>();
        if (id_name != nullptr && id_name->length > 0 && desc != nullptr)
            host::msg<msgid::kFewerPointsHint>(Text{id_name->text, id_name->length},
                                               Text{desc->name, std::clamp<int16_t>(desc->name_length, 0, 22)});
        return host::kRcIdNotIndexed;
    }
    if (long_form) {
        const Text name{id_name->text, id_name->length};
        const Field8 lib{libref};
        const Text member{member_name->text, member_name->length};
        // The interval name's length is clamped into 0 up to the size of the name field before the
        // message gets it.
        const Text interval{desc->name, std::clamp<int64_t>(desc->name_length, 0, sizeof desc->name)};
        switch (bit) {
            case kZtsMissingTime: host::msg<msgid::kIdMissingForInterval>(name, lib, member, interval); break;
            case kZtsIndexFailed:
                if (custom) host::msg<msgid::kIdOutsideCustomInterval>(name, lib, member, interval);
                else host::msg<msgid::kIdOutsideIntervalRange>(name, lib, member, interval);
                break;
            case kZtsCountFailed:
                if (custom) host::msg<msgid::kIdNotIndexedByCustom>(name, lib, member, interval);
                else host::msg<msgid::kIdCannotBeIndexed>(name, lib, member, interval);
                break;
            default: host::msg<msgid::kIdNotIndexed>(name, lib, member, interval); break;
        }
    } else {
        switch (bit) {
            case kZtsMissingTime: host::msg<msgid::kIdMissingShort>(); break;
            case kZtsIndexFailed:
                if (custom) host::msg<msgid::kIdOutsideCustomShort>();
                else host::msg<msgid::kIdOutsideRangeShort>();
                break;
            case kZtsCountFailed:
                if (custom) host::msg<msgid::kCustomCannotIndexShort>();
                else host::msg<msgid::kIdCannotBeIndexedShort>();
                break;
            default: host::msg<msgid::kIdNotIndexedShort>(); break;
        }
    }
    return host::kRcIdNotIndexed;
}

// Example: periods {0, 2, 2} with span 5 on a cleared map give the map {1, 0, 2, 4, 4}, repeats 1
// and gaps 1. The result is -1, because repeats are checked before gaps.
int32_t ztsidxmap(const int32_t* periods, int32_t count, int32_t span, uint8_t* map, int32_t* repeats,
                  int32_t* gaps) {
    return series::index_map<int32_t>(periods, count, span, map, repeats, gaps);
}

int32_t ztsidxmap64(const int64_t* periods, int64_t count, int64_t span, uint8_t* map, int64_t* repeats,
                    int64_t* gaps) {
    return series::index_map<int64_t>(periods, count, span, map, repeats, gaps);
}

}  // namespace qor
