// Internals of the season code shared with the season setting: week-years.
#pragma once

#include <cstdint>

namespace qor::interval_detail {

// Week-year and week (1..53) of a date: years of Sunday weeks, week 1 the
// one holding 4 January. False for a value without one.
bool week_year_of(double v, int64_t& year, int64_t& week);

}  // namespace qor::interval_detail
