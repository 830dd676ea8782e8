// The POINT and LS shapes: the definition's VALUE over the window of one
// occurrence, combined into the series by its RULE. LS differs from POINT
// only in its default AFTER count (ALL).
//
// An occurrence that comes from another definition (the outer one, which a
// key names) is drawn over the outer definition's window, moved by the own
// SHIFT and widened by the own counts, when the outer definition takes part
// (eval/window.h: outer_takes_part); otherwise over the own window. Each
// operation hands over to the other by that test, so either may be called.
//
// Status: the last rule status (0, or kEvalBadRule), 0 when nothing is drawn,
// kEvalCannotPlace when the occurrence cannot be placed.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "interval/axis.h"

namespace qor::eval {

int32_t zevt_shape_point(double value, int32_t kind, const events::EventDef* def, const events::EventDef* outer,
                         const SeriesAxis& axis, double* series);
int32_t zevt_shape_point_outer(double value, int32_t kind, const events::EventDef* def,
                               const events::EventDef* outer, const SeriesAxis& axis, double* series);

// The points [first, last] that zevt_shape_point draws for an occurrence
// without an outer definition, clipped to the axis (first > last: none).
// kEvalCannotPlace when the occurrence cannot be placed, else kEvalOk.
int32_t zevt_point_span(double value, int32_t kind, const events::EventDef* def, const SeriesAxis& axis,
                        int64_t* first, int64_t* last);

// The points that zevt_shape_point draws for an occurrence that comes from
// `outer` (none: as zevt_point_span), clipped alike.
int32_t zevt_point_span_outer(double value, int32_t kind, const events::EventDef* def,
                              const events::EventDef* outer, const SeriesAxis& axis, int64_t* first, int64_t* last);

// Combines value into series[first .. last] by the rule (each point with
// the rule's scalar form, in increasing order). The status of the last
// combination, 0 for an empty range. The range must lie within the series.
int32_t combine_range(double* series, int64_t first, int64_t last, double value, int32_t rule);

}  // namespace qor::eval
