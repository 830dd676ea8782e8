// Series statistics: statistics of fit between actual and predicted values,
// candidate intervals of a series of time values, medians, and summary
// records per slot and per group of slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interval/interval.h"

namespace qor {

// Statistics of fit, filled by ztsfitstats.
struct FitStatistics {
    int32_t error_df;             // 0: N - k
    int32_t positions;            // 4: m, positions left after dropping the ends without prediction
    int32_t count;                // 8
    int32_t missing_actual;       // 12
    int32_t missing_predicted;    // 16
    int32_t parameters;           // 20: k
    double uss;                   // 24
    double css;                   // 32
    double sse;                   // 40
    double mse;                   // 48
    double rmse;                  // 56
    double umse;                  // 64
    double urmse;                 // 72
    double mape;                  // 80
    double mae;                   // 88
    double rsquare;               // 96
    double adj_rsq;               // 104
    double a_adj_rsq;             // 112
    double rw_rsq;                // 120
    double aic;                   // 128
    double sbc;                   // 136
    double apc;                   // 144
    double maxerr;                // 152
    double minerr;                // 160
    double maxpe;                 // 168
    double minpe;                 // 176
    double me;                    // 184
    double mpe;                   // 192
};
static_assert(offsetof(FitStatistics, parameters) == 20);
static_assert(offsetof(FitStatistics, uss) == 24);
static_assert(offsetof(FitStatistics, rsquare) == 96);
static_assert(offsetof(FitStatistics, mpe) == 192);
static_assert(sizeof(FitStatistics) == 200);

// Summary of the values of one slot or group of slots.
template <typename Count>
struct SlotSummaryOf {
    Count count;          // values gathered
    Count nonmissing;
    Count missing;
    Count large;          // magnitude above 1.3407807929942596e154 / count
    double minimum;
    double maximum;
    double range;
    double sum;
    double mean;
    double uss;
    double css;
    double variance;
    double std;
    double median;
    uint8_t sum_overflow;     // the sum was abandoned for size
    uint8_t square_overflow;  // the sums of squares were abandoned for size
    uint8_t median_status;    // low byte of the selection's status; 0xFF nothing to select
};
using SlotSummary = SlotSummaryOf<int32_t>;
using SlotSummary64 = SlotSummaryOf<int64_t>;
static_assert(offsetof(SlotSummary, minimum) == 16);
static_assert(offsetof(SlotSummary, median) == 88);
static_assert(offsetof(SlotSummary, sum_overflow) == 96);
static_assert(offsetof(SlotSummary, median_status) == 98);
static_assert(sizeof(SlotSummary) == 104);
static_assert(offsetof(SlotSummary64, minimum) == 32);
static_assert(offsetof(SlotSummary64, sum_overflow) == 112);
static_assert(sizeof(SlotSummary64) == 120);

// Bad arguments of the median and summary operations.
inline constexpr int32_t kSummaryBadArguments = -99;

// Code of a statistic of fit by name (case ignored), -1 when unknown.
int32_t ztsfitcode(const char* name, int32_t length);
// Statistics of fit of predicted against actual values; previous is the
// actual value before the first. Returns the number of non-missing actual
// values.
int32_t ztsfitstats(double previous, const double* actual, const double* predicted, int32_t count, int32_t k,
                    FitStatistics* out);

// Candidate intervals of ascending time values, guessed from up to
// `samples` triples and ordered by the number of steps that do not fit,
// fewest first. Returns the number of candidates, -1 below three values or
// without memory.
int32_t ztsintvcand(const double* values, int32_t n, int32_t duplicates, int32_t samples, IntervalDesc* candidates);
int32_t ztsintvcand64(const double* values, int64_t n, int32_t duplicates, int32_t samples, IntervalDesc* candidates);
// The same after checks: -2 a missing value, -3 a value outside the valid
// days when the first candidate descriptor passed in is of a date kind.
// Values out of order are searched in ascending order.
int32_t ztsintvcand_chk(const double* values, int32_t n, int32_t duplicates, int32_t samples,
                        IntervalDesc* candidates);
int32_t ztsintvcand_chk64(const double* values, int64_t n, int32_t duplicates, int32_t samples,
                          IntervalDesc* candidates);

// Median of the non-missing values (copied into scratch when given; without
// scratch the values are selected in place, missing ones included). The
// selection's status, -1 when no value is left, -99 bad arguments.
int32_t ztsmedian(int32_t n, double* values, double* scratch, double* median);
int32_t ztsmedian64(int64_t n, double* values, double* scratch, double* median);

// Summary per slot (records indexed by slot number) of values with their
// slots; scratch holds 2n doubles. Without the unsorted flag the values are
// taken as runs of equal slots in slot order. Returns the number of slots
// whose record reports a problem, -99 for bad arguments.
int32_t ztsbinsummary(const double* values, const int32_t* slots, int32_t n, int32_t first, int32_t count,
                      int32_t unsorted, double* scratch, SlotSummary* records);
int32_t ztsbinsummary64(const double* values, const int64_t* slots, int64_t n, int64_t first, int64_t count,
                        int32_t unsorted, double* scratch, SlotSummary64* records);
// Summary per group of slots (group_of indexed by slot number).
int32_t ztsgroupsummary(const double* values, const int32_t* slots, int32_t n, int32_t first, int32_t count,
                        int32_t groups, const int32_t* group_of, double* scratch, SlotSummary* records);
int32_t ztsgroupsummary64(const double* values, const int64_t* slots, int64_t n, int64_t first, int64_t count,
                          int32_t groups, const int32_t* group_of, double* scratch, SlotSummary64* records);
// Merges summary records, with the median given. 0; -1 a sum abandoned or no
// value; -2 the sum too large for the corrected sum of squares; -99.
int32_t ztssummerge(const SlotSummary* records, int32_t count, double median, SlotSummary* merged);
int32_t ztssummerge64(const SlotSummary64* records, int32_t count, double median, SlotSummary64* merged);

}  // namespace qor
