// Statistics of fit, candidate intervals, medians and slot summaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "interval/interval.h"
#include "kernel/session.h"
#include "series/fields.h"
#include "series/intvcand.h"
#include "series/summary.h"

namespace qor {
namespace {


const double M = missing_value();
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
bool is_dot(double v) { return bits(v) == MissingValue::kOrdinaryBits; }

class Summary : public ::testing::Test {
protected:
    Summary() { s.log().set_stream(nullptr); }
    void in_step(const std::function<void()>& body) { s.run_kernel_step("TEST", body); }
    kernel::Session s;
};

TEST(FitCode, NamesIgnoringCase) {
    struct Case {
        const char* name;
        int32_t code;
    };
    const Case cases[] = {{"SSE", 1},        {"sse", 1},   {"Mase", 85}, {"aicc", 23}, {"A_ADJ_RSQ", 12},
                          {"gmapes", 84},    {"SS", -1},   {"SSEX", -1}, {"", -1},     {"RSQUARED", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ztsfitcode(c.name, static_cast<int32_t>(std::strlen(c.name))), c.code) << c.name;
    EXPECT_EQ(ztsfitcode("SSE", -1), -1);
}

TEST(FitStats, SmallSeriesWorkedByHand) {
    const double y[] = {1, 2, 3, 4};
    const double f[] = {1.5, 2, 2.5, 4.5};
    FitStatistics st;
    EXPECT_EQ(ztsfitstats(M, y, f, 4, 1, &st), 4);
    EXPECT_EQ(st.error_df, 3);
    EXPECT_EQ(st.positions, 4);
    EXPECT_EQ(st.count, 4);
    EXPECT_EQ(st.missing_actual, 0);
    EXPECT_EQ(st.missing_predicted, 0);
    EXPECT_EQ(st.parameters, 1);
    // Errors -0.5, 0, 0.5, -0.5; percent errors -1/2, 0, 1/6, -1/8.
    EXPECT_DOUBLE_EQ(st.uss, 30);
    EXPECT_DOUBLE_EQ(st.css, 5);
    EXPECT_DOUBLE_EQ(st.sse, 0.75);
    EXPECT_DOUBLE_EQ(st.mse, 0.1875);
    EXPECT_DOUBLE_EQ(st.rmse, std::sqrt(0.1875));
    EXPECT_DOUBLE_EQ(st.umse, 0.25);
    EXPECT_DOUBLE_EQ(st.urmse, 0.5);
    EXPECT_DOUBLE_EQ(st.rsquare, 0.85);
    EXPECT_DOUBLE_EQ(st.adj_rsq, 0.85);
    EXPECT_DOUBLE_EQ(st.a_adj_rsq, 0.75);
    EXPECT_DOUBLE_EQ(st.mape, 100.0 * (0.5 + 1.0 / 6 + 0.125) / 4);
    EXPECT_DOUBLE_EQ(st.mpe, 100.0 * (-0.5 + 1.0 / 6 - 0.125) / 4);
    EXPECT_DOUBLE_EQ(st.mae, 0.375);
    EXPECT_DOUBLE_EQ(st.me, -0.125);
    EXPECT_DOUBLE_EQ(st.maxerr, 0.5);
    EXPECT_DOUBLE_EQ(st.minerr, -0.5);
    EXPECT_DOUBLE_EQ(st.maxpe, 100.0 / 6);
    EXPECT_DOUBLE_EQ(st.minpe, -50);
    EXPECT_DOUBLE_EQ(st.aic, 4 * std::log(0.1875) + 2);
    EXPECT_DOUBLE_EQ(st.sbc, 4 * std::log(0.1875) + std::log(4.0));
    EXPECT_DOUBLE_EQ(st.apc, 5.0 / 3 / 4 * 0.75);
    // Steps of exactly 1: the random-walk variance is 0, the quotient is
    // held at the guard value.
    EXPECT_DOUBLE_EQ(st.rw_rsq, 1 - 1.3407807929943e154);
}

TEST(FitStats, MissingValuesAndEnds) {
    FitStatistics st;
    {
        // Every prediction missing.
        const double y[] = {1, M, 3}, f[] = {M, M, M};
        EXPECT_EQ(ztsfitstats(M, y, f, 3, 0, &st), 2);
        EXPECT_EQ(st.positions, 0);
        EXPECT_EQ(st.missing_predicted, 3);
        EXPECT_EQ(st.missing_actual, 1);
        for (const double* d = &st.uss; d <= &st.mpe; ++d) EXPECT_TRUE(is_dot(*d));
    }
    {
        // A missing actual value at the end, with its prediction missing.
        const double y[] = {1, 2, M}, f[] = {1, 2, M};
        EXPECT_EQ(ztsfitstats(M, y, f, 3, 0, &st), 2);
        EXPECT_EQ(st.missing_actual, 1);
        EXPECT_EQ(st.positions, 2);
    }
    {
        // An actual value 0 with an error: left out of the percent errors.
        const double y[] = {0, 2}, f[] = {1, 1};
        ztsfitstats(M, y, f, 2, 0, &st);
        EXPECT_DOUBLE_EQ(st.mape, 50);
        EXPECT_DOUBLE_EQ(st.maxpe, 50);
        EXPECT_DOUBLE_EQ(st.minpe, 50);
    }
    {
        // An inner missing prediction beside a present actual value: the
        // corrected sum of squares takes the actual value's sums but only the
        // counted pairs (kept as is; R-square then cannot be formed).
        const double y[] = {1, 2, 3}, f[] = {1, M, 3};
        ztsfitstats(M, y, f, 3, 0, &st);
        EXPECT_DOUBLE_EQ(st.css, 14 - 36.0 / 2);
        EXPECT_TRUE(is_dot(st.rsquare));
    }
    EXPECT_EQ(ztsfitstats(M, nullptr, nullptr, 0, 0, &st), 0);
    EXPECT_EQ(st.count, 0);
    EXPECT_TRUE(is_dot(st.sse));
}

TEST_F(Summary, Medians) {
    in_step([&] {
        struct Case {
            std::vector<double> values;
            bool with_scratch;
            int32_t rc;
            double median;
        };
        const Case cases[] = {
            {{3, M, 1}, true, 0, 2},
            // Without scratch the missing value takes part in the selection;
            // straight insertion moves a value only past strictly larger ones,
            // which a missing value never is, so it stays in the middle.
            {{3, M, 1}, false, 0, M},
            {{4, 1, 3, 2}, false, 0, 2.5},
            {{M, M}, true, -1, M},
        };
        for (const auto& c : cases) {
            std::vector<double> v = c.values, scratch(v.size());
            double m = 0;
            EXPECT_EQ(ztsmedian(static_cast<int32_t>(v.size()), v.data(), c.with_scratch ? scratch.data() : nullptr, &m),
                      c.rc);
            EXPECT_EQ(bits(m), bits(c.median)) << ::testing::PrintToString(c.values);
            v = c.values;
            EXPECT_EQ(ztsmedian64(static_cast<int64_t>(v.size()), v.data(), c.with_scratch ? scratch.data() : nullptr, &m),
                      c.rc);
            EXPECT_EQ(bits(m), bits(c.median));
        }
        double m = 0;
        EXPECT_EQ(ztsmedian(0, &m, nullptr, &m), kSummaryBadArguments);
        EXPECT_EQ(ztsmedian(1, nullptr, nullptr, &m), kSummaryBadArguments);
        EXPECT_TRUE(is_dot(m));
    });
}

// A NaN first in the values, at the smallest rank the median asks: the
// selection ends (it used to go round for ever) and the NaN takes part.
TEST_F(Summary, MediansEndWhenTheFirstValueIsNaN) {
    in_step([&] {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        double m = 0;
        std::vector<double> one{M};
        EXPECT_EQ(ztsmedian(1, one.data(), nullptr, &m), 0);
        EXPECT_TRUE(is_dot(m));
        std::vector<double> two{M, 3};
        EXPECT_EQ(ztsmedian(2, two.data(), nullptr, &m), 0);
        EXPECT_TRUE(std::isnan(m));
        two = {nan, 3};
        EXPECT_EQ(ztsmedian64(2, two.data(), nullptr, &m), 0);
        EXPECT_TRUE(std::isnan(m));

        // An arithmetic NaN is not a coded missing value: it reaches the
        // median of its slot; the other slot is untouched by it.
        const std::vector<double> x{nan, 3, 4, 6};
        const std::vector<int32_t> slot{0, 0, 1, 1};
        std::vector<double> scratch(2 * x.size());
        std::vector<SlotSummary> rec(2);
        ztsbinsummary(x.data(), slot.data(), 4, 0, 2, 0, scratch.data(), rec.data());
        EXPECT_TRUE(std::isnan(rec[0].median));
        EXPECT_EQ(rec[1].median, 5);
    });
}

// The reference record of one slot's values: two-pass sums, sorted median.
template <typename Rec>
void expect_record(const std::vector<double>& all, const Rec& r, bool one_pass) {
    std::vector<double> v;
    for (double x : all)
        if (!is_coded_missing(x)) v.push_back(x);
    ASSERT_EQ(r.count, static_cast<decltype(r.count)>(all.size()));
    ASSERT_EQ(r.nonmissing, static_cast<decltype(r.count)>(v.size()));
    ASSERT_EQ(r.missing, static_cast<decltype(r.count)>(all.size() - v.size()));
    if (v.empty()) {
        EXPECT_TRUE(is_dot(r.sum) && is_dot(r.mean) && is_dot(r.median) && is_dot(r.minimum) && is_dot(r.css));
        return;
    }
    double sum = 0;
    for (double x : v) sum += x;
    const double n = static_cast<double>(v.size()), mean = sum / n;
    double uss = 0, css = 0;
    for (double x : v) uss += x * x, css += (x - mean) * (x - mean);
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    const double med = v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) * 0.5;
    EXPECT_EQ(r.minimum, v.front());
    EXPECT_EQ(r.maximum, v.back());
    EXPECT_EQ(r.range, v.back() - v.front());
    EXPECT_EQ(r.sum, sum);  // same order of additions
    EXPECT_EQ(r.mean, mean);
    EXPECT_EQ(r.median, med);
    EXPECT_EQ(r.median_status, 0);
    EXPECT_NEAR(r.uss, uss, 1e-12 * uss);
    if (v.size() >= 2) {
        EXPECT_NEAR(r.css, css, one_pass ? 1e-9 * std::max(1.0, uss) : 1e-12 * std::max(1.0, css));
        EXPECT_NEAR(r.std, std::sqrt(css / (n - 1)), one_pass ? 1e-6 : 1e-12 * std::max(1.0, std::sqrt(css)));
    } else {
        EXPECT_EQ(r.css, 0.0);
        EXPECT_TRUE(is_dot(r.variance));
    }
}

TEST_F(Summary, SlotsAgainstReference) {
    std::mt19937_64 rng(11);
    in_step([&] {
        for (int32_t n : {1, 5, 300, 4000}) {
            const int32_t first = 2, count = 9;
            std::uniform_int_distribution<int32_t> sd(0, 12);  // some slots outside first..first+count-1
            std::uniform_real_distribution<double> xd(-50, 50);
            std::uniform_int_distribution<int> md(0, 7);
            std::vector<int32_t> slot(static_cast<std::size_t>(n));
            std::vector<double> x(slot.size());
            for (std::size_t i = 0; i < slot.size(); ++i) {
                slot[i] = sd(rng);
                x[i] = md(rng) == 0 ? M : xd(rng);
            }
            std::vector<std::vector<double>> per(20);
            for (std::size_t i = 0; i < slot.size(); ++i) per[static_cast<std::size_t>(slot[i])].push_back(x[i]);
            int32_t problems = 0;
            for (int32_t s = first; s < first + count; ++s) {
                bool present = false;
                for (double v : per[static_cast<std::size_t>(s)]) present = present || !is_coded_missing(v);
                if (!present) ++problems;
            }
            std::vector<double> scratch(2 * x.size());
            std::vector<SlotSummary> rec(20);
            ASSERT_EQ(ztsbinsummary(x.data(), slot.data(), n, first, count, 1, scratch.data(), rec.data()), problems);
            std::vector<int64_t> slot64(slot.begin(), slot.end());
            std::vector<SlotSummary64> rec64(20);
            ASSERT_EQ(ztsbinsummary64(x.data(), slot64.data(), n, first, count, 1, scratch.data(), rec64.data()),
                      problems);
            for (int32_t s = first; s < first + count; ++s) {
                SCOPED_TRACE(::testing::Message() << "n " << n << " slot " << s);
                expect_record(per[static_cast<std::size_t>(s)], rec[static_cast<std::size_t>(s)], false);
                expect_record(per[static_cast<std::size_t>(s)], rec64[static_cast<std::size_t>(s)], true);
            }

            // Sorted by slot, the runs give the same records.
            std::vector<std::size_t> order(slot.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return slot[a] < slot[b]; });
            std::vector<int32_t> sorted_slot;
            std::vector<double> sorted_x;
            for (std::size_t i : order)
                if (slot[i] >= first) sorted_slot.push_back(slot[i]), sorted_x.push_back(x[i]);
            if (sorted_slot.empty()) continue;
            std::vector<SlotSummary> rec2(20);
            ASSERT_EQ(ztsbinsummary(sorted_x.data(), sorted_slot.data(), static_cast<int32_t>(sorted_x.size()), first,
                                    count, 0, scratch.data(), rec2.data()),
                      problems);
            for (int32_t s = first; s < first + count; ++s)
                EXPECT_EQ(std::memcmp(&rec2[static_cast<std::size_t>(s)], &rec[static_cast<std::size_t>(s)], sizeof(SlotSummary)), 0);

            // Groups of slots give the records of the slots renumbered by
            // group; merging the slot records gives the counts and sums of
            // all of them.
            std::vector<int32_t> group_of(20, 0);
            for (int32_t s = 0; s < 20; ++s) group_of[static_cast<std::size_t>(s)] = s % 3;
            std::vector<int32_t> by_group(slot.size());
            for (std::size_t i = 0; i < slot.size(); ++i)
                by_group[i] = slot[i] >= first && slot[i] < first + count ? group_of[static_cast<std::size_t>(slot[i])] : -1;
            std::vector<SlotSummary> g(3), g2(3);
            const int32_t gp = ztsgroupsummary(x.data(), slot.data(), n, first, count, 3, group_of.data(), scratch.data(),
                                               g.data());
            ASSERT_EQ(gp, ztsbinsummary(x.data(), by_group.data(), n, 0, 3, 1, scratch.data(), g2.data()));
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(std::memcmp(&g[static_cast<std::size_t>(j)], &g2[static_cast<std::size_t>(j)], sizeof(SlotSummary)), 0);
            SlotSummary merged;
            const int32_t mrc = ztssummerge(rec.data() + first, count, 1.5, &merged);
            SlotSummary all;
            std::vector<int32_t> one(slot.size());
            for (std::size_t i = 0; i < slot.size(); ++i) one[i] = slot[i] >= first && slot[i] < first + count ? 0 : -1;
            ztsbinsummary(x.data(), one.data(), n, 0, 1, 1, scratch.data(), &all);
            EXPECT_EQ(merged.count, all.count);
            EXPECT_EQ(merged.nonmissing, all.nonmissing);
            if (all.nonmissing > 0) {
                EXPECT_EQ(mrc, 0);
                EXPECT_EQ(merged.minimum, all.minimum);
                EXPECT_EQ(merged.maximum, all.maximum);
                EXPECT_NEAR(merged.sum, all.sum, 1e-9);
                EXPECT_NEAR(merged.css, all.css, 1e-9 * all.uss);
                EXPECT_EQ(merged.median, 1.5);
            }
        }
    });
}

TEST_F(Summary, SlotEdgeCases) {
    in_step([&] {
        std::vector<double> scratch(8);
        {
            // A slot without values: status 1, zero counts, "." everywhere.
            const double x[] = {1, 2};
            const int32_t slot[] = {0, 2};
            SlotSummary r[3];
            EXPECT_EQ(ztsbinsummary(x, slot, 2, 0, 3, 1, scratch.data(), r), 1);
            EXPECT_EQ(r[1].count, 0);
            EXPECT_TRUE(is_dot(r[1].sum) && is_dot(r[1].median) && is_dot(r[1].std));
            EXPECT_EQ(r[2].median, 2);
        }
        {
            // Sorted runs: a value below the first slot stops the cursor, so
            // every slot comes up empty (kept as is).
            const double x[] = {9, 1, 2};
            const int32_t slot[] = {0, 1, 2};
            SlotSummary r[3];
            EXPECT_EQ(ztsbinsummary(x, slot, 3, 1, 2, 0, scratch.data(), r), 2);
            EXPECT_EQ(r[1].count, 0);
            EXPECT_EQ(ztsbinsummary(x, slot, 3, 1, 2, 1, scratch.data(), r), 0);
        }
        {
            // Values too large to square: the squares are abandoned.
            const double x[] = {1e200, 1};
            const int32_t slot[] = {0, 0};
            SlotSummary r[1];
            EXPECT_EQ(ztsbinsummary(x, slot, 2, 0, 1, 1, scratch.data(), r), 1);
            EXPECT_EQ(r[0].square_overflow, 1);
            EXPECT_EQ(r[0].sum_overflow, 0);
            EXPECT_EQ(r[0].large, 1);
            EXPECT_TRUE(is_dot(r[0].uss) && is_dot(r[0].css));
            EXPECT_EQ(r[0].sum, 1e200 + 1);
        }
        {
            // The two forms differ on purpose: two passes for the corrected
            // sum of squares in the 32-bit form, one pass (USS - sum^2 / n, cut
            // to 0 below USS * 2^-53) in the 64-bit form.
            const double big[] = {1e6 + 0.1, 1e6 + 0.2, 1e6 + 0.3};
            const int32_t s32[] = {0, 0, 0};
            const int64_t s64[] = {0, 0, 0};
            SlotSummary a[1];
            SlotSummary64 b[1];
            ASSERT_EQ(ztsbinsummary(big, s32, 3, 0, 1, 0, scratch.data(), a), 0);
            ASSERT_EQ(ztsbinsummary64(big, s64, 3, 0, 1, 0, scratch.data(), b), 0);
            EXPECT_NEAR(a[0].css, 0.02, 1e-9);
            EXPECT_GT(std::fabs(b[0].css - a[0].css), 1e-6);  // cancellation in the one-pass form
            EXPECT_EQ(a[0].median, b[0].median);
        }
        const double x[] = {1};
        const int32_t slot[] = {0};
        SlotSummary r[1];
        EXPECT_EQ(ztsbinsummary(x, slot, 0, 0, 1, 1, scratch.data(), r), kSummaryBadArguments);
        EXPECT_EQ(ztsbinsummary(x, slot, 1, -1, 1, 1, scratch.data(), r), kSummaryBadArguments);
        EXPECT_EQ(ztsbinsummary(x, slot, 1, 0, 0, 1, scratch.data(), r), kSummaryBadArguments);
        // The last slot beyond the form's integers: nothing to do.
        EXPECT_EQ(ztsbinsummary(x, slot, 1, 2147483647, 2, 1, scratch.data(), r), 0);

        SlotSummary none[2] = {};
        none[0].count = 2;
        none[0].missing = 2;
        SlotSummary merged;
        EXPECT_EQ(ztssummerge(none, 2, 0, &merged), -1);
        EXPECT_EQ(merged.sum, 0);
        EXPECT_EQ(merged.count, 2);
        EXPECT_TRUE(is_dot(merged.median));
        EXPECT_EQ(ztssummerge(nullptr, 1, 0, &merged), kSummaryBadArguments);
    });
}

// A guesser for the candidate search: steps of one day give DAY, of seven
// days WEEK.
int32_t guess_by_step(double a, double b, double, IntervalDesc* out) {
    const char* name = b - a == 1 ? "DAY" : b - a == 7 ? "WEEK" : nullptr;
    if (name == nullptr) return 1;
    return zintparse(name, -1, out) == 0 ? 0 : 1;
}
double same_kind(const IntervalDesc* a, const IntervalDesc* b) { return a->kind == b->kind ? 0.0 : 1.0; }

TEST_F(Summary, CandidateIntervalsRankedByMisfits) {
    // Daily from Friday 1 January 1960 to the Monday, then weekly Mondays.
    const std::vector<double> v{0, 1, 2, 3, 10, 17, 24, 31, 38, 45, 52, 59, 66, 73};
    const series::IntervalGuesser g{&guess_by_step, &same_kind};
    in_step([&] {
        IntervalDesc c[5];
        // Samples at 0, 2, 4, 6 and the last triple: DAY, DAY, WEEK, WEEK, WEEK.
        ASSERT_EQ(series::intvcand_search(v.data(), 14, 0, 5, c, false, g), 2);
        // WEEK misfits the Friday-Saturday and Sunday-Monday steps, DAY the
        // ten weekly steps.
        EXPECT_EQ(c[0].kind, kIntWeek);
        EXPECT_EQ(c[1].kind, kIntDay);
        ASSERT_EQ(series::intvcand_search(v.data(), 14, 1, 1, c, true, g), 1);  // one sample: DAY only
        EXPECT_EQ(c[0].kind, kIntDay);
        EXPECT_EQ(series::intvcand_search(v.data(), 2, 0, 5, c, false, g), -1);
        EXPECT_EQ(series::intvcand_search(v.data(), 14, 0, 0, c, false, g), 0);
    });
}

TEST_F(Summary, CandidateChecks) {
    in_step([&] {
        IntervalDesc c[2];
        ASSERT_EQ(zintparse("DAY", -1, &c[0]), 0);
        const double missing[] = {1, M, 3};
        EXPECT_EQ(ztsintvcand_chk(missing, 3, 0, 2, c), -2);
        const double far[] = {1, 2, 7000000};
        EXPECT_EQ(ztsintvcand_chk(far, 3, 0, 2, c), -3);
        EXPECT_EQ(ztsintvcand_chk64(far, 3, 0, 2, c), -3);
        ASSERT_EQ(zintparse("SECOND", -1, &c[0]), 0);  // not a date kind: no day range
        EXPECT_GE(ztsintvcand_chk(far, 3, 0, 2, c), 0);
        // Daily values with one weekly step: DAY fits best.
        const double daily[] = {0, 1, 2, 3, 4, 11, 12, 13};
        IntervalDesc found[3];
        ASSERT_GE(ztsintvcand(daily, 8, 0, 3, found), 1);
        EXPECT_EQ(found[0].kind, kIntDay);
        // Out of order: searched in ascending order.
        const double shuffled[] = {3, 0, 12, 1, 4, 2, 13, 11};
        found[0] = c[0];
        ASSERT_GE(ztsintvcand_chk(shuffled, 8, 0, 3, found), 1);
        EXPECT_EQ(found[0].kind, kIntDay);
        const double unsorted[] = {5, 1, 3, 2};
        EXPECT_GE(ztsintvcand_chk(unsorted, 4, 0, 2, c), 0);
        EXPECT_EQ(ztsintvcand(unsorted, 2, 0, 2, c), -1);
    });
}

}  // namespace
}  // namespace qor
