/*
 * Builds and edits member lists. Every add goes through one helper. It resolves the name against
 * the repository and falls back to the predefined vocabulary. It then either updates the listed
 * member that matches by name or appends a new pool node at the tail. The public add variants
 * differ only in lookup mode and in how many parameters they carry; the value and spec variants
 * fold any mode into 6 or 11. An outlier add first builds its name text from a timing value. A
 * list copy adds each source member again through the spec path, so every copied name is resolved
 * afresh in the default mode.
 */
#include "events/members.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "events/predefined.h"
#include "events/services.h"
#include "host/civil.h"
#include "host/text.h"

namespace qor::events {

namespace {

// What an add stores in a new member and updates in a listed one.
enum class Params { kNone, kRequired, kAll };

// The parameters an add may store. When params is kNone, add writes none of them, so the empty
// braces the plain variants pass are never read.
struct MemberValues {
    int32_t required = 0;
    int32_t second = 0;
    char* text = nullptr;
    double value = 0;
    int32_t flag = 0;
};

// Modes 11 and 25 hand zevt_predefined no alias. Every other mode, listed or not, passes the name
// itself as the alias.
bool passes_alias(int32_t mode) { return mode != kModeNoAlias && mode != kModeTolerant; }
// Only modes 14, 20 and 25 let a name join when neither the repository nor the predefined
// vocabulary resolves it.
bool tolerant(int32_t mode) { return mode == kModeAliasTolerant || mode == kModeAliasTolerant2 || mode == kModeTolerant; }

int32_t add(EventRepository* repository, EventMember** list, const char* name, int32_t mode, Params params,
            const MemberValues& v) {
    if (repository == nullptr) return kStoreNoRepository;
    MemPool* pool = nullptr;
    // Any pool failure is returned as it stands, before the name is looked at.
    int32_t status = zevt_pool_get(&pool, repository);
    if (status != kStoreOk) return status;
    // A name the repository already defines needs nothing more. Otherwise zevt_predefined may make
    // its definition, and in a strict mode its status becomes the result of the add.
    zevt_find(repository, name, &status);
    if (status != kStoreOk) {
        uint32_t predefined = kPredefUnknown;
        zevt_predefined(repository, repository->linked, passes_alias(mode) ? name : nullptr, name, &predefined);
        status = static_cast<int32_t>(predefined);
        if (status != kStoreOk && !tolerant(mode)) return status;
    }
    // The loop walks links rather than nodes. When no member matches, tail ends at the last node's
    // next field, or at the head of an empty list, and the new node is linked there, which keeps
    // the order of addition.
    EventMember** tail = list;
    for (; *tail != nullptr; tail = &(*tail)->next) {
        EventMember* m = *tail;
        if (!zevt_name_match(m->name, name)) continue;
        // A listed member gets the required count for kRequired and kAll. kAll also replaces
        // second, text and value but keeps its flag, and the add reports 4 rather than success.
        if (params != Params::kNone) m->required = v.required;
        if (params == Params::kAll) {
            m->second = v.second;
            m->param_text = v.text;
            m->param_value = v.value;
        }
        return kMemberListed;
    }
    // The node comes from the repository's pool. m->pool keeps that pool so free_member can hand
    // the node back to it.
    auto* m = static_cast<EventMember*>(alloc(pool, sizeof(EventMember), kAllocRecord, status));
    // length is the name's length by zevt_namelen. strpadcpy then pads the name into the fixed
    // kNameMax field.
    m->length = static_cast<int16_t>(zevt_namelen(name));
    strpadcpy(name, m->length, m->name, kNameMax);
    m->pool = pool;
    if (params != Params::kNone) m->required = v.required;
    if (params == Params::kAll) {
        m->second = v.second;
        m->param_text = v.text;
        m->param_value = v.value;
        m->param_flag = v.flag;
    }
    *tail = m;
    return kStoreOk;
}

// The strict parameter variants: mode 11 passes no alias, every other mode
// the name.
int32_t strict_mode(int32_t mode) { return mode == kModeNoAlias ? kModeNoAlias : kModeDefault; }

// A node whose pool is null is not freed here. A pool node goes back to the pool it came from.
void free_member(EventMember* m) {
    if (m->pool != nullptr) pool_free(m->pool, m, sizeof(EventMember), 0);
}

// Indexed by month minus one, so the month from civil_from_days must run from 1 to 12.
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A date as DDMMMYYYY into out; its length.
int32_t date_text(int64_t day, char* out) {
    const civil::Ymd d = civil::civil_from_days(day);
    // The year is padded to at least four digits, and the length snprintf returns is the caller's
    // write offset.
    return std::snprintf(out, 16, "%02d%s%04lld", d.day, kMonths[d.month - 1], static_cast<long long>(d.year));
}

// The text of a timing value: DDMMMYYYY for a date, DDMMMYYYY:HH:MM:SS
// for a datetime, the integer for an observation number; "." when it has
// none. Into out (at least 40 bytes); its length.
int32_t timing_text(double value, int32_t kind, char* out) {
    // NaN and infinities have no text in any kind, so they give ".".
    if (!std::isfinite(value)) return std::snprintf(out, 40, ".");
    // floor moves toward minus infinity, so -0.5 counts as day -1 in the date and datetime kinds.
    const double whole = std::floor(value);
    switch (kind) {
        case kTimingDate:
            if (!civil::valid_date(static_cast<int64_t>(whole))) break;
            return date_text(static_cast<int64_t>(whole), out);
        case kTimingDatetime: {
            if (whole < civil::kMinDatetime || whole >= civil::kMaxDatetimeExcl) break;
            const auto secs = static_cast<int64_t>(whole);
            // floor_div keeps rest between 0 and 86399 for negative seconds. For example, secs -1
            // gives day -1 and rest 86399, which prints 23:59:59.
            const int64_t day = civil::floor_div(secs, civil::kSecondsPerDay);
            const int64_t rest = secs - day * civil::kSecondsPerDay;
            int32_t n = date_text(day, out);
            // The nine characters of :HH:MM:SS follow the date, so a four-digit year gives 18
            // characters with colons at 9, 12 and 15.
            n += std::snprintf(out + n, 16, ":%02lld:%02lld:%02lld", static_cast<long long>(rest / 3600),
                               static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
            return n;
        }
        case kTimingObs:
            // Magnitudes of 1e15 and more get "." and are never truncated into long long.
            if (std::fabs(value) >= 1e15) break;
            return std::snprintf(out, 40, "%lld", static_cast<long long>(std::trunc(value)));
        default: break;
    }
    return std::snprintf(out, 40, ".");
}

// Positions of the colons of a datetime text that become h, m and s.
constexpr int32_t kColons[] = {9, 12, 15};
// Paired with kColons by index. For example, 01JAN2020:13:05:09 becomes 01JAN2020h13m05s09.
constexpr char kColonLetters[] = {'h', 'm', 's'};

}  // namespace

// These wrappers fix a mode and pass no parameters, so a name already in the list is left as it is
// and reported with 4.
int32_t zevt_member_add_mode(EventRepository* repository, EventMember** list, const char* name, int32_t mode) {
    return add(repository, list, name, mode, Params::kNone, {});
}
int32_t zevt_member_add(EventRepository* repository, EventMember** list, const char* name) {
    return add(repository, list, name, kModeDefault, Params::kNone, {});
}
int32_t zevt_member_add_strict(EventRepository* repository, EventMember** list, const char* name) {
    return add(repository, list, name, kModeNoAlias, Params::kNone, {});
}
int32_t zevt_member_add_lenient(EventRepository* repository, EventMember** list, const char* name) {
    return add(repository, list, name, kModeTolerant, Params::kNone, {});
}

// Any mode other than 11 becomes 6, so a tolerant mode given here still refuses a name that
// resolves nowhere.
int32_t zevt_member_add_value(EventRepository* repository, EventMember** list, const char* name, int32_t required,
                              int32_t mode) {
    MemberValues v;
    v.required = required;
    return add(repository, list, name, strict_mode(mode), Params::kRequired, v);
}

int32_t zevt_member_add_spec(EventRepository* repository, EventMember** list, const char* name, int32_t required,
                             int32_t second, char* text, double value, int32_t flag, int32_t mode) {
    return add(repository, list, name, strict_mode(mode), Params::kAll, MemberValues{required, second, text, value, flag});
}

int32_t zevt_member_add_outlier(int32_t type, double value, int32_t kind, char* name_out,
                                EventRepository* repository, EventMember** list) {
    // Only types 1 and 2 have a prefix. Any other type returns 21 before name_out is touched.
    const char* prefix = type == kOutlierTypeAo ? "AO" : type == kOutlierTypeLs ? "LS" : nullptr;
    if (prefix == nullptr) return kMemberBadOutlier;
    char text[48];
    int32_t n = timing_text(value, kind, text);
    const char* suffix = "";
    if (kind == kTimingDate) suffix = "D";
    if (kind == kTimingObs) suffix = "OBS";
    if (kind == kTimingDatetime) {
        suffix = "DT";
        // The check against ':' skips a position past the text or one holding a digit. A year
        // longer than four digits shifts the colons this way, and "." gets no letters.
        for (int32_t i = 0; i < 3; ++i)
            if (kColons[i] < n && text[kColons[i]] == ':') text[kColons[i]] = kColonLetters[i];
    }
    n += std::snprintf(text + n, 8, "%s", suffix);
    // The prefix, the text and the suffix, cut so the NUL stays inside the field.
    strpadcpy(prefix, 2, name_out, kNameMax);
    // room leaves index kNameMax - 1 for the NUL. Text beyond that is cut, and the suffix goes
    // first.
    const int32_t room = kNameMax - 2 - 1;
    const int32_t copied = n < room ? n : room;
    std::memcpy(name_out + 2, text, static_cast<std::size_t>(copied));
    name_out[2 + copied] = '\0';
    // The name is built even without a repository, so callers can still read it with status 2.
    if (repository == nullptr) return kStoreNoRepository;
    return zevt_member_add(repository, list, name_out);
}

int32_t zevt_member_remove(EventMember** list, const char* name) {
    // An empty list gives 5 before any search. A list without the name gives 3 after the walk.
    if (*list == nullptr) return kMemberListEmpty;
    for (EventMember** link = list; *link != nullptr; link = &(*link)->next) {
        EventMember* m = *link;
        if (!zevt_name_match(m->name, name)) continue;
        *link = m->next;
        free_member(m);
        return kStoreOk;
    }
    return kStoreNotFound;
}

int32_t zevt_member_list_free(EventMember** list) {
    for (EventMember* m = *list; m != nullptr;) {
        EventMember* next = m->next;
        free_member(m);
        m = next;
    }
    *list = nullptr;
    return kStoreOk;
}

int32_t zevt_member_list_copy(EventRepository* repository, const EventMember* source, EventMember** target) {
    if (repository == nullptr) return kStoreNoRepository;
    MemPool* pool = nullptr;
    if (const int32_t status = zevt_pool_get(&pool, repository); status != kStoreOk) return status;
    // The target is emptied only after the pool is obtained, so a failing repository leaves it
    // intact. A failing add midway leaves it partly copied.
    zevt_member_list_free(target);
    for (const EventMember* m = source; m != nullptr; m = m->next) {
        char name[kNameMax + 1];
        // Stored names are padded, not terminated, so a NUL is set at kNameMax before the name is
        // passed on.
        strpadcpy(m->name, m->length, name, kNameMax);
        name[kNameMax] = '\0';
        const int32_t status = zevt_member_add_spec(repository, target, name, m->required, m->second, m->param_text,
                                                    m->param_value, m->param_flag, kModeDefault);
        if (status != kStoreOk) return status;
    }
    return kStoreOk;
}

}  // namespace qor::events
