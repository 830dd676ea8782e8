// Group names and generic members: expansion with and without a series,
// resolution against the series interval, and the PREDEFCOMP expansion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "events/build.h"
#include "events/groups.h"
#include "events/members.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

using Names = std::vector<std::string>;

// Collects member names along the next links, each cut to its length field, keeping the list
// order.
Names members_of(const EventMember* m) {
    Names out;
    for (; m != nullptr; m = m->next) out.emplace_back(m->name, static_cast<std::size_t>(m->length));
    return out;
}

// Builds stem_1 to stem_k, so numbered("QTR", 4) is QTR_1 to QTR_4; k of 0 gives an empty list.
Names numbered(const std::string& stem, int k) {
    Names out;
    for (int i = 1; i <= k; ++i) out.push_back(stem + "_" + std::to_string(i));
    return out;
}

// In calendar order; kDayNames starts at SUNDAY, so index d matches the chrono c_encoding used
// below, where Sunday is 0.
const Names kMonthNames = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                           "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const Names kDayNames = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};

// Parses the interval name with zintparse, length -1, into the axis description and fails the
// calling test if that does not return 0; apart from first_value the axis stays zero.
SeriesAxis axis_of(const char* interval) {
    SeriesAxis axis{};
    EXPECT_EQ(zintparse(interval, -1, &axis.interval.desc), 0) << interval;
    axis.first_value = 21915;  // 1 January 2020
    return axis;
}

// Each test starts with a quiet session log and an empty repository; expand resets list_ before
// each call so earlier members do not carry over, and count matches messages of set 883 only.
class Groups : public ::testing::Test {
protected:
    Groups() {
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
    }
    int32_t expand(const char* name, const SeriesAxis* axis = nullptr) {
        list_ = nullptr;
        return zevt_expand_group(repo_, axis, name, &list_);
    }
    // The status is not checked, so a name that is not defined shows up as a null pointer.
    EventDef* find(const std::string& name) {
        int32_t status = 0;
        return zevt_find(repo_, name.c_str(), &status);
    }
    int count(int32_t number) {
        int n = 0;
        for (const auto& m : s_.log().messages()) n += m.set == 883 && m.number == number;
        return n;
    }
    kernel::Session s_;
    EventRepository* repo_ = nullptr;
    EventMember* list_ = nullptr;
};

// Without a series, plural groups of fixed size expand at once, in any letter case; singular or
// unknown names give kGroupNotAGroup and an empty list, DAYX gives kGroupFailed, and groups that
// depend on the series come back deferred, with the name itself as the only member.
TEST_F(Groups, NamesWithoutASeries) {
    const struct {
        const char* name;
        int32_t result;
        Names members;
    } cases[] = {
        {"MONTHS", 0, kMonthNames},
        {"months", 0, kMonthNames},
        {"Months", 0, kMonthNames},
        {"DAYS", 0, kDayNames},
        {"CUBICTREND", 0, {"LINEAR", "QUAD", "CUBIC"}},
        {"quadtrend", 0, {"LINEAR", "QUAD"}},
        {"QTRS", 0, numbered("QTR", 4)},
        {"HOURS", 0, numbered("HOUR", 24)},
        {"WEEKS", 0, numbered("WEEK", 52)},
        {"WEEKVS", 0, numbered("WEEKV", 53)},
        {"MONTH", kGroupNotAGroup, {}},
        {"XYZS", kGroupNotAGroup, {}},
        {"CUBIC", kGroupNotAGroup, {}},
        {"DAYX", kGroupFailed, {}},
        {"YEARS", kGroupDeferred, {"YEARS"}},  // a season of one year: left for the series
        {"SEASONAL", kGroupDeferred, {"SEASONAL"}},
        {"WEEKDAYS", kGroupDeferred, {"WEEKDAYS"}},
    };
    // expand empties list_ first, so each case sees only its own members.
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.name), c.result) << c.name;
        EXPECT_EQ(members_of(list_), c.members) << c.name;
    }
    EXPECT_EQ(zevt_expand_group(nullptr, nullptr, "MONTHS", &list_), kStoreNoRepository);
}

// The AFTER duration of each working day is the run of weekend days after
// it, for every weekend pattern (the days counted with <chrono>).
TEST_F(Groups, WeekdaysOnEveryWeekendPattern) {
    using std::chrono::days;
    using std::chrono::weekday;
    // Each of the 128 weekend patterns, with bit d marking day d (Sunday 0) as weekend, is set on
    // a WEEKDAY axis in a fresh repository. For each working day the expected run is the number of
    // weekend days that follow it: with Saturday and Sunday as the weekend (pattern 65), FRIDAY
    // gets AFTER 2 and an effective after of 3, and the other working days get none.
    for (unsigned pattern = 0; pattern < 128; ++pattern) {
        repo_ = zevt_repo_new(nullptr);
        SeriesAxis axis = axis_of("WEEKDAY");
        for (unsigned d = 0; d < 7; ++d) axis.interval.desc.weekend[d] = (pattern >> d) & 1;
        ASSERT_EQ(expand("WEEKDAYS", &axis), 0) << pattern;
        Names want;
        for (unsigned d = 0; d < 7; ++d) {
            if ((pattern >> d) & 1) continue;
            want.push_back(kDayNames[d]);
            int run = 0;
            // Weekday arithmetic wraps Saturday round to Sunday, so a run can cross the end of the
            // week.
            for (weekday w = weekday{d} + days{1}; (pattern >> w.c_encoding()) & 1 && run < 6; w += days{1}) ++run;
            const EventDef* def = find(kDayNames[d]);
            ASSERT_NE(def, nullptr);
            // after_given is set only on days followed by at least one weekend day.
            EXPECT_EQ(def->given.after_given, run > 0 ? 1 : 0) << pattern << " " << d;
            if (run > 0) {
                EXPECT_EQ(def->given.after, run) << pattern << " " << d;
                EXPECT_EQ(def->eff.after, run + 1) << pattern << " " << d;
            }
        }
        EXPECT_EQ(members_of(list_), want) << pattern;
    }
}

// The weekend comes from the interval: WEEKDAY, WEEKDAY17W and a MONTH series give MONDAY to
// FRIDAY with AFTER 2 on FRIDAY, while WEEKDAY1W gives six working days ending with SATURDAY,
// which gets AFTER 1.
TEST_F(Groups, WeekdaysOnNamedSeries) {
    const struct {
        const char* interval;
        Names members;
        const char* last;
        int32_t after;
    } cases[] = {
        {"WEEKDAY", {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY"}, "FRIDAY", 2},
        {"WEEKDAY17W", {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY"}, "FRIDAY", 2},
        {"WEEKDAY1W", {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"}, "SATURDAY", 1},
        {"MONTH", {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY"}, "FRIDAY", 2},
    };
    for (const auto& c : cases) {
        repo_ = zevt_repo_new(nullptr);
        const SeriesAxis axis = axis_of(c.interval);
        EXPECT_EQ(expand("WEEKDAYS", &axis), 0) << c.interval;
        EXPECT_EQ(members_of(list_), c.members) << c.interval;
        EXPECT_EQ(find(c.last)->given.after, c.after) << c.interval;
    }
}

// Members take the series shift only when the group matches the series kind and multiplier: MONTHS
// on a MONTH series shifted by 3 gets 3 on every month, and QTRS on QTR shifted by 2 gets 2.
TEST_F(Groups, PulseShiftFollowsTheSeries) {
    const struct {
        const char* interval;
        int32_t series_shift;
        const char* group;
        Names names;
        int32_t shift;
    } cases[] = {
        {"MONTH", 3, "MONTHS", kMonthNames, 3},
        {"MONTH", 0, "MONTHS", kMonthNames, 0},
        {"QTR", 1, "MONTHS", kMonthNames, 0},    // another kind: pulses left alone
        {"MONTH2", 1, "MONTHS", kMonthNames, 0}, // another multiplier
        {"QTR", 2, "QTRS", numbered("QTR", 4), 2},
        {"DAY", 0, "DAYS", kDayNames, 0},
    };
    for (const auto& c : cases) {
        repo_ = zevt_repo_new(nullptr);
        SeriesAxis axis = axis_of(c.interval);
        // Set after axis_of, so it replaces whatever shift zintparse left in the description.
        axis.interval.desc.shift = c.series_shift;
        EXPECT_EQ(expand(c.group, &axis), 0) << c.interval;
        EXPECT_EQ(members_of(list_), c.names) << c.interval;
        for (const std::string& n : c.names) EXPECT_EQ(find(n)->eff.pulse.shift, c.shift) << c.interval << " " << n;
    }
}

// A name already listed: an early one ends the expansion with 4; the last
// one gives 4 without a series and 0 with one.
TEST_F(Groups, MonthsIntoAListThatHoldsOne) {
    // The counts include the name already listed: MARCH plus JANUARY and FEBRUARY make 3, DECEMBER
    // plus the other eleven months make 12.
    const SeriesAxis axis = axis_of("MONTH");
    const struct {
        const char* listed;
        bool series;
        int32_t result;
        size_t members;
    } cases[] = {
        {"DECEMBER", false, kMemberListed, 12}, {"DECEMBER", true, 0, 12},
        {"MARCH", false, kMemberListed, 3},     {"MARCH", true, kMemberListed, 3},
    };
    for (const auto& c : cases) {
        // Each case starts from a list holding only its listed name; repo_ is not replaced between
        // cases.
        list_ = nullptr;
        ASSERT_EQ(zevt_member_add(repo_, &list_, c.listed), 0);
        EXPECT_EQ(zevt_expand_group(repo_, c.series ? &axis : nullptr, "MONTHS", &list_), c.result) << c.listed;
        EXPECT_EQ(members_of(list_).size(), c.members) << c.listed;
    }
}

// SEASONAL resolves to the plural of the series interval, such as MONTHS on MONTH or DTDAYS on
// DTDAY, in any letter case; a YEAR series has no seasons, no series gives kGroupBadSeasonArgs,
// and WEEKDAYS or a concrete plural such as qtrs comes back as itself in upper case.
TEST_F(Groups, ResolvingAgainstTheSeries) {
    const struct {
        const char* name;
        const char* interval;  // null: no series
        int32_t result;
        const char* resolved;
    } cases[] = {
        {"SEASONAL", nullptr, kGroupBadSeasonArgs, nullptr},
        {"SEASONAL", "MONTH", 0, "MONTHS"},
        {"seasonal", "QTR", 0, "QTRS"},
        {"SEASONAL", "DTDAY", 0, "DTDAYS"},
        {"SEASONAL", "HOUR", 0, "HOURS"},
        {"SEASONAL", "YEAR", kGroupNoSeasons, nullptr},
        {"WEEKDAYS", "MONTH", 0, "WEEKDAYS"},
        {"qtrs", "MONTH", 0, "QTRS"},
        {"XYZS", "MONTH", kGroupNotAGroup, nullptr},
        {"MONTH", "MONTH", kGroupNotAGroup, nullptr},
    };
    for (const auto& c : cases) {
        SeriesAxis axis{};
        if (c.interval != nullptr) axis = axis_of(c.interval);
        char out[kResolvedSize];
        // Filling out with '#' first means any leftover bytes or a missing terminator would show
        // in the string comparison.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(zevt_resolve_generic(c.name, out, c.interval != nullptr ? &axis : nullptr), c.result) << c.name;
        // For failing cases only the result code is checked, not the contents of out.
        if (c.resolved == nullptr) continue;
        EXPECT_STREQ(out, c.resolved) << c.name << " " << c.interval;
    }
}

// The series interval is read, not changed.
TEST_F(Groups, ResolvingLeavesTheSeriesAsItWas) {
    // A MONTH axis carrying a YEAR season with seasonality 12 still resolves to MONTHS, and byte
    // comparisons afterwards show neither the axis nor the season structure it points to was
    // written.
    SeriesAxis axis = axis_of("MONTH");
    IntervalSpec season{};
    ASSERT_EQ(zintparse("YEAR", -1, &season.desc), 0);
    axis.interval.season = &season;
    axis.interval.seasonality = 12;
    const SeriesAxis before = axis;
    const IntervalSpec season_before = season;
    char out[kResolvedSize];
    EXPECT_EQ(zevt_resolve_generic("SEASONAL", out, &axis), 0);
    EXPECT_STREQ(out, "MONTHS");
    EXPECT_EQ(std::memcmp(&before, &axis, sizeof axis), 0);
    EXPECT_EQ(std::memcmp(&season_before, &season, sizeof season), 0);
}

// MONTHS is a predefined composite listing the group MONTHS, and MYSEAS one listing SEASONAL. On a
// MONTH axis the first becomes a complex definition whose members are the twelve months, added as
// 12 new definitions that count as indicators; the total of 2 + 12 and find_nth giving 1 show no
// second MONTHS was made.
TEST_F(Groups, PredefcompBecomesAComplexDefinition) {
    int32_t status = 0;
    EventDef* months = zevt_create(repo_, nullptr, "MONTHS", kClassPredefComp, &status);
    ASSERT_EQ(zevt_member_add_lenient(repo_, &months->members, "MONTHS"), 0);
    EventDef* myseas = zevt_create(repo_, nullptr, "MYSEAS", kClassPredefComp, &status);
    ASSERT_EQ(zevt_member_add(repo_, &myseas->members, "SEASONAL"), 0);
    const SeriesAxis axis = axis_of("MONTH");
    EXPECT_EQ(zevt_expand_predefcomp(repo_, &axis, nullptr), 0);
    const EventDef* complex = find("MONTHS");
    ASSERT_NE(complex, nullptr);
    EXPECT_EQ(complex->cls, kClassComplex);
    EXPECT_EQ(members_of(complex->members), kMonthNames);
    // MYSEAS resolves to MONTHS, which now exists: it stays as it is.
    EXPECT_EQ(find("MYSEAS")->cls, kClassPredefComp);
    int32_t n = 0;
    zevt_find_nth(repo_, "MONTHS", &n, &status);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(repo_->count, 2 + 12);
    EXPECT_EQ(repo_->indicators, 12);
}

// With no MONTHS-like definition already present, MYSEAS stays a predefined composite, and a
// complex definition is created under QTRS, the name SEASONAL resolves to on a QTR axis, with
// QTR_1 to QTR_4 as members.
TEST_F(Groups, SeasonalGroupMaterialisesUnderTheResolvedName) {
    int32_t status = 0;
    EventDef* myseas = zevt_create(repo_, nullptr, "MYSEAS", kClassPredefComp, &status);
    ASSERT_EQ(zevt_member_add(repo_, &myseas->members, "SEASONAL"), 0);
    const SeriesAxis axis = axis_of("QTR");
    zevt_expand_predefcomp(repo_, &axis, nullptr);
    EXPECT_EQ(find("MYSEAS")->cls, kClassPredefComp);
    ASSERT_NE(find("QTRS"), nullptr);
    EXPECT_EQ(find("QTRS")->cls, kClassComplex);
    EXPECT_EQ(members_of(find("QTRS")->members), numbered("QTR", 4));
}

// BARE has no member and is left as it was, BAD lists XYZS which resolves nowhere, and LATER comes
// after it; one message 481 and one 466 are logged, and since the expansion stops at BAD no MONTHS
// appears and the count stays at the three definitions.
TEST_F(Groups, PredefcompProblems) {
    int32_t status = 0;
    // No member: left as it is with a note.
    EventDef* bare = zevt_create(repo_, nullptr, "BARE", kClassPredefComp, &status);
    // Resolves nowhere: the expansion ends here.
    EventDef* bad = zevt_create(repo_, nullptr, "BAD", kClassPredefComp, &status);
    zevt_member_add_lenient(repo_, &bad->members, "XYZS");
    EventDef* later = zevt_create(repo_, nullptr, "LATER", kClassPredefComp, &status);
    zevt_member_add_lenient(repo_, &later->members, "MONTHS");
    const SeriesAxis axis = axis_of("MONTH");
    EXPECT_EQ(zevt_expand_predefcomp(repo_, &axis, nullptr), 0);
    EXPECT_EQ(count(481), 1);
    EXPECT_EQ(count(466), 1);
    EXPECT_EQ(bare->cls, kClassPredefComp);
    EXPECT_EQ(bare->members, nullptr);
    EXPECT_EQ(find("MONTHS"), nullptr);  // LATER was not reached
    EXPECT_EQ(repo_->count, 3);
    // Without a series nothing resolves.
    s_.log().clear();
    // Rerun without a series on the same three definitions: one 466 is logged again.
    zevt_expand_predefcomp(repo_, nullptr, nullptr);
    EXPECT_EQ(count(466), 1);

    // A series without seasons: SEASONAL cannot be resolved.
    repo_ = zevt_repo_new(nullptr);
    s_.log().clear();
    // In the fresh repository on a YEAR axis SEASONAL cannot resolve, so one 465 is logged and S
    // remains the only definition.
    EventDef* seasonal = zevt_create(repo_, nullptr, "S", kClassPredefComp, &status);
    zevt_member_add(repo_, &seasonal->members, "SEASONAL");
    const SeriesAxis yearly = axis_of("YEAR");
    zevt_expand_predefcomp(repo_, &yearly, nullptr);
    EXPECT_EQ(count(465), 1);
    EXPECT_EQ(repo_->count, 1);
}

}  // namespace
}  // namespace qor::events
