// Season dates of custom intervals, and a custom pulse that widens the span
// of the predefined listing only as far as its table reaches.
#include <gtest/gtest.h>

#include <cstring>

#include "eval/custom_dates.h"
#include "eval/dates.h"
#include "events/codes.h"
#include "events/holidays.h"
#include "host/missing.h"
#include "timing_fixture.h"

namespace qor::eval {
namespace {

using namespace qor::eval::testing;
using V = std::vector<double>;

events::EventKeyItem key(const std::string& name) {
    events::EventKeyItem k{};
    k.length = static_cast<int16_t>(name.size());
    std::memset(k.name, ' ', sizeof k.name);
    std::memcpy(k.name, name.data(), name.size());
    return k;
}

class CustomDates : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        write("gaps", "BEGIN,END,SEASON\n0,9,1\n10,19,2\n25,34,1\n35,44,2\n");
        write("thirds", "BEGIN,END,SEASON\n0,9,1\n10,19,2\n20,29,3\n30,39,1\n40,49,2\n50,59,3\n");
        write("dated", "BEGIN,END,SEASON\n2020-01-01,2020-01-31,1\n2020-02-01,2020-02-29,2\n");
        write("late", "BEGIN,END\n2020-03-01,2020-03-31\n2020-04-01,2020-04-30\n");
        intervalds("(GAPS=gaps THIRDS=thirds DATED=dated LATE=late)");
    }
    Listed dates(const std::string& k, int32_t season, const SeriesAxis& axis) {
        Listed out;
        step([&] {
            int64_t n = -1;
            const events::EventShapeParams p = point_params();
            const double* v =
                zevt_timing_cus_dates(10000 + season, key(k), &p, axis, &n, &out.kind, pool(), &out.status);
            if (v != nullptr) out.values.assign(v, v + n);
            else EXPECT_EQ(n, 0);
        });
        return out;
    }
};

TEST_F(CustomDates, TheBeginOfEveryRowOfTheSeasonBetweenTheAxisEnds) {
    const SeriesAxis whole = make_axis("DAY", 0, 40);
    const Listed one = dates("GAPS_1", 1, whole);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.values, (V{0, 25}));
    EXPECT_EQ(dates("GAPS_2", 2, whole).values, (V{10, 35}));
    const Listed three = dates("GAPS_3", 3, whole);
    EXPECT_EQ(three.status, 0);
    EXPECT_EQ(three.kind, 0);
    EXPECT_TRUE(three.values.empty());
    // An axis that starts inside a row counts that row.
    const SeriesAxis inside = make_axis("DAY", 12, 20);
    EXPECT_EQ(dates("GAPS_1", 1, inside).values, (V{25}));
    EXPECT_EQ(dates("GAPS_2", 2, inside).values, (V{10}));
    // An axis that starts before the table: the rows it reaches.
    const SeriesAxis early = make_axis("DAY", -5, 20);
    EXPECT_EQ(dates("GAPS_1", 1, early).values, (V{0}));
    EXPECT_EQ(dates("GAPS_2", 2, early).values, (V{10}));
    // From a day in the second row to a day in the fifth.
    const SeriesAxis mid = make_axis("DAY", 15, 30);
    EXPECT_EQ(dates("THIRDS_1", 1, mid).values, (V{30}));
    EXPECT_EQ(dates("THIRDS_2", 2, mid).values, (V{10, 40}));
    // Durations and SHIFT bring in no rows beyond the axis.
    step([&] {
        events::EventShapeParams p = point_params();
        p.before = 30;
        p.after = 30;
        p.shift = 12;
        int64_t n = 0;
        int32_t kind = 0, status = 0;
        const double* v = zevt_timing_cus_dates(10001, key("THIRDS_1"), &p, mid, &n, &kind, pool(), &status);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(v[0], 30);
    });
}

TEST_F(CustomDates, TheKindComesFromTheFormatOfTheBegin) {
    const Listed d = dates("DATED_2", 2, make_axis("DAY", dn(2020, 1, 10), 40));
    EXPECT_EQ(d.values, (V{dn(2020, 2, 1)}));
    EXPECT_EQ(d.kind, events::kTimingDate);
}

TEST_F(CustomDates, KeysThatNameNoCustomInterval) {
    const SeriesAxis whole = make_axis("DAY", 0, 40);
    EXPECT_EQ(dates("GAPS", 1, whole).status, 13);       // no underscore
    EXPECT_EQ(dates("MONTH_3", 3, whole).status, 13);    // not custom
    EXPECT_EQ(dates("NOSUCH_1", 1, whole).status, 13);   // not an interval
    EXPECT_EQ(dates("_1", 1, whole).status, 13);
    SeriesAxis none = whole;
    none.first_value = MissingValue::ordinary();
    EXPECT_EQ(dates("GAPS_1", 1, none).status, -4);
}

TEST_F(CustomDates, ACustomPulseFreezesTheStartOfTheSpanAtItsFirstRow) {
    // The axis starts inside the table's first row (March). Widening back
    // over one pulse meets the place before the first row: the start stays
    // where it was and SHIFT does not move it; the end moves a row on.
    const SeriesAxis axis = make_axis("DAY", dn(2020, 3, 10), 20);
    events::EventShapeParams p = point_params();
    p.pulse = interval("LATE");
    p.after = 2;
    p.shift = -1;
    const auto listed = [&](int32_t code) {
        Listed got;
        step([&] {
            int64_t n = 0;
            const double* v = zevt_timing_code_dates(code, &p, axis, &n, &got.kind, pool(), &got.status);
            if (v != nullptr) got.values.assign(v, v + n);
        });
        return got;
    };
    const Listed third = listed(events::nthweekday_code(3, 2, 3));  // third Monday of March
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.values, (V{dn(2020, 3, 16)}));
    EXPECT_TRUE(listed(events::nthweekday_code(1, 2, 3)).values.empty());   // 2 March: before the start
    EXPECT_EQ(listed(events::kHolEaster).values, (V{dn(2020, 4, 12)}));   // reached through the end
    // Widening further back than one row before the table: no span.
    p.after = 3;
    EXPECT_EQ(listed(events::kHolEaster).status, -4);
}

TEST_F(CustomDates, ACustomAxisOutsideItsTableFreezesTheSpanAtTheTable) {
    // The axis runs from before the table's first row (March) to one period
    // after its last (April): the span is the table's rows, and widening by
    // months moves neither end.
    const SeriesAxis axis = make_axis("LATE", dn(2020, 2, 20), 3);
    events::EventShapeParams p = point_params();
    p.pulse = interval("MONTH");
    p.before = 3;
    p.after = 3;
    const auto listed = [&](int32_t code, const events::EventShapeParams* params) {
        Listed got;
        step([&] {
            int64_t n = 0;
            const double* v = zevt_timing_code_dates(code, params, axis, &n, &got.kind, pool(), &got.status);
            if (v != nullptr) got.values.assign(v, v + n);
        });
        return got;
    };
    for (const events::EventShapeParams* params : {static_cast<const events::EventShapeParams*>(nullptr),
                                                    static_cast<const events::EventShapeParams*>(&p)}) {
        EXPECT_EQ(listed(1203, params).values, (V{dn(2020, 3, 1)}));
        EXPECT_EQ(listed(1204, params).values, (V{dn(2020, 4, 1)}));
        const Listed feb = listed(1202, params);
        EXPECT_EQ(feb.status, 0);
        EXPECT_TRUE(feb.values.empty());
        EXPECT_TRUE(listed(1205, params).values.empty());
    }
}

}  // namespace
}  // namespace qor::eval
