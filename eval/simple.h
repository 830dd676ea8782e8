// The SIMPLE and KALMARK evaluator: every occurrence of the definition
// drawn with its shape and combined by its RULE.
//
// Occurrences come from the timing values (each repeated every PERIOD
// interval when a PERIOD is given) and from the key names (dates of a
// predefined code, periods of a custom-interval season, or the occurrences
// of the definition a key names). Under the RULE AND each item (the timing
// values together, each key) is drawn alone and the items are intersected.
// A KALMARK definition is always drawn as POINT and its non-zero values
// become 1.
//
// The status is that of the last step that set one, so a failing key placed
// last can decide the result: kEvalCannotPlace (15) stops the drawing, and
// 15 or kEvalNoTiming (16) leave the series all 0; zevt_eval zeroes it for
// any other non-zero status. A key whose references lead back to a
// definition being evaluated (itself included) is a cycle: (883, 603) with
// the key's name, and the evaluation ends with status 13.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// `repository` is where keys naming other definitions are looked up.
int32_t zevt_eval_simple(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                         double** series, MemPool* pool);

// The drawing stage alone, into a series the caller prepared: no fill, no
// final conversion, the stored shape as it is. kEvalShapeNotHandled for a
// shape outside 1 to 10, kEvalWrongClass for a class other than SIMPLE and
// KALMARK; with neither timing values nor key names the series is set to
// '.' and the status is kEvalNoTiming.
int32_t zevt_eval_shapes(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                         double* series);

}  // namespace qor::eval
