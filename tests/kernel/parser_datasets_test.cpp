// Data sets, variables and formats of statements through the kernel's
// data-set layer.
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "host/services.h"
#include "kernel/dataset/state.h"
#include "kernel/dataset/datasets.h"
#include "tests/kernel/parser_fixture.h"
#include "tests/support/support.h"

namespace qor::kernel::test {
namespace {

class ParserDataSets : public ::testing::Test {
protected:
    ParserDataSets() {
        // The directory name carries the process id so that parallel test processes get separate
        // directories; removing it first clears anything left from an earlier run with the same
        // id.
        dir_ = ::testing::TempDir() + "/parser-datasets-" + std::to_string(::getpid());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // in.csv has four columns in the order date, sales, region, x1, so the variable numbers
        // the tests expect are 1 to 4 in that order.
        std::ofstream(dir_ + "/in.csv") << "date,sales,region,x1\n2020-01-01,1,a,2\n2020-01-02,3,b,4\n";
        f_.session().work_dir = dir_;
        // The ParserFixture member is built before this body runs and installs its fake hooks.
        // Resetting them here makes the parser open real files through the kernel's data-set
        // layer.
        parser::hooks() = parser::default_hooks();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Parses inside a step (data sets opened by a step close with it).
    void parse(const std::string& text, const std::function<void()>& check) {
        // The checks must run inside the step. The data sets the parse opens close when the step
        // ends, so a handle read after it returns would be stale.
        f_.session().run_kernel_step("KALMARKS", [&] {
            f_.parse(text);
            check();
        });
    }
    std::string dir_;
    ParserFixture f_;
};

// Copies the slot's count items as 32-bit integers, for comparing a variable list with a vector.
std::vector<int32_t> ints(const OptionSlot& s) {
    const auto* p = static_cast<const int32_t*>(s.items);
    return std::vector<int32_t>(p, p + s.count);
}

TEST_F(ParserDataSets, VariablesResolveAgainstTheInput) {
    // VAR _NUMERIC_ expands to the numeric columns 1, 2 and 4, skipping region. BY DESCENDING
    // gives region's number negated, so 3 becomes -3.
    parse("KALMARKS DATA=in; ID date INTERVAL=DAY FORMAT=DATE9.; VAR _NUMERIC_; BY DESCENDING region;", [&] {
        // gtest evaluates the streamed message only when the check fails, so at(0) runs only when
        // there is a message to show.
        EXPECT_TRUE(f_.parser_messages().empty()) << f_.parser_messages().at(0);
        const OptionSlot* s = f_.pr().first->slots;
        ASSERT_NE(s[1].pointer, nullptr);
        EXPECT_EQ(ints(s[3]), (std::vector<int32_t>{1}));
        EXPECT_EQ(ints(s[2]), (std::vector<int32_t>{1, 2, 4}));
        EXPECT_EQ(ints(s[0]), (std::vector<int32_t>{-3}));
        // FORMAT=DATE9. should give width 9 and a positive format id from the real format lookup.
        const auto* fmt = static_cast<const SlotFormat*>(s[46].items);
        EXPECT_EQ(fmt->width, 9);
        EXPECT_GT(fmt->id, 0);
    });
}

TEST_F(ParserDataSets, NotsortedTellsTheInputItsGroupsAreRuns) {
    parse("KALMARKS DATA=in; BY NOTSORTED region;", [&] {
        // NOTSORTED is passed on as a property of the input data set rather than kept as a flag on
        // the procedure node.
        EXPECT_TRUE(dataset::from_handle(f_.pr().first->slots[proc_slot::kData].pointer)->notsorted);
        EXPECT_FALSE(node_flag(f_.pr().first, proc_flag::kNotSorted));
    });
    // A later BY without NOTSORTED in the same step leaves the data set's notsorted false.
    parse("KALMARKS DATA=in; BY NOTSORTED region; BY region;",
          [&] { EXPECT_FALSE(dataset::from_handle(f_.pr().first->slots[proc_slot::kData].pointer)->notsorted); });
}

TEST_F(ParserDataSets, ErrorsNameTheDataSetOrVariable) {
    parse("KALMARKS DATA=nosuch;", [&] { EXPECT_EQ(f_.parser_messages().at(0), "24: 1 1 15 nosuch DATA"); });
    parse("KALMARKS DATA=in; VAR sales region2;", [&] { EXPECT_EQ(f_.parser_messages().back(), "9: 2 1 29 region2 in"); });
    parse("KALMARKS DATA=in; ID date INTERVAL=DAY FORMAT=NOSUCHFMT8.;",
          [&] { EXPECT_EQ(f_.parser_messages().back(), "18: 2 1 47 NOSUCHFMT8."); });
    // A quoted name is no way out of the library.
    parse("KALMARKS DATA='../in';", [&] { EXPECT_EQ(f_.parser_messages().back(), "24: 1 1 15 ../in DATA"); });
}

TEST_F(ParserDataSets, OutputsAreStagedWithTheirLabel) {
    // evout.csv already exists with other content, so the test can show that the parse stages the
    // output and leaves the old file alone.
    std::ofstream(dir_ + "/evout.csv") << "keep,me\n1,2\n";
    parse("KALMARKS DATA=in; EVENTDATA OUT=evout(LABEL='My events');", [&] {
        EXPECT_TRUE(f_.parser_messages().empty());
        const StatementNode* n = f_.pr().first->next;
        ASSERT_NE(n, nullptr);
        const dataset::DataSet* d = dataset::from_handle(n->slots[data_slot::kOut].pointer);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->schema.label, "My events");
    });
    // Opening an output while parsing does not touch the old data set.
    std::ifstream in(dir_ + "/evout.csv");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "keep,me");
}

TEST_F(ParserDataSets, WithoutDataTheLastCreatedDataSetIsTheInput) {
    // No DATA= and no data set created yet in the session, so the Data slot stays absent.
    parse("KALMARKS;", [&] { EXPECT_EQ(f_.pr().first->slots[proc_slot::kData].present, 0); });
    // A step creates WORK.MADE with one column.
    f_.session().run_kernel_step("KALMARKS", [&] {
        // This step opens WORK.MADE as an output and defines one column, v, backed by an 8-byte
        // double buffer. Once the step ends it becomes the session's last created data set.
        HostDataSet* out = dataset::open_name("made", dataset::Mode::Output);
        ASSERT_NE(out, nullptr);
        void* w = nullptr;
        ASSERT_EQ(host::host_ds_def_begin(out, 1, 32, &w), 0);
        const qor::testsupport::ColumnSpec v{"v"};
        HostVarDesc d = qor::testsupport::describe(v);
        double buffer = 0;
        ASSERT_EQ(host::host_ds_def_add(w, &d, 0, &buffer, 8, 0, 0), 0);
        ASSERT_EQ(host::host_ds_def_end(w), 0);
    });
    // The same bare statement as before now takes WORK.MADE as its input.
    parse("KALMARKS;", [&] {
        const OptionSlot& data = f_.pr().first->slots[proc_slot::kData];
        ASSERT_EQ(data.present, 1);
        EXPECT_EQ(dataset::from_handle(data.pointer)->full_name, "WORK.MADE");
    });
}

}  // namespace
}  // namespace qor::kernel::test
