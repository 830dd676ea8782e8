// Steps: module loading, the step exit unwinding through module frames, the
// trap entries of services that are not provided.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/blocks.h"
#include "kernel/modules.h"
#include "host/services.h"
#include "kernel/session.h"

namespace qor::kernel {
namespace {

TEST(Step, ExitFromNestedModuleFramesUnwindsToKernel) {
    Session s;
    s.log().set_stream(nullptr);
    s.module_dirs = {QOR_PROBE_DIR};
    EXPECT_EQ(s.run_step("KALMARKS", ""), 700);
    // The first step's exit ran the destructors of all five frames' guards.
    EXPECT_EQ(s.run_step("KALMARKS", ""), 805);
}

TEST(Step, AHandlerThatReturnsIsAKernelError) {
    Session s;
    s.log().set_stream(nullptr);
    s.module_dirs = {QOR_PROBE_DIR};
    ASSERT_EQ(s.options().set("DEBUG", "RETURN"), "");
    EXPECT_EQ(s.run_step("KALMARKS", ""), host::kRcKernelError);
    const auto& m = s.log().messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[m.size() - 2].number, 6);
    EXPECT_EQ(m[m.size() - 2].severity, 'E');
    EXPECT_EQ(m.back().number, 2);  // the step's end, with the kernel's code
    EXPECT_EQ(m.back().values.at(1).i, host::kRcKernelError);
}

// Whatever ends a step (here a trap), its closers run and its pools are
// freed; the session's pool stays.
TEST(Step, TheStepEndRunsClosersAndFreesTheStepPools) {
    Session s;
    s.log().set_stream(nullptr);
    std::vector<const MemPool*> pools;
    bool closed = false;
    const int32_t rc = s.run_kernel_step("TEST", [&] {
        HostObject* h = s.host();
        ASSERT_NE(h->step_alloc, nullptr);
        EXPECT_EQ(h->run->context->pool, h->step_alloc);
        ASSERT_NE(pool_alloc(h->step_alloc, 100, kAllocRecord), nullptr);
        pools.push_back(h->step_alloc);
        pools.push_back(host::host_pool_new(0, 1024, 6));
        MemPool* temporary = nullptr;
        ASSERT_EQ(host::host_pool_open(&temporary, 0, 1024, 2, host::context()), 0);
        pools.push_back(temporary);
        for (const MemPool* p : pools) ASSERT_TRUE(s.memory().owns(p));
        s.step()->at_end.push_back([&] { closed = true; });
        reinterpret_cast<void (*)()>(s.service(0, 189))();  // no service there: a trap
    });
    EXPECT_EQ(rc, host::kRcKernelError);
    EXPECT_TRUE(closed);
    for (const MemPool* p : pools) EXPECT_FALSE(s.memory().owns(p));
    EXPECT_EQ(s.host()->step_alloc, nullptr);
    EXPECT_TRUE(s.memory().owns(s.host()->session_alloc));
}

// Callback handles belong to the step that made them: each step's are freed
// when it ends, so a long program does not pile them up.
TEST(Step, CallbackHandlesAreFreedWhenTheStepEnds) {
    Session s;
    s.log().set_stream(nullptr);
    int routine = 0;
    for (int step = 0; step < 3; ++step) {
        s.run_kernel_step("TEST", [&] {
            void* handle = nullptr;
            ASSERT_EQ(host::host_callback_wrap(&routine, &handle, nullptr, nullptr), 0);
            ASSERT_EQ(host::host_callback_wrap(&routine, &handle, nullptr, nullptr), 0);
            EXPECT_EQ(callback_routine(handle), &routine);
            EXPECT_EQ(s.callback_handles(), 2u);
        });
        EXPECT_EQ(s.callback_handles(), 0u);
    }
}

TEST(Step, RealModulesRunAndEndTheirStep) {
    Session s;
    s.log().set_stream(nullptr);
    s.module_dirs = {QOR_BIN_DIR};
    for (const char* proc : {"KALMARKS", "VELDRANIX"}) {
        s.log().clear();
        EXPECT_EQ(s.run_step(proc, ""), 2000) << proc;  // no input data set
        ASSERT_FALSE(s.log().messages().empty());
        const auto& last = s.log().messages().back();
        EXPECT_EQ(last.set, 9000);
        EXPECT_EQ(last.number, 2);
        EXPECT_EQ(last.values.at(1).i, 2000);
    }
}

TEST(Step, UnknownProcedureAndMissingModuleAreKernelErrors) {
    Session s;
    s.log().set_stream(nullptr);
    const auto ended_with_kernel_error = [&](int32_t why) {
        const auto& m = s.log().messages();
        ASSERT_GE(m.size(), 2u);
        EXPECT_EQ(m[m.size() - 2].number, why);
        EXPECT_EQ(m.back().number, 2);
        EXPECT_EQ(m.back().values.at(1).i, host::kRcKernelError);
    };
    EXPECT_EQ(s.run_step("NOSUCH", ""), host::kRcKernelError);
    ended_with_kernel_error(3);
    // A module file that is not a loadable module is reported, not passed
    // over for another copy.
    const std::string dir = ::testing::TempDir() + "/broken-modules-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/qorveldr.so") << "not a shared object";
    s.module_dirs = {dir};
    EXPECT_EQ(s.run_step("VELDRANIX", ""), host::kRcKernelError);
    ended_with_kernel_error(4);
    std::filesystem::remove_all(dir);
}

TEST(Step, UnprovidedServiceIsATrapNamingTableAndSlot) {
    Session s;
    s.log().set_stream(nullptr);
    auto trap = reinterpret_cast<void (*)()>(s.service(212, 500));
    try {
        trap();
        FAIL() << "a trap returned";
    } catch (const StepExit& e) {
        EXPECT_EQ(e.rc, host::kRcKernelError);
    }
    const auto& m = s.log().messages().back();
    EXPECT_EQ(m.number, 5);
    EXPECT_EQ(m.values.at(0).i, 212);
    EXPECT_EQ(m.values.at(1).i, 500);
}

TEST(Blocks, ValidationRejectsBadImages) {
    ImageInfoBlock b{};
    EXPECT_FALSE(validate_image(&b, "qorkalma").empty());
    std::memcpy(b.marker, kImageMarker, sizeof kImageMarker - 1);
    EXPECT_FALSE(validate_image(&b, "qorkalma").empty());  // magic
    b.magic = kImageMagic;
    b.procs = b.proc_list;
    EXPECT_FALSE(validate_image(&b, "qorkalma").empty());  // no procedure
    ProcDescriptor d{};
    std::memcpy(d.module_name, "qorveldr", 8);
    d.handler = +[] {};
    b.proc_list[0] = &d;
    EXPECT_FALSE(validate_image(&b, "qorkalma").empty());  // other module
    EXPECT_TRUE(validate_image(&b, "qorveldr").empty());
}

}  // namespace
}  // namespace qor::kernel
