// Custom intervals (kind 65): intervals whose periods are the rows of a data
// set named in the INTERVALDS option. The general interval code hands kind
// 65 to the operations here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/extension.h"
#include "interval/axis.h"
#include "interval/interval.h"

namespace qor {

namespace custom {
struct TextColumns;
}

// The status of a load that met a cell of a period table held as text that
// does not read; the cell was named when the table was loaded.
inline constexpr int32_t kStatusCellNotRead = static_cast<int32_t>(0x8023C001u);

// The special missing values a custom interval gives for what lies outside
// its rows: .M for a period that begins before the first row (and a value
// before them all), .I for a period that runs on past the last row (and a
// value after them all), .H for a value between two rows.
inline constexpr char kCustomBefore = 'M';
inline constexpr char kCustomAfter = 'I';
inline constexpr char kCustomGap = 'H';

// One entry of the INTERVALDS option: an interval name and its data set.
struct IntervalDsEntry {
    int16_t name_length;    // 0: as written in the option (not cut)
    char name[32];          // 2: blank-padded, cut at 32
    int16_t libref_length;  // 34
    char libref[32];        // 36
    int16_t member_length;  // 68
    char member[32];        // 70
};
static_assert(offsetof(IntervalDsEntry, name) == 2);
static_assert(offsetof(IntervalDsEntry, libref_length) == 34);
static_assert(offsetof(IntervalDsEntry, libref) == 36);
static_assert(offsetof(IntervalDsEntry, member_length) == 68);
static_assert(offsetof(IntervalDsEntry, member) == 70);
static_assert(sizeof(IntervalDsEntry) == 102);

// The entries of the option that lookups read; later ones are ignored.
inline constexpr int32_t kMaxIntervalDsEntries = 20;

// The modules' object that owns the extension (kept in a session slot).
// Every module and the kernel reach the same object through its anchor.
struct CustomIntervalExt {
    ExtEnvironment* environment;  // 0
    Extension* extension;         // 8
    ExtInstance* instance;        // 16
    uint64_t loads;               // 24: tables loaded through the object, by any of its users
};
static_assert(offsetof(CustomIntervalExt, extension) == 8);
static_assert(offsetof(CustomIntervalExt, instance) == 16);
static_assert(offsetof(CustomIntervalExt, loads) == 24);

// Rows read through one open data set (made and closed by zintcus_fmt).
struct CustomIntervalReadCache {
    const IntervalDsEntry* entry;
    double* begin;
    double* end;
    double* season;
    HostReadRequest* request;
    void* cursor;
    int32_t has_end;
    custom::TextColumns* text = nullptr;  // the columns bound as text, when any
};

// ---------------------------------------------------------------------------
// The option and the extension.

// Splits the next entry off the option text: 0 and the entry, or 1 when no
// entry is left (cursor null). The text is not changed.
int32_t zintcus_optnext(const char* text, IntervalDsEntry* entry, const char** cursor);
// Reads up to *count entries of the option (upper case); the number read.
int32_t zintcus_optlist(IntervalDsEntry* entries, int32_t* count);
// The INTERVALDS entry of the interval of `spec` (its name upper-cased in
// place); multiplier and shift out are -1 when no entry matched.
IntervalDsEntry zintcus_lookup(IntervalDsEntry* entry, IntervalSpec* spec, int32_t* multiplier, int32_t* shift);
// The one rule that resolves an interval name to an entry (ASCII letters
// compared without case): the entry named exactly so (multiplier 1, shift
// 0), else the first entry whose name is followed by a multiplier and shift
// form that reads as the descriptor's (3, 03, 3., 3.2, .1 ...). The index of
// the entry, or -1 with both outputs -1.
int32_t zintcus_match(std::string_view name, const std::string_view* entries, int32_t count, int32_t multiplier,
                      int32_t shift, int32_t* multiplier_out, int32_t* shift_out);
// The session's extension object, made on first use: 0 or a negative status.
int32_t zintcus_ext(CustomIntervalExt** out);
// Destroy callback of the extension object's slot.
void zintcus_ext_free(void* context, int32_t slot);
// 65 when the extension knows the name (case as written), 0 when it does not,
// a negative status when the extension object cannot be made.
int32_t zintcus_isname(const char* name, int32_t length);
// Loads the table of the interval of `spec` into *table (null first); 0 or a
// negative status. 0 with no table: the caller reads the data set itself.
int32_t zintcus_load(IntervalSpec* spec, CustomIntervalTable** table);
// The row reader the extension calls during a load.
int32_t zintcus_readrows(CustomIntervalReadContext* context, const CustomIntervalLoadParams* params,
                         CustomIntervalTable* table);
// Tells the status of a failed load: a data set without BEGIN in one
// message naming the interval, the data set and the column; no rows as the
// status and a note naming the interval and its data set; a cell that did
// not read not again (the load named it); any other status as it is.
void zintcus_explain(IntervalSpec* spec, int32_t status);
// Which time ID values zintcus_explain_value looks for: those no period
// holds, those in a period before or after the rows, or either.
enum class CustomMisplaced { kUnplaced, kOutside, kEither };
// After a failed indexing: a note on the first of `values` of that kind,
// shown in the format `format_id`, that says where it lies and what the
// interval's table lacks to place it; nothing when no value is of that kind.
void zintcus_explain_value(const IntervalDesc& desc, const double* values, int64_t count, CustomMisplaced which,
                           int64_t format_id);
// After START= or END= (`option`) at `value` that falls in no period: a
// note that names the hole between two rows it lies in and where to move
// the option; nothing when it lies in no hole.
void zintcus_explain_option(const IntervalDesc& desc, const char* option, double value, int64_t format_id);
// A time axis on a custom interval: the time value its first period is
// the period of (START=, END=, or the first time value), its points, how
// many of them LEAD= adds, and the value whose period is the last before
// them (the last time value, START= after it, or END=). The options that
// gave the first and the last value ("START=", "END="), or null for a
// time value.
struct CustomAxisReach {
    double start = 0.0;
    int64_t points = 0;
    int64_t lead = 0;
    double last_value = 0.0;
    const char* start_option = nullptr;
    const char* last_option = nullptr;
};
// After an axis that reaches past the interval's table: a note that says
// where the table's last period ends, how many of the axis's points it
// holds and where the axis runs (its number of points when the table
// tells it: not when the last value lies past the table), and to add rows
// or lower LEAD= (or END=); nothing when the table has no period that
// ends.
void zintcus_explain_reach(const IntervalDesc& desc, const CustomAxisReach& axis, int64_t format_id);
// What keeps a custom interval's table from giving each point of a time
// axis a period, besides the axis running past its last period: the axis
// begins before the first period (a period 0 of rows before the first
// period of a shifted interval included), or a period of the axis is made
// of a row without a BEGIN value (or without END, when the table has END;
// without END a row also ends the row before it). `row` and `column` name
// the first such row; `point` is the point (1 up) whose period it leaves
// without a start or end.
enum class CustomAxisFault { kNone, kBeforeTable, kBlankRow };
struct CustomAxisRows {
    CustomAxisFault fault = CustomAxisFault::kNone;
    int64_t row = 0;
    const char* column = "";
    int64_t point = 0;
};
// The fault of an axis of `points` points from the period of `start`; kNone
// too when the table cannot be had or `start` is in no period (the checks
// of its room tell those).
CustomAxisRows zintcus_axis_rows(const IntervalDesc& desc, double start, int64_t points);
// The note on such a fault: where the table's first period begins and where
// the axis does, and to add rows or move START= (or END=); or the row
// without a value, and the point it leaves without a period.
void zintcus_explain_axis_rows(const IntervalDesc& desc, const CustomAxisRows& rows, const CustomAxisReach& axis,
                               int64_t format_id);
// A time value whose period begins on a day that a row of another period
// holds too (rows that overlap): found again from that day, as the first
// and last periods of a time axis are, it gives the other period. `row`
// begins the value's period on `begin`, and `holder` is the first row that
// holds `begin`; row 0 when the value is not such a value, lies in no
// period, or the table cannot be had.
struct CustomBegunElsewhere {
    int64_t row = 0;
    int64_t holder = 0;
    double begin = 0.0;
};
CustomBegunElsewhere zintcus_begun_elsewhere(const IntervalDesc& desc, double value);
// The note on such a value (`what`: "START=", "END=", or the words that
// name a time value): the period it lies in, the row that begins it, the
// row that holds that day too, and to give the rows periods that do not
// overlap or name another interval.
void zintcus_explain_begun_elsewhere(const IntervalDesc& desc, const char* what, double value,
                                     const CustomBegunElsewhere& at, int64_t format_id);
// Releases a table; the result of the table's release routine.
int32_t zintcus_release(CustomIntervalTable* table);

// ---------------------------------------------------------------------------
// Counting, advancing and locating. Values .F, .M, .L and .I name the first
// period, period 0, the period of the last row and the open period.

// BEGIN, END and SEASON of period k (or .L): 0, or -1 (outputs missing).
int32_t zintcus_row(IntervalSpec* spec, double k, double* begin, double* end, double* season);
// The period that holds a value: 0 with its number and values, or -1.
int32_t zintcus_locate(IntervalSpec* spec, double value, double* period, double* begin, double* end,
                       double* season);
// The period of the row that begins on `value`, where that is not the
// period zintcus_locate gives (rows that overlap: an earlier row holds the
// value too): 0 with its number, or -1 (the located period is the row's,
// or no row begins on the value).
int32_t zintcus_begun(IntervalSpec* spec, double value, double* period);
// Two rows of the interval's table that share a day (or second): 0 with
// the first such pair met as the rows are taken by BEGIN (row numbers, the
// lower first), or -1 when no two rows overlap or no table can be had.
// With `season`, only a pair one of whose rows is of that season.
int32_t zintcus_overlap(IntervalSpec* spec, int64_t* first, int64_t* second, const double* season = nullptr);
// The interval's data set as LIB.MEMBER, from the option; empty when the
// option names none.
std::string zintcus_data_set(IntervalSpec* spec);
// Periods from the period of `from` to that of `to`.
double zintcus_ck(IntervalSpec* spec, double from, double to);
// BEGIN, END and SEASON of the period n periods after the value's period.
double zintcus_nx_begin(IntervalSpec* spec, double value, double n);
double zintcus_nx_end(IntervalSpec* spec, double value, double n);
double zintcus_nx_season(IntervalSpec* spec, double value, double n);
// zintcus_nx_begin of one value for each of `count` whole counts, into
// out[j]; a missing count leaves out[j] as it is. The rows are found once
// and the value located once.
void zintcus_nx_begin_each(IntervalSpec* spec, double value, const double* counts, int64_t count, double* out);
// All three; a missing n leaves the located period's values.
void zintcus_nx_all(IntervalSpec* spec, double value, double n, double* begin, double* end, double* season);
// Seasonality: the largest SEASON, or missing (no SEASON, or a multiplier).
double zintcus_seas(IntervalSpec* spec, double value = 0.0);
// Where a value lies: its row number, or .B before the rows, .H in a hole,
// .A after them; missing when no table can be had. Outputs may be null.
double zintcus_find(IntervalSpec* spec, double value, double* row, double* begin, double* end,
                    CustomIntervalReadCache* cache);
// First (selector <= 0) and last (selector >= 0) usable rows: 0 or -1.
int32_t zintcus_edge(IntervalSpec* spec, int32_t selector, double* first, int64_t* first_row, int16_t* first_letter,
                     double* last, int64_t* last_row, int16_t* last_letter, CustomIntervalReadCache* cache);
int32_t zintcus_range(IntervalSpec* spec, int32_t selector, double* first, double* last,
                      CustomIntervalReadCache* cache);

// Default display format of a custom interval from its data set; 0, or -1
// with the length and both widths 0.
int32_t zintcus_fmt(IntervalSpec* spec, char* name, int16_t* length, int16_t* width, int16_t* short_width);

// ---------------------------------------------------------------------------
// Time-ID indexing of an axis on its custom interval.

// Indexes the values of an axis on its custom interval: 0 when every value
// was indexed, 0x8000 no points, 128 a missing value, -1 a value (or the
// base) could not be located, -3 (-4) a period number beyond 64 (32) bits.
// With an alignment letter the axis's values are replaced by their aligned
// form. Order flags: 1 two values in one period, 2 a value in an earlier
// period than the one before it. The time-ID indexing hands custom
// intervals to it; the group reader calls it to check that a custom
// interval's table reaches over the whole axis.
int32_t zintcus_idx(SeriesAxis* axis, const char* align, int32_t stop, int32_t* index, int32_t* relative,
                    int32_t* order_flags, int32_t* total_status, int32_t* status, int32_t* periods_after,
                    int32_t* periods_before, double* first_aligned, double* last_aligned);
// The same with 64-bit indices and counts.
int32_t zintcus_idx64(SeriesAxis* axis, const char* align, int64_t stop, int64_t* index, int64_t* relative,
                      int32_t* order_flags, int32_t* total_status, int32_t* status, int64_t* periods_after,
                      int64_t* periods_before, double* first_aligned, double* last_aligned);

// Per-value statuses, order flags and the result of an empty axis.
inline constexpr int32_t kCustomIdxMissing = 10;
inline constexpr int32_t kCustomIdxBeginBefore = 1;
inline constexpr int32_t kCustomIdxBeginMissing = 2;
inline constexpr int32_t kCustomIdxEndOpen = 4;
inline constexpr int32_t kCustomIdxEndMissing = 8;
inline constexpr int32_t kCustomOrderSame = 1;
inline constexpr int32_t kCustomOrderEarlier = 2;
inline constexpr int32_t kCustomIdxNoPoints = 0x8000;

}  // namespace qor
