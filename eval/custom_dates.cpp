// Season dates of custom intervals.
#include "eval/custom_dates.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "eval/dates.h"
#include "eval/timing.h"
#include "eval/timing_internal.h"
#include "events/codes.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/missing.h"
#include "interval/custom.h"

namespace qor::eval {

namespace {

// Moves an end of an axis span that lies off the rows of a custom interval
// onto them: the start to the first row after it, the end to the last row
// before it. False when no row lies on that side.
bool onto_rows(IntervalSpec& spec, double* value, bool start) {
    double first = 0, last = 0;
    const double where = zintcus_find(&spec, *value, nullptr, &first, &last, nullptr);
    if (detail::is_marker(where, 'H')) {
        // first and last are those of the hole.
        *value = start ? last + 1 : first - 1;
    } else if (detail::is_marker(where, 'B')) {
        // last is the day (or second) before the first row.
        if (!start) return false;
        *value = last + 1;
    } else if (detail::is_marker(where, 'A')) {
        // first is the day (or second) after the last row.
        if (start) return false;
        *value = first - 1;
    }
    return !is_not_finite(*value);
}

// The keys refused in this step (their text), each told once.
thread_local std::set<std::string> t_refused;

// A time axis of the key's own table (FY, FY2 or FY3.2 for the key FY_4)
// where a row of the key's season overlaps another: a row's place on that
// axis is found by its dates, which a row it overlaps holds too, so its
// own point cannot be told. True (with a warning once a step) when the key
// must mark nothing; the keys of seasons whose rows overlap nothing mark
// their rows.
bool own_axis_overlaps(IntervalSpec& key_spec, const IntervalDesc& axis_desc, const events::EventKeyItem& key,
                       int64_t season) {
    if (axis_desc.kind != kIntCustom) return false;
    detail::CustomSpec axis_cs(axis_desc);
    const std::string table = zintcus_data_set(&key_spec);
    if (table.empty() || table != zintcus_data_set(&axis_cs.spec)) return false;
    int64_t first = 0, second = 0;
    const auto wanted = static_cast<double>(season);
    if (zintcus_overlap(&key_spec, &first, &second, &wanted) != 0) return false;
    const int32_t length = events::zevt_namelen(key.name);
    std::string text(key.name, static_cast<std::size_t>(std::max(length, 0)));
    if (t_refused.insert(text).second) {
        const IntervalDesc& a = axis_desc;
        const Text interval{a.name, std::clamp<int64_t>(a.name_length, 0, static_cast<int64_t>(sizeof a.name))};
        host::msg<msgid::kCustomSeasonOwnAxisOverlap>(Text{text.data(), static_cast<int64_t>(text.size())},
                                                       interval, first, second,
                                                       Text{table.data(), static_cast<int64_t>(table.size())},
                                                       season);
    }
    return true;
}

}  // namespace

void custom_dates_step_begin() { t_refused.clear(); }

double* zevt_timing_cus_dates(int32_t code, const events::EventKeyItem& key, const events::EventShapeParams*,
                              const SeriesAxis& axis, int64_t* count, int32_t* kind, MemPool* pool, int32_t* status) {
    *status = 0;
    *count = 0;
    *kind = 0;
    if (pool == nullptr) {
        *status = kEvalNoPool;
        return nullptr;
    }
    const int64_t season = static_cast<int64_t>(code) - events::kCodeCustomBase;
    const IntervalDesc& a = axis.interval.desc;
    const double start = zevt_axis_start(axis);
    const double span_first = zintnxa(&a, start, 0, "B", nullptr);
    const double span_last = is_not_finite(span_first)
                                 ? span_first
                                 : zintnxa(&a, span_first, static_cast<double>(axis.points - 1), "E", nullptr);
    if (is_not_finite(span_first) || is_not_finite(span_last)) {
        *status = kEvalNoSpan;
        return nullptr;
    }
    // The interval's name: the key up to its first underscore.
    const int32_t length = key.length < 0 ? 0 : key.length > events::kNameMax ? events::kNameMax : key.length;
    int32_t cut = -1;
    for (int32_t i = 0; i < length; ++i)
        if (key.name[i] == '_') {
            cut = i;
            break;
        }
    IntervalDesc desc{};
    if (cut <= 0 || zintparse(key.name, cut, &desc) != 0 || desc.kind != kIntCustom) {
        *status = kEvalNotResolvable;
        return nullptr;
    }
    detail::CustomSpec cs(desc);
    if (own_axis_overlaps(cs.spec, a, key, season)) return nullptr;
    // The rows that the axis's periods overlap: an end of the span that
    // lies off the rows (in a hole, before the first row or after the last)
    // is taken to the nearest row inside the span.
    double s0 = span_first, s1 = span_last;
    if (!onto_rows(cs.spec, &s0, true) || !onto_rows(cs.spec, &s1, false) || s0 > s1) return nullptr;
    const double r = zintck2(&desc, s0, s1);
    ConvertStatus cr;
    const int64_t rows = trunc_i64(r, &cr);
    if (cr != ConvertStatus::kOk || rows < 0 || rows >= INT32_MAX) {
        *status = kEvalNoOccurrence;
        return nullptr;
    }
    const int64_t m = rows + 1;
    // The season of every row from s0's to s1's.
    auto* seasons = static_cast<int32_t*>(zevt_timing_alloc(pool, m * static_cast<int64_t>(sizeof(int32_t))));
    events::require(seasons);
    int64_t matched = 0;
    for (int64_t i = 0; i < m; ++i) {
        const double sv = zintcus_nx_season(&cs.spec, s0, static_cast<double>(i));
        ConvertStatus c;
        const int32_t s = trunc_i32(sv, &c);
        seasons[i] = c == ConvertStatus::kOk ? s : INT32_MIN;
        if (c == ConvertStatus::kOk && s == season) ++matched;
    }
    double* out = nullptr;
    if (matched > 0) {
        out = detail::alloc_doubles(pool, matched);
        int64_t k = 0;
        for (int64_t i = 0; i < m; ++i)
            if (seasons[i] == season) out[k++] = zintnxa(&desc, s0, static_cast<double>(i), "B", nullptr);
        char format[32];
        int16_t format_length = 0, width = 0, short_width = 0;
        zintfmt(&desc, format, &format_length, &width, &short_width);
        *kind = zintfmtcat_kind(format, format_length);
        *count = matched;
    }
    zevt_timing_free(pool, seasons, events::kFreeAnySize, events::kFreeFlags);
    return out;
}

}  // namespace qor::eval
