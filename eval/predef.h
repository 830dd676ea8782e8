// The PREDEF evaluator. A PREDEF definition stands for a predefined event
// named by its first member; the one handled is WEASTER, the days up to
// Easter Sunday (EASTER's dates drawn over the definition's own window).
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"

namespace qor::eval {

// kEvalWrongClass for another class, kEvalNoPool, kEvalNoPoints; a first
// member other than WEASTER gives kEvalNotFound with every point 0. A date
// that cannot be placed stops the drawing with kEvalCannotPlace, the points
// not drawn left '.'. Otherwise every point not drawn becomes 0.
int32_t zevt_eval_predef(events::EventDef* def, const SeriesAxis& axis, double** series, MemPool* pool);

// Draws one date over the definition's own window (the POINT drawing
// without an outer definition).
int32_t zevt_eval_predef_place(double value, int32_t kind, const events::EventDef* def, const SeriesAxis& axis,
                               double* series);

}  // namespace qor::eval
