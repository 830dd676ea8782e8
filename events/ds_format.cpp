/*
 * Defines the column table of the definitions data set and the conversions between its text cells
 * and codes. kDsColumns gives each DsColumn its name, label number, numeric flag, width and byte
 * offsets in EventDataRow, so a cell can be bound straight to row storage. Before a read, a row is
 * reset so every cell starts as "not given", and afterwards zevtds_row_upcase normalises it. The
 * keyword tables serve both directions: text cells become codes on input and codes become keywords
 * on output.
 */
#include "events/ds_format.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "host/calls.h"
#include "host/missing.h"
#include "host/text.h"

namespace qor::events {

namespace {

// A text column points at its field's text and length inside the row; every TsName column is 32
// characters wide.
#define QOR_TEXT(col, member, number) \
    {col, number, false, kDsTextWidth, offsetof(EventDataRow, member) + offsetof(TsName, text), \
     offsetof(EventDataRow, member) + offsetof(TsName, length), DsFormat::kNone}
// A numeric column is one 8-byte double; it has no length, so the length offset is 0.
#define QOR_NUM(col, member, number, format) \
    {col, number, true, 8, offsetof(EventDataRow, member), 0, format}

}  // namespace

// Entries must stay in DsColumn order, as the table is indexed by it; _LABEL_ is written out
// because its TsLabel field is 256 characters wide.
const DsColumnInfo kDsColumns[kDsColumnCount] = {
    QOR_TEXT("_LOCALE_", locale, 434),
    QOR_TEXT("_NAME_", name, 410),
    QOR_TEXT("_CLASS_", cls, 427),
    QOR_TEXT("_KEYNAME_", keyname, 428),
    QOR_NUM("_STARTDATE_", start_date, 411, DsFormat::kDate),
    QOR_NUM("_ENDDATE_", end_date, 412, DsFormat::kDate),
    QOR_TEXT("_DATEINTRVL_", date_interval, 413),
    QOR_NUM("_STARTDT_", start_dt, 414, DsFormat::kDatetime),
    QOR_NUM("_ENDDT_", end_dt, 415, DsFormat::kDatetime),
    QOR_TEXT("_DTINTRVL_", dt_interval, 416),
    QOR_NUM("_STARTOBS_", start_obs, 417, DsFormat::kNone),
    QOR_NUM("_ENDOBS_", end_obs, 418, DsFormat::kNone),
    QOR_NUM("_OBSINTRVL_", obs_interval, 419, DsFormat::kNone),
    QOR_TEXT("_TYPE_", type, 420),
    QOR_NUM("_VALUE_", value, 421, DsFormat::kNone),
    QOR_TEXT("_PULSE_", pulse, 422),
    QOR_NUM("_DUR_BEFORE_", dur_before, 423, DsFormat::kNone),
    QOR_NUM("_DUR_AFTER_", dur_after, 424, DsFormat::kNone),
    QOR_TEXT("_SLOPE_BEF_", slope_before, 432),
    QOR_TEXT("_SLOPE_AFT_", slope_after, 433),
    QOR_NUM("_SHIFT_", shift, 430, DsFormat::kNone),
    QOR_NUM("_TCPARM_", tcparm, 425, DsFormat::kNone),
    QOR_TEXT("_RULE_", rule, 426),
    QOR_TEXT("_PERIOD_", period, 429),
    {"_LABEL_", 431, false, kDsLabelWidth, offsetof(EventDataRow, label) + offsetof(TsLabel, text),
     offsetof(EventDataRow, label) + offsetof(TsLabel, length), DsFormat::kNone},
};

#undef QOR_TEXT
#undef QOR_NUM

namespace {

// Parallel arrays: the class word at index i has the code at the same index.
constexpr std::string_view kClassWords[] = {"COMB", "COMPLEX", "KALMARK", "PREDEF", "PREDEFCOMP", "SIMPLE"};
constexpr int32_t kClassCodes[] = {kClassComb, kClassComplex, kClassKalmark, kClassPredef, kClassPredefComp,
                                   kClassSimple};

struct Keyword {
    std::string_view word;
    int32_t code;
};
// TEMPRAMP is a second spelling of TR on input; kShapeNames writes TR for that code on output.
constexpr Keyword kShapeWords[] = {
    {"POINT", kShapePoint}, {"LS", kShapeLs},         {"RAMP", kShapeRamp},     {"TR", kShapeTr},
    {"TEMPRAMP", kShapeTr}, {"TC", kShapeTc},         {"LINEAR", kShapeLinear}, {"QUAD", kShapeQuad},
    {"CUBIC", kShapeCubic}, {"INVERSE", kShapeInverse}, {"LOG", kShapeLog},
};
// Indexed by shape code - 1 in zevtds_shape_keyword.
constexpr std::string_view kShapeNames[] = {"POINT", "LS", "RAMP", "TR", "TC", "LINEAR", "QUAD", "CUBIC", "INVERSE", "LOG"};
// A rule's code is its index + 1 in both directions: "MINNZ" reads as 4, and code 4 writes
// "MINNZ".
constexpr std::string_view kRuleNames[] = {"ADD", "MAX", "MIN", "MINNZ", "MINMAG", "MULT", "AND", "OR"};

// The trimmed cell equals the word (the whole cell, blank-padded).
bool cell_is(const char* text, int32_t length, std::string_view word) {
    // strpadcmp compares as blank-padded, so a cell "ADD" followed by blanks equals "ADD".
    return strpadcmp(text, length, word.data(), static_cast<int64_t>(word.size())) == 0;
}

int32_t trimmed(const char* text, int32_t width) {
    return static_cast<int32_t>(strtrimlen(text, static_cast<uint64_t>(width)));
}

template <typename Field>
void normalise(Field& field, bool upper) {
    // The text is left-justified in its field and the length set to the meaningful characters;
    // only those are upper-cased.
    field.length = static_cast<int16_t>(strjustlen(field.text, static_cast<int32_t>(sizeof field.text), 'l'));
    if (upper) host::upcase(field.text, field.length);
}

}  // namespace

void ds_set_text(TsName& field, const char* text, int32_t length) {
    // The length is clamped to [0, field width]; a negative length gives an all-blank field of
    // length 0.
    const int32_t n = imin(imax(length, 0), kDsTextWidth);
    strpadcpy(text, n, field.text, kDsTextWidth);
    field.length = static_cast<int16_t>(n);
}

void ds_set_text(TsLabel& field, const char* text, int32_t length) {
    const int32_t n = imin(imax(length, 0), kDsLabelWidth);
    strpadcpy(text, n, field.text, kDsLabelWidth);
    field.length = static_cast<int16_t>(n);
}

void ds_set_dot(TsName& field) { ds_set_text(field, ".", 1); }

bool ds_is_dot(const char* text, int32_t width) { return cell_is(text, trimmed(text, width), "."); }

void zevtds_row_reset(EventDataRow* row) {
    for (TsName* f : {&row->locale, &row->cls, &row->keyname, &row->date_interval, &row->dt_interval, &row->type,
                      &row->pulse, &row->period, &row->slope_before, &row->slope_after})
        ds_set_dot(*f);
    // The label uses the 256-character overload; _RULE_ gets its text only, and its length is left
    // as it was.
    ds_set_text(row->label, ".", 1);
    strpadcpy(".", 1, row->rule.text, kDsTextWidth);
    const double dot = missing_value();
    for (double* d : {&row->start_date, &row->end_date, &row->start_dt, &row->end_dt, &row->start_obs, &row->end_obs,
                      &row->obs_interval, &row->value, &row->shift, &row->tcparm})
        *d = dot;
    // Durations reset to 0, not to missing.
    row->dur_before = 0;
    row->dur_after = 0;
}

void zevtds_params_reset(EventRowOptions* options) {
    const double dot = missing_value();
    *options = EventRowOptions{dot, dot, dot, dot, dot, dot, dot, dot, dot, dot, dot};
}

void zevtds_row_upcase(EventDataRow* row) {
    normalise(row->locale, false);
    normalise(row->name, false);
    // An empty locale becomes "." (not given), while an empty _NAME_ stays empty, a row without a
    // name.
    if (row->locale.length == 0) ds_set_dot(row->locale);
    // An empty cell (what spreadsheets and data frames write for nothing)
    // is not given, as "." is.
    if (strtrimlen(row->label.text, kDsLabelWidth) == 0) ds_set_text(row->label, ".", 1);
    // _KEYNAME_ holds member names as well as key names: it keeps its case,
    // and whatever turns it into a code compares without case.
    normalise(row->keyname, false);
    if (row->keyname.length == 0) ds_set_dot(row->keyname);
    for (TsName* f : {&row->cls, &row->type, &row->slope_before, &row->slope_after, &row->rule,
                      &row->date_interval, &row->dt_interval, &row->pulse, &row->period}) {
        normalise(*f, true);
        if (f->length == 0) ds_set_dot(*f);
    }
}

int32_t zevtds_class_code(const EventDataRow* row) {
    const int32_t n = trimmed(row->cls.text, kDsTextWidth);
    for (std::size_t i = 0; i < std::size(kClassWords); ++i)
        if (cell_is(row->cls.text, n, kClassWords[i])) return kClassCodes[i];
    // A blank or "." cell is no class; any other unknown word gives -1.
    if (n == 0 || cell_is(row->cls.text, n, ".")) return kClassNone;
    return -1;
}

double zevtds_type_code(const char* text, int32_t length) {
    // A negative length is read as an empty cell.
    const int32_t n = trimmed(text, imax(length, 0));
    for (const Keyword& k : kShapeWords)
        if (cell_is(text, n, k.word)) return k.code;
    return missing_value();
}

double zevtds_rule_code(const EventDataRow* row) {
    const int32_t n = trimmed(row->rule.text, kDsTextWidth);
    for (std::size_t i = 0; i < std::size(kRuleNames); ++i)
        if (cell_is(row->rule.text, n, kRuleNames[i])) return static_cast<double>(i + 1);
    return missing_value();
}

double zevtds_slope_code(const char* text, int32_t width) {
    const int32_t n = trimmed(text, width);
    if (cell_is(text, n, "DECAY")) return kSlopeDecay;
    if (cell_is(text, n, "GROWTH")) return kSlopeGrowth;
    return missing_value();
}

int32_t zevtds_rule_name(int32_t rule, char* field) {
    strpadcpy(".", 1, field, kDsTextWidth);
    // A code outside the rule range leaves "." and returns its length 1.
    if (rule < kRuleAdd || rule > kRuleOr) return 1;
    const std::string_view w = kRuleNames[rule - 1];
    strpadcpy(w.data(), static_cast<int32_t>(w.size()), field, kDsTextWidth);
    return static_cast<int32_t>(w.size());
}

const char* zevtds_class_keyword(int32_t cls) {
    for (std::size_t i = 0; i < std::size(kClassCodes); ++i)
        if (kClassCodes[i] == cls) return kClassWords[i].data();
    return ".";
}

const char* zevtds_shape_keyword(int32_t shape) {
    return shape >= kShapePoint && shape <= kShapeLog ? kShapeNames[shape - 1].data() : ".";
}

const char* zevtds_slope_keyword(int32_t slope) {
    return slope == kSlopeDecay ? "DECAY" : slope == kSlopeGrowth ? "GROWTH" : ".";
}

namespace {

double duration_cell(int32_t count) {
    // A count of 0 (ALL) is written as the missing value .A; any other count as count - 1, so a
    // count of 1 writes 0.
    if (count == 0) return MissingValue::letter('A');
    return static_cast<double>(static_cast<int64_t>(count) - 1);
}

void put_keyword(TsName& field, const char* word) { ds_set_text(field, word, static_cast<int32_t>(std::strlen(word))); }

}  // namespace

void zevtds_dur_slope_put(EventDataRow* row, const EventDef* def) {
    row->dur_before = duration_cell(def->eff.before);
    row->dur_after = duration_cell(def->eff.after);
    put_keyword(row->slope_before, zevtds_slope_keyword(def->eff.before_slope));
    put_keyword(row->slope_after, zevtds_slope_keyword(def->eff.after_slope));
}

double zevtds_duration_read(double cell) {
    // Any missing value, .A among them, reads back as ALL, the reverse of duration_cell.
    if (is_not_finite(cell)) return kDurationAll;
    // A duration far beyond any axis is kept as the largest count the
    // definition can hold.
    if (cell >= 0) return cell < kDurationMax ? cell : kDurationMax;
    // A negative cell gives missing: the duration is not given.
    return missing_value();
}

}  // namespace qor::events
