// The option driver: defaults, ranges, messages and return codes of the
// procedure, ID, VAR and BY options, with hand-built statement nodes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "front/steps.h"
#include "front_fixture.h"
#include "host/grammar_names.h"
#include "host/text.h"

namespace qor::front::testing {
namespace {

namespace proc_slot = grammar::proc_slot;
namespace proc_flag = grammar::proc_flag;

// Fixture for driving the option step against hand-built statement nodes; each test sets slots on
// stmt and stub answers on kernel, then calls opts() and reads state() and reader().
class OptionsTest : public FrontTest {
protected:
    // Every test starts with the DATA= node pointing at data_set, so the step has an input data
    // set unless a test clears that slot itself.
    OptionsTest() { stmt.data(&data_set); }
};

// Day counts used both as START=/END= values and as the expected values in the range messages;
// kDec2020 is the later one, so swapping the pair gives a start after the end.
constexpr double kJan2020 = 21915;   // 1 January 2020
constexpr double kDec2020 = 22280;   // 31 December 2020

// With only DATA= given, opts() returns -1, which every case here that lets the step go on
// returns; the step-ending codes seen in these tests are 1016, 2000 and 3000.
TEST_F(OptionsTest, DefaultsWithoutAnIdStatement) {
    EXPECT_EQ(opts(), -1);
    const RunState& st = state();
    const ZTSInput& r = reader();
    EXPECT_NE(st.step_pool, nullptr);
    EXPECT_NE(st.reader_pool, nullptr);
    EXPECT_EQ(r.allocator, st.reader_pool);
    ASSERT_NE(r.ops, nullptr);
    EXPECT_EQ(r.ds.request.handle, &data_set);
    // The kernel is asked for exactly these attribute codes in this order; adding or reordering a
    // query in the driver must change this list.
    EXPECT_EQ(kernel.attr_codes, (std::vector<int32_t>{11, 12, 14, 81}));
    // The libref is blank-padded to 8 bytes with no terminator, so all 8 bytes are compared.
    EXPECT_EQ(std::memcmp(r.ds.libref, "WORK    ", 8), 0);
    EXPECT_EQ(text(r.ds.member.text, r.ds.member.length), "SALES");
    // The slot addresses reach the kernel in VAR, BY, ID order, not in slot-number order.
    EXPECT_EQ(kernel.set_by_args, (std::vector<void*>{&stmt.slots[proc_slot::kVar], &stmt.slots[proc_slot::kBy],
                                                       &stmt.slots[proc_slot::kId]}));

    EXPECT_EQ(st.time_id_given, 0);
    EXPECT_EQ(r.tid.id_var, 0);
    EXPECT_EQ(r.tid.interval.kind, kIntObs);
    EXPECT_EQ(st.alignment, 'B');
    EXPECT_EQ(r.tid.align, 'B');
    EXPECT_EQ(st.seasonality, 0);
    EXPECT_EQ(st.lead, 0);
    EXPECT_EQ(st.start_sum, 0);
    EXPECT_EQ(st.back, 0);
    EXPECT_EQ(st.note_limit, 25);
    EXPECT_EQ(st.repository.note_limit, 25);
    // START=, END= and the SETMISSING value all default to the missing value with index 2, not to
    // zero.
    EXPECT_EQ(MissingIndex(st.start_value), 2);
    EXPECT_EQ(st.start_kind, 0);
    EXPECT_EQ(MissingIndex(st.end_value), 2);
    // The keyword is a 32-byte blank-padded field; length counts only the significant characters.
    EXPECT_EQ(text(st.accumulate_keyword.text, 32), "NONE" + std::string(28, ' '));
    EXPECT_EQ(st.accumulate_keyword.length, 4);
    EXPECT_EQ(text(st.accumulate_label.text, st.accumulate_label.length), "No accumulation");
    // The label buffer is blanked through its last byte, index 255.
    EXPECT_EQ(st.accumulate_label.text[255], ' ');
    EXPECT_EQ(st.accumulate_given, 0);
    EXPECT_EQ(r.acc_code, 0);
    EXPECT_EQ(r.missing_method, 0);
    EXPECT_EQ(r.missing_given, 0);
    EXPECT_EQ(MissingIndex(r.missing_value), 2);
    EXPECT_EQ(st.vars.count, 0);
    EXPECT_EQ(st.by_count, 0);
    EXPECT_EQ(st.print_default, 1);
    EXPECT_EQ(st.no_plot, 1);
    EXPECT_EQ(st.repository.kind, 2);
    EXPECT_EQ(st.rc, 0);
    EXPECT_TRUE(messages().empty());
}

// For VELDRANIX the repository is of kind 0 and linked to the state's kalmark repository; the
// FLAG4 bit is ignored and PLOTALL sets plot_all without touching the plot array.
TEST_F(OptionsTest, VeldranixLinksTheKalmarkRepository) {
    stmt.flag(proc_flag::kFlag4);
    stmt.flag(proc_flag::kPlotAll);
    EXPECT_EQ(opts(kVeldranix), -1);
    EXPECT_EQ(state().repository.kind, 0);
    EXPECT_EQ(state().repository.linked, &state().kalmark_repository);
    EXPECT_EQ(state().flag4, 0);
    EXPECT_EQ(state().plot_all, 1);
    EXPECT_EQ(state().plot[0], 0);  // no PLOT= in this procedure
    EXPECT_EQ(state().no_plot, 1);
}

// Every procedure flag set at once; debugx has no flag here and stays 0, while PLOTALL fills the
// whole plot array and clears no_plot, unlike the VELDRANIX case.
TEST_F(OptionsTest, FlagsOfTheProcedureStatement) {
    for (int b : {proc_flag::kNoOutAll, proc_flag::kSortNames, proc_flag::kNotSorted, proc_flag::kFlag4,
                  proc_flag::kDebug, proc_flag::kDebugD, proc_flag::kPlotAll})
        stmt.flag(b);
    EXPECT_EQ(opts(), -1);
    const RunState& st = state();
    EXPECT_EQ(st.nooutall, 1);
    EXPECT_EQ(st.sortnames, 1);
    EXPECT_EQ(st.not_sorted, 1);
    EXPECT_EQ(reader().tid.unsorted_ok, 1);
    EXPECT_EQ(st.flag4, 1);
    EXPECT_EQ(st.debug, 1);
    EXPECT_EQ(st.debugd, 1);
    EXPECT_EQ(st.debugx, 0);
    EXPECT_EQ(st.plot_all, 1);
    for (uint8_t p : st.plot) EXPECT_EQ(p, 1);
    EXPECT_EQ(st.no_plot, 0);
}

// A missing DATA= is reported as 743/2 and the step ends with 2000, but only after the driver has
// gone on and built the VAR records.
TEST_F(OptionsTest, NoDataSetIsReportedAndTheDriverGoesOnToItsEnd) {
    stmt.slots[proc_slot::kData].present = 0;
    kernel.vars[1] = {"SALES", "", "", 0};
    stmt.list(proc_slot::kVar, {1});
    EXPECT_EQ(opts(), 2000);
    EXPECT_EQ(messages(), (Messages{{743, 2}}));
    EXPECT_EQ(reader().ds.request.handle, nullptr);
    ASSERT_EQ(state().vars.count, 1);
    EXPECT_EQ(text(state().vars.items[0].name, 5), "SALES");  // built before the end
}

// A nonzero return from the parser callback is passed straight out before anything is allocated or
// queried.
TEST_F(OptionsTest, ParserReturnCodeEndsTheStepFirst) {
    results.callback_rc = 3000;
    EXPECT_EQ(opts(), 3000);
    EXPECT_EQ(state().step_pool, nullptr);
    EXPECT_TRUE(kernel.attr_codes.empty());
}

// One call of procoptint on a bare slot, with its default fixed at 7.
struct IntCase {
    bool present;
    double value;
    int32_t flags;
    int32_t want_result;
    int32_t want_return;
    int32_t want_message;  // 0, 101 or 102
};

// Absent takes the default 7; 5.9 truncates to 5; the cap 100000000 itself is accepted; above it
// the result is the cap, the return is -1 and 773/101 carries the given value and the cap. For
// 1e30, which no int64 holds, the message's first value is INT64_MAX.
TEST_F(OptionsTest, IntegerOptionsAndTheirCap) {
    const IntCase cases[] = {
        {false, 0, 1, 7, 0, 0},
        {true, 5.9, 1, 5, 0, 0},
        {true, 100000000, 1, 100000000, 0, 0},
        {true, 100000001, 0, 100000000, -1, 101},
        {true, 1e30, 0, 100000000, -1, 101},
    };
    for (const IntCase& c : cases) {
        session.log().clear();
        OptionSlot slot{};
        slot.present = c.present ? 1 : 0;
        slot.number = c.value;
        int32_t result = -99;
        EXPECT_EQ(procoptint(&slot, 7, c.flags, &result), c.want_return) << c.value;
        EXPECT_EQ(result, c.want_result) << c.value;
        if (c.want_message == 0) {
            EXPECT_TRUE(messages().empty());
        } else {
            const auto* m = find(773, c.want_message);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(m->values.size(), 2u);
            EXPECT_EQ(m->values[0].i, c.value > 9e18 ? INT64_MAX : static_cast<int64_t>(c.value));
            EXPECT_EQ(m->values[1].i, 100000000);
        }
    }
}

// Through the driver, LEAD= above the cap is logged as 773/102 instead and ends the step with
// 2000.
TEST_F(OptionsTest, LeadAboveTheCapEndsTheStepWith2000) {
    stmt.number(proc_slot::kLead, 100000001);
    EXPECT_EQ(opts(), 2000);
    const auto* m = find(773, 102);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->values[0].i, 100000001);
    EXPECT_EQ(m->values[1].i, 100000000);
}

// A negative lead or start_sum means that option is left out of the statement.
struct LeadCase {
    double lead;         // < 0: absent
    double start_sum;    // < 0: absent
    int32_t want_start_sum;
    bool warned;
};

// Traced: LEAD=3 alone gives start_sum 1; no LEAD= or LEAD=0 gives 0; LEAD=0 with STARTSUM=2 gives
// 1 plus warning 743/3017 and rc 4; LEAD=5 with STARTSUM=5 keeps 5; STARTSUM=1 alone is kept but
// warns, with 0 as the lead in the message.
TEST_F(OptionsTest, StartSumDefaultsAndItsWarning) {
    const LeadCase cases[] = {
        {3, -1, 1, false},
        {-1, -1, 0, false},
        {0, -1, 0, false},
        {0, 2, 1, true},
        {5, 5, 5, false},
        {-1, 1, 1, true},  // STARTSUM=1 without LEAD=
    };
    for (const LeadCase& c : cases) {
        session.log().clear();
        // Each case starts from a zeroed RunState so no value from the previous case survives.
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        // Both slots are emptied first because a case sets only the options it names.
        stmt.slots[proc_slot::kLead] = {};
        stmt.slots[proc_slot::kStartSum] = {};
        if (c.lead >= 0) stmt.number(proc_slot::kLead, c.lead);
        if (c.start_sum >= 0) stmt.number(proc_slot::kStartSum, c.start_sum);
        EXPECT_EQ(opts(), -1);
        EXPECT_EQ(state().start_sum, c.want_start_sum) << c.lead << " " << c.start_sum;
        EXPECT_EQ(state().rc, c.warned ? 4 : 0);
        const auto* m = find(743, 3017);
        ASSERT_EQ(m != nullptr, c.warned);
        if (m != nullptr) {
            EXPECT_EQ(m->values[0].i, static_cast<int64_t>(c.start_sum));
            EXPECT_EQ(m->values[1].i, c.lead < 0 ? 0 : static_cast<int64_t>(c.lead));
        }
    }
}

// Without SORTNAMES the records follow statement order and keep the kernel's names and labels,
// blank-padded past their text.
TEST_F(OptionsTest, SortNamesOrdersTheVarRecordsIgnoringCase) {
    kernel.vars[7] = {"ZETA", "last letter", "", 0};
    kernel.vars[8] = {"beta", "", "", 0};
    kernel.vars[9] = {"ALPHA", "first", "", 0};
    stmt.list(proc_slot::kVar, {7, 8, 9});
    EXPECT_EQ(opts(), -1);
    ASSERT_EQ(state().vars.count, 3);
    EXPECT_EQ(text(state().vars.items[0].name, 4), "ZETA");
    EXPECT_EQ(state().vars.items[0].number, 7);
    EXPECT_EQ(text(state().vars.items[0].label, 11), "last letter");
    EXPECT_EQ(state().vars.items[0].label[11], ' ');

    // Second run on the same statement, now with SORTNAMES; the comparison ignores case, so
    // lower-case beta falls between ALPHA and ZETA.
    std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
    stmt.flag(proc_flag::kSortNames);
    EXPECT_EQ(opts(), -1);
    const VarInfo* v = state().vars.items;
    EXPECT_EQ(text(v[0].name, v[0].name_length), "ALPHA");
    EXPECT_EQ(text(v[1].name, v[1].name_length), "beta");
    EXPECT_EQ(text(v[2].name, v[2].name_length), "ZETA");
    // Each record keeps its own variable number; the kernel's list stays
    // in statement order.
    EXPECT_EQ(v[0].number, 9);
    EXPECT_EQ(v[1].number, 8);
    EXPECT_EQ(v[2].number, 7);
    EXPECT_EQ(text(v[0].label, 5), "first");
    EXPECT_EQ(state().vars.numbers[0], 7);
}

// The number goes into the SETMISSING method slot or the value slot; value_kept says whether it
// becomes the missing value.
struct MissingCase {
    int slot;          // SETMISSING= a method or a value; -1 none
    double value;
    int32_t method;
    bool value_kept;   // the missing value is `value`
    uint8_t given;
};

// A value form gives method 100 and keeps the value, even 0; a method form copies the number as
// the method and leaves the default missing value; SETMISSING=0 still counts as given, and no
// option leaves given at 0.
TEST_F(OptionsTest, SetMissingMethods) {
    const MissingCase cases[] = {
        {proc_slot::kSetMissingValue, 5, 100, true, 1},
        {proc_slot::kSetMissingValue, 0, 100, true, 1},
        {proc_slot::kSetMissing, 11, 11, false, 1},
        {proc_slot::kSetMissing, 0, 0, false, 1},
        {-1, 0, 0, false, 0},
    };
    for (const MissingCase& c : cases) {
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        stmt.slots[proc_slot::kSetMissing] = {};
        stmt.slots[proc_slot::kSetMissingValue] = {};
        if (c.slot >= 0) stmt.number(c.slot, c.value);
        EXPECT_EQ(opts(), -1);
        EXPECT_EQ(reader().missing_method, c.method);
        EXPECT_EQ(reader().missing_given, c.given);
        if (c.value_kept) EXPECT_EQ(reader().missing_value, c.value);
        else EXPECT_EQ(MissingIndex(reader().missing_value), 2);
    }
}

// The ID name keeps its case and is blank-padded to 32 in the state, while the reader holds name
// and label with their lengths; one resolve call yields the variable's own format id 321.
TEST_F(OptionsTest, IdVariableNameLabelAndFormat) {
    kernel.vars[4] = {"date", "Month of sale", "MONYY", 321};
    stmt.list(proc_slot::kId, {4});
    stmt.interval("MONTH");
    EXPECT_EQ(opts(), -1);
    const ZTSInput& r = reader();
    EXPECT_EQ(state().time_id_given, 1);
    EXPECT_EQ(r.tid.id_var, 4);
    EXPECT_EQ(r.tid.id_kind, 1);
    EXPECT_EQ(text(state().id_name.text, 32), "date" + std::string(28, ' '));
    EXPECT_EQ(state().id_name.length, 4);
    EXPECT_EQ(text(r.tid.id_name.text, r.tid.id_name.length), "date");
    EXPECT_EQ(text(r.tid.id_label.text, r.tid.id_label.length), "Month of sale");
    EXPECT_EQ(kernel.resolve_calls, 1);
    EXPECT_EQ(r.tid.format_id, 321);
    EXPECT_EQ(r.tid.interval.kind, kIntMonth);
    EXPECT_EQ(r.tid.datetime, 0);
}

// The interval's default format is set after the variable's own and
// replaces it when the kernel knows it.
TEST_F(OptionsTest, IntervalDefaultFormatComesAfterTheVariablesOwn) {
    // lookup_id is the stub's answer for the interval's default format; once found, its id 700 and
    // name replace the variable's format.
    kernel.vars[4] = {"date", "", "DATE", 321};
    kernel.lookup_id = 700;
    stmt.list(proc_slot::kId, {4});
    stmt.interval("MONTH");
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(reader().tid.format_id, 700);
    EXPECT_EQ(kernel.resolve_calls, 1);
    EXPECT_EQ(text(reader().tid.format_name.text, reader().tid.format_name.length), "MONYY");
}

// A negative resolve result leaves format id 99; a variable with no format is not resolved at all
// and also ends with 99.
TEST_F(OptionsTest, IdFormatIdentifierWhenTheFormatsCannotBeResolved) {
    kernel.vars[4] = {"date", "", "MONYY", 321};
    kernel.resolve_result = -5;
    stmt.list(proc_slot::kId, {4});
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(reader().tid.format_id, 99);

    std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
    kernel.vars[4] = {"date", "", "", 0};  // no format: nothing to resolve
    kernel.resolve_calls = 0;
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(kernel.resolve_calls, 0);
    EXPECT_EQ(reader().tid.format_id, 99);
}

// An explicit FORMAT= sets both width fields and takes its blank-padded name from the kernel's
// format table.
TEST_F(OptionsTest, ExplicitFormatAndACharacterFormat) {
    kernel.vars[4] = {"date", "", "MONYY", 321};
    kernel.format_names[500] = "DATE" + std::string(28, ' ');
    kernel.format_names[501] = "$CHAR" + std::string(27, ' ');
    stmt.list(proc_slot::kId, {4});
    stmt.format(9, 500);
    EXPECT_EQ(opts(), -1);
    const TimeIdBlock& t = reader().tid;
    EXPECT_EQ(t.explicit_format, 1);
    EXPECT_EQ(t.format_id, 500);
    EXPECT_EQ(t.format_width, 9);
    EXPECT_EQ(t.format_width2, 9);
    EXPECT_EQ(text(t.format_name.text, 32), "DATE" + std::string(28, ' '));
    EXPECT_EQ(t.format_name.length, 4);

    std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
    // The new FORMAT= node replaces the old one; a character format is refused with 743/3091 and
    // the variable's own format is used.
    stmt.format(9, 501);
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(messages(), (Messages{{743, 3091}}));
    EXPECT_EQ(reader().tid.explicit_format, 0);
    EXPECT_EQ(reader().tid.format_id, 321);  // the variable's own

    // An interval whose default format the kernel knows: that format holds,
    // since the interval's format is set after the variable's own.
    std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
    // The log is cleared here because the expected list must hold only this run's message.
    session.log().clear();
    kernel.lookup_id = 700;
    stmt.interval("MONTH");
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(messages(), (Messages{{743, 3091}}));
    EXPECT_EQ(reader().tid.explicit_format, 0);
    EXPECT_EQ(reader().tid.format_id, 700);
}

// Every option carried into both the state and the reader; a negative BY entry is copied with its
// sign, and a MAXERROR= beyond the int32 range saturates the note limit to INT32_MAX.
TEST_F(OptionsTest, IntervalSeasonalityAlignmentAndBy) {
    stmt.interval("WEEK");
    stmt.number(proc_slot::kSeasonality, 52);
    stmt.letter(proc_slot::kAlign, 'M');
    stmt.list(proc_slot::kBy, {3, -5});
    stmt.number(proc_slot::kBack, 2);
    stmt.number(proc_slot::kMaxError, 1e12);  // as good as no limit
    EXPECT_EQ(opts(), -1);
    const RunState& st = state();
    EXPECT_EQ(st.seasonality, 52);
    EXPECT_EQ(reader().tid.seasonality, 52);
    EXPECT_EQ(reader().tid.interval.kind, kIntWeek);
    EXPECT_EQ(st.alignment, 'M');
    EXPECT_EQ(reader().tid.align, 'M');
    EXPECT_EQ(st.by_count, 2);
    EXPECT_EQ(reader().by_count, 2);
    EXPECT_EQ(reader().by_vars[1], -5);
    EXPECT_EQ(st.back, 2);
    EXPECT_EQ(st.note_limit, INT32_MAX);
    EXPECT_EQ(st.repository.note_limit, INT32_MAX);
}

// The SEASONALITY slot is emptied in each case so the value comes from the interval alone.
TEST_F(OptionsTest, SeasonalityFromTheInterval) {
    const std::pair<const char*, int32_t> cases[] = {{"MONTH", 12}, {"QTR", 4}, {"DAY", 7}, {"WEEK", 52}};
    for (const auto& [name, want] : cases) {
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        stmt.interval(name);
        stmt.slots[proc_slot::kSeasonality] = {};
        EXPECT_EQ(opts(), -1);
        EXPECT_EQ(state().seasonality, want) << name;
        EXPECT_EQ(reader().tid.seasonality, want) << name;
    }
    // SEASONALITY=0 counts as absent; OBS has no season.
    std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
    // Clearing INTERVAL= falls back to OBS, and an explicit SEASONALITY=0 is treated as absent,
    // leaving 0.
    stmt.slots[proc_slot::kInterval] = {};
    stmt.number(proc_slot::kSeasonality, 0);
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(state().seasonality, 0);
}

TEST_F(OptionsTest, DatetimeIntervalSetsTheDatetimeByte) {
    stmt.interval("DTDAY");
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(reader().tid.datetime, 1);
}

// A code outside the known set is still stored and passed to the reader, with the UNKNOWN keyword
// and label.
TEST_F(OptionsTest, UnknownAccumulateCode) {
    stmt.number(proc_slot::kAccumulate, 14);
    EXPECT_EQ(opts(), -1);
    EXPECT_EQ(state().accumulate_given, 1);
    EXPECT_EQ(state().accumulate_code, 14);
    EXPECT_EQ(text(state().accumulate_keyword.text, state().accumulate_keyword.length), "UNKNOWN");
    EXPECT_EQ(text(state().accumulate_label.text, state().accumulate_label.length), "Unknown accumulation");
    EXPECT_EQ(reader().acc_code, 14);
}

// Each bound is given in one of its three slot forms; want_rc -1 means the step goes on.
struct RangeCase {
    const char* interval;
    int start_slot;  // START= a date, time or datetime; -1 none
    double start;
    int end_slot;    // END= likewise
    double end;
    int32_t want_rc;
    int32_t want_message;
};

// Traced: a time or datetime START= with a date interval gives 3020, a date START= with a datetime
// interval 3021, the END= counterparts 3022 and 3023, a start after the end 3024, all with rc
// 3000; a valid pair logs only 3025, and a start alone logs nothing.
TEST_F(OptionsTest, StartAndEndAgainstTheInterval) {
    using namespace proc_slot;
    const RangeCase cases[] = {
        {"MONTH", kStartDatetime, 1e9, -1, 0, 3000, 3020},
        {"MONTH", kStartTime, 3600, -1, 0, 3000, 3020},
        {"DTDAY", kStartDate, kJan2020, -1, 0, 3000, 3021},
        {"MONTH", -1, 0, kEndDatetime, 1e9, 3000, 3022},
        {"DTMONTH", -1, 0, kEndDate, kDec2020, 3000, 3023},
        {"MONTH", kStartDate, kDec2020, kEndDate, kJan2020, 3000, 3024},
        {"MONTH", kStartDate, kJan2020, kEndDate, kDec2020, -1, 3025},
        {"DAY", kStartDate, kJan2020, -1, 0, -1, 0},
    };
    for (const RangeCase& c : cases) {
        session.log().clear();
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        // All six bound slots are emptied because each case fills only the forms it names.
        for (int s : {proc_slot::kStartDate, proc_slot::kStartTime, proc_slot::kStartDatetime, proc_slot::kEndDate,
                      proc_slot::kEndTime, proc_slot::kEndDatetime})
            stmt.slots[s] = {};
        kernel.vars[4] = {"date", "", "", 0};
        stmt.list(proc_slot::kId, {4});
        stmt.interval(c.interval);
        if (c.start_slot >= 0) stmt.number(c.start_slot, c.start);
        if (c.end_slot >= 0) stmt.number(c.end_slot, c.end);
        EXPECT_EQ(opts(), c.want_rc) << c.interval << " " << c.start_slot << " " << c.end_slot;
        if (c.want_message == 0) EXPECT_TRUE(messages().empty());
        else EXPECT_EQ(messages(), (Messages{{743, c.want_message}})) << c.interval;
    }
}

// January to December counted inclusively gives 12 periods; the second value has kind 'F', the
// fallback format id 99 of a variable without a format, and the start date, the third the end.
TEST_F(OptionsTest, RangeNoteCountsThePeriods) {
    kernel.vars[4] = {"date", "", "", 0};
    stmt.list(proc_slot::kId, {4});
    stmt.interval("MONTH");
    stmt.number(proc_slot::kStartDate, kJan2020);
    stmt.number(proc_slot::kEndDate, kDec2020);
    EXPECT_EQ(opts(), -1);
    const auto* m = find(743, 3025);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->values.size(), 3u);
    EXPECT_EQ(m->values[0].i, 12);
    EXPECT_EQ(m->values[1].kind, 'F');
    EXPECT_EQ(m->values[1].i, 99);
    EXPECT_EQ(m->values[1].f, kJan2020);
    EXPECT_EQ(m->values[2].f, kDec2020);
    EXPECT_EQ(state().start_kind, 'd');
    EXPECT_EQ(state().end_kind, 'd');
}

// From 0 to 1e11 seconds inclusive counts 1e11 + 1 periods, far beyond the int32 range, so the
// count must be carried in 64 bits.
TEST_F(OptionsTest, RangeNoteOfALongSecondSpanDoesNotOverflow) {
    kernel.vars[4] = {"t", "", "", 0};
    stmt.list(proc_slot::kId, {4});
    stmt.interval("SECOND");
    stmt.number(proc_slot::kStartDatetime, 0.0);
    stmt.number(proc_slot::kEndDatetime, 1e11);  // about 3170 years of seconds
    EXPECT_EQ(opts(), -1);
    const auto* m = find(743, 3025);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->values[0].i, 100000000001);
}

// The start-after-end message shows both dates with the ID variable's format id 321 in each value.
TEST_F(OptionsTest, StartAfterEndShowsBothValuesWithTheIdFormat) {
    kernel.vars[4] = {"date", "", "MONYY", 321};
    stmt.list(proc_slot::kId, {4});
    stmt.interval("MONTH");
    stmt.number(proc_slot::kStartDate, kDec2020);
    stmt.number(proc_slot::kEndDate, kJan2020);
    EXPECT_EQ(opts(), 3000);
    const auto* m = find(743, 3024);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->values.size(), 2u);
    EXPECT_EQ(m->values[0].i, 321);
    EXPECT_EQ(m->values[0].f, kDec2020);
    EXPECT_EQ(m->values[1].f, kJan2020);
}

// Without an ID statement the bounds are not checked against an interval, but their kind and value
// are still stored.
TEST_F(OptionsTest, StartAndEndAreNotCheckedWithoutAnIdStatement) {
    stmt.number(proc_slot::kStartDatetime, 1e9);
    stmt.number(proc_slot::kEndDate, 5);
    EXPECT_EQ(opts(), -1);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(state().start_kind, 's');
    EXPECT_EQ(state().start_value, 1e9);
}

// fail_nth(n) refuses the nth allocation; each of the first three ends the step with 1016, adds
// one shortage report and records the refused size.
TEST_F(OptionsTest, MemoryFailuresEndTheStepWith1016) {
    // 1: the step pool; 2: the reader pool; 3: the reader's operation table.
    for (int n : {1, 2, 3}) {
        session.log().clear();
        std::memset(static_cast<void*>(&state()), 0, sizeof(RunState));
        const int64_t reported = session.memory().shortages_reported;
        session.memory().fail_nth(n);
        EXPECT_EQ(opts(), 1016) << n;
        EXPECT_EQ(session.memory().shortages_reported, reported + 1) << n;
        EXPECT_GT(state().failed_bytes, 0) << n;
    }
    // After the last case, which refused the operation table, the reader has no ops.
    EXPECT_EQ(reader().ops, nullptr);
}

// Duplicate VAR entries each get a record; only requests above 1000 bytes are refused, and
// failed_bytes equal to four records shows they are one allocation.
TEST_F(OptionsTest, VarRecordsNotAllocatedEndTheStepWith1016) {
    kernel.vars[1] = {"A", "", "", 0};
    stmt.list(proc_slot::kVar, {1, 1, 1, 1});
    session.memory().fail_above(1000);  // the records, not the 256-byte table
    EXPECT_EQ(opts(), 1016);
    EXPECT_EQ(session.memory().shortages_reported, 1);
    EXPECT_EQ(state().failed_bytes, 4 * static_cast<int64_t>(sizeof(VarInfo)));
}

}  // namespace
}  // namespace qor::front::testing
