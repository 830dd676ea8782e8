// Aligning a timing value for the count flags 0 and -1: a value whose own
// period aligns stays and counts the periods to the reference; a marker
// before the first or after the last row of a custom interval moves one row
// on or back unless the hole letter forbids it; anything else is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "eval/timing.h"
#include "host/missing.h"
#include "timing_fixture.h"

namespace qor::eval {
namespace {

using namespace qor::eval::testing;

class AlignCount : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        write("gaps", "BEGIN,END,SEASON\n0,9,1\n10,19,2\n25,34,1\n35,44,2\n");
        intervalds("(GAPS=gaps)");
    }
};

TEST_F(AlignCount, ValuesMarkersAndHoles) {
    using namespace std::chrono;
    const double feb15 = static_cast<double>((sys_days{1960y / February / 15} - sys_days{1960y / January / 1}).count());
    const double before = MissingValue::letter('M'), after = MissingValue::letter('I');
    step([&] {
        struct Case {
            const char* name;
            const char* interval;
            double value;
            double reference;
            char hole;
            const char* align;
            int32_t status;
            double value_out;  // NaN: a missing value
            double steps;      // NaN: a missing value
        };
        const double dot = std::numeric_limits<double>::quiet_NaN();
        const Case cases[] = {
            {"inside a row, counted to the reference", "GAPS", 12, 27, 'N', "B", 0, 12, 1},
            {"inside a row, reference before it", "GAPS", 40, 3, 'N', "E", 0, 40, -3},
            {"a month, counted to January", "MONTH", feb15, 0, 'N', "B", 0, feb15, -1},
            {"in a hole", "GAPS", 22, 0, 'N', "B", kEvalCannotPlace, 22, dot},
            {"before the first row, one row on", "GAPS", before, 0, 'P', "B", 0, 0, 1},
            {"before the first row, N refuses", "GAPS", before, 0, 'N', "B", kEvalCannotPlace, dot, dot},
            {"after the last row, one row back", "GAPS", after, 0, 'N', "E", 0, 44, -1},
            {"after the last row, P refuses", "GAPS", after, 0, 'P', "E", kEvalCannotPlace, dot, dot},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const IntervalDesc d = interval(c.interval);
            double value = c.value, steps = 123;
            EXPECT_EQ(zevt_timing_align_count(d, c.align, 0, c.hole, c.reference, &value, &steps), c.status);
            if (std::isnan(c.value_out)) {
                EXPECT_TRUE(std::isnan(value)) << value;
            } else {
                EXPECT_EQ(value, c.value_out);
            }
            if (std::isnan(c.steps)) {
                EXPECT_TRUE(is_coded_missing(steps)) << steps;
            } else {
                EXPECT_EQ(steps, c.steps);
            }
        }
    });
}

}  // namespace
}  // namespace qor::eval
