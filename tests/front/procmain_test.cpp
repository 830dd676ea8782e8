// The procedure handler's order of steps, BY loop and return code, run
// with a table of recording steps in place of the later subsystems.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/steps.h"
#include "host/calls.h"
#include "host/dataset.h"
#include "host/text.h"
#include "kernel/session.h"

namespace qor::front {
namespace {

// How one BY group behaves: the axis points the group reader reports, an abort and return code it
// raises, and an abort from the season step.
struct GroupScript {
    int32_t points = 3;
    int32_t abort = 0;         // set by the group reader
    int32_t rc = 0;            // raised by the group reader
    int32_t season_abort = 0;  // set by the season step
};

// Drives the fake steps and collects what they and the kernel services saw, so each test can check
// the handler's order and its decisions.
struct Script {
    std::vector<std::string> calls;
    // What the option driver and the input set-up leave.
    int32_t by_count = 0;
    uint8_t sortnames = 0;
    int32_t opts_rc = 0;
    int32_t input_abort = 0;
    int32_t input_rc = 0;
    int32_t dummy_requested = 0;
    int32_t outputs = 0;           // nodes on the definitions OUT= list
    bool opened = false;           // the nodes have data sets
    std::vector<GroupScript> groups;
    // What the kernel and the steps saw.
    int32_t next_group_calls = 0;
    int32_t group_resets = 0;
    int32_t kind_at_finalize = -1;
    std::vector<SeriesAxis> dummy_axes;
    std::vector<bool> copies_equal;
    std::vector<int64_t> failed_bytes_at_group;
    std::vector<int32_t> not_written;  // the nodes the kernel was told it writes nothing to
    SeriesAxis axis_at_expand{};
    ZTSInput* reader = nullptr;
    std::size_t messages_at_opts = 0, messages_at_input = 0;
};

// The fake steps and services are plain functions, so they reach the current test's script through
// this pointer, which the fixture sets.
Script* g;
// Group k takes row k % 3 as its axis values, so a group's first value (10, 20 or 30) shows which
// group built an axis.
double g_axis_values[3][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}};
events::EventDataSetNode g_nodes[3];

void fake_parseinit() { g->calls.push_back("parseinit"); }
void fake_setcb() { g->calls.push_back("setcb"); }
GrammarBlock* fake_grammar(const grammar::GrammarTables*) {
    g->calls.push_back("grammar");
    static GrammarBlock block;
    return &block;
}
void fake_parse(GrammarBlock*, int32_t) { g->calls.push_back("parse"); }
// Acts as the option driver: it records how many messages existed before it ran, then fills the
// reader's format id 77, interval bytes 0x3C and failure name, and builds the OUT= list of nodes.
void fake_opts(RunState& st, const ProcVariant&) {
    g->calls.push_back("opts");
    g->messages_at_opts = kernel::session().log().messages().size();
    g->reader = &st.reader;
    st.sortnames = g->sortnames;
    // Return codes are only raised, never lowered: imax keeps the worst code seen so far.
    st.rc = imax(st.rc, g->opts_rc);
    st.reader.by_count = g->by_count;
    st.reader.tid.format_id = 77;
    std::memset(&st.reader.tid.interval, 0x3C, sizeof st.reader.tid.interval);
    std::memcpy(st.reader.failure_name.text, "FAILNAME", 8);
    st.repository.dummy_requested = g->dummy_requested;
    for (int i = 0; i < g->outputs; ++i) {
        g_nodes[i].next = i + 1 < g->outputs ? &g_nodes[i + 1] : nullptr;
        // A node has a data set handle only when the script says the nodes were opened.
        g_nodes[i].part.request.handle = g->opened ? &g_nodes[i] : nullptr;
        const std::string name = "WORK.OUT" + std::to_string(i);
        std::memcpy(g_nodes[i].part.full_name, name.data(), name.size());
        g_nodes[i].part.full_name_length = static_cast<int16_t>(name.size());
    }
    st.repository.defs_out = g->outputs > 0 ? &g_nodes[0] : nullptr;
}
void fake_input(RunState& st, const ProcVariant&) {
    g->calls.push_back("input");
    g->messages_at_input = kernel::session().log().messages().size();
    st.abort = g->input_abort;
    st.rc = imax(st.rc, g->input_rc);
}
// The name recorded tells whether finalize was given a memory pool.
int32_t fake_finalize(events::EventRepository* r, MemPool* pool) {
    g->calls.push_back(pool == nullptr ? "finalize" : "finalize(pool)");
    g->kind_at_finalize = r->kind;
    return 0;
}
int32_t fake_sort(events::EventRepository*) {
    g->calls.push_back("sort");
    return 0;
}
// Fills the whole spec with 0x11 bytes, so 0x11111111 marks the fields taken from this step, and
// 0x3C3C3C3C marks those copied from the reader.
IntervalSpec* fake_interval_spec(IntervalSpec* spec, const ZTSInput*) {
    g->calls.push_back("interval_spec");
    std::memset(static_cast<void*>(spec), 0x11, sizeof *spec);
    return spec;
}
int32_t fake_expand(events::EventRepository*, const SeriesAxis* axis, MemPool*) {
    g->calls.push_back("expand");
    g->axis_at_expand = *axis;
    return 0;
}
void fake_create(events::EventRepository*, const TimeIdBlock* t, ZTSInput* reader, VarInfoList) {
    g->calls.push_back("create_outputs");
    EXPECT_EQ(reader, g->reader);
    EXPECT_EQ(t, &reader->tid);
}
// host_ds_next_group has already counted this group before the step runs, so the group's index is
// the count minus one: the first call sets the count to 1 and runs group0.
void fake_group(RunState& st, const ProcVariant&) {
    const int32_t k = g->next_group_calls - 1;
    g->calls.push_back("group" + std::to_string(k));
    g->failed_bytes_at_group.push_back(st.failed_bytes);
    EXPECT_EQ(st.abort, 0);
    const GroupScript& gs = g->groups[static_cast<std::size_t>(k)];
    st.axis_points = gs.points;
    st.axis_values = g_axis_values[k % 3];
    st.abort = gs.abort;
    st.rc = imax(st.rc, gs.rc);
    st.failed_bytes = 99;  // cleared again before the next group
}
void fake_season(RunState& st) {
    g->calls.push_back("season");
    st.abort = g->groups[static_cast<std::size_t>(g->next_group_calls - 1)].season_abort;
}
// Checks that the dummy step gets the reader's time id and a private copy of the reader whose
// first kReaderCopyBytes match the reader itself.
void fake_dummy(events::EventRepository*, SeriesAxis axis, const TimeIdBlock* t,
                const ZTSInput* copy, const eval::KeptRows*) {
    g->calls.push_back("dummy");
    g->dummy_axes.push_back(axis);
    EXPECT_EQ(t, &g->reader->tid);
    EXPECT_NE(copy, g->reader);  // a private copy
    // Compared now: the reader lives on the handler's stack.
    g->copies_equal.push_back(std::memcmp(copy, g->reader, kReaderCopyBytes) == 0);
    EXPECT_EQ(std::memcmp(copy->failure_name.text, "FAILNAME", 8), 0);
}
void fake_periods(events::EventRepository*, SeriesAxis, const TimeIdBlock*) {
    g->calls.push_back("periods");
}
// The node's index in g_nodes, found by pointer difference, names the write in the call log.
int32_t fake_write(events::EventRepository*, events::EventDataSetNode* node) {
    g->calls.push_back("write" + std::to_string(node - g_nodes));
    return 0;
}

// The fakes are listed in the field order of ProcSteps, so each one stands in for the step at the
// same position.
const ProcSteps kFakeSteps{
    &fake_parseinit, &fake_setcb,  &fake_grammar, &fake_parse,  &fake_opts,  &fake_input,
    &fake_finalize,  &fake_sort,   &fake_interval_spec, &fake_expand, &fake_create, &fake_group,
    &fake_season,    &fake_dummy,  &fake_periods, &fake_write,
};

// The second field is the message set of the no-group note: 1023 for this procedure and 779 for
// the other.
constexpr ProcVariant kKalmarks{Procedure::Kalmarks, 1023, 1023, nullptr};
constexpr ProcVariant kVeldranix{Procedure::Veldranix, 779, 743, nullptr};

class HandlerTest : public ::testing::Test {
protected:
    // g is set first, because every service installed below reads the current script through it.
    HandlerTest() {
        g = &script;
        session.host()->step_alloc = session.memory().new_pool(true);
        // Reports a group while scripted groups remain, then reports none; with two groups the
        // calls return 1, 1 and then 0, leaving the count at 3.
        session.provide<svc::host_ds_next_group>(+[](void*) -> int32_t {
            ++g->next_group_calls;
            return g->next_group_calls <= static_cast<int32_t>(g->groups.size()) ? 1 : 0;
        });
        session.provide<svc::host_group_reset>(+[](int32_t) { ++g->group_resets; });
        // Records the node index of each data set that the kernel is told receives no writes.
        session.provide<svc::host_ds_attr>(+[](void* ds, int32_t code, void*) -> int32_t {
            if (code == kAttrSetNotWritten)
                g->not_written.push_back(static_cast<int32_t>(static_cast<events::EventDataSetNode*>(ds) - g_nodes));
            return 0;
        });
    }

    // The handler ends through a StepExit carrying the step's return code; a normal return from
    // procmain_with counts as a test failure.
    int32_t run(const ProcVariant& v) {
        try {
            procmain_with(v, kFakeSteps);
        } catch (const kernel::StepExit& e) {
            return e.rc;
        }
        ADD_FAILURE() << "the handler returned";
        return -1;
    }

    // (set, number) of every message issued.
    std::vector<std::pair<int32_t, int32_t>> messages() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& m : session.log().messages()) out.emplace_back(m.set, m.number);
        return out;
    }

    Script script;
    kernel::Session session;
};

using Calls = std::vector<std::string>;

// This procedure runs periods after each dummy, skips sort, finalizes with kind 2 and issues note
// 883/600.
TEST_F(HandlerTest, KalmarksOrder) {
    script.groups = {{}, {}};
    script.outputs = 2;
    EXPECT_EQ(run(kKalmarks), 0);
    EXPECT_EQ(script.calls, (Calls{"parseinit", "setcb", "grammar", "parse", "opts", "input", "finalize",
                                   "interval_spec", "expand", "create_outputs", "group0", "season", "dummy",
                                   "periods", "group1", "season", "dummy", "periods", "write0", "write1"}));
    EXPECT_EQ(script.kind_at_finalize, 2);
    EXPECT_EQ(messages(), (std::vector<std::pair<int32_t, int32_t>>{{883, 600}}));
    // The note comes between the option driver and the input set-up.
    EXPECT_EQ(script.messages_at_opts, 0u);
    EXPECT_EQ(script.messages_at_input, 1u);
    EXPECT_EQ(script.next_group_calls, 3);
    // With no BY variables the group reset service is never called.
    EXPECT_EQ(script.group_resets, 0);  // no BY variables
}

// This procedure finalizes with kind 0, sorts after finalize, issues no message, and runs no
// periods step after dummy.
TEST_F(HandlerTest, VeldranixOrder) {
    script.groups = {{}};
    script.outputs = 1;
    script.sortnames = 1;
    EXPECT_EQ(run(kVeldranix), 0);
    EXPECT_EQ(script.calls, (Calls{"parseinit", "setcb", "grammar", "parse", "opts", "input", "finalize", "sort",
                                   "interval_spec", "expand", "create_outputs", "group0", "season", "dummy",
                                   "write0"}));
    EXPECT_EQ(script.kind_at_finalize, 0);
    EXPECT_TRUE(messages().empty());
}

// With no groups, the axis given to expand has a missing first value, no points and no values;
// only the interval comes from the set-up.
TEST_F(HandlerTest, AxisBeforeTheFirstGroupCarriesOnlyTheInterval) {
    EXPECT_EQ(run(kKalmarks), 0);
    const SeriesAxis& a = script.axis_at_expand;
    EXPECT_EQ(MissingIndex(a.first_value), 2);
    EXPECT_EQ(a.points, 0);
    EXPECT_EQ(a.values, nullptr);
    EXPECT_EQ(a.interval.seasonality, 0x11111111);
}

// The second group's axis takes its first value 20 and its values from row 1, its 2 points, and
// format 77 from the reader.
TEST_F(HandlerTest, GroupAxisAndReaderCopy) {
    script.groups = {{.points = 4}, {.points = 2}};
    EXPECT_EQ(run(kKalmarks), 0);
    ASSERT_EQ(script.dummy_axes.size(), 2u);
    const SeriesAxis& a = script.dummy_axes[1];
    EXPECT_EQ(a.first_value, 20.0);
    EXPECT_EQ(a.values, g_axis_values[1]);
    EXPECT_EQ(a.points, 2);
    EXPECT_EQ(a.id_format, 77.0);
    EXPECT_EQ(a.interval.desc.multiplier, 0x3C3C3C3C);  // the reader's current interval
    EXPECT_EQ(a.interval.seasonality, 0x11111111);        // the rest from the set-up
    EXPECT_EQ(script.copies_equal, (std::vector<bool>{true, true}));
}

// group1 aborts before the season step; group2 has no points, so its season step is skipped;
// group3's season step aborts before dummy; group4 completes with return code 4. The step keeps
// the highest code, 108.
TEST_F(HandlerTest, FailedGroupsAreSkippedAndTheReturnCodeKeepsItsMaximum) {
    script.by_count = 1;
    script.groups = {{}, {.abort = 1, .rc = 108}, {.points = 0}, {.season_abort = 1}, {.rc = 4}};
    EXPECT_EQ(run(kKalmarks), 108);
    EXPECT_EQ(script.calls, (Calls{"parseinit", "setcb", "grammar", "parse", "opts", "input", "finalize",
                                   "interval_spec", "expand", "create_outputs", "group0", "season", "dummy",
                                   "periods", "group1", "group2", "group3", "season", "group4", "season", "dummy",
                                   "periods"}));
    // With BY variables the group reset runs once for each of the 5 groups, and failed_bytes is
    // back to 0 whenever a group starts.
    EXPECT_EQ(script.group_resets, 5);
    for (int64_t b : script.failed_bytes_at_group) EXPECT_EQ(b, 0);
}

// With BY groups a failed group does not fail the step; when every group
// failed, no row of the input reached the outputs, and the step keeps each
// of them (the kernel is told it writes nothing there) and names them.
TEST_F(HandlerTest, AByStepWhoseEveryGroupFailedKeepsEveryOutput) {
    script.by_count = 1;
    script.opened = true;
    script.outputs = 2;
    // All four groups fail in different ways; the step ends with 116, the highest of the codes
    // raised.
    script.groups = {{.abort = 1, .rc = 108}, {.points = 0}, {.season_abort = 1}, {.abort = 1, .rc = 116}};
    EXPECT_EQ(run(kVeldranix), 116);
    EXPECT_EQ(script.calls.back(), "group3");  // no definitions data set is written
    EXPECT_EQ(script.not_written, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(messages(), (std::vector<std::pair<int32_t, int32_t>>{{9032, 2}}));
    // The message text names each kept output by its full name.
    EXPECT_NE(session.log().messages()[0].text.find(": WORK.OUT0, WORK.OUT1."), std::string::npos);
}

// Only a step with BY groups, some failed and none read, keeps its
// outputs: one read group, groups without points alone, or a failure
// without BY groups (the kernel keeps the outputs of a failed step) write
// as before.
TEST_F(HandlerTest, OutputsAreWrittenWhereAGroupWasReadOrTheStepHasNoByGroups) {
    struct Case {
        const char* what;
        int32_t by_count;
        std::vector<GroupScript> groups;
        int32_t rc;
    };
    const Case cases[] = {
        {"one group read", 1, {{.abort = 1, .rc = 108}, {}}, 108},
        {"one group read after the failed ones", 1, {{.abort = 1, .rc = 108}, {.season_abort = 1}, {}}, 108},
        {"no group failed, none had points", 1, {{.points = 0}, {.points = 0}}, 0},
        {"no group at all", 1, {}, 0},
        {"no BY groups", 0, {{.abort = 1, .rc = 1008}}, 1008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh script, because the fakes record into it.
        script = Script{};
        script.opened = true;
        script.outputs = 1;
        script.by_count = c.by_count;
        script.groups = c.groups;
        session.log().clear();
        EXPECT_EQ(run(kVeldranix), c.rc);
        EXPECT_EQ(script.calls.back(), "write0");
        EXPECT_TRUE(script.not_written.empty());
        EXPECT_TRUE(messages().empty());
    }
}

// An abort from the input set-up ends the step before any group is read.
TEST_F(HandlerTest, FailedInputEndsTheStepBeforeAnythingIsWritten) {
    script.input_abort = 1;
    script.input_rc = 1016;
    script.groups = {{}};
    EXPECT_EQ(run(kKalmarks), 1016);
    EXPECT_EQ(script.calls, (Calls{"parseinit", "setcb", "grammar", "parse", "opts", "input"}));
    EXPECT_EQ(script.next_group_calls, 0);
}

// A warning code from the option driver does not stop the step: it runs through to the writes and
// ends with 4.
TEST_F(HandlerTest, WarningOfTheOptionDriverRunsToTheEnd) {
    script.opts_rc = 4;
    script.groups = {{}};
    script.outputs = 1;
    EXPECT_EQ(run(kVeldranix), 4);
    EXPECT_EQ(script.calls.back(), "write0");
}

// A requested dummy output with no group read issues note 455 in the procedure's own message set.
TEST_F(HandlerTest, NoGroupNoteInTheProceduresOwnSet) {
    script.dummy_requested = 1;
    EXPECT_EQ(run(kKalmarks), 0);
    EXPECT_EQ(messages(), (std::vector<std::pair<int32_t, int32_t>>{{883, 600}, {1023, 455}}));

    session.log().clear();
    script.calls.clear();
    // The group counter is reset because fake_group uses it to index the groups.
    script.next_group_calls = 0;
    EXPECT_EQ(run(kVeldranix), 0);
    EXPECT_EQ(messages(), (std::vector<std::pair<int32_t, int32_t>>{{779, 455}}));
}

// A group that was read but then skipped still counts as a group, so no note 455 is issued.
TEST_F(HandlerTest, SkippedGroupsStillCountForTheNoGroupNote) {
    script.dummy_requested = 1;
    script.groups = {{.abort = 1, .rc = 1008}};
    EXPECT_EQ(run(kKalmarks), 1008);
    EXPECT_EQ(messages(), (std::vector<std::pair<int32_t, int32_t>>{{883, 600}}));
}

TEST_F(HandlerTest, NoNoteWithoutADummyOutput) {
    EXPECT_EQ(run(kVeldranix), 0);
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace qor::front
