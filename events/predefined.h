// Predefined definitions: the definition a built-in name stands for.
//
// A name that a statement, a member list or an evaluation refers to may be
// a KALMARK definition of the linked repository, a holiday, a seasonal
// dummy, an nth-weekday name, an outlier name with its date, a trend word
// (CUBIC, INVERSE, LINEAR, LOG, QUAD) or WEASTER. zevt_predefined creates
// its definition in the repository, finalises it and returns it. Every call
// creates anew.
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::events {

// Statuses of zevt_predefined.
inline constexpr uint32_t kPredefMade = 0;          // also SEASONAL and WEASTER without alias (none returned)
inline constexpr uint32_t kPredefNoRepository = 2;
inline constexpr uint32_t kPredefUnknown = 3;

// The target name is the alias when it is given and begins with neither a
// blank nor '.', else the name. Returns the definition made, or none.
EventDef* zevt_predefined(EventRepository* repository, EventRepository* linked, const char* alias, const char* name,
                          uint32_t* status);

}  // namespace qor::events
