// The state of one procedure step. It lives on the handler's stack and is
// cleared to zero bytes before anything writes it, so every field no option
// sets starts at 0.
#pragma once

#include <cstdint>

#include "eval/kept_rows.h"
#include "events/store.h"
#include "host/fields.h"
#include "host/host.h"
#include "interval/axis.h"
#include "series/reader.h"
#include "series/records.h"

namespace qor::front {

// A name: 16-bit length and 32 characters, blank-padded.
using Name32 = TsName;

// A label: 16-bit length and 256 characters, blank-padded.
using Label256 = TsLabel;

struct RunState {
    uint8_t time_id_given;          // an ID statement named the time ID variable
    char alignment;                 // first letter of ALIGN= ('B' when absent)
    uint8_t not_sorted;             // flag bit 3 of the procedure statement
    uint8_t several_per_period_noted;  // bit 0: several time values in one period were noted; bit 1: a repeated value
    int32_t seasonality;            // SEASONALITY=, or the interval's season length, or 0
    int32_t lead;                   // LEAD=
    int32_t start_sum;              // STARTSUM=
    int32_t back;                   // BACK=
    double start_value;             // START=, or the ordinary missing value
    char start_kind;                // 'd' date literal, 's' time or datetime, 0 absent
    double end_value;
    char end_kind;
    double last_in_range;           // the group's largest time ID value within START= and END=, or missing
    Name32 accumulate_keyword;      // "NONE" or "UNKNOWN"
    Label256 accumulate_label;
    int32_t accumulate_code;        // code of option slot 9
    uint8_t accumulate_given;

    events::EventRepository repository;   // the step's definition store
    events::EventRepository kalmark_repository;  // VELDRANIX: the linked KALMARK store
    ZTSInput reader;                      // the series reader

    // Option bytes.
    uint8_t nooutall;
    uint8_t sortnames;
    // Flag 4 of the procedure statement, copied by KALMARKS only. No option
    // of either grammar sets that flag and nothing reads this byte: it is 0.
    uint8_t flag4;
    uint8_t debug;
    uint8_t debugd;
    uint8_t debugx;
    uint8_t print_select[2];
    uint8_t print_default;
    uint8_t plot_all;
    uint8_t plot[12];
    uint8_t no_plot;

    // Bytes of failed memory requests, summed; cleared at the start of every
    // BY group. Kept in 64 bits: a sum of large failed requests must not wrap.
    int64_t failed_bytes;

    MemPool* step_pool;             // for the VAR list
    MemPool* buffer_pool;           // for the group buffers
    MemPool* reader_pool;           // the reader's allocator
    void* utility_files[2];         // storage modes above 1

    Name32 id_name;
    Label256 id_label;
    // The ID column's own format and what it holds: 'd' dates, 's' datetimes,
    // 0 neither (no format, or one of numbers or times of day).
    int32_t id_column_format;
    char id_column_holds;
    // The column holds the other kind of values than the interval counts:
    // its values are shown in its own format.
    uint8_t id_other_kind;

    int32_t* period_numbers;        // period number of every row of the group
    double* second_times;           // storage mode 1 only
    int32_t period_capacity;
    double* axis_values;            // the group's time values, one per axis point
    int64_t axis_capacity;          // points the axis values hold; kept from group to group
    int32_t axis_points;            // span periods plus LEAD
    // Where the axis's first period begins under a custom interval, by
    // which the axis is located (its first value, when aligned, may lie
    // in a hole between two rows); missing under other intervals.
    double axis_first_begin;
    // What the axis values were last made from by the interval (not a
    // custom one, whose table may change): the next group whose axis is
    // made from the same takes them as they are.
    struct AxisMade {
        uint8_t valid;
        char align;
        int32_t points;
        double start;
        const double* values;       // where they were made
        IntervalDesc interval;
    } axis_made;
    int32_t storage_mode;           // 0 in both procedures
    eval::KeptRows kept_rows;       // the group's rows as read, for the dummy writer; grows to the largest group
    int32_t by_count;
    int32_t* by_list;
    VarInfoList vars;
    int32_t note_limit;             // MAXERROR=
    int32_t abort;                  // non-zero: the current part of the step failed
    int32_t rc;                     // the step's return code, a running maximum
};

}  // namespace qor::front
