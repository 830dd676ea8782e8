// Building definitions: the SIMPLE creator and the option setter, as the
// predefined definitions and the group expansion use them.
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::events {

// Option codes of zevt_setopt.
enum OptionCode : int32_t {
    kOptValue = 3,
    kOptTcparm = 4,
    kOptPulse = 5,        // the value is an interval kind
    kOptBefore = 6,
    kOptAfter = 7,
    kOptType = 8,
    kOptBeforeSlope = 9,
    kOptAfterSlope = 10,
    kOptLabel = 11,       // sets the LABEL given flag only
    kOptPeriod = 12,      // the value is an interval kind
    kOptNone = 13,
    kOptRule = 14,
    kOptShift = 15,
};

// A duration of ALL.
inline constexpr double kDurationAll = -1;

// Creates a SIMPLE definition with one group of count timing values of a
// kind and one key name (none when the item's name begins with a blank or
// '.'). The key is stored upper-cased with its event code, resolved against
// the repository itself (kind 2) or its linked repository. Status 0.
int32_t zevt_create_simple(EventRepository* repository, MemPool* pool, const char* name, const double* values,
                           int64_t count, int32_t kind, const EventKeyItem* item);

// Sets one option of the last definition of the name; integer options take
// the value's integer part. Status 0, 2 (no repository) or 3 (no such
// definition); an unknown code sets nothing.
int32_t zevt_setopt(EventRepository* repository, const char* name, int32_t code, double value);

}  // namespace qor::events
