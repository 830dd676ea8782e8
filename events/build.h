// Building definitions piece by piece: key names with their codes, timing
// groups, the options of a definitions-data-set row or one option by its
// code, and the creators of each class with their first timing group, key
// name or member.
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

// Statuses of the building operations (besides the store's 0, 2 and 3).
inline constexpr int32_t kKeyUnresolved = 13;

// Addressing by name: this mode takes the last definition of the name,
// any other the first.
inline constexpr int32_t kAddressLast = 2;

// The option values of one definitions-data-set row, in this order. A
// value takes effect unless it is a missing value (top 16 bits all ones).
struct EventRowOptions {
    double shape;          // EventShape
    double value;
    double pulse_kind;     // IntervalKind
    double before;         // BEFORE duration
    double after;          // AFTER duration
    double tcparm;
    double rule;           // EventRule
    double before_slope;   // EventSlope
    double after_slope;    // EventSlope
    double shift;
    double period_kind;    // IntervalKind
};
static_assert(sizeof(EventRowOptions) == 11 * sizeof(double));

// Appends a key name (stored upper-cased) with its event code, resolved
// against the repository itself (kind 2) or its linked repository. 13 when
// the name resolves to no code (nothing changes); 2 or 3 as the store.
int32_t zevt_add_key(EventRepository* repository, const char* name, const EventKeyItem* item, int32_t mode);

// The same for a key read from row `row` (from 1) of a definitions data set,
// appended whatever the name resolves to now: a KALMARK of a later row or of
// another data set is not loaded yet, so a key that names nothing yet keeps
// code 0 and is resolved again when the definitions are finalised. The row
// is kept for the messages about the key.
int32_t zevt_add_key_read(EventRepository* repository, const char* name, const EventKeyItem* item, int32_t mode,
                          int64_t row);

// Appends one group of count timing values of a kind (4, 8 or 10); a count
// of 0 or less returns 0 at once. The pool argument is not used.
int32_t zevt_add_timing(EventRepository* repository, MemPool* pool, const char* name, const double* values,
                        int64_t count, int32_t kind, int32_t mode);

// Sets the options a row gives on the last definition of the name.
int32_t zevt_apply_row(EventRepository* repository, const char* name, const EventRowOptions* options);

// Create a PREDEF, COMPLEX or COMB definition with its first member (none
// when the item's name begins with a blank or '.'): PREDEF adds it strictly
// without alias, COMPLEX with the name as alias, COMB even when it resolves
// nowhere. The member add's status is dropped: the result is 0.
int32_t zevt_create_predef(EventRepository* repository, MemPool* pool, const char* name, const EventKeyItem* item);
int32_t zevt_create_complex(EventRepository* repository, MemPool* pool, const char* name, const EventKeyItem* item);
int32_t zevt_create_comb(EventRepository* repository, MemPool* pool, const char* name, const EventKeyItem* item);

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
