// The output data sets of a step that evaluate its definitions: the dummy
// data set (one row per axis point with the BY values, the time value, the
// VAR values and one indicator column per definition) and the periods data
// set (one row per definition and point at which it is active), and the
// operation that creates every output data set of the step's store once,
// before the first BY group.
#pragma once

#include <cstdint>

#include "eval/kept_rows.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"
#include "series/reader.h"
#include "series/records.h"

namespace qor::eval {

// Once per step, after the definitions are finalised, sorted and expanded:
// the columns of every definitions, periods and dummy data set of the
// store, and the dummy writer's buffers and scratch files. Ends the step
// with host::kRcScratchFiles when the scratch files cannot be made, with
// host::kRcShortage when a buffer
// cannot be had.
void zevtds_create_outputs(events::EventRepository* repository, const TimeIdBlock* time_id, ZTSInput* reader,
                           VarInfoList vars);

// The dummy part of zevtds_create_outputs (scratch files, buffers and the
// columns of every dummy data set), and the columns of one dummy data set.
void zevtds_dummy_columns(events::EventRepository* repository, const TimeIdBlock* time_id, ZTSInput* reader,
                          VarInfoList vars);
void zevtds_dummy_columns2(events::EventRepository* repository, events::EventDataSetNode* node,
                           const TimeIdBlock* time_id, ZTSInput* reader, VarInfoList vars);

// Once per BY group: evaluates every definition over the group's axis and
// writes the rows of every dummy data set. `reader_copy` is a copy of the
// reader taken after the group was read; `time_id` is the live block, into
// which the input's time ID values are read back. `kept`, when not null,
// holds the rows kept while the group was read: when they can stand for a
// second read, the rows are taken from them instead of the data set.
void zevtds_dummy_write(events::EventRepository* repository, SeriesAxis axis, const TimeIdBlock* time_id,
                        const ZTSInput* reader_copy, const KeptRows* kept);

// What the dummy writer's row callback works with for one group and data set.
struct DummyRowContext {
    TimeIdBlock* time_id;       // live: the input's ID value lands here
    const double* axis_values;
    int64_t points;
    ZTSInput reader;            // copy of the group's reader copy
    double* var_values;         // the VAR columns are bound to these
    int32_t var_count;
    double* time_value;         // the time column is bound to it
    bool started;               // the group's first observation was asked for
    bool exhausted;             // the group has no further observation
    // Aligned times worked out once: the group's last observation's, and the
    // current ID value's (for the ID value whose bits are `aligned_id`).
    bool last_known;
    double last_aligned;
    bool aligned_known;
    uint64_t aligned_id;
    double aligned_time;
    bool aligned_passed_over;
    bool aligned_times_taken;   // the kept aligned times are this time ID's
    // Rows kept while the group was read, taken in turn in place of reads
    // (none: the group is read again).
    const KeptRows* kept;
    int64_t kept_next;
};

// Answers of zevtds_dummy_row.
inline constexpr int32_t kDummyRowWrite = 0;
inline constexpr int32_t kDummyRowSkip = 1;
inline constexpr int32_t kDummyRowStop = 2;

// Prepares the row `row` of a group's dummy data set (from 0, in axis
// order): its time value and VAR values, reading the group's input forward
// to the observation whose aligned time falls on the point. Write, skip (no
// matching observation under SETMISSING=SKIP) or stop (past the axis).
int32_t zevtds_dummy_row(DummyRowContext* context, int64_t row);

// The periods data set (KALMARKS only): its columns, once per step (nothing
// when no periods output is wanted), and its rows for one BY group, written
// right after that group's dummy rows.
void zevtds_kalmark_periods_columns(events::EventRepository* repository, const TimeIdBlock* time_id,
                                    ZTSInput* reader);
void zevtds_kalmark_periods_write(events::EventRepository* repository, SeriesAxis axis, const TimeIdBlock* time_id);
// Sets the start, end and interval fields of a row to missing ('.' and ".").
void zevtds_kalmark_periods_reset(events::EventDataRow* row);

// How the writers evaluate one definition over an axis into a series that
// the evaluation allocates from the pool on first use. The writers use the
// step's evaluation; a test may put its own in place (the previous one is
// returned).
using EvaluateFn = int32_t (*)(events::EventRepository* repository, events::EventDef* definition,
                               const SeriesAxis& axis, double** series, MemPool* pool);
EvaluateFn set_output_evaluation(EvaluateFn evaluate);

}  // namespace qor::eval
