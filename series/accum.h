// Accumulation into interval slots: the observations that fall into each
// slot reduced to one value by an ACCUMULATE statistic (AccumCode), missing
// values of a series replaced by a statistic, a neighbour or a constant, and
// leading and trailing runs of zeros turned into missing values.
#pragma once

#include <cstdint>

namespace qor {

// Results of the accumulation.
inline constexpr int32_t kAccumOk = 0;
inline constexpr int32_t kAccumBadArguments = -99;
inline constexpr int32_t kAccumNoMemory = -1;
inline constexpr int32_t kAccumOverflow = -2;

// Output layouts: slot s of variable v at s * variables + v (interleaved)
// or at s + v * rows (by variable).
inline constexpr int32_t kLayoutInterleaved = 0;
inline constexpr int32_t kLayoutByVariable = 1;

// Missing-value replacement methods of ztsaccstat; any other method puts
// the caller's constant in place of each missing value.
enum ReplaceMethod : uint32_t {
    kReplaceMean = 2,
    kReplaceFirst = 3,
    kReplaceLast = 4,
    kReplaceMinimum = 5,
    kReplaceMaximum = 6,
    kReplaceMedian = 7,
    kReplacePrevious = 9,
    kReplaceNext = 10,
};

// Trim modes of ZTSInTrimZeros.
enum TrimMode : int32_t {
    kTrimNone = 0,
    kTrimLeading = 1,
    kTrimTrailing = 2,
    kTrimBoth = 3,
};

// Reduces rows x variables observations (row-major) into `slots` slots by
// statistic `code`; slot[i] is the slot of row i, rows outside first to
// first + slots - 1 are ignored. The first slot must be 0 and the by-variable
// layout takes one variable (-99 otherwise). Scratch comes from the step
// allocator. 0, -99 bad arguments, -1 no memory, -2 a sum or a square would
// overflow (the output then holds what was reached). A slot reached twice
// under NONE becomes .D.
int32_t ztsaccum(const int32_t* slot, int32_t rows, const double* values, int32_t variables, int32_t first,
                 int32_t slots, int32_t layout, uint32_t code, double* out);
// The same with 64-bit slots and sizes, scratch from the context pool, and
// NONE keeping the first value of a slot.
int32_t ztsaccum64(const int64_t* slot, int64_t rows, const double* values, int32_t variables, int64_t first,
                   int64_t slots, int32_t layout, uint32_t code, double* out);

// One row of the accumulation, into an output the caller filled: 0; 1 when
// a value of the row is missing or a later value meets a statistic the step
// does not reduce (MEDIAN, unknown codes); -1 when a sum or square would
// overflow. Sums of squares and counts are kept when given.
int32_t ztsaccstep(int32_t slot, int32_t stride, const double* values, int32_t variables, int32_t first,
                   int32_t slots, int32_t layout, uint32_t code, double* out, double* squares, int32_t* counts);
// The same in 64 bits; a later value under NONE also reports 1 (the first
// value stays).
int32_t ztsaccstep64(int64_t slot, int64_t stride, const double* values, int32_t variables, int64_t first,
                     int64_t slots, int32_t layout, uint32_t code, double* out, double* squares, int64_t* counts);

// Copies the series to out (which may be the series) with each missing value
// replaced by method (ReplaceMethod) or by the constant. statistic and
// replaced, when given, receive the value used and the number of missing
// values. 0; 1 the series holds no non-missing value; -1 no series or count
// below 1; -2 no memory for the median.
int32_t ztsaccstat(const double* values, int32_t count, uint32_t method, double constant, double* out,
                   double* statistic, int32_t* replaced);
int32_t ztsaccstat64(const double* values, int64_t count, uint32_t method, double constant, double* out,
                     double* statistic, int64_t* replaced);

// Turns the leading and/or trailing run (TrimMode) of values below
// 1.491668147e-154 in magnitude into missing values, unless the series holds
// no value that is present and not exactly zero. Always 0.
int32_t ZTSInTrimZeros(double* values, int32_t count, int32_t mode);

}  // namespace qor
