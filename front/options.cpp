// The option driver: turns the procedure statement's node (with what the
// ID, VAR and BY statements added to it) into the run state and the series
// reader.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "events/ds_io.h"
#include "events/ds_records.h"
#include "events/finalize.h"
#include "events/groups.h"
#include "events/members.h"
#include "events/stmt_event.h"
#include "events/stmt_kalmark.h"
#include "front/steps.h"
#include "host/calls.h"
#include "host/convert.h"
#include "host/grammar_names.h"
#include "host/messages.h"
#include "host/return_codes.h"
#include "host/text.h"
#include "interval/interval.h"
#include "series/reader.h"

namespace qor::front {

namespace {

namespace proc_slot = grammar::proc_slot;
namespace proc_flag = grammar::proc_flag;

// The PLOT flags, in the order of the run state's plot bytes.
constexpr int kPlotFlags[12] = {proc_flag::kPlot1, proc_flag::kPlot2,  proc_flag::kPlot3,  proc_flag::kPlot4,
                                proc_flag::kPlot5, proc_flag::kPlot6,  proc_flag::kPlot7,  proc_flag::kPlot8,
                                proc_flag::kPlot9, proc_flag::kPlot10, proc_flag::kPlot11, proc_flag::kPlot12};

constexpr double kOptIntCap = 100000000.0;
constexpr int32_t kDefaultNoteLimit = 25;
constexpr int32_t kMethodValue = 100;

// A pool or a record of the step could not be had: the kernel reports the
// shortage and the step ends with host::kRcShortage. `bytes` is the kernel's count of the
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
void read_bound(const OptionSlot& date, const OptionSlot& time, const OptionSlot& datetime, double& value,
                char& kind) {
    value = MissingValue::ordinary();
    kind = 0;
    if (date.present != 0) {
        value = date.number;
        kind = kStateDays;
    } else if (time.present != 0) {
        value = time.number;
        kind = kStateSeconds;
    } else if (datetime.present != 0) {
        value = datetime.number;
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
    const int32_t n = none ? host::msg_format<msgid::kOptionNoAccumulation>(st.accumulate_label.text, 256)
                           : host::msg_format<msgid::kOptionUnknownAccumulation>(st.accumulate_label.text, 256);
    st.accumulate_label.length = static_cast<int16_t>(n < 0 ? 0 : imin(n, 256));
    st.reader.ops->set_accumulate(&st.reader, st.accumulate_code);
}

// True when the variable is written as the time column or as a BY column
// of an indicator data set already: a VAR list (`_ALL_`, or one that names
// the ID) gives it no second column.
bool written_as_time_or_by(const RunState& st, int32_t number) {
    if (st.reader.tid.id_var > 0 && number == st.reader.tid.id_var) return true;
    for (int32_t i = 0; i < st.by_count && st.by_list != nullptr; ++i)
        if (number == (st.by_list[i] < 0 ? -st.by_list[i] : st.by_list[i])) return true;
    return false;
}

// The VAR records, in statement order, sorted by name under SORTNAMES;
// without the time ID and BY variables.
void read_vars(RunState& st) {
    VarInfoList& vars = st.vars;
    if (vars.count <= 0) return;
    vars.items = static_cast<VarInfo*>(
        pool_alloc(st.step_pool, static_cast<int64_t>(vars.count) * static_cast<int64_t>(sizeof(VarInfo)), kAllocList));
    const int64_t failed = host::host_mem_failed_bytes();
    if (failed != 0 || vars.items == nullptr) memory_failure(st, failed);
    int32_t kept = 0;
    for (int32_t i = 0; i < vars.count; ++i)
        if (!written_as_time_or_by(st, vars.numbers[i])) vars.items[kept++].number = vars.numbers[i];
    vars.count = kept;
    for (int32_t i = 0; i < vars.count; ++i) {
        VarInfo& v = vars.items[i];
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
    // What the column holds, by its own format (the reader shows values in
    // the interval's format).
    st.id_column_format = r.tid.format_id;
    st.id_column_holds = 0;
    const HostFormatRecord* record = nullptr;
    int32_t id = 0;
    if (desc != nullptr && r.tid.format_id != kFormatNone && desc->format_name != nullptr &&
        host::host_fmt_lookup(host::context(), desc->format_name, desc->format_name_length, 'F', &record, &id) == 0 &&
        record != nullptr) {
        if (record->category == kFormatCategoryDate) st.id_column_holds = kStateDays;
        if (record->category == kFormatCategoryDatetime) st.id_column_holds = kStateSeconds;
    }
}

// A column of dates under an interval of datetimes, or of datetimes under an
// interval of dates: its values are read as the interval counts (a day
// number as seconds, seconds as day numbers), which is almost never what
// was meant. Said once, at the step's start, with the interval to write
// instead; the messages about the group's values then show them in the
// column's own format.
void check_id_kind(RunState& st) {
    const ZTSInput& r = st.reader;
    const IntervalDesc& iv = r.tid.interval;
    const char holds = st.id_column_holds;
    if (st.time_id_given == 0 || holds == 0 || iv.kind == kIntCustom) return;
    if ((iv.state != kStateDays && iv.state != kStateSeconds) || iv.state == holds) return;
    st.id_other_kind = 1;
    st.rc = imax(st.rc, 4);

    const Text id{st.id_name.text, st.id_name.length};
    const Field8 libref{r.ds.libref};
    const Text member{r.ds.member.text, std::clamp<int16_t>(r.ds.member.length, 0, 32)};
    const char* format = host::host_fmt_name(host::context(), st.id_column_format);
    const Text format_name{format, format != nullptr ? static_cast<int64_t>(strtrimlen(format, 32)) : 0};
    const int32_t length = std::clamp<int32_t>(iv.name_length, 0, static_cast<int32_t>(sizeof iv.name) - 1);
    const Text interval{iv.name, length};
    std::string upper(iv.name, static_cast<std::size_t>(length));
    host::upcase(upper.data(), length);
    if (holds == kStateSeconds) {
        // Every interval of dates has its twin of datetimes.
        const std::string instead = "DT" + upper;
        host::msg<msgid::kIdDatetimesOnDateInterval>(id, libref, member, format_name, interval,
                                                     Text{instead.data(), static_cast<int64_t>(instead.size())});
    } else if (iv.kind < kIntDay) {
        // SECOND, MINUTE and HOUR have no twin of dates.
        host::msg<msgid::kIdDatesOnTimeOfDayInterval>(id, libref, member, format_name, interval);
    } else {
        // A date kind with the datetime prefix (DT, or T): the name without it.
        const std::size_t prefix = upper.rfind("DT", 0) == 0 ? 2 : 1;
        const std::string instead = upper.substr(prefix);
        host::msg<msgid::kIdDatesOnDatetimeInterval>(id, libref, member, format_name, interval,
                                                     Text{instead.data(), static_cast<int64_t>(instead.size())});
    }
}

// FORMAT= for the time ID; a character format is refused.
void read_format(RunState& st, const OptionSlot& slot) {
    const auto* fmt = static_cast<const SlotFormat*>(slot.items);
    if (fmt == nullptr) return;
    const char* name = host::host_fmt_name(host::context(), fmt->id);
    const auto length = static_cast<int32_t>(strtrimlen(name, 32));
    if (memidx(name, length, '$') >= 0) {
        host::msg<msgid::kCharacterIdFormat>();
        return;
    }
    TimeIdBlock& t = st.reader.tid;
    t.explicit_format = 1;
    t.format_id = fmt->id;
    t.format_width = fmt->width;
    t.format_width2 = fmt->width;
    copy_name(name, length, t.format_name);
}

// Where the statement that gave START= (or END=) in one of its three
// forms begins.
StatementWhere bound_where(const StatementNode* node, int32_t date, int32_t time, int32_t datetime) {
    if (node->slots == nullptr) return StatementWhere{};
    for (int32_t s : {date, time, datetime})
        if (node->slots[s].present != 0) return slot_where(node, s);
    return StatementWhere{};
}

// START= and END= against the interval of the time ID.
void check_range(RunState& st, const StatementNode* node) {
    const TimeIdBlock& t = st.reader.tid;
    const char s = t.interval.state;
    if (st.start_kind != 0 && st.start_kind != s) {
        if (st.start_kind == kStateSeconds) host::msg<msgid::kStartIsTimeOnDateInterval>();
        else host::msg<msgid::kStartIsDateOnTimeInterval>();
        st.rc = imax(st.rc, host::kRcStatementError);
        host::step_exit(st.rc, 0);
    }
    if (st.end_kind != 0 && st.end_kind != s) {
        if (st.end_kind == kStateSeconds) host::msg<msgid::kEndIsTimeOnDateInterval>();
        else host::msg<msgid::kEndIsDateOnTimeInterval>();
        st.rc = imax(st.rc, host::kRcStatementError);
        host::step_exit(st.rc, 0);
    }
    if (is_not_finite(st.start_value) || is_not_finite(st.end_value)) return;
    const Formatted start{t.format_id, st.start_value};
    const Formatted end{t.format_id, st.end_value};
    if (st.start_value > st.end_value) {
        host::msg<msgid::kStartAfterEnd>(start, end);
        // The interval's format may show both alike (JAN2023 twice): the
        // note that follows gives them in full.
        const char* full = s == kStateSeconds ? "DATETIME" : s == kStateDays ? "DATE" : nullptr;
        int32_t full_id = 0;
        if (full != nullptr &&
            host::host_fmt_lookup(host::context(), full, static_cast<int32_t>(std::strlen(full)), 'F', nullptr,
                                  &full_id) == 0)
            host::msg<msgid::kStartEndInFull>(Formatted{full_id, st.start_value}, Formatted{full_id, st.end_value});
        const StatementWhere s_at = bound_where(node, proc_slot::kStartDate, proc_slot::kStartTime, proc_slot::kStartDatetime);
        const StatementWhere e_at = bound_where(node, proc_slot::kEndDate, proc_slot::kEndTime, proc_slot::kEndDatetime);
        if (s_at.line > 0 && s_at.statement == e_at.statement)
            host::msg<msgid::kStartEndGivenIn>(int64_t{s_at.statement}, int64_t{s_at.line}, int64_t{s_at.column});
        else if (s_at.line > 0 && e_at.line > 0)
            host::msg<msgid::kStartEndGivenAt>(int64_t{s_at.statement}, int64_t{s_at.line}, int64_t{s_at.column},
                                               int64_t{e_at.statement}, int64_t{e_at.line}, int64_t{e_at.column});
        st.rc = imax(st.rc, host::kRcStatementError);
        host::step_exit(st.rc, 0);
    }
    // The count can pass 32 bits (seconds over decades): kept in 64.
    const double n = zintck2(&t.interval, st.start_value, st.end_value);
    if (is_not_finite(n)) return;  // nothing to count; the group reader reports the range
    const int64_t periods = trunc_i64(n);
    if (periods == 0) host::msg<msgid::kRangeOnePeriod>(start, end);
    else host::msg<msgid::kRangePeriods>(periods < INT64_MAX ? periods + 1 : periods, start, end);
}

// The flags of the procedure statement.
void read_flags(RunState& st, const StatementNode* node, bool kalmarks) {
    st.nooutall = flag(node, proc_flag::kNoOutAll);
    st.sortnames = flag(node, proc_flag::kSortNames);
    if (kalmarks) st.flag4 = flag(node, proc_flag::kFlag4);
    st.debug = flag(node, proc_flag::kDebug);
    st.debugd = flag(node, proc_flag::kDebugD);
    st.debugx = flag(node, proc_flag::kDebugX);
    st.not_sorted = flag(node, proc_flag::kNotSorted);
    st.reader.tid.unsorted_ok = st.not_sorted;
    st.plot_all = flag(node, proc_flag::kPlotAll);
    for (int i = 0; i < 12; ++i) st.plot[i] = flag(node, kPlotFlags[i]);
}

// DATA=, with the VAR, BY and ID lists the input binds.
void read_input(RunState& st, OptionSlot* slots) {
    ZTSInput& r = st.reader;
    void* handle = slots[proc_slot::kData].present != 0 ? slots[proc_slot::kData].pointer : nullptr;
    if (slots[proc_slot::kData].present == 0) {
        host::msg<msgid::kNoInputDataSet>();
        st.rc = imax(st.rc, host::kRcFatalOption);
    }
    ztsdsinit(&r.ds, handle);
    host::host_ds_set_by(handle, 1, &slots[proc_slot::kVar], 2, &slots[proc_slot::kBy], &slots[proc_slot::kId]);

    if (slots[proc_slot::kVar].present != 0 && slots[proc_slot::kVar].items != nullptr) {
        st.vars.count = slots[proc_slot::kVar].count;
        st.vars.numbers = static_cast<int32_t*>(slots[proc_slot::kVar].items);
    }

    if (slots[proc_slot::kId].present != 0) read_id(st, slots[proc_slot::kId]);
}

// INTERVAL=, ALIGN= and SEASONALITY=.
void read_interval(RunState& st, const OptionSlot* slots) {
    ZTSInput& r = st.reader;
    // Interval: INTERVAL=, else OBS. The reader takes the interval's
    // default format after the variable's own.
    IntervalDesc interval{};
    if (slots[proc_slot::kInterval].present != 0 && slots[proc_slot::kInterval].pointer != nullptr)
        std::memcpy(&interval, slots[proc_slot::kInterval].pointer, sizeof interval);
    else
        zintparse("OBS", 3, &interval);
    r.ops->set_interval(&r, &interval);
    if (r.tid.interval.state == kStateSeconds) r.tid.datetime = 1;

    st.alignment = slots[proc_slot::kAlign].present != 0 ? slots[proc_slot::kAlign].letter : 'B';
    r.tid.align = st.alignment;

    if (slots[proc_slot::kSeasonality].present != 0 && slots[proc_slot::kSeasonality].number != 0.0) {
        st.seasonality = trunc_i32(slots[proc_slot::kSeasonality].number);
    } else {
        IntervalDesc season{};
        int32_t length = 0;
        st.seasonality = zintseas(&r.tid.interval, 0.0, &season, &length) == 0 ? length : 0;
    }
    r.ops->set_seasonality(&r, st.seasonality);
}

// LEAD=, BACK=, MAXERROR= and STARTSUM=.
void read_counts(RunState& st, const StatementNode* node, const OptionSlot* slots) {
    procoptint_named(&slots[proc_slot::kLead], 0, 1, &st.lead, "LEAD", node);
    st.back = slots[proc_slot::kBack].present != 0 ? trunc_i32(slots[proc_slot::kBack].number) : 0;

    // MAXERROR= is at least 0; a value past 32 bits is as good as no limit.
    st.note_limit =
        slots[proc_slot::kMaxError].present != 0 ? trunc_i32(slots[proc_slot::kMaxError].number) : kDefaultNoteLimit;
    st.repository.note_limit = st.note_limit;

    if (slots[proc_slot::kStartSum].present != 0) st.start_sum = trunc_i32(slots[proc_slot::kStartSum].number);
    else st.start_sum = st.lead != 0 ? 1 : 0;
    if (st.start_sum > st.lead) {
        host::msg<msgid::kStartSumAboveLead>(static_cast<int64_t>(st.start_sum), static_cast<int64_t>(st.lead));
        if (st.lead == 0) host::msg<msgid::kStartSumWithoutLead>();
        st.start_sum = 1;
        st.rc = imax(st.rc, 4);
    }
}

// SETMISSING=.
void read_missing(RunState& st, const OptionSlot* slots) {
    ZTSInput& r = st.reader;
    if (slots[proc_slot::kSetMissing].present != 0) {
        r.missing_method = trunc_i32(slots[proc_slot::kSetMissing].number);
        r.missing_given = 1;
    } else {
        r.missing_method = 0;
    }
    if (slots[proc_slot::kSetMissingValue].present != 0) {
        r.missing_method = kMethodValue;
        r.missing_value = slots[proc_slot::kSetMissingValue].number;
        r.missing_given = 1;
    } else {
        r.missing_value = MissingValue::ordinary();
    }
}

}  // namespace

int32_t procoptint(const OptionSlot* slot, int32_t default_value, int32_t flags, int32_t* result) {
    return procoptint_named(slot, default_value, flags, result, nullptr);
}

int32_t procoptint_named(const OptionSlot* slot, int32_t default_value, int32_t flags, int32_t* result,
                         const char* option, const StatementNode* node) {
    const double value = slot != nullptr && slot->present != 0 ? slot->number : static_cast<double>(default_value);
    if (value > kOptIntCap) {
        const int64_t shown = trunc_i64(value);
        // The message gives the value only: a note names the option.
        const auto name_it = [&] {
            if (option == nullptr || slot == nullptr || slot->present == 0) return;
            const Text name{option, static_cast<int32_t>(std::strlen(option))};
            const int32_t index = node != nullptr ? static_cast<int32_t>(slot - node->slots) : -1;
            const StatementWhere where = node != nullptr ? slot_where(node, index) : StatementWhere{};
            // A number too long for the value shown is given as written.
            const char* written = node != nullptr ? slot_written(node, index) : nullptr;
            if (where.line > 0 && written != nullptr && std::to_string(shown) != written)
                host::msg<msgid::kOptionValueWrittenAt>(name, int64_t{where.statement}, int64_t{where.line},
                                                        int64_t{where.column},
                                                        Text{written, static_cast<int64_t>(std::strlen(written))});
            else if (where.line > 0)
                host::msg<msgid::kOptionValueIsOfAt>(name, int64_t{where.statement}, int64_t{where.line},
                                                     int64_t{where.column});
            else
                host::msg<msgid::kOptionValueIsOf>(name);
        };
        if ((flags & 1) != 0) {
            host::msg<msgid::kOptionValueTooLarge>(shown, static_cast<int64_t>(kOptIntCap));
            name_it();
            host::step_exit(host::kRcFatalOption, 0);
        }
        host::msg<msgid::kOptionValueCapped>(shown, static_cast<int64_t>(kOptIntCap));
        name_it();
        *result = static_cast<int32_t>(kOptIntCap);
        return -1;
    }
    *result = trunc_i32(value);
    return 0;
}

namespace {

// KALMARKDATA OUT= of a VELDRANIX step registers a data set that no writer
// of the procedure takes (its KALMARK definitions are not the step's
// definitions): each such statement is named, so that the output does not
// vanish unsaid.
void warn_kalmark_outputs(const events::EventRepository& kalmarks) {
    const events::EventDataSetNode* node = kalmarks.defs_out;
    for (const StatementNode* n = events::first_statement(); n != nullptr && node != nullptr; n = n->next) {
        if (!events::statement_is(n, "KALMARKDA") || !node_flag(n, grammar::data_flag::kHasOut)) continue;
        const StatementWhere at = slot_where(n, grammar::data_slot::kOut);
        host::msg<msgid::kKalmarkDataOutIgnored>(int64_t{at.statement}, int64_t{at.line}, int64_t{at.column},
                                                 events::ds_name(node));
        // One warning: the kernel adds none of its own for a data set
        // without columns.
        int32_t unused = 0;
        host::host_ds_attr(node->part.request.handle, kAttrSetNotWritten, &unused);
        node = node->next;
    }
}

}  // namespace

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
    static OptionSlot empty_slots[proc_slot::kLast + 1]{};
    const StatementNode* node = pr != nullptr && pr->first != nullptr ? pr->first : &empty_node;
    OptionSlot* slots = node->slots != nullptr ? node->slots : empty_slots;

    read_flags(st, node, kalmarks);
    read_input(st, slots);
    read_interval(st, slots);
    check_id_kind(st);
    read_counts(st, node, slots);
    read_accumulate(st, slots[proc_slot::kAccumulate]);
    read_missing(st, slots);

    read_bound(slots[proc_slot::kStartDate], slots[proc_slot::kStartTime], slots[proc_slot::kStartDatetime],
               st.start_value, st.start_kind);
    read_bound(slots[proc_slot::kEndDate], slots[proc_slot::kEndTime], slots[proc_slot::kEndDatetime], st.end_value,
               st.end_kind);

    if (slots[proc_slot::kFormat].present != 0) read_format(st, slots[proc_slot::kFormat]);

    if (slots[proc_slot::kBy].present != 0) {
        st.by_count = slots[proc_slot::kBy].count;
        st.by_list = static_cast<int32_t*>(slots[proc_slot::kBy].items);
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
        warn_kalmark_outputs(st.kalmark_repository);
        st.repository.linked = &st.kalmark_repository;
        events::zevt_stmt_event(&st.repository, nullptr);
    }

    if (st.time_id_given != 0) check_range(st, node);

    st.print_default = st.print_select[0] == 0 && st.print_select[1] == 0 ? 1 : 0;
    st.no_plot = memall(0, st.plot, sizeof st.plot) != 0 ? 1 : 0;

    if (st.rc > 4) host::step_exit(st.rc, 0);
}

}  // namespace qor::front
