// Internals of the custom-interval unit: the row and period model on a view
// of the rows (a table, or rows read directly from the data set), and the
// record reads both ways share.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dataset.h"
#include "host/missing.h"
#include "interval/custom.h"

namespace qor {
struct Text;
}

namespace qor::custom {

inline double dot() { return MissingValue::ordinary(); }
inline double letter(char c) { return MissingValue::letter(c); }
inline bool is_letter(double v, char c) { return std::bit_cast<uint64_t>(v) == MissingValue::bits_for(static_cast<unsigned char>(c)); }

// The rows of a custom interval with the multiplier and 0-based shift that
// group them into periods.
struct Rows {
    int64_t n = 0;
    const double* begin = nullptr;
    const double* end = nullptr;     // null: no END
    const double* season = nullptr;  // null: no SEASON
    int64_t m = 1;
    int64_t s = 0;
    // The rows ascend without overlap (checked when the table was loaded):
    // locate searches by halves.
    bool sorted = false;

    bool has_end() const { return end != nullptr; }
    // Row view, rows 1..n.
    double B(int64_t r) const { return begin[r - 1]; }
    double E(int64_t r) const {
        if (end != nullptr) return end[r - 1];
        if (r < n) return is_not_finite(begin[r]) ? dot() : begin[r] - 1;
        return letter(kCustomAfter);
    }
    double S(int64_t r) const { return season != nullptr ? season[r - 1] : dot(); }
    // First row of the first period the rows do not close.
    int64_t first_incomplete() const;
};

struct Period {
    double number = MissingValue::ordinary();
    double begin = MissingValue::ordinary();
    double end = MissingValue::ordinary();
    double season = MissingValue::ordinary();
};

// Period k (or .L); false when it does not exist.
bool row(const Rows& t, double k, Period& p);
// The period holding a value (or .F, .M, .L); false when none does.
bool locate(const Rows& t, double x, Period& p, bool ascending = false);
// True when every scanned row has a BEGIN and an END and each row ends before
// the next begins: locate may then search by halves.
bool ascending(const Rows& t);
// The first rows that break the order checked by `ascending`, ignoring rows
// with missing values: {r, r} for a row that ends before it begins,
// {r, r + 1} for a row that does not end before the next begins; {0, 0}
// when none does.
struct RowFault {
    int64_t first = 0;
    int64_t second = 0;
};
RowFault first_fault(const Rows& t);
// Records the order of a table as it is loaded (`loads`: the object's count
// of loads, this one included), and recalls it: a table not recorded on
// this thread since the last load by any user of the object is checked
// then and recorded.
void note_order(const CustomIntervalTable* table, uint64_t loads, bool ascending);
// Warns, as a table is loaded, of its first row without a BEGIN value (or
// an END value, when the table has END).
void warn_blank_cells(const CustomIntervalTable& table, Text interval, Text data_set);
// The note on a time ID value x that the rows do not place: before the
// first row, in the open last period, after the last END, where a row lacks
// a value, between two rows, or nowhere; x and the table's values are shown
// in the format `format_id`.
void explain_value(const Rows& t, double x, int64_t format_id, Text interval, Text data_set);
// The note on an axis that reaches past the last period the rows close;
// false (nothing said) when no period of the rows ends.
bool explain_reach(const Rows& t, const CustomAxisReach& axis, int64_t format_id, Text interval, Text data_set);
// What keeps the rows from giving each point of an axis of `points` points
// from the period of `start` a period (zintcus_axis_rows), and its note.
CustomAxisRows axis_rows(const Rows& t, double start, int64_t points);
void explain_axis_rows(const Rows& t, const CustomAxisRows& rows, const CustomAxisReach& axis, int64_t format_id,
                       Text interval, Text data_set);
// zintcus_load, giving also the extension object (null when it cannot be had).
int32_t load_table(IntervalSpec* spec, CustomIntervalTable** table, CustomIntervalExt** ext);
bool noted_ascending(const CustomIntervalTable* table, uint64_t loads);
// n periods after the value's period; `all` keeps the located period for a
// missing n.
bool advance(const Rows& t, double x, double n, bool all, Period& p);
// The same from the period `loc` a plain value was located in.
bool advance_from(const Rows& t, const Period& loc, double n, bool all, Period& p);
double seasonality(const Rows& t);
double find(const Rows& t, double x, double* row_out, double* begin_out, double* end_out);
int32_t edge(const Rows& t, int32_t selector, double* first, int64_t* first_row, int16_t* first_letter, double* last,
             int64_t* last_row, int16_t* last_letter);

// Rows read directly from a data set.
struct OwnedRows {
    std::vector<double> begin, end, season;
    bool has_end = false;
    bool has_season = false;
    Rows view(int64_t m, int64_t s) const;
};

// One record read (code 11): 0, a positive status at the end, or a
// negative status. Counts the read and makes the record current.
int32_t read_next(HostReadRequest& request);
// The columns of a period table that are held as text (a character BEGIN,
// END or SEASON): bound as their text and read into their doubles after
// each record, BEGIN and END as dates or datetimes, SEASON as a number, as
// the data-set reader reads a cell of such a column.
struct TextColumns {
    struct Cell {
        const char* column = nullptr;  // BEGIN, END or SEASON
        double* value = nullptr;
        std::vector<char> text;
    };
    Cell cells[3];
    int32_t count = 0;
    // The first cell that did not read: its row (0 while none), column,
    // text and the kind of value it should have been.
    int64_t bad_row = 0;
    const char* bad_column = nullptr;
    std::string bad_text;
    const char* bad_kind = nullptr;
    // Reads the text cells of record `row` (1 up) into their doubles; false
    // when one does not read (it is left missing, and the first such cell
    // of the table is kept).
    bool read(int64_t row);
};

// Binds the column `var` (named `column`) to `value`: a numeric column as
// its double, a character column as its text, kept in `text`. The bind's
// status.
int32_t bind_column(void* data_set, void* cursor, int32_t var, const char* column, double* value, TextColumns& text);
// Finds and binds END and SEASON when present: the column flags.
int32_t bind_optional(void* data_set, void* cursor, double* end, double* season, TextColumns& text);

// Runs op on the interval's rows: its table (loaded when needed; a failed load
// is reported once) or the data set read directly. False when neither can
// be had.
template <typename Op>
bool with_rows(IntervalSpec* spec, bool tables_only, Op op);
bool rows_of(IntervalSpec* spec, bool tables_only, Rows& rows, OwnedRows& owned);
// The same, reading through a cache's open data set when no table can be had.
bool rows_of_cache(IntervalSpec* spec, CustomIntervalReadCache* cache, Rows& rows, OwnedRows& owned);

template <typename Op>
bool with_rows(IntervalSpec* spec, bool tables_only, Op op) {
    Rows rows;
    OwnedRows owned;
    if (!rows_of(spec, tables_only, rows, owned)) return false;
    op(rows);
    return true;
}

// The interval's data set as LIB.MEMBER, from the option; empty when the
// option no longer names it.
std::string data_set_of(IntervalSpec* spec);

}  // namespace qor::custom
