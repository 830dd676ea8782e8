// A procedure step as the modules run it, played through the kernel's
// services: the input opened by name, its attributes read into a data-set
// part, BY groups read row by row (and read again after a rewind, as the
// dummy writer does), and an output whose BY columns are carried from the
// input group. Every combination of read and move paths gives the same
// files.
#include "host/grammar_names.h"
#include "kernel/dataset/formats.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

class StepPlay : public DataSetTest, public ::testing::WithParamInterface<int> {};

TEST_P(StepPlay, ReadsByGroupsAndWritesAnOutputWithByColumns) {
    write_file("series.csv",
               "store,month,sales\n"
               "North,2024-01-01,10\n"
               "North,2024-02-01,.\n"
               "North,2024-03-01,12\n"
               "South,2024-01-01,7\n"
               "South,2024-02-01,8\n");
    const int p = GetParam();
    dataset::set_default_paths(dataset::Paths{(p & 1) != 0, (p & 2) != 0, (p & 4) != 0});

    // What the parser does for DATA= and OUT=.
    HostDataSet* in = dataset::open_name("work.series", dataset::Mode::Input);
    HostDataSet* out = dataset::open_name("dummy", dataset::Mode::Output);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);

    // The option driver: attributes into the part, BY from slot 0.
    HostDataSetPart part{};
    part.request.handle = in;
    host::host_ds_attr(in, kAttrLibref, part.libref);
    host::host_ds_attr(in, kAttrMember, &part.member);
    host::host_ds_attr(in, kAttrLabel, &part.label);
    host::host_ds_attr(in, kAttrFullName, &part.full_name_length);
    std::vector<int32_t> by = {1};
    namespace slot = grammar::proc_slot;
    OptionSlot slots[slot::kId + 1]{};
    slots[slot::kBy].present = 1;
    slots[slot::kBy].count = 1;
    slots[slot::kBy].items = by.data();
    ASSERT_EQ(host::host_ds_set_by(in, 1, &slots[slot::kVar], 2, &slots[slot::kBy], &slots[slot::kId]), 0);

    // The input set-up: ID and one VAR variable.
    double id = 0, sales = 0;
    int32_t id_var = 0, sales_var = 0;
    ASSERT_EQ(host::host_var_find(in, "month", 5, &id_var, 0), 0);
    ASSERT_EQ(host::host_var_find(in, "sales", 5, &sales_var, 0), 0);
    ASSERT_EQ(host::host_ds_read_prepare(in), 0);
    ASSERT_EQ(host::host_ds_cursor_open(in, 2, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, id_var, 0, &id, 8, 8, 0, 0), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, sales_var, 0, &sales, 8, 8, 0, 0), 0);
    ASSERT_EQ(host::host_ds_cursor_ready(part.cursor), 0);
    HostVarDesc* id_desc = nullptr;
    ASSERT_EQ(host::host_var_info(in, id_var, &id_desc), 0);
    ASSERT_EQ(host::host_var_resolve_formats(nullptr, in, 'F', &id_var, 1), 0);
    EXPECT_EQ(id_desc->format_id, formats::find("DATE")->id);

    // The dummy writer's columns: BY copied, the time ID, the VAR column,
    // one indicator and a character column.
    void* writer = nullptr;
    ASSERT_EQ(host::host_ds_def_begin(out, 6, 32, &writer), 0);
    ASSERT_EQ(host::host_ds_def_copy(writer, in, by.data(), 1, 0), 0);
    double time = 0, var_value = 0, indicator = 0;
    char note[32];
    const ColumnSpec time_column{std::string(id_desc->name, static_cast<std::size_t>(id_desc->name_length)), true, 8,
                                 "", "MONYY", 7};
    HostVarDesc d = describe(time_column);
    ASSERT_EQ(host::host_ds_def_add(writer, &d, 0, &time, 8, 0, 0), 0);
    HostVarDesc* sales_desc = nullptr;
    ASSERT_EQ(host::host_var_info(in, sales_var, &sales_desc), 0);
    HostVarDesc copy = *sales_desc;
    ASSERT_EQ(host::host_ds_def_add(writer, &copy, 0, &var_value, 8, 0, 0), 0);
    const ColumnSpec spring{"SPRING", true, 8, "indicator for SPRING"};
    HostVarDesc ind = describe(spring);
    ASSERT_EQ(host::host_ds_def_add(writer, &ind, 0, &indicator, 8, 0, 0), 0);
    const ColumnSpec note_spec{"_NOTE_", false, 32};
    HostVarDesc nd = describe(note_spec);
    ASSERT_EQ(host::host_ds_def_add(writer, &nd, 0, note, 32, 0, 0), 0);
    ASSERT_EQ(host::host_ds_def_end(writer), 0);
    HostAttrLabel label{};
    label.length = 14;
    std::memcpy(label.text, "event dummies ", 14);
    ASSERT_EQ(host::host_ds_attr(out, kAttrSetLabel, &label), 0);

    // The BY loop.
    std::vector<std::string> seen;
    int groups = 0;
    while (host::host_ds_next_group(in) != 0) {
        ++groups;
        host::host_group_reset(0);
        std::vector<double> times;
        while (module_read(part)) {
            alignas(8) uint8_t req[208]{};
            reinterpret_cast<HostReadRequest*>(req)->handle = in;
            reinterpret_cast<HostReadRequest*>(req)->code = kRequestObsNumber;
            ASSERT_EQ(host::host_ds_request(req, req + 80), 0);
            int32_t obs;
            std::memcpy(&obs, req + 80 + kObsNumberOffset, 4);
            seen.push_back(std::to_string(obs) + ":" + number_text(id));
            times.push_back(id);
        }
        // The dummy writer reads the group again, in step with the axis.
        ASSERT_EQ(host::host_ds_rewind(in, kRewindGroup), 0);
        for (std::size_t i = 0; i < times.size() + 1; ++i) {
            const bool have = i < times.size() && module_read(part);
            time = have ? id : times.back() + 31;
            var_value = have ? sales : misschar('.');
            indicator = i == 1 ? 1 : 0;
            std::memset(note, ' ', sizeof note);
            std::memcpy(note, have ? "data" : "lead", 4);
            ASSERT_EQ(module_write(out, writer), 0);
        }
    }
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:23376", "2:23407", "3:23436", "4:23376", "5:23407"}));
    dataset::finish_open_data_sets(0);

    EXPECT_EQ(read_file("dummy.csv"),
              "store,month,sales,SPRING,_NOTE_\n"
              "North,2024-01-01,10,0,data\n"
              "North,2024-02-01,.,1,data\n"
              "North,2024-03-01,12,0,data\n"
              "North,2024-04-01,.,0,lead\n"
              "South,2024-01-01,7,0,data\n"
              "South,2024-02-01,8,1,data\n"
              "South,2024-03-03,.,0,lead\n");
    EXPECT_EQ(read_file("dummy.schema.json"),
              "{\n"
              "  \"label\": \"event dummies\",\n"
              "  \"columns\": [\n"
              "    {\n      \"name\": \"store\",\n      \"type\": \"character\",\n      \"length\": 5,\n      \"label\": \"\"\n    },\n"
              "    {\n      \"name\": \"month\",\n      \"type\": \"numeric\",\n      \"length\": 8,\n      \"label\": \"\",\n"
              "      \"format\": \"MONYY\",\n      \"format_width\": 7,\n      \"format_decimals\": 0\n    },\n"
              "    {\n      \"name\": \"sales\",\n      \"type\": \"numeric\",\n      \"length\": 8,\n      \"label\": \"\"\n    },\n"
              "    {\n      \"name\": \"SPRING\",\n      \"type\": \"numeric\",\n      \"length\": 8,\n"
              "      \"label\": \"indicator for SPRING\"\n    },\n"
              "    {\n      \"name\": \"_NOTE_\",\n      \"type\": \"character\",\n      \"length\": 32,\n      \"label\": \"\"\n    }\n"
              "  ]\n"
              "}\n");
    // The output reads back with the same values.
    HostDataSet* back = open_in("dummy");
    ASSERT_NE(back, nullptr);
    int64_t n = 0;
    EXPECT_EQ(host::host_ds_attr(back, kAttrObsCount, &n), 0);
    EXPECT_EQ(n, 7);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, StepPlay, ::testing::Range(0, 8));

}  // namespace
}  // namespace qor::kernel::testing
