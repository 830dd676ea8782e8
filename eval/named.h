// Evaluating definitions by name, for a caller that wants series back
// without writing a data set: one definition (defined, or made from the
// predefined vocabulary), an additive outlier or level shift at a date, or
// a list of names into one matrix with a column per name. Results and
// their arrays belong to the caller's pool.
#pragma once

#include <cstdint>

#include "events/members.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// Statuses besides those of zevt_eval.
inline constexpr int32_t kNamedNoRepository = 2;
inline constexpr int32_t kNamedNotFound = 3;
inline constexpr int32_t kNamedNoPoints = 10;
inline constexpr int32_t kNamedBadOutlierType = 21;
inline constexpr int32_t kNamedNotByName = 31;     // a class that is not evaluated by name
inline constexpr int32_t kNamedMemberList = 33;    // COMPLEX or PREDEFCOMP
inline constexpr int32_t kNamedTooLarge = 34;      // points x names reaches 2^29 values

struct EventSeriesResult {
    double* series;                 // one value per axis point
    int64_t points;
    int32_t all_zero;               // smallest and largest value both 0
    int32_t constant;               // smallest and largest value equal
    double largest_magnitude;
    double smallest_nonzero_magnitude;
    MemPool* pool;                  // holds the record and the series
};

struct EventMatrixResult {
    double* matrix;                 // name by name: column i at i * points
    int32_t* all_zero;              // one flag per name
    int32_t* constant;              // one flag per name
    uint64_t points;
    int32_t columns;                // names evaluated
    MemPool* pool;
};

// The definition of the name (made from the predefined vocabulary when the
// repository has none), evaluated over the axis.
EventSeriesResult* zevt_eval_name(const char* name, events::EventRepository* repository, const SeriesAxis& axis,
                                  MemPool** pool, int32_t* status);

// AO (type 1) or LS (type 2) at a value of a timing kind (8, 10, 4): the
// name (AO01JAN2020D, LS01JAN2020h12m30s00DT, AO15OBS) goes into the
// 32-byte buffer, NUL-terminated, and that outlier is evaluated.
EventSeriesResult* zevt_eval_outlier(int32_t type, double value, int32_t kind, char* name_out,
                                     events::EventRepository* repository, const SeriesAxis& axis, MemPool** pool,
                                     int32_t* status);

// The defined names of a list, each evaluated into a column. Stops at the
// first name that is not defined (status 3) or cannot be evaluated; the
// record holds the columns made so far (none when the first name failed).
EventMatrixResult* zevt_eval_list(const events::EventMember* names, events::EventRepository* repository,
                                  const SeriesAxis& axis, MemPool** pool, int32_t* status);

}  // namespace qor::eval
