// Writing definitions data sets: the columns (CONDENSE, LIST, KALMARK
// mode) and the rows of every definition.
#include <array>
#include <cstring>

#include "events/ds_format.h"
#include "events/ds_io.h"
#include "events/ds_records.h"
#include "events/ds_timing.h"
#include "events/places.h"
#include "events/services.h"
#include "host/calls.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/text.h"
#include "host/vocabulary.h"

namespace qor::events {

namespace {

// Message set holding the column labels, the holiday names and labels, and the default data set
// label.
inline constexpr int32_t kMsgSet = 883;
// Message number of the label given to a data set that has none.
inline constexpr int32_t kDefaultDsLabel = 300;
// Holiday names are messages 20 to 44 of kMsgSet, both ends included, which makes 25 holidays.
inline constexpr int32_t kFirstHoliday = 20;
inline constexpr int32_t kLastHoliday = 44;
// Buffer size for an interval's name from zintname.
inline constexpr int32_t kIntervalNameWidth = 32;

using DropFlags = std::array<bool, kDsColumnCount>;

// Classes whose rows list member names in the keyname column instead of keys and timing values.
bool comb_like(int32_t cls) { return cls == kClassComb || cls == kClassComplex || cls == kClassPredefComp; }

// The kind code of a type word, compared with the kTiming family codes: the word divided by
// kTypeWordScale, then truncated.
int32_t kind_of_word(double word) { return trunc_i32(word / kTypeWordScale); }

// Clears the flags of the columns some definition needs.
void keep_needed(const EventRepository* repository, bool kalmark_mode, DropFlags& drop) {
    // A column is kept as soon as one definition needs it; nothing here sets a flag back to
    // dropped.
    for (const EventDef* d = repository->first; d != nullptr; d = d->next) {
        const EventShapeParams& e = d->eff;
        const EventGivenOptions& g = d->given;
        const bool plain = !comb_like(d->cls);
        if (g.locale_given) drop[kColLocale] = false;
        if (d->cls != kClassSimple) drop[kColClass] = false;
        if (d->key_count > 0 || d->cls == kClassPredef || comb_like(d->cls)) drop[kColKeyname] = false;
        // at walks type_words group by group. Each value's kind keeps its start column. A group of
        // two or more keeps the end and interval columns of its first word's kind, since it may
        // become one range row.
        int32_t at = 0;
        for (int32_t gi = 0; gi < d->group_count; ++gi) {
            const int32_t size = d->group_sizes[gi];
            for (int32_t k = 0; k < size; ++k) {
                switch (kind_of_word(d->type_words[at + k])) {
                    case kTimingDate: drop[kColStartDate] = false; break;
                    case kTimingDatetime: drop[kColStartDt] = false; break;
                    case kTimingObs: drop[kColStartObs] = false; break;
                    default: break;
                }
            }
            if (size >= 2) {
                switch (kind_of_word(d->type_words[at])) {
                    case kTimingDate: drop[kColEndDate] = drop[kColDateInterval] = false; break;
                    case kTimingDatetime: drop[kColEndDt] = drop[kColDtInterval] = false; break;
                    case kTimingObs: drop[kColEndObs] = drop[kColObsInterval] = false; break;
                    default: break;
                }
            }
            at += size;
        }
        // Only shapes from kShapeLs to kShapeLog keep the type column.
        if (e.shape >= static_cast<uint32_t>(kShapeLs) && e.shape <= static_cast<uint32_t>(kShapeLog)) drop[kColType] = false;
        // Option columns are kept only when a plain definition differs from the default: value 1,
        // durations 1, growth slopes (decay after for TC), shift 0 and tcparm 0.5. The !(x == 1.0)
        // form also keeps the column for a NaN value.
        if (plain && !(e.value == 1.0)) drop[kColValue] = false;
        if (g.pulse_given && e.pulse.kind != kIntNone) drop[kColPulse] = false;
        if (plain && e.before != 1) drop[kColDurBefore] = false;
        if (plain && e.after != 1) drop[kColDurAfter] = false;
        if (plain && e.before_slope != kSlopeGrowth) drop[kColSlopeBefore] = false;
        const int32_t after_default = e.shape == static_cast<uint32_t>(kShapeTc) ? kSlopeDecay : kSlopeGrowth;
        if (plain && e.after_slope != after_default) drop[kColSlopeAfter] = false;
        if (plain && e.shift != 0) drop[kColShift] = false;
        if (plain && !(e.tcparm == 0.5)) drop[kColTcparm] = false;
        // In KALMARK mode the rule column is dropped only when every definition is a KALMARK with
        // rule OR. Otherwise a rule other than ADD keeps it, except for COMPLEX and predefined
        // combinations.
        if (kalmark_mode) {
            if (e.rule != kRuleOr || d->cls != kClassKalmark) drop[kColRule] = false;
        } else if (d->cls != kClassComplex && d->cls != kClassPredefComp && e.rule != kRuleAdd) {
            drop[kColRule] = false;
        }
        if (g.period_given && e.period.kind != kIntNone) drop[kColPeriod] = false;
        if (g.label_given) drop[kColLabel] = false;
    }
}

// Starts with no column dropped; CONDENSE then drops what no definition needs.
DropFlags drop_flags(const EventRepository* repository, const EventDataSetNode* node) {
    DropFlags drop{};
    const bool kalmark_mode = node->kalmark_mode == kKalmarkMode;
    if (node->condense != 0) {
        std::array<int32_t, kDsColumnCount> condensed{};
        zevtds_condense_flags(repository, node, condensed.data());
        for (int32_t c = 0; c < kDsColumnCount; ++c) drop[c] = condensed[c] != 0;
    }
    // KALMARK mode drops the shape columns whether or not CONDENSE is set.
    if (kalmark_mode)
        for (int32_t c : {kColType, kColValue, kColSlopeBefore, kColSlopeAfter, kColTcparm}) drop[c] = true;
    return drop;
}

// Under LIST only these three columns are defined.
bool defined_under_list(int32_t column) { return column == kColLocale || column == kColName || column == kColLabel; }

void define_column(void* writer, EventRepository* repository, int32_t column) {
    const DsColumnInfo& info = kDsColumns[column];
    char name[kDsTextWidth];
    const auto name_length = static_cast<int32_t>(std::strlen(info.name));
    // The name is blank-padded to kDsTextWidth for the host.
    strpadcpy(info.name, name_length, name, kDsTextWidth);
    char label[kDsLabelWidth];
    std::memset(label, ' ', sizeof label);
    auto format = host::entry<svc::host_msg_format_ctx>();
    // The label comes from kMsgSet; a negative length is taken as 0, and the label is cut at
    // kDsLabelWidth.
    const int32_t label_length = format(host::context(), label, kDsLabelWidth, kMsgSet, info.label_number);
    HostVarDesc desc;
    host::host_var_desc_init(&desc);
    desc.type = info.numeric ? kVarNumeric : kVarCharacter;
    desc.length = info.width;
    desc.reserved40 = 0;
    desc.name = name;
    desc.name_length = static_cast<int16_t>(name_length);
    desc.label = label;
    desc.label_length = static_cast<int16_t>(imin(imax(label_length, 0), kDsLabelWidth));
    // Date columns get the DATE format with width 9; datetime columns get DATETIME with no width
    // set here.
    if (info.format == DsFormat::kDate) {
        desc.format_name = "DATE    ";
        desc.format_name_length = 8;
        desc.format_width = 9;
    } else if (info.format == DsFormat::kDatetime) {
        desc.format_name = "DATETIME";
        desc.format_name_length = 8;
    }
    // The column's buffer is the output row's field, so each write takes whatever the shared row
    // holds at that moment.
    host::host_ds_def_add(writer, &desc, 0, ds_field(ds_out_row(repository), column), info.width, 0, 0);
}

// ---------------------------------------------------------------------------
// Rows

void put_text(TsName& field, const char* word) { ds_set_text(field, word, static_cast<int32_t>(std::strlen(word))); }

// The name of an interval into a field, or "." when it has none.
void put_interval(TsName& field, bool given, const IntervalDesc& interval) {
    // The dot goes in first, so each early return leaves the dot in the field.
    ds_set_dot(field);
    if (!given || interval.kind == kIntNone) return;
    char buffer[kIntervalNameWidth];
    int32_t size = kIntervalNameWidth;
    // A failing zintname or an empty name leaves the dot.
    if (zintname(buffer, &size, &interval) != 0 || size <= 0) return;
    ds_set_text(field, buffer, imin(size, kIntervalNameWidth));
}

// Sets every timing column to missing and both interval columns to the dot; each row is filled
// starting from this blank state.
void clear_timing(EventDataRow* row) {
    const double dot = missing_value();
    row->start_date = row->end_date = row->start_dt = row->end_dt = dot;
    row->start_obs = row->end_obs = row->obs_interval = dot;
    ds_set_dot(row->date_interval);
    ds_set_dot(row->dt_interval);
}

// Fills the shape options from the effective parameters, with pulse and period only when given. It
// ends by clearing the timing, so key rows carry no values.
void put_options(EventDataRow* row, const EventDef* def) {
    const EventShapeParams& e = def->eff;
    put_text(row->type, zevtds_shape_keyword(static_cast<int32_t>(e.shape)));
    row->value = e.value;
    put_interval(row->pulse, def->given.pulse_given != 0, e.pulse);
    zevtds_dur_slope_put(row, def);
    row->shift = e.shift;
    row->tcparm = e.tcparm;
    row->rule.length = static_cast<int16_t>(zevtds_rule_name(e.rule, row->rule.text));
    put_interval(row->period, def->given.period_given != 0, e.period);
    clear_timing(row);
}

// Combination rows carry no shape options, only members.
void clear_options(EventDataRow* row) {
    const double dot = missing_value();
    for (TsName* f : {&row->type, &row->pulse, &row->period, &row->slope_before, &row->slope_after}) ds_set_dot(*f);
    row->value = row->dur_before = row->dur_after = row->shift = row->tcparm = dot;
    clear_timing(row);
}

// All writes share one output row. Fields that are not reset between rows carry over, such as a
// definition's name, locale and label.
struct Writer {
    EventRepository* repository;
    EventDataSetNode* node;
    EventDataRow* row;
    // The first nonzero write status; later failures do not replace it, and writing goes on.
    int32_t worst = 0;

    void write() {
        const int32_t st = ds_write_record(node);
        if (st != 0 && worst == 0) worst = st;
    }
};

// The start column (and value) of a kind.
void put_start(EventDataRow* row, int32_t kind, double v) {
    switch (kind) {
        case kTimingDate: row->start_date = v; break;
        case kTimingDatetime: row->start_dt = v; break;
        case kTimingObs: row->start_obs = v; break;
        default: break;
    }
}

// Fills the range columns of a group of two or more values when they read
// back as exactly these values; false when they would not.
bool put_range(Writer& w, int32_t kind, const double* values, int32_t count) {
    // Letter telling zintget2 the values' kind: days, seconds or observations.
    const char* letter = kind == kTimingDate ? "d" : kind == kTimingDatetime ? "s" : "o";
    IntervalDesc iv{};
    IntervalInfo info{};
    // Two values go to zintget2, more to zintget_array. Either must find an interval, or the group
    // is written value by value.
    const int32_t found = count == 2 ? zintget2(values[0], values[1], letter, &iv, &info)
                                     : zintget_array(values, count, &iv, &info);
    if (found != 0 || iv.kind == kIntNone) return false;
    EventDataRow* row = w.row;
    clear_timing(row);
    put_start(row, kind, values[0]);
    switch (kind) {
        case kTimingDate:
            row->end_date = values[count - 1];
            put_interval(row->date_interval, true, iv);
            // An interval that cannot be named leaves the dot, which a reader could not use.
            if (ds_is_dot(row->date_interval.text, kDsTextWidth)) return false;
            break;
        case kTimingDatetime:
            row->end_dt = values[count - 1];
            put_interval(row->dt_interval, true, iv);
            if (ds_is_dot(row->dt_interval.text, kDsTextWidth)) return false;
            break;
        default:
            // An observation group must yield an OBS interval; its multiplier becomes the step
            // column.
            if (iv.kind != kIntObs) return false;
            row->end_obs = values[count - 1];
            row->obs_interval = iv.multiplier;
            break;
    }
    // What a reader makes of the row must be the group itself.
    MemPool* pool = nullptr;
    zevt_pool_get(&pool, w.repository);
    int64_t n = 0;
    double* back = nullptr;
    int32_t back_kind = 0;
    const int32_t st = zevtds_row_timing(row, &n, &back, &back_kind, pool, nullptr, count);
    bool same = st == kTimingOk && back_kind == kind && n == count;
    for (int64_t i = 0; same && i < n; ++i) same = back[i] == values[i];
    // The read-back list goes back to the pool whether or not it matched.
    zevt_pool_free(pool, back);
    return same;
}

// The rows of one timing group: one range row when the range columns give
// the group back exactly, else one row per value.
void write_group(Writer& w, const EventDef* def, int32_t at, int32_t size) {
    // The group's kind comes from its first word.
    const int32_t kind = kind_of_word(def->type_words[at]);
    // A group with no timing kind still gives one row, with its timing cleared.
    if (kind != kTimingDate && kind != kTimingDatetime && kind != kTimingObs) {
        clear_timing(w.row);
        w.write();
        return;
    }
    if (size >= 2 && put_range(w, kind, def->values + at, size)) {
        w.write();
        return;
    }
    // Fallback: one row per value, each with that value's own kind. Clearing first removes
    // whatever a failed put_range left in the row.
    for (int32_t k = 0; k < size; ++k) {
        clear_timing(w.row);
        const int32_t value_kind = kind_of_word(def->type_words[at + k]);
        put_start(w.row, value_kind, def->values[at + k]);
        w.write();
    }
}

// The texts of the empty-definition notes.
struct EmptyWords {
    // The word alone.
    char a[kDsTextWidth];
    int32_t a_length;
    char an[kDsTextWidth];  // the word with its article
    int32_t an_length;
    // The statement word, which follows the mode only, not the class.
    char b[kDsTextWidth];
    int32_t b_length;
};

EmptyWords empty_words(int32_t cls, bool kalmark_mode) {
    EmptyWords w{};
    std::memset(w.a, ' ', sizeof w.a);
    std::memset(w.an, ' ', sizeof w.an);
    std::memset(w.b, ' ', sizeof w.b);
    // A combination is called a KALMARK only in KALMARK mode, while a KALMARK definition always
    // is.
    const bool kalmark_word = cls == kClassKalmark || (comb_like(cls) && kalmark_mode);
    w.a_length = kalmark_word ? host::msg_format_ctx<msgid::kDsWordKalmark>(host::context(), w.a, kDsTextWidth)
                              : host::msg_format_ctx<msgid::kDsWordEvent>(host::context(), w.a, kDsTextWidth);
    w.an_length = kalmark_word ? host::msg_format_ctx<msgid::kDsWordAKalmark>(host::context(), w.an, kDsTextWidth)
                               : host::msg_format_ctx<msgid::kDsWordAnEvent>(host::context(), w.an, kDsTextWidth);
    w.b_length = kalmark_mode
                     ? host::msg_format_ctx<msgid::kDsWordKalmarkStatement>(host::context(), w.b, kDsTextWidth)
                     : host::msg_format_ctx<msgid::kDsWordEventStatement>(host::context(), w.b, kDsTextWidth);
    // Lengths are kept between 0 and kDsTextWidth, whatever the formatter returned.
    w.a_length = imin(imax(w.a_length, 0), kDsTextWidth);
    w.an_length = imin(imax(w.an_length, 0), kDsTextWidth);
    w.b_length = imin(imax(w.b_length, 0), kDsTextWidth);
    return w;
}

void note_empty(const EventDef* def, bool kalmark_mode) {
    const EmptyWords w = empty_words(def->cls, kalmark_mode);
    const Text name{def->name, def->name_length};
    const Text a{w.a, w.a_length};
    const Text an{w.an, w.an_length};
    const Text b{w.b, w.b_length};
    // A definition read from a data set is mended in its row, not in a statement.
    if (def->source_node != nullptr) {
        // Both messages name the source row and its data set.
        if (comb_like(def->cls))
            host::msg_ctx<msgid::kDsEmptyCombinationFromRow>(host::context(), name, an, a, a, a, def->source_row,
                                                              ds_name(def->source_node));
        else
            host::msg_ctx<msgid::kDsEmptyFromRow>(host::context(), name, an, a, a, def->source_row,
                                                   ds_name(def->source_node));
        return;
    }
    // A statement definition gets the statement word and a note of where it was defined.
    if (comb_like(def->cls)) host::msg_ctx<msgid::kDsEmptyCombination>(host::context(), name, a, a, a, a, a, b);
    else host::msg_ctx<msgid::kDsEmptySimple>(host::context(), name, a, a, a, b);
    note_definition_place(def);
}

void write_definition(Writer& w, const EventDef* def, bool kalmark_mode) {
    EventDataRow* row = w.row;
    switch (def->cls) {
        case kClassSimple:
        case kClassKalmark: {
            // A definition with neither keys nor values writes no row, only a note.
            if (def->key_count <= 0 && def->value_count <= 0) {
                note_empty(def, kalmark_mode);
                return;
            }
            put_text(row->cls, zevtds_class_keyword(def->cls));
            put_options(row, def);
            // One row per key, with keyname set; put_options has already cleared the timing of
            // these rows.
            for (int32_t k = 0; k < def->key_count; ++k) {
                const EventKeyItem& key = def->keys[k];
                ds_set_text(row->keyname, key.name, imin(imax(key.length, 0), kNameMax));
                w.write();
            }
            // Timing rows follow with keyname set to the dot; a group of size 0 writes nothing.
            ds_set_dot(row->keyname);
            int32_t at = 0;
            for (int32_t g = 0; g < def->group_count; ++g) {
                const int32_t size = def->group_sizes[g];
                if (size > 0) write_group(w, def, at, size);
                at += size;
            }
            return;
        }
        case kClassPredef: {
            put_text(row->cls, "PREDEF");
            put_options(row, def);
            // Only the first member's name is written.
            if (def->members != nullptr) ds_set_text(row->keyname, def->members->name, def->members->length);
            else ds_set_dot(row->keyname);
            w.write();
            return;
        }
        case kClassComb:
        case kClassComplex:
        case kClassPredefComp: {
            if (def->members == nullptr) {
                note_empty(def, kalmark_mode);
                return;
            }
            // Combinations carry no options. Only COMB keeps its rule; the others get the dot.
            clear_options(row);
            put_text(row->cls, zevtds_class_keyword(def->cls));
            if (def->cls == kClassComb) row->rule.length = static_cast<int16_t>(zevtds_rule_name(def->eff.rule, row->rule.text));
            else ds_set_dot(row->rule);
            // One row per member, in list order.
            for (const EventMember* m = def->members; m != nullptr; m = m->next) {
                ds_set_text(row->keyname, m->name, imin(imax(m->length, 0), kNameMax));
                w.write();
            }
            return;
        }
        // Any other class writes no row.
        default:
            return;
    }
}

// The built-in holidays, first under LIST: every one that no KALMARK
// definition of the same name replaces.
void write_holidays(Writer& w) {
    EventDataRow* row = w.row;
    for (int32_t i = kFirstHoliday; i <= kLastHoliday; ++i) {
        const char* text = nullptr;
        int32_t length = 0;
        // Holiday messages with no text are skipped.
        if (host::host_msg_text(kMsgSet, i, &text, &length) != 0 || text == nullptr) continue;
        char name[kNameMax + 1];
        // A NUL-terminated copy of the name, for zevt_find.
        strcpyout(text, imin(imax(length, 0), kNameMax), name, -(kNameMax + 1));
        int32_t status = 0;
        const EventDef* same = zevt_find(w.repository, name, &status);
        // A KALMARK definition of the same name replaces the built-in holiday; its own row is
        // written in the definition loop.
        if (same != nullptr && same->cls == kClassKalmark) continue;
        ds_set_text(row->name, text, imin(imax(length, 0), kNameMax));
        const char* label = nullptr;
        int32_t label_length = 0;
        // The holiday's label is kHolidayLabelOffset messages past its name; the dot when missing.
        if (host::host_msg_text(kMsgSet, vocab::kHolidayLabelOffset + i, &label, &label_length) == 0 && label != nullptr)
            ds_set_text(row->label, label, label_length);
        else ds_set_text(row->label, ".", 1);
        HostLocale locale{};
        // Built-in holidays take the current locale, or the dot when none is found.
        if (host::host_locale_current(host::context(), &locale) == 0 && locale.length > 0)
            ds_set_text(row->locale, locale.name, imin(locale.length, kDsTextWidth));
        else ds_set_dot(row->locale);
        w.write();
    }
}

}  // namespace

// 1 marks a dropped column. Every column starts dropped except the name, then keep_needed keeps
// what the definitions use.
void zevtds_condense_flags(const EventRepository* repository, const EventDataSetNode* node, int32_t* flags) {
    DropFlags drop;
    drop.fill(true);
    drop[kColName] = false;
    keep_needed(repository, node->kalmark_mode == kKalmarkMode, drop);
    for (int32_t c = 0; c < kDsColumnCount; ++c) flags[c] = drop[c] ? 1 : 0;
}

void zevtds_define_all(EventRepository* repository) {
    // Only nodes with an open request get columns.
    for (EventDataSetNode* node = repository->defs_out; node != nullptr; node = node->next)
        if (node->part.request.handle != nullptr) zevtds_define_columns(repository, node);
}

void zevtds_define_columns(EventRepository* repository, EventDataSetNode* node) {
    if (repository == nullptr || node == nullptr || node->part.request.handle == nullptr) return;
    const DropFlags drop = drop_flags(repository, node);
    int32_t count = 0;
    // count is the number of columns not dropped, taken before the LIST filter below.
    for (bool d : drop) count += d ? 0 : 1;
    void* writer = nullptr;
    host::host_ds_def_begin(node->part.request.handle, count, kDsTextWidth, &writer);
    // The writer becomes the node's cursor even when null; zevtds_write then writes nothing for
    // that node.
    node->part.cursor = writer;
    after_alloc();
    if (writer == nullptr) return;
    // Makes sure the output row exists before its fields are handed to the host.
    ds_out_row(repository);
    for (int32_t c = 0; c < kDsColumnCount; ++c) {
        if (drop[static_cast<std::size_t>(c)]) continue;
        if (node->list != 0 && !defined_under_list(c)) continue;
        define_column(writer, repository, c);
    }
    // A data set without a label gets the default label from kMsgSet, set as an attribute.
    if (node->part.label.length == 0) {
        std::memset(node->part.label.text, ' ', sizeof node->part.label.text);
        auto format = host::entry<svc::host_msg_format_ctx>();
        const int32_t n = format(host::context(), node->part.label.text, kDsLabelWidth, kMsgSet, kDefaultDsLabel);
        node->part.label.length = static_cast<int16_t>(imin(imax(n, 0), kDsLabelWidth));
        host::host_ds_attr(node->part.request.handle, kAttrSetLabel, &node->part.label);
    }
    // The columns are final only after host_ds_def_end.
    host::host_ds_def_end(writer);
    after_alloc();
}

int32_t zevtds_write(EventRepository* repository, EventDataSetNode* node) {
    // Nothing is written, and the status is 0, when the node has no request or its columns were
    // never defined.
    if (repository == nullptr || node == nullptr || node->part.request.handle == nullptr) return 0;
    if (node->part.cursor == nullptr) return 0;
    Writer w{repository, node, ds_out_row(repository)};
    const bool kalmark_mode = node->kalmark_mode == kKalmarkMode;
    // Under LIST, with predefined definitions included, the built-in holidays come first.
    if (node->list != 0 && node->include_predefined != 0) write_holidays(w);
    for (const EventDef* def = repository->first; def != nullptr; def = def->next) {
        EventDataRow* row = w.row;
        // Name, locale and label are set once per definition and stay on every row it writes.
        ds_set_text(row->name, def->name, imin(imax(def->name_length, 0), kNameMax));
        if (def->given.locale_given) ds_set_text(row->locale, def->locale, imin(imax(def->locale_length, 0), kNameMax));
        else ds_set_dot(row->locale);
        if (def->given.label_given && def->label != nullptr)
            ds_set_text(row->label, def->label, imin(imax(def->label_length, 0), kLabelMax));
        else ds_set_text(row->label, ".", 1);
        // LIST writes one row per definition and nothing more.
        if (node->list != 0) {
            w.write();
            continue;
        }
        write_definition(w, def, kalmark_mode);
    }
    // The first failing write status, or 0 when every row was written.
    return w.worst;
}

}  // namespace qor::events
