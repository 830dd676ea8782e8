// Week numbering and calendar helpers.
#include <cmath>

#include "interval/detail.h"
#include "interval/interval.h"

namespace qor {

namespace {


// Serial day number of a calendar date (the year-fraction arithmetic).
int64_t serial(int32_t m, int32_t d, int64_t y) {
    // Jan and Feb count in the prior year for leap corrections, so Feb 29 ends the counted year; c
    // trims 31*(m-1) to real month lengths, e.g. March: 62 - int(3.5) = 59 days before it in a
    // common year.
    const double yp = m > 2 ? static_cast<double>(y) : static_cast<double>(y) - 1.0;
    const int64_t c = m > 2 ? static_cast<int64_t>(0.4 * m + 2.3) : 0;
    return 365 * y + 31 * (static_cast<int64_t>(m) - 1) + d +
           static_cast<int64_t>(yp / 4.0) - static_cast<int64_t>(yp / 100.0) + static_cast<int64_t>(yp / 400.0) - c;
}

// Leap years in [1, y].
int64_t leaps_through(int64_t y) {
    // Floor division keeps the count right for years below 1; for 2000 it gives 500 - 20 + 5 =
    // 485.
    return interval_detail::floor_div(y, 4) - interval_detail::floor_div(y, 100) + interval_detail::floor_div(y, 400);
}

// The Sunday that starts the week holding a day, when both are valid dates.
bool week_start(int64_t day, int64_t& start) {
    if (!civil::valid_date(day)) return false;
    // Weekday 1 is Sunday, so a Sunday stays put and a Saturday (7) steps back six days.
    start = day - (civil::weekday(day) - 1);
    return civil::valid_date(start);
}

}  // namespace

int32_t zintweeknum(double date, const char* convention, int32_t, double* year, double* week, double* weekday) {
    double y = -1, w = -1, wd = -1;
    const int64_t z = interval_detail::clamp_day(interval_detail::floor_i64(date));
    const civil::Ymd c = civil::civil_from_days(z);
    const int32_t yday = interval_detail::day_of_year(c);
    const int32_t sunday_based = civil::weekday(z);  // 1 = Sunday
    y = static_cast<double>(c.year);
    // A null or unknown convention leaves week and weekday at -1, with the calendar year still
    // given.
    const char conv = convention != nullptr ? convention[0] : '\0';
    if (conv == 'U') {
        w = static_cast<double>((yday - (sunday_based - 1) + 7) / 7);
        wd = sunday_based;
    } else if (conv == 'W') {
        // (sunday_based + 5) % 7 counts the days since Monday: Monday gives 0 and Sunday 6.
        w = static_cast<double>((yday - (sunday_based + 5) % 7 + 7) / 7);
        // Monday-based weekday, from Monday 1 to Sunday 7.
        wd = sunday_based == 1 ? 7 : sunday_based - 1;
    } else if (conv == 'V') {
        const interval_detail::IsoWeek iso = interval_detail::iso_week(z);
        y = static_cast<double>(iso.year);
        w = iso.week;
        wd = iso.weekday;
    }
    if (year != nullptr) *year = y;
    if (week != nullptr) *week = w;
    if (weekday != nullptr) *weekday = wd;
    return 0;
}

void zintdaydiff(int32_t m1, int32_t d1, int32_t y1, int32_t m2, int32_t d2, int32_t y2, int32_t* days,
                 double* fraction) {
    const int64_t s1 = serial(m1, d1, y1);
    const int64_t s2 = serial(m2, d2, y2);
    int64_t leap_days = 0, other_days = 0;
    // Each span of days is booked to the leap or common tally of the year it falls in.
    auto book = [&](int64_t y, int64_t n) { (civil::is_leap(y) ? leap_days : other_days) += n; };
    if (y1 == y2) {
        book(y1, s2 - s1);
    } else {
        // Days from the first date to the start of the next year, booked to y1.
        book(y1, serial(1, 1, static_cast<int64_t>(y1) + 1) - s1);
        if (y2 > y1 + 1) {
            // Only years strictly between y1 and y2 count here, as whole years.
            const int64_t leap_years = leaps_through(y2 - 1) - leaps_through(y1);
            const int64_t years = static_cast<int64_t>(y2) - 1 - y1;
            leap_days += 366 * leap_years;
            other_days += 365 * (years - leap_years);
        }
        book(y2, s2 - serial(1, 1, y2));
    }
    if (days != nullptr) *days = static_cast<int32_t>(s2 - s1);
    // A leap day weighs 1/366 and any other day 1/365, so each whole year adds exactly 1.
    if (fraction != nullptr) {
        *fraction = static_cast<double>(leap_days) / 366.0 + static_cast<double>(other_days) / 365.0;
    }
}

double zintweekvdate(int32_t year, int32_t week, int32_t day) {
    return static_cast<double>(interval_detail::weekv_date(year, week, day));
}

double zintweekdate(int32_t year, int32_t week, int32_t day) {
    if (day < 1 || day > 7 || week < 1 || week > 53) return missing_value();
    int64_t first;
    // Week 1 starts on the Sunday of the week holding January 4.
    if (!week_start(civil::days_from_civil(year, 1, 4), first)) return missing_value();
    const int64_t result = first + 7 * (static_cast<int64_t>(week) - 1) + (day - 1);
    // Week 53 exists only in years that have 53 weeks.
    int64_t next;
    // A day on or past the next year's week 1 belongs to that year; when that start is not a valid
    // date, week 53 is refused outright.
    if (week_start(civil::days_from_civil(static_cast<int64_t>(year) + 1, 1, 4), next)) {
        if (result >= next) return missing_value();
    } else if (week == 53) {
        return missing_value();
    }
    return static_cast<double>(result);
}

}  // namespace qor
