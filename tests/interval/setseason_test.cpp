// Setting the season of an interval record and scaling an interval record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "support.h"

namespace qor::test {
namespace {

// Renders a descriptor's name through zintname, passing the buffer capacity in size and taking
// size on return as the name's length; any nonzero return gives "?".
std::string name_of(const IntervalDesc& d) {
    char buf[32];
    int32_t size = sizeof buf;
    if (zintname(buf, &size, &d) != 0) return "?";
    return std::string(buf, static_cast<std::size_t>(size));
}

// An interval record with a season slot.
struct Spec {
    // Owns both records; spec.season points at this object's own season member, so a copy of a
    // Spec would keep pointing at the original's season.
    IntervalSpec spec{};
    IntervalSpec season{};
    explicit Spec(const std::string& name) {
        spec.desc = parsed(name);
        spec.season = &season;
    }
};

// Reuses IntervalTest so every case runs inside its kernel session.
class SetSeasonTest : public IntervalTest {};

TEST_F(SetSeasonTest, NamedSeasonsAndGivenCounts) {
    struct Case {
        const char* interval;
        const char* season;  // "" none
        // Passed to zintsetseas only when positive; zero stands for no given count.
        int32_t given;       // 0 none
        int32_t result;
        int32_t seasonality;
        const char* season_name;
    };
    // Worked at value 0.0 (1960-01-01); a given count that disagrees with a named season returns 2
    // and keeps the named season's own count (MONTH/YEAR/11 gives 12), while a season whose
    // periods do not begin on interval starts returns 1 with seasonality 0.
    const std::vector<Case> cases = {
        {"MONTH", "YEAR", 12, 0, 12, "YEAR"},
        {"MONTH", "YEAR", 11, 2, 12, "YEAR"},
        {"MONTH", "YEAR", 0, 0, 12, "YEAR"},
        {"DAY", "OBS7", 0, 0, 7, "WEEK1."},
        {"DAY", "OBS7", 6, 2, 0, "OBS7."},
        {"WEEK", "", 53, 0, 53, "YEAR"},
        {"WEEK", "YEAR", 53, 2, 52, "YEAR"},
        {"WEEK", "YEAR", 0, 0, 52, "YEAR"},
        {"WEEKDAY", "", 5, 0, 5, "WEEK1."},
        {"WEEKDAY", "WEEK", 0, 0, 5, "WEEK1."},
        {"WEEKDAY", "YEAR", 0, 0, 261, "YEAR"},
        {"WEEKV", "YEARV", 0, 0, 53, "YEARV"},  // 1 January 1960 lies in ISO year 1959, of 53 weeks
        {"MONTH", "", 12, 0, 12, "YEAR"},
        {"DAY", "", 7, 0, 7, "WEEK1."},
        {"MONTH", "", 1, 0, 1, "MONTH"},
        {"QTR.2", "", 4, 0, 4, "YEAR.2"},
        {"R445MON", "", 3, 0, 3, "R445QTR"},
        {"MONTH", "QTR.2", 0, 0, 3, "QTR.2"},
        {"QTR", "YEAR.2", 0, 1, 0, "YEAR.2"},  // a February year does not start on a quarter
    };
    for (const Case& c : cases) {
        Spec s(c.interval);
        IntervalDesc named{};
        const bool has_name = c.season[0] != '\0';
        if (has_name) named = parsed(c.season);
        const int32_t given = c.given;
        // A null season pointer and a null count pointer each mean "none given", letting
        // zintsetseas pick the default season or derive it from the count.
        const int32_t r = zintsetseas(&s.spec, 0.0, has_name ? &named : nullptr, given > 0 ? &given : nullptr);
        const std::string what = std::string(c.interval) + " / " + c.season + " / " + std::to_string(c.given);
        EXPECT_EQ(r, c.result) << what;
        EXPECT_EQ(s.spec.seasonality, c.seasonality) << what;
        EXPECT_EQ(name_of(s.season.desc), c.season_name) << what;
    }
}

// NONE takes the season NONE with seasonality 0, and a null interval record is rejected with 2.
TEST_F(SetSeasonTest, NoneAndMissingSpecification) {
    Spec s("NONE");
    EXPECT_EQ(zintsetseas(&s.spec, 0.0, nullptr, nullptr), 0);
    EXPECT_EQ(name_of(s.season.desc), "NONE");
    EXPECT_EQ(s.spec.seasonality, 0);
    EXPECT_EQ(zintsetseas(nullptr, 0.0, nullptr, nullptr), 2);
}

// The season already holds a name and the interval record a seasonality: the
// name is read before the season is cleared.
TEST_F(SetSeasonTest, OwnSeasonNameSurvivesClearing) {
    Spec s("MONTH");
    s.season.desc = parsed("year");
    s.spec.seasonality = 12;
    EXPECT_EQ(zintsetseas(&s.spec, 0.0, nullptr, nullptr), 0);
    EXPECT_EQ(s.spec.seasonality, 12);
    // Compares the stored name field over name_length bytes rather than the zintname rendering, so
    // the parsed lowercase "year" must have been stored as "YEAR".
    EXPECT_EQ(std::string(s.season.desc.name, static_cast<std::size_t>(s.season.desc.name_length)), "YEAR");
    EXPECT_EQ(s.season.desc.kind, kIntYear);
}

// With neither a name nor a count and no prior seasonality, MONTH falls back to YEAR and 12.
TEST_F(SetSeasonTest, DefaultSeason) {
    Spec s("MONTH");
    EXPECT_EQ(zintsetseas(&s.spec, 0.0, nullptr, nullptr), 0);
    EXPECT_EQ(s.spec.seasonality, 12);
    EXPECT_EQ(name_of(s.season.desc), "YEAR");
}

TEST_F(SetSeasonTest, Scaling) {
    struct Case {
        const char* source;
        int32_t factor;
        int32_t flags;
        const char* result;
    };
    // Flags 1 gives the named larger interval where one exists (MONTH x 12 gives YEAR), while in
    // these cases flags 5 or 9 keep the multiplied form such as MONTH12.; DAY x 7 gives WEEK1.6
    // under flags 1 because day 0 is a Friday, and WEEK1. under 17.
    const std::vector<Case> cases = {
        {"R445MON", 3, 1, "R445QTR"},
        {"R445MON", 12, 1, "R445YR"},
        {"R445QTR", 4, 1, "R445YR"},
        {"WEEK", 52, 1, "YEAR"},
        {"WEEKV", 53, 1, "YEARV"},
        {"WEEK", 52, 5, "WEEK52."},
        {"MONTH", 12, 9, "MONTH12."},
        {"R445MON", 3, 9, "R445MON3."},
        {"MONTH", 12, 1, "YEAR"},
        {"MONTH", 3, 1, "QTR"},
        // The shift, the datetime state and the weekend are kept.
        {"QTR.2", 4, 1, "YEAR.2"},
        {"DTMONTH", 3, 1, "DTQTR"},
        {"R445QTR.2", 4, 1, "R445YR.2"},
        {"WEEKDAY56W", 3, 1, "WEEKDAY56W3."},
        {"WEEKDAY56W", 3, 9, "WEEKDAY56W3."},
        {"HOUR", 24, 1, "DTDAY"},
        // Seven days are Friday weeks; the day rules make them plain weeks.
        {"DAY", 7, 1, "WEEK1.6"},
        {"DAY", 7, 17, "WEEK1."},
    };
    for (const Case& c : cases) {
        IntervalSpec src{};
        src.desc = parsed(c.source);
        IntervalSpec out{};
        EXPECT_EQ(zintscale(&src, c.factor, &out, c.flags), 0) << c.source;
        EXPECT_EQ(name_of(out.desc), c.result) << c.source << " x " << c.factor << " flags " << c.flags;
        // The source has no season slot and out has none, so no seasonality is carried.
        EXPECT_EQ(out.seasonality, 0);
    }
}

TEST_F(SetSeasonTest, ScalingCarriesTheSeason) {
    IntervalSpec src{}, src_season{};
    src.desc = parsed("MONTH");
    src.season = &src_season;
    src_season.desc = parsed("YEAR");
    src.seasonality = 12;
    IntervalSpec out{}, out_season{};
    out.season = &out_season;
    ASSERT_EQ(zintscale(&src, 3, &out, 1), 0);
    EXPECT_EQ(name_of(out.desc), "QTR");
    EXPECT_EQ(name_of(out_season.desc), "YEAR");
    EXPECT_EQ(out.seasonality, 4);
    ASSERT_EQ(zintscale(&src, 3, &out, 0), 0);
    EXPECT_EQ(out.seasonality, 4);  // 12 / 3
    EXPECT_EQ(out.season, &out_season);
    ASSERT_EQ(zintscale(&src, 3, &out, 2), 0);
    EXPECT_EQ(out.seasonality, 12);
    EXPECT_EQ(out_season.desc.multiplier, 3);
}

// Null records and factors of zero or below return 2 and leave out as it was.
TEST_F(SetSeasonTest, ScalingRefusesBadArguments) {
    IntervalSpec src{}, out{};
    src.desc = parsed("MONTH");
    out.desc = parsed("DAY");
    EXPECT_EQ(zintscale(nullptr, 2, &out, 1), 2);
    EXPECT_EQ(zintscale(&src, 2, nullptr, 1), 2);
    EXPECT_EQ(zintscale(&src, 0, &out, 1), 2);
    EXPECT_EQ(zintscale(&src, -3, &out, 1), 2);
    EXPECT_EQ(out.desc.kind, kIntDay);  // untouched
    // A multiplier of 2^30 times a factor of 4 reaches 2^32, past the int32 range, so the scaling
    // is refused.
    src.desc.multiplier = 1 << 30;
    EXPECT_EQ(zintscale(&src, 4, &out, 1), 2);
}

}  // namespace
}  // namespace qor::test
