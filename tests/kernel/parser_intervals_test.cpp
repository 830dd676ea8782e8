// Interval names and interval steps through the interval engine.
#include <algorithm>

#include "interval/interval.h"
#include "tests/kernel/parser_fixture.h"

namespace qor::kernel::test {
namespace {

// Each test here parses with the interval engine's own routines for naming intervals and stepping
// ranges, rather than with the fixture's plain parse.
class ParserIntervals : public ::testing::Test {
protected:
    ParserIntervals() {
        const parser::Hooks engine = parser::default_hooks();
        // These hooks are global. The constructor body runs after member f is built, so both
        // routines are in place for every parse f makes.
        parser::hooks().parse_interval = engine.parse_interval;
        parser::hooks().interval_range = engine.interval_range;
    }
    ParserFixture f;
};

TEST_F(ParserIntervals, NamesBecomeDescriptors) {
    ASSERT_EQ(f.parse("KALMARKS DATA=a; ID date INTERVAL=MONTH2.2; EVENTDEF e = 1 / PULSE=DTHOUR PERIOD=WEEK;"), 0);
    // ID options are stored on the first node, the KALMARKS statement. The EVENTDEF statement is
    // the node after it.
    const IntervalDesc* id = static_cast<const IntervalDesc*>(f.pr().first->slots[proc_slot::kInterval].pointer);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->kind, kIntMonth);
    EXPECT_EQ(id->multiplier, 2);
    EXPECT_EQ(id->state, kStateDays);
    const StatementNode* def = f.pr().first->next;
    EXPECT_EQ(static_cast<const IntervalDesc*>(def->slots[def_slot::kPulse].pointer)->state, kStateSeconds);
    EXPECT_EQ(static_cast<const IntervalDesc*>(def->slots[def_slot::kPeriod].pointer)->kind, kIntWeek);
}

TEST_F(ParserIntervals, BadNamesAreErrors) {
    EXPECT_GT(f.parse("KALMARKS DATA=a; ID date INTERVAL=FORTNIGHT;"), 0);
    EXPECT_EQ(f.parser_messages().at(0), "17: 2 1 35 FORTNIGHT it is not the name of an interval");
}

TEST_F(ParserIntervals, RangesStepByIntervalStarts) {
    // A range BY an interval gives its start, then the start of each later interval up to the end.
    // 15JAN2020 is day 21929, and 1 FEB, 1 MAR and 1 APR are days 21946, 21975 and 22006.
    ASSERT_EQ(f.parse("KALMARKS; EVENTDEF e = '15JAN2020'D TO '15APR2020'D BY MONTH "
                      "'01JAN2020:00:00'DT TO '01JAN2020:03:00'DT BY DTHOUR;"),
              0);
    EXPECT_EQ(f.dump(),
              "KALMARKS\nEVENTDEF | Name={e} | Values=[21929 21946 21975 22006 1.89346e+09 1.89346e+09 1.89346e+09 "
              "1.89347e+09] | TimingTypes=[2048 2048 2048 2048 2560 2560 2560 2560] | TimingGroups=[4 4]\n");
    // The dump rounds datetimes to six digits, so the hourly steps are checked on the raw values:
    // 00:00 to 03:00 give four values 3600 seconds apart.
    const auto* v = static_cast<const double*>(f.pr().first->next->slots[def_slot::kValues].items);
    EXPECT_EQ(v[5] - v[4], 3600);
    EXPECT_EQ(v[7] - v[4], 3 * 3600);
}

TEST_F(ParserIntervals, StepsOfTheWrongKindOrTooManyValues) {
    // A datetime range BY MONTH is refused at column 24, where the first bound starts after
    // 'KALMARKS; EVENTDEF e = '.
    EXPECT_GT(f.parse("KALMARKS; EVENTDEF e = '01JAN2020:0:0'DT TO '01JAN2021:0:0'DT BY MONTH;"), 0);
    EXPECT_EQ(f.parser_messages().at(0),
              "16: 2 1 24 '01JAN2020:0:0'DT '01JAN2021:0:0'DT the interval MONTH does not step datetimes and times");
    ParserFixture g;
    g.session().options().set("RANGEMAX", "3");
    const parser::Hooks engine = parser::default_hooks();
    // This is set after g is built, in the same order the class constructor uses after its member
    // f.
    parser::hooks().interval_range = engine.interval_range;
    // January to December BY MONTH would give 12 values. With RANGEMAX 3 the parse fails, and the
    // message ends with the bound 3.
    EXPECT_GT(g.parse("KALMARKS; EVENTDEF e = '01JAN2020'D TO '01DEC2020'D BY MONTH;"), 0);
    EXPECT_EQ(g.parser_messages().at(0), "15: 2 1 24 '01JAN2020'D '01DEC2020'D 3");
}

// A range the step's memory cannot hold is a memory shortage (the kernel's
// message and return code), told before it is built, whatever RANGEMAX
// allows.
TEST_F(ParserIntervals, ARangeBeyondTheStepsMemoryIsAShortage) {
    const struct {
        const char* statement;
        const char* count;
    } cases[] = {
        {"EVENTDEF e = 1 TO 1000;", "1000"},
        {"EVENTDEF e = '01JAN2020'D TO '31DEC2020'D;", "366"},
        {"EVENTDEF e = '01JAN2020'D TO '31DEC2039'D BY MONTH;", "101"},  // stops one past what fits
    };
    // Each case gets its own fixture, with the range hook set after the fixture is built.
    for (const auto& c : cases) {
        ParserFixture g;
        const parser::Hooks engine = parser::default_hooks();
        parser::hooks().interval_range = engine.interval_range;
        // MEMSIZE is set to room for exactly 100 range values, and the option setter must accept
        // it with an empty reply.
        ASSERT_EQ(g.session().options().set("MEMSIZE", std::to_string(100 * parser::kRangeValueBytes)), "");
        // The counts reported differ by kind. The numeric range and the daily 2020 range (a leap
        // year) report their full 1000 and 366 values. The monthly range from 2020 to 2039 is
        // counted only to 101, one past the 100 that fit.
        EXPECT_GT(g.parse(std::string("KALMARKS; ") + c.statement), 0) << c.statement;
        EXPECT_EQ(g.pr().callback_rc, 1016) << c.statement;
        // One error at the range: the bound as set, what asked, the bytes.
        const auto& m = g.session().log().messages();
        // Exactly one message is logged, so the shortage is reported once and nothing else is
        // logged.
        ASSERT_EQ(m.size(), 1u) << c.statement;
        EXPECT_EQ(m[0].set, 9032);
        EXPECT_EQ(m[0].number, 4);
        EXPECT_EQ(m[0].severity, 'E');
        ASSERT_EQ(m[0].values.size(), 6u);
        EXPECT_EQ(m[0].values[1].i, 1);   // line
        EXPECT_EQ(m[0].values[2].i, 24);  // column
        EXPECT_EQ(m[0].values[3].s, std::to_string(100 * parser::kRangeValueBytes));
        EXPECT_EQ(m[0].values[4].s.rfind(std::string("the ") + c.count + " values of the range", 0), 0u) << m[0].text;
        // The bytes asked are the count times one value's size, for example 366 *
        // kRangeValueBytes.
        EXPECT_EQ(m[0].values[5].i, std::stoll(c.count) * parser::kRangeValueBytes);
        EXPECT_NE(m[0].text.find("Raise MEMSIZE="), std::string::npos);
    }
    // Within the step's memory the range is built.
    ParserFixture h;
    ASSERT_EQ(h.session().options().set("MEMSIZE", std::to_string(100 * parser::kRangeValueBytes)), "");
    // No interval hook is needed here. A plain numeric range of 99 values fits in the room for
    // 100, so the parse returns 0.
    EXPECT_EQ(h.parse("KALMARKS; EVENTDEF e = 1 TO 99;"), 0);
}

}  // namespace
}  // namespace qor::kernel::test
