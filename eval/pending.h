// Operations the output writers call that other parts of the system
// provide and that are not built yet.
//
// STAND-IN: the evaluation of a definition. The stand-in body is in
// eval/pending.cpp.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// STAND-IN: evaluates a definition over an axis; meanwhile every series is
// all zero (allocated from the pool on first use, as the evaluation does).
int32_t evaluate_pending(events::EventRepository* repository, events::EventDef* definition, SeriesAxis* axis,
                         double** series, MemPool* pool);

}  // namespace qor::eval
