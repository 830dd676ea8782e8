// The periods data set: for every BY group, one row per definition and
// axis point at which the definition's series is not 0, with its name and
// locale, the point's time value and the start of the period holding it.
#include <algorithm>
#include <cstring>

#include "eval/check.h"
#include "eval/collect.h"
#include "eval/cycles.h"
#include "eval/outputs_internal.h"
#include "eval/timing.h"
#include "events/ds_format.h"
#include "host/calls.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/services.h"
#include "host/text.h"

namespace qor::eval {

namespace {

// Width argument for host_ds_def_begin, separate from the column widths added afterwards.
constexpr int32_t kDefinitionWidth = 32;  // passed to host_ds_def_begin
// Byte length of the _LOCALE_ and _NAME_ columns and of the row text fields bound to them; the
// write pass pads locale and name into those fields to this same width.
constexpr int32_t kTextWidth = 32;
// Added to the BY count to give the column total for host_ds_def_begin: _LOCALE_, the time column,
// _NAME_ and the start column.
constexpr int32_t kPeriodsFixedColumns = 4;

// Adds a character column of kTextWidth bound to buffer, a row field; the write pass fills that
// field before append_row, which takes no values itself.
void add_text_column(void* writer, const char* name, const char* label, int32_t label_length, char* buffer) {
    char field[events::kNameMax];
    const auto name_length = static_cast<int32_t>(std::strlen(name));
    // The description points at this padded copy, while name_length keeps the unpadded length from
    // strlen.
    strpadcpy(name, name_length, field, events::kNameMax);
    HostVarDesc desc;
    host::host_var_desc_init(&desc);
    desc.type = kVarCharacter;
    desc.length = kTextWidth;
    desc.reserved40 = 0;
    desc.name = field;
    desc.name_length = static_cast<int16_t>(name_length);
    desc.label = label;
    desc.label_length = static_cast<int16_t>(label_length);
    host::host_ds_def_add(writer, &desc, 0, buffer, kTextWidth, 0, 0);
}

// Adds the numeric start column through detail::add_numeric_column, bound to one of the row's
// double fields.
void add_start_column(void* writer, const char* name, const char* label, int32_t label_length,
                      const char* format, int16_t width, double* buffer) {
    const auto name_length = static_cast<int32_t>(std::strlen(name));
    // The observation-number column has no format, so a null format gives length 0.
    const auto format_length = format != nullptr ? static_cast<int32_t>(std::strlen(format)) : 0;
    detail::add_numeric_column(writer, name, name_length, label, label_length, buffer, format, format_length, width);
}

// The row field the start column is bound to, by the axis interval's state.
double* start_field(events::EventDataRow* row, char state) {
    // Picks the same field that zevtds_kalmark_periods_columns binds for this state. Any other
    // state gives nullptr, so the write pass sets no start value.
    switch (state) {
        case kStateDays: return &row->start_date;
        case kStateSeconds: return &row->start_dt;
        case kStateObs: return &row->start_obs;
        default: return nullptr;
    }
}

// One row shared by the column definitions and the write pass, allocated from the repository's
// pool on the first call and kept in out_row. The bound buffers and the fields filled later must
// be the same memory.
events::EventDataRow* output_row(events::EventRepository* repository) {
    if (repository->out_row == nullptr) {
        MemPool* pool = nullptr;
        events::zevt_pool_get(&pool, repository);
        repository->out_row =
            static_cast<events::EventDataRow*>(pool_alloc(pool, sizeof(events::EventDataRow), kAllocRecord));
        // An allocation failure is handed to detail::buffer_shortage.
        if (repository->out_row == nullptr) detail::buffer_shortage();
    }
    return repository->out_row;
}

}  // namespace

// Sets every start and end field and obs_interval to the ordinary missing value, and both interval
// texts to "." padded to kTextWidth. Start fields not bound under the current state stay missing.
void zevtds_kalmark_periods_reset(events::EventDataRow* row) {
    const double missing = MissingValue::ordinary();
    row->start_date = missing;
    row->end_date = missing;
    row->start_dt = missing;
    row->end_dt = missing;
    row->start_obs = missing;
    row->end_obs = missing;
    row->obs_interval = missing;
    strpadcpy(".", 1, row->date_interval.text, kTextWidth);
    strpadcpy(".", 1, row->dt_interval.text, kTextWidth);
}

// Defines each periods output in column order: BY variables, _LOCALE_, time, _NAME_, start. The
// writer is stored in node->part.cursor.
void zevtds_kalmark_periods_columns(events::EventRepository* repository, const TimeIdBlock* time_id,
                                    ZTSInput* reader) {
    // Nothing is defined unless periods are wanted and at least one output node exists.
    if (repository->periods_wanted == 0 || repository->periods_out == nullptr) return;
    events::EventDataRow* row = output_row(repository);
    // A negative BY count is treated as none, both in the total and for the copy.
    const int32_t by_count = std::max(reader->by_count, 0);
    void* ctx = host::context();
    char label[events::kLabelMax];
    for (events::EventDataSetNode* node = repository->periods_out; node != nullptr; node = node->next) {
        // A node without a handle gets no definition, and its cursor is left as it was.
        if (node->part.request.handle == nullptr) continue;
        void* writer = nullptr;
        host::host_ds_def_begin(node->part.request.handle, by_count + kPeriodsFixedColumns, kDefinitionWidth, &writer);
        node->part.cursor = writer;
        // A failed begin leaves the cursor null and skips this node's columns.
        if (writer == nullptr) continue;
        if (by_count > 0) host::host_ds_def_copy(writer, reader->ds.request.handle, reader->by_vars, by_count, 0);

        // Blanks the label before each message, so nothing from the previous label remains past
        // the n characters formatted.
        std::memset(label, ' ', sizeof label);
        int32_t n = host::msg_format_ctx<msgid::kLabelLocale>(ctx, label, events::kLabelMax);
        add_text_column(writer, "_LOCALE_", label, n, row->locale.text);

        // Bound to repository->time_value, which the write pass sets to the axis value before each
        // row.
        detail::add_time_column(writer, time_id, &repository->time_value);

        std::memset(label, ' ', sizeof label);
        n = host::msg_format_ctx<msgid::kLabelName>(ctx, label, events::kLabelMax);
        add_text_column(writer, "_NAME_", label, n, row->name.text);

        std::memset(label, ' ', sizeof label);
        // The start column follows the axis interval's state: days get DATE with width 9, seconds
        // get DATETIME, observations get no format.
        switch (time_id->interval.state) {
            case kStateDays:
                n = host::msg_format_ctx<msgid::kLabelStartDate>(ctx, label, events::kLabelMax);
                add_start_column(writer, "_STARTDATE_", label, n, "DATE    ", 9, &row->start_date);
                break;
            case kStateSeconds:
                n = host::msg_format_ctx<msgid::kLabelStartDatetime>(ctx, label, events::kLabelMax);
                add_start_column(writer, "_STARTDT_", label, n, "DATETIME", 0, &row->start_dt);
                break;
            case kStateObs:
                n = host::msg_format_ctx<msgid::kLabelStartObs>(ctx, label, events::kLabelMax);
                add_start_column(writer, "_STARTOBS_", label, n, nullptr, 0, &row->start_obs);
                break;
            default:
                break;
        }
        host::host_ds_def_end(writer);
    }
}

// For each output node, every indicator definition is evaluated over the axis. Definitions whose
// series is all zero are skipped. For the others, locale and name are set and the row is reset,
// then one row is appended per point whose value is not 0.
void zevtds_kalmark_periods_write(events::EventRepository* repository, SeriesAxis axis, const TimeIdBlock* time_id) {
    // No output nodes or an empty axis writes nothing.
    if (repository->periods_out == nullptr || axis.points <= 0) return;
    events::EventDataRow* row = output_row(repository);
    double* start = start_field(row, time_id->interval.state);
    MemPool* pool = nullptr;
    events::zevt_pool_get(&pool, repository);
    const EvaluateFn evaluate = detail::evaluation();
    const int64_t points = axis.points;
    const bool custom = axis.interval.desc.kind == kIntCustom;
    const double first = zevt_axis_start(axis);
    // No definition changes while they are evaluated one after another:
    // each is collected once for the group.
    const SharedCollections shared(repository);

    for (events::EventDataSetNode* node = repository->periods_out; node != nullptr; node = node->next) {
        // One buffer per node, reused for every definition: series starts null so the evaluation
        // allocates it on first use. It is freed once after the definition loop.
        double* series = nullptr;
        for (events::EventDef* def = repository->first; def != nullptr; def = def->next) {
            if (!events::counts_as_indicator(def->cls)) continue;
            evaluate(repository, def, axis, &series, pool);
            // A series still null after evaluation is reported as a buffer shortage.
            if (series == nullptr) detail::buffer_shortage();
            SeriesCheck check{};
            check.series = series;
            check.count = points;
            zevt_eval_check(&check);
            // zevt_eval_check flags series with no non-zero point; such definitions add no rows.
            if (check.all_zero != 0) continue;
            // A given locale is copied with its length clamped to 0..kNameMax; otherwise the
            // locale is "." with length 1.
            if (def->given.locale_given != 0) {
                const int32_t length = std::clamp<int32_t>(def->locale_length, 0, events::kNameMax);
                strpadcpy(def->locale, length, row->locale.text, kTextWidth);
                row->locale.length = static_cast<int16_t>(length);
            } else {
                strpadcpy(".", 1, row->locale.text, kTextWidth);
                row->locale.length = 1;
            }
            const int32_t name_length = std::clamp<int32_t>(def->name_length, 0, events::kNameMax);
            strpadcpy(def->name, name_length, row->name.text, kTextWidth);
            row->name.length = static_cast<int16_t>(name_length);
            // Reset comes after locale and name, which it leaves alone; the start field is then
            // written per point.
            zevtds_kalmark_periods_reset(row);
            for (int64_t i = 0; i < points; ++i) {
                // Only exact zeros are skipped: a missing value compares unequal to 0, so it still
                // produces a row.
                if (series[i] == 0.0) continue;
                repository->time_value = axis.values[i];
                // A custom interval's points are its periods from the
                // axis's first: an aligned value may lie in a hole.
                if (start != nullptr)
                    *start = custom ? zintnxa(&axis.interval.desc, first, static_cast<double>(i), "B", nullptr)
                                    : zintnx2(&axis.interval.desc, axis.values[i], 0.0);
                // Appends a row from the bound fields: BY values, locale, time_value, name and
                // start.
                detail::append_row(node);
            }
        }
        // The series is freed after all definitions for this node, and the next node allocates
        // afresh.
        if (series != nullptr) pool_free(pool, series, -1, 4);
    }
}

}  // namespace qor::eval
