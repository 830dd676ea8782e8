// The input set-up: the sizing of the group buffers, the bindings of the ID
// and VAR variables, and memory failures.
#include <gtest/gtest.h>

#include "front/steps.h"
#include "front_fixture.h"

namespace qor::front::testing {
namespace {

struct SizingCase {
    int64_t count;
    bool limited;
    int32_t available;
    int64_t rows;
    int64_t block;
};

TEST(InputSizing, RowsAndBlockValue) {
    const int32_t ample = 1 << 30;
    const SizingCase cases[] = {
        {100000, false, ample, 100000, 32767},
        {100000, true, ample, 16384, 16384},
        {1, false, ample, 4096, 4096},
        {0, false, ample, 4096, 4096},
        {-1, false, ample, 4096, 4096},
        {-1, true, ample, 16384, 16384},
        {300000000, false, ample, 4096, 4096},   // above 0x0FFFFFFF: unknown
        {0x0FFFFFFF, false, INT32_MAX, 4096, 4096},  // more than an eighth of any 32-bit memory
        {100000, false, 64000, 4096, 4096},      // not below an eighth of the memory
        {2000, false, ample, 2000, 2000},
        {500, false, ample, 500, 1024},
        {8000, false, 64000, 4096, 4096},        // exactly an eighth
        {7999, false, 64000, 7999, 7999},
    };
    for (const SizingCase& c : cases) {
        int64_t rows = -1, block = -1;
        input_sizing(c.count, c.limited, c.available, &rows, &block);
        EXPECT_EQ(rows, c.rows) << c.count << " " << c.limited << " " << c.available;
        EXPECT_EQ(block, c.block) << c.count << " " << c.limited << " " << c.available;
    }
}

struct PoolCall {
    int64_t hint;
    int64_t block;
};
std::vector<PoolCall>* g_pool_calls;
ServiceFn g_pool_new;

class InputTest : public FrontTest {
protected:
    InputTest() {
        stmt.data(&data_set);
        g_pool_calls = &pool_calls;
        g_pool_new = session.service(39, 32);
        session.provide<svc::host_pool_new>(+[](int64_t hint, int64_t block, int32_t kind) -> MemPool* {
            g_pool_calls->push_back({hint, block});
            return reinterpret_cast<MemPool* (*)(int64_t, int64_t, int32_t)>(g_pool_new)(hint, block, kind);
        });
        kernel.vars[1] = {"Z", "", "", 0};
        kernel.vars[2] = {"M", "", "", 0};
        kernel.vars[3] = {"A", "", "", 0};
        kernel.vars[9] = {"DATE", "", "", 0};
        kernel.attrs[17] = 1;
        kernel.attrs[3] = 1000;
    }

    int32_t input(const ProcVariant& v = kKalmarks) {
        return exit_code([&] { procinput(state(), v); });
    }

    std::vector<PoolCall> pool_calls;
};

TEST_F(InputTest, BindsTheIdAndTheVarRecordsInTheirOrder) {
    stmt.list(grammar::proc_slot::kId, {9});
    stmt.list(grammar::proc_slot::kVar, {1, 2, 3});
    stmt.flag(grammar::proc_flag::kSortNames);  // SORTNAMES: A, M, Z
    ASSERT_EQ(opts(), -1);
    kernel.attr_codes.clear();
    EXPECT_EQ(input(), -1);
    const ZTSInput& r = reader();
    EXPECT_EQ(kernel.cursor_vars, 4);
    ASSERT_EQ(kernel.bindings.size(), 4u);
    EXPECT_EQ(kernel.bindings[0], (std::pair<int32_t, void*>{9, const_cast<double*>(&r.tid.id_value)}));
    ASSERT_NE(r.ds.values, nullptr);
    EXPECT_EQ(kernel.bindings[1], (std::pair<int32_t, void*>{3, r.ds.values + 0}));  // A
    EXPECT_EQ(kernel.bindings[2], (std::pair<int32_t, void*>{2, r.ds.values + 1}));  // M
    EXPECT_EQ(kernel.bindings[3], (std::pair<int32_t, void*>{1, r.ds.values + 2}));  // Z
    EXPECT_EQ(kernel.cursor_ready, 1);
    EXPECT_EQ(kernel.attr_codes, (std::vector<int32_t>{17, 35, 3}));
    EXPECT_EQ(r.obs_from_kernel, 1);

    // 1000 rows without BY: L = 1000, a pool of 20 L bytes with block 1024.
    // The step pool, the reader pool, the definitions store's pool, the
    // buffer pool.
    ASSERT_EQ(pool_calls.size(), 4u);
    EXPECT_EQ(pool_calls[3].hint, 20000);
    EXPECT_EQ(pool_calls[3].block, 1024);
    EXPECT_EQ(r.allocator, state().buffer_pool);
    EXPECT_EQ(r.rows_per_block, 1000);
    EXPECT_NE(r.tid.row_times, nullptr);
    EXPECT_EQ(r.tid.row_capacity, 0);  // left for the first row to grow
    EXPECT_EQ(state().abort, 0);
    EXPECT_EQ(state().rc, 0);
}

TEST_F(InputTest, WithoutAnIdVariableOnlyTheVarVariablesAreBound) {
    kernel.vars[4] = {"B", "", "", 0};
    stmt.list(grammar::proc_slot::kVar, {1, 2, 3});
    stmt.list(grammar::proc_slot::kBy, {4});  // BY B
    kernel.attrs[3] = 0;
    kernel.attrs[2] = 100000;
    ASSERT_EQ(opts(), -1);
    EXPECT_EQ(input(), -1);
    EXPECT_EQ(kernel.cursor_vars, 3);
    ASSERT_EQ(kernel.bindings.size(), 3u);
    EXPECT_EQ(kernel.bindings[0].first, 1);  // statement order
    EXPECT_EQ(reader().rows_per_block, 16384);
    EXPECT_EQ(pool_calls.back().hint, 20 * 16384);
    EXPECT_EQ(pool_calls.back().block, 16384);
}

// The time ID and the BY variables have their own columns in the indicator
// data sets: a VAR list that names them (VAR _ALL_) binds them no second
// time, and the other VAR variables keep their order.
TEST_F(InputTest, AVarThatIsTheIdOrABYVariableIsNotAVarColumn) {
    stmt.list(grammar::proc_slot::kId, {9});
    stmt.list(grammar::proc_slot::kVar, {9, 1, 2, 3});
    stmt.list(grammar::proc_slot::kBy, {-2});  // BY DESCENDING M
    ASSERT_EQ(opts(), -1);
    EXPECT_EQ(input(), -1);
    const ZTSInput& r = reader();
    EXPECT_EQ(state().vars.count, 2);
    EXPECT_EQ(kernel.cursor_vars, 3);
    ASSERT_EQ(kernel.bindings.size(), 3u);
    EXPECT_EQ(kernel.bindings[0].first, 9);
    EXPECT_EQ(kernel.bindings[1], (std::pair<int32_t, void*>{1, r.ds.values + 0}));  // Z
    EXPECT_EQ(kernel.bindings[2], (std::pair<int32_t, void*>{3, r.ds.values + 1}));  // A
}

TEST_F(InputTest, LowMemoryTakesTheDefaultBuffer) {
    kernel.attrs[3] = 100000;
    kernel.available = 64000;
    ASSERT_EQ(opts(), -1);
    EXPECT_EQ(input(), -1);
    EXPECT_EQ(reader().rows_per_block, 4096);
    EXPECT_EQ(pool_calls.back().hint, 20 * 4096);
    EXPECT_EQ(pool_calls.back().block, 4096);
}

TEST_F(InputTest, FailedValueArraySkipsTheBindingAndEndsTheStep) {
    stmt.list(grammar::proc_slot::kVar, {1, 2, 3});
    ASSERT_EQ(opts(), -1);
    session.memory().fail_nth(1);  // the VAR value array
    EXPECT_EQ(input(kVeldranix), 1016);
    EXPECT_TRUE(kernel.bindings.empty());
    EXPECT_EQ(kernel.cursor_ready, 0);
    EXPECT_EQ(state().abort, 1);
    EXPECT_EQ(messages(), (Messages{{743, 3}}));  // the VELDRANIX input messages are in set 743
    EXPECT_EQ(session.memory().shortages_reported, 1);
    EXPECT_NE(state().buffer_pool, nullptr);      // the sizing still ran
}

TEST_F(InputTest, FailedRowTimesReportTheShortageInTheOwnSet) {
    ASSERT_EQ(opts(), -1);
    session.memory().fail_nth(3);  // value array, buffer pool, row times
    EXPECT_EQ(input(kKalmarks), 1016);
    EXPECT_EQ(messages(), (Messages{{1023, 3}}));
    EXPECT_EQ(state().abort, 1);
    EXPECT_GT(state().failed_bytes, 0);
}

TEST_F(InputTest, FailedBufferPoolEndsTheStepAtOnce) {
    ASSERT_EQ(opts(), -1);
    session.memory().fail_nth(2);  // value array, buffer pool
    EXPECT_EQ(input(), 1016);
    EXPECT_TRUE(messages().empty());  // the kernel's shortage report only
    EXPECT_EQ(session.memory().shortages_reported, 1);
    EXPECT_EQ(state().buffer_pool, nullptr);
}

}  // namespace
}  // namespace qor::front::testing
