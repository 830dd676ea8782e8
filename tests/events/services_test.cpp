// The shortage protocol of the definition code, on the kernel's memory
// with injected failures.
#include <gtest/gtest.h>

#include <utility>

#include "events/services.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events {
namespace {

using testsupport::step_end;

// Each test gets its own kernel session; the tests read its memory fault injector and its message
// log.
class Services : public ::testing::Test {
protected:
    // The tests still read messages from the log after the stream is set to null, so the messages
    // are kept in memory.
    Services() { s_.log().set_stream(nullptr); }

    kernel::Session s_;
};

TEST_F(Services, AllocationsAreZeroFilledAndFailuresEndTheStep) {
    MemPool* pool = pool_new();
    ASSERT_NE(pool, nullptr);
    // With only a pool and a size, alloc must hand back a block whose 64 bytes all read zero.
    const auto* block = static_cast<const uint8_t*>(alloc(pool, 64));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);

    const struct {
        int32_t rc_in;
        int32_t rc_out;
    } cases[] = {{0, 1016}, {1016, 1016}, {3000, 3000}};
    for (const auto& c : cases) {
        // This snapshot lets each case check that exactly one more shortage was reported.
        const int64_t reported = s_.memory().shortages_reported;
        // Arms the injector so that the first allocation after this call fails.
        s_.memory().fail_nth(1);
        // step_end runs the lambda and yields the (code, flags) pair the step ended with; flags
        // are 0 in every case here.
        EXPECT_EQ(step_end([&] { alloc(pool, 64, kAllocRecord, c.rc_in); }), std::make_pair(c.rc_out, 0));
        EXPECT_EQ(s_.memory().shortages_reported, reported + 1);
    }
}

TEST_F(Services, AMissingBlockEndsTheStepWithFlags9) {
    int x = 0;
    // A non-null pointer passes through require without ending the step.
    require(&x);  // present: nothing happens
    EXPECT_EQ(step_end([] { require(nullptr); }), std::make_pair(1016, 9));
}

TEST_F(Services, ATemporaryPoolThatCannotOpenEndsTheStepWith9999) {
    // The first open must succeed. Its pool is closed again so that only the injected failure
    // below is left to observe.
    MemPool* pool = temp_pool_open();
    ASSERT_NE(pool, nullptr);
    host::host_pool_close(pool);
    // Clearing the log means the check below sees only what the failing open logged.
    s_.log().clear();
    s_.memory().fail_nth(1);
    EXPECT_EQ(step_end([] { temp_pool_open(); }), std::make_pair(9999, 9));
    ASSERT_FALSE(s_.log().messages().empty());  // the kernel's status, reported
}

}  // namespace
}  // namespace qor::events
