// Accumulation into slots, missing-value replacement and zero trimming,
// checked against hand-worked cases and a plain per-slot reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "kernel/session.h"
#include "series/accum.h"
#include "series/fields.h"
#include "series/stats.h"

namespace qor {
namespace {


// M is the ordinary missing value that the expectations below compare against bit for bit. kDupD
// is the lettered missing value that the 32-bit NONE accumulation writes when a slot receives more
// than one nonmissing value.
const double M = missing_value();
const double kDupD = MissingValue::letter('D');

// Reinterprets the double as its raw 64-bit pattern, so comparisons and hex dumps tell apart
// values that operator== would merge or reject, such as signed zeros and NaN payloads.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Bitwise equality, so missing values and -0.0 are told apart.
::testing::AssertionResult same(const std::vector<double>& got, const std::vector<double>& want) {
    // The size check comes first, so the loop below never indexes want past its end.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i)
        if (bits(got[i]) != bits(want[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << std::hex << bits(got[i]) << " vs "
                                                 << bits(want[i]) << std::dec << " (" << got[i] << " vs " << want[i]
                                                 << ")";
    return ::testing::AssertionSuccess();
}

// Each test owns a kernel session whose log stream is silenced in the constructor. Calls that need
// step memory are wrapped in in_step.
class Accum : public ::testing::Test {
protected:
    Accum() { s.log().set_stream(nullptr); }
    // Runs body inside a step, where the step allocator and the context
    // pool exist.
    void in_step(const std::function<void()>& body) { s.run_kernel_step("TEST", body); }
    // The session is also used for memory().fail_nth, which later tests use to make an allocation
    // fail.
    kernel::Session s;
};

// Pairs the return code with the output buffer, so one call can be checked on both.
struct Result {
    int32_t rc;
    std::vector<double> out;
};

// Calls the 32-bit accumulator for one variable, with first slot 0 and by-variable layout. The
// output is prefilled with -7.0, so any slot the call leaves unwritten shows up as -7 rather than
// as a plausible statistic.
Result accum32(const std::vector<int32_t>& slot, const std::vector<double>& x, int32_t slots, uint32_t code) {
    Result r{0, std::vector<double>(static_cast<std::size_t>(slots), -7.0)};
    r.rc = ztsaccum(slot.data(), static_cast<int32_t>(slot.size()), x.data(), 1, 0, slots, kLayoutByVariable, code,
                    r.out.data());
    return r;
}

// Runs the same call through the 64-bit entry point. The int32 slot numbers are first copied into
// an int64 vector, because that form takes 64-bit slot indices and a 64-bit row count.
Result accum64(const std::vector<int32_t>& slot, const std::vector<double>& x, int32_t slots, uint32_t code) {
    std::vector<int64_t> wide(slot.begin(), slot.end());
    Result r{0, std::vector<double>(static_cast<std::size_t>(slots), -7.0)};
    r.rc = ztsaccum64(wide.data(), static_cast<int64_t>(wide.size()), x.data(), 1, 0, slots, kLayoutByVariable, code,
                      r.out.data());
    return r;
}

// Every case runs through both widths and must return 0. The two widths are expected to agree
// except where want64 is given, which here happens only for NONE with duplicate values in a slot.
TEST_F(Accum, CasesByHand) {
    struct Case {
        uint32_t code;
        std::vector<int32_t> slot;
        std::vector<double> x;
        int32_t slots;
        std::vector<double> want32, want64;  // want64 empty: as want32
    };
    // Sample standard deviation of {1, 3}: the mean is 2, the squared deviations sum to 1 + 1 = 2,
    // dividing by n - 1 = 1 gives 2, and the root is sqrt(2).
    const double r2 = std::sqrt(2.0);
    // Worked cases. AVERAGE over {1, M, 3} skips the M and gives 2, while a slot holding only M
    // stays M. NOBS counts 3 rows, N counts 2 values and NMISS counts 1, and an empty slot gets 0
    // for all three. The even median of {4,1,3,2} averages 2 and 3 to 2.5. USS of {2,3} is 4 + 9 =
    // 13. STD of a single value is M, but CSS of a single value is 0. In the TOTAL case, slots -1,
    // 2 and 5 lie outside 2 slots and are dropped.
    const Case cases[] = {
        {kAccNone, {0, 0}, {2, 3}, 1, {kDupD}, {2}},
        {kAccNone, {0, 0, 0}, {2, 3, 4}, 1, {kDupD}, {2}},
        {kAccNone, {1, 0}, {2, 3}, 2, {3, 2}, {}},
        {kAccAverage, {0, 0, 0, 1}, {1, M, 3, M}, 2, {2, M}, {}},
        {kAccNobs, {0, 0, 0}, {1, M, 3}, 2, {3, 0}, {}},
        {kAccN, {0, 0, 0}, {1, M, 3}, 2, {2, 0}, {}},
        {kAccNmiss, {0, 0, 0}, {1, M, 3}, 2, {1, 0}, {}},
        {kAccStd, {0}, {1}, 1, {M}, {}},
        {kAccStd, {0, 0}, {1, 1}, 1, {0}, {}},
        {kAccStd, {0, 0}, {1, 3}, 1, {r2}, {}},
        {kAccCss, {0}, {5}, 1, {0}, {}},
        {kAccMedian, {0, 0, 0}, {4, 1, 3}, 1, {3}, {}},
        {kAccMedian, {0, 0, 0, 0}, {4, 1, 3, 2}, 1, {2.5}, {}},
        {kAccMedian, {0, 0, 1}, {M, M, 6}, 2, {M, 6}, {}},
        {kAccFirst, {0, 0, 0}, {M, 5, 6}, 1, {5}, {}},
        {kAccLast, {0, 0, 0}, {5, 6, M}, 1, {6}, {}},
        {kAccMinimum, {0, 0, 0}, {5, -1, 6}, 1, {-1}, {}},
        {kAccMaximum, {0, 0, 0}, {5, -1, 6}, 1, {6}, {}},
        {kAccUss, {0, 0}, {2, 3}, 1, {13}, {}},
        {kAccTotal, {-1, 0, 2, 5, 1}, {100, 1, 200, 300, 2}, 2, {1, 2}, {}},  // outside slots: ignored
        {99, {0, 0}, {8, 9}, 1, {8}, {}},                                      // unknown: the first value
        {0xFFFFFFFFu, {0, 0}, {M, 9}, 1, {9}, {}},
    };
    // Calls are made inside in_step so that the step allocator and context pool exist while the
    // accumulators run.
    in_step([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "code " << c.code << " x " << ::testing::PrintToString(c.x));
            const Result a = accum32(c.slot, c.x, c.slots, c.code);
            EXPECT_EQ(a.rc, 0);
            EXPECT_TRUE(same(a.out, c.want32));
            const Result b = accum64(c.slot, c.x, c.slots, c.code);
            EXPECT_EQ(b.rc, 0);
            EXPECT_TRUE(same(b.out, c.want64.empty() ? c.want32 : c.want64));
        }
    });
}

// A square of 2.0e154 is 4e308, beyond the largest double. USS must report overflow whether that
// value comes first in its slot or later. CSS reports it even for a lone value, whose centred sum
// would otherwise be 0. A total of 9.0e307 plus 1.0 is also expected to report overflow, for TOTAL
// in 32-bit and for AVERAGE in 64-bit.
TEST_F(Accum, OverflowAndBadArguments) {
    in_step([&] {
        EXPECT_EQ(accum32({0, 0}, {9.0e307, 1.0}, 1, kAccTotal).rc, kAccumOverflow);
        EXPECT_EQ(accum32({0}, {2.0e154}, 1, kAccUss).rc, kAccumOverflow);        // first value
        EXPECT_EQ(accum32({0, 0}, {1.0, 2.0e154}, 1, kAccUss).rc, kAccumOverflow);  // later value
        EXPECT_EQ(accum32({0}, {2.0e154}, 1, kAccCss).rc, kAccumOverflow);
        EXPECT_EQ(accum64({0, 0}, {9.0e307, 1.0}, 1, kAccAverage).rc, kAccumOverflow);

        // Each of the following is refused: a row count of 0, a negative first slot, zero slots,
        // and a null slot array.
        std::vector<int32_t> slot{0};
        std::vector<double> x{1}, out{-7, -7};
        EXPECT_EQ(ztsaccum(slot.data(), 0, x.data(), 1, 0, 1, 1, kAccTotal, out.data()), kAccumBadArguments);
        EXPECT_EQ(ztsaccum(slot.data(), 1, x.data(), 1, -1, 1, 1, kAccTotal, out.data()), kAccumBadArguments);
        EXPECT_EQ(ztsaccum(slot.data(), 1, x.data(), 1, 0, 0, 1, kAccTotal, out.data()), kAccumBadArguments);
        EXPECT_EQ(ztsaccum(nullptr, 1, x.data(), 1, 0, 1, 1, kAccTotal, out.data()), kAccumBadArguments);
        // A first slot above 0, or several variables by variable, would
        // address the output beyond what is filled: refused.
        EXPECT_EQ(ztsaccum(slot.data(), 1, x.data(), 1, 1, 1, 1, kAccTotal, out.data()), kAccumBadArguments);
        EXPECT_EQ(ztsaccum(slot.data(), 1, x.data(), 2, 0, 1, 1, kAccTotal, out.data()), kAccumBadArguments);
        EXPECT_EQ(out[0], -7.0);  // nothing written
    });
}

// Each row carries both variables next to each other in x. With slots {0,1,1}, variable 0's slot 1
// totals 2 + 3 = 5 at out[2]. Variable 1's slot 1 gets only 20, because the M in the last row is
// skipped.
TEST_F(Accum, InterleavedVariables) {
    // Two variables, interleaved output: slot s of variable v at s * 2 + v.
    const std::vector<int32_t> slot{0, 1, 1};
    const std::vector<double> x{1, 10, 2, 20, 3, M};
    std::vector<double> out(4, -7);
    in_step([&] {
        ASSERT_EQ(ztsaccum(slot.data(), 3, x.data(), 2, 0, 2, kLayoutInterleaved, kAccTotal, out.data()), 0);
        EXPECT_TRUE(same(out, {1, 10, 5, 20}));
        // The median reuses the same output, overwriting it. Slot 1 of variable 0 is the median of
        // {2,3}, which is 2.5.
        ASSERT_EQ(ztsaccum(slot.data(), 3, x.data(), 2, 0, 2, kLayoutInterleaved, kAccMedian, out.data()), 0);
        EXPECT_TRUE(same(out, {1, 10, 2.5, 20}));
    });
}

// fail_nth(1) is armed before each call, and AVERAGE, STD and MEDIAN are each expected to return
// kAccumNoMemory. The -7.0 still in out[0] shows that nothing was written.
TEST_F(Accum, ScratchShortageWritesNothing) {
    in_step([&] {
        for (uint32_t code : {kAccAverage, kAccStd, kAccMedian}) {
            s.memory().fail_nth(1);
            const Result a = accum32({0, 0}, {1, 2}, 1, code);
            EXPECT_EQ(a.rc, kAccumNoMemory);
            EXPECT_EQ(a.out[0], -7.0);
            // The failure is armed again for the 64-bit call; only its return code is checked.
            s.memory().fail_nth(1);
            EXPECT_EQ(accum64({0, 0}, {1, 2}, 1, code).rc, kAccumNoMemory);
        }
    });
}

// The reference: each slot's values in row order, reduced by the
// definition of the statistic (two-pass variance, sorted median).
double reference(uint32_t code, const std::vector<double>& all, bool wide) {
    // Coded missing values are dropped first. NOBS, N and NMISS come straight from the sizes of
    // all and v, so a slot that is empty or all missing yields counts, never M.
    std::vector<double> v;
    for (double x : all)
        if (!is_coded_missing(x)) v.push_back(x);
    const double n = static_cast<double>(v.size());
    switch (code) {
    case kAccNobs: return static_cast<double>(all.size());
    case kAccN: return n;
    case kAccNmiss: return static_cast<double>(all.size()) - n;
    default: break;
    }
    // Every other statistic of a slot with no nonmissing value is M, and that includes slots no
    // row maps to.
    if (v.empty()) return M;
    double sum = 0, uss = 0;
    for (double x : v) sum += x, uss += x * x;
    const double mean = sum / n;
    double css = 0;
    for (double x : v) css += (x - mean) * (x - mean);
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // h is the upper middle index. For 4 sorted values h is 2, so the median averages sorted[1]
    // and sorted[2]; for 3 values h is 1 and sorted[1] is taken alone.
    const std::size_t h = sorted.size() / 2;
    switch (code) {
    // NONE gives the lone value, or in the 64-bit form the first value; otherwise it gives the D
    // missing value.
    case kAccNone: return v.size() == 1 || wide ? v[0] : kDupD;
    case kAccTotal: return sum;
    case kAccAverage: return mean;
    case kAccLast: return v.back();
    case kAccMinimum: return sorted.front();
    case kAccMaximum: return sorted.back();
    case kAccMedian: return sorted.size() % 2 == 1 ? sorted[h] : (sorted[h - 1] + sorted[h]) * 0.5;
    // The n - 1 divisor would be zero for a single value, so STD gives M instead.
    case kAccStd: return v.size() < 2 ? M : std::sqrt(css / (n - 1));
    case kAccUss: return uss;
    case kAccCss: return css;
    default: return v[0];  // FIRST and unknown codes
    }
}

// These are the statistics built from running sums. They can differ from the two-pass reference in
// the last bits, so they are compared with a tolerance rather than bitwise.
bool has_sums(uint32_t code) {
    return code == kAccTotal || code == kAccAverage || code == kAccStd || code == kAccUss || code == kAccCss;
}

// Groups each row's value into its slot in row order, dropping slot numbers outside 0 to slots - 1
// as the accumulator does. It then checks codes 0 through 14, in both widths, slot by slot against
// the reference.
void check_against_reference(const std::vector<int32_t>& slot, const std::vector<double>& x, int32_t slots) {
    std::vector<std::vector<double>> per(static_cast<std::size_t>(slots));
    for (std::size_t i = 0; i < slot.size(); ++i)
        if (slot[i] >= 0 && slot[i] < slots) per[static_cast<std::size_t>(slot[i])].push_back(x[i]);
    for (uint32_t code = 0; code <= 14; ++code) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "code " << code << (wide ? " 64-bit" : " 32-bit"));
            const Result r = wide ? accum64(slot, x, slots, code) : accum32(slot, x, slots, code);
            ASSERT_EQ(r.rc, 0);
            for (int32_t s = 0; s < slots; ++s) {
                const double want = reference(code, per[static_cast<std::size_t>(s)], wide);
                const double got = r.out[static_cast<std::size_t>(s)];
                if (has_sums(code) && !is_coded_missing(want)) {
                    // Sums in a different order: a relative tolerance; the
                    // data's small means keep the one-pass variance sound.
                    ASSERT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << "slot " << s;
                } else {
                    // Counts, first, last, extremes, median and every M result must match exactly,
                    // including which missing value is produced.
                    ASSERT_EQ(bits(got), bits(want)) << "slot " << s << ": " << got << " vs " << want;
                }
            }
        }
    }
}

// The fixed seed makes every run draw the same data. Slot numbers run from -1 to slots inclusive,
// so both ends fall outside the valid range.
TEST_F(Accum, RandomAgainstPlainReference) {
    std::mt19937_64 rng(42);
    in_step([&] {
        // Row counts of 1 to 5000 against 1, 3 and 50 slots cover slots that get no rows, one row,
        // and many rows.
        for (int32_t rows : {1, 2, 7, 100, 5000}) {
            for (int32_t slots : {1, 3, 50}) {
                std::uniform_int_distribution<int32_t> sd(-1, slots);  // some rows outside
                std::uniform_real_distribution<double> xd(-10.0, 10.0);
                std::uniform_int_distribution<int> md(0, 9);
                std::vector<int32_t> slot(static_cast<std::size_t>(rows));
                std::vector<double> x(slot.size());
                for (std::size_t i = 0; i < slot.size(); ++i) {
                    slot[i] = sd(rng);
                    // Each branch takes a fresh draw. One value in ten is M, and about nine in a
                    // hundred are rounded to whole numbers, so that ties reach the median, minimum
                    // and maximum.
                    x[i] = md(rng) == 0 ? M : md(rng) == 1 ? std::round(xd(rng)) : xd(rng);
                }
                SCOPED_TRACE(::testing::Message() << "rows " << rows << " slots " << slots);
                check_against_reference(slot, x, slots);
            }
        }
    });
}

// Daily rows over several years into months, slots counted with <chrono>.
TEST_F(Accum, DailyRowsToMonths) {
    using namespace std::chrono;
    const sys_days epoch = sys_days(year(1960) / January / 1);
    const sys_days from = sys_days(year(1999) / November / 17);
    const year_month first = year_month(year(1999), November);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> xd(0.0, 10.0);
    std::vector<int32_t> slot;
    std::vector<double> x;
    // Each of 1500 consecutive days maps to its month's distance from the starting month. Slot
    // numbers therefore never decrease, and slot 0 holds only the days remaining in that first
    // month.
    for (sys_days d = from; d < from + days(1500); d += days(1)) {
        const year_month_day ymd(d);
        const year_month ym(ymd.year(), ymd.month());
        slot.push_back(static_cast<int32_t>((ym - first).count()));
        x.push_back(xd(rng));
        (void)epoch;
    }
    // The last day lies in the highest month, so slot.back() + 1 covers every row, and no row is
    // dropped as out of range.
    const int32_t slots = slot.back() + 1;
    in_step([&] { check_against_reference(slot, x, slots); });
}

// Each call adds one row of two variables to running state the caller keeps: out holds sums,
// squares holds sums of squares, and counts holds nonmissing counts. After rows {1,10}, {3,M} and
// {5,30}, the sums are 9 and 40, the squares are 1+9+25 = 35 and 100+900 = 1000, and the counts
// are 3 and 2.
TEST_F(Accum, StepOneRowAtATime) {
    in_step([&] {
        // Counts and sums of squares kept by the caller; the caller divides.
        std::vector<double> out{M, M}, squares{0, 0};
        std::vector<int32_t> counts{0, 0};
        const double rows[][2] = {{1, 10}, {3, M}, {5, 30}};
        int32_t results[3];
        for (int i = 0; i < 3; ++i)
            results[i] = ztsaccstep(0, 1, rows[i], 2, 0, 1, kLayoutByVariable, kAccStd, out.data(), squares.data(),
                                    counts.data());
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(results[1], 1);  // a missing value in the row
        EXPECT_EQ(results[2], 0);
        EXPECT_TRUE(same(out, {9, 40}));
        EXPECT_TRUE(same(squares, {35, 1000}));
        EXPECT_EQ(counts, (std::vector<int32_t>{3, 2}));

        // A slot outside the range: nothing, 0.
        const double one = 1;
        EXPECT_EQ(ztsaccstep(4, 1, &one, 1, 0, 2, kLayoutByVariable, kAccTotal, out.data(), nullptr, nullptr), 0);

        // Later values the step does not reduce: MEDIAN, unknown codes, and
        // NONE in the 64-bit form (which keeps the first value).
        struct Case {
            uint32_t code;
            int32_t second32, second64;
            double value32, value64;
        };
        // Each case feeds 2 and then 3 into one slot. MEDIAN and code 77 keep 2 and return 1 on
        // the second call. 32-bit NONE writes the D missing value and returns 0, while 64-bit NONE
        // keeps 2 and returns 1. LAST takes 3 in both widths.
        const Case cases[] = {
            {kAccMedian, 1, 1, 2, 2}, {77, 1, 1, 2, 2}, {kAccNone, 0, 1, kDupD, 2}, {kAccLast, 0, 0, 3, 3}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.code);
            double a = M, b = M;
            const double x1 = 2, x2 = 3;
            EXPECT_EQ(ztsaccstep(0, 1, &x1, 1, 0, 1, 1, c.code, &a, nullptr, nullptr), 0);
            EXPECT_EQ(ztsaccstep(0, 1, &x2, 1, 0, 1, 1, c.code, &a, nullptr, nullptr), c.second32);
            EXPECT_EQ(bits(a), bits(c.value32));
            EXPECT_EQ(ztsaccstep64(0, 1, &x1, 1, 0, 1, 1, c.code, &b, nullptr, nullptr), 0);
            EXPECT_EQ(ztsaccstep64(0, 1, &x2, 1, 0, 1, 1, c.code, &b, nullptr, nullptr), c.second64);
            EXPECT_EQ(bits(b), bits(c.value64));
        }
        // Adding 1 to a running total of 9.0e307 returns -1.
        double big = 9.0e307;
        const double x = 1;
        EXPECT_EQ(ztsaccstep(0, 1, &x, 1, 0, 1, 1, kAccTotal, &big, nullptr, nullptr), -1);
    });
}

// The series holds two real values, 1 and 4, among four M. PREVIOUS leaves the leading M and NEXT
// leaves the trailing M, yet replaced is 4 for every method. The mean and median of {1,4} are both
// 2.5. With methods 1 and 8, the constant argument fills every gap, and stat reports the value
// used.
TEST_F(Accum, ReplaceMissingValues) {
    const std::vector<double> series{M, 1, M, M, 4, M};
    struct Case {
        uint32_t method;
        double constant;
        std::vector<double> want;
        double stat;
    };
    const Case cases[] = {
        {kReplacePrevious, 0, {M, 1, 1, 1, 4, 4}, 4},
        {kReplaceNext, 0, {1, 1, 4, 4, 4, M}, 1},
        {kReplaceMean, 0, {2.5, 1, 2.5, 2.5, 4, 2.5}, 2.5},
        {kReplaceMedian, 0, {2.5, 1, 2.5, 2.5, 4, 2.5}, 2.5},
        {kReplaceFirst, 0, {1, 1, 1, 1, 4, 1}, 1},
        {kReplaceLast, 0, {4, 1, 4, 4, 4, 4}, 4},
        {kReplaceMinimum, 0, {1, 1, 1, 1, 4, 1}, 1},
        {kReplaceMaximum, 0, {4, 1, 4, 4, 4, 4}, 4},
        {1, -3, {-3, 1, -3, -3, 4, -3}, -3},
        {8, 0.5, {0.5, 1, 0.5, 0.5, 4, 0.5}, 0.5},
    };
    in_step([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.method);
            std::vector<double> out(series.size());
            double stat = 0;
            int32_t replaced = 0;
            EXPECT_EQ(ztsaccstat(series.data(), 6, c.method, c.constant, out.data(), &stat, &replaced), 0);
            EXPECT_TRUE(same(out, c.want));
            EXPECT_EQ(stat, c.stat);
            EXPECT_EQ(replaced, 4);
            // In place, and the 64-bit form.
            std::vector<double> in_place = series;
            int64_t replaced64 = 0;
            EXPECT_EQ(ztsaccstat64(in_place.data(), 6, c.method, c.constant, in_place.data(), nullptr, &replaced64), 0);
            EXPECT_TRUE(same(in_place, c.want));
            EXPECT_EQ(replaced64, 4);
        }

        // No value at all: special missing values become the ordinary one
        // under a statistic; a constant fills them.
        const std::vector<double> none{MissingValue::letter('A'), MissingValue::underscore()};
        std::vector<double> out(2);
        double stat = 0;
        EXPECT_EQ(ztsaccstat(none.data(), 2, kReplaceMinimum, 0, out.data(), &stat, nullptr), 1);
        EXPECT_TRUE(same(out, {M, M}));
        EXPECT_EQ(bits(stat), bits(M));
        EXPECT_EQ(ztsaccstat(none.data(), 2, 1, 0.0, out.data(), nullptr, nullptr), 1);
        EXPECT_TRUE(same(out, {0, 0}));

        int32_t replaced = 0;
        // A length of 0 returns -1, sets replaced to -1 and sets stat to M.
        EXPECT_EQ(ztsaccstat(none.data(), 0, 1, 0.0, out.data(), &stat, &replaced), -1);
        EXPECT_EQ(replaced, -1);
        EXPECT_EQ(bits(stat), bits(M));

        // With an allocation failure armed, the MEDIAN replacement is expected to return -2.
        s.memory().fail_nth(1);
        EXPECT_EQ(ztsaccstat(series.data(), 6, kReplaceMedian, 0, out.data(), nullptr, nullptr), -2);
    });
}

// An arithmetic NaN is not a coded missing value, so it reaches the median:
// first in its slot it used to keep the selection going round for ever.
TEST_F(Accum, MediansEndWhenTheFirstValueIsNaN) {
    // NaN sits first in slot 0, and the median for that slot comes out NaN. Slot 1 still gets its
    // 5. In the replacement test, the median of {nan, 3} is NaN while the real 3 at index 2 is
    // kept.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    in_step([&] {
        const Result r = accum32({0, 0, 1}, {nan, 3, 5}, 2, kAccMedian);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(std::isnan(r.out[0]));
        EXPECT_EQ(r.out[1], 5);
        const Result w = accum64({0, 0, 1}, {nan, 3, 5}, 2, kAccMedian);
        ASSERT_EQ(w.rc, 0);
        EXPECT_TRUE(std::isnan(w.out[0]));

        const std::vector<double> series{nan, M, 3};
        std::vector<double> out(series.size());
        double stat = 0;
        EXPECT_EQ(ztsaccstat(series.data(), 3, kReplaceMedian, 0, out.data(), &stat, nullptr), 0);
        EXPECT_TRUE(std::isnan(stat));
        EXPECT_EQ(out[2], 3);
    });
}

// Depending on the mode, runs of zeros at the start, the end or both become M; mode 4 changes
// nothing. A series made only of zeros is left alone. 1e-200 and -0.0 are treated as zeros.
TEST_F(Accum, TrimZeros) {
    struct Case {
        std::vector<double> values;
        int32_t mode;
        std::vector<double> want;
    };
    const Case cases[] = {
        {{0, 0, 5, 0, 7, 0}, kTrimBoth, {M, M, 5, 0, 7, M}},
        {{0, 0, 5, 0, 7, 0}, kTrimLeading, {M, M, 5, 0, 7, 0}},
        {{0, 0, 5, 0, 7, 0}, kTrimTrailing, {0, 0, 5, 0, 7, M}},
        {{0, 0, 5, 0, 7, 0}, 4, {0, 0, 5, 0, 7, 0}},
        {{0, M, 0, 5}, kTrimLeading, {M, M, 0, 5}},  // the run stops at the missing value
        {{0, 0, 0}, kTrimBoth, {0, 0, 0}},           // nothing but zeros: unchanged
        {{1e-200, 1e-200}, kTrimLeading, {M, M}},    // tiny values count as zeros
        {{-0.0, 3}, kTrimLeading, {M, 3}},
    };
    // No in_step here: trimming is called outside a kernel step.
    for (const auto& c : cases) {
        std::vector<double> v = c.values;
        EXPECT_EQ(ZTSInTrimZeros(v.data(), static_cast<int32_t>(v.size()), c.mode), 0);
        EXPECT_TRUE(same(v, c.want)) << ::testing::PrintToString(c.values) << " mode " << c.mode;
    }
}

}  // namespace
}  // namespace qor
