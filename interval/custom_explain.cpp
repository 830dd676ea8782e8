// What a custom interval's table lacks to place a time ID value: the
// warning on a row without a BEGIN or END value as a table is loaded, the
// note that follows a failed indexing and names the value at fault, and
// the note on a time axis that runs past the table's last period.
#include <algorithm>
#include <string>

#include "host/calls.h"
#include "host/messages.h"
#include "host/missing.h"
#include "interval/custom.h"
#include "interval/custom_internal.h"
#include "interval/detail.h"

namespace qor {

namespace {

using custom::Period;
using custom::Rows;

// The first row with a blank cell, and its column; row 0 when none.
struct BlankCell {
    int64_t row = 0;
    const char* column = "";
};

BlankCell first_blank(const Rows& t) {
    for (int64_t r = 1; r <= t.n; ++r) {
        if (is_not_finite(t.begin[r - 1])) return {r, "BEGIN"};
        if (t.has_end() && is_not_finite(t.end[r - 1])) return {r, "END"};
    }
    return {};
}

// The cells of the rows in order (BEGIN, then END when the table has it):
// the blank cell whose neighbouring values enclose x, else row 0.
BlankCell blank_around(const Rows& t, double x) {
    const int64_t per_row = t.has_end() ? 2 : 1;
    const int64_t cells = t.n * per_row;
    const auto cell = [&](int64_t j) { return (j % per_row) == 0 ? t.begin[j / per_row] : t.end[j / per_row]; };
    double lo = custom::dot();
    for (int64_t j = 0; j < cells; ++j) {
        const double v = cell(j);
        if (!is_not_finite(v)) {
            lo = v;
            continue;
        }
        double hi = custom::dot();
        for (int64_t k = j + 1; k < cells && is_not_finite(hi); ++k) hi = cell(k);
        if ((is_not_finite(lo) || lo <= x) && (is_not_finite(hi) || x <= hi))
            return {j / per_row + 1, (j % per_row) == 0 ? "BEGIN" : "END"};
    }
    return {};
}

Text text_of(const std::string& s) { return Text{s.data(), static_cast<int64_t>(s.size())}; }

}  // namespace

namespace custom {

std::string data_set_of(IntervalSpec* spec) {
    IntervalDsEntry entry{};
    int32_t m = -1, s = -1;
    zintcus_lookup(&entry, spec, &m, &s);
    if (m < 0 || entry.member_length <= 0) return {};
    const std::string libref =
        entry.libref_length > 0
            ? std::string(entry.libref, static_cast<std::size_t>(std::min<int16_t>(entry.libref_length, 32)))
            : std::string("WORK");
    return libref + "." +
           std::string(entry.member, static_cast<std::size_t>(std::min<int16_t>(entry.member_length, 32)));
}

void explain_value(const Rows& t, double x, int64_t format_id, Text interval, Text data_set) {
    const auto shown = [&](double v) { return Formatted{format_id, v}; };
    const BlankCell blank = blank_around(t, x);
    if (blank.row > 0) {
        host::msg<msgid::kCustomValueOnBlankRow>(shown(x), blank.row, data_set, CName{blank.column}, interval);
        return;
    }
    Period p;
    const bool located = custom::locate(t, x, p);
    if (located && custom::is_letter(p.begin, kCustomBefore)) {
        // The first period begins with its first row: row 1, or the row
        // after those a shift leaves to period 0.
        for (int64_t r = t.m == 1 ? 1 : t.s + 1; r <= t.n; ++r) {
            if (is_not_finite(t.B(r))) continue;
            host::msg<msgid::kCustomValueBefore>(shown(x), shown(t.B(r)), r, data_set, interval);
            return;
        }
    }
    if (located && custom::is_letter(p.end, kCustomAfter) && t.n > 0) {
        if (!t.has_end()) {
            host::msg<msgid::kCustomValueInOpenPeriod>(shown(x), interval, t.n, data_set, shown(t.B(t.n)));
        } else {
            // A value in the rows after the last whole period of an
            // interval of several rows a period: those rows make none.
            const int64_t part = t.first_incomplete();
            if (t.m > 1 && part - 1 >= t.s + t.m && part <= t.n) {
                for (int64_t r = part; r <= t.n; ++r) {
                    if (is_not_finite(t.B(r)) || is_not_finite(t.end[r - 1]) || x < t.B(r) || x > t.end[r - 1])
                        continue;
                    const std::string rows = part == t.n ? "row " + std::to_string(part) + " makes"
                                                         : "rows " + std::to_string(part) + " to " +
                                                               std::to_string(t.n) + " make";
                    host::msg<msgid::kCustomValueInPartPeriod>(shown(x), r, data_set, interval, t.m,
                                                               shown(t.end[part - 2]), part - 1, text_of(rows),
                                                               data_set);
                    return;
                }
            }
            for (int64_t r = std::min(t.n, part - 1); r >= 1; --r) {
                if (is_not_finite(t.end[r - 1])) continue;
                host::msg<msgid::kCustomValueAfter>(shown(x), shown(t.end[r - 1]), r, data_set, interval);
                return;
            }
        }
        return;
    }
    if (!located && t.has_end()) {
        for (int64_t r = 1; r < t.n; ++r) {
            if (t.end[r - 1] < x && x < t.begin[r]) {
                host::msg<msgid::kCustomValueInHole>(shown(x), r, r + 1, data_set, interval);
                return;
            }
        }
    }
    host::msg<msgid::kCustomValueNowhere>(shown(x), interval, data_set);
}

bool explain_reach(const Rows& t, const CustomAxisReach& axis, int64_t format_id, Text interval, Text data_set) {
    // The last period the rows close: the one before the period that runs
    // on past them.
    Period last;
    if (!custom::advance(t, letter(kCustomAfter), -1, true, last) || is_not_finite(last.begin) ||
        is_not_finite(last.end))
        return false;
    Period last_at;
    Period start_at;
    if (!custom::locate(t, last.begin, last_at) || is_not_finite(last_at.number) ||
        !custom::locate(t, axis.start, start_at) || is_not_finite(start_at.number))
        return false;
    // Period numbers are whole and bounded by the rows: their difference
    // is exact in 64 bits.
    const int64_t held =
        std::clamp(static_cast<int64_t>(last_at.number - start_at.number) + 1, int64_t{0}, axis.points);
    // The axis's points are known only when the value whose period is its
    // last before LEAD= lies in a period the rows close: past them the
    // table cannot tell how many periods lie between.
    Period end_at;
    const bool counted = custom::locate(t, axis.last_value, end_at) && !is_not_finite(end_at.number) &&
                         end_at.number <= last_at.number && !is_not_finite(end_at.begin) &&
                         !is_not_finite(end_at.end);
    const auto shown = [&](double v) { return Formatted{format_id, v}; };
    const CName option{axis.last_option != nullptr ? axis.last_option : "END="};
    if (counted && axis.lead > 0)
        host::msg<msgid::kCustomAxisBeyondTable>(interval, data_set, shown(last.end), held, axis.points,
                                                 shown(axis.start), axis.lead, shown(axis.last_value), data_set);
    else if (axis.lead > 0)
        host::msg<msgid::kCustomAxisPastTableLead>(interval, data_set, shown(last.end), held, shown(axis.start),
                                                   axis.lead, shown(axis.last_value), data_set, option);
    else
        host::msg<msgid::kCustomAxisPastTable>(interval, data_set, shown(last.end), held, shown(axis.start),
                                               shown(axis.last_value), data_set, option);
    return true;
}

CustomAxisRows axis_rows(const Rows& t, double start, int64_t points) {
    CustomAxisRows out;
    Period at;
    if (points <= 0 || t.n < 1 || !custom::locate(t, start, at) || is_not_finite(at.number)) return out;
    if (at.number < 1) {
        out.fault = CustomAxisFault::kBeforeTable;
        return out;
    }
    // A table that ascends has a BEGIN and an END in every row.
    if (!t.sorted && !custom::ascending(t)) {
        // Period numbers are bounded by the rows, and points by the axis's
        // limit: the row numbers below stay far inside 64 bits.
        const int64_t k0 = static_cast<int64_t>(at.number);
        const int64_t k1 = k0 + points - 1;
        const auto first_row = [&](int64_t k) { return t.m == 1 ? k : t.m * (k - 1) + t.s + 1; };
        const auto last_row = [&](int64_t k) { return t.m == 1 ? k : t.m * k + t.s; };
        // Without END the row after a period ends it.
        const int64_t r0 = std::max<int64_t>(1, first_row(k0));
        const int64_t r1 = std::min<int64_t>(t.n, last_row(k1) + (t.has_end() ? 0 : 1));
        for (int64_t r = r0; r <= r1; ++r) {
            const char* column = is_not_finite(t.B(r))                              ? "BEGIN"
                                 : t.has_end() && is_not_finite(t.end[r - 1])      ? "END"
                                                                                    : nullptr;
            if (column == nullptr) continue;
            const int64_t k = t.m == 1 ? r : interval_detail::floor_div(r - t.s - 1, t.m) + 1;
            out.fault = CustomAxisFault::kBlankRow;
            out.row = r;
            out.column = column;
            out.point = std::clamp(k, k0, k1) - k0 + 1;
            return out;
        }
    }
    // A period that begins before the rows, past the checks above (a first
    // row without BEGIN is a blank row).
    if (is_letter(at.begin, kCustomBefore)) out.fault = CustomAxisFault::kBeforeTable;
    return out;
}

void explain_axis_rows(const Rows& t, const CustomAxisRows& rows, const CustomAxisReach& axis, int64_t format_id,
                       Text interval, Text data_set) {
    const auto shown = [&](double v) { return Formatted{format_id, v}; };
    if (rows.fault == CustomAxisFault::kBlankRow) {
        host::msg<msgid::kCustomAxisOverBlankRow>(rows.row, data_set, CName{rows.column}, rows.point,
                                                  shown(axis.start), interval, CName{rows.column});
        return;
    }
    if (rows.fault != CustomAxisFault::kBeforeTable) return;
    // The first period: its first row and where it begins.
    Period first;
    if (!custom::row(t, 1, first) || is_not_finite(first.begin)) return;
    const int64_t row = t.m == 1 ? 1 : t.s + 1;
    host::msg<msgid::kCustomAxisBeforeTable>(interval, data_set, shown(first.begin), row, shown(axis.start), data_set,
                                             CName{axis.start_option != nullptr ? axis.start_option : "START="},
                                             shown(first.begin));
}

void warn_blank_cells(const CustomIntervalTable& table, Text interval, Text data_set) {
    Rows rows;
    rows.n = table.rows < 0 ? 0 : table.rows;
    rows.begin = table.begin;
    rows.end = table.end;
    const BlankCell blank = first_blank(rows);
    if (blank.row > 0) host::msg<msgid::kCustomRowNoValue>(blank.row, data_set, interval, CName{blank.column});
}

}  // namespace custom

namespace {

// Runs op(rows, interval name, data set name) on the rows of a custom
// interval, when they can be had. A table loaded here is released however
// the call ends (a refused memory request ends the step from within a
// message).
template <typename Op>
void with_named_rows(const IntervalDesc& desc, Op op) {
    IntervalSpec spec{};
    spec.desc = desc;
    struct Release {
        IntervalSpec& spec;
        ~Release() {
            if (spec.custom != nullptr) zintcus_release(spec.custom);
        }
    } release{spec};
    Rows rows;
    custom::OwnedRows owned;
    if (!custom::rows_of(&spec, false, rows, owned)) return;
    const std::string data_set = custom::data_set_of(&spec);
    const IntervalDesc& d = spec.desc;
    op(rows, Text{d.name, std::clamp<int64_t>(d.name_length, 0, static_cast<int64_t>(sizeof d.name))},
       text_of(data_set));
}

}  // namespace

void zintcus_explain_value(const IntervalDesc& desc, const double* values, int64_t count, CustomMisplaced which,
                           int64_t format_id) {
    if (desc.kind != kIntCustom || values == nullptr || count <= 0) return;
    with_named_rows(desc, [&](const Rows& rows, Text interval, Text data_set) {
        // The first value the table does not place as the indexing found.
        for (int64_t i = 0; i < count; ++i) {
            const double x = values[i];
            if (is_not_finite(x)) continue;
            Period p;
            const bool located = custom::locate(rows, x, p) && !is_not_finite(p.number);
            const bool outside = located && (is_not_finite(p.begin) || is_not_finite(p.end));
            const bool fits = which == CustomMisplaced::kUnplaced ? !located
                              : which == CustomMisplaced::kOutside ? outside
                                                                   : !located || outside;
            if (!fits) continue;
            custom::explain_value(rows, x, format_id, interval, data_set);
            break;
        }
    });
}

void zintcus_explain_option(const IntervalDesc& desc, const char* option, double value, int64_t format_id) {
    if (desc.kind != kIntCustom || is_not_finite(value)) return;
    with_named_rows(desc, [&](const Rows& rows, Text interval, Text data_set) {
        if (!rows.has_end()) return;
        const auto shown = [&](double v) { return Formatted{format_id, v}; };
        for (int64_t r = 1; r < rows.n; ++r) {
            const double end = rows.end[r - 1], next = rows.begin[r];
            if (is_not_finite(end) || is_not_finite(next) || !(end < value && value < next)) continue;
            host::msg<msgid::kCustomOptionInHole>(shown(value), interval, shown(end), r, data_set, shown(next),
                                                  r + 1, CName{option}, shown(end), shown(next));
            return;
        }
    });
}

void zintcus_explain_reach(const IntervalDesc& desc, const CustomAxisReach& axis, int64_t format_id) {
    if (desc.kind != kIntCustom || axis.points <= 0) return;
    with_named_rows(desc, [&](const Rows& rows, Text interval, Text data_set) {
        custom::explain_reach(rows, axis, format_id, interval, data_set);
    });
}

CustomAxisRows zintcus_axis_rows(const IntervalDesc& desc, double start, int64_t points) {
    CustomAxisRows out;
    if (desc.kind != kIntCustom || points <= 0) return out;
    IntervalSpec spec{};
    spec.desc = desc;
    custom::Rows rows;
    custom::OwnedRows owned;
    if (custom::rows_of(&spec, false, rows, owned)) out = custom::axis_rows(rows, start, points);
    if (spec.custom != nullptr) zintcus_release(spec.custom);
    return out;
}

void zintcus_explain_axis_rows(const IntervalDesc& desc, const CustomAxisRows& fault, const CustomAxisReach& axis,
                               int64_t format_id) {
    if (desc.kind != kIntCustom || fault.fault == CustomAxisFault::kNone) return;
    with_named_rows(desc, [&](const Rows& rows, Text interval, Text data_set) {
        custom::explain_axis_rows(rows, fault, axis, format_id, interval, data_set);
    });
}

CustomBegunElsewhere zintcus_begun_elsewhere(const IntervalDesc& desc, double value) {
    CustomBegunElsewhere out;
    if (desc.kind != kIntCustom || is_not_finite(value)) return out;
    IntervalSpec spec{};
    spec.desc = desc;
    custom::Rows t;
    custom::OwnedRows owned;
    if (custom::rows_of(&spec, false, t, owned) && !t.sorted) {
        Period at, again;
        if (custom::locate(t, value, at) && !is_not_finite(at.number) && at.number >= 1 &&
            !is_not_finite(at.begin) && custom::locate(t, at.begin, again) && again.number != at.number) {
            // Period numbers are whole and bounded by the rows.
            const auto k = static_cast<int64_t>(at.number);
            out.row = t.m == 1 ? k : t.m * (k - 1) + t.s + 1;
            out.begin = at.begin;
            for (int64_t r = 1; r <= t.n && out.holder == 0; ++r)
                if (r != out.row && t.B(r) <= at.begin && at.begin <= t.E(r) && !is_not_finite(t.E(r)))
                    out.holder = r;
            if (out.holder == 0) out = CustomBegunElsewhere{};
        }
    }
    if (spec.custom != nullptr) zintcus_release(spec.custom);
    return out;
}

void zintcus_explain_begun_elsewhere(const IntervalDesc& desc, const char* what, double value,
                                     const CustomBegunElsewhere& at, int64_t format_id) {
    if (desc.kind != kIntCustom || at.row <= 0) return;
    with_named_rows(desc, [&](const Rows&, Text interval, Text data_set) {
        const auto shown = [&](double v) { return Formatted{format_id, v}; };
        host::msg<msgid::kCustomValueBegunElsewhere>(CName{what}, shown(value), interval, at.row, data_set,
                                                     shown(at.begin), at.holder, at.holder);
    });
}

}  // namespace qor
