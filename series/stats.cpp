/*
 * Turns ACCUMULATE codes into keywords and catalog labels, renders a format descriptor as name,
 * width and decimals, summarizes a series of doubles and checks values against a magnitude bound.
 * The keyword table and the label formatters are both indexed by the code, so their orders must
 * agree. ztssummary makes one pass that gathers counts, sums, squares, extremes and runs of coded
 * missing values, then derives the mean and standard deviation. The array check stops at the first
 * value that the single check flags.
 */
#include "series/stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/messages.h"

namespace qor {

namespace {


constexpr const char* kAccKeywords[] = {"NONE", "TOTAL", "AVERAGE", "FIRST", "LAST", "MINIMUM", "MAXIMUM",
                                        "MEDIAN", "STD", "USS", "CSS", "NOBS", "N", "NMISS"};
constexpr uint32_t kAccCodes = sizeof kAccKeywords / sizeof kAccKeywords[0];

// The label texts are catalog entries, one per keyword above; one formatter
// per entry keeps the entries checked at compile time.
using LabelFn = int32_t (*)(char*, int32_t);
template <MsgId Id>
int32_t format_label(char* buffer, int32_t size) {
    return host::msg_format<Id>(buffer, size);
}
// Entry i formats the label of kAccKeywords[i]. ztsaccname indexes both arrays by the same code,
// so an entry out of order would pair a keyword with another keyword's label.
constexpr std::array<LabelFn, kAccCodes> kLabels = {
    &format_label<msgid::kAccumulateNone>,      &format_label<msgid::kAccumulateTotal>,
    &format_label<msgid::kAccumulateAverage>,   &format_label<msgid::kAccumulateFirst>,
    &format_label<msgid::kAccumulateLast>,      &format_label<msgid::kAccumulateMinimum>,
    &format_label<msgid::kAccumulateMaximum>,   &format_label<msgid::kAccumulateMedian>,
    &format_label<msgid::kAccumulateStdDev>,    &format_label<msgid::kAccumulateUss>,
    &format_label<msgid::kAccumulateCss>,       &format_label<msgid::kAccumulateN>,
    &format_label<msgid::kAccumulateNonMissing>, &format_label<msgid::kAccumulateNMissing>,
};

}  // namespace

// The label is blank-filled first, so characters past the formatted length stay spaces. The
// formatter's count is clamped to 0..field size before it becomes the length. A code of 14 or more
// gives the keyword UNKNOWN, the unknown label and -1.
int32_t ztsaccname(uint32_t code, TsName* keyword, TsLabel* label) {
    const bool known = code < kAccCodes;
    const char* word = known ? kAccKeywords[code] : "UNKNOWN";
    if (keyword != nullptr) series::set_text(*keyword, word, static_cast<int32_t>(std::strlen(word)));
    if (label != nullptr) {
        std::memset(label->text, ' ', sizeof label->text);
        const int32_t size = static_cast<int32_t>(sizeof label->text);
        const int32_t n =
            known ? kLabels[code](label->text, size) : host::msg_format<msgid::kAccumulateUnknown>(label->text, size);
        label->length = static_cast<int16_t>(std::clamp(n, 0, size));
    }
    return known ? 0 : -1;
}

// The name counts up to 32 characters, with trailing blanks dropped, and a null name counts as
// empty. A zero width or zero decimals leaves that part out: name COMMA with width 10 and decimals
// 2 gives COMMA10.2, with width 10 only COMMA10., with decimals 2 only COMMA.2, and with neither
// COMMA.
void ztsfmtname(const SlotFormat* format, TsFormatText* text) {
    text->length = 0;
    std::memset(text->text, ' ', sizeof text->text);
    const char* name = host::host_fmt_name(host::context(), format->id);
    int32_t len = 0;
    if (name != nullptr) {
        while (len < 32 && name[len] != '\0') ++len;
        while (len > 0 && name[len - 1] == ' ') --len;
    }
    const Text n{name != nullptr ? name : "", len};
    const int w = format->width;
    const int d = format->decimals;
    // Formatted into a buffer of its own, then cut to the field: a 32-character
    // name with a width and decimals can need more than the field holds.
    char buffer[64];
    int32_t written;
    if (w != 0 && d != 0) written = host::snprintf(buffer, sizeof buffer, "%*s%i.%i", n, w, d);
    else if (w != 0) written = host::snprintf(buffer, sizeof buffer, "%*s%i.", n, w);
    else if (d != 0) written = host::snprintf(buffer, sizeof buffer, "%*s.%i", n, d);
    else written = host::snprintf(buffer, sizeof buffer, "%*s.", n);
    // A negative count gives empty text, and a cut result keeps at most 63 characters.
    series::set_text(*text, buffer, std::clamp<int32_t>(written, 0, static_cast<int32_t>(sizeof buffer) - 1));
}

void ztssummary(const double* values, int32_t count, SeriesSummary* out) {
    out->count = count;
    int32_t nonmissing = count > 0 ? count : 0;
    int32_t shortest = count;
    int32_t longest = 0;
    double sum = 0.0, squares = 0.0;
    double lo = 0.0, hi = 0.0;
    bool any = false;
    // run counts the current run of missing values: the first missing value leaves it at 1, each
    // following one adds 1, and a number or the end of the array closes it. For ., ., 3, ., 5 the
    // runs are 2 and 1, so shortest is 1 and longest is 2.
    int32_t run = 1;
    bool previous_missing = false;
    for (int32_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (is_coded_missing(v)) {
            --nonmissing;
            if (previous_missing) ++run;
            previous_missing = true;
            continue;
        }
        if (previous_missing) {
            shortest = std::min(shortest, run);
            longest = std::max(longest, run);
            run = 1;
        }
        previous_missing = false;
        sum += v;
        squares += v * v;
        if (!any || v < lo) lo = v;
        if (!any || v > hi) hi = v;
        any = true;
    }
    const double dot = missing_value();
    if (!any) {
        out->nonmissing = 0;
        out->missing = count > 0 ? count : 0;
        out->shortest_run = count;
        out->longest_run = count;
        out->minimum = out->maximum = out->mean = out->std = out->sum = dot;
        return;
    }
    if (previous_missing) {
        shortest = std::min(shortest, run);
        longest = std::max(longest, run);
    }
    // Here some value is a number, so shortest still equal to count means no run closed; both runs
    // are then reported as 0.
    if (shortest == count) shortest = longest = 0;
    out->nonmissing = nonmissing;
    out->missing = count - nonmissing;
    out->shortest_run = shortest;
    out->longest_run = longest;
    out->minimum = lo;
    out->maximum = hi;
    out->sum = sum;
    const double n = nonmissing;
    out->mean = sum / n;
    if (nonmissing < 2) {
        out->std = dot;
    } else {
        // One-pass variance (squares - sum^2/n) / (n - 1): for 1, 2, 3 it is (14 - 12) / 2 = 1.
        // Rounding can make it negative, and that gives 0.
        const double v = (squares - sum * sum / n) / (n - 1.0);
        out->std = v > 0.0 ? std::sqrt(v) : 0.0;
    }
}

int32_t zts_bound_check(double value, double bound, int32_t* counter) {
    // A non-finite value returns 1 before the bound is compared and never moves the counter.
    if (is_not_finite(value)) return 1;
    if (std::fabs(value) > bound) {
        if (counter != nullptr) ++*counter;
        return -1;
    }
    return 0;
}

int32_t zts_bound_check_array(const double* values, int32_t count, double bound, int32_t* counter) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = zts_bound_check(values[i], bound, counter);
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace qor
