// Utility files: the kernel's scratch files used as plain sequences of rows
// of doubles. Every row of a file has the same number of columns and takes
// columns x 8 bytes; row r starts at byte r x columns x 8 (computed in 64
// bits). The operations create a pair of files, write, read and rewind one
// row at a time, transpose a whole file in bounded memory and copy the rows
// of a file into an output data set through a per-row callback.
//
// Every kernel error is reported once with host_msg_status by the operation
// that met it and turned into the operation's result; nothing here ends the
// step.
#pragma once

#include <cstdint>

namespace qor {

struct HostDataSetPart;

// Results of zts_utilfile_create_pair.
inline constexpr int32_t kUtilPairNullSlot = 1;
inline constexpr int32_t kUtilPairRefused = 2;

// Results of zts_utilfile_write, zts_utilfile_read and zts_utilfile_rewind.
inline constexpr int32_t kUtilWriteBadArgs = 1;
inline constexpr int32_t kUtilWriteFailed = 2;
inline constexpr int32_t kUtilReadSeekFailed = 1;
inline constexpr int32_t kUtilReadFailed = 2;  // also bad arguments and end of file
inline constexpr int32_t kUtilRewindNullFile = 1;
inline constexpr int32_t kUtilRewindFailed = 2;

// Results of zts_utilfile_transpose.
inline constexpr int32_t kUtilTransposeShortInput = 2;
inline constexpr int32_t kUtilTransposeNoMemory = 3;
inline constexpr int32_t kUtilTransposeIoError = 4;
inline constexpr int32_t kUtilTransposeBadArgs = 5;

// Result of zts_utilfile_to_ds on a file error or bad arguments.
inline constexpr int32_t kUtilToDsFailed = 1;

// Row number of zts_utilfile_read that reads the next row in place.
inline constexpr int64_t kUtilNextRow = -1;

// Answers of a row callback: take the row; skip it (1 or any negative
// value); anything above 1 stops.
inline constexpr int32_t kUtilRowTake = 0;
inline constexpr int32_t kUtilRowSkip = 1;
inline constexpr int32_t kUtilRowStop = 2;

// Asked for every row read from the file: the caller's context, the row
// number in the file (from 0), the columns and the row just read (which the
// callback may change before it is written).
using UtilRowCallback = int32_t (*)(void* context, int64_t row, int32_t columns, double* row_buffer);

// A row callback without a context: the row count or row number (from 0),
// the columns and the row buffer; answers as UtilRowCallback.
using UtilPlainRowCallback = int32_t (*)(int64_t row, int32_t columns, double* row_buffer);

// Result of zts_utilfile_from_ds and zts_utilfile_from_ds2 on a file error.
inline constexpr int64_t kUtilFromDsFailed = -1;

// Opens two scratch files into the slots. 0; kUtilPairNullSlot when a slot
// address is null; kUtilPairRefused when the kernel refused a file (the
// first stays open when the second is refused).
int32_t zts_utilfile_create_pair(void** first, void** second);

// Appends one row at the current position. 0; kUtilWriteBadArgs for
// columns of 0 or less or a null file or row (nothing written);
// kUtilWriteFailed on a kernel error.
int32_t zts_utilfile_write(void* file, int32_t columns, const double* row);

// Reads row `row` (kUtilNextRow: the next row, without positioning). 0;
// kUtilReadSeekFailed when positioning failed; kUtilReadFailed for a row
// number below -1, columns of 0 or less, a null file or destination, or a
// kernel read error (end of file included).
int32_t zts_utilfile_read(void* file, int64_t row, int32_t columns, double* destination);

// Positions at 0 and starts the file anew on the next write. 0;
// kUtilRewindNullFile; kUtilRewindFailed.
int32_t zts_utilfile_rewind(void* file);

// Transposes `rows` rows of `columns` columns of the input into `columns`
// rows of `rows` values of the output (output row k holds column k of every
// input row, in row order). Works in blocks of whole output rows that fit
// in 2 MiB (at least one, at most all), reading the input once per block:
// only the block's columns of each input row, so that no input row is held
// whole unless one block takes every column.
// Afterwards the output is positioned at 0 and the input rewound.
// 0 or one of kUtilTranspose*.
int32_t zts_utilfile_transpose(void* input, void* output, int32_t rows, int32_t columns);
// The same with blocks of up to `block_bytes` (at least 2 MiB), so that a
// caller that may use more memory reads the input fewer times.
int32_t zts_utilfile_transpose_in(void* input, void* output, int32_t rows, int32_t columns, int64_t block_bytes);

// The transposition's block size: output rows per block and the number of
// blocks, in 64-bit arithmetic.
struct UtilTransposePlan {
    int64_t block_rows;
    int64_t blocks;
};
UtilTransposePlan zts_utilfile_transpose_plan(int32_t rows, int32_t columns);
UtilTransposePlan zts_utilfile_transpose_plan(int32_t rows, int32_t columns, int64_t block_bytes);

// destination[i x stride] := source[i] for i from 0 to count - 1; nothing
// for a count of 0 or less. Bits are moved unchanged.
void zts_utilfile_scatter(uint64_t* destination, int32_t stride, const uint64_t* source, int32_t count);

// Reads the file from its start, one row of `columns` doubles at a time into
// `row_buffer`, asks the callback (when given) and writes each taken row as
// an observation of the output data set `data_set` (the row buffer's values reach
// the record through the binding cursor `cursor`, when given). 0 when the
// file is exhausted or the callback stopped; kUtilToDsFailed on a file
// error, or for columns of 0 or less, a null file or a null row buffer.
int32_t zts_utilfile_to_ds(void* data_set, void* cursor, void* file, void* context, int32_t columns,
                           double* row_buffer, UtilRowCallback callback);

// The same without a context: the callback hears the row number, the
// columns and the row.
int32_t zts_utilfile_to_ds2(void* data_set, void* cursor, void* file, int32_t columns, double* row_buffer,
                            UtilPlainRowCallback callback);

// Starts the file anew and copies the records of a data set into it: each
// record read is moved into the buffers the cursor binds (when a cursor is
// given), the callback is asked (with the rows written so far) and a taken
// row buffer of `columns` doubles becomes the next row of the file. Stops
// when the data set has no more records or the callback says stop. Returns
// the rows written; kUtilFromDsFailed on a file error, or for columns of 0
// or less, a null file or a null row buffer. zts_utilfile_from_ds reads the
// data-set object `data_set` through a record part of its own.
int64_t zts_utilfile_from_ds(void* data_set, void* cursor, void* file, int32_t columns, double* row_buffer,
                             UtilPlainRowCallback callback);
// The same through the caller's data-set part, with a callback context.
int64_t zts_utilfile_from_ds2(HostDataSetPart* part, void* cursor, void* file, void* context, int32_t columns,
                              double* row_buffer, UtilRowCallback callback);

// The rows the transposition of `columns` series of `rows` values would
// give, made in memory: the series lie one after another from `series`
// (series k at series + k x rows), and row i holds value i of every series.
// Each row goes into `row_buffer`, to the callback and to the data set as
// in zts_utilfile_to_ds. 0 when the rows are done or the callback stopped;
// kUtilToDsFailed for columns of 0 or less, a negative row count, a null
// row buffer or null series with rows to make.
int32_t zts_utilfile_series_to_ds(void* data_set, void* cursor, const double* series, int32_t columns, int64_t rows,
                                  void* context, double* row_buffer, UtilRowCallback callback);
// The same from series anywhere in memory: series k at columns[k], each of
// `rows` values.
int32_t zts_utilfile_columns_to_ds(void* data_set, void* cursor, const double* const* columns, int32_t count, int64_t rows,
                                   void* context, double* row_buffer, UtilRowCallback callback);
// The same from the rows laid out already: row i at rows + i * count.
int32_t zts_utilfile_rows_to_ds(void* data_set, void* cursor, const double* rows, int32_t count, int64_t row_count,
                                void* context, double* row_buffer, UtilRowCallback callback);

}  // namespace qor
