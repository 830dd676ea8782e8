// What the definitions reader and the KALMARK loader share: the pass over
// the records of a node with the previous row, the row comparison, the
// notes of a row's timing and the options a new definition takes from its
// first row.
#pragma once

#include <cstdint>

#include "events/ds_format.h"
#include "events/ds_timing.h"
#include "events/store.h"

namespace qor::events {

// The row a continuation row is compared with.
struct PreviousRow {
    EventDataRow row;
    char name[kDsTextWidth];   // blank-padded
    int32_t name_length = 0;   // 0: no previous row
    int32_t cls = 0;           // its class code (0 read as SIMPLE or the default)
    // False while the definition this row starts is not made: the row was
    // skipped (its timing could not be read). The rows that continue it
    // still belong to that definition; the first of them that can be read
    // makes it, with this row's options, as the first row would have.
    bool made = true;

    void forget() { name_length = 0; made = true; }
    void remember(const EventDataRow& current, int32_t length, int32_t code, bool made_definition = true);
    // The row continues this one: the same name (case counts), the same
    // 32-character _LOCALE_ and the same class.
    bool continued_by(const EventDataRow& current, int32_t length, int32_t code) const;
};

// 0 when the continuation row repeats the previous row's option columns;
// else note (883, 461) and 20.
int32_t zevtds_row_compare(const EventDataRow* previous, const EventDataRow* current);
inline constexpr int32_t kRowsDiffer = 20;
// The same, with the note followed by one that names the row and the
// first column that differs; `kalmark` when the row is one of a KALMARK
// definition (the note then says so).
int32_t ds_row_compare_at(const EventDataRow* previous, const EventDataRow* current, const EventDataSetNode* node,
                          int64_t row_number, bool kalmark);

// Note (883, 732): where the row of the note before it is.
void ds_note_place(const EventDataSetNode* node, int64_t row_number);

// The odd option cells of a row that starts a definition, each read as
// the format reads it and named in a warning with the data set, the row,
// the column, the value and what is used instead: a keyword cell (_TYPE_,
// _RULE_, the slopes) that is no keyword is not given (the default is
// used), a _TCPARM_ outside 0 to 1 is used as it stands, a negative
// duration is not given, a duration that is no whole number up to 32767
// and a shift that is no whole number of 32 bits are used as the
// definition takes them (their whole part, within its limits).
void ds_row_odd_options(const EventRepository* repository, const EventDataSetNode* node, const EventDataRow* row,
                        int64_t row_number);
// A row with an end column but no start gives no timing value (its key
// name, if any, still counts); the warning names the end's column and
// value and the start's column. Given for a row of any class.
void ds_row_end_without_start(const EventDataSetNode* node, const EventDataRow* row, int64_t row_number);

// The trimmed length of a row's name, after the row was normalised.
int32_t ds_name_length(const EventDataRow* row);
// True (after a warning naming the data set and the row) when the trimmed
// name holds a blank.
bool ds_name_with_blank(const EventDataRow* row, const EventDataSetNode* node, int64_t row_number);

// The notes of a row's timing status: true when the row is bad (a reversed
// range, columns of two families, a range without a usable interval) and
// must be skipped; a date interval read by its DT form, and an end without
// a start, are warned about and false.
bool ds_timing_refused(int32_t status, int32_t kind, const TimingDetail& detail, const EventDataRow* row,
                       const EventDataSetNode* node, int64_t row_number);

// The options of a new definition's first row, set on the last definition
// of the name: locale, label, PULSE and PERIOD directly, the others through
// zevt_apply_row. kalmark picks the loader's notes for PULSE and PERIOD;
// member_list (COMB, COMPLEX, PREDEFCOMP rows) reads a missing duration as
// not given.
// row_number is the options row's; the definition remembers the data set
// and the row that made it (made_from_row, when not 0: a row after a
// first row that was skipped).
void ds_row_options(EventRepository* repository, const EventDataRow* row, bool kalmark, bool member_list,
                    const EventDataSetNode* node, int64_t row_number, int64_t made_from_row = 0);

// The key of a row (_KEYNAME_ trimmed).
EventKeyItem ds_row_key(const EventDataRow* row);

// A row that continues a definition (its timing status, values and kind as
// zevtds_row_timing gave them): its values added to the definition of the
// name, or without a start its key, if it has one (with its row: the key is
// resolved once every definition is read). The values go back to the pool.
int32_t ds_add_continuation(EventRepository* repository, const EventDataRow* row, int32_t status, double* values,
                            int64_t count, int32_t kind, MemPool* pool, int64_t row_number);

}  // namespace qor::events
