// The definitions data set: its 25 columns, the row record every value
// passes through in both directions, the keywords of its text columns and
// the small conversions the writer and the readers share.
//
// Columns, in the order the writer defines them: _LOCALE_, _NAME_, _CLASS_,
// _KEYNAME_, _STARTDATE_, _ENDDATE_, _DATEINTRVL_, _STARTDT_, _ENDDT_,
// _DTINTRVL_, _STARTOBS_, _ENDOBS_, _OBSINTRVL_, _TYPE_, _VALUE_, _PULSE_,
// _DUR_BEFORE_, _DUR_AFTER_, _SLOPE_BEF_, _SLOPE_AFT_, _SHIFT_, _TCPARM_,
// _RULE_, _PERIOD_, _LABEL_. An input data set may hold them in any order,
// other columns too, and may lack any but _NAME_.
//
// Text cells are blank-padded (32 characters, 256 for _LABEL_); "." means
// "not given". Numbers use the missing values: the writer writes '.' and,
// for a duration of ALL, '.A'; on input any missing duration means ALL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events/build.h"
#include "events/store.h"
#include "host/fields.h"

namespace qor::events {

inline constexpr int32_t kDsColumnCount = 25;
inline constexpr int32_t kDsTextWidth = 32;
inline constexpr int32_t kDsLabelWidth = 256;

// The row record. The data-set services move only the text bytes (at the
// column's width) and the numbers; the lengths are the program's.
struct EventDataRow {
    TsName name;
    TsName locale;
    TsLabel label;
    TsName cls;
    TsName keyname;
    double start_date;
    double end_date;
    TsName date_interval;
    double start_dt;
    double end_dt;
    TsName dt_interval;
    double start_obs;
    double end_obs;
    double obs_interval;
    TsName type;
    double value;
    TsName pulse;
    double shift;
    double dur_before;
    double dur_after;
    TsName slope_before;
    TsName slope_after;
    double tcparm;
    TsName rule;
    TsName period;
};

// The columns by their written position.
enum DsColumn : int32_t {
    kColLocale,
    kColName,
    kColClass,
    kColKeyname,
    kColStartDate,
    kColEndDate,
    kColDateInterval,
    kColStartDt,
    kColEndDt,
    kColDtInterval,
    kColStartObs,
    kColEndObs,
    kColObsInterval,
    kColType,
    kColValue,
    kColPulse,
    kColDurBefore,
    kColDurAfter,
    kColSlopeBefore,
    kColSlopeAfter,
    kColShift,
    kColTcparm,
    kColRule,
    kColPeriod,
    kColLabel,
};

enum class DsFormat : int32_t { kNone, kDate, kDatetime };

struct DsColumnInfo {
    const char* name;
    int32_t label_number;     // the column's label: message (883, n)
    bool numeric;
    int32_t width;            // 8, 32 or 256
    std::size_t offset;       // of the double, or of the text of the field
    std::size_t length_offset;  // of a text field's length (unused for numbers)
    DsFormat format;
};

// The 25 columns, indexed by DsColumn.
extern const DsColumnInfo kDsColumns[kDsColumnCount];

// The storage of a column in a row: the double or the text.
inline char* ds_field(EventDataRow* row, int32_t column) {
    return reinterpret_cast<char*>(row) + kDsColumns[column].offset;
}

// Sets a text field: blank-padded, with its length.
void ds_set_text(TsName& field, const char* text, int32_t length);
void ds_set_text(TsLabel& field, const char* text, int32_t length);
// A text field that holds "." (length 1).
void ds_set_dot(TsName& field);
// True when the trimmed field equals ".".
bool ds_is_dot(const char* text, int32_t width);

// Reset state: every text but _NAME_ ".", length 1 (the length of _RULE_
// is left as it was); every number '.', the durations 0.
void zevtds_row_reset(EventDataRow* row);
// All eleven options missing.
void zevtds_params_reset(EventRowOptions* options);
// Normalises a row just read: _LOCALE_, _NAME_ and _KEYNAME_ (key names
// and member names) left-justified with their case kept; the keyword and
// interval columns left-justified and upper-cased; every length but
// _LABEL_'s set. An empty text cell (but _NAME_) becomes ".": not given.
void zevtds_row_upcase(EventDataRow* row);

// Keywords to codes. A class: 1, 3, 4, 5, 6, 7; 0 for "." or blank; -1 for
// any other text. A shape or rule: its code, or '.' when not given.
int32_t zevtds_class_code(const EventDataRow* row);
double zevtds_type_code(const char* text, int32_t length);
double zevtds_rule_code(const EventDataRow* row);
// The slope code of a slope cell: 1 DECAY, 2 GROWTH, else '.'.
double zevtds_slope_code(const char* text, int32_t width);

// Codes to keywords. zevtds_rule_name writes "." then the keyword of codes
// 1 to 8 into a 32-character field and returns the keyword's length (1 for
// "."). The keyword of a class, shape or slope code, or "." for any other.
int32_t zevtds_rule_name(int32_t rule, char* field);
const char* zevtds_class_keyword(int32_t cls);
const char* zevtds_shape_keyword(int32_t shape);
const char* zevtds_slope_keyword(int32_t slope);

// Writes the effective durations and slopes of a definition into the row:
// a duration is the count - 1, '.A' for a count of 0 (ALL).
void zevtds_dur_slope_put(EventDataRow* row, const EventDef* def);
// The duration a cell gives on input: -1 (ALL) for any missing value, the
// value when it is 0 or more, '.' (not given) when negative.
double zevtds_duration_read(double cell);
inline constexpr double kDurationMax = 2147483646.0;
// The largest duration a statement's DURATION= takes.
inline constexpr int32_t kDurationStatementMax = 32767;

}  // namespace qor::events
