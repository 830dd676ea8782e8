// The two procedure modules as the kernel sees them: their exports, the
// image-information block, the version block and the procedure descriptor,
// and a whole step run through each.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "host/blocks.h"
#include "kernel/modules.h"
#include "kernel/session.h"

namespace qor {
namespace {

struct ModuleCase {
    const char* name;
    const char* procedure;
};

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override {
        session.module_dirs = {QOR_BIN_DIR};
        path = std::string(QOR_BIN_DIR) + "/" + GetParam().name + ".so";
    }
    kernel::Session session;
    std::string path;
};

// The exports themselves are checked by the ctests exports.qorkalma and
// exports.qorveldr (nm on the built module).

TEST_P(ModuleTest, BlocksByteForByte) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto mcn = reinterpret_cast<McnMainFn>(dlsym(handle, "mcn_main"));
    auto ver = reinterpret_cast<VersionFn>(dlsym(handle, "qzvercn1"));
    ASSERT_NE(mcn, nullptr);
    ASSERT_NE(ver, nullptr);

    const ImageInfoBlock* image = mcn(session.host(), handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kernel::validate_image(image, GetParam().name), "");
    const auto* raw = reinterpret_cast<const uint8_t*>(image);

    // Header: marker NUL-padded to 24, magic, 8, texts, level "001".
    EXPECT_EQ(std::memcmp(raw, "QOR_Image_Information=\0\0", 24), 0);
    uint32_t word;
    std::memcpy(&word, raw + 24, 4);
    EXPECT_EQ(word, 0xB0BDEBEDu);
    std::memcpy(&word, raw + 28, 4);
    EXPECT_EQ(word, 8u);
    EXPECT_NE(std::memchr(raw + 32, 0, 6), nullptr);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(raw + 58)), 11u);  // "Mmm dd yyyy"
    EXPECT_EQ(std::memcmp(raw + 104, "001\0\0\0\0\0", 8), 0);
    EXPECT_NE(image->notice, nullptr);

    // One procedure, then a null pointer; the list pointer at 88 points to 112.
    const ProcDescriptor* const* list;
    std::memcpy(&list, raw + 88, 8);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(list), raw + 112);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(list[1], nullptr);

    // Descriptor: fixed words and the 8-character name with no terminator.
    const auto* d = reinterpret_cast<const uint8_t*>(list[0]);
    uint16_t h0, h1;
    std::memcpy(&h0, d + 0, 2);
    std::memcpy(&h1, d + 2, 2);
    EXPECT_EQ(h0, 0);
    EXPECT_EQ(h1, 0xFFFF);
    uint32_t w4, w8, w20, w32, w44;
    std::memcpy(&w4, d + 4, 4);
    std::memcpy(&w8, d + 8, 4);
    std::memcpy(&w20, d + 20, 4);
    std::memcpy(&w32, d + 32, 4);
    std::memcpy(&w44, d + 44, 4);
    EXPECT_EQ(w4, 1024u);
    EXPECT_EQ(w8, 1024u);
    EXPECT_EQ(w20, 0u);
    EXPECT_EQ(w32, 3u);
    EXPECT_EQ(w44, 15u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 12), 8), GetParam().name);
    EXPECT_EQ(std::memchr(d + 12, 0, 8), nullptr);
    EXPECT_EQ(std::memchr(d + 12, ' ', 8), nullptr);
    void* handler;
    std::memcpy(&handler, d + 24, 8);
    EXPECT_NE(handler, nullptr);

    // qzvercn1 fills exactly 208 bytes, 136 to 207 zero, equal to the block
    // inside the image.
    std::array<uint8_t, 256> buffer;
    buffer.fill(0xAA);
    EXPECT_EQ(ver(buffer.data()), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), raw + 128, 208), 0);
    for (std::size_t i = 136; i < 208; ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
    for (std::size_t i = 208; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAA) << "byte " << i;

    VersionBlock v;
    std::memcpy(&v, buffer.data(), sizeof v);
    EXPECT_STREQ(v.component, GetParam().name);
    EXPECT_STREQ(v.version_word, "version");
    EXPECT_STREQ(v.separator, "::");
    EXPECT_STREQ(v.empty16, "");
    EXPECT_STREQ(v.empty64, "");
    EXPECT_STREQ(v.empty88, "");
    EXPECT_GT(v.build_time, 1600000000);
    // The writable fields: a marker, then blanks up to 65 characters.
    EXPECT_EQ(std::strlen(v.hotfix), 65u);
    EXPECT_EQ(std::string(v.hotfix, 26), "QOR_VERSION_HOTFIX_NUMBER=");
    EXPECT_EQ(std::string(v.hotfix + 26), std::string(39, ' '));
    EXPECT_EQ(std::strlen(v.description), 65u);
    EXPECT_EQ(std::string(v.description + 25), std::string(40, ' '));
    EXPECT_EQ(v.description[24], '=');

    // The module keeps the host object: its handler runs a step in this
    // session (see below), which needs no other set-up.
    dlclose(handle);
}

// A whole step through the kernel: the module's handler ends the step with
// the kernel's step exit, which unwinds out of the module to the kernel.
// A step without statements has no input data set: the option driver
// reports it and the step ends with 2000.
TEST_P(ModuleTest, StepRunsToItsReturnCode) {
    EXPECT_EQ(session.run_step(GetParam().procedure, ""), 2000);
    const auto& m = session.log().messages();
    ASSERT_FALSE(m.empty());
    bool no_input = false;
    for (const auto& x : m) no_input = no_input || (x.set == 743 && x.number == 2);
    EXPECT_TRUE(no_input);
    EXPECT_EQ(m.back().set, 9000);
    EXPECT_EQ(m.back().number, 2);  // the step's end with its return code
    ASSERT_EQ(m.back().values.size(), 2u);
    EXPECT_EQ(m.back().values[1].i, 2000);
}

// A refused allocation inside the module (its first, the parse results)
// reaches the module, which reports the shortage and ends the step with 1016.
TEST_P(ModuleTest, InjectedAllocationFailureEndsTheStepWith1016) {
    std::string error;
    ASSERT_NE(session.module_for(GetParam().procedure, error), nullptr) << error;
    session.memory().fail_nth(1);
    EXPECT_EQ(session.run_step(GetParam().procedure, ""), 1016);
    EXPECT_GT(session.memory().shortages_reported, 0);
    // The next step runs normally (to the missing input).
    EXPECT_EQ(session.run_step(GetParam().procedure, ""), 2000);
}

INSTANTIATE_TEST_SUITE_P(BothModules, ModuleTest,
                         ::testing::Values(ModuleCase{"qorkalma", "KALMARKS"}, ModuleCase{"qorveldr", "VELDRANIX"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor
