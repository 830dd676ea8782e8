// Date services: integer day numbers (table 40) and the date functions on
// doubles (table 164). Missing or invalid arguments give the ordinary
// missing value.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/civil.h"
#include "host/missing.h"
#include "kernel/dates.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace {


// A whole day number within the valid range, or false.
bool to_day(double v, int64_t& day) {
    if (!std::isfinite(v)) return false;
    const double f = std::floor(v);
    if (f < static_cast<double>(civil::kMinDate) || f > static_cast<double>(civil::kMaxDate)) return false;
    day = static_cast<int64_t>(f);
    return true;
}

}  // namespace

int32_t mdy_to_date(int32_t month, int32_t day, int32_t year) {
    if (month < 1 || month > 12 || day < 1 || day > civil::days_in_month(year, month)) return kBadDate;
    // Years far outside the calendar would wrap in 32 bits and could land
    // inside the valid range: they get the same bad-date result.
    const int64_t z = civil::days_from_civil(year, month, day);
    if (z <= INT32_MIN || z > INT32_MAX) return kBadDate;
    return static_cast<int32_t>(z);
}

int32_t date_to_mdy(int32_t* month, int32_t* day, int32_t* year, int32_t date) {
    if (date < civil::kMinDate || date > civil::kMaxDate) return 1;
    const auto c = civil::civil_from_days(date);
    if (month != nullptr) *month = c.month;
    if (day != nullptr) *day = c.day;
    if (year != nullptr) *year = static_cast<int32_t>(c.year);
    return 0;
}

double fn_mdy(double month, double day, double year) {
    if (!std::isfinite(month) || !std::isfinite(day) || !std::isfinite(year)) return missing_value();
    const double m = std::trunc(month), d = std::trunc(day), y = std::trunc(year);
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1582 || y > 20000) return missing_value();
    const auto yi = static_cast<int64_t>(y);
    const auto mi = static_cast<int32_t>(m);
    if (d > civil::days_in_month(yi, mi)) return missing_value();
    const int64_t z = civil::days_from_civil(yi, mi, static_cast<int32_t>(d));
    if (!civil::valid_date(z)) return missing_value();
    return static_cast<double>(z);
}

double fn_month(double date) {
    int64_t z;
    if (!to_day(date, z)) return missing_value();
    return civil::civil_from_days(z).month;
}

double fn_year(double date) {
    int64_t z;
    if (!to_day(date, z)) return missing_value();
    return static_cast<double>(civil::civil_from_days(z).year);
}

double fn_weekday(double date) {
    int64_t z;
    if (!to_day(date, z)) return missing_value();
    return civil::weekday(z);
}

double fn_timepart(double datetime) {
    if (!std::isfinite(datetime)) return missing_value();
    const double r = std::fmod(datetime, civil::kSecondsPerDayDouble);
    if (r >= 0) return r;
    // A tiny negative remainder would round up to a whole day: the time of
    // day stays below midnight.
    return std::min(r + civil::kSecondsPerDayDouble, std::nextafter(civil::kSecondsPerDayDouble, 0.0));
}

void install_date_services(Session& s) {
    s.provide<svc::host_mdy_to_date>(&mdy_to_date);
    s.provide<svc::host_date_to_mdy>(&date_to_mdy);
    s.provide<svc::host_fn_mdy>(&fn_mdy);
    s.provide<svc::host_fn_month>(&fn_month);
    s.provide<svc::host_fn_timepart>(&fn_timepart);
    s.provide<svc::host_fn_weekday>(&fn_weekday);
    s.provide<svc::host_fn_year>(&fn_year);
}

}  // namespace qor::kernel
