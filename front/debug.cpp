/*
 * Writes the front end's debug log lines. trace_definitions describes each event definition of a
 * store, and of its linked store first, one line per definition; trace_axis gives one line per
 * axis with its first and last values. debug_word decides whether a trace is wanted. The helpers
 * turn codes into names from fixed tables and render timing values by their kind, falling back to
 * plain numbers.
 */
#include "front/debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/calls.h"
#include "host/civil.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::front {

namespace {

// A time value shown with the axis's ID format.
std::string shown(double value, double format_id) {
    char buffer[256];
    // The buffer is blanked first so that anything the formatter does not write stays blank and is
    // cut off by the trim below.
    std::memset(buffer, ' ', sizeof buffer);
    host::host_fmt_put(value, 0, static_cast<int32_t>(format_id), buffer);
    std::string text(buffer, static_cast<std::size_t>(strtrimlen(buffer, sizeof buffer)));
    // When the text is all blanks, find_first_not_of gives npos, and min turns it into size(), so
    // the result is an empty string rather than an out-of-range substr.
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

const char* const kClassNames[] = {"NONE", "SIMPLE", "2", "COMB", "PREDEF", "COMPLEX", "PREDEFCOMP", "KALMARK"};
const char* const kShapeNames[] = {"0", "POINT", "LS", "RAMP", "TR", "TC", "LINEAR", "QUAD", "CUBIC", "INVERSE", "LOG"};
const char* const kRuleNames[] = {"0", "ADD", "MAX", "MIN", "MINNZ", "MINMAG", "MULT", "AND", "OR"};
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// An index outside the table, for example shape 11 against the 11 entries of kShapeNames, is shown
// as its number "11".
template <std::size_t N>
std::string named(const char* const (&names)[N], int64_t i) {
    if (i >= 0 && i < static_cast<int64_t>(N)) return names[i];
    return std::to_string(i);
}

// Exactly length characters are taken, whatever they hold; a negative length gives an empty
// string.
std::string padded(const char* text, int64_t length) {
    return std::string(text, static_cast<std::size_t>(std::max<int64_t>(0, length)));
}

// Appends every part to the line.
template <typename... P>
void add(std::string& line, const P&... parts) {
    (line.append(parts), ...);
}

std::string date_text(int64_t day) {
    const civil::Ymd d = civil::civil_from_days(day);
    char out[32];
    // The result is the day with two digits, the month's name and a four-digit year, so day 5 of
    // month 3 of 2021 gives "05MAR2021".
    std::snprintf(out, sizeof out, "%02d%s%04lld", d.day, kMonths[d.month - 1], static_cast<long long>(d.year));
    return out;
}

// A timing value as its kind writes it: a date, a datetime, a time of day,
// an observation number.
std::string timing_text(double value, int32_t kind) {
    // Only NaN fails value == value, so a NaN prints as ".".
    if (!(value == value)) return ".";
    const int64_t whole = trunc_i64(value);
    char out[48];
    switch (kind) {
        case 8:
            if (civil::valid_date(whole)) return date_text(whole);
            break;
        case 9:
        case 10: {
            if (whole < civil::kMinDatetime || whole >= civil::kMaxDatetimeExcl) break;
            // floor_div keeps rest in the range from zero up to a day even for times before the
            // epoch; a rest of 3725 seconds gives 01:02:05.
            const int64_t day = civil::floor_div(whole, civil::kSecondsPerDay);
            const int64_t rest = whole - day * civil::kSecondsPerDay;
            std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", static_cast<long long>(rest / 3600),
                          static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
            // Kind 9 shows only the time of day; kind 10 puts the date before it, joined by ":".
            if (kind == 9) return out;
            std::string text = date_text(day);
            add(text, ":", out);
            return text;
        }
        default: break;
    }
    // This covers every other kind and any value that failed its kind's range check, printed with
    // up to 15 significant digits.
    std::snprintf(out, sizeof out, "%.15g", value);
    return out;
}

std::string interval_text(const IntervalDesc& d) {
    return d.kind == 0 ? std::string("none") : padded(d.name, d.name_length);
}

std::string duration_text(int32_t count) { return count == 0 ? std::string("ALL") : std::to_string(count - 1); }

std::string describe(const events::EventDef& d) {
    std::string line = padded(d.name, d.name_length);
    add(line, " ", named(kClassNames, d.cls));
    if (d.value_count > 0 && d.values != nullptr) {
        line.append(" timing");
        // Without group sizes the values are one group.
        const int32_t groups = d.group_sizes != nullptr ? d.group_count : 1;
        int32_t k = 0;
        // The limit on k stops the loop when the group sizes add up to more values than
        // value_count.
        for (int32_t g = 0; g < groups && k < d.value_count; ++g) {
            const int32_t size = d.group_sizes != nullptr ? d.group_sizes[g] : d.value_count;
            line.append(g == 0 ? " " : ", ");
            // A group of one value is written bare; other groups are put in parentheses.
            if (size != 1) line.append("(");
            for (int32_t i = 0; i < size && k < d.value_count; ++i, ++k) {
                const int32_t kind = d.type_words != nullptr ? trunc_i32(d.type_words[k] / events::kTypeWordScale) : 0;
                if (i > 0) line.append(" ");
                line.append(timing_text(d.values[k], kind));
            }
            if (size != 1) line.append(")");
        }
    }
    if (d.key_count > 0 && d.keys != nullptr && d.key_codes != nullptr) {
        line.append(" keys");
        for (int32_t i = 0; i < d.key_count; ++i)
            add(line, " ", padded(d.keys[i].name, d.keys[i].length), "=", std::to_string(d.key_codes[i]));
    }
    if (d.members != nullptr) {
        line.append(" members");
        for (const events::EventMember* m = d.members; m != nullptr; m = m->next) add(line, " ", padded(m->name, m->length));
    }
    // Definitions made after finalising (the members of a resolved group)
    // have no effective values.
    const events::EventShapeParams& e = d.eff;
    if (e.shape != 0)
        add(line, "; ", named(kShapeNames, e.shape), " value=", timing_text(e.value, 4), " before=",
            duration_text(e.before), " after=", duration_text(e.after));
    // The "; " separator is added here only when no shape part has already opened this section.
    if (e.rule != 0) add(line, e.shape != 0 ? " rule=" : "; rule=", named(kRuleNames, e.rule));
    if (e.shift != 0) add(line, " shift=", std::to_string(e.shift));
    if (d.given.pulse_given != 0) add(line, " pulse=", interval_text(d.given.pulse));
    if (d.given.period_given != 0) add(line, " period=", interval_text(d.given.period));
    if (d.locale_length > 0) add(line, " locale=", padded(d.locale, d.locale_length));
    if (d.label_set != 0 && d.label != nullptr) add(line, " label=\"", padded(d.label, d.label_length), "\"");
    return line;
}

void trace_store(const events::EventRepository& r, const char* title) {
    std::string head = title;
    add(head, ": ", std::to_string(r.count), " definitions, ", std::to_string(r.indicators), " with a column");
    if (r.dsopt_locale_given != 0) {
        add(head, ", KALMARKDSOPT LOCALE=", padded(r.dsopt_locale, r.dsopt_locale_length));
        if (r.dsopt_locale_only != 0) head.append(" (ONLY)");
    }
    host::log_printf("DEFS: %s%n", head.c_str());
    for (const events::EventDef* d = r.first; d != nullptr; d = d->next)
        host::log_printf("DEFS:   %s%n", describe(*d).c_str());
}

}  // namespace

void trace_definitions(const events::EventRepository& repository) {
    // The linked store is printed before this one, and only when it holds definitions.
    if (repository.linked != nullptr && repository.linked->count > 0) trace_store(*repository.linked, "KALMARK store");
    trace_store(repository, "store");
}

bool debug_word(const char* word) {
    char work[256];
    const char* text = host::host_opt_get("DEBUG", work);
    if (text == nullptr) return false;
    std::string upper(text);
    // The setting is upper-cased before the search, so word only matches if it is given in upper
    // case.
    host::upcase(upper.data(), static_cast<int64_t>(upper.size()));
    return upper.find(word) != std::string::npos;
}

void trace_axis(const SeriesAxis& axis, const ZTSInput& reader) {
    // An empty axis writes no line.
    if (axis.points <= 0 || axis.values == nullptr) return;
    const std::string first = shown(axis.values[0], axis.id_format);
    const std::string last = shown(axis.values[axis.points - 1], axis.id_format);
    host::log_printf("AXIS: %ld points from %s to %s (%i rows)%n", static_cast<int64_t>(axis.points), first.c_str(),
                     last.c_str(), reader.rows);
}

}  // namespace qor::front
