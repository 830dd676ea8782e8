// Internals of the relation of two intervals, shared by its units: the
// result letters, the multiple test and the rules by the first interval's
// kind.
#pragma once

#include <cstdint>

#include "host/missing.h"
#include "interval/interval.h"

namespace qor::rel {

// Why two intervals do not nest.
inline constexpr double kRelM = MissingValue::letter('M');  // the lengths do not divide
inline constexpr double kRelS = MissingValue::letter('S');  // the starts are offset
inline constexpr double kRelB = MissingValue::letter('B');  // the kinds never nest
inline constexpr double kRelE = MissingValue::letter('E');  // a relation through days failed
inline constexpr double kRelW = MissingValue::letter('W');  // weekend patterns do not fit

inline double missing() { return MissingValue::ordinary(); }

// True for the codes the parser makes (NONE excluded).
bool is_kind(uint32_t kind);

// The relation seen from the other side: missing values and 0 unchanged.
double negate(double r);

// Two period lines in one unit: A of length a starting at offsets p mod a,
// B of length b at q mod b.
double multiple(int64_t a, int64_t p, int64_t b, int64_t q);

double relation(const IntervalDesc& a, const IntervalDesc& b);
// A = DAY with multiplier ma and shift sa.
double day_rule(int64_t ma, int64_t sa, const IntervalDesc& b);
// A = WEEKDAY.
double weekday_rule(const IntervalDesc& a, const IntervalDesc& b);
// A = a retail kind, WEEKV or YEARV.
double week_based_rule(const IntervalDesc& a, const IntervalDesc& b);
// Position of Monday in a WEEKDAY interval's week of working days.
int64_t monday_position(const IntervalDesc& w);
// Relation of a week-based period (retail, WEEKV, YEARV) to a WEEKDAY B.
double monday_rule(const IntervalDesc& b);

// The WEEKDAY routines, exposed for their tests.
double wkd_day(const IntervalDesc& w, const IntervalDesc& d);
double wkd_week(const IntervalDesc& w, const IntervalDesc& k);
double wkd_weekv(const IntervalDesc& w, const IntervalDesc& v);
int64_t wkd_first(const IntervalDesc& w);

}  // namespace qor::rel
