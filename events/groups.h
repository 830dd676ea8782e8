// Group names and generic members.
//
// A group name stands for a family of predefined definitions: the trend
// terms (CUBICTREND, QUADTREND), the days (DAYS), the months (MONTHS), the
// seasons of an interval (<interval>S: QTR_1 to QTR_4 for QTRS), the
// working days of the series (WEEKDAYS) and the seasons of the series
// itself (SEASONAL). zevt_expand_group turns a group name into members of a
// list. Groups that need the series interval are deferred while there is
// none: the name alone joins the list (result 34) and the definition stays
// PREDEFCOMP until zevt_expand_predefcomp resolves it against the series.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "interval/axis.h"

namespace qor::events {

// Results besides 0 and the store's 2 (and any member-add status).
inline constexpr int32_t kGroupBadSeasonArgs = 12;  // also: no series axis (zevt_resolve_generic)
inline constexpr int32_t kGroupNoSeasons = 23;
inline constexpr int32_t kGroupNotAGroup = 32;
inline constexpr int32_t kGroupDeferred = 34;
inline constexpr int32_t kGroupFailed = 35;         // a DAY... name that is no group, or a season add failed

// Room for a resolved name: 32 characters of interval name, the S and a NUL.
inline constexpr int32_t kResolvedSize = kNameMax + 2;

// Adds the members of a group in the default member mode. With a series
// axis, the pulse shift of the days, months and season definitions is
// aligned with the series interval when their pulse has its kind and
// multiplier.
int32_t zevt_expand_group(EventRepository* repository, const SeriesAxis* axis, const char* name,
                          EventMember** list);

// Resolves a deferred member against the series: SEASONAL to the series
// interval's seasons (MONTHS, QTRS, DTDAYS, ...), WEEKDAYS to itself, an
// <interval>S name to itself upper-cased. out (kResolvedSize bytes) is
// blank-padded to 32 with a NUL after the name.
int32_t zevt_resolve_generic(const char* name, char* out, const SeriesAxis* axis);

// Expands every PREDEFCOMP definition against the series; always 0.
int32_t zevt_expand_predefcomp(EventRepository* repository, const SeriesAxis* axis, MemPool* pool);

}  // namespace qor::events
