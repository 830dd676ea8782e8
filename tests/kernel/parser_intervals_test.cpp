// Interval names and interval steps through the interval engine.
#include "interval/interval.h"
#include "tests/kernel/parser_fixture.h"

namespace qor::kernel::test {
namespace {

class ParserIntervals : public ::testing::Test {
protected:
    ParserIntervals() {
        const parser::Hooks engine = parser::default_hooks();
        parser::hooks().parse_interval = engine.parse_interval;
        parser::hooks().interval_range = engine.interval_range;
    }
    ParserFixture f;
};

TEST_F(ParserIntervals, NamesBecomeDescriptors) {
    ASSERT_EQ(f.parse("KALMARKS DATA=a; ID date INTERVAL=MONTH2.2; EVENTDEF e = 1 / PULSE=DTHOUR PERIOD=WEEK;"), 0);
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
    ASSERT_EQ(f.parse("KALMARKS; EVENTDEF e = '15JAN2020'D TO '15APR2020'D BY MONTH "
                      "'01JAN2020:00:00'DT TO '01JAN2020:03:00'DT BY DTHOUR;"),
              0);
    EXPECT_EQ(f.dump(),
              "KALMARKS\nEVENTDEF | 1={e} | 2=[21929 21946 21975 22006 1.89346e+09 1.89346e+09 1.89346e+09 1.89347e+09] | "
              "20=[2049 2049 2049 2049 2563 2563 2563 2563] | 21=[4 4]\n");
    const auto* v = static_cast<const double*>(f.pr().first->next->slots[def_slot::kValues].items);
    EXPECT_EQ(v[5] - v[4], 3600);
    EXPECT_EQ(v[7] - v[4], 3 * 3600);
}

TEST_F(ParserIntervals, StepsOfTheWrongKindOrTooManyValues) {
    EXPECT_GT(f.parse("KALMARKS; EVENTDEF e = '01JAN2020:0:0'DT TO '01JAN2021:0:0'DT BY MONTH;"), 0);
    EXPECT_EQ(f.parser_messages().at(0),
              "16: 2 1 24 '01JAN2020:0:0'DT '01JAN2021:0:0'DT the interval MONTH does not step datetimes and times");
    ParserFixture g;
    g.session().options().set("RANGEMAX", "3");
    const parser::Hooks engine = parser::default_hooks();
    parser::hooks().interval_range = engine.interval_range;
    EXPECT_GT(g.parse("KALMARKS; EVENTDEF e = '01JAN2020'D TO '01DEC2020'D BY MONTH;"), 0);
    EXPECT_EQ(g.parser_messages().at(0), "15: 2 1 24 '01JAN2020'D '01DEC2020'D 3");
}

}  // namespace
}  // namespace qor::kernel::test
