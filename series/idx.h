// Time-ID indexing: time values (dates, datetimes or observation numbers)
// mapped onto period numbers of an interval counted from a start value,
// with the range, order and repeat checks, and the messages of a failure.
#pragma once

#include <cstdint>

#include "series/fields.h"

namespace qor {

struct IntervalDesc;

// Results of zintidx and zintidx64 (a caller's non-zero flag is returned in
// place of 1, 2 or 3 when there are two values or more).
inline constexpr int32_t kIdxAscending = 1;      // strictly ascending, or fewer than two values
inline constexpr int32_t kIdxRepeats = 2;        // never decreasing, some neighbours equal
inline constexpr int32_t kIdxUnsorted = 3;       // some period number decreases
inline constexpr int32_t kIdxMissing = -1;       // a time value is missing
inline constexpr int32_t kIdxOutOfRange = -2;    // out of range, or alignment or counting failed
inline constexpr int32_t kIdxBeyond64 = -3;      // a period number beyond +-2^63
inline constexpr int32_t kIdxBeyond32 = -4;      // a period number beyond 32 bits (zintidx)
inline constexpr int32_t kIdxCustomFailed = -5;  // the custom-interval indexer failed

// Period number of every value: the whole part of the number of interval
// boundaries from `start` to the value aligned by `align` ("B", "M", "E" or
// "S"). A missing start means the first aligned value. `largest`,
// `first_aligned` and `last_aligned` may be null.
int32_t zintidx(const IntervalDesc* desc, const char* align, const double* values, int32_t count, double start,
                int32_t flag, int32_t* periods, int32_t* largest, double* first_aligned, double* last_aligned);
// The same with 64-bit counts and period numbers, without the 32-bit check.
int32_t zintidx64(const IntervalDesc* desc, const char* align, const double* values, int64_t count,
                  double start, int32_t flag, int64_t* periods, int64_t* largest, double* first_aligned,
                  double* last_aligned);

// Issues the set-882 message of a negative indexing result and returns
// host::kRcIdNotIndexed; 0 for a result of 0 or more. The long form (ID name, data set, interval)
// needs all four of id_name, libref, member_name and desc; otherwise the short
// form without values.
int32_t ztsidxmsg(const TsName* id_name, const char* libref, const TsName* member_name, const IntervalDesc* desc,
                  int32_t result);

// Byte map of used periods over [0, span): 1 used once, 2 more than once,
// 3 before the first used period, 4 after the last, 0 an empty period in
// between. The map is cleared by the caller. 0 every period in between used
// once; 1 gaps; -1 repeats; -99 a period number outside [0, span).
int32_t ztsidxmap(const int32_t* periods, int32_t count, int32_t span, uint8_t* map, int32_t* repeats,
                  int32_t* gaps);
int32_t ztsidxmap64(const int64_t* periods, int64_t count, int64_t span, uint8_t* map, int64_t* repeats,
                    int64_t* gaps);

}  // namespace qor
