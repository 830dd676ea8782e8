// The kernel's date services, callable directly by kernel code and tests.
#pragma once

#include <cstdint>

namespace qor::kernel {

// Result of mdy_to_date for a date that does not exist.
inline constexpr int32_t kBadDate = INT32_MIN;

int32_t mdy_to_date(int32_t month, int32_t day, int32_t year);
int32_t date_to_mdy(int32_t* month, int32_t* day, int32_t* year, int32_t date);
double fn_mdy(double month, double day, double year);
double fn_month(double date);
double fn_year(double date);
double fn_weekday(double date);
double fn_timepart(double datetime);

}  // namespace qor::kernel
