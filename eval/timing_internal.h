// Helpers the listing, placing and collecting operations share.
#pragma once

#include <bit>
#include <cstdint>

#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"
#include "interval/interval.h"

namespace qor::eval::detail {

// True when v is the lettered missing value of the letter.
bool is_marker(double v, char letter);

// Occurrences held in memory at once: `bytes` more than the step's memory
// can hold is a shortage of the step, said before any is made (the step
// ends here). The message names what they are, from the repetitions over
// the PERIOD interval `period`, or without one from the occurrences of a
// key, with the definition and key of the ListingFor in force.
void require_memory(int64_t bytes, const IntervalDesc* period);

// A working specification of an interval whose custom table, when one is
// loaded into it, is released when it goes.
struct CustomSpec {
    explicit CustomSpec(const IntervalDesc& desc);
    ~CustomSpec();
    CustomSpec(const CustomSpec&) = delete;
    CustomSpec& operator=(const CustomSpec&) = delete;
    IntervalSpec spec{};
};

// One end of a span: its value, and whether the edge of a custom table
// holds it where it is.
struct SpanEnd {
    double value = 0;
    bool frozen = false;
};

// The span of an axis in its own units: the first instant of its first
// period (s) to the last instant of its last (e). An end that lies before
// the first row or after the last row of a custom table is taken at that
// row and frozen. 0 or kEvalNoSpan.
int32_t axis_span(const SeriesAxis& axis, SpanEnd& s, SpanEnd& e);

// The span widened by an event's window, so that an occurrence that early
// (late) still reaches it: step(n, start) moves the start (start true) or
// the end by n intervals and gives 0 or a status. AFTER moves the start,
// BEFORE the end, and SHIFT both; the first status that is not 0 ends it.
template <typename Step>
int32_t widen_span(const events::EventShapeParams& params, Step step) {
    const int64_t before = params.before, after = params.after, shift = params.shift;
    int32_t st = 0;
    if (after != 0) st = step(static_cast<double>(1 - after), true);
    if (st == 0 && before != 0) st = step(static_cast<double>(before - 1), false);
    if (st == 0) st = step(static_cast<double>(-shift), true);
    if (st == 0) st = step(static_cast<double>(-shift), false);
    return st;
}

// n doubles from the pool; a shortage ends the step (host::kRcShortage, flags 9).
double* alloc_doubles(MemPool* pool, int64_t n);

}  // namespace qor::eval::detail
