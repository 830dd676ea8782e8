// The procedure handler: runs one procedure step from parsing the
// statements to the step's return code.
#include <algorithm>
#include <cstring>
#include <string>

#include "eval/outputs.h"
#include "front/debug.h"
#include "front/parse.h"
#include "front/steps.h"
#include "events/ds_records.h"
#include "host/calls.h"
#include "host/dataset.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::front {

namespace {

// A step whose every BY group failed wrote no row of any group: it keeps
// every output it would have replaced (a step's outputs change together,
// so its definitions data sets too), says which, and writes none of them.
// False when the step has no output to keep.
bool keep_outputs_of_unread_step(RunState& state) {
    std::string kept;
    const auto keep = [&](events::EventDataSetNode* node) {
        for (; node != nullptr; node = node->next) {
            if (node->part.request.handle == nullptr) continue;
            int32_t unused = 0;
            host::host_ds_attr(node->part.request.handle, kAttrSetNotWritten, &unused);
            const Text name = events::ds_name(node);
            if (!kept.empty()) kept += ", ";
            kept.append(name.p, static_cast<std::size_t>(name.n));
        }
    };
    events::EventRepository& r = state.repository;
    keep(r.dummy_out);
    keep(r.periods_out);
    keep(r.defs_out);
    if (kept.empty()) return false;
    const ZTSInput& in = state.reader;
    const Text input{in.ds.full_name, std::clamp<int64_t>(in.ds.full_name_length, 0, sizeof in.ds.full_name)};
    host::msg<msgid::kNoGroupReadOutputsKept>(input, Text{kept.data(), static_cast<int64_t>(kept.size())});
    return true;
}

}  // namespace

const ProcSteps kProcSteps{
    &procparseinit,
    &procsetcb,
    &procgrammar,
    &procparse,
    &procopts,
    &procinput,
    &events::zevt_finalize_all,
    &events::zevt_sort,
    &ZTSInIntervalSpec,
    &events::zevt_expand_predefcomp,
    &eval::zevtds_create_outputs,
    &procgroup,
    &procseason,
    &eval::zevtds_dummy_write,
    &eval::zevtds_kalmark_periods_write,
    &events::zevtds_write,
};

[[noreturn]] void procmain_with(const ProcVariant& variant, const ProcSteps& s) {
    const bool kalmarks = variant.procedure == Procedure::Kalmarks;

    s.parseinit();
    s.setcb();

    RunState state;
    std::memset(&state, 0, sizeof state);
    state.rc = 0;

    s.parse(s.grammar(variant.grammar), 0);
    s.opts(state, variant);  // ends the step itself on failure

    if (kalmarks) host::msg_ctx<msgid::kKalmarksProcessing>(host::context());

    s.input(state, variant);
    if (state.abort != 0) host::step_exit(state.rc, 0);

    // The KALMARKS store resolves KALMARK definitions itself; the VELDRANIX
    // option driver links a second store instead.
    if (kalmarks) state.repository.kind = 2;

    s.finalize_all(&state.repository, nullptr);
    if (state.sortnames != 0) s.sort(&state.repository);

    // Before the first group the axis carries only the series interval.
    SeriesAxis axis;
    std::memset(&axis, 0, sizeof axis);
    axis.first_value = MissingValue::ordinary();
    s.interval_spec(&axis.interval, &state.reader);

    s.expand_predefcomp(&state.repository, &axis, nullptr);
    if (debug_word("DEFS")) trace_definitions(state.repository);
    s.create_outputs(&state.repository, &state.reader.tid, &state.reader, state.vars);

    int64_t groups = 0;
    int64_t groups_failed = 0;
    int64_t groups_written = 0;
    for (;;) {
        state.abort = 0;
        state.failed_bytes = 0;
        if (host::host_ds_next_group(state.reader.ds.request.handle) == 0) break;
        ++groups;
        if (state.reader.by_count > 0) host::host_group_reset(0);

        // Rows kept are those of the group the group step reads now.
        state.kept_rows.complete = false;
        s.group(state, variant);
        if (state.abort != 0) ++groups_failed;
        if (state.abort != 0 || state.axis_points <= 0) continue;
        s.season(state);
        if (state.abort != 0) {
            ++groups_failed;
            continue;
        }
        ++groups_written;

        // A custom interval's axis is located by its first period's start.
        const bool custom = state.reader.tid.interval.kind == kIntCustom && !is_not_finite(state.axis_first_begin);
        axis.first_value = custom                          ? state.axis_first_begin
                           : state.axis_values != nullptr ? state.axis_values[0]
                                                          : MissingValue::ordinary();
        axis.interval.desc = state.reader.tid.interval;
        axis.id_format = static_cast<double>(state.reader.tid.format_id);
        axis.values = state.axis_values;
        axis.points = state.axis_points;

        // The writers get a private copy of the reader up to its failure name.
        ZTSInput reader_copy;
        std::memset(&reader_copy, 0, sizeof reader_copy);
        std::memcpy(static_cast<void*>(&reader_copy), &state.reader, kReaderCopyBytes);
        // Rows outside START= and END= give no values: the writers see the
        // range, and the group's last time value is that of its rows within it.
        if (state.time_id_given != 0 && (state.start_kind != 0 || state.end_kind != 0)) {
            reader_copy.start = state.start_kind != 0 ? state.start_value : MissingValue::ordinary();
            reader_copy.start_flag = state.start_kind != 0 ? 1 : 0;
            reader_copy.end = state.end_kind != 0 ? state.end_value : MissingValue::ordinary();
            reader_copy.end_flag = state.end_kind != 0 ? 1 : 0;
            reader_copy.largest = state.last_in_range;
        }

        if (debug_word("AXIS")) trace_axis(axis, state.reader);
        s.dummy_write(&state.repository, axis, &state.reader.tid, &reader_copy, &state.kept_rows);
        if (kalmarks) s.periods_write(&state.repository, axis, &state.reader.tid);
    }

    // A read that failed ends the step without its outputs: nothing is said
    // of what they would hold.
    int32_t read_failed = 0;
    if (groups == 0 && state.reader.ds.request.handle != nullptr &&
        host::host_ds_attr(state.reader.ds.request.handle, kAttrReadFailed, &read_failed) != 0)
        read_failed = 0;
    if (groups == 0 && state.repository.dummy_requested != 0 && read_failed == 0)
        host::msg_ctx_either<msgid::kKalmarksNoRowsRead, msgid::kVeldranixNoRowsRead>(kalmarks, host::context());

    // With BY groups a failed group does not fail the step; but when not
    // one group could be read, the outputs would hold no row of the input.
    const bool kept = state.reader.by_count > 0 && groups_failed > 0 && groups_written == 0 &&
                      keep_outputs_of_unread_step(state);
    if (!kept)
        for (events::EventDataSetNode* node = state.repository.defs_out; node != nullptr; node = node->next)
            s.write(&state.repository, node);

    host::step_exit(state.rc, 0);
}

[[noreturn]] void procmain(const ProcVariant& variant) { procmain_with(variant, kProcSteps); }

}  // namespace qor::front
