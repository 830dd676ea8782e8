#include "events/groups.h"

#include <cstring>
#include <string_view>

#include "events/build.h"
#include "events/codes.h"
#include "events/finalize.h"
#include "events/members.h"
#include "events/services.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/text.h"
#include "host/vocabulary.h"
#include "interval/custom.h"

namespace qor::events {

namespace {

constexpr std::string_view kCubicTrend = "CUBICTREND";
constexpr std::string_view kQuadTrend = "QUADTREND";
constexpr std::string_view kDays = "DAYS";
constexpr std::string_view kMonths = "MONTHS";
constexpr std::string_view kSeasonal = "SEASONAL";
constexpr std::string_view kWeekdays = "WEEKDAYS";
constexpr const char* kCubicMembers[] = {"LINEAR", "QUAD", "CUBIC"};
constexpr const char* kQuadMembers[] = {"LINEAR", "QUAD"};

// Day d (0 = Sunday) of the message catalog's day names.
constexpr int32_t kDayCount = 7;
constexpr int32_t kMonday = 1;
constexpr int32_t kFriday = 5;
constexpr int32_t kFridayAfter = 2;

// zintsetseas: bad arguments.
constexpr int32_t kSeasonBadArguments = 2;

// The base names of the interval kinds, for the seasons of a series.
struct KindName {
    int32_t kind;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {kIntObs, "OBS"},         {kIntSecond, "SECOND"},       {kIntMinute, "MINUTE"},   {kIntHour, "HOUR"},
    {kIntDay, "DAY"},         {kIntWeekday, "WEEKDAY"},     {kIntWeek, "WEEK"},       {kIntWeekV, "WEEKV"},
    {kIntTenday, "TENDAY"},   {kIntSemimonth, "SEMIMONTH"}, {kIntMonth, "MONTH"},     {kIntR445Mon, "R445MON"},
    {kIntR454Mon, "R454MON"}, {kIntR544Mon, "R544MON"},     {kIntQtr, "QTR"},         {kIntR445Qtr, "R445QTR"},
    {kIntR454Qtr, "R454QTR"}, {kIntR544Qtr, "R544QTR"},     {kIntSemiyear, "SEMIYEAR"}, {kIntYear, "YEAR"},
    {kIntR445Yr, "R445YR"},   {kIntR454Yr, "R454YR"},       {kIntR544Yr, "R544YR"},   {kIntYearV, "YEARV"},
};

const char* kind_name(int32_t kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "NONE";
}

// The upper-cased working copy of a name: blank-padded to 32 characters,
// then room for an underscore, 11 digits and a NUL.
struct Work {
    char text[kNameMax + 1 + 11 + 1];
    int32_t length;
    explicit Work(const char* name) {
        length = zevt_namelen(name);
        strcpyout(name, length, text, kNameMax);
        text[kNameMax] = '\0';
        host::upcase(text, length);
    }
    bool is(std::string_view group) const {
        return static_cast<std::size_t>(length) == group.size() && std::memcmp(text, group.data(), group.size()) == 0;
    }
};

// Sets the season and seasonality of spec from the given season and
// seasonality (none and 0: the interval's own). 0 set, 2 bad arguments,
// another value when the interval has no season.
int32_t set_season(IntervalSpec* spec, double value, const IntervalDesc* season, int32_t seasonality) {
    return zintsetseas(spec, value, season, &seasonality);
}

// The name of the standard interval of multiplier 1 whose periods are the
// periods of d (MONTH3 is QTR), with its DT prefix; empty when there is
// none, or when its seasons are fewer than two.
std::string_view same_periods(const IntervalDesc& d, char* text) {
    const bool dt = d.state == kStateSeconds;
    for (const KindName& k : kKindNames) {
        if (k.kind == kIntObs || k.kind == d.kind) continue;
        const int32_t base = static_cast<int32_t>(std::strlen(k.name));
        if (dt && k.kind <= kIntHour) continue;
        const int32_t size = base + (dt ? 2 : 0);
        std::memcpy(text, "DT", dt ? 2 : 0);
        std::memcpy(text + (dt ? 2 : 0), k.name, static_cast<std::size_t>(base));
        IntervalSpec candidate{};
        if (zintparse(text, size, &candidate.desc) != 0) continue;
        if (zintc(&d, &candidate.desc) != 0) continue;
        const int32_t status = set_season(&candidate, 0, nullptr, 0);
        if (status != 0 || candidate.seasonality < 2) continue;
        return std::string_view(text, static_cast<std::size_t>(size));
    }
    return {};
}

// The pulse shift of each named definition := the series shift, when the
// first one's effective pulse has the series kind and multiplier.
void align_named(EventRepository* repository, const SeriesAxis* axis, const char* const* names, int32_t count) {
    const IntervalDesc& series = axis->interval.desc;
    int32_t status = 0;
    const EventDef* first = zevt_find(repository, names[0], &status);
    if (first == nullptr || first->eff.pulse.kind != series.kind || first->eff.pulse.multiplier != series.multiplier)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (EventDef* d = zevt_find(repository, names[i], &status)) d->eff.pulse.shift = series.shift;
}

// The same test per definition, for the seasons of an interval.
void align_one(EventRepository* repository, const SeriesAxis* axis, const char* name) {
    const IntervalDesc& series = axis->interval.desc;
    int32_t status = 0;
    EventDef* d = zevt_find(repository, name, &status);
    if (d != nullptr && d->eff.pulse.kind == series.kind && d->eff.pulse.multiplier == series.multiplier)
        d->eff.pulse.shift = series.shift;
}

// Adds the names in order; a failed add but the last ends with its status
// (early set), otherwise the status of the last add.
int32_t add_all(EventRepository* repository, EventMember** list, const char* const* names, int32_t count,
                bool* early = nullptr) {
    int32_t status = 0;
    for (int32_t i = 0; i < count; ++i) {
        status = zevt_member_add(repository, list, names[i]);
        if (status != 0 && i + 1 < count) {
            if (early != nullptr) *early = true;
            return status;
        }
    }
    return status;
}

// The days or the months: with a series, 0 once every add but the last
// succeeded, and the pulses aligned with the series.
int32_t add_calendar(EventRepository* repository, const SeriesAxis* axis, EventMember** list,
                     const char* const* names, int32_t count) {
    bool early = false;
    const int32_t status = add_all(repository, list, names, count, &early);
    if (axis == nullptr || early) return status;
    align_named(repository, axis, names, count);
    return 0;
}

// The name of day d (0 = Sunday) from the catalog, NUL-terminated.
void day_name(int32_t base, int32_t d, char* out) {
    const char* text = nullptr;
    int32_t length = 0;
    host::host_msg_text(vocab::kSet, base + 1 + d, &text, &length);
    strcpyout(text, length, out, -(kNameMax + 1));
}

// Gives a day the AFTER duration and recomputes its effective values.
void set_after(EventRepository* repository, const char* name, double after) {
    zevt_setopt(repository, name, kOptAfter, after);
    int32_t n = 0;
    zevt_finalize_nth(repository, name, &n);
}

// Adds a working day that the run of `after` days off follows. A day the
// group did not make (another statement's, or a group's of seasonal
// dummies) is never changed: when it does not already span those days, the
// step says so and keeps it.
int32_t add_working_day(EventRepository* repository, EventMember** list, const char* name, int32_t after) {
    int32_t status = 0;
    const EventDef* before = zevt_find(repository, name, &status);
    status = zevt_member_add(repository, list, name);
    if (status != 0 || after < 1) return status;
    if (before == nullptr) {
        set_after(repository, name, after);
    } else if (before->given.after_given == 0 || before->given.after != after) {
        host::msg_ctx<msgid::kWeekdaysDayKept>(host::context(), Text{before->name, before->name_length});
    }
    return status;
}

int32_t expand_weekdays(EventRepository* repository, const SeriesAxis* axis, EventMember** list) {
    const int32_t base = season_base(kIntDay);
    if (base < 1) return kGroupNotAGroup;
    const IntervalDesc& series = axis->interval.desc;
    char name[kNameMax + 1];
    int32_t status = 0;
    if (series.kind == kIntWeekday) {
        for (int32_t d = 0; d < kDayCount; ++d) {
            if (series.weekend[d] != 0) continue;
            day_name(base, d, name);
            int32_t k = 0;
            while (k < kDayCount - 1 && series.weekend[(d + 1 + k) % kDayCount] != 0) ++k;
            status = add_working_day(repository, list, name, k);
            if (status != 0) return status;
        }
        return status;
    }
    for (int32_t d = kMonday; d <= kFriday; ++d) {
        day_name(base, d, name);
        status = add_working_day(repository, list, name, d == kFriday ? kFridayAfter : 0);
        if (status != 0) return status;
    }
    return status;
}

// The seasons of an interval: <stem>S gives stem_1 to stem_k.
int32_t expand_seasons(EventRepository* repository, const SeriesAxis* axis, const char* name, Work& work,
                       EventMember** list) {
    IntervalSpec spec{};
    if (zintparse(name, work.length - 1, &spec.desc) != 0) return kGroupNotAGroup;
    const IntervalDesc* season = nullptr;
    int32_t seasonality = 0;
    if (axis != nullptr) {
        season = axis->interval.season != nullptr ? &axis->interval.season->desc : nullptr;
        seasonality = axis->interval.seasonality;
    }
    const int32_t status = set_season(&spec, 0, season, seasonality);
    if (spec.custom != nullptr) zintcus_release(spec.custom);
    if (status != 0) return status == kSeasonBadArguments ? kGroupBadSeasonArgs : kGroupNoSeasons;
    int32_t k = spec.seasonality;
    if (spec.desc.kind == kIntWeekV && k == 52) k = 53;
    if (axis == nullptr && k < 2) {
        // The name alone stands for the group until the series is known.
        zevt_member_add_lenient(repository, list, work.text);
        return kGroupDeferred;
    }
    char* tail = work.text + work.length - 1;
    *tail++ = '_';
    for (int32_t i = 1; i <= k; ++i) {
        tail[itodec(i, tail)] = '\0';
        if (zevt_member_add(repository, list, work.text) != 0) return kGroupFailed;
        if (axis != nullptr) align_one(repository, axis, work.text);
    }
    return 0;
}

// The problems of a PREDEFCOMP expansion, each reported with the member.
enum class Problem { kNotAGroup, kNoSeasons, kNotResolved };

void issue_for(Problem problem, const EventMember* member, const char* copy) {
    const Text text{copy, member->length};
    switch (problem) {
        case Problem::kNotAGroup: host::msg_ctx<msgid::kGroupNotKnown>(host::context(), text); break;
        case Problem::kNoSeasons: host::msg_ctx<msgid::kGroupNoSeasonality>(host::context(), text); break;
        case Problem::kNotResolved: host::msg_ctx<msgid::kGroupNotResolved>(host::context(), text); break;
    }
}

}  // namespace

int32_t zevt_expand_group(EventRepository* repository, const SeriesAxis* axis, const char* name,
                          EventMember** list) {
    if (repository == nullptr) return kStoreNoRepository;
    Work work(name);
    int32_t result = kGroupNotAGroup;
    switch (work.text[0]) {
        case 'C':
            if (work.is(kCubicTrend)) return add_all(repository, list, kCubicMembers, 3);
            break;
        case 'Q':
            if (work.is(kQuadTrend)) return add_all(repository, list, kQuadMembers, 2);
            break;
        case 'D':
            if (work.is(kDays)) {
                return add_calendar(repository, axis, list, vocab::kDayWords, kDayCount);
            }
            if (work.length >= 3 && std::memcmp(work.text, "DAY", 3) == 0) result = kGroupFailed;
            break;
        case 'M':
            if (work.is(kMonths)) {
                return add_calendar(repository, axis, list, vocab::kMonthWords, 12);
            }
            break;
        case 'S':
            if (work.is(kSeasonal)) {
                zevt_member_add(repository, list, work.text);
                return kGroupDeferred;
            }
            break;
        case 'W':
            if (work.is(kWeekdays)) {
                if (axis != nullptr) return expand_weekdays(repository, axis, list);
                zevt_member_add_lenient(repository, list, work.text);
                return kGroupDeferred;
            }
            break;
        default: break;
    }
    if (work.length > 1 && work.text[work.length - 1] == 'S') return expand_seasons(repository, axis, name, work, list);
    return result;
}

namespace {

// zevt_resolve_generic; unnamed (when given) is set to the resolved name
// of a multiplied series interval whose seasons have no names.
int32_t resolve_generic(const char* name, char* out, const SeriesAxis* axis, Text* unnamed) {
    if (axis == nullptr) return kGroupBadSeasonArgs;
    const int32_t length = zevt_namelen(name);
    strcpyout(name, length, out, kNameMax);
    host::upcase(out, length);
    out[kNameMax] = '\0';
    const std::string_view upper(out, static_cast<std::size_t>(length));
    if (upper == kSeasonal) {
        // A copy of the series interval (and of its season), so the axis
        // stays as the caller gave it.
        IntervalSpec spec = axis->interval;
        IntervalSpec season{};
        if (spec.season != nullptr) {
            season = *spec.season;
            spec.season = &season;
        }
        double first = axis->first_value;
        if (is_coded_missing(first) && axis->values != nullptr && axis->points > 0) first = axis->values[0];
        const int32_t status = set_season(&spec, first, nullptr, 0);
        if (spec.custom != nullptr && spec.custom != axis->interval.custom) zintcus_release(spec.custom);
        if (status == kSeasonBadArguments) return kGroupBadSeasonArgs;
        if (status != 0 || spec.seasonality < 2) return kGroupNoSeasons;
        const IntervalDesc& d = spec.desc;
        char text[kNameMax + 1] = {};
        int32_t size = kNameMax;
        if (d.multiplier > 1 && d.kind != kIntCustom) {
            // A multiplied interval has seasons by name only when its
            // periods are those of a standard interval (MONTH3: QTRS).
            const std::string_view same = same_periods(d, text);
            if (same.empty()) {
                if (zintname(text, &size, &d) != 0) size = 0;
                if (size > 0 && text[size - 1] == '.') --size;  // "MONTH2." names MONTH2
                std::memset(out, ' ', kNameMax);
                std::memcpy(out, text, static_cast<std::size_t>(size));
                out[size] = 'S';
                out[size + 1] = '\0';
                if (unnamed != nullptr) *unnamed = Text{out, size + 1};
                return kGroupNoSeasons;
            }
            size = static_cast<int32_t>(same.size());
        } else if (d.multiplier <= 1 && d.kind != kIntCustom) {
            const bool dt = d.kind > kIntHour && d.state == kStateSeconds;
            size = static_cast<int32_t>(std::strlen(kind_name(d.kind)));
            std::memcpy(text, "DT", dt ? 2 : 0);
            std::memcpy(text + (dt ? 2 : 0), kind_name(d.kind), static_cast<std::size_t>(size));
            size += dt ? 2 : 0;
        } else if (zintname(text, &size, &d) != 0) {
            size = 0;
        }
        std::memset(out, ' ', kNameMax);
        std::memcpy(out, text, static_cast<std::size_t>(size));
        out[size] = 'S';
        out[size + 1] = '\0';
        return 0;
    }
    if (upper == kWeekdays) {
        out[length] = '\0';
        return 0;
    }
    IntervalDesc desc{};
    if (length > 1 && out[length - 1] == 'S' && zintparse(out, length - 1, &desc) == 0) {
        out[length] = '\0';
        return 0;
    }
    return kGroupNotAGroup;
}

// The first COMPLEX or PREDEFCOMP definition of the name, or none.
const EventDef* first_group_named(EventRepository* repository, const char* name) {
    int32_t status = 0;
    int32_t count = 0;
    zevt_find_nth(repository, name, &count, &status);
    for (int32_t i = 1; i <= count; ++i) {
        int32_t n = i;
        const EventDef* d = zevt_find_nth(repository, name, &n, &status);
        if (d != nullptr && (d->cls == kClassComplex || d->cls == kClassPredefComp)) return d;
    }
    return nullptr;
}

}  // namespace

int32_t zevt_resolve_generic(const char* name, char* out, const SeriesAxis* axis) {
    return resolve_generic(name, out, axis, nullptr);
}

int32_t zevt_expand_predefcomp(EventRepository* repository, const SeriesAxis* axis, MemPool* pool) {
    if (zevt_pool_get(&pool, repository) != kStoreOk) return 0;
    // Definitions made here are appended; the walk ends with the ones that
    // were listed when it began.
    const EventDef* end = repository->last;
    for (EventDef* def = repository->first; def != nullptr;) {
        EventDef* next = def == end ? nullptr : def->next;
        EventDef* removed = nullptr;
        if (def->cls == kClassPredefComp) {
            const EventMember* member = def->members;
            if (member == nullptr) {
                host::msg_ctx<msgid::kGroupWithoutMember>(host::context(), Text{def->name, def->name_length});
                def = next;
                continue;
            }
            char copy[kNameMax + 1];
            strcpyout(member->name, member->length, copy, kNameMax);
            copy[kNameMax] = '\0';
            char resolved[kResolvedSize];
            Text unnamed{nullptr, 0};
            const int32_t status = resolve_generic(copy, resolved, axis, &unnamed);
            if (status == kGroupNoSeasons) {
                // The seasons of a multiplied interval are named by it.
                if (unnamed.n > 0) host::msg_ctx<msgid::kGroupNoSeasonality>(host::context(), unnamed);
                else issue_for(Problem::kNoSeasons, member, copy);
                return 0;
            }
            if (status != 0) {
                issue_for(Problem::kNotResolved, member, copy);
                return 0;
            }
            // Only a group under the resolved name stands for it; a
            // definition of another kind that bears the name (an event
            // called months) does not.
            const EventDef* found = first_group_named(repository, resolved);
            if (found == def || found == nullptr) {
                if (found == def) {
                    zevt_unlink(repository, def, kUnlinkOnly);
                    removed = def;
                }
                int32_t create_status = 0;
                EventDef* made = zevt_create(repository, pool, resolved, kClassComplex, &create_status);
                if (made != nullptr) {
                    const int32_t result = zevt_expand_group(repository, axis, resolved, &made->members);
                    if (result == kGroupDeferred) {
                        made->cls = kClassPredefComp;
                    } else if (result != 0) {
                        if (result == kGroupNotAGroup) issue_for(Problem::kNotAGroup, member, copy);
                        if (result == kGroupNoSeasons) issue_for(Problem::kNoSeasons, member, copy);
                        zevt_unlink(repository, made, kUnlinkFree);
                    }
                }
            }
        }
        if (removed != nullptr) zevt_free(removed);
        def = next;
    }
    return 0;
}

}  // namespace qor::events
