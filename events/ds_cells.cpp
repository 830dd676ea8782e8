/*
 * Converts the numeric columns of a definitions data set that the data set holds as text, or as
 * the other time kind, into the values the row expects. Binding runs per column and records each
 * case in a per-node DsCells record that node_cells takes from the pool on first need. The text
 * buffers come from the pool too. ds_cells_read then runs after every record and fixes the row in
 * place. A node whose binding noted nothing has no record, and its rows pass unchanged.
 */
#include "events/ds_cells.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "events/ds_records.h"
#include "events/services.h"
#include "host/calls.h"
#include "host/cells.h"
#include "host/civil.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/text.h"

namespace qor::events {

// What a node's numeric columns need after each read.
struct DsCells {
    // A numeric column bound to a text buffer of its own instead of the row's double;
    // ds_cells_read parses the buffer into the double after each record.
    struct TextCell {
        int32_t column;    // DsColumn
        int32_t width;     // of the text
        char* text;        // the cell as the data set holds it
    };
    // One slot per column; text_count grows by one for each numeric column found to be held as
    // text.
    TextCell text[kDsColumnCount];
    int32_t text_count;
    // The value kind of each bound numeric column as the data set holds it.
    cells::Kind held[kDsColumnCount];
    // _NAME_ is a numeric column (a column of empty cells, as data-frame
    // tools write one, is taken as numeric): its missing values are rows
    // without a name.
    bool name_numeric;
};

namespace {

// The kind a definitions column's values are: days, seconds or numbers.
cells::Kind wanted_kind(int32_t column) {
    // Only the four time columns want days or seconds; every other numeric column wants a plain
    // number.
    switch (column) {
        case kColStartDate:
        case kColEndDate: return cells::Kind::Date;
        case kColStartDt:
        case kColEndDt: return cells::Kind::Datetime;
        default: return cells::Kind::Number;
    }
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The value kind of a numeric column by its format's name: the date and
// datetime formats the data sets carry.
cells::Kind held_kind(const HostVarDesc* desc) {
    // With no description or no format name, the column is taken as plain numbers, so no
    // conversion is noted.
    if (desc == nullptr || desc->format_name == nullptr || desc->format_name_length <= 0) return cells::Kind::Number;
    // The format name is cut to 32 characters and upper-cased so the comparisons below ignore
    // case.
    char upper[kDsTextWidth];
    const int32_t n = imin(desc->format_name_length, kDsTextWidth);
    std::memcpy(upper, desc->format_name, static_cast<std::size_t>(n));
    host::upcase(upper, n);
    std::string_view name(upper, static_cast<std::size_t>(n));
    // Drops the trailing width, decimals and dot of a format, so "DATE9." compares as "DATE" and
    // "DATETIME20." as "DATETIME".
    while (!name.empty() && (name.back() == ' ' || name.back() == '.' || (name.back() >= '0' && name.back() <= '9')))
        name.remove_suffix(1);
    // Any format beginning with DT counts as a datetime; the date names below match only exactly.
    if (name == "DATETIME" || starts_with(name, "DT")) return cells::Kind::Datetime;
    if (name == "TIME") return cells::Kind::Time;
    for (std::string_view date : {"DATE", "WEEKDATX", "WEEKV", "MONYY", "YYQC", "YEAR"})
        if (name == date) return cells::Kind::Date;
    return cells::Kind::Number;
}

// Valid only for numeric columns, whose offset in kDsColumns is that of a double.
double* number_field(EventDataRow* row, int32_t column) { return reinterpret_cast<double*>(ds_field(row, column)); }

const char* kind_word(cells::Kind kind) {
    switch (kind) {
        case cells::Kind::Date: return "date";
        case cells::Kind::Datetime: return "datetime";
        default: return "number";
    }
}

Text column_name(int32_t column) {
    const char* name = kDsColumns[column].name;
    return Text{name, static_cast<int64_t>(std::strlen(name))};
}

// A datetime's day; with notes, a time of day other than midnight is said.
double day_of(double seconds, const EventDataSetNode* node, int32_t column, int64_t row_number, bool notes,
              std::string_view shown) {
    // floor takes a negative datetime to the earlier day: one second before day 0 gives day -1,
    // not 0.
    const double day = std::floor(seconds / static_cast<double>(civil::kSecondsPerDay));
    // A note is given only when the value is not exactly midnight of that day.
    if (notes && day * static_cast<double>(civil::kSecondsPerDay) != seconds)
        host::msg_ctx<msgid::kDsCellDayOfDatetime>(host::context(), row_number, ds_name(node), column_name(column),
                                                    Text{shown.data(), static_cast<int64_t>(shown.size())});
    return day;
}

// A datetime as YYYY-MM-DDThh:mm:ss (whole seconds), for notes.
std::string_view datetime_text(double seconds, char* buffer, std::size_t size) {
    // Whole seconds are split into day and time of day, so the time of day stays in [0, one day)
    // for negative values too.
    const double whole = std::floor(seconds);
    const double day = std::floor(whole / static_cast<double>(civil::kSecondsPerDay));
    // Values too large for the civil conversion, and NaN (which fails the comparison), give empty
    // text instead of a date.
    if (!(std::fabs(day) < 1e8)) return {};
    const auto d = static_cast<int64_t>(day);
    const auto tod = static_cast<int64_t>(whole - day * static_cast<double>(civil::kSecondsPerDay));
    const auto c = civil::civil_from_days(d);
    const auto tod_seconds = static_cast<int>(tod);
    const int n = std::snprintf(buffer, size, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(c.year),
                                static_cast<int>(c.month), static_cast<int>(c.day), tod_seconds / 3600,
                                tod_seconds / 60 % 60, tod_seconds % 60);
    // snprintf returns the length it wanted to write, so a truncated result is clamped to the
    // buffer less its terminator; a failure gives empty text.
    return n > 0 ? std::string_view(buffer, static_cast<std::size_t>(imin(n, static_cast<int32_t>(size) - 1))) : std::string_view{};
}

}  // namespace

namespace {

DsCells& node_cells(EventDataSetNode* node, MemPool* pool) {
    if (node->cells == nullptr) {
        node->cells = static_cast<DsCells*>(alloc(pool, sizeof(DsCells), kAllocRecord));
        require(node->cells);
    }
    return *node->cells;
}

// A numeric column's missing value as a text field receives it: "." or
// "._" or ".A" to ".Z".
bool missing_text(const char* text, int32_t width) {
    // After trimming, only one or two characters starting with '.' qualify: ".", "._" and ".A" to
    // ".Z"; ".a" and ".." do not.
    const auto n = static_cast<int32_t>(strtrimlen(text, static_cast<uint64_t>(width)));
    if (n < 1 || n > 2 || text[0] != '.') return false;
    return n == 1 || text[1] == '_' || (text[1] >= 'A' && text[1] <= 'Z');
}

}  // namespace

void ds_cells_bind_name(EventDataSetNode* node, EventDataRow* row, void* cursor, int32_t number, MemPool* pool) {
    // _NAME_ is always bound as 32 characters of text, even when the data set holds it as numbers;
    // its kind is checked afterwards.
    host::host_ds_bind_var(cursor, number, 0, ds_field(row, kColName), kDsTextWidth, 8, 0, 0);
    HostVarDesc* desc = nullptr;
    // If the column cannot be described, nothing is noted and the name is read as ordinary text.
    if (host::host_var_info(node->part.request.handle, number, &desc) != 0 || desc == nullptr) return;
    // The low byte of the type gives the variable kind.
    if ((desc->type & 0xFF) == kVarCharacter) return;
    node_cells(node, pool).name_numeric = true;
}

void ds_cells_bind(EventDataSetNode* node, EventDataRow* row, void* cursor, int32_t column, int32_t number,
                   MemPool* pool) {
    const DsColumnInfo& info = kDsColumns[column];
    HostVarDesc* desc = nullptr;
    // Only numeric columns are described; text columns, and numeric columns that cannot be
    // described, bind straight into the row.
    const bool described = info.numeric && host::host_var_info(node->part.request.handle, number, &desc) == 0;
    if (!described) {
        host::host_ds_bind_var(cursor, number, info.numeric ? kVarNumeric : kVarCharacter, ds_field(row, column), info.width,
                               8, 0, 0);
        return;
    }
    DsCells& cells = node_cells(node, pool);
    if ((desc->type & 0xFF) == kVarCharacter) {
        // The cell is bound as the text it is and read after each record.
        const int32_t width = imax(desc->length, 1);
        char* text = static_cast<char*>(alloc(pool, width, kAllocRecord));
        require(text);
        host::host_ds_bind_var(cursor, number, kVarCharacter, text, width, 8, 0, 0);
        cells.text[cells.text_count++] = DsCells::TextCell{column, width, text};
        // Held kind Number keeps the time conversion in ds_cells_read off this column; its text is
        // parsed into the wanted kind directly.
        cells.held[column] = cells::Kind::Number;
        return;
    }
    // Decides whether ds_cells_read converts a time column between days and seconds.
    cells.held[column] = held_kind(desc);
    host::host_ds_bind_var(cursor, number, kVarNumeric, ds_field(row, column), info.width, 8, 0, 0);
}

bool ds_cells_read(const EventDataSetNode* node, EventDataRow* row, int64_t row_number, bool notes) {
    const DsCells* cells = node->cells;
    // No record means binding noted no text cell, no numeric _NAME_ and no time column to convert.
    if (cells == nullptr) return true;
    // A missing value of a numeric _NAME_ arrives as "." or ".A"-like text; blanking it makes the
    // row one without a name.
    if (cells->name_numeric && missing_text(row->name.text, kDsTextWidth))
        std::memset(row->name.text, ' ', kDsTextWidth);
    // Time columns of the other kind.
    for (int32_t column : {kColStartDate, kColEndDate, kColStartDt, kColEndDt}) {
        double* v = number_field(row, column);
        // Missing values stay missing; only finite values are converted.
        if (is_not_finite(*v)) continue;
        const cells::Kind wanted = wanted_kind(column);
        const cells::Kind held = cells->held[column];
        // A datetime in a date column becomes its day: 90000 seconds gives day 1, with a note for
        // the 3600 seconds dropped.
        if (wanted == cells::Kind::Date && held == cells::Kind::Datetime) {
            char shown[40];
            *v = day_of(*v, node, column, row_number, notes, datetime_text(*v, shown, sizeof shown));
        } else if (wanted == cells::Kind::Datetime && held == cells::Kind::Date) {
            *v *= static_cast<double>(civil::kSecondsPerDay);
        }
    }
    // Text cells of numeric columns.
    bool good = true;
    for (int32_t i = 0; i < cells->text_count; ++i) {
        const DsCells::TextCell& cell = cells->text[i];
        // The cell is trimmed at both ends, leading tabs included, before it is parsed.
        const auto length = static_cast<std::size_t>(strtrimlen(cell.text, static_cast<uint64_t>(cell.width)));
        std::string_view text(cell.text, length);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        const cells::Kind wanted = wanted_kind(cell.column);
        // Starts missing, so a cell that does not read leaves the row's value missing.
        double value = missing_value();
        bool read = cells::read_cell(text, wanted, value);
        // A date column also accepts an ISO datetime text and takes its day.
        if (!read && wanted == cells::Kind::Date && cells::parse_iso_datetime(text, value)) {
            value = day_of(value, node, cell.column, row_number, notes, text);
            read = true;
        }
        if (read) {
            *number_field(row, cell.column) = value;
            continue;
        }
        *number_field(row, cell.column) = missing_value();
        // Only the first bad cell of a row is noted, but every later cell is still read and set.
        if (good && notes) {
            char shown[64];
            const int32_t n = strshown(text.data(), static_cast<int64_t>(text.size()), shown, static_cast<int32_t>(sizeof shown));
            host::msg_ctx<msgid::kDsCellNotRead>(host::context(), row_number, ds_name(node), column_name(cell.column),
                                                 Text{shown, static_cast<int64_t>(n)},
                                                 CName{kind_word(wanted)});
        }
        good = false;
    }
    return good;
}

}  // namespace qor::events
