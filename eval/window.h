// Event windows: the stretch of axis points one occurrence of a definition
// covers. The occurrence is moved by SHIFT, the interval that holds it is
// widened by the BEFORE and AFTER counts and mapped onto the axis, and the
// ends are clipped with the conventions for ALL (a count of 0 runs its side
// to the axis edge) and for windows partly or wholly off the axis.
//
// A definition has a usable pulse when PULSE= was given and either the axis
// is not an observation axis or the pulse is not a dated interval (SECOND to
// YEAR). With one the window is built in steps of the window interval (the
// pulse, or for an OBS pulse on a dated axis that many axis intervals);
// without one it is counted in axis points.
//
// Index codes of a placed value: 0 .. points-1, or one of the negative codes
// of the timing index (mapping error, before the axis, after it, no axis
// start). Raw indices are signed distances in axis intervals from the axis
// start, also off the axis.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "interval/axis.h"
#include "interval/interval.h"

namespace qor::eval {

// One window. It is empty when first > last.
struct EventWindow {
    int64_t first = 0;       // clipped first index
    int64_t last = -1;       // clipped last index
    int64_t raw_first = 0;   // before clipping
    int64_t raw_last = -1;
    double first_value = 0;  // the window's first and last values in the units of `state`
    double last_value = 0;
    char state = 'd';        // units of the values: 'd' days, 's' seconds, 'o' observation numbers
};

// The timing kind of values in the units of an interval state ('s' datetime,
// 'd' date, 'o' observation number).
int32_t kind_of_state(char state);

// True when the definition has a usable pulse on this axis.
bool usable_pulse(const events::EventDef* def, const SeriesAxis& axis);

// True when an outer definition (one a key refers to) brings a window of its
// own: it is given and has a usable pulse, or its counts are not both 1.
bool outer_takes_part(const events::EventDef* outer, const SeriesAxis& axis);

// The window of an occurrence in steps of the window interval of the
// parameters' pulse. 0, or kEvalCannotPlace when the interval engine gives
// no beginning or end, an end cannot be mapped, or the axis has no start.
int32_t zevt_timing_window(const events::EventShapeParams* params, double value, int32_t kind,
                           const SeriesAxis& axis, EventWindow* out);

// The window of an occurrence counted in axis points: the occurrence's
// index moved by SHIFT and widened by the counts, clipped as above; its
// values are the beginning of the first point and the end of the last. 0,
// or kEvalCannotPlace when the value cannot be mapped or the axis has no
// start.
int32_t zevt_timing_point_window(const events::EventShapeParams* params, double value, int32_t kind,
                                 const SeriesAxis& axis, EventWindow* out);

// The index zevt_timing_index gave for a value of a kind (its code and raw
// index), for the windows below to take instead of working it out again.
struct KnownIndex {
    double value;
    int32_t kind;
    int64_t code;
    int64_t raw;
};

// zevt_timing_window and zevt_timing_point_window of an occurrence whose
// index is known.
int32_t zevt_timing_window_known(const events::EventShapeParams* params, double value, int32_t kind,
                                 const SeriesAxis& axis, EventWindow* out, const KnownIndex& known);
int32_t zevt_timing_point_window_known(const events::EventShapeParams* params, double value, int32_t kind,
                                       const SeriesAxis& axis, EventWindow* out, const KnownIndex& known);

// The window of a definition: by its pulse when it has a usable one, else
// counted in axis points.
int32_t zevt_def_window(const events::EventDef* def, double value, int32_t kind, const SeriesAxis& axis,
                        EventWindow* out);

// The occurrence after SHIFT: the definition's own SHIFT when it is not 0,
// else the outer definition's (none: no outer). With a usable pulse the
// value moves by SHIFT window intervals at the same position; otherwise by
// SHIFT axis points to the start of that point. Returns the raw index; the
// index code and the shifted value (in the units of the pulse's window
// interval, or of the axis) come back through the pointers.
int64_t zevt_timing_start(const events::EventDef* def, const events::EventDef* outer, double value, int32_t kind,
                          const SeriesAxis& axis, int64_t* code, double* shifted);

// The single point of a shifted occurrence, SHIFT counting axis points,
// extended to the axis start by a BEFORE count of 0 and to its end by an
// AFTER count of 0. 0, or kEvalCannotPlace when the value cannot be mapped
// or its kind is not a timing kind. An axis without a start places the
// occurrence at 0.
int32_t zevt_timing_ramp_window(const events::EventShapeParams* params, double value, int32_t kind,
                                const SeriesAxis& axis, EventWindow* out);

// The integer part of index + shift, with its code (before the axis, after
// it, or the index itself) in *code.
int64_t zevt_timing_shift_index(int64_t index, double shift, int64_t points, int64_t* code);

}  // namespace qor::eval
