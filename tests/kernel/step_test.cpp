// Steps: module loading, the step exit unwinding through module frames, the
// trap entries of services that are not provided.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/blocks.h"
#include "kernel/modules.h"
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
    EXPECT_EQ(s.run_step("NOSUCH", ""), kKernelErrorRc);
    EXPECT_EQ(s.log().messages().back().number, 3);
    // A module file that is not a loadable module is reported, not passed
    // over for another copy.
    const std::string dir = ::testing::TempDir() + "/broken-modules-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/qorveldr.so") << "not a shared object";
    s.module_dirs = {dir};
    EXPECT_EQ(s.run_step("VELDRANIX", ""), kKernelErrorRc);
    EXPECT_EQ(s.log().messages().back().number, 4);
}

TEST(Step, UnprovidedServiceIsATrapNamingTableAndSlot) {
    Session s;
    s.log().set_stream(nullptr);
    auto trap = reinterpret_cast<void (*)()>(s.service(212, 500));
    try {
        trap();
        FAIL() << "a trap returned";
    } catch (const StepExit& e) {
        EXPECT_EQ(e.rc, kKernelErrorRc);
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
