// Seasons and seasonality, and seasonal advancing and counting of weekly
// series (52- and 53-week years).
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/services.h"
#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/interval.h"
#include "interval/seasons.h"

namespace qor {

namespace {


// A short interval name being composed.
class Name {
public:
    // Characters past the 64-byte buffer are dropped but still counted, so size() can exceed 64
    // and shows that the name overflowed.
    Name& operator<<(std::string_view t) {
        for (char c : t) put(c);
        return *this;
    }
    Name& operator<<(int64_t v) {
        char digits[24];
        int k = 0;
        // Negating in unsigned arithmetic gives the magnitude even of INT64_MIN; digits are
        // collected least significant first and written back reversed, so -305 collects 5, 0, 3
        // and appends "-305".
        uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do {
            digits[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) put('-');
        while (k > 0) put(digits[--k]);
        return *this;
    }
    const char* data() const { return text_; }
    int32_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    // Parses the name; names too long for an interval fail the parse.
    int32_t parse(IntervalDesc* out) const { return zintparse(text_, length_ > 64 ? 64 : length_, out); }

private:
    void put(char c) {
        if (length_ < static_cast<int32_t>(sizeof text_)) text_[length_] = c;
        ++length_;
    }
    char text_[64] = {};
    int32_t length_ = 0;
};

// Linear search; true when m equals any entry.
bool listed(int64_t m, std::initializer_list<int64_t> list) {
    for (int64_t x : list) {
        if (x == m) return true;
    }
    return false;
}

// Index 0 gives R445YR and 1 gives R454YR; any other index, negative included, gives R544YR.
const char* retail_year(uint32_t kind) {
    switch (interval_detail::retail_index(kind)) {
        case 0: return "R445YR";
        case 1: return "R454YR";
        default: return "R544YR";
    }
}

// Season name and table seasonality (0: count it) of a standard kind; false
// for kinds without a season.
bool season_table(const IntervalDesc& d, Name& name, int32_t& seasonality) {
    // A multiplier below 1 counts as 1. A table seasonality is set only when m divides the season
    // evenly: MINUTE15 in DTHOUR gives 60 / 15 = 4, while MINUTE7 leaves 0 for count_rule.
    const int64_t m = d.multiplier < 1 ? 1 : d.multiplier;
    // Only the datetime state adds the DT prefix here; second, minute and hour seasons are spelt
    // with it always.
    const std::string_view dt = d.state == kStateSeconds ? "DT" : "";
    seasonality = 0;
    switch (d.kind) {
        case kIntSecond:
            name << "DTMINUTE";
            if (listed(m, {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30})) seasonality = static_cast<int32_t>(60 / m);
            return true;
        case kIntMinute:
            name << "DTHOUR";
            if (listed(m, {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30})) seasonality = static_cast<int32_t>(60 / m);
            return true;
        case kIntHour:
            name << "DTDAY";
            if (listed(m, {1, 2, 3, 4, 6, 8, 12})) seasonality = static_cast<int32_t>(24 / m);
            return true;
        case kIntDay:
            name << dt << "WEEK";
            if (m == 1) seasonality = 7;
            return true;
        case kIntWeekday:
            name << dt << "WEEK";
            // WEEKDAY takes its count from its own working-day setting, whatever its multiplier.
            seasonality = d.working_days;
            return true;
        case kIntWeek:
        case kIntWeekV:
            name << dt << (d.kind == kIntWeek ? "YEAR" : "YEARV");
            // WEEK4 gives 52 / 4 = 13; for multiplier 1, zintseas_spec may replace 52 with 53
            // according to the prior count.
            if (listed(m, {1, 2, 4, 13, 26})) seasonality = static_cast<int32_t>(52 / m);
            return true;
        case kIntTenday:
            name << dt << "YEAR";
            if (listed(m, {1, 2, 3, 4, 6, 9, 12, 18})) seasonality = static_cast<int32_t>(36 / m);
            return true;
        case kIntSemimonth:
            name << dt << "YEAR";
            if (listed(m, {1, 2, 3, 4, 6, 8, 12})) seasonality = static_cast<int32_t>(24 / m);
            return true;
        case kIntMonth: case kIntR445Mon: case kIntR454Mon: case kIntR544Mon:
            name << dt << (d.kind == kIntMonth ? "YEAR" : retail_year(d.kind));
            if (listed(m, {1, 2, 3, 4, 6})) seasonality = static_cast<int32_t>(12 / m);
            return true;
        case kIntQtr: case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr:
            name << dt << (d.kind == kIntQtr ? "YEAR" : retail_year(d.kind));
            if (listed(m, {1, 2})) seasonality = static_cast<int32_t>(4 / m);
            return true;
        case kIntSemiyear:
            name << dt << "YEAR";
            if (m == 1) seasonality = 2;
            return true;
        case kIntYear: case kIntR445Yr: case kIntR454Yr: case kIntR544Yr: case kIntYearV:
            // Year kinds are their own season, under their written name, with seasonality 1 only
            // for multiplier 1.
            name << dt << interval_detail::written_name(d.kind);
            if (m == 1) seasonality = 1;
            return true;
        default:
            return false;
    }
}

// Seasonality by counting the intervals in the season period that holds the
// value, when both its ends are interval boundaries.
int32_t count_rule(const IntervalDesc& d, double value, IntervalDesc* season, int32_t* seasonality) {
    // a is the start of the season period holding value; a missing start falls back to 0, so the
    // period at 0 is counted instead.
    double a = zintnx2(season, value, 0);
    if (is_coded_missing(a)) a = 0.0;
    const double b = zintnx2(season, a, 1);
    const double c = zintnx2(&d, a, 0);
    const double e = zintnx2(&d, b, 0);
    // Both season ends must be interval boundaries: MONTH5 in YEAR fails when a MONTH5 interval
    // straddles the year start, clearing the season and returning 1.
    if (is_coded_missing(b) || is_coded_missing(c) || is_coded_missing(e) || c != a || e != b) {
        std::memset(season, 0, sizeof *season);
        return 1;
    }
    const double count = zintck2(&d, a, b);
    // The count is truncated toward zero; a missing, zero or negative count, or one above
    // INT32_MAX, also fails.
    const int64_t n = is_coded_missing(count) ? 0 : interval_detail::floor_i64(std::trunc(count));
    if (n > 0 && n <= INT32_MAX) {
        *seasonality = static_cast<int32_t>(n);
        return 0;
    }
    std::memset(season, 0, sizeof *season);
    *seasonality = 0;
    return 1;
}

// The name of a custom interval's INTERVALDS entry, upper case, trailing
// blanks removed.
std::string_view entry_name(const IntervalDesc& d, IntervalDsEntry& entry) {
    IntervalSpec spec{};
    spec.desc = d;
    int32_t m = -1, s = -1;
    // The lookup fills entry; only its name is used here.
    zintcus_lookup(&entry, &spec, &m, &s);
    // The length is clamped to 0..32 before trailing blanks go; the returned view points into
    // entry, so entry must outlive it.
    int32_t n = entry.name_length < 0 ? 0 : entry.name_length > 32 ? 32 : entry.name_length;
    while (n > 0 && entry.name[n - 1] == ' ') --n;
    return std::string_view(entry.name, static_cast<std::size_t>(n));
}

// Season of a custom interval: itself, or itself times the largest SEASON.
int32_t custom_season(const IntervalDesc& d, double value, IntervalDesc* season, int32_t* seasonality, bool rename) {
    // The season starts as the interval itself, which remains the answer when no SEASON above 1 is
    // found.
    zintparse(d.name, d.name_length, season);
    IntervalSpec scratch{};
    scratch.desc = d;
    const double largest = zintcus_seas(&scratch, value);
    // Any custom table loaded into the scratch spec is released before scratch goes out of scope.
    if (scratch.custom != nullptr) zintcus_release(scratch.custom);
    if (is_coded_missing(largest) || !(largest > 1)) {
        *seasonality = 1;
        if (rename) {
            IntervalDsEntry entry{};
            Name name;
            name << entry_name(d, entry);
            // Renaming spells the entry with the multiplier, e.g. entry FISCAL with multiplier 3
            // gives FISCAL3; a name over 21 characters keeps the parsed name.
            if (d.multiplier > 1) name << static_cast<int64_t>(d.multiplier);
            if (!name.empty() && name.size() <= 21) {
                std::memset(season->name, 0, sizeof season->name);
                std::memcpy(season->name, name.data(), static_cast<std::size_t>(name.size()));
                season->name_length = static_cast<int16_t>(name.size());
            }
        }
        return 0;
    }
    // largest is floored and capped at INT32_MAX; with multiplier 2 and SEASON 12, m = 24, the
    // season is spelt FISCAL24 and the seasonality is s = 12, the FISCAL2 intervals in it.
    const int64_t s = largest >= 2147483647.0 ? 2147483647 : interval_detail::floor_i64(largest);
    const int64_t m = static_cast<int64_t>(d.multiplier < 1 ? 1 : d.multiplier) * s;
    IntervalDsEntry entry{};
    Name name;
    name << entry_name(d, entry) << m;
    // A product above INT32_MAX can't be a multiplier, so the season is cleared and 1 returned.
    if (m > INT32_MAX) {
        std::memset(season, 0, sizeof *season);
        *seasonality = 0;
        return 1;
    }
    // An entry name that ends in digits (P13, FY2024) takes no multiplier:
    // its name and the new multiplier do not parse back, so the season is
    // the interval itself with the multiplier, spelt as composed.
    if (name.parse(season) != 0) {
        // The interval's own fields overwrite whatever the failed parse left; only multiplier,
        // shift and name then change.
        zintparse(d.name, d.name_length, season);
        season->multiplier = static_cast<int32_t>(m);
        season->shift = 0;
        // The composed name is copied only when it is shorter than the name field.
        if (name.size() < static_cast<int32_t>(sizeof season->name)) {
            std::memset(season->name, 0, sizeof season->name);
            std::memcpy(season->name, name.data(), static_cast<std::size_t>(name.size()));
            season->name_length = static_cast<int16_t>(name.size());
        }
    }
    *seasonality = static_cast<int32_t>(s);
    return 0;
}

// ---------------------------------------------------------------------------
// Week-years: years of Sunday weeks, week 1 holding 4 January.

IntervalDesc plain_week() { return interval_detail::standard_desc(kIntWeek, false); }

// Years outside int32 give missing, as zintweekdate takes an int32 year.
double week_year_start(int64_t year) {
    if (year < INT32_MIN || year > INT32_MAX) return missing_value();
    return zintweekdate(static_cast<int32_t>(year), 1, 1);
}

bool has_53_weeks(int64_t year) {
    const IntervalDesc week = plain_week();
    // Counts WEEK boundaries from this week-year's start to the next one's; more than 52 means a
    // 53rd week.
    const double n = zintck2(&week, week_year_start(year), week_year_start(year + 1));
    return !is_coded_missing(n) && n > 52;
}

struct WeekOfYear {
    int64_t year = 0;
    int64_t week = 0;
    bool ok = false;
};

// The calendar year is only a first guess: near New Year a date can belong to the week-year before
// or after it.
WeekOfYear week_of_year(double v) {
    WeekOfYear w;
    const double calendar_year = host::host_fn_year(v);
    int64_t y = interval_detail::floor_i64(calendar_year);
    if (is_coded_missing(calendar_year) || y == interval_detail::kNoInteger) return w;
    const double start = week_year_start(y);
    if (is_coded_missing(start)) return w;
    // Early January before week 1 starts belongs to the previous week-year; a late-December date
    // on or after next year's start belongs to the next.
    if (start > v) {
        --y;
    } else {
        const double next = week_year_start(y + 1);
        if (!is_coded_missing(next) && v >= next) ++y;
    }
    const IntervalDesc week = plain_week();
    const double t = zintck2(&week, week_year_start(y), v);
    const int64_t weeks = interval_detail::floor_i64(t);
    if (is_coded_missing(t) || weeks == interval_detail::kNoInteger) return w;
    w.year = y;
    // Weeks are numbered from 1, so the week-year's first week is week 1.
    w.week = 1 + weeks;
    w.ok = true;
    return w;
}

// The season and seasonality of an IntervalSpec: its stored ones, else
// computed with no prior seasonality.
struct SeasonOf {
    IntervalDesc season{};
    int32_t seasonality = 0;
};

// computed starts at 0, so zintseas_spec sees no prior seasonality and gives 52 for WEEK and 53
// for WEEKV.
SeasonOf season_of(IntervalSpec* p, double v) {
    SeasonOf s;
    if (p->season != nullptr) s.season = p->season->desc;
    int32_t computed = 0;
    IntervalDesc scratch{};
    if (p->season == nullptr || p->seasonality == 0) zintseas_spec(p, v, &scratch, &computed);
    if (p->season == nullptr) s.season = scratch;
    // A stored seasonality of 0 means none, so the computed one is used.
    s.seasonality = p->seasonality != 0 ? p->seasonality : computed;
    return s;
}

// Multipliers below 2 count as 1.
int64_t multiplier_of(const IntervalDesc& d) { return d.multiplier > 1 ? d.multiplier : 1; }

// floor(pos / s) and pos modulo s, for s > 0.
void split_position(double pos, int64_t s, double& q, double& rest) {
    // For example pos = -3 and s = 52 give q = -1 and rest = -3 + 52 = 49.
    q = std::floor(pos / static_cast<double>(s));
    rest = pos - q * static_cast<double>(s);
    // Keeps rest in [0, s) should the floating division round q too high.
    if (rest < 0) rest += static_cast<double>(s);
}

// A season-year of weeks: weeks 1 to 52 of its week-year, after the 53rd
// week of the year before when there is one.
double year_of_weeks(IntervalSpec* p, double v, double n, int32_t s) {
    WeekOfYear w = week_of_year(v);
    if (!w.ok) return missing_value();
    // With fewer than 53 positions, a date in week 53 belongs to the next season-year.
    if (s < 53 && w.week >= 53) ++w.year;
    // n steps in units of the YEAR multiplier: YEAR2 with n = 1 moves two week-years.
    const double target = static_cast<double>(w.year) + n * static_cast<double>(multiplier_of(p->desc));
    // The negated comparison also rejects NaN.
    if (!(std::fabs(target) < 2147483647.0)) return missing_value();
    const int64_t y = interval_detail::floor_i64(target);
    const double start = week_year_start(y);
    if (is_coded_missing(start) || s >= 53) return start;
    // With at most 52 positions, a season-year opens on the previous week-year's week 53 when
    // there is one, 7 days before week 1.
    return has_53_weeks(y - 1) ? start - 7 : start;
}

// WEEK in YEAR with at most 52 seasonal positions: week 53 is position 0 of
// the next season-year.
double week_in_year(IntervalSpec* p, double v, double n, int32_t s) {
    WeekOfYear w = week_of_year(v);
    if (!w.ok || s <= 0) return missing_value();
    // Week 53 becomes position 0 of the next season-year.
    if (w.week == 53) {
        w.week = 1;
        ++w.year;
    }
    double q, pos;
    // For s = 52, week 50 and n = 5: 49 + 5 = 54 gives q = 1 and pos = 2, the third week of the
    // next season-year.
    split_position(static_cast<double>(w.week - 1) + n, s, q, pos);
    const double year = static_cast<double>(w.year) + q;
    if (!(std::fabs(year) < 2147483647.0)) return missing_value();
    const int64_t y = interval_detail::floor_i64(year);
    const double start = week_year_start(y);
    if (is_coded_missing(start)) return missing_value();
    // A nonzero position counts that many intervals on from week 1; position 0 is the season-year
    // start, which takes in week 53 of the year before.
    if (pos != 0) return zintnxa(&p->desc, start, pos, "S", nullptr);
    return has_53_weeks(y - 1) ? start - 7 : start;
}

// WEEKV in YEARV: the 53rd ISO week shares the last position.
double iso_week_rule(IntervalSpec* p, const IntervalDesc& q_season, double v, double n, int32_t s) {
    if (s <= 0) return missing_value();
    // a is the start of the YEARV period holding v; c counts intervals from a to v.
    const double a = zintnx2(&q_season, v, 0);
    if (is_coded_missing(a)) return missing_value();
    double c = zintck2(&p->desc, a, v);
    if (is_coded_missing(c)) return missing_value();
    double at = zintnxa(&p->desc, a, c, "S", nullptr);
    if (is_coded_missing(at)) return missing_value();
    // When stepping c intervals lands after v, one step back must land on or before v, else the
    // result is missing.
    if (at > v) {
        c -= 1;
        at = zintnxa(&p->desc, a, c, "S", nullptr);
        if (is_coded_missing(at) || at > v) return missing_value();
    }
    // With s = 52 the 53rd week has c = 52 and moves to 51, sharing the last position with week
    // 52.
    if (c >= s) c -= 1;
    double q, pos;
    split_position(c + n, s, q, pos);
    // base is q season periods on from v's, or a itself for q = 0: with s = 52, c = 51 and n = 1,
    // q = 1 and pos = 0 give the next YEARV start.
    const double base = q != 0 ? zintnx2(&q_season, v, q) : a;
    if (is_coded_missing(base)) return missing_value();
    return zintnxa(&p->desc, base, pos, "S", nullptr);
}

// Week-year and week of a value, week 53 moved to week 1 of the next year.
bool folded_week(double v, int64_t& year, int64_t& week) {
    const WeekOfYear w = week_of_year(v);
    if (!w.ok) return false;
    year = w.year;
    week = w.week;
    if (week == 53) {
        week = 1;
        ++year;
    }
    return true;
}

double divided(double count, const IntervalDesc& d) {
    // Counts in single weeks are divided by the multiplier and may be fractional: 5 weeks for
    // WEEK2 gives 2.5.
    return d.multiplier > 1 ? count / static_cast<double>(d.multiplier) : count;
}

double truncated_count(const IntervalDesc& d, double a, double b) {
    const double c = zintck2(&d, a, b);
    // Truncates toward zero; a missing count passes through unchanged.
    return is_coded_missing(c) ? c : std::trunc(c);
}

// The weekly seasonal rules count week-years of days. An interval in the
// datetime state runs them on the day that holds each value, through the date
// form of its interval record (and of its season); starts come back in seconds.
class DateForm {
public:
    // A null spec leaves get() returning null, so the recursive call sees no other interval.
    explicit DateForm(const IntervalSpec* p) {
        if (p == nullptr) return;
        spec_ = *p;
        // Only the seconds state is changed; the copy's season pointer is redirected to this
        // object's own copy, so the caller's records are not touched.
        if (spec_.desc.state == kStateSeconds) spec_.desc.state = kStateDays;
        if (p->season != nullptr) {
            season_ = *p->season;
            if (season_.desc.state == kStateSeconds) season_.desc.state = kStateDays;
            spec_.season = &season_;
        }
        used_ = true;
    }
    // Copying is deleted because spec_.season points at this object's own season_.
    DateForm(const DateForm&) = delete;
    DateForm& operator=(const DateForm&) = delete;
    IntervalSpec* get() { return used_ ? &spec_ : nullptr; }

private:
    IntervalSpec spec_{};
    IntervalSpec season_{};
    bool used_ = false;
};

// The day that holds a second, or missing.
double day_of_second(double v) {
    // floor_div rounds toward minus infinity, so second -1 lies in day -1, not day 0.
    const int64_t z = interval_detail::floor_i64(v);
    if (is_coded_missing(v) || z == interval_detail::kNoInteger) return missing_value();
    return static_cast<double>(interval_detail::floor_div(z, civil::kSecondsPerDay));
}

// True when a seasonal step or count of `p` (with `other`) goes through the
// week-year rules.
bool week_year_rules(const IntervalSpec* p, const IntervalSpec* other, bool count) {
    const uint32_t kind = p->desc.kind;
    // YEAR against WEEK always takes the week-year rules; WEEK or WEEKV does when alone, and with
    // another interval only for counting.
    if (other != nullptr && kind == kIntYear && other->desc.kind == kIntWeek) return true;
    return (kind == kIntWeek || kind == kIntWeekV) && (other == nullptr || count);
}

}  // namespace

int32_t zintseas(const IntervalDesc* d, double value, IntervalDesc* season, int32_t* seasonality) {
    // Any null pointer or a NONE kind returns 2, clearing whichever outputs were given.
    if (season == nullptr || seasonality == nullptr || d == nullptr || d->kind == kIntNone) {
        if (season != nullptr) std::memset(season, 0, sizeof *season);
        if (seasonality != nullptr) *seasonality = 0;
        return 2;
    }
    std::memset(season, 0, sizeof *season);
    *seasonality = 0;
    // Without renaming, a custom season keeps the name parsed from the interval.
    if (d->kind == kIntCustom) return custom_season(*d, value, season, seasonality, false);
    Name name;
    int32_t table = 0;
    if (!season_table(*d, name, table)) return 1;
    // The parse result is not checked; a positive table seasonality is taken, else the intervals
    // are counted.
    name.parse(season);
    if (table > 0) {
        *seasonality = table;
        return 0;
    }
    return count_rule(*d, value, season, seasonality);
}

int32_t zintseas_spec(IntervalSpec* spec, double value, IntervalDesc* season, int32_t* seasonality) {
    if (season == nullptr) {
        if (seasonality != nullptr) *seasonality = 0;
        return 2;
    }
    if (seasonality == nullptr || spec == nullptr || spec->desc.kind == kIntNone) {
        std::memset(season, 0, sizeof *season);
        if (seasonality != nullptr) *seasonality = 0;
        return 2;
    }
    // *seasonality is also an input: the prior count picks 52 or 53 for single weeks before it is
    // cleared.
    const int32_t prior = *seasonality;
    std::memset(season, 0, sizeof *season);
    *seasonality = 0;
    const IntervalDesc& d = spec->desc;
    const int64_t m = d.multiplier < 1 ? 1 : d.multiplier;
    // OBSm is given season OBSm with seasonality 1.
    if (d.kind == kIntObs) {
        Name name;
        (name << "OBS" << m).parse(season);
        *seasonality = 1;
        return 0;
    }
    if (d.kind == kIntCustom) return custom_season(d, value, season, seasonality, true);
    Name name;
    int32_t table = 0;
    if (!season_table(d, name, table)) return 1;
    name.parse(season);
    // WEEK stays at 52 unless the prior count was 53, and WEEKV at 53 unless it was 52; multiplied
    // weeks keep the table value.
    if (d.kind == kIntWeek && m == 1) table = prior == 53 ? 53 : 52;
    if (d.kind == kIntWeekV && m == 1) table = prior == 52 ? 52 : 53;
    if (table > 0) {
        *seasonality = table;
        return 0;
    }
    return count_rule(d, value, season, seasonality);
}

double zintnxseas(IntervalSpec* p, double v, double n, IntervalSpec* other) {
    // A null spec or non-finite step gives missing.
    if (p == nullptr || is_not_finite(n)) return missing_value();
    const IntervalDesc& d = p->desc;
    // Datetime records run the week-year rules on days: v becomes its day and the resulting start
    // is turned back into seconds.
    if (d.state == kStateSeconds && week_year_rules(p, other, false)) {
        DateForm date_p(p), date_other(other);
        const double start = zintnxseas(date_p.get(), day_of_second(v), n, date_other.get());
        return is_coded_missing(start) ? start : start * civil::kSecondsPerDayDouble;
    }
    if (other != nullptr) {
        const IntervalDesc& o = other->desc;
        // YEAR stepped with WEEK uses the WEEK record's seasonality to decide whether week 53
        // opens the next season-year.
        if (d.kind == kIntYear && o.kind == kIntWeek) return year_of_weeks(p, v, n, season_of(other, v).seasonality);
        if (d.kind == kIntWeek && o.kind == kIntWeekday) {
            // Weeks that begin on the first working day.
            int32_t k = 0;
            while (k < 7 && o.weekend[k] != 0) ++k;
            // k is the first day not marked in weekend; with all seven marked, the shift is 0.
            const int32_t shift = k + 1 > 7 ? 0 : k + 1;
            Name name;
            name << (d.state == kStateSeconds ? "DTWEEK" : "WEEK");
            if (d.multiplier != 0) name << static_cast<int64_t>(d.multiplier);
            // The shift is 1-based: k = 1 with multiplier 1 composes WEEK1.2.
            if (shift != 0) name << "." << static_cast<int64_t>(shift);
            IntervalDesc week{};
            if (name.parse(&week) != 0) return missing_value();
            return zintnx2(&week, v, n);
        }
        if ((d.kind == kIntSemimonth || d.kind == kIntYear) && o.kind == kIntWeekday) {
            // The first working day on or after the period start.
            const double x = zintnx2(&d, v, n);
            // y is the start of the working-day interval holding x; when that is before x, x is
            // not a working-day start and the next one is taken.
            const double y = zintnx2(&o, x, 0);
            if (is_coded_missing(x) || is_coded_missing(y)) return missing_value();
            return x > y ? zintnx2(&o, x, 1) : y;
        }
        return zintnx2(&d, v, n);
    }
    // With no other interval, only WEEK in YEAR with at most 52 positions and WEEKV in YEARV use
    // the week-year rules; everything else steps plainly.
    if (d.kind == kIntWeek || d.kind == kIntWeekV) {
        const SeasonOf s = season_of(p, v);
        if (d.kind == kIntWeek && s.season.kind == kIntYear && s.seasonality <= 52)
            return week_in_year(p, v, n, s.seasonality);
        if (d.kind == kIntWeekV && s.season.kind == kIntYearV) return iso_week_rule(p, s.season, v, n, s.seasonality);
    }
    return zintnx2(&d, v, n);
}

double zintckseas(IntervalSpec* p, double a, double b, IntervalSpec* other) {
    if (p == nullptr) return missing_value();
    const IntervalDesc& d = p->desc;
    if (d.state == kStateSeconds && week_year_rules(p, other, true)) {
        DateForm date_p(p), date_other(other);
        // Both ends are counted on the days that hold them.
        return zintckseas(date_p.get(), day_of_second(a), day_of_second(b), date_other.get());
    }
    if (d.kind == kIntWeek || d.kind == kIntWeekV) {
        const SeasonOf s = season_of(p, a);
        if (d.kind == kIntWeek && s.season.kind == kIntYear) {
            // With 53 positions every week counts, so a plain truncated count serves.
            if (s.seasonality > 52) return truncated_count(d, a, b);
            int64_t ya, ta, yb, tb;
            if (!folded_week(a, ya, ta) || !folded_week(b, yb, tb)) return missing_value();
            // Folded weeks give 52 per year: week 52 of year Y to week 2 of Y+1 is 52 + 2 - 52 =
            // 2, with week 53 counted as week 1 of Y+1.
            return divided(static_cast<double>((yb - ya) * 52 + tb - ta), d);
        }
        if (d.kind == kIntWeekV && s.season.kind == kIntYearV) {
            if (s.seasonality > 52) return truncated_count(d, a, b);
            if (is_coded_missing(a) || is_coded_missing(b)) return missing_value();
            double ya, wa, yb, wb, wd;
            // The V week-year and week come back as doubles and the day of week is discarded; week
            // 50 of Y to week 3 of Y+1 gives 52 + 3 - 50 = 5.
            zintweeknum(a, "V", 1, &ya, &wa, &wd);
            zintweeknum(b, "V", 1, &yb, &wb, &wd);
            return divided((yb - ya) * 52 + wb - wa, d);
        }
    }
    if (other != nullptr && d.kind == kIntYear && other->desc.kind == kIntWeek) {
        const int32_t s = season_of(other, a).seasonality;
        // Both ends are moved to their season-year starts, whose week-years are then compared.
        const double ea = zintnxseas(p, a, 0, other);
        const double eb = zintnxseas(p, b, 0, other);
        if (is_coded_missing(ea) || is_coded_missing(eb)) return missing_value();
        WeekOfYear wa = week_of_year(ea), wb = week_of_year(eb);
        if (!wa.ok || !wb.ok) return missing_value();
        // With at most 52 positions, a season-year starting on week 53 belongs to the next
        // week-year.
        if (s <= 52) {
            if (wa.week == 53) ++wa.year;
            if (wb.week == 53) ++wb.year;
        }
        return divided(static_cast<double>(wb.year - wa.year), d);
    }
    // Every other case counts plainly.
    return zintck2(&d, a, b);
}

}  // namespace qor

namespace qor::interval_detail {

// Year and week are written even when the result is false.
bool week_year_of(double v, int64_t& year, int64_t& week) {
    const WeekOfYear w = week_of_year(v);
    year = w.year;
    week = w.week;
    return w.ok;
}

}  // namespace qor::interval_detail
