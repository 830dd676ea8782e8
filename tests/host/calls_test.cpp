// The modules' wrappers around the kernel services.
#include "host/calls.h"

#include <gtest/gtest.h>

#include "kernel/session.h"

namespace qor::host {
namespace {

// Checks the host wrappers that modules call, against a live kernel session: step allocation, the
// record of a failed request, shortage reports, upcasing with and without the encoding descriptor,
// and status reporting into the session log. The fixture points the host's step allocator at a new
// pool from the session's memory before each test, so every step_alloc draws from it.
class CallsTest : public ::testing::Test {
protected:
    CallsTest() { session.host()->step_alloc = session.memory().new_pool(true); }
    kernel::Session session;
};

TEST_F(CallsTest, AFailedRequestIsReadOnceAndItsShortageReported) {
    EXPECT_EQ(host_mem_failed_bytes(), 0);  // nothing failed
    EXPECT_EQ(session.memory().shortages_reported, 0);

    // Any request above 1000 bytes now fails, so the next request must come back null and leave
    // its size to be read.
    session.memory().fail_above(1000);
    EXPECT_EQ(step_alloc(3000000000LL, kAllocRecord), nullptr);
    EXPECT_EQ(host_mem_failed_bytes(), 3000000000LL);  // no 32-bit wrap
    // The failed request is read and cleared: a second read finds nothing.
    EXPECT_EQ(host_mem_failed_bytes(), 0);

    EXPECT_EQ(step_alloc(2000, kAllocRecord), nullptr);
    EXPECT_EQ(host_mem_failed_bytes(), 2000);
    // The argument equals the two failed requests added together, 3000000000 + 2000; one report
    // raises the session's counter by one.
    host_mem_report_shortage(3000002000LL);
    EXPECT_EQ(session.memory().shortages_reported, 1);
}

TEST_F(CallsTest, StepBlocksAreZeroFilledAndZeroBytesGiveABlock) {
    auto* p = static_cast<uint8_t*>(step_alloc(64, kAllocRecord));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_NE(step_alloc(0, kAllocRecord), nullptr);
    step_free(p, 0, 4);
}

TEST_F(CallsTest, UpcaseFollowsTheEncodingDescriptor) {
    char text[] = "ab\xC3\xA9z";
    upcase(text, 5);
    EXPECT_STREQ(text, "AB\xC3\xA9Z");  // the table folds ASCII letters only
    EXPECT_FALSE(encoding_active());

    static int calls;
    calls = 0;
    session.provide<svc::host_nls_upcase>(+[](char*, int64_t) { ++calls; });
    // Once NLS comparison is on, encoding_active turns true and upcase calls the provided service
    // instead of the ASCII table.
    session.set_nls_compare(true);
    EXPECT_TRUE(encoding_active());
    char other[] = "x";
    upcase(other, 1);
    EXPECT_EQ(calls, 1);
    upcase(other, 0);  // nothing to do
    EXPECT_EQ(calls, 1);
}

TEST_F(CallsTest, StatusesGoToTheKernel) {
    report_status(-5);
    ASSERT_EQ(session.log().messages().size(), 1u);
    EXPECT_EQ(session.log().messages()[0].set, 9001);
}

}  // namespace
}  // namespace qor::host
