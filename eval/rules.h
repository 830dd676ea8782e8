// Combination rules: how two values meeting at one point of a series are
// combined (the value in place first, the value added in second), for two
// doubles and element by element for two series.
//
// A missing operand is any double whose 11 exponent bits are all ones
// (every coded missing value, infinities and NaNs). Sums and products
// saturate at +-DBL_MAX instead of overflowing. Rules are the codes of
// events::EventRule.
#pragma once

#include <cstdint>

#include "events/store.h"

namespace qor::eval {

// Status of a rule outside 1 to 8.
inline constexpr int32_t kEvalBadRule = 14;

// a combined with b. A missing a gives b and a missing b gives a, with
// status 0 whatever the rule; otherwise a rule outside 1 to 8 gives '.' and
// kEvalBadRule. The status is always written.
double zevt_eval_rule(double a, double b, int32_t rule, int32_t* status);

// series[i] := zevt_eval_rule(series[i], value, rule) for i from first to
// last, with the rule chosen once; the status of the last point (0 for an
// empty range).
int32_t zevt_eval_rule_range(double* series, int64_t first, int64_t last, double value, int32_t rule);

// destination[i] := a[i] combined with b[i] for i below count; destination
// may be a (or b) itself. Where one operand is missing, ADD to MINMAG give
// the other one, MULT and AND give '.', OR gives 1 or 0 from the present
// operand (0 when both are missing). A rule outside 1 to 8 returns
// kEvalBadRule and leaves the destination untouched; a count of 0 or less
// does nothing. 0 otherwise.
int32_t zevt_eval_rule_series(const double* a, const double* b, double* destination, int64_t count, int32_t rule);

// The rule ADD applied `times` times to a present x with a present value
// (x := zevt_eval_rule(x, value, ADD) over and over), bit for bit, in time
// that does not grow with `times`: while the sum stays among numbers of
// one spacing, every addition moves it by the same whole number of
// spacings, so such a run is taken in one step.
double zevt_eval_add_repeated(double x, double value, int64_t times);

// zevt_eval_add_repeated spending at most *work steps (a run of additions
// taken at once or a single one), each taken off *work: false, *out as it
// was, when it would spend more.
bool zevt_eval_add_repeated_within(double x, double value, int64_t times, int64_t* work, double* out);

// zevt_eval_rule(a, b, rule) applied `times` times (a := a combined with b
// over and over), bit for bit, for a rule of 1 to 8: ADD by
// zevt_eval_add_repeated, the others until the result repeats itself (a
// result the rule keeps, or two it goes back and forth between). The status
// is that of the last application (always 0 for these rules).
double zevt_eval_rule_times(double a, double b, int32_t rule, int64_t times, int32_t* status);

// zevt_eval_rule_times for a rule of 1 to 8 spending at most *work steps
// (an application, or a run of additions taken at once), each taken off
// *work: false, *out as it was, when it would spend more. A rule that does
// not settle (MULT by a value near 1 grows for billions of applications
// before it saturates) gives up so.
bool zevt_eval_rule_times_within(double a, double b, int32_t rule, int64_t times, int64_t* work, double* out);

}  // namespace qor::eval
