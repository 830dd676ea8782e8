// Statistical services of the series reader: ACCUMULATE keywords and
// labels, format descriptions as text, series summaries and the magnitude
// guards applied to values read.
#pragma once

#include <cstdint>

#include "host/parse.h"
#include "series/fields.h"

namespace qor {

// ACCUMULATE (statistic) codes; keyword and label come from ztsaccname.
enum AccumCode : int32_t {
    kAccNone = 0,
    kAccTotal = 1,
    kAccAverage = 2,
    kAccFirst = 3,
    kAccLast = 4,
    kAccMinimum = 5,
    kAccMaximum = 6,
    kAccMedian = 7,
    kAccStd = 8,
    kAccUss = 9,
    kAccCss = 10,
    kAccNobs = 11,
    kAccN = 12,
    kAccNmiss = 13,
};

// Summary of a series, filled by ztssummary.
struct SeriesSummary {
    int32_t count;         // 0
    int32_t nonmissing;    // 4
    int32_t missing;       // 8
    int32_t shortest_run;  // 12: shortest run of consecutive missing values
    int32_t longest_run;   // 16
    double minimum;        // 24
    double maximum;        // 32
    double mean;           // 40
    double std;            // 48
    double sum;            // 56
};
static_assert(offsetof(SeriesSummary, shortest_run) == 12);
static_assert(offsetof(SeriesSummary, longest_run) == 16);
static_assert(offsetof(SeriesSummary, minimum) == 24);
static_assert(offsetof(SeriesSummary, sum) == 56);
static_assert(sizeof(SeriesSummary) == 64);

// Keyword ("NONE" ... "NMISS", else "UNKNOWN") and, when label is given, the
// label text (catalog set 762). 0, or -1 for a code outside 0..13.
int32_t ztsaccname(uint32_t code, TsName* keyword, TsLabel* label);

// The format of a description as text: name, width and decimals, e.g.
// "DATE9." or "COMMA10.2".
void ztsfmtname(const SlotFormat* format, TsFormatText* text);

// Counts, missing runs, minimum, maximum, mean, standard deviation and sum.
void ztssummary(const double* values, int32_t count, SeriesSummary* out);

// 1 when the value is not finite (missing included); -1 when its magnitude
// is above the bound (the counter, when given, grows by 1); else 0.
int32_t zts_bound_check(double value, double bound, int32_t* counter);
// The same over an array, stopping at the first value that gives 1 or -1;
// 0 when none does or the count is 0 or less.
int32_t zts_bound_check_array(const double* values, int32_t count, double bound, int32_t* counter);

}  // namespace qor
