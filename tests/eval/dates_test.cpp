// Occurrence dates of predefined codes: every family against a calendar
// computed here from <chrono> (a listed date is the start of a season whose
// period overlaps the widened span), the week numbering against the C
// library's week conventions written out, and the edge cases of the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "eval/dates.h"
#include "events/codes.h"
#include "events/holidays.h"
#include "host/missing.h"
#include "timing_fixture.h"

namespace qor::eval {
namespace {

using namespace qor::eval::testing;

class CodeDates : public SessionTest {
protected:
    Listed list(int32_t code, const SeriesAxis& axis, const events::EventShapeParams* params = nullptr) {
        Listed out;
        step([&] {
            int64_t n = -1;
            const double* v = zevt_timing_code_dates(code, params, axis, &n, &out.kind, pool(), &out.status);
            if (v != nullptr) out.values.assign(v, v + n);
            else EXPECT_EQ(n, 0);
        });
        return out;
    }
};

// ---------------------------------------------------------------------------
// Oracles.

int weekday_of(double d) { return static_cast<int>(weekday{sys_days{ymd_of(d)}}.c_encoding()); }  // 0 Sunday

// Easter Sunday by the anonymous Gregorian computus.
double easter(int y) {
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    return dn(y, static_cast<unsigned>((h + l - 7 * m + 114) / 31), static_cast<unsigned>((h + l - 7 * m + 114) % 31 + 1));
}

double holiday(int32_t code, int y) {
    const year yy{y};
    switch (code) {
        case events::kHolEaster: return easter(y);
        case events::kHolChristmas: return dn(y, 12, 25);
        case events::kHolThanksgiving: return dn(year_month_day{sys_days{yy / November / Thursday[4]}});
        case events::kHolLabor: return dn(year_month_day{sys_days{yy / September / Monday[1]}});
        case events::kHolMemorial: return dn(year_month_day{sys_days{yy / May / Monday[last]}});
        default: return 0;
    }
}

// Monday of ISO week 1 of an ISO year: the Monday on or before 4 January.
double iso_week1(int y) {
    const double jan4 = dn(y, 1, 4);
    return jan4 - (weekday_of(jan4) + 6) % 7;
}
int iso_year(double d) {
    const int y = static_cast<int>(ymd_of(d).year());
    if (d >= iso_week1(y + 1)) return y + 1;
    if (d < iso_week1(y)) return y - 1;
    return y;
}

// One season of a family: the start of season n in year y, and the start
// of the period after it.
struct Season {
    double start;
    double next;
};
using SeasonFn = std::function<Season(int y, int n)>;

Season month_season(int y, int m, unsigned day_from = 1, int step_months = 1) {
    const year_month_day a{year{y} / month{static_cast<unsigned>(m)} / day{day_from}};
    const year_month ym = year_month{year{y}, month{static_cast<unsigned>(m)}} + months{step_months};
    const year_month_day b{ym / day{1}};
    return {dn(a), dn(b)};
}

// Retail calendars: the week of the retail (ISO) year in which each month begins.
const int kRetail[3][12] = {{0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47},
                            {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48},
                            {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48}};
double retail_start(int cal, int y, int m) {
    if (m > 12) return iso_week1(y + 1);
    return iso_week1(y) + 7.0 * kRetail[cal][m - 1];
}

// Every start of season n whose period overlaps [sd, ed].
std::vector<double> expected(const SeasonFn& f, int n, double sd, double ed) {
    std::vector<double> out;
    const int y0 = static_cast<int>(ymd_of(sd).year()) - 1, y1 = static_cast<int>(ymd_of(ed).year()) + 1;
    for (int y = y0; y <= y1; ++y) {
        const Season s = f(y, n);
        if (s.start <= ed && s.next - 1 >= sd) out.push_back(s.start);
    }
    return out;
}

struct FamilyCase {
    const char* name;
    int32_t base;
    int32_t count;
    SeasonFn season;
};

const std::vector<FamilyCase>& families() {
    static const std::vector<FamilyCase> f = {
        {"MONTH", 1200, 12, [](int y, int n) { return month_season(y, n); }},
        {"QTR", 400, 4, [](int y, int n) { return month_season(y, 3 * n - 2, 1, 3); }},
        {"SEMIYEAR", 200, 2, [](int y, int n) { return month_season(y, 6 * n - 5, 1, 6); }},
        {"TENDAY", 1000, 36,
         [](int y, int n) {
             const int m = (n - 1) / 3 + 1, part = (n - 1) % 3;
             const Season whole = month_season(y, m);
             const double start = whole.start + 10 * part;
             return Season{start, part == 2 ? whole.next : start + 10};
         }},
        {"SEMIMONTH", 1500, 24,
         [](int y, int n) {
             const int m = (n - 1) / 2 + 1;
             const Season whole = month_season(y, m);
             return n % 2 == 1 ? Season{whole.start, whole.start + 15} : Season{whole.start + 15, whole.next};
         }},
        {"R445MON", 1300, 12, [](int y, int n) { return Season{retail_start(0, y, n), retail_start(0, y, n + 1)}; }},
        {"R454MON", 1350, 12, [](int y, int n) { return Season{retail_start(1, y, n), retail_start(1, y, n + 1)}; }},
        {"R544MON", 1400, 12, [](int y, int n) { return Season{retail_start(2, y, n), retail_start(2, y, n + 1)}; }},
        {"R445QTR", 370, 4,
         [](int y, int n) { return Season{retail_start(0, y, 3 * n - 2), retail_start(0, y, 3 * n + 1)}; }},
        {"R454QTR", 380, 4,
         [](int y, int n) { return Season{retail_start(1, y, 3 * n - 2), retail_start(1, y, 3 * n + 1)}; }},
        {"R544QTR", 390, 4,
         [](int y, int n) { return Season{retail_start(2, y, 3 * n - 2), retail_start(2, y, 3 * n + 1)}; }},
    };
    return f;
}

// The first and last day of an axis, by the calendar.
struct Span {
    double sd, ed;
};

// ---------------------------------------------------------------------------
// Families against the calendar.

TEST_F(CodeDates, SeasonalFamiliesOnGeneratedDailyWeeklyAndMonthlyAxes) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> start_day(static_cast<int>(dn(1985, 1, 1)), static_cast<int>(dn(2035, 1, 1)));
    for (int trial = 0; trial < 60; ++trial) {
        // Daily, weekly (Sunday weeks) and monthly axes over random spans.
        const int which = trial % 3;
        double first = start_day(rng);
        int64_t points = 1 + static_cast<int64_t>(rng() % (which == 0 ? 900 : which == 1 ? 150 : 40));
        Span span{};
        SeriesAxis axis;
        if (which == 0) {
            axis = make_axis("DAY", first, points);
            span = {first, first + static_cast<double>(points) - 1};
        } else if (which == 1) {
            first -= weekday_of(first);
            axis = make_axis("WEEK", first, points);
            span = {first, first + 7.0 * static_cast<double>(points) - 1};
        } else {
            const year_month_day f = ymd_of(first);
            const year_month ym0 = f.year() / f.month();
            first = dn(ym0 / 1);
            axis = make_axis("MONTH", first, points);
            span = {first, dn((ym0 + months{points}) / 1) - 1};
        }
        for (const FamilyCase& fam : families()) {
            const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(fam.count));
            SCOPED_TRACE(std::string(fam.name) + "_" + std::to_string(n) + " axis " + std::to_string(which) +
                         " from " + std::to_string(first) + " points " + std::to_string(points));
            const Listed got = list(fam.base + n, axis);
            ASSERT_EQ(got.status, 0);
            EXPECT_EQ(got.kind, events::kTimingDate);
            EXPECT_EQ(got.values, expected(fam.season, n, span.sd, span.ed));
        }
        // Weekday dummies: every such weekday of the weeks (beginning on it)
        // that overlap the span.
        const int wd = 1 + static_cast<int>(rng() % 7);
        std::vector<double> want;
        for (double d = span.sd - 6; d <= span.ed; ++d)
            if (weekday_of(d) == wd - 1) want.push_back(d);
        EXPECT_EQ(list(700 + wd, axis).values, want) << "weekday " << wd;
        // Holidays: their dates inside the span.
        for (int32_t code : {events::kHolEaster, events::kHolChristmas, events::kHolThanksgiving, events::kHolLabor,
                             events::kHolMemorial}) {
            std::vector<double> hw;
            for (int y = static_cast<int>(ymd_of(span.sd).year()); y <= static_cast<int>(ymd_of(span.ed).year()); ++y)
                if (holiday(code, y) >= span.sd && holiday(code, y) <= span.ed) hw.push_back(holiday(code, y));
            const Listed got = list(code, axis);
            EXPECT_EQ(got.values, hw) << "holiday " << code;
            EXPECT_EQ(got.kind, events::kTimingDate);
        }
        // An nth weekday: the second Tuesday and the last Friday of March.
        std::vector<double> second, lastfri;
        for (int y = static_cast<int>(ymd_of(span.sd).year()); y <= static_cast<int>(ymd_of(span.ed).year()); ++y) {
            const double a = dn(year_month_day{sys_days{year{y} / March / Tuesday[2]}});
            const double b = dn(year_month_day{sys_days{year{y} / March / Friday[last]}});
            if (a >= span.sd && a <= span.ed) second.push_back(a);
            if (b >= span.sd && b <= span.ed) lastfri.push_back(b);
        }
        EXPECT_EQ(list(events::nthweekday_code(2, 3, 3), axis).values, second);
        EXPECT_EQ(list(events::nthweekday_code(5, 6, 3), axis).values, lastfri);
    }
}

// The week families list every year from the smaller of the calendar and
// ISO years of the span's first day to the larger of its last day's.
std::pair<int, int> year_range(double sd, double ed) {
    return {std::min(static_cast<int>(ymd_of(sd).year()), iso_year(sd)),
            std::max(static_cast<int>(ymd_of(ed).year()), iso_year(ed))};
}

std::pair<int, int> c_week(double d, int a);

// Sunday weeks: week n of year y begins on the n-th Sunday of the year; week
// 53 when the year's last Sunday falls in it; week 1 also lists the
// straddling week before it.
std::vector<double> sunday_weeks(int n, double sd, double ed) {
    std::vector<double> out;
    const auto [y0, y1] = year_range(sd, ed);
    for (int y = y0; y <= y1; ++y) {
        const double d1 = dn(year_month_day{sys_days{year{y} / January / Sunday[1]}});
        if (n == 53) {
            const double last_sunday = dn(year_month_day{sys_days{year{y} / December / Sunday[last]}});
            if (c_week(last_sunday, 1).first == 53) out.push_back(last_sunday);
        } else {
            out.push_back(d1 + 7.0 * (n - 1));
            if (n == 1 && c_week(d1 - 7, 1).first == 53) out.push_back(d1 - 7);
        }
    }
    return out;
}

// ISO weeks: week n of ISO year y when that year has it; week 53 is listed
// under the year after it.
std::vector<double> iso_weeks(int n, double sd, double ed) {
    std::vector<double> out;
    const auto [y0, y1] = year_range(sd, ed);
    for (int y = y0; y <= y1; ++y) {
        const double d = n == 53 ? iso_week1(y) - 7 : iso_week1(y) + 7.0 * (n - 1);
        const int owner = n == 53 ? y - 1 : y;
        if (n != 53 || iso_week1(y) - iso_week1(owner) == 53 * 7) out.push_back(d);
    }
    return out;
}

TEST_F(CodeDates, WeekFamiliesAndWideningOnGeneratedDailyAxes) {
    std::mt19937 rng(1214);
    std::uniform_int_distribution<int> start_day(static_cast<int>(dn(1990, 1, 1)), static_cast<int>(dn(2040, 1, 1)));
    for (int trial = 0; trial < 80; ++trial) {
        const double first = start_day(rng);
        const int64_t points = 1 + static_cast<int64_t>(rng() % 800);
        const SeriesAxis axis = make_axis("DAY", first, points);
        // A DAY pulse with random durations and SHIFT widens the span by days.
        events::EventShapeParams p = point_params();
        p.pulse = interval("DAY");
        p.before = static_cast<int32_t>(rng() % 40);
        p.after = static_cast<int32_t>(rng() % 40);
        p.shift = static_cast<int32_t>(rng() % 81) - 40;
        double sd = first, ed = first + static_cast<double>(points) - 1;
        if (p.after != 0) sd -= p.after - 1;
        if (p.before != 0) ed += p.before - 1;
        sd -= p.shift;
        ed -= p.shift;
        SCOPED_TRACE("first " + std::to_string(first) + " points " + std::to_string(points) + " b/a/s " +
                     std::to_string(p.before) + "/" + std::to_string(p.after) + "/" + std::to_string(p.shift));
        for (int n : {1, 2, 27, 52, 53}) {
            const Listed w = list(5300 + n, axis, &p);
            EXPECT_EQ(w.status, 0);
            EXPECT_EQ(w.values, sunday_weeks(n, sd, ed)) << "WEEK_" << n;
            EXPECT_EQ(list(5200 + n, axis, &p).values, iso_weeks(n, sd, ed)) << "WEEKV_" << n;
        }
        for (const FamilyCase& fam : families()) {
            const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(fam.count));
            EXPECT_EQ(list(fam.base + n, axis, &p).values, expected(fam.season, n, sd, ed)) << fam.name << "_" << n;
        }
        std::vector<double> hw;
        for (int y = static_cast<int>(ymd_of(sd).year()); y <= static_cast<int>(ymd_of(ed).year()); ++y)
            if (easter(y) >= sd && easter(y) <= ed) hw.push_back(easter(y));
        EXPECT_EQ(list(events::kHolEaster, axis, &p).values, hw);
    }
}

TEST_F(CodeDates, HoursMinutesAndSecondsOnSubdayAxes) {
    // Hour n starts at n - 1 o'clock; on an hourly axis of three days.
    const SeriesAxis hours = make_axis("HOUR", dt(2021, 3, 27, 5), 72);
    for (int n : {1, 8, 24}) {
        const Listed got = list(2400 + n, hours);
        std::vector<double> want;
        for (double t = dt(2021, 3, 27) + 3600.0 * (n - 1); t <= dt(2021, 3, 30, 4, 59, 59); t += 86400)
            if (t >= dt(2021, 3, 27, 5)) want.push_back(t);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.kind, events::kTimingDatetime);
        EXPECT_EQ(got.values, want) << "hour " << n;
    }
    // Minute 31 on a minute axis of three hours: once per hour.
    const SeriesAxis minutes = make_axis("MINUTE", dt(2000, 2, 29, 23, 15), 180);
    EXPECT_EQ(list(6031, minutes).values,
              (std::vector<double>{dt(2000, 2, 29, 23, 30), dt(2000, 3, 1, 0, 30), dt(2000, 3, 1, 1, 30)}));
    // Second 60 on a second axis of two minutes.
    const SeriesAxis seconds = make_axis("SECOND", dt(1999, 12, 31, 23, 59, 0), 120);
    EXPECT_EQ(list(3660, seconds).values, (std::vector<double>{dt(1999, 12, 31, 23, 59, 59), dt(2000, 1, 1, 0, 0, 59)}));
}

// The week of the year by the C library's %U (Sunday weeks) and %W (Monday
// weeks) generalised to weeks that begin on any weekday a, with the days
// before the first such weekday given to the last week of the year before.
std::pair<int, int> c_week(double d, int a) {
    const year_month_day ymd = ymd_of(d);
    const int y = static_cast<int>(ymd.year());
    const auto plain = [&](double date, int yr) {
        const int yday = static_cast<int>(date - dn(yr, 1, 1));
        const int shifted = (weekday_of(date) - (a - 1) + 7) % 7;
        return (yday + 7 - shifted) / 7;
    };
    const int w = plain(d, y);
    if (w > 0) return {w, y};
    return {plain(d, y - 1), y - 1};
}

TEST_F(CodeDates, YearWeekAgreesWithTheCLibraryWeeks) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> any(static_cast<int>(dn(1700, 1, 1)), static_cast<int>(dn(2300, 12, 31)));
    step([&] {
        for (int i = 0; i < 20000; ++i) {
            const double d = any(rng);
            const int a = 1 + i % 7;
            double week = -1, yr = -1;
            ASSERT_EQ(zevt_yearweek(d, a, &week, &yr, 1), 0);
            const auto [w, y] = c_week(d, a);
            ASSERT_EQ(week, w) << d << " a " << a;
            ASSERT_EQ(yr, y) << d << " a " << a;
            // Without keep53 a week 53 is the next year's week 1.
            ASSERT_EQ(zevt_yearweek(d, a, &week, &yr, 0), 0);
            if (w == 53) {
                EXPECT_EQ(week, 1);
                EXPECT_EQ(yr, y + 1);
            } else {
                EXPECT_EQ(week, w);
            }
        }
        double week = 0, yr = 0;
        EXPECT_EQ(zevt_yearweek(MissingValue::ordinary(), 1, &week, &yr, 1), 15);
    });
}

TEST_F(CodeDates, TheStraddlingWeekIsBothWeekOneAndWeekFiftyThree) {
    // 2012 begins on a Sunday; its last Sunday, 30 December, begins week 53.
    const SeriesAxis axis = make_axis("DAY", dn(2012, 12, 1), 62);
    EXPECT_EQ(list(5353, axis).values, (std::vector<double>{dn(2012, 12, 30)}));
    // Week 1 of 2013 lists its first Sunday, then the straddling week.
    const Listed w1 = list(5301, axis);
    EXPECT_EQ(w1.status, 0);
    EXPECT_EQ(w1.values, (std::vector<double>{dn(2012, 1, 1), dn(2013, 1, 6), dn(2012, 12, 30)}));
    EXPECT_EQ(list(5330, axis).values, (std::vector<double>{dn(2012, 7, 22), dn(2013, 7, 28)}));
}

TEST_F(CodeDates, IsoWeeksFollowTheCalendar) {
    // 2020 has 53 ISO weeks; its week 53 begins on 28 December 2020.
    const SeriesAxis axis = make_axis("WEEKV", dn(2020, 12, 7), 10);
    std::vector<double> w1, w53;
    for (int y = 2020; y <= 2021; ++y) {
        w1.push_back(iso_week1(y));
        if (iso_year(iso_week1(y) - 1) == y - 1 && iso_week1(y) - 7 >= iso_week1(y - 1) + 52 * 7)
            w53.push_back(iso_week1(y) - 7);
    }
    EXPECT_EQ(list(5201, axis).values, w1);
    EXPECT_EQ(list(5253, axis).values, w53);
    EXPECT_EQ(list(5253, axis).values, (std::vector<double>{dn(2020, 12, 28)}));
    EXPECT_EQ(list(5210, axis).values, (std::vector<double>{iso_week1(2020) + 63, iso_week1(2021) + 63}));
}

// ---------------------------------------------------------------------------
// The edge cases of the listing.

TEST_F(CodeDates, ChristmasOnAMonthlyAxisWithAndWithoutWidening) {
    const SeriesAxis axis = make_axis("MONTH", dn(2020, 1, 1), 24);
    const Listed plain = list(events::kHolChristmas, axis);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.kind, events::kTimingDate);
    EXPECT_EQ(plain.values, (std::vector<double>{dn(2020, 12, 25), dn(2021, 12, 25)}));

    events::EventShapeParams p = point_params();
    p.pulse = interval("MONTH");
    p.before = 3;
    p.after = 2;
    EXPECT_EQ(list(events::kHolChristmas, axis, &p).values,
              (std::vector<double>{dn(2019, 12, 25), dn(2020, 12, 25), dn(2021, 12, 25)}));
    // SHIFT 1 moves both ends of the span back one month.
    events::EventShapeParams s = point_params();
    s.pulse = interval("MONTH");
    s.shift = 1;
    EXPECT_EQ(list(events::kHolChristmas, axis, &s).values, (std::vector<double>{dn(2019, 12, 25), dn(2020, 12, 25)}));
    // New Year of 2022 is reached only by widening forward.
    EXPECT_EQ(list(events::kHolNewYear, axis).values, (std::vector<double>{dn(2020, 1, 1), dn(2021, 1, 1)}));
    s.shift = -1;
    EXPECT_EQ(list(events::kHolNewYear, axis, &s).values, (std::vector<double>{dn(2021, 1, 1), dn(2022, 1, 1)}));
}

TEST_F(CodeDates, EdgeCasesOfTheFamilies) {
    // January on a daily axis of February and March: nothing, status 0.
    const Listed jan = list(1201, make_axis("DAY", dn(2020, 2, 10), 40));
    EXPECT_EQ(jan.status, 0);
    EXPECT_TRUE(jan.values.empty());
    // Sunday on a daily axis starting on a Wednesday: the Sunday before.
    EXPECT_EQ(list(701, make_axis("DAY", dn(2020, 1, 1), 3)).values, (std::vector<double>{dn(2019, 12, 29)}));
    // Hour 8 on an hourly axis of one day: 07:00.
    const Listed h = list(2408, make_axis("HOUR", dt(2020, 5, 5), 24));
    EXPECT_EQ(h.kind, events::kTimingDatetime);
    EXPECT_EQ(h.values, (std::vector<double>{dt(2020, 5, 5, 7)}));
    // Quarters of QTR.2 begin in February, of QTR.3 in March.
    EXPECT_EQ(list(402, make_axis("QTR.2", dn(2020, 2, 1), 4)).values, (std::vector<double>{dn(2020, 5, 1)}));
    EXPECT_EQ(list(404, make_axis("QTR.3", dn(2020, 3, 1), 4)).values, (std::vector<double>{dn(2020, 12, 1)}));
    // Half years of SEMIYEAR.4 begin in April and October.
    EXPECT_EQ(list(202, make_axis("SEMIYEAR.4", dn(2020, 4, 1), 2)).values, (std::vector<double>{dn(2020, 10, 1)}));
}

TEST_F(CodeDates, ObservationSeasons) {
    // Seasonality 4: code 102 lists the starts of OBS4.3 periods from a season
    // before the span to a season after it.
    const SeriesAxis obs4 = make_axis("OBS", 1, 10, 4);
    const Listed two = list(102, obs4);
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.kind, events::kTimingObs);
    EXPECT_EQ(two.values, (std::vector<double>{-2, 2, 6, 10, 14}));
    // Seasonality 12: code 112 uses OBS12.1, code 101 OBS12.2.
    const SeriesAxis obs12 = make_axis("OBS", 1, 24, 12);
    EXPECT_EQ(list(112, obs12).values, (std::vector<double>{-12, 0, 12, 24, 36}));
    EXPECT_EQ(list(101, obs12).values, (std::vector<double>{-11, 1, 13, 25, 37}));
    EXPECT_EQ(list(106, obs4).status, 13);
    EXPECT_EQ(list(100, obs4).status, 13);
    EXPECT_EQ(list(events::kHolChristmas, obs4).status, 22);
    EXPECT_EQ(list(1201, obs4).status, 22);
}

TEST_F(CodeDates, StatusesOfCodesAndAxesThatCannotBeListed) {
    const SeriesAxis day = make_axis("DAY", dn(2020, 1, 1), 30);
    for (int32_t code : {0, 19, 45, 99, 1213, 150, 9420, 7000}) {
        const Listed got = list(code, day);
        EXPECT_EQ(got.status, 13) << code;
        EXPECT_TRUE(got.values.empty());
    }
    SeriesAxis no_start = day;
    no_start.first_value = MissingValue::ordinary();
    EXPECT_EQ(list(events::kHolChristmas, no_start).status, -4);
    step([&] {
        int64_t n = 7;
        int32_t kind = 7, status = 7;
        EXPECT_EQ(zevt_timing_code_dates(events::kHolChristmas, nullptr, day, &n, &kind, nullptr, &status), nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(n, 0);
    });
}

TEST_F(CodeDates, ListingsNearTheEndsOfTheCalendarStop) {
    // An axis that reaches the last days the engine can count: the walking
    // families end on a missing candidate instead of looping.
    const SeriesAxis late = make_axis("DAY", dn(20000, 12, 1), 31);
    for (int32_t code : {701, 1003, 1524, 2401, 1212, 5301, 5253}) {
        const Listed got = list(code, late);
        EXPECT_NE(got.status, -99) << code;
        EXPECT_LE(got.values.size(), 40u) << code;
    }
    const SeriesAxis early = make_axis("DAY", dn(1582, 10, 15), 20);
    for (int32_t code : {701, 1001, 1501}) EXPECT_LE(list(code, early).values.size(), 10u) << code;
}

}  // namespace
}  // namespace qor::eval
