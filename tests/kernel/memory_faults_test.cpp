// Fault injection over the end-to-end programs: each memory request of a
// run is refused in turn (in the plain build, a sample: every
// kSweepStride-th request of each step, its first and its last). The step it falls in ends with a memory-shortage
// return code and the run goes on; under the sanitizer build no report may
// arise on any of these paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/calls.h"
#include "kernel/program.h"
#include "kernel/session.h"
#include "tests/support/sweeps.h"

namespace qor::kernel {
namespace {

namespace fs = std::filesystem;

struct ItemRun {
    int32_t rc = -1;          // a step's return code; -1 for other items
    int64_t requests = 0;     // memory requests made while it ran
    bool internal_error = false;
};

// Runs a program item by item in a fresh session, refusing the n-th memory
// request of the run (0: none).
std::vector<ItemRun> run_items(const Program& program, const fs::path& work, int64_t fail_nth) {
    fs::remove_all(work);
    fs::create_directories(work);
    Session session;
    session.log().set_stream(nullptr);
    session.work_dir = work.string();
    session.memory().fail_nth(fail_nth);
    std::vector<ItemRun> out;
    for (const ProgramItem& item : program.items) {
        ItemRun r;
        const int64_t before = session.memory().requests();
        const std::size_t first_message = session.log().messages().size();
        if (item.kind == ProgramItem::Kind::Step) {
            r.rc = session.run_step(item.name, item.step_text, item.step_places);
        } else {
            Program one;
            one.base_dir = program.base_dir;
            one.items.push_back(item);
            run_program(session, one);
        }
        r.requests = session.memory().requests() - before;
        const auto& m = session.log().messages();
        for (std::size_t i = first_message; i < m.size(); ++i) r.internal_error |= m[i].set == 9000 && m[i].number == 8;
        out.push_back(r);
    }
    return out;
}

// The evaluation ends its step with this code when a temporary pool it
// works in cannot be opened.
constexpr int32_t kRcNoTemporaryPool = 9999;

TEST(MemoryFaults, EveryRefusedRequestEndsItsStepWithAShortage) {
    const fs::path dir = fs::path(QOR_SOURCE_DIR) / "tests" / "programs";
    const fs::path work = fs::path(::testing::TempDir()) / ("qor-faults-" + std::to_string(::getpid()));
    int64_t tried = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".qor") continue;
        const std::string name = entry.path().filename().string();
        std::string text, error;
        ASSERT_TRUE(read_program_file(entry.path().string(), text, error)) << error;
        Program program;
        if (!parse_program(text, program, error)) continue;  // a program refused whole runs no step
        program.base_dir = dir.string();

        const std::vector<ItemRun> clean = run_items(program, work, 0);
        int64_t total = 0;
        for (const auto& r : clean) total += r.requests;
        int64_t first = 1;  // the first request of the current item
        for (std::size_t k = 0; k < clean.size(); first += clean[k].requests, ++k) {
            if (program.items[k].kind != ProgramItem::Kind::Step) continue;
            const int64_t phase = static_cast<int64_t>(k) % testsupport::kSweepStride;
            for (int64_t n = first; n < first + clean[k].requests; ++n) {
                const int64_t at = n - first;
                if (at % testsupport::kSweepStride != phase && at != 0 && at != clean[k].requests - 1) continue;
                ++tried;
                const std::vector<ItemRun> got = run_items(program, work, n);
                ASSERT_EQ(got.size(), clean.size());
                EXPECT_FALSE(got[k].internal_error) << name << " request " << n;
                // A step that had already failed for another reason may keep
                // its own, higher code.
                const bool shortage = got[k].rc == host::kRcShortage || got[k].rc == host::kRcShortageBy ||
                                      got[k].rc == kRcNoTemporaryPool ||
                                      (clean[k].rc > host::kRcShortage && got[k].rc == clean[k].rc);
                EXPECT_TRUE(shortage) << name << " step " << k << " request " << n << " of " << total << ": return code "
                                      << got[k].rc << " (" << clean[k].rc << " without the fault)";
                // Steps before it are untouched.
                for (std::size_t j = 0; j < k; ++j) EXPECT_EQ(got[j].rc, clean[j].rc) << name << " request " << n;
            }
        }
    }
    fs::remove_all(work);
    EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace qor::kernel

