// The series reader: the ZTSInput record, its operation table ZTSInputOps,
// the data-set part that opens every data-set record of the system, the
// reader's result bits, the factory and the helpers the procedure front end
// calls.
//
// The front end drives the reader only through ZTSInCreate,
// ZTSInSetAllocator, operations 9, 11 and 31 of the table and the helpers
// ZTSInRowTime, ZTSInResetGroup, ZTSInAccumCode and ZTSInIntervalSpec; it
// reads and writes the reader's fields directly. The definition writers get
// a byte copy of the reader from its first field up to and including its
// failure name, so the record stays plain data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/dataset.h"
#include "host/host.h"
#include "host/parse.h"
#include "interval/interval.h"
#include "series/fields.h"
#include "series/stats.h"

namespace qor {

// ---------------------------------------------------------------------------
// DataSetPart: the reader's record of its input data set. Every data-set
// record of the system (the event data-set nodes among them) begins with it;
// the kernel's record reader receives its address. Bytes not named travel
// with the record and are zero otherwise.
using DataSetPart = HostDataSetPart;


// ---------------------------------------------------------------------------
// TimeIdBlock: the time-ID settings of a reader, from the ID value to the
// seasonality. The definition writers receive the live block of the step's
// reader.
struct TimeIdBlock {
    double id_value;          // 0: the kernel writes the row's time ID here
    TsName id_name;           // 8: length 0 without an ID variable
    TsLabel id_label;         // 42
    TsName format_name;       // 300: the ID's display format
    int32_t id_var;           // 336: variable number; 0 or less: none (rows are numbered)
    int32_t format_id;        // 340: the kernel's format identifier; 99 = none
    int16_t format_width;     // 344
    int16_t format_width2;    // 346: the interval format's short width, or the explicit width
    int32_t id_kind;          // 348: 1 a numeric ID variable is bound; 0 none
    int32_t explicit_format;  // 352: 1 after an explicit ID format was set
    uint8_t datetime;         // 356: 1 when the interval counts seconds
    TsFormatText format_text; // 357 (2-aligned: 358): the explicit format as text
    IntervalDesc interval;    // 400: interval of the series axis
    TsName interval_name;     // 456: blank padded
    char align;               // 490: ALIGN letter B, M, E or S
    int32_t unsorted_ok;      // 492: not 0: time ID values need not be sorted
    double prev_time;         // 496: time of the previous row of the group
    double* row_times;        // 504: one time value per row of the group
    int32_t row_capacity;     // 512: rows the row times hold
    int32_t seasonality;      // 516: intervals per season; 0 = not set
};
static_assert(offsetof(TimeIdBlock, id_value) == 0);
static_assert(offsetof(TimeIdBlock, id_name) == 8);
static_assert(offsetof(TimeIdBlock, id_label) == 42);
static_assert(offsetof(TimeIdBlock, format_name) == 300);
static_assert(offsetof(TimeIdBlock, id_var) == 336);
static_assert(offsetof(TimeIdBlock, format_id) == 340);
static_assert(offsetof(TimeIdBlock, format_width) == 344);
static_assert(offsetof(TimeIdBlock, format_width2) == 346);
static_assert(offsetof(TimeIdBlock, id_kind) == 348);
static_assert(offsetof(TimeIdBlock, explicit_format) == 352);
static_assert(offsetof(TimeIdBlock, datetime) == 356);
static_assert(offsetof(TimeIdBlock, format_text) == 358);
static_assert(offsetof(TimeIdBlock, interval) == 400);
static_assert(offsetof(TimeIdBlock, interval_name) == 456);
static_assert(offsetof(TimeIdBlock, align) == 490);
static_assert(offsetof(TimeIdBlock, unsorted_ok) == 492);
static_assert(offsetof(TimeIdBlock, prev_time) == 496);
static_assert(offsetof(TimeIdBlock, row_times) == 504);
static_assert(offsetof(TimeIdBlock, row_capacity) == 512);
static_assert(offsetof(TimeIdBlock, seasonality) == 516);
static_assert(sizeof(TimeIdBlock) == 520);

// AxisBlock: a copy of the time-ID settings with the group's axis. The copy
// is taken when the ID variable is set and at every group read; in it the
// row-time fields are not used, the axis has its own.
struct AxisBlock {
    TimeIdBlock ids;         // 0: ids.seasonality is the axis seasonality
    double* values;          // 520: one period value per axis point
    int32_t period_count;    // 528
    int32_t capacity;        // 532: entries the values hold
};
static_assert(offsetof(AxisBlock, ids) == 0);
static_assert(offsetof(AxisBlock, values) == 520);
static_assert(offsetof(AxisBlock, period_count) == 528);
static_assert(offsetof(AxisBlock, capacity) == 532);
static_assert(sizeof(AxisBlock) == 536);

struct ZTSInput;

// ---------------------------------------------------------------------------
// ZTSInputVar: one variable item (analysis variable) of a reader.
struct ZTSInputVar {
    int32_t var;              // 0: number in its data set
    TsName name;              // 4
    TsLabel label;            // 38
    int32_t first_row;        // 296: row (or period) of the first non-missing value
    int32_t last_row;         // 300
    double first_time;        // 304
    double last_time;         // 312
    int32_t values;           // 320: non-missing values of the group
    int32_t missing;          // 324: missing values, values beyond the bound included
    SeriesSummary summary;    // 328
    int32_t missing_method;   // 392
    double missing_value;     // 400
    int32_t trim_mode;        // 408
    int32_t role;             // 412: role 1 takes the cut date
    int32_t setting1;         // 416
    int32_t setting2;         // 420
    int32_t item_index;       // 424
    ZTSInput* owner;          // 432
    int32_t index_in_owner;   // 440
};
static_assert(offsetof(ZTSInputVar, var) == 0);
static_assert(offsetof(ZTSInputVar, name) == 4);
static_assert(offsetof(ZTSInputVar, label) == 38);
static_assert(offsetof(ZTSInputVar, first_row) == 296);
static_assert(offsetof(ZTSInputVar, last_row) == 300);
static_assert(offsetof(ZTSInputVar, first_time) == 304);
static_assert(offsetof(ZTSInputVar, last_time) == 312);
static_assert(offsetof(ZTSInputVar, values) == 320);
static_assert(offsetof(ZTSInputVar, missing) == 324);
static_assert(offsetof(ZTSInputVar, summary) == 328);
static_assert(offsetof(ZTSInputVar, missing_method) == 392);
static_assert(offsetof(ZTSInputVar, missing_value) == 400);
static_assert(offsetof(ZTSInputVar, trim_mode) == 408);
static_assert(offsetof(ZTSInputVar, role) == 412);
static_assert(offsetof(ZTSInputVar, setting1) == 416);
static_assert(offsetof(ZTSInputVar, setting2) == 420);
static_assert(offsetof(ZTSInputVar, item_index) == 424);
static_assert(offsetof(ZTSInputVar, owner) == 432);
static_assert(offsetof(ZTSInputVar, index_in_owner) == 440);
static_assert(sizeof(ZTSInputVar) == 448);

// ---------------------------------------------------------------------------
// ZTSInputOps: the reader's 31 operations in their fixed order. Slot 0 is
// empty in the single-data-set table; the multi-data-set table holds there
// the address of the block that follows its 32 slots.
struct ZTSInputOps {
    void* multi;                                                                  // 0
    int32_t (*setup)(ZTSInput*);                                                  // 1
    int32_t (*open_work)(ZTSInput*);                                              // 2
    int32_t (*set_vars)(ZTSInput*, int32_t by_count, int32_t* by_vars, int32_t item_count,
                        ZTSInputVar* items);                                      // 3
    int32_t (*set_id_var)(ZTSInput*, void** handle, int32_t var);                 // 4
    void (*set_missing)(ZTSInput*, int32_t method, double value);                 // 5
    void (*set_start)(ZTSInput*, double value, uint8_t flag);                     // 6
    void (*set_end)(ZTSInput*, double value, uint8_t flag);                       // 7
    void (*set_cut_date)(ZTSInput*, double value, uint8_t flag);                  // 8
    void (*set_interval)(ZTSInput*, const IntervalDesc* desc);                    // 9
    void (*set_align)(ZTSInput*, char letter);                                    // 10
    int32_t (*set_accumulate)(ZTSInput*, int32_t code);                           // 11
    int32_t (*extend)(ZTSInput*, int32_t periods);                                // 12
    int32_t (*read_row)(ZTSInput*, int32_t record, double* out);                  // 13
    int32_t (*row_addr)(ZTSInput*, int32_t record, double** out);                 // 14
    int32_t (*accum_var)(ZTSInput*, int32_t code, int32_t method, double value, int32_t trim,
                         int32_t item);                                           // 15
    int32_t (*get_series)(ZTSInput*, int32_t series, double* out);                // 16
    int32_t (*get_acc_var_ptr)(ZTSInput*, int32_t item, double** out);            // 17
    int32_t (*by_step)(ZTSInput*);                                                // 18
    int32_t (*read_group)(ZTSInput*);                                             // 19
    int32_t (*release)(ZTSInput*);                                                // 20
    int32_t (*is_id_var)(ZTSInput*, void* data_set, int32_t var);                       // 21
    int32_t (*find_var)(ZTSInput*, int32_t count, void* data_set, int32_t var, int32_t role);  // 22
    int32_t (*add_var)(ZTSInput*, int32_t item, int32_t role, void* data_set, int32_t var, int32_t setting1,
                       int32_t setting2);                                         // 23
    int32_t (*is_by_var)(ZTSInput*, void* data_set, int32_t var);                       // 24
    int32_t (*set_num_vars)(ZTSInput*, int32_t count);                            // 25
    int32_t (*set_id_format)(ZTSInput*, const SlotFormat* format);                // 26
    void (*set_opt27)(ZTSInput*, int32_t value, uint8_t flag);                    // 27
    void (*set_opt28)(ZTSInput*, int32_t value, uint8_t flag);                    // 28
    int32_t (*adopt_by_vars)(ZTSInput*, ZTSInput* other, int32_t partial);        // 29
    int32_t (*match_by)(ZTSInput*, ZTSInput* other);                              // 30
    void (*set_seasonality)(ZTSInput*, int32_t seasonality);                      // 31
};
static_assert(offsetof(ZTSInputOps, multi) == 0 * 8);
static_assert(offsetof(ZTSInputOps, setup) == 1 * 8);
static_assert(offsetof(ZTSInputOps, open_work) == 2 * 8);
static_assert(offsetof(ZTSInputOps, set_vars) == 3 * 8);
static_assert(offsetof(ZTSInputOps, set_id_var) == 4 * 8);
static_assert(offsetof(ZTSInputOps, set_missing) == 5 * 8);
static_assert(offsetof(ZTSInputOps, set_start) == 6 * 8);
static_assert(offsetof(ZTSInputOps, set_end) == 7 * 8);
static_assert(offsetof(ZTSInputOps, set_cut_date) == 8 * 8);
static_assert(offsetof(ZTSInputOps, set_interval) == 9 * 8);
static_assert(offsetof(ZTSInputOps, set_align) == 10 * 8);
static_assert(offsetof(ZTSInputOps, set_accumulate) == 11 * 8);
static_assert(offsetof(ZTSInputOps, extend) == 12 * 8);
static_assert(offsetof(ZTSInputOps, read_row) == 13 * 8);
static_assert(offsetof(ZTSInputOps, row_addr) == 14 * 8);
static_assert(offsetof(ZTSInputOps, accum_var) == 15 * 8);
static_assert(offsetof(ZTSInputOps, get_series) == 16 * 8);
static_assert(offsetof(ZTSInputOps, get_acc_var_ptr) == 17 * 8);
static_assert(offsetof(ZTSInputOps, by_step) == 18 * 8);
static_assert(offsetof(ZTSInputOps, read_group) == 19 * 8);
static_assert(offsetof(ZTSInputOps, release) == 20 * 8);
static_assert(offsetof(ZTSInputOps, is_id_var) == 21 * 8);
static_assert(offsetof(ZTSInputOps, find_var) == 22 * 8);
static_assert(offsetof(ZTSInputOps, add_var) == 23 * 8);
static_assert(offsetof(ZTSInputOps, is_by_var) == 24 * 8);
static_assert(offsetof(ZTSInputOps, set_num_vars) == 25 * 8);
static_assert(offsetof(ZTSInputOps, set_id_format) == 26 * 8);
static_assert(offsetof(ZTSInputOps, set_opt27) == 27 * 8);
static_assert(offsetof(ZTSInputOps, set_opt28) == 28 * 8);
static_assert(offsetof(ZTSInputOps, adopt_by_vars) == 29 * 8);
static_assert(offsetof(ZTSInputOps, match_by) == 30 * 8);
static_assert(offsetof(ZTSInputOps, set_seasonality) == 31 * 8);
static_assert(sizeof(ZTSInputOps) == 256);

// ---------------------------------------------------------------------------
// ZTSInput: one reader. Created zeroed (the procedure's run state is
// cleared), then given its allocator and its table.
struct ZTSInput {
    ZTSInputOps* ops;             // 0: null until the factory ran
    // Raw store: the transposed rows of the group.
    int32_t raw_cached;           // 8: record held in the raw cache; -1 none
    int32_t raw_per_block;        // 12: always 1
    int32_t raw_count;            // 16: records = variable items
    int32_t raw_width;            // 20: doubles per record = rows of the group
    double* raw_cache;            // 24
    void* raw_file;               // 32: one record per item, its values in row order
    void* row_file;               // 40: one record per row as read
    // Series store: the accumulated series.
    int32_t ser_cached;           // 48
    int32_t ser_per_block;        // 52
    int32_t ser_count;            // 56
    int32_t ser_width;            // 60: rows after a group read, periods after accumulation
    double* ser_cache;            // 64
    void* series_file;            // 72
    void* series_file2;           // 80: created and rewound with the series file
    MemPool* allocator;           // 88
    DataSetPart ds;               // 96
    TimeIdBlock tid;              // 752
    AxisBlock axis;               // 1272
    int32_t missing_method;       // 1808
    double missing_value;         // 1816
    uint8_t missing_given;        // 1824
    int32_t opt27;                // 1828
    uint8_t opt27_flag;           // 1832
    int32_t opt28;                // 1836
    uint8_t opt28_flag;           // 1840
    TsName acc_keyword;           // 1842
    TsLabel acc_label;            // 1876
    int32_t acc_code;             // 2136
    double start;                 // 2144: missing: none
    uint8_t start_flag;           // 2152
    double end;                   // 2160
    uint8_t end_flag;             // 2168
    double cut_date;              // 2176
    uint8_t cut_flag;             // 2184
    int32_t by_count;             // 2188
    int32_t* by_vars;             // 2192: negative for a descending BY variable
    int32_t item_count;           // 2200
    ZTSInputVar* items;           // 2208
    int32_t step_result;          // 2216
    int32_t match_state;          // 2220: -1: this reader keeps its current group
    int32_t prev_match_state;     // 2224
    alignas(8) uint8_t timer[136];  // 2232: the kernel's performance timer
    int64_t timer_totals[4];      // 2368: the two totals, the two readings at the start
    int32_t timing;               // 2400
    int32_t tracing;              // 2404
    int32_t rows_with_values;     // 2408
    double* acc_buffer;           // 2416
    int32_t acc_capacity;         // 2424: bytes
    int32_t* row_periods;         // 2432: axis period of every row
    int32_t rows;                 // 2440
    int32_t row_period_capacity;  // 2444
    int32_t rows_per_block;       // 2448: growth unit of the row times
    int32_t obs_from_kernel;      // 2452: not 0: observation numbers are asked of the kernel
    int32_t obs_number;           // 2456
    int32_t beyond_bound;         // 2460
    int32_t repeats;              // 2464
    int32_t gaps;                 // 2468
    uint8_t reordered;            // 2472
    int32_t first_obs;            // 2476
    int32_t last_obs;             // 2480
    double smallest;              // 2488
    double largest;               // 2496
    double first_period;          // 2504
    double last_period;           // 2512
    int32_t start_offset;         // 2520
    int32_t end_offset;           // 2524
    DataSetPart* failure_ds;      // 2528
    TsName failure_name;          // 2536
    uint8_t reserve[6];           // 2570: cleared, no meaning
    // Multi-data-set members only.
    uint8_t same_row_periods;     // 2576
    int32_t member_start_offset;  // 2580
    int32_t member_lead;          // 2584: leading missing periods
    int32_t member_skip;          // 2588: periods to skip
    int32_t member_end_offset;    // 2592
    int32_t member_trail;         // 2596: trailing missing periods
    int32_t member_past;          // 2600: periods past the end
    int32_t member_outside;       // 2604
    int32_t member_aligned;       // 2608
};
static_assert(std::is_trivially_copyable_v<ZTSInput>);
static_assert(std::is_standard_layout_v<ZTSInput>);
static_assert(offsetof(ZTSInput, ops) == 0);
static_assert(offsetof(ZTSInput, raw_cached) == 8);
static_assert(offsetof(ZTSInput, raw_per_block) == 12);
static_assert(offsetof(ZTSInput, raw_count) == 16);
static_assert(offsetof(ZTSInput, raw_width) == 20);
static_assert(offsetof(ZTSInput, raw_cache) == 24);
static_assert(offsetof(ZTSInput, raw_file) == 32);
static_assert(offsetof(ZTSInput, row_file) == 40);
static_assert(offsetof(ZTSInput, ser_cached) == 48);
static_assert(offsetof(ZTSInput, ser_per_block) == 52);
static_assert(offsetof(ZTSInput, ser_count) == 56);
static_assert(offsetof(ZTSInput, ser_width) == 60);
static_assert(offsetof(ZTSInput, ser_cache) == 64);
static_assert(offsetof(ZTSInput, series_file) == 72);
static_assert(offsetof(ZTSInput, series_file2) == 80);
static_assert(offsetof(ZTSInput, allocator) == 88);
static_assert(offsetof(ZTSInput, ds) == 96);
static_assert(offsetof(ZTSInput, tid) == 752);
static_assert(offsetof(ZTSInput, axis) == 1272);
static_assert(offsetof(ZTSInput, missing_method) == 1808);
static_assert(offsetof(ZTSInput, missing_value) == 1816);
static_assert(offsetof(ZTSInput, missing_given) == 1824);
static_assert(offsetof(ZTSInput, opt27) == 1828);
static_assert(offsetof(ZTSInput, opt27_flag) == 1832);
static_assert(offsetof(ZTSInput, opt28) == 1836);
static_assert(offsetof(ZTSInput, opt28_flag) == 1840);
static_assert(offsetof(ZTSInput, acc_keyword) == 1842);
static_assert(offsetof(ZTSInput, acc_label) == 1876);
static_assert(offsetof(ZTSInput, acc_code) == 2136);
static_assert(offsetof(ZTSInput, start) == 2144);
static_assert(offsetof(ZTSInput, start_flag) == 2152);
static_assert(offsetof(ZTSInput, end) == 2160);
static_assert(offsetof(ZTSInput, end_flag) == 2168);
static_assert(offsetof(ZTSInput, cut_date) == 2176);
static_assert(offsetof(ZTSInput, cut_flag) == 2184);
static_assert(offsetof(ZTSInput, by_count) == 2188);
static_assert(offsetof(ZTSInput, by_vars) == 2192);
static_assert(offsetof(ZTSInput, item_count) == 2200);
static_assert(offsetof(ZTSInput, items) == 2208);
static_assert(offsetof(ZTSInput, step_result) == 2216);
static_assert(offsetof(ZTSInput, match_state) == 2220);
static_assert(offsetof(ZTSInput, prev_match_state) == 2224);
static_assert(offsetof(ZTSInput, timer) == 2232);
static_assert(offsetof(ZTSInput, timer_totals) == 2368);
static_assert(offsetof(ZTSInput, timing) == 2400);
static_assert(offsetof(ZTSInput, tracing) == 2404);
static_assert(offsetof(ZTSInput, rows_with_values) == 2408);
static_assert(offsetof(ZTSInput, acc_buffer) == 2416);
static_assert(offsetof(ZTSInput, acc_capacity) == 2424);
static_assert(offsetof(ZTSInput, row_periods) == 2432);
static_assert(offsetof(ZTSInput, rows) == 2440);
static_assert(offsetof(ZTSInput, row_period_capacity) == 2444);
static_assert(offsetof(ZTSInput, rows_per_block) == 2448);
static_assert(offsetof(ZTSInput, obs_from_kernel) == 2452);
static_assert(offsetof(ZTSInput, obs_number) == 2456);
static_assert(offsetof(ZTSInput, beyond_bound) == 2460);
static_assert(offsetof(ZTSInput, repeats) == 2464);
static_assert(offsetof(ZTSInput, gaps) == 2468);
static_assert(offsetof(ZTSInput, reordered) == 2472);
static_assert(offsetof(ZTSInput, first_obs) == 2476);
static_assert(offsetof(ZTSInput, last_obs) == 2480);
static_assert(offsetof(ZTSInput, smallest) == 2488);
static_assert(offsetof(ZTSInput, largest) == 2496);
static_assert(offsetof(ZTSInput, first_period) == 2504);
static_assert(offsetof(ZTSInput, last_period) == 2512);
static_assert(offsetof(ZTSInput, start_offset) == 2520);
static_assert(offsetof(ZTSInput, end_offset) == 2524);
static_assert(offsetof(ZTSInput, failure_ds) == 2528);
static_assert(offsetof(ZTSInput, failure_name) == 2536);
static_assert(offsetof(ZTSInput, same_row_periods) == 2576);
static_assert(offsetof(ZTSInput, reserve) == 2570);
static_assert(offsetof(ZTSInput, member_start_offset) == 2580);
static_assert(offsetof(ZTSInput, member_lead) == 2584);
static_assert(offsetof(ZTSInput, member_skip) == 2588);
static_assert(offsetof(ZTSInput, member_end_offset) == 2592);
static_assert(offsetof(ZTSInput, member_trail) == 2596);
static_assert(offsetof(ZTSInput, member_past) == 2600);
static_assert(offsetof(ZTSInput, member_outside) == 2604);
static_assert(offsetof(ZTSInput, member_aligned) == 2608);
static_assert(sizeof(ZTSInput) == 2616);

// Bytes of the reader the definition writers receive: from the first field
// up to and including the failure name.
inline constexpr std::size_t kReaderCopyBytes = offsetof(ZTSInput, failure_name) + sizeof(TsName);
static_assert(kReaderCopyBytes == 2570);

// The current row's observation number comes from host_ds_request (212,17):
// a HostReadRequest with code 7 and a 128-byte answer buffer, the number
// being the 32-bit integer at kObsNumberOffset of the buffer.
inline constexpr std::size_t kObsNumberBufferBytes = 128;

// ---------------------------------------------------------------------------
// Result bits of the reading operations (the multi-data-set reader ORs its
// members' bits).
inline constexpr int32_t kZtsNoAllocator = 2;
inline constexpr int32_t kZtsNoDataSet = 4;
inline constexpr int32_t kZtsNoMemory = 8;
inline constexpr int32_t kZtsFileError = 16;
inline constexpr int32_t kZtsKernelRefused = 32;
inline constexpr int32_t kZtsBadCall = 64;
inline constexpr int32_t kZtsNoReader = 65;
inline constexpr int32_t kZtsMissingTime = 128;
inline constexpr int32_t kZtsAccumOverflow = 256;
inline constexpr int32_t kZtsTooManyPeriods = 512;
inline constexpr int32_t kZtsNoRows = 1024;
inline constexpr int32_t kZtsSinglePeriod = 2048;
inline constexpr int32_t kZtsSpanTooLarge = 4096;
inline constexpr int32_t kZtsNotAscending = 8192;
inline constexpr int32_t kZtsDuplicates = 0x4000;
inline constexpr int32_t kZtsNoPeriods = 0x8000;
inline constexpr int32_t kZtsNotAlignable = 0x10000;
inline constexpr int32_t kZtsByVarMissing = 0x20000;
inline constexpr int32_t kZtsCountFailed = 0x40000;
inline constexpr int32_t kZtsOutOfRange = 0x80000;
inline constexpr int32_t kZtsIndexFailed = 0x100000;
inline constexpr int32_t kZtsExtendMissing = 0x200000;
inline constexpr int32_t kZtsPeriodCountFailed = 0x800000;
inline constexpr int32_t kZtsUnsorted = 0x1000000;
inline constexpr int32_t kZtsByMatchFailed = 0x2000000;

// ---------------------------------------------------------------------------
// Factory and helpers.

// Installs the reader's table: with no extra inputs the single-data-set
// table (copying the item's data-set part when one is given), otherwise the
// multi-data-set reader. 0, or 8 when the table cannot be allocated (the
// operations then stay null and the kernel holds the failed request).
int32_t ZTSInCreate(ZTSInput* reader, const DataSetPart* item, int32_t extras, const DataSetPart* const* extra_items);
int32_t ZTSInInstall(ZTSInput* reader, const DataSetPart* item);
// Installs the multi-data-set reader over the item and its extras; 64 for an
// impossible member count, 8 for want of memory (nothing installed then).
int32_t ZTSMultiInstall(ZTSInput* reader, const DataSetPart* item, int32_t extras,
                        const DataSetPart* const* extra_items);

// Every later buffer of the reader comes from this allocator.
void ZTSInSetAllocator(ZTSInput* reader, MemPool* allocator);
int32_t ZTSInPeriodCount(const ZTSInput* reader);
int32_t ZTSInAccumCode(const ZTSInput* reader);
// Clears *spec, copies the reader's interval and seasonality into it.
IntervalSpec* ZTSInIntervalSpec(IntervalSpec* spec, const ZTSInput* reader);

// Clears the per-group counters before a group is read.
void ZTSInResetGroup(ZTSInput* reader);
// Books the time of the row just read (before the caller counts it): 0, or
// 8 memory, 128 missing time ID, 4096 span too large, 8192 out of order,
// 0x40000 counting failed.
int32_t ZTSInRowTime(ZTSInput* reader);

// Stores the handle at the start of the record and reads attributes 11, 12,
// 14 and 81; the kernel's result of the last request.
int32_t ztsdsinit(DataSetPart* part, void* handle);

// Operations 9, 11 and 31 of the single-data-set table.
void ZTSInSetInterval(ZTSInput* reader, const IntervalDesc* desc);
int32_t ZTSInSetAccumulate(ZTSInput* reader, int32_t code);
void ZTSInSetSeasonality(ZTSInput* reader, int32_t seasonality);

// The single-data-set table as ZTSInInstall copies it.
const ZTSInputOps& ZTSInSingleOps();

}  // namespace qor
