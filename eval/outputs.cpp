// Creating the output data sets of a step: the definitions data sets, the
// periods data sets and the dummy data sets with the dummy writer's
// buffers and scratch files; and what the writers share.
#include <algorithm>
#include <cstring>

#include "eval/outputs_internal.h"
#include "eval/collect.h"
#include "eval/evaluate.h"
#include "eval/output_names.h"
#include "events/ds_io.h"
#include "host/records.h"
#include "host/calls.h"
#include "host/dataset.h"
#include "host/memsize.h"
#include "host/messages.h"
#include "host/return_codes.h"
#include "host/services.h"
#include "host/text.h"
#include "series/utilfile.h"

namespace qor::eval {

namespace {

constexpr int32_t kDefinitionWidth = 32;  // passed to host_ds_def_begin
constexpr int32_t kShortageFlags = 9;
constexpr char kTimeIdName[] = "_TIMEID_";
constexpr char kSummaryName[] = "_SUMMARY_";

// The evaluation the writers reach through detail::evaluation. set_output_evaluation swaps it, and
// a null replacement puts zevt_eval back.
EvaluateFn g_evaluate = &zevt_eval;

// Length used for a label. A null text gives 0. A negative length means the text's own length,
// counted up to its first NUL but never past kLabelMax bytes. A given length is capped at
// kLabelMax.
int32_t text_length(const char* text, int32_t length) {
    if (text == nullptr) return 0;
    if (length < 0) return static_cast<int32_t>(::strnlen(text, events::kLabelMax));
    return std::min(length, events::kLabelMax);
}

}  // namespace

namespace detail {

EvaluateFn evaluation() { return g_evaluate; }

// The failed byte count is reported only when the host recorded a nonzero one. The step then
// always ends with the shortage code and kShortageFlags.
void buffer_shortage() {
    const int64_t bytes = host::host_mem_failed_bytes();
    if (bytes != 0) host::host_mem_report_shortage(bytes);
    host::step_exit(host::kRcShortage, kShortageFlags);
}

void beyond_memsize(std::string_view what, int64_t bytes) {
    host::memsize_reached(what, bytes);
    host::step_exit(host::kRcShortage, kShortageFlags);
}

// Builds an 8-byte numeric descriptor and binds it to `buffer`, so each append takes whatever the
// buffer holds at that moment. Name and label lengths are clamped into [0, kNameMax] and [0,
// kLabelMax], so a negative length becomes 0. The format name is clamped to 32 bytes, with 0
// decimals.
void add_numeric_column(void* writer, const char* name, int32_t name_length, const char* label, int32_t label_length,
                        double* buffer, const char* format, int32_t format_length, int16_t format_width) {
    HostVarDesc desc;
    host::host_var_desc_init(&desc);
    desc.type = kVarNumeric;
    desc.length = 8;
    desc.reserved40 = 0;
    desc.name = name;
    desc.name_length = static_cast<int16_t>(std::clamp(name_length, 0, events::kNameMax));
    desc.label = label;
    desc.label_length = static_cast<int16_t>(std::clamp(label_length, 0, events::kLabelMax));
    if (format != nullptr) {
        desc.format_name = format;
        desc.format_name_length = static_cast<int16_t>(std::clamp<int32_t>(format_length, 0, 32));
        desc.format_width = format_width;
        desc.format_decimals = 0;
    }
    host::host_ds_def_add(writer, &desc, 0, buffer, 8, 0, 0);
}

void add_time_column(void* writer, const TimeIdBlock* time_id, double* time_value) {
    char name[events::kNameMax];
    char label[events::kLabelMax];
    int32_t name_length = 0;
    int32_t label_length = 0;
    const char* label_text = label;
    // With an ID variable, kNameMax bytes are copied and name_length alone bounds the name.
    // Without one, _TIMEID_ is padded with blanks and the label comes from the catalog into a
    // blank-filled buffer.
    if (time_id->id_name.length > 0) {
        std::memcpy(name, time_id->id_name.text, sizeof name);
        name_length = std::min<int32_t>(time_id->id_name.length, events::kNameMax);
        label_text = time_id->id_label.text;
        label_length = std::clamp<int32_t>(time_id->id_label.length, 0, events::kLabelMax);
    } else {
        strpadcpy(kTimeIdName, sizeof kTimeIdName - 1, name, events::kNameMax);
        name_length = sizeof kTimeIdName - 1;
        std::memset(label, ' ', sizeof label);
        label_length = host::msg_format<msgid::kLabelTimeId>(label, events::kLabelMax);
    }
    add_numeric_column(writer, name, name_length, label_text, label_length, time_value, time_id->format_name.text,
                       time_id->format_name.length, time_id->format_width);
}

// The cursor first moves the bound buffers into the record, then the data set's write routine
// appends it. Without a data set only the cursor step runs. The status is kept on the data set and
// passed to the record status when nonzero, or always when kDsFlagAlwaysStatus is set.
void append_row(events::EventDataSetNode* node) {
    auto* cursor = static_cast<HostCursor*>(node->part.cursor);
    auto* data_set = static_cast<HostDataSet*>(node->part.request.handle);
    if (cursor != nullptr) host::cursor_put_row(cursor);
    if (data_set == nullptr) return;
    const int32_t status = data_set->routines->write(&node->part);
    data_set->status = status;
    if (status != 0 || (data_set->flags & kDsFlagAlwaysStatus) != 0) host::host_rec_status(&node->part, status, 4);
}

// Nothing is reported for a node whose data set was never opened.
void rows_not_written(events::EventDataSetNode* node) {
    if (node->part.request.handle != nullptr) host::host_rec_status(&node->part, kStatusRowsNotMade, 4);
}

}  // namespace detail

// Returns the previous evaluation so that a test can put it back afterwards.
EvaluateFn set_output_evaluation(EvaluateFn evaluate) {
    const EvaluateFn previous = g_evaluate;
    g_evaluate = evaluate != nullptr ? evaluate : &zevt_eval;
    return previous;
}

void zevtds_dummy_columns2(events::EventRepository* repository, events::EventDataSetNode* node,
                           const TimeIdBlock* time_id, ZTSInput* reader, VarInfoList vars) {
    void* input = reader->ds.request.handle;
    const int32_t by_count = std::max(reader->by_count, 0);
    const int32_t var_count = std::max(vars.count, 0);
    const int32_t definitions = std::max(repository->indicators, 0);
    const bool summary = node->summary_wanted == 1;
    // Column count is BY + VAR + definitions + the time column + an optional summary. For example,
    // 2 BY, 3 VAR, 4 definitions and a summary give 11. It is summed in 64 bits and capped at
    // INT32_MAX for the host call.
    const int64_t columns = int64_t{by_count} + var_count + definitions + 1 + (summary ? 1 : 0);

    void* writer = nullptr;
    host::host_ds_def_begin(node->part.request.handle, static_cast<int32_t>(std::min<int64_t>(columns, INT32_MAX)),
                            kDefinitionWidth, &writer);
    // The cursor is stored even when null, so append_row skips the cursor step. When no writer
    // could be made, the data set gets no columns.
    node->part.cursor = writer;
    if (writer == nullptr) return;
    // Copying BY columns first fixes the column order: BY, time, VAR, definitions, summary.
    if (by_count > 0) host::host_ds_def_copy(writer, input, reader->by_vars, by_count, 0);

    detail::add_time_column(writer, time_id, &repository->time_value);

    // Each VAR descriptor is copied from the input and bound to var_values[i]. An unknown variable
    // drops its column, but i still advances, so buffer slots stay matched to the list positions.
    for (int32_t i = 0; i < var_count; ++i) {
        HostVarDesc* info = nullptr;
        host::host_var_info(input, vars.items[i].number, &info);
        if (info == nullptr) continue;
        const HostVarDesc copy = *info;
        host::host_ds_def_add(writer, &copy, 0, &repository->var_values[i], 8, 0, 0);
    }

    // k numbers only indicator definitions. Column k is bound to def_values[k], and no more than
    // repository->indicators columns are added even if the list holds more indicators.
    int32_t k = 0;
    char label[events::kLabelMax];
    for (events::EventDef* def = repository->first; def != nullptr && k < definitions; def = def->next) {
        if (!events::counts_as_indicator(def->cls)) continue;
        const char* label_text = label;
        int32_t label_length;
        // A set label is used as given. Otherwise the catalog's default label is formatted from
        // the definition name into a blank-filled buffer.
        if (def->label_set != 0) {
            label_text = def->label;
            label_length = text_length(def->label, def->label_length);
        } else {
            std::memset(label, ' ', sizeof label);
            label_length = host::msg_format_ctx<msgid::kDefaultLabel>(
                host::context(), label, events::kLabelMax, Text{def->name, def->name_length});
        }
        detail::add_numeric_column(writer, def->name, def->name_length, label_text, label_length,
                                   &repository->def_values[k]);
        ++k;
    }

    if (summary) {
        char name[events::kNameMax];
        int32_t name_length;
        // A named summary copies kNameMax bytes and takes summary_length as its length. An unnamed
        // one is _SUMMARY_.
        if (node->summary_length > 0) {
            std::memcpy(name, node->summary_name, sizeof name);
            name_length = node->summary_length;
        } else {
            strpadcpy(kSummaryName, sizeof kSummaryName - 1, name, events::kNameMax);
            name_length = sizeof kSummaryName - 1;
        }
        std::memset(label, ' ', sizeof label);
        const int32_t label_length = host::msg_format<msgid::kLabelSummary>(label, events::kLabelMax);
        // The summary uses the extra slot after the definitions; zevtds_dummy_columns allocates
        // (definitions + 1) doubles for this.
        detail::add_numeric_column(writer, name, name_length, label, label_length, &repository->def_values[definitions]);
    }
    host::host_ds_def_end(writer);
}

void zevtds_dummy_columns(events::EventRepository* repository, const TimeIdBlock* time_id, ZTSInput* reader,
                          VarInfoList vars) {
    // The scratch pair is made before any buffer, and failing to make it ends the step with
    // kRcScratchFiles.
    if (zts_utilfile_create_pair(&repository->dummy_scratch[0], &repository->dummy_scratch[1]) != 0)
        host::step_exit(host::kRcScratchFiles, 0);
    const int32_t var_count = std::max(vars.count, 0);
    const int64_t definitions = std::max(repository->indicators, 0);
    for (events::EventDataSetNode* node = repository->dummy_out; node != nullptr; node = node->next) {
        // Buffers come from the step pool once and are shared by every dummy data set. def_values
        // always has definitions + 1 slots, whether or not a summary is wanted.
        if (repository->def_values == nullptr)
            repository->def_values = static_cast<double*>(
                pool_alloc(host::g_host->step_alloc, (definitions + 1) * 8, kAllocBuffer));
        // A step without VAR variables needs no VAR array.
        if (repository->var_values == nullptr && var_count > 0)
            repository->var_values =
                static_cast<double*>(pool_alloc(host::g_host->step_alloc, int64_t{var_count} * 8, kAllocBuffer));
        repository->var_count = var_count;
        if (repository->def_values == nullptr || (var_count > 0 && repository->var_values == nullptr))
            detail::buffer_shortage();
        // A node without an open data set still causes the buffers to be allocated, but it gets no
        // columns.
        if (node->part.request.handle == nullptr) continue;
        zevtds_dummy_columns2(repository, node, time_id, reader, vars);
    }
}

void zevtds_create_outputs(events::EventRepository* repository, const TimeIdBlock* time_id, ZTSInput* reader,
                           VarInfoList vars) {
    // Order matters here. The name check can end the step before any output is defined.
    // Collections begin before the definitions data sets, periods columns come next, and the dummy
    // data sets come last, only when requested.
    check_output_names(repository, time_id, reader, vars);
    step_collections_begin(repository);
    events::zevtds_define_all(repository);
    if (repository->periods_wanted != 0) zevtds_kalmark_periods_columns(repository, time_id, reader);
    if (repository->dummy_requested == 0) return;
    zevtds_dummy_columns(repository, time_id, reader, vars);
}

}  // namespace qor::eval
