// Reading definitions data sets (EVENTDATA IN=): binding the columns of the
// input data sets and reading one of them in three passes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "events/build.h"
#include "events/ds_cells.h"
#include "events/ds_format.h"
#include "events/ds_io.h"
#include "events/ds_reading.h"
#include "events/ds_records.h"
#include "events/ds_timing.h"
#include "events/codes.h"
#include "events/defkey.h"
#include "events/groups.h"
#include "events/members.h"
#include "events/services.h"
#include "host/calls.h"
#include "host/civil.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/text.h"

namespace qor::events {

// ---------------------------------------------------------------------------
// Shared with the KALMARK loader

void PreviousRow::remember(const EventDataRow& current, int32_t length, int32_t code, bool made_definition) {
    // The whole row is copied so that the next row's options can be compared with it; the name is
    // kept padded to the text width.
    row = current;
    strpadcpy(current.name.text, length, name, kDsTextWidth);
    name_length = length;
    cls = code;
    made = made_definition;
}

bool PreviousRow::continued_by(const EventDataRow& current, int32_t length, int32_t code) const {
    // A row continues the previous one only when both names are non-empty, the class codes match,
    // and the padded names and padded locales are equal. Example: two "SALE" rows of class SIMPLE
    // with locales "FR" and "DE" start two separate definitions.
    if (name_length <= 0 || length <= 0 || code != cls) return false;
    if (strpadcmp(name, name_length, current.name.text, length) != 0) return false;
    return strpadcmp(row.locale.text, kDsTextWidth, current.locale.text, kDsTextWidth) == 0;
}

namespace {

// Values that are not finite, such as missing values, count as equal to each other and to nothing
// else. Example: missing against 3 differs; missing against missing matches.
bool same_number(double a, double b) {
    const bool ma = is_not_finite(a);
    const bool mb = is_not_finite(b);
    return ma || mb ? ma && mb : a == b;
}

bool same_text(const char* a, const char* b, int32_t width) { return strpadcmp(a, width, b, width) == 0; }

}  // namespace

namespace {

// The name of the first option column whose cells differ, or none.
const char* first_difference(const EventDataRow* previous, const EventDataRow* current) {
    // Compares the numeric option cells first, then locale, label and the keyword cells, and
    // returns the first differing column name for messages; null means the rows agree on every
    // option.
    const struct {
        double a, b;
        const char* column;
    } numbers[] = {
        {previous->dur_before, current->dur_before, "_DUR_BEFORE_"},
        {previous->dur_after, current->dur_after, "_DUR_AFTER_"},
        {previous->value, current->value, "_VALUE_"},
        {previous->shift, current->shift, "_SHIFT_"},
        {previous->tcparm, current->tcparm, "_TCPARM_"},
    };
    for (const auto& n : numbers)
        if (!same_number(n.a, n.b)) return n.column;
    if (!same_text(previous->locale.text, current->locale.text, kDsTextWidth)) return "_LOCALE_";
    if (!same_text(previous->label.text, current->label.text, kDsLabelWidth)) return "_LABEL_";
    const struct {
        const TsName& a;
        const TsName& b;
        const char* column;
    } texts[] = {
        {previous->type, current->type, "_TYPE_"},
        {previous->cls, current->cls, "_CLASS_"},
        {previous->pulse, current->pulse, "_PULSE_"},
        {previous->rule, current->rule, "_RULE_"},
        {previous->period, current->period, "_PERIOD_"},
        {previous->slope_before, current->slope_before, "_SLOPE_BEF_"},
        {previous->slope_after, current->slope_after, "_SLOPE_AFT_"},
    };
    for (const auto& t : texts)
        if (!same_text(t.a.text, t.b.text, kDsTextWidth)) return t.column;
    return nullptr;
}

Text column_text(const char* column) { return Text{column, static_cast<int64_t>(std::strlen(column))}; }

}  // namespace

// Issues only the general "options differ" message; ds_row_compare_at below also names the row,
// data set and column.
int32_t zevtds_row_compare(const EventDataRow* previous, const EventDataRow* current) {
    if (first_difference(previous, current) == nullptr) return 0;
    char word[kDsTextWidth];
    host::msg_ctx<msgid::kDsRowOptionsDiffer>(host::context(), ds_kind_word(false, true, word));
    return kRowsDiffer;
}

int32_t ds_row_compare_at(const EventDataRow* previous, const EventDataRow* current, const EventDataSetNode* node,
                          int64_t row_number, bool kalmark) {
    const char* column = first_difference(previous, current);
    if (column == nullptr) return 0;
    char word[kDsTextWidth];
    host::msg_ctx<msgid::kDsRowOptionsDiffer>(host::context(), ds_kind_word(kalmark, true, word));
    host::msg_ctx<msgid::kDsRowDiffersPlace>(host::context(), row_number, ds_name(node), column_text(column),
                                              ds_row_name(current).text());
    return kRowsDiffer;
}

void ds_note_place(const EventDataSetNode* node, int64_t row_number) {
    host::msg_ctx<msgid::kDsRowPlace>(host::context(), row_number, ds_name(node));
}

namespace {

// The defaults that finalising gives a keyword option not given.
Text default_rule(const EventRepository* repository, char* field) {
    // KALMARK repositories default to the OR rule and others to ADD; the name is written into the
    // caller's field.
    const int32_t n = zevtds_rule_name(repository->kind == kRepoKindKalmark ? kRuleOr : kRuleAdd, field);
    return Text{field, n};
}

const char* default_slope(const EventDataRow* row, bool after) {
    const double shape = zevtds_type_code(row->type.text, kDsTextWidth);
    // Only the after slope of a TC-shaped row defaults to decay; every other slope defaults to
    // growth.
    return zevtds_slope_keyword(after && shape == static_cast<double>(kShapeTc) ? kSlopeDecay : kSlopeGrowth);
}

// A keyword cell that holds something other than "." and no keyword.
bool odd_keyword(const TsName& cell, double code) {
    // A cell is odd when its code comes out as coded missing but the cell is not the "."
    // placeholder, that is, text that names no keyword.
    return is_coded_missing(code) && !ds_is_dot(cell.text, kDsTextWidth);
}

// A number as messages show a cell's value.
struct NumberText {
    char text[32];
    int32_t length;
    explicit NumberText(double v) {
        const int n = std::snprintf(text, sizeof text, "%.15g", v);
        // snprintf returns the length it wanted, so it is clamped to 31 to stay inside the buffer;
        // an error gives length 0.
        length = n > 0 ? imin(n, static_cast<int32_t>(sizeof text) - 1) : 0;
    }
    Text shown() const { return Text{text, length}; }
};

bool whole(double v) { return std::floor(v) == v; }

// A timing value as the writer writes its column: an ISO date, an ISO
// datetime, or the number (also for a time outside the calendar's range).
Text time_text(double v, int32_t kind, char (&out)[40]) {
    // A datetime value is in seconds, so it is divided down to a day number before the calendar
    // range check; dates are already day numbers.
    const double day = kind == kTimingDatetime ? std::floor(v / civil::kSecondsPerDayDouble) : v;
    int n = 0;
    if (kind != kTimingObs && whole(day) && day >= static_cast<double>(civil::kMinDate) &&
        day <= static_cast<double>(civil::kMaxDate)) {
        const civil::Ymd c = civil::civil_from_days(trunc_i64(day));
        n = std::snprintf(out, sizeof out, "%04d-%02d-%02d", static_cast<int>(c.year), static_cast<int>(c.month),
                          static_cast<int>(c.day));
        if (kind == kTimingDatetime) {
            // The time of day is the seconds left after the whole days. Example: a day plus 3723
            // seconds is written T01:02:03.
            const int64_t tod = trunc_i64(std::floor(v - day * civil::kSecondsPerDayDouble));
            n += std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n), "T%02d:%02d:%02d",
                               static_cast<int>(tod / 3600), static_cast<int>(tod / 60 % 60), static_cast<int>(tod % 60));
        }
    } else {
        n = std::snprintf(out, sizeof out, "%.15g", v);
    }
    return Text{out, n > 0 ? imin(n, static_cast<int32_t>(sizeof out) - 1) : 0};
}

// The duration cells that a statement would refuse: a negative one is not
// given, one that is no whole number up to the statement's bound is used
// as the definition takes it (its whole part, at most the largest count).
void odd_durations(const EventDataSetNode* node, const EventDataRow* row, int64_t row_number, Text name) {
    const struct {
        double cell;
        const char* column;
    } durations[] = {
        {row->dur_before, "_DUR_BEFORE_"},
        {row->dur_after, "_DUR_AFTER_"},
    };
    for (const auto& d : durations) {
        // Missing durations are not checked. Each remaining cell gives at most one message:
        // negative, or fractional or above kDurationStatementMax.
        if (is_not_finite(d.cell)) continue;
        const NumberText cell(d.cell);
        if (d.cell < 0) {
            host::msg_ctx<msgid::kDsDurationNegative>(host::context(), row_number, ds_name(node),
                                                      column_text(d.column), name, cell.shown());
        } else if (!whole(d.cell) || d.cell > static_cast<double>(kDurationStatementMax)) {
            // The value shown as used is what zevtds_duration_read gives for the cell, truncated
            // to 32 bits.
            const NumberText used(static_cast<double>(trunc_i32(zevtds_duration_read(d.cell))));
            host::msg_ctx<msgid::kDsDurationOdd>(host::context(), row_number, ds_name(node), column_text(d.column),
                                                 name, cell.shown(), used.shown());
        }
    }
}

// A shift that is no whole number of 32 bits is used as the definition
// takes it: its whole part, at most the largest shift.
void odd_shift(const EventDataSetNode* node, const EventDataRow* row, int64_t row_number, Text name) {
    if (is_coded_missing(row->shift)) return;
    ConvertStatus status;
    const int32_t used = trunc_i32(row->shift, &status);
    // A shift that converts to 32 bits without error and is whole passes silently; otherwise the
    // message shows the cell and the value trunc_i32 produced.
    if (status == ConvertStatus::kOk && whole(row->shift)) return;
    host::msg_ctx<msgid::kDsShiftOdd>(host::context(), row_number, ds_name(node), name,
                                      NumberText(row->shift).shown(), NumberText(static_cast<double>(used)).shown());
}

}  // namespace

// Messages only: reports each option cell on a definition's starting row that the definition will
// not take as written. The row is not changed.
void ds_row_odd_options(const EventRepository* repository, const EventDataSetNode* node, const EventDataRow* row,
                        int64_t row_number) {
    void* ctx = host::context();
    const Text data_set = ds_name(node);
    const ShownCell shown_name = ds_row_name(row);
    const Text name = shown_name.text();
    if (odd_keyword(row->type, zevtds_type_code(row->type.text, kDsTextWidth)))
        host::msg_ctx<msgid::kDsBadType>(ctx, row_number, data_set, name, ShownCell(row->type).text());
    if (odd_keyword(row->rule, zevtds_rule_code(row))) {
        char field[kDsTextWidth];
        host::msg_ctx<msgid::kDsBadRule>(ctx, row_number, data_set, name, ShownCell(row->rule).text(),
                                         default_rule(repository, field));
    }
    const struct {
        const TsName& cell;
        const char* column;
        bool after;
    } slopes[] = {
        {row->slope_before, "_SLOPE_BEF_", false},
        {row->slope_after, "_SLOPE_AFT_", true},
    };
    for (const auto& s : slopes)
        if (odd_keyword(s.cell, zevtds_slope_code(s.cell.text, kDsTextWidth)))
            host::msg_ctx<msgid::kDsBadSlope>(ctx, row_number, data_set, column_text(s.column), name,
                                              ShownCell(s.cell).text(),
                                              column_text(default_slope(row, s.after)));
    // The comparison also rejects a non-missing NaN, since it is neither at least 0 nor at most 1.
    if (!is_coded_missing(row->tcparm) && !(row->tcparm >= 0.0 && row->tcparm <= 1.0))
        host::msg_ctx<msgid::kDsTcparmOutside>(ctx, row_number, data_set, name, NumberText(row->tcparm).shown());
    odd_durations(node, row, row_number, name);
    odd_shift(node, row, row_number, name);
}

void ds_row_end_without_start(const EventDataSetNode* node, const EventDataRow* row, int64_t row_number) {
    // Only applies when all three start cells are missing. Only the first end cell found (date,
    // then datetime, then observation) is reported.
    if (!is_not_finite(row->start_date) || !is_not_finite(row->start_dt) || !is_not_finite(row->start_obs)) return;
    const struct {
        double end;
        int32_t kind;
        const char* end_column;
        const char* start_column;
    } ends[] = {
        {row->end_date, kTimingDate, "_ENDDATE_", "_STARTDATE_"},
        {row->end_dt, kTimingDatetime, "_ENDDT_", "_STARTDT_"},
        {row->end_obs, kTimingObs, "_ENDOBS_", "_STARTOBS_"},
    };
    for (const auto& e : ends) {
        if (is_not_finite(e.end)) continue;
        char shown[40];
        host::msg_ctx<msgid::kDsEndWithoutStart>(host::context(), row_number, ds_name(node), ds_row_name(row).text(),
                                                  column_text(e.end_column), time_text(e.end, e.kind, shown),
                                                  column_text(e.start_column));
        return;
    }
}

int32_t ds_name_length(const EventDataRow* row) {
    // The name's length without trailing blanks; callers treat 0 as a row with no name.
    return static_cast<int32_t>(strtrimlen(row->name.text, kDsTextWidth));
}

bool ds_name_with_blank(const EventDataRow* row, const EventDataSetNode* node, int64_t row_number) {
    const int32_t n = ds_name_length(row);
    // Only blanks inside the trimmed name count. Example: "MY EVENT" is reported and the caller
    // skips the row.
    if (memidx(row->name.text, n, ' ') < 0) return false;
    host::msg_ctx<msgid::kDsNameWithBlank>(host::context(), row_number, ds_name(node), ds_row_name(row).text());
    return true;
}

namespace {

// The start column of a row's family and the first column of another
// family that the row also sets (an interval cell counts when it is not ".").
struct MixedColumns {
    const char* family;
    const char* other;
};

MixedColumns mixed_columns(const EventDataRow* row) {
    const auto set = [](double v) { return !is_not_finite(v); };
    const auto text = [](const TsName& f) { return !ds_is_dot(f.text, kDsTextWidth); };
    struct Cell {
        bool present;
        const char* column;
        int family;
    };
    const Cell cells[] = {
        {set(row->start_date), "_STARTDATE_", 0}, {set(row->end_date), "_ENDDATE_", 0},
        {text(row->date_interval), "_DATEINTRVL_", 0}, {set(row->start_dt), "_STARTDT_", 1},
        {set(row->end_dt), "_ENDDT_", 1},         {text(row->dt_interval), "_DTINTRVL_", 1},
        {set(row->start_obs), "_STARTOBS_", 2},    {set(row->end_obs), "_ENDOBS_", 2},
        {set(row->obs_interval), "_OBSINTRVL_", 2},
    };
    // The row's family is the first start that is set, date before datetime, and observation when
    // neither is; the first cell of another family is reported against it.
    const int family = set(row->start_date) ? 0 : set(row->start_dt) ? 1 : 2;
    static constexpr const char* kStarts[] = {"_STARTDATE_", "_STARTDT_", "_STARTOBS_"};
    for (const Cell& c : cells)
        if (c.present && c.family != family) return {kStarts[family], c.column};
    // "?" is returned when no cell of another family is present.
    return {kStarts[family], "?"};
}

}  // namespace

// True means the row is refused, and the caller returns the timing status without making anything.
// A missing start or a successful timing is not refused, so such rows can still carry a key or be
// made.
bool ds_timing_refused(int32_t status, int32_t kind, const TimingDetail& detail, const EventDataRow* row,
                       const EventDataSetNode* node, int64_t row_number) {
    void* ctx = host::context();
    const Text data_set = ds_name(node);
    const ShownCell shown_name = ds_row_name(row);
    const Text name = shown_name.text();
    switch (status) {
        case kTimingNoStart:
            ds_row_end_without_start(node, row, row_number);
            return false;
        case kTimingReversed:
            if (kind == kTimingDate) host::msg_ctx<msgid::kDsDateRangeReversed>(ctx, row_number, data_set, name);
            else if (kind == kTimingDatetime) host::msg_ctx<msgid::kDsDatetimeRangeReversed>(ctx, row_number, data_set, name);
            else if (kind == kTimingObs) host::msg_ctx<msgid::kDsObsRangeReversed>(ctx, row_number, data_set, name);
            else host::msg_ctx<msgid::kDsRangeReversed>(ctx, row_number, data_set, name);
            return true;
        case kTimingMixed: {
            const MixedColumns mixed = mixed_columns(row);
            host::msg_ctx<msgid::kDsTimingMixed>(ctx, row_number, data_set, name, column_text(mixed.family),
                                                 column_text(mixed.other));
            return true;
        }
        case kTimingNoInterval: {
            // Date interval when a start date is set, otherwise the datetime interval column is
            // named in the messages.
            const TsName& column = is_not_finite(row->start_date) ? row->dt_interval : row->date_interval;
            switch (detail.reason) {
                case TimingReason::kNotAnInterval:
                    host::msg_ctx<msgid::kDsRangeNotInterval>(ctx, row_number, data_set, ShownCell(column).text(),
                                                              name);
                    break;
                case TimingReason::kStepBelowOne:
                    host::msg_ctx<msgid::kDsRangeBadStep>(ctx, row_number, data_set, name);
                    break;
                case TimingReason::kTooManyValues:
                    host::msg_ctx<msgid::kDsRangeTooLong>(ctx, row_number, data_set, name, detail.count, zevtds_range_limit());
                    break;
                case TimingReason::kCountNotFinite:
                    host::msg_ctx<msgid::kDsRangeNoCount>(ctx, row_number, data_set, name);
                    break;
                default:
                    host::msg_ctx<msgid::kDsRangeNoInterval>(ctx, row_number, data_set, name);
                    break;
            }
            return true;
        }
        case kTimingOk:
            // An accepted datetime interval written in another form is noted with the form that is
            // used; the row still goes through.
            if (detail.reason == TimingReason::kDtForm) {
                const ShownCell dt(detail.interval, static_cast<int64_t>(std::strlen(detail.interval)));
                host::msg_ctx<msgid::kDsRangeDtForm>(ctx, row_number, data_set, ShownCell(row->dt_interval).text(),
                                                     name, dt.text());
            }
            return false;
        default:
            return false;
    }
}

EventKeyItem ds_row_key(const EventDataRow* row) {
    EventKeyItem key{};
    // The key length is the keyname cell's trimmed length, while kNameMax bytes of the cell are
    // copied.
    key.length = static_cast<int16_t>(strtrimlen(row->keyname.text, kDsTextWidth));
    std::memcpy(key.name, row->keyname.text, kNameMax);
    return key;
}

int32_t ds_add_continuation(EventRepository* repository, const EventDataRow* row, int32_t status, double* values,
                            int64_t count, int32_t kind, MemPool* pool, int64_t row_number) {
    const char* name = row->name.text;
    // A continuation with no start contributes its key name instead of timing values; an empty or
    // "." key gives nothing and returns 0.
    if (status == kTimingNoStart) {
        const EventKeyItem key = ds_row_key(row);
        if (key.length == 0 || ds_is_dot(key.name, kNameMax)) return 0;
        // Resolved once every definition is read: it may name a later row.
        return zevt_add_key_read(repository, name, &key, kAddressLast, row_number);
    }
    // The values go to the last definition of the row's name (kAddressLast); the buffer is
    // released after the call, whatever its status.
    status = zevt_add_timing(repository, nullptr, name, values, count, kind, kAddressLast);
    zevt_pool_free(pool, values);
    return status;
}

// Fills an options record from the row's numeric and keyword cells and records given locale,
// label, pulse and period on the definition of the row's name. zevt_apply_row then applies the
// options by name, whether or not the definition was found.
void ds_row_options(EventRepository* repository, const EventDataRow* row, bool kalmark, bool member_list,
                    const EventDataSetNode* node, int64_t row_number, int64_t made_from_row) {
    EventRowOptions options;
    zevtds_params_reset(&options);
    options.value = row->value;
    options.shift = row->shift;
    options.tcparm = row->tcparm;
    // The rows of COMB, COMPLEX and PREDEFCOMP definitions are written
    // without durations ('.'): there a missing duration is not given, not
    // ALL, so the definition reads back as it was.
    const auto duration = [&](double cell) {
        return member_list && is_not_finite(cell) ? missing_value() : zevtds_duration_read(cell);
    };
    options.before = duration(row->dur_before);
    options.after = duration(row->dur_after);
    options.shape = zevtds_type_code(row->type.text, kDsTextWidth);
    options.before_slope = zevtds_slope_code(row->slope_before.text, kDsTextWidth);
    options.after_slope = zevtds_slope_code(row->slope_after.text, kDsTextWidth);
    options.rule = zevtds_rule_code(row);

    const char* name = row->name.text;
    int32_t n = 0;
    int32_t status = 0;
    EventDef* def = zevt_find_nth(repository, name, &n, &status);
    if (def != nullptr) {
        def->source_node = node;
        // made_from_row, when nonzero, is the row recorded as the definition's source; row_number
        // is still used in messages about this row's cells.
        def->source_row = made_from_row != 0 ? made_from_row : row_number;
        EventGivenOptions& g = def->given;
        const auto locale_length = static_cast<int32_t>(strtrimlen(row->locale.text, kDsTextWidth));
        // Locale and label count as given only when the cell is not ".", and the given copies
        // point at or match the definition's own fields.
        if (!ds_is_dot(row->locale.text, kDsTextWidth)) {
            g.locale_given = 1;
            def->locale_length = static_cast<int16_t>(locale_length);
            strpadcpy(row->locale.text, locale_length, def->locale, kNameMax);
            g.locale_length = def->locale_length;
            std::memcpy(g.locale, def->locale, kNameMax);
        }
        if (!ds_is_dot(row->label.text, kDsLabelWidth)) {
            g.label_given = 1;
            def->label_set = 1;
            std::memcpy(def->default_label, row->label.text, kLabelMax);
            g.label_length = static_cast<int32_t>(strtrimlen(row->label.text, kDsLabelWidth));
            g.label = def->default_label;
        }
        const ShownCell shown_name = ds_row_name(row);
        const Text def_name = shown_name.text();
        // An interval that does not read is noted and left out.
        const auto interval = [&](const char* text, auto& given, IntervalDesc& desc, auto note) {
            // A "." interval is left not given. A text that zintparse rejects, or that parses to
            // no kind, is reported, and its given flag and descriptor are cleared, so the
            // definition keeps no bad interval.
            if (ds_is_dot(text, kDsTextWidth)) return;
            given = 1;
            const auto length = static_cast<int32_t>(strtrimlen(text, kDsTextWidth));
            if (zintparse(text, length, &desc) == 0 && desc.kind != kIntNone) return;
            note();
            given = 0;
            desc = IntervalDesc{};
        };
        interval(row->pulse.text, g.pulse_given, g.pulse, [&] {
            if (kalmark) host::msg_ctx<msgid::kKalmarkBadPulse>(host::context(), def_name);
            else host::msg_ctx<msgid::kDsBadPulse>(host::context(), def_name);
            ds_note_place(node, row_number);
        });
        interval(row->period.text, g.period_given, g.period, [&] {
            if (kalmark) host::msg_ctx<msgid::kKalmarkBadPeriod>(host::context(), def_name);
            else host::msg_ctx<msgid::kDsBadPeriod>(host::context(), def_name);
            ds_note_place(node, row_number);
        });
    }
    zevt_apply_row(repository, name, &options);
}

// ---------------------------------------------------------------------------
// Binding

namespace {

// Reports and returns true when the host records a failed allocation; a zero byte count means
// none.
bool shortage_reported() {
    const int64_t bytes = host::host_mem_failed_bytes();
    if (bytes == 0) return false;
    host::host_mem_report_shortage(bytes);
    return true;
}

// The binding order: _NAME_ first, then the others.
constexpr DsColumn kBindOrder[] = {
    kColLocale,     kColLabel,      kColClass,    kColKeyname,     kColStartDate,  kColEndDate,
    kColDateInterval, kColStartDt,  kColEndDt,    kColDtInterval,  kColStartObs,   kColEndObs,
    kColObsInterval, kColType,      kColValue,    kColPulse,       kColDurBefore,  kColDurAfter,
    kColSlopeBefore, kColSlopeAfter, kColShift,   kColTcparm,      kColRule,       kColPeriod,
};

// 0 means the column is not in the data set; otherwise it is the column's 1-based number.
int32_t find_column(void* handle, int32_t column) {
    const char* name = kDsColumns[column].name;
    int32_t number = 0;
    const int32_t st = host::host_var_find(handle, name, static_cast<int32_t>(std::strlen(name)), &number, 0);
    return st < 0 || number < 1 ? 0 : number;
}

// Opens a cursor over the data set and binds _NAME_ first, then every other column found, in
// kBindOrder. The node counts as bound only when all of this succeeds.
void bind_node(EventDataRow* row, EventDataSetNode* node, MemPool* pool, bool kalmark) {
    void* handle = node->part.request.handle;
    void* cursor = nullptr;
    host::host_ds_cursor_open(handle, kDsColumnCount, &cursor);
    node->part.cursor = cursor;
    if (shortage_reported() || cursor == nullptr) return;
    const int32_t name_number = find_column(handle, kColName);
    // Without a _NAME_ column the data set is closed and its handle cleared, so the readers and
    // zevtds_bind_input skip it from then on.
    if (name_number < 1) {
        char word[kDsTextWidth];
        host::msg_ctx<msgid::kDsNoNameColumn>(host::context(), ds_kind_word(kalmark, false, word), ds_name(node));
        host::host_ds_close(handle, 0);
        node->part.request.handle = nullptr;
        return;
    }
    ds_cells_bind_name(node, row, cursor, name_number, pool);
    for (DsColumn c : kBindOrder) {
        const int32_t number = find_column(handle, c);
        // Any other column may be absent; its cell is left unbound.
        if (number < 1) continue;
        ds_cells_bind(node, row, cursor, c, number, pool);
    }
    host::host_ds_read_prepare(handle);
    host::host_ds_cursor_ready(cursor);
    if (shortage_reported()) return;
    // bound_row and input_bound are set only after a successful prepare, so readers never start on
    // a half-bound node.
    node->bound_row = row;
    node->input_bound = 1;
}

// ---------------------------------------------------------------------------
// Reading

bool already_read(const EventDataSetNode* node, const EventRepository* repository, int32_t* free_slot) {
    *free_slot = -1;
    // The search stops at the first empty slot, where free_slot is set. A full array gives false
    // with slot -1, so the node is read again and not recorded.
    for (int32_t i = 0; i < kLoadedByMax; ++i) {
        if (node->loaded_by[i] == repository) return true;
        if (node->loaded_by[i] == nullptr) {
            *free_slot = i;
            return false;
        }
    }
    return false;
}

// Classes 0 and 1 are both SIMPLE.
int32_t simple_as_one(int32_t cls) { return cls == kClassNone ? kClassSimple : cls; }

// A COMB member named on a row, checked once every definition is read.
struct MemberNamed {
    // Kept until every pass has run, because a member may name a definition from a later row or
    // pass.
    int64_t row_number;
    char member[kNameMax + 1];   // NUL-terminated
    char name[kNameMax];         // the COMB's, blank-padded
    int32_t name_length;
};

// The state shared by the three passes of one read. run_pass resets previous and row_number for
// each pass, while members grows across them.
struct Pass {
    EventRepository* repository;
    EventDataSetNode* node;
    EventDataRow* row;
    PreviousRow previous;
    int64_t row_number = 0;
    std::vector<MemberNamed> members;
    // The row being read started a definition and was skipped.
    bool start_skipped = false;
    // The first row of the definition being read, while it is not made
    // (previous.made false), and its number.
    EventDataRow first{};
    int64_t first_row = 0;
};

// A member list class's member from the row's _KEYNAME_ (trimmed).
void member_name(const EventDataRow* row, char* member) {
    // The keyname is trimmed, then padded to kNameMax and terminated at kNameMax, so member holds
    // kNameMax + 1 bytes.
    const auto length = static_cast<int32_t>(strtrimlen(row->keyname.text, kDsTextWidth));
    strpadcpy(row->keyname.text, length, member, kNameMax);
    member[kNameMax] = '\0';
}

// A PREDEFCOMP row that names a group: the group made as the EVENTGROUP
// statement makes it (members now, or the group name kept for the axis).
// False when the key is no group name.
bool group_row(EventRepository* repository, const EventDataRow* row, const EventKeyItem& key) {
    // Expands the key once into a throwaway list just to test whether it names a group. The list
    // is freed at once, and only a resolved or deferred result goes on to make the definition.
    if (key.length <= 0 || ds_is_dot(key.name, kNameMax)) return false;
    char generic[kNameMax + 1];
    strpadcpy(key.name, key.length, generic, kNameMax);
    generic[kNameMax] = '\0';
    EventMember* probe = nullptr;
    MemPool* pool = nullptr;
    zevt_pool_get(&pool, repository);
    const int32_t tried = zevt_expand_group(repository, nullptr, generic, &probe);
    zevt_member_list_free(&probe);
    if (tried != kStoreOk && tried != kGroupDeferred) return false;
    int32_t status = 0;
    EventDef* def = zevt_create(repository, pool, row->name.text, kClassComplex, &status);
    if (def == nullptr) return false;
    // The definition is created as COMPLEX and switched to PREDEFCOMP only when the group's
    // expansion is deferred.
    if (zevt_expand_group(repository, nullptr, generic, &def->members) == kGroupDeferred)
        zevt_set_class(repository, def, kClassPredefComp);
    return true;
}

// A new SIMPLE definition from the row's timing values (or its key, when
// the row has no start), with the options of the definition's first row:
// the row itself, or the skipped first row that it continues.
int32_t make_simple(Pass& p, int32_t timing, double* values, int64_t count, int32_t kind, MemPool* pool,
                    const EventDataRow* options, int64_t options_row) {
    // Values are passed only when the timing is kTimingOk; otherwise the definition is created
    // from the key alone. The values are released before the options are applied.
    const EventDataRow* row = p.row;
    const EventKeyItem key = ds_row_key(row);
    const bool given = timing == kTimingOk;
    const int32_t status = zevt_create_simple(p.repository, nullptr, row->name.text, given ? values : nullptr,
                                              given ? count : 0, kind, &key);
    zevt_pool_free(pool, values);
    if (status != 0) return status;
    ds_row_options(p.repository, options, false, false, p.node, options_row, p.row_number);
    return 0;
}

// Pass 1: SIMPLE, PREDEF and PREDEFCOMP rows. The status of the row
// (0: it becomes the previous row). A row that starts a definition but is
// skipped sets start_skipped: it still becomes the previous row, so that
// the rows after it keep belonging to its definition.
int32_t simple_row(Pass& p, int32_t cls, bool continues) {
    EventRepository* repository = p.repository;
    EventDataRow* row = p.row;
    const char* name = row->name.text;
    // A continuation first compares options with the previous row. A PREDEF or PREDEFCOMP
    // continuation adds nothing further, and its comparison status decides whether it becomes the
    // previous row.
    if (continues) {
        int32_t status = ds_row_compare_at(&p.previous.row, row, p.node, p.row_number, false);
        if (cls != kClassSimple) {
            ds_row_end_without_start(p.node, row, p.row_number);
            return status;
        }
        MemPool* pool = nullptr;
        zevt_pool_get(&pool, repository);
        int64_t count = 0;
        double* values = nullptr;
        int32_t kind = 0;
        TimingDetail detail;
        status = zevtds_row_timing(row, &count, &values, &kind, pool, &detail);
        if (ds_timing_refused(status, kind, detail, row, p.node, p.row_number)) return status;
        // The definition's first row was skipped: this row makes it.
        if (!p.previous.made)
            return make_simple(p, status, values, count, kind, pool, &p.first, p.first_row);
        return ds_add_continuation(repository, row, status, values, count, kind, pool, p.row_number);
    }
    // Everything below handles the row that starts a definition.
    ds_row_odd_options(repository, p.node, row, p.row_number);
    if (cls == kClassPredef || cls == kClassPredefComp) {
        ds_row_end_without_start(p.node, row, p.row_number);
        // Their members are names of the predefined vocabulary, which are
        // upper case.
        EventKeyItem key = ds_row_key(row);
        // Upcasing a copy of the key leaves the row's own keyname cell as written.
        host::upcase(key.name, key.length);
        if (cls == kClassPredefComp && group_row(repository, row, key)) {
            ds_row_options(repository, row, false, true, p.node, p.row_number);
            return 0;
        }
        int32_t status = zevt_create_predef(repository, nullptr, name, &key);
        int32_t n = 0;
        int32_t found = 0;
        EventDef* def = zevt_find_nth(repository, name, &n, &found);
        // A key that was given but left the definition with no members is reported, and the
        // definition is removed. start_skipped keeps the row as the definition's skipped first
        // row.
        if (def != nullptr && def->members == nullptr && key.length > 0 && !ds_is_dot(key.name, kNameMax)) {
            // The member did not resolve: the row gives nothing.
            host::msg_ctx<msgid::kDsPredefNotKnown>(host::context(), p.row_number, ds_name(p.node),
                                                     ShownCell(row->keyname).text(), ds_row_name(row).text());
            zevt_unlink(repository, def, kUnlinkFree);
            p.start_skipped = true;
            return kStoreNotFound;
        }
        if (cls == kClassPredefComp && def != nullptr) {
            def->cls = kClassPredefComp;
            // The repository's indicators count is decremented, and it never goes below zero.
            if (repository->indicators > 0) --repository->indicators;
        }
        ds_row_options(repository, row, false, cls == kClassPredefComp, p.node, p.row_number);
        return status == kStoreOk ? 0 : status;
    }
    MemPool* pool = nullptr;
    zevt_pool_get(&pool, repository);
    int64_t count = 0;
    double* values = nullptr;
    int32_t kind = 0;
    TimingDetail detail;
    const int32_t timing = zevtds_row_timing(row, &count, &values, &kind, pool, &detail);
    // A refused starting row sets start_skipped, so the rows after it can still make its
    // definition.
    if (ds_timing_refused(timing, kind, detail, row, p.node, p.row_number)) {
        p.start_skipped = true;
        return timing;
    }
    return make_simple(p, timing, values, count, kind, pool, row, p.row_number);
}

void remember_member(Pass& p, const EventDataRow* row) {
    MemberNamed m{};
    m.row_number = p.row_number;
    member_name(row, m.member);
    // Keynames that are empty or begin with "." are not recorded for checking.
    if (zevt_namelen(m.member) == 0 || m.member[0] == '.') return;
    std::memcpy(m.name, row->name.text, kNameMax);
    m.name_length = ds_name_length(row);
    p.members.push_back(m);
}

// Passes 2 and 3: the rows of one member-list class.
int32_t member_row(Pass& p, int32_t cls, bool continues) {
    EventRepository* repository = p.repository;
    EventDataRow* row = p.row;
    const char* name = row->name.text;
    // Every COMB row, starting or continuing, records its member for check_members.
    if (cls == kClassComb) remember_member(p, row);
    // Their timing columns give nothing; an end without a start is named
    // as on a SIMPLE row.
    ds_row_end_without_start(p.node, row, p.row_number);
    if (continues) {
        int32_t status = ds_row_compare_at(&p.previous.row, row, p.node, p.row_number, false);
        int32_t n = 0;
        int32_t found = 0;
        EventDef* def = zevt_find_nth(repository, name, &n, &found);
        // No definition of that name means nothing to add to; the comparison status is returned.
        if (def == nullptr) return status;
        char member[kNameMax + 1];
        member_name(row, member);
        // COMB members are added in tolerant mode, since they are checked only at the end; COMPLEX
        // members use the default mode.
        status = zevt_member_add_mode(repository, &def->members, member,
                                      cls == kClassComb ? kModeTolerant : kModeDefault);
        return status;
    }
    ds_row_odd_options(repository, p.node, row, p.row_number);
    const EventKeyItem key = ds_row_key(row);
    const int32_t status = cls == kClassComb ? zevt_create_comb(repository, nullptr, name, &key)
                                             : zevt_create_complex(repository, nullptr, name, &key);
    ds_row_options(repository, row, false, true, p.node, p.row_number);
    return status;
}

// The COMB members that name nothing: no definition of the repository or
// of its linked repository, no predefined name.
void check_members(Pass& p) {
    EventRepository* repository = p.repository;
    // KALMARK repositories resolve predefined names against themselves, the others against their
    // linked repository.
    EventRepository* resolving = repository->kind == kRepoKindKalmark ? repository : repository->linked;
    for (const MemberNamed& m : p.members) {
        int32_t status = 0;
        if (zevt_find(repository, m.member, &status) != nullptr) continue;
        if (repository->linked != nullptr && zevt_find(repository->linked, m.member, &status) != nullptr) continue;
        EventKeyItem key{};
        key.length = static_cast<int16_t>(zevt_namelen(m.member));
        strpadcpy(m.member, key.length, key.name, kNameMax);
        host::upcase(key.name, key.length);
        // Predefined names are upper case, so the member is upcased before its code is looked up.
        if (zevt_name_code(&key, resolving) != kCodeNone) continue;
        host::msg_ctx<msgid::kDsMemberNamesNothing>(host::context(), m.row_number, ds_name(p.node),
                                                    ShownCell(m.member, zevt_namelen(m.member)).text(),
                                                    ShownCell(m.name, m.name_length).text());
    }
}

// A row of the first pass with a cell that does not read: when it would
// start a SIMPLE, PREDEF or PREDEFCOMP definition, it is that definition's
// skipped first row, which the rows after it continue.
void unread_row(Pass& p) {
    const EventDataRow* row = p.row;
    zevtds_row_upcase(p.row);
    const int32_t length = ds_name_length(row);
    const int32_t code = simple_as_one(zevtds_class_code(row));
    // Rows with no name or a blank inside it, and classes other than SIMPLE, PREDEF and
    // PREDEFCOMP, are not remembered.
    if (length == 0 || memidx(row->name.text, length, ' ') >= 0) return;
    if (code != kClassSimple && code != kClassPredef && code != kClassPredefComp) return;
    // A row that would continue the previous definition is skipped as a continuation, and the
    // previous row stays.
    if (p.previous.continued_by(*row, length, code)) return;
    p.first = *row;
    p.first_row = p.row_number;
    p.previous.remember(*row, length, code, false);
}

void run_pass(Pass& p, int32_t pass) {
    // Each pass rewinds and forgets the previous row, so continuation is judged within one pass
    // only.
    host::host_ds_rewind(p.node->part.request.handle, 66);
    p.previous.forget();
    p.row_number = 0;
    while (ds_read_record(p.node)) {
        ++p.row_number;
        EventDataRow* row = p.row;
        // A row with a cell that does not read is named in the first pass
        // and skipped in every pass.
        if (!ds_cells_read(p.node, row, p.row_number, pass == 1)) {
            if (pass == 1) unread_row(p);
            continue;
        }
        zevtds_row_upcase(row);
        const int32_t cls = zevtds_class_code(row);
        const int32_t length = ds_name_length(row);
        int32_t status = 0;
        const int32_t code = simple_as_one(cls);
        // Computed before the class dispatch, so a continuation is judged against the row
        // remembered in this same pass.
        const bool continues = p.previous.continued_by(*row, length, code);
        if (length == 0) {
            // Said once, in the first pass.
            if (pass == 1) {
                char word[kDsTextWidth];
                host::msg_ctx<msgid::kDsRowNoName>(host::context(), ds_kind_word(false, true, word));
                ds_note_place(p.node, p.row_number);
            }
        } else if (pass == 1 && ds_name_with_blank(row, p.node, p.row_number)) {
            // the row is skipped and ends the definition before it
        } else if (pass != 1 && memidx(row->name.text, length, ' ') >= 0) {
            // noted in pass 1
        } else if (pass == 1) {
            if (cls == -1) {
                host::msg_ctx<msgid::kDsUnknownClass>(host::context(), ds_row_name(row).text());
                ds_note_place(p.node, p.row_number);
            } else if (code == kClassSimple || code == kClassPredef || code == kClassPredefComp) {
                status = simple_row(p, code, continues);
            }
        } else if ((pass == 2 && cls == kClassComb) || (pass == 3 && cls == kClassComplex)) {
            status = member_row(p, cls, continues);
        }
        // Set by simple_row when a starting row was skipped; the flag is cleared here so the next
        // row starts fresh.
        if (p.start_skipped) {
            // The rows after it still continue its definition, which the
            // first of them that can be read makes with this row's options.
            p.start_skipped = false;
            p.first = *row;
            p.first_row = p.row_number;
            p.previous.remember(*row, length, code, false);
        } else if (status == 0) {
            // A PREDEF row continuing a definition that was not made adds
            // nothing and leaves it not made; a SIMPLE row made it.
            const bool made = p.previous.made || !continues || code == kClassSimple;
            p.previous.remember(*row, length, code, made);
        }
    }
}

}  // namespace

// Returns the first input node that has no open handle or still has rows not read, or null when
// every input is open and read.
const EventDataSetNode* zevtds_unread_input(const EventRepository* repository) {
    for (const EventDataSetNode* node = repository != nullptr ? repository->inputs : nullptr; node != nullptr;
         node = node->next)
        if (node->part.request.handle == nullptr || node->rows_unread != 0) return node;
    return nullptr;
}

// Chooses between a plain "reference missing" message and one that blames the first unread input
// data set for the dropped reference.
void zevtds_reference_missing(const EventRepository* resolving, Text definition, const char* target) {
    const EventDataSetNode* unread = zevtds_unread_input(resolving);
    if (unread == nullptr) {
        host::msg_ctx<msgid::kReferenceMissing>(host::context(), CName{target});
        return;
    }
    host::msg_ctx<msgid::kReferenceDroppedUnread>(host::context(), definition, CName{target}, ds_name(unread));
}

int32_t zevtds_bind_input(EventRepository* repository) {
    if (repository == nullptr) return 0;
    // Nodes with no handle or already bound are skipped, so calling this more than once binds each
    // node once.
    for (EventDataSetNode* node = repository->inputs; node != nullptr; node = node->next) {
        if (node->part.request.handle == nullptr || node->input_bound != 0) continue;
        MemPool* pool = nullptr;
        zevt_pool_get(&pool, repository);
        bind_node(ds_in_row(repository), node, pool, repository->kind == kRepoKindKalmark);
    }
    return 0;
}

void zevtds_read(EventRepository* repository, EventDataSetNode* node) {
    if (repository == nullptr || node == nullptr || node->part.request.handle == nullptr) return;
    // Requires a node bound by zevtds_bind_input; unbound nodes are silently not read.
    if (node->input_bound == 0 || node->bound_row == nullptr) return;
    int32_t slot = -1;
    if (already_read(node, repository, &slot)) return;
    // The row the node's columns are bound to (the input row of the
    // repository that bound it).
    EventDataRow* row = node->bound_row;
    zevtds_row_reset(row);
    // Pass keeps references to the repository, node and row for all three passes; start_skipped,
    // first and first_row keep their defaults.
    Pass p{repository, node, row, {}, 0, {}};
    // The order matters: SIMPLE and PREDEF definitions exist before the COMB rows of pass 2, and
    // both exist before COMPLEX rows of pass 3, which may name them.
    for (int32_t i = 1; i <= 3; ++i) run_pass(p, i);
    // COMB members are checked only after all three passes, when every definition from this data
    // set exists.
    check_members(p);
    if (slot >= 0) node->loaded_by[slot] = repository;
}

}  // namespace qor::events
