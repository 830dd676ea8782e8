// Pools: zero-filled blocks, zero-size requests, realloc, the failed-request
// count and fault injection as a module sees them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/services.h"
#include "kernel/session.h"

namespace qor::kernel {
namespace {

// Each test gets a fresh Session, whose memory settings govern the pool calls below; its log keeps
// messages for the asserts but writes them to no stream.
class MemoryTest : public ::testing::Test {
protected:
    MemoryTest() { s.log().set_stream(nullptr); }
    Session s;
};

// Reads the n bytes one by one; with n of 0 it returns true.
bool all_zero(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

TEST_F(MemoryTest, BlocksAreZeroFilledAndZeroBytesGiveABlock) {
    MemPool* pool = host::host_pool_new(0, 1024, 6);
    ASSERT_NE(pool, nullptr);
    void* a = pool_alloc(pool, 4096, kAllocRecord);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(all_zero(a, 4096));
    std::memset(a, 0xAB, 4096);
    // The block is dirtied and freed before a block of the same size is asked for again, so the
    // next check also covers bytes a pool might hand back after use.
    pool_free(pool, a, -1, 4);
    void* b = pool_alloc(pool, 4096, kAllocRecord);
    EXPECT_TRUE(all_zero(b, 4096));
    EXPECT_NE(pool_alloc(pool, 0, kAllocRecord), nullptr);
    EXPECT_EQ(host::host_mem_failed_bytes(), 0);
}

TEST_F(MemoryTest, ReallocKeepsContentsAndZeroFillsTheRest) {
    MemPool* pool = host::host_pool_new(0, 1024, 6);
    auto* p = static_cast<uint8_t*>(pool_alloc(pool, 16, kAllocRecord));
    std::memset(p, 7, 16);
    // Growing from 16 to 64 bytes: bytes 0..15 keep their 7s and the 48 new bytes 16..63 must read
    // zero.
    auto* q = static_cast<uint8_t*>(host::host_pool_realloc(pool, p, -1, 64, 4));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], 7);
    EXPECT_TRUE(all_zero(q + 16, 48));
}

TEST_F(MemoryTest, InjectedFailureReachesTheCallerAndIsReadOnce) {
    MemPool* pool = host::host_pool_new(0, 1024, 6);
    // The 100-byte request is served, the 200-byte one is refused, and the 300-byte one after it
    // is served, so only that single request fails.
    s.memory().fail_nth(2);
    EXPECT_NE(pool_alloc(pool, 100, kAllocRecord), nullptr);
    EXPECT_EQ(pool_alloc(pool, 200, kAllocRecord), nullptr);
    EXPECT_EQ(host::host_mem_failed_bytes(), 200);
    EXPECT_EQ(host::host_mem_failed_bytes(), 0);  // reading clears it
    EXPECT_NE(pool_alloc(pool, 300, kAllocRecord), nullptr);

    // The bound is inclusive: 1000 bytes pass, and 1001 fail and are reported as 1001 failed
    // bytes.
    s.memory().fail_above(1000);
    EXPECT_NE(pool_alloc(pool, 1000, kAllocRecord), nullptr);
    EXPECT_EQ(pool_alloc(pool, 1001, kAllocRecord), nullptr);
    EXPECT_EQ(host::host_mem_failed_bytes(), 1001);
}

TEST_F(MemoryTest, AvailableIsClampedTo32Bits) {
    // 2^40 bytes reads back as INT32_MAX; setting MEMSIZE to 64K returns an empty string and gives
    // 65536.
    s.memory().set_available(int64_t{1} << 40);
    EXPECT_EQ(host::host_mem_available(), INT32_MAX);
    EXPECT_EQ(s.options().set("MEMSIZE", "64K"), "");
    EXPECT_EQ(host::host_mem_available(), 65536);
}

TEST_F(MemoryTest, ShortageReportIsAnErrorMessage) {
    host::host_mem_report_shortage(4096);
    EXPECT_EQ(s.log().messages().back().number, 7);
    EXPECT_EQ(s.log().messages().back().severity, 'E');
    EXPECT_EQ(s.memory().shortages_reported, 1);
}

}  // namespace
}  // namespace qor::kernel
