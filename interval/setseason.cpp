// Setting the season of an interval record, and scaling an
// interval record by a factor with its season. Both name a multiplied season
// (MONTH12, WEEK53, R445MON3) and bring it to the plain interval it stands
// for.
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/services.h"
#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/detect.h"
#include "interval/interval.h"
#include "interval/seasons.h"

namespace qor {

namespace {


// Return codes: season set, season not fitting the interval, bad argument.
constexpr int32_t kSet = 0;
constexpr int32_t kNoFit = 1;
constexpr int32_t kBad = 2;

// Flags of zintscale. Any other bit (8: no detection) turns folding and
// detection off.
constexpr int32_t kScaleModeMask = 3;
// Bit 4 stops WEEK and WEEKV multiples from being turned into years.
constexpr int32_t kScaleKeepWeeks = 4;
// Bit 16 adds the DAY and WEEKDAY rules applied after detection.
constexpr int32_t kScaleDayRules = 16;

// What the multiplied season does.
struct Rebuild {
    // All on by default, as zintsetseas uses them.
    bool weeks_into_years = true;
    bool fold_and_detect = true;
    bool day_rules = true;
};

// A short interval name being composed.
struct Text {
    // Holds at most 63 characters; any more are dropped and not counted.
    char text[64] = {};
    int32_t length = 0;
    Text& add(std::string_view t) {
        for (char c : t)
            if (length < static_cast<int32_t>(sizeof text) - 1) text[length++] = c;
        return *this;
    }
    Text& add(int64_t v) {
        char d[24];
        int k = 0;
        // Negative values are written as 0.
        uint64_t u = static_cast<uint64_t>(v < 0 ? 0 : v);
        do {
            d[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (k > 0) add(std::string_view(&d[--k], 1));
        return *this;
    }
    int32_t parse(IntervalDesc* out) const { return zintparse(text, length, out); }
};

// True only for the datetime state with a kind after kIntHour.
bool dt_state(const IntervalDesc& d) { return d.state == kStateSeconds && d.kind > kIntHour; }

// A standard descriptor of `kind` with multiplier m, keeping the datetime
// state of `like` (and, for the same kind, its shift and weekend); false
// when no name can be written for it.
bool rebuilt(const IntervalDesc& like, uint32_t kind, int64_t m, IntervalDesc& out) {
    // Out-of-range m, like any later failure, returns false with out unchanged.
    if (m < 1 || m > INT32_MAX) return false;
    IntervalDesc d = interval_detail::standard_desc(kind, dt_state(like));
    d.multiplier = static_cast<int32_t>(m);
    // Shift and weekend carry over only when the kind is unchanged.
    if (kind == like.kind) {
        d.shift = like.shift;
        if (kind == kIntWeekday) {
            std::memcpy(d.weekend, like.weekend, sizeof d.weekend);
            d.working_days = like.working_days;
        }
    }
    char name[32];
    int32_t size = sizeof name;
    // The round trip through the written name makes out exactly what that name parses to.
    if (zintname(name, &size, &d) != 0) return false;
    IntervalDesc parsed{};
    if (zintparse(name, size, &parsed) != 0) return false;
    out = parsed;
    return true;
}

void copy_format(IntervalSpec& z, const IntervalInfo& info) {
    std::memset(z.format_name, 0, sizeof z.format_name);
    // Format names are clamped to 0..9 characters.
    const int32_t n = info.format_name_length < 0 ? 0 : info.format_name_length > 9 ? 9 : info.format_name_length;
    std::memcpy(z.format_name, info.format_name, static_cast<std::size_t>(n));
    z.format_name_length = static_cast<int16_t>(n);
    z.format_width = info.format_width;
}

// Z from S with multiplier M: the multiplied season.
void multiplied(const IntervalSpec& s, int64_t m, IntervalSpec& z, const Rebuild& how, bool custom_digits_always) {
    // z's own season link survives the copy from s; seasonality is reset and the multiplier capped
    // at INT32_MAX.
    IntervalSpec* link = z.season;
    z = s;
    z.season = link;
    z.seasonality = 0;
    if (m > INT32_MAX) m = INT32_MAX;
    z.desc.multiplier = static_cast<int32_t>(m);
    const uint32_t kind = s.desc.kind;
    if (kind == kIntCustom) {
        IntervalDsEntry entry{};
        IntervalSpec probe{};
        probe.desc = s.desc;
        int32_t em = 0, es = 0;
        zintcus_lookup(&entry, &probe, &em, &es);
        int32_t n = entry.name_length < 0 ? 0 : entry.name_length > 32 ? 32 : entry.name_length;
        while (n > 0 && entry.name[n - 1] == ' ') --n;
        Text t;
        t.add(std::string_view(entry.name, static_cast<std::size_t>(n)));
        // custom_digits_always writes the multiplier even when it is 1, e.g. FISCAL1.
        if (m > 1 || custom_digits_always) t.add(m);
        IntervalDesc d{};
        // A nameless entry or an unparsable name leaves z as s with multiplier m.
        if (n > 0 && t.parse(&d) == 0) z.desc = d;
    } else {
        IntervalDesc d{};
        if (rebuilt(s.desc, kind, m, d)) z.desc = d;
    }
    if (z.desc.multiplier == 1) return;

    const int64_t k = z.desc.multiplier;
    if (how.weeks_into_years) {
        IntervalDesc d{};
        if (z.desc.kind == kIntWeek) {
            // WEEK tries 52 first and WEEKV 53: WEEK104 becomes YEAR2, WEEK53 YEAR1, WEEKV53
            // YEARV1, and WEEK2756 (52 × 53) YEAR53.
            if (k % 52 == 0 ? rebuilt(z.desc, kIntYear, k / 52, d) : k % 53 == 0 && rebuilt(z.desc, kIntYear, k / 53, d))
                z.desc = d;
        } else if (z.desc.kind == kIntWeekV) {
            if (k % 53 == 0 ? rebuilt(z.desc, kIntYearV, k / 53, d) : k % 52 == 0 && rebuilt(z.desc, kIntYearV, k / 52, d))
                z.desc = d;
        }
    }
    if (!how.fold_and_detect) return;
    const uint32_t zk = z.desc.kind;
    const int64_t zm = z.desc.multiplier < 1 ? 1 : z.desc.multiplier;
    // WEEKV, YEARV and retail kinds fold by arithmetic alone and skip detection.
    if (zk == kIntWeekV || zk == kIntYearV || interval_detail::retail_index(zk) >= 0) {
        const int family = interval_detail::retail_index(zk);
        uint32_t to = zk;
        int64_t tm = zm;
        if (zk == kIntR445Mon || zk == kIntR454Mon || zk == kIntR544Mon) {
            // Adding the family index to the R445 kind keeps the family: R454MON24 becomes
            // R454YR2, R454MON6 R454QTR2, and R445MON5 stays.
            if (zm % 12 == 0) to = kIntR445Yr + family, tm = zm / 12;
            else if (zm % 3 == 0) to = kIntR445Qtr + family, tm = zm / 3;
        } else if (zk == kIntR445Qtr || zk == kIntR454Qtr || zk == kIntR544Qtr) {
            if (zm % 4 == 0) to = kIntR445Yr + family, tm = zm / 4;
        }
        if (to != zk) {
            // Retail shifts are in months for every retail kind.
            IntervalDesc d = z.desc;
            d.kind = static_cast<uint8_t>(to);
            d.multiplier = static_cast<int32_t>(tm);
            char name[32];
            int32_t size = sizeof name;
            IntervalDesc p{};
            // Only a name that writes and parses back replaces z.desc.
            if (zintname(name, &size, &d) == 0 && zintparse(name, size, &p) == 0) z.desc = p;
        }
        return;
    }
    // Every other kind: what detection finds between two season starts.
    IntervalSpec source = s;
    // a is the start of z's season period holding 0 and b the next one, stepped against s so week
    // pairs follow the week-year rules.
    const double a = zintnxseas(&z, 0.0, 0, &source);
    const double b = zintnxseas(&z, a, 1, &source);
    IntervalDesc e{};
    IntervalInfo info{};
    char state[2] = {z.desc.state, 0};
    // When nothing is detected, z stays as built.
    if (zintget2(a, b, state, &e, &info) != kGuessFound) return;
    const double r = zintc(&z.desc, &e);
    const bool day_like = kind == kIntDay || kind == kIntWeekday;
    if (r == 0) {
        // With day rules, a DAY or WEEKDAY source without a shift drops the shift of a detected
        // week, rebuilt and renamed so fields and name agree.
        if (how.day_rules && day_like && e.kind == kIntWeek && s.desc.shift == 0 && e.shift != 0) {
            IntervalDesc w{};
            if (rebuilt(e, kIntWeek, e.multiplier, w)) {
                w.shift = 0;
                char name[32];
                int32_t size = sizeof name;
                IntervalDesc p{};
                if (zintname(name, &size, &w) == 0 && zintparse(name, size, &p) == 0) e = p;
            }
        }
        z.desc = e;
        copy_format(z, info);
    } else if (how.day_rules && kind == kIntDay && e.kind > kIntWeek) {
        // With day rules, a DAY source also takes any detected kind after WEEK, whatever zintc
        // returned.
        z.desc = e;
        copy_format(z, info);
    }
}

void finish_season_link(IntervalSpec& z) {
    // Recomputes the season of z's own season link, with prior count 0 since multiplied reset it.
    if (z.season != nullptr) zintseas_spec(&z, 0.0, &z.season->desc, &z.seasonality);
}

void upcase_name(IntervalDesc& d) {
    // Names are clamped to 21 characters before upcasing.
    const int32_t n = d.name_length < 0 ? 0 : d.name_length > 21 ? 21 : d.name_length;
    if (n > 0) host::host_nls_upcase(d.name, n);
}

// Pairs whose season periods depend on week-years; weekday_too adds WEEKDAY in WEEK, SEMIMONTH or
// YEAR for finding the period ends.
bool season_pair(uint32_t s, uint32_t z, bool weekday_too) {
    if ((s == kIntWeek && z == kIntYear) || (s == kIntWeekV && z == kIntYearV)) return true;
    return weekday_too && s == kIntWeekday && (z == kIntWeek || z == kIntSemimonth || z == kIntYear);
}

}  // namespace

int32_t zintsetseas(IntervalSpec* spec, double value, const IntervalDesc* season, const int32_t* seasonality) {
    if (spec == nullptr) return kBad;
    IntervalSpec scratch{};
    // Without a season link the work goes into a scratch record, so only spec->seasonality and the
    // return code carry the result.
    IntervalSpec& z = spec->season != nullptr ? *spec->season : scratch;
    // The stored count before any change, used to decide whether week 53 folds.
    const int32_t prior = spec->seasonality;
    // Only a positive count given is used; 0, negative and null all mean none.
    int64_t g = seasonality != nullptr && *seasonality > 0 ? *seasonality : 0;

    // The name to use, copied now: it may be Z's own, which is cleared below.
    char name[24] = {};
    int32_t name_length = 0;
    auto take = [&](const IntervalDesc& d) {
        name_length = d.name_length > 21 ? 21 : d.name_length;
        std::memcpy(name, d.name, static_cast<std::size_t>(name_length));
    };
    // Name priority: the given name with a given count, the given name, the stored name with the
    // stored count, the stored name, else the default season.
    const bool d_named = season != nullptr && season->name_length > 0;
    const bool z_named = z.desc.name_length > 0;
    bool default_path = false;
    if (g > 0) {
        if (d_named) take(*season);
    } else if (d_named) {
        take(*season);
    } else if (spec->seasonality > 0) {
        g = spec->seasonality;
        if (z_named) take(z.desc);
    } else if (z_named) {
        take(z.desc);
    } else {
        default_path = true;
    }

    // A NONE interval gets season NONE and succeeds whatever was asked.
    if (spec->desc.kind == kIntNone) {
        zintparse("NONE", 4, &z.desc);
        return kSet;
    }
    // Recomputes the season, with the stored count as the prior for single weeks.
    if (default_path) return zintseas_spec(spec, value, &z.desc, &spec->seasonality);

    if (name_length > 0) {
        // z is cleared entirely, season link included, before the name is parsed into it.
        std::memset(&z, 0, sizeof z);
        if (zintparse(name, name_length, &z.desc) != 0) return kBad;
        // An OBS name only fixes the count, which must equal any count given; the season is then
        // built from that count below.
        if (z.desc.kind == kIntObs) {
            const int64_t count = z.desc.multiplier < 1 ? 1 : z.desc.multiplier;
            if (g == 0) g = count;
            if (g != count) return kBad;
        } else {
            IntervalSpec& s = *spec;
            const uint32_t sk = s.desc.kind, zk = z.desc.kind;
            double a, b;
            // Week and weekday pairs take the season period ends from the seasonal rules; others
            // step plainly, a missing start falling back to 0.
            if (season_pair(sk, zk, true)) {
                a = zintnxseas(&z, value, 0, &s);
                b = zintnxseas(&z, a, 1, &s);
            } else {
                a = zintnx2(&z.desc, value, 0);
                if (is_coded_missing(a)) a = 0.0;
                b = zintnx2(&z.desc, a, 1);
            }
            double c, d;
            // The interval starts holding both ends must be the ends themselves, else kNoFit.
            if (season_pair(sk, zk, false)) {
                c = zintnxseas(&s, a, 0, nullptr);
                d = zintnxseas(&s, b, 0, nullptr);
            } else {
                c = zintnx2(&s.desc, a, 0);
                d = zintnx2(&s.desc, b, 0);
            }
            if (is_coded_missing(a) || is_coded_missing(b) || is_coded_missing(c) || is_coded_missing(d) || c != a || d != b) return kNoFit;
            int64_t n;
            if (sk == kIntWeek && zk == kIntYear) {
                const bool secs = s.desc.state == kStateSeconds;
                int64_t ya, ta, yb, tb;
                // Datetime values become days by flooring the division.
                if (!interval_detail::week_year_of(secs ? std::floor(a / civil::kSecondsPerDayDouble) : a, ya, ta) ||
                    !interval_detail::week_year_of(secs ? std::floor(b / civil::kSecondsPerDayDouble) : b, yb, tb))
                    return kNoFit;
                if (prior != 53) {
                    if (ta == 53) ta = 1, ++ya;
                    if (tb == 53) tb = 1, ++yb;
                }
                // Week 1 of Y to week 1 of Y+1 gives 52, then divided by any multiplier.
                n = (yb - ya) * 52 - ta + tb;
                if (s.desc.multiplier > 1) n /= s.desc.multiplier;
            } else {
                const double count = zintck2(&s.desc, a, b);
                // Other pairs count plainly, truncated and clamped to ±2e9.
                n = is_coded_missing(count) ? 0 : static_cast<int64_t>(std::trunc(std::fmax(std::fmin(count, 2e9), -2e9)));
            }
            // The count is stored before checking: a non-positive one is reset to 0 with kNoFit,
            // and a disagreeing count given returns kBad with n kept.
            s.seasonality = static_cast<int32_t>(n);
            if (n <= 0) {
                s.seasonality = 0;
                return kNoFit;
            }
            if (g > 0 && g != n) return kBad;
            upcase_name(z.desc);
            return kSet;
        }
    }

    // A count and no name.
    if (g < 1) return kBad;
    // Count 1 makes the interval its own season, keeping z's season link.
    if (g == 1) {
        IntervalSpec* link = z.season;
        std::memset(&z, 0, sizeof z);
        z.season = link;
        zintparse(spec->desc.name, spec->desc.name_length, &z.desc);
        spec->seasonality = 1;
        upcase_name(z.desc);
        return kSet;
    }
    // MONTH with count 12 starts from MONTH12, which multiplied may replace with what detection
    // finds between its season starts.
    const int64_t m = g * (spec->desc.multiplier < 1 ? 1 : spec->desc.multiplier);
    multiplied(*spec, m, z, Rebuild{}, false);
    finish_season_link(z);
    // The stored count is capped at INT32_MAX.
    spec->seasonality = static_cast<int32_t>(g > INT32_MAX ? INT32_MAX : g);
    upcase_name(z.desc);
    return kSet;
}

int32_t zintscale(const IntervalSpec* source, int32_t factor, IntervalSpec* result, int32_t flags) {
    // factor must be at least 1.
    if (source == nullptr || result == nullptr || factor < 1) return kBad;
    const int64_t m = static_cast<int64_t>(source->desc.multiplier < 1 ? 1 : source->desc.multiplier) * factor;
    if (m > INT32_MAX) return kBad;
    Rebuild how;
    how.weeks_into_years = (flags & kScaleKeepWeeks) == 0;
    // Any flag bit outside 1, 2, 4 and 16 turns folding and detection off.
    how.fold_and_detect = (flags & ~(kScaleModeMask | kScaleKeepWeeks | kScaleDayRules)) == 0;
    how.day_rules = (flags & kScaleDayRules) != 0;
    // multiplied reads s while writing z, so the source is copied first in case result and source
    // are the same record.
    const IntervalSpec src = *source;
    multiplied(src, m, *result, how, true);
    // Without a season link only the interval is scaled.
    if (result->season == nullptr) return kSet;
    IntervalSpec& season = *result->season;
    const int32_t mode = flags & kScaleModeMask;
    if (mode == 1) {
        // Mode 1 recomputes the season from the scaled interval, whose count multiplied reset to
        // 0.
        zintseas_spec(result, 0.0, &season.desc, &result->seasonality);
        return kSet;
    }
    // Modes 0, 2 and 3 take the source's season over.
    IntervalSpec* own = season.season;
    if (source->season != nullptr) {
        season = *source->season;
    } else {
        IntervalSpec probe = *source;
        probe.season = nullptr;
        std::memset(&season, 0, sizeof season);
        int32_t count = source->seasonality;
        // Without a source season link, the source's season is computed with its stored count as
        // the prior.
        zintseas_spec(&probe, 0.0, &season.desc, &count);
    }
    // The result season's own link is restored after the copy.
    season.season = own;
    if (mode == 2) {
        // Mode 2 keeps the count and scales the season: MONTH in YEAR by 3 keeps count 12 with
        // season YEAR3.
        result->seasonality = source->seasonality;
        const int64_t sm = static_cast<int64_t>(season.desc.multiplier < 1 ? 1 : season.desc.multiplier) * factor;
        season.desc.multiplier = static_cast<int32_t>(sm > INT32_MAX ? INT32_MAX : sm);
    } else {
        // Other modes keep the season and divide the count as integers, so 12 by 5 gives 2.
        result->seasonality = source->seasonality / factor;
    }
    return kSet;
}

}  // namespace qor
