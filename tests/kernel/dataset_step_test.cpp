// Data sets opened during a step: the step's end closes inputs, commits
// outputs when the step ended below 1000 and keeps the old data set
// otherwise; data errors raise the step's return code.
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

// Writes the rows 1..n into WORK.OUT.
void write_out(int n) {
    HostDataSet* out = open_out("out");
    void* w = nullptr;
    ASSERT_EQ(host::host_ds_def_begin(out, 1, 32, &w), 0);
    static double v;
    const ColumnSpec spec{"v"};
    HostVarDesc d = describe(spec);
    ASSERT_EQ(host::host_ds_def_add(w, &d, 0, &v, 8, 0, 0), 0);
    ASSERT_EQ(host::host_ds_def_end(w), 0);
    for (int i = 1; i <= n; ++i) {
        v = i;
        ASSERT_EQ(module_write(out, w), 0);
    }
}

// A step that writes the rows 1..n into WORK.OUT and ends with rc.
std::function<void()> writer_step(int n, int32_t rc) {
    return [n, rc] {
        write_out(n);
        host::step_exit(rc);
    };
}

TEST_F(DataSetTest, TheStepEndCommitsOutputsOrKeepsTheOldData) {
    const struct {
        int32_t rc;
        const char* text;
    } cases[] = {{0, "v\n1\n2\n"}, {4, "v\n1\n2\n"}, {108, "v\n1\n2\n"}, {1016, "v\n9\n"}, {3000, "v\n9\n"}};
    for (const auto& c : cases) {
        write_file("out.csv", "v\n9\n");
        std::filesystem::remove(dir_ / "out.schema.json");
        EXPECT_EQ(session_->run_kernel_step("TEST", writer_step(2, c.rc)), c.rc);
        EXPECT_EQ(read_file("out.csv"), c.text) << c.rc;
        EXPECT_EQ(files().size(), c.rc < 1000 ? 2u : 1u) << c.rc;
    }
}

TEST_F(DataSetTest, UnsortedInputEndsTheStepAndKeepsTheOutput) {
    write_file("in.csv", "k\n2\n1\n");
    write_file("out.csv", "v\n9\n");
    const int32_t rc = session_->run_kernel_step("TEST", [] {
        HostDataSet* in = open_in("in");
        int32_t by = 1;
        dataset::set_by(in, &by, 1, false);
        write_out(1);
        while (host::host_ds_next_group(in) != 0) {
        }
        host::step_exit(0);
    });
    EXPECT_EQ(rc, host::kRcKernelError);
    EXPECT_EQ(read_file("out.csv"), "v\n9\n");
}

TEST_F(DataSetTest, ABadRowRaisesTheStepReturnCode) {
    write_file("bad.csv", "a,b\n1,2\n3\n");
    write_file("bad.schema.json", R"({"columns":[{"name":"a"},{"name":"b"}]})");
    const int32_t rc = session_->run_kernel_step("TEST", [] {
        HostDataSet* in = open_in("bad");
        HostDataSetPart part{};
        part.request.handle = in;
        ASSERT_EQ(host::host_ds_cursor_open(in, 0, &part.cursor), 0);
        while (module_read(part)) {
        }
        host::step_exit(4);
    });
    EXPECT_EQ(rc, host::kRcKernelError);
    EXPECT_EQ(messages(9002, 1).size(), 1u);
}

TEST_F(DataSetTest, HandlesOfAStepAreClosedWhenItEnds) {
    write_file("in.csv", "a\n1\n");
    EXPECT_EQ(session_->run_kernel_step("TEST", [] {
        ASSERT_NE(open_in("in"), nullptr);
        HostFileOpenBlock b{};
        void* f = nullptr;
        ASSERT_EQ(host::host_file_open(&f, &b), 0);
        host::step_exit(0);
    }), 0);
    // A later step may write the same data set.
    EXPECT_EQ(session_->run_kernel_step("TEST", writer_step(1, 0)), 0);
    EXPECT_EQ(read_file("out.csv"), "v\n1\n");
}

}  // namespace
}  // namespace qor::kernel::testing
