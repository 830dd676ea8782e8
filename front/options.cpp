// The option driver: turns the procedure statement's node (with what the
// ID, VAR and BY statements added to it) into the run state and the series
// reader.
#include <cstring>

#include "events/store.h"
#include "front/steps.h"
#include "host/calls.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/text.h"
#include "interval/interval.h"
#include "series/reader.h"

namespace qor::front {

namespace {

// Option slots of the procedure statement.
enum : int {
    kSlotBy = 0,
    kSlotData = 1,
    kSlotVar = 2,
    kSlotId = 3,
    kSlotInterval = 4,
    kSlotAlign = 5,
    kSlotSeasonality = 6,
    kSlotLead = 7,
    kSlotStartSum = 8,
    kSlotAccumulate = 9,
    kSlotSetMissing = 10,
    kSlotSetMissingValue = 15,
    kSlotStartDate = 18,
    kSlotStartTime = 19,
    kSlotStartDatetime = 20,
    kSlotEndDate = 21,
    kSlotEndTime = 22,
    kSlotEndDatetime = 23,
    kSlotBack = 24,
    kSlotMaxError = 25,
    kSlotFormat = 46,
};

// Flag bits of the procedure statement.
enum : int {
    kFlagNoOutAll = 1,
    kFlagSortNames = 2,
    kFlagNotSorted = 3,
    kFlag4 = 4,
    kFlagDebug = 19,
    kFlagDebugD = 20,
    kFlagDebugX = 21,
    kFlagPlotAll = 30,
};
constexpr int kPlotFlags[12] = {31, 32, 33, 34, 35, 40, 41, 42, 43, 50, 51, 52};

constexpr double kOptIntCap = 100000000.0;
constexpr int32_t kRcFatalOption = 2000;
constexpr int32_t kRcConflict = 3000;
constexpr int32_t kDefaultNoteLimit = 25;
constexpr int32_t kMethodSkip = 11;
constexpr int32_t kMethodValue = 100;

// A pool or a record of the step could not be had: the kernel reports the
// shortage and the step ends with 1016. `bytes` is the kernel's count of the
// failed request when the caller has already asked for it (asking clears it).
[[noreturn]] void memory_failure(RunState& st, int64_t bytes = -1) {
    st.failed_bytes += bytes >= 0 ? bytes : host::host_mem_failed_bytes();
    host::host_mem_report_shortage(st.failed_bytes);
    st.rc = imax(st.rc, host::kRcShortage);
    host::step_exit(st.rc, 0);
}

uint8_t flag(const StatementNode* node, int bit) { return node_flag(node, bit) ? 1 : 0; }

void copy_name(const char* text, int32_t length, Name32& out) {
    if (text == nullptr || length < 0) length = 0;
    strpadcpy(text, length, out.text, 32);
    out.length = static_cast<int16_t>(imin(length, 32));
}

void copy_label(const char* text, int32_t length, Label256& out) {
    if (text == nullptr || length < 0) length = 0;
    strpadcpy(text, length, out.text, 256);
    out.length = static_cast<int16_t>(imin(length, 256));
}

// START= or END= from its three slots: a date literal, else a time or a
// datetime literal.
void read_bound(const OptionSlot* slots, int date_slot, double& value, char& kind) {
    value = MissingValue::ordinary();
    kind = 0;
    if (slots[date_slot].present != 0) {
        value = slots[date_slot].number;
        kind = kStateDays;
    } else if (slots[date_slot + 1].present != 0) {
        value = slots[date_slot + 1].number;
        kind = kStateSeconds;
    } else if (slots[date_slot + 2].present != 0) {
        value = slots[date_slot + 2].number;
        kind = kStateSeconds;
    }
}

// ACCUMULATE: keyword and label in the run state, the code to the reader.
void read_accumulate(RunState& st, const OptionSlot& slot) {
    if (slot.present != 0) {
        st.accumulate_code = trunc_i32(slot.number);
        st.accumulate_given = 1;
    } else {
        st.accumulate_code = 0;
    }
    const bool none = st.accumulate_code == 0;
    const char* keyword = none ? "NONE" : "UNKNOWN";
    copy_name(keyword, static_cast<int32_t>(std::strlen(keyword)), st.accumulate_keyword);
    std::memset(st.accumulate_label.text, ' ', sizeof st.accumulate_label.text);
    const int32_t n = none ? host::msg_format<743, 1300>(st.accumulate_label.text, 256)
                           : host::msg_format<743, 1350>(st.accumulate_label.text, 256);
    st.accumulate_label.length = static_cast<int16_t>(n < 0 ? 0 : imin(n, 256));
    st.reader.ops->set_accumulate(&st.reader, st.accumulate_code);
}

// The VAR records, in statement order, sorted by name under SORTNAMES.
void read_vars(RunState& st) {
    VarInfoList& vars = st.vars;
    if (vars.count <= 0) return;
    vars.items = static_cast<VarInfo*>(
        pool_alloc(st.step_pool, static_cast<int64_t>(vars.count) * static_cast<int64_t>(sizeof(VarInfo)), kAllocList));
    const int64_t failed = host::host_mem_failed_bytes();
    if (failed != 0 || vars.items == nullptr) memory_failure(st, failed);
    for (int32_t i = 0; i < vars.count; ++i) {
        VarInfo& v = vars.items[i];
        v.number = vars.numbers[i];
        HostVarDesc* desc = nullptr;
        host::host_var_info(st.reader.ds.request.handle, v.number, &desc);
        Name32 name{};
        Label256 label{};
        copy_name(desc != nullptr ? desc->name : nullptr, desc != nullptr ? desc->name_length : 0, name);
        copy_label(desc != nullptr ? desc->label : nullptr, desc != nullptr ? desc->label_length : 0, label);
        v.name_length = name.length;
        std::memcpy(v.name, name.text, sizeof v.name);
        v.label_length = label.length;
        std::memcpy(v.label, label.text, sizeof v.label);
    }
    if (st.sortnames == 0 || vars.count < 2) return;
    for (int32_t i = 0; i + 1 < vars.count; ++i)
        for (int32_t j = i + 1; j < vars.count; ++j) {
            VarInfo& a = vars.items[i];
            VarInfo& b = vars.items[j];
            if (strpadcasecmp(a.name, a.name_length, b.name, b.name_length, nullptr) > 0) {
                const VarInfo t = a;
                a = b;
                b = t;
            }
        }
}

// The ID variable: its number, name, label and format identifier.
void read_id(RunState& st, const OptionSlot& slot) {
    ZTSInput& r = st.reader;
    const auto* numbers = static_cast<const int32_t*>(slot.items);
    if (numbers == nullptr || slot.count < 1) return;
    r.tid.id_var = numbers[0];
    st.time_id_given = 1;
    r.tid.id_kind = 1;
    HostVarDesc* desc = nullptr;
    host::host_var_info(r.ds.request.handle, r.tid.id_var, &desc);
    copy_name(desc != nullptr ? desc->name : nullptr, desc != nullptr ? desc->name_length : 0, st.id_name);
    copy_label(desc != nullptr ? desc->label : nullptr, desc != nullptr ? desc->label_length : 0, st.id_label);
    r.tid.id_name = st.id_name;
    r.tid.id_label = st.id_label;
    r.tid.format_id = kFormatNone;
    if (desc != nullptr && (desc->format_name_length > 0 || desc->format_width > 0)) {
        if (host::host_var_resolve_formats(host::context(), r.ds.request.handle, 70, numbers, 1) == 0)
            r.tid.format_id = desc->format_id;
    }
}

// FORMAT= for the time ID; a character format is refused.
void read_format(RunState& st, const OptionSlot& slot) {
    const auto* fmt = static_cast<const SlotFormat*>(slot.items);
    if (fmt == nullptr) return;
    const char* name = host::host_fmt_name(host::context(), fmt->id);
    const auto length = static_cast<int32_t>(strtrimlen(name, 32));
    if (memidx(name, length, '$') >= 0) {
        host::msg<743, 3091>();
        return;
    }
    TimeIdBlock& t = st.reader.tid;
    t.explicit_format = 1;
    t.format_id = fmt->id;
    t.format_width = fmt->width;
    t.format_width2 = fmt->width;
    copy_name(name, length, t.format_name);
}

// START= and END= against the interval of the time ID.
void check_range(RunState& st) {
    const TimeIdBlock& t = st.reader.tid;
    const char s = t.interval.state;
    if (st.start_kind != 0 && st.start_kind != s) {
        if (st.start_kind == kStateSeconds) host::msg<743, 3020>();
        else host::msg<743, 3021>();
        st.rc = imax(st.rc, kRcConflict);
        host::step_exit(st.rc, 0);
    }
    if (st.end_kind != 0 && st.end_kind != s) {
        if (st.end_kind == kStateSeconds) host::msg<743, 3022>();
        else host::msg<743, 3023>();
        st.rc = imax(st.rc, kRcConflict);
        host::step_exit(st.rc, 0);
    }
    if (MissingValue::is(st.start_value) || MissingValue::is(st.end_value)) return;
    const Formatted start{t.format_id, st.start_value};
    const Formatted end{t.format_id, st.end_value};
    if (st.start_value > st.end_value) {
        host::msg<743, 3024>(start, end);
        st.rc = imax(st.rc, kRcConflict);
        host::step_exit(st.rc, 0);
    }
    // The count can pass 32 bits (seconds over decades): kept in 64.
    const double n = zintck2(&t.interval, st.start_value, st.end_value);
    if (MissingValue::is(n)) return;  // nothing to count; the group reader reports the range
    const int64_t periods = trunc_i64(n);
    host::msg<743, 3025>(periods < INT64_MAX ? periods + 1 : periods, start, end);
}

}  // namespace

int32_t procoptint(const OptionSlot* slot, int32_t default_value, int32_t flags, int32_t* result) {
    const double value = slot != nullptr && slot->present != 0 ? slot->number : static_cast<double>(default_value);
    if (value > kOptIntCap) {
        const int64_t shown = trunc_i64(value);
        if ((flags & 1) != 0) {
            host::msg<773, 102>(shown, static_cast<int64_t>(kOptIntCap));
            host::step_exit(kRcFatalOption, 0);
        }
        host::msg<773, 101>(shown, static_cast<int64_t>(kOptIntCap));
        *result = static_cast<int32_t>(kOptIntCap);
        return -1;
    }
    *result = trunc_i32(value);
    return 0;
}

void procopts(RunState& st, const ProcVariant& variant) {
    const bool kalmarks = variant.procedure == Procedure::Kalmarks;
    const ParseResults* pr = host::parse_results();
    if (pr != nullptr && pr->callback_rc != 0) host::step_exit(pr->callback_rc, 0);

    st.step_pool = host::host_pool_new(0, 1024, 6);
    st.reader_pool = st.step_pool != nullptr ? host::host_pool_new(0, 1024, 6) : nullptr;
    if (st.step_pool == nullptr || st.reader_pool == nullptr) memory_failure(st);

    ZTSInput& r = st.reader;
    ZTSInSetAllocator(&r, st.reader_pool);
    ZTSInCreate(&r, nullptr, 0, nullptr);
    if (r.ops == nullptr) memory_failure(st);  // the operation table could not be allocated

    // A step without a parse has nothing to read: every option takes its
    // default.
    static StatementNode empty_node{};
    static OptionSlot empty_slots[kSlotFormat + 1]{};
    const StatementNode* node = pr != nullptr && pr->first != nullptr ? pr->first : &empty_node;
    OptionSlot* slots = node->slots != nullptr ? node->slots : empty_slots;

    st.nooutall = flag(node, kFlagNoOutAll);
    st.sortnames = flag(node, kFlagSortNames);
    if (kalmarks) st.flag4 = flag(node, kFlag4);
    st.debug = flag(node, kFlagDebug);
    st.debugd = flag(node, kFlagDebugD);
    st.debugx = flag(node, kFlagDebugX);
    st.not_sorted = flag(node, kFlagNotSorted);
    r.tid.unsorted_ok = st.not_sorted;
    st.plot_all = flag(node, kFlagPlotAll);
    for (int i = 0; i < 12; ++i) st.plot[i] = flag(node, kPlotFlags[i]);

    // Input data set and its attributes.
    void* handle = slots[kSlotData].present != 0 ? slots[kSlotData].pointer : nullptr;
    if (slots[kSlotData].present == 0) {
        host::msg<743, 2>();
        st.rc = imax(st.rc, kRcFatalOption);
    }
    ztsdsinit(&r.ds, handle);
    host::host_ds_set_by(handle, 1, &slots[kSlotVar], 2, &slots[kSlotBy], &slots[kSlotId]);

    if (slots[kSlotVar].present != 0 && slots[kSlotVar].items != nullptr) {
        st.vars.count = slots[kSlotVar].count;
        st.vars.numbers = static_cast<int32_t*>(slots[kSlotVar].items);
    }

    if (slots[kSlotId].present != 0) read_id(st, slots[kSlotId]);

    // Interval: INTERVAL=, else OBS. The reader takes the interval's
    // default format after the variable's own.
    IntervalDesc interval{};
    if (slots[kSlotInterval].present != 0 && slots[kSlotInterval].pointer != nullptr)
        std::memcpy(&interval, slots[kSlotInterval].pointer, sizeof interval);
    else
        zintparse("OBS", 3, &interval);
    r.ops->set_interval(&r, &interval);
    if (r.tid.interval.state == kStateSeconds) r.tid.datetime = 1;

    st.alignment = slots[kSlotAlign].present != 0 ? slots[kSlotAlign].letter : 'B';
    r.tid.align = st.alignment;

    if (slots[kSlotSeasonality].present != 0 && slots[kSlotSeasonality].number != 0.0) {
        st.seasonality = trunc_i32(slots[kSlotSeasonality].number);
    } else {
        IntervalDesc season{};
        int32_t length = 0;
        st.seasonality = zintseas(&r.tid.interval, 0.0, &season, &length) == 0 ? length : 0;
    }
    r.ops->set_seasonality(&r, st.seasonality);

    procoptint(&slots[kSlotLead], 0, 1, &st.lead);
    st.back = slots[kSlotBack].present != 0 ? trunc_i32(slots[kSlotBack].number) : 0;

    // MAXERROR= is at least 0; a value past 32 bits is as good as no limit.
    st.note_limit = slots[kSlotMaxError].present != 0 ? trunc_i32(slots[kSlotMaxError].number) : kDefaultNoteLimit;
    st.repository.note_limit = st.note_limit;

    if (slots[kSlotStartSum].present != 0) st.start_sum = trunc_i32(slots[kSlotStartSum].number);
    else st.start_sum = st.lead != 0 ? 1 : 0;
    if (st.start_sum > st.lead) {
        host::msg<743, 3017>(static_cast<int64_t>(st.start_sum), static_cast<int64_t>(st.lead));
        st.start_sum = 1;
        st.rc = imax(st.rc, 4);
    }

    read_accumulate(st, slots[kSlotAccumulate]);

    if (slots[kSlotSetMissing].present != 0) {
        r.missing_method = trunc_i32(slots[kSlotSetMissing].number);
        r.missing_given = 1;
    } else {
        r.missing_method = 0;
    }
    if (slots[kSlotSetMissingValue].present != 0) {
        r.missing_method = kMethodValue;
        r.missing_value = slots[kSlotSetMissingValue].number;
        r.missing_given = 1;
    } else {
        r.missing_value = MissingValue::ordinary();
    }

    read_bound(slots, kSlotStartDate, st.start_value, st.start_kind);
    read_bound(slots, kSlotEndDate, st.end_value, st.end_kind);

    if (slots[kSlotFormat].present != 0) read_format(st, slots[kSlotFormat]);

    if (slots[kSlotBy].present != 0) {
        st.by_count = slots[kSlotBy].count;
        st.by_list = static_cast<int32_t*>(slots[kSlotBy].items);
    }
    r.by_count = st.by_count;
    r.by_vars = st.by_list;

    if (kalmarks && st.plot_all != 0) std::memset(st.plot, 1, sizeof st.plot);

    read_vars(st);

    if (kalmarks) {
        st.repository.kind = 2;
        events::zevt_stmt_kalmark(&st.repository, nullptr);
        events::zevt_stmt_event(&st.repository, nullptr);
    } else {
        events::zevt_stmt_kalmark(&st.kalmark_repository, nullptr);
        st.repository.kalmark = &st.kalmark_repository;
        events::zevt_stmt_event(&st.repository, nullptr);
    }

    if (st.time_id_given != 0) check_range(st);

    st.print_default = st.print_select[0] == 0 && st.print_select[1] == 0 ? 1 : 0;
    st.no_plot = memall(0, st.plot, sizeof st.plot) != 0 ? 1 : 0;

    if (st.rc > 4) host::step_exit(st.rc, 0);
}

}  // namespace qor::front
