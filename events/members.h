// Member lists of COMB, COMPLEX and PREDEF definitions (and of the current
// list): singly linked EventMember nodes in the order their names were
// added, unique under name match.
//
// Before a name joins a list it is resolved: a definition of the repository,
// or a name the predefined vocabulary knows (zevt_predefined then makes its
// definition). The lookup mode decides the alias passed on and whether a
// name that resolves nowhere may still join.
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::events {

// Lookup modes.
enum MemberMode : int32_t {
    kModeDefault = 6,          // the name as alias; strict (so every mode not listed here)
    kModeNoAlias = 11,         // no alias; strict
    kModeAliasTolerant = 14,   // the name as alias; added even when unresolved
    kModeAliasTolerant2 = 20,  // the same
    kModeTolerant = 25,        // no alias; added even when unresolved
};

// Statuses besides the store's 2 and 3 (and those of zevt_predefined,
// which the strict modes pass on).
inline constexpr int32_t kMemberListed = 4;
inline constexpr int32_t kMemberListEmpty = 5;
inline constexpr int32_t kMemberBadOutlier = 21;

// Outlier types of zevt_member_add_outlier.
inline constexpr int32_t kOutlierTypeAo = 1;
inline constexpr int32_t kOutlierTypeLs = 2;

int32_t zevt_member_add_mode(EventRepository* repository, EventMember** list, const char* name, int32_t mode);
// The default mode, mode 11 and mode 25.
int32_t zevt_member_add(EventRepository* repository, EventMember** list, const char* name);
int32_t zevt_member_add_strict(EventRepository* repository, EventMember** list, const char* name);
int32_t zevt_member_add_lenient(EventRepository* repository, EventMember** list, const char* name);
// Strict adds that also set the required count (a listed member gets it
// too, with 4); _spec sets every parameter (a listed member keeps its flag).
int32_t zevt_member_add_value(EventRepository* repository, EventMember** list, const char* name, int32_t required,
                              int32_t mode);
int32_t zevt_member_add_spec(EventRepository* repository, EventMember** list, const char* name, int32_t required,
                             int32_t second, char* text, double value, int32_t flag, int32_t mode);
// Builds AO<date>D, AO<datetime with h, m, s>DT or AO<n>OBS (LS for type
// 2) into the 32-character name field, NUL-terminated, and adds it in the
// default mode; 21 for another type (the field unchanged), 2 without a
// repository (the name built).
int32_t zevt_member_add_outlier(int32_t type, double value, int32_t kind, char* name_out,
                                EventRepository* repository, EventMember** list);
// 5 on an empty list, 3 when the name is not listed.
int32_t zevt_member_remove(EventMember** list, const char* name);
int32_t zevt_member_list_free(EventMember** list);
// Empties the target and adds every source member with its parameters.
int32_t zevt_member_list_copy(EventRepository* repository, const EventMember* source, EventMember** target);

}  // namespace qor::events
