// The module's side of statement parsing: the parse results in the run
// record, the trace setting, the grammar block and the parser run.
#include "front/parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/parse_callback.h"
#include "host/calls.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::front {
namespace {

using testsupport::exit_code;

class ParseTest : public ::testing::Test {
protected:
    // The step pool goes in as the host's step allocator before any test runs, because
    // procparseinit and procgrammar take their blocks from it; fail_nth on the session memory then
    // refuses chosen requests.
    ParseTest() { session.host()->step_alloc = session.memory().new_pool(true); }

    kernel::Pool* step_pool() { return static_cast<kernel::Pool*>(session.host()->step_alloc); }

    kernel::Session session;
};

// procparseinit links the parse results into the run record's chain, hands R2 to the attach
// service, and fills the results from the step services; the callback stays null until procsetcb
// runs separately.
TEST_F(ParseTest, InitHangsResultsInTheRunRecordAndRunsTheStepServices) {
    // The services are captureless lambdas turned into plain function pointers by the unary plus,
    // so they can only report what they saw through statics.
    static void* attached_ctx;
    static void* attached_record;
    static int32_t setting_a, setting_b;
    session.provide<svc::host_step_attach>(+[](void* ctx, void* rec) {
        attached_ctx = ctx;
        attached_record = rec;
    });
    // The info service fills 8 bytes with 0x5A, so checking info[0] and info[7] shows the whole
    // 8-byte block reached the results.
    session.provide<svc::host_step_info>(+[](void*, void* out) { std::memset(out, 0x5A, 8); });
    // Three distinct values, 11, 22 and 33, show that each service's result lands in its own field
    // and not in a neighbour's.
    session.provide<svc::host_step_value_a>(+[](int32_t) -> int64_t { return 11; });
    session.provide<svc::host_step_value_b>(+[](int32_t) -> int64_t { return 22; });
    session.provide<svc::host_step_value_c>(+[](int32_t) -> int64_t { return 33; });
    // The setting service records its two arguments; procparseinit is expected to pass 0 and -2.
    session.provide<svc::host_step_setting>(+[](int32_t a, int32_t b) -> int64_t {
        setting_a = a;
        setting_b = b;
        return 0;
    });

    procparseinit();

    // Run record 72 -> R1, R1 + 80 -> R2, R2 + 160 -> the parse results.
    auto* r1 = static_cast<uint8_t*>(session.host()->run->parse_chain);
    // The chain pointers are read with memcpy, so nothing is assumed about the alignment or type
    // of the bytes at offsets 80 and 160.
    uint8_t* r2;
    std::memcpy(&r2, r1 + 80, 8);
    ParseResults* pr;
    std::memcpy(&pr, r2 + 160, 8);
    ASSERT_NE(pr, nullptr);
    EXPECT_EQ(pr, host::parse_results());
    EXPECT_EQ(attached_ctx, session.host()->run->context);
    // The attach service receives R2, the record at R1 + 80, and not the run record or R1.
    EXPECT_EQ(attached_record, r2);
    EXPECT_EQ(pr->value_a, 11);
    EXPECT_EQ(pr->value_b, 22);
    EXPECT_EQ(pr->value_c, 33);
    EXPECT_EQ(pr->info[0], 0x5A);
    EXPECT_EQ(pr->info[7], 0x5A);
    EXPECT_EQ(setting_a, 0);
    EXPECT_EQ(setting_b, -2);
    // With no DEBUG option set, both traces stay off.
    EXPECT_EQ(pr->trace_syn, 0);
    EXPECT_EQ(pr->trace_sem, 0);
    EXPECT_EQ(pr->callback, nullptr);

    procsetcb();
    EXPECT_EQ(pr->callback, &events::zevt_parse_callback);
}

// procparseinit looks for "syn" and "sem" anywhere in the DEBUG setting, in either case; a null
// value means the option is never set.
TEST_F(ParseTest, DebugSettingTurnsOnTheTraces) {
    struct Case {
        const char* value;  // null: option not set
        int syn, sem;
    };
    // 297 'x' characters followed by "sem" make a 300-character setting, so the search must reach
    // the very end of a long value.
    const std::string long_value = std::string(297, 'x') + "sem";
    // "SYNSEM" shows upper case matches, "xsynx" shows a match inside other text, and "sy n" shows
    // that a word split by a space does not match.
    const std::vector<Case> cases = {
        {nullptr, 0, 0}, {"", 0, 0}, {"     ", 0, 0}, {"syn,sem", 1, 1}, {"SYNSEM", 1, 1},
        {"sem", 0, 1},   {"xsynx", 1, 0}, {"sy n", 0, 0}, {long_value.c_str(), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        // Each case gets its own session and step pool, so one case's option and block count
        // cannot leak into the next.
        kernel::Session s;
        s.host()->step_alloc = s.memory().new_pool(true);
        if (c.value != nullptr) {
            ASSERT_EQ(s.options().set("DEBUG", c.value), "");
        }
        procparseinit();
        // The pool's block count is taken right after procparseinit, before anything else can
        // allocate.
        const int64_t blocks_after_init = static_cast<kernel::Pool*>(s.host()->step_alloc)->blocks();
        ParseResults* pr = host::parse_results();
        EXPECT_EQ(pr->trace_syn, c.syn);
        EXPECT_EQ(pr->trace_sem, c.sem);
        // Only the results (and the kernel's copy of the setting) stay: a
        // long setting's own block is given back.
        EXPECT_LE(blocks_after_init, 2);
    }
}

// With the encoding descriptor on, the copy is upper-cased by the kernel.
TEST_F(ParseTest, DebugSettingIsUpperCasedByTheKernelUnderTheEncodingDescriptor) {
    // calls is static and lives across tests, so it is reset here before the service is installed.
    static int calls;
    calls = 0;
    session.provide<svc::host_nls_upcase>(+[](char* text, int64_t length) {
        ++calls;
        for (int64_t i = 0; i < length; ++i)
            if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
    });
    // Turns on the encoding descriptor; procparseinit should then route its copy of the setting
    // through host_nls_upcase exactly once.
    session.set_nls_compare(true);
    ASSERT_EQ(session.options().set("DEBUG", "syn"), "");
    procparseinit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host::parse_results()->trace_syn, 1);
}

// The parse results are checked before use: a refused allocation reports
// the shortage and ends the step with 1016.
TEST_F(ParseTest, ResultsAllocationFailureEndsTheStepWith1016) {
    // Request 1 is the parse results, the first thing procparseinit allocates.
    session.memory().fail_nth(1);
    // exit_code runs the lambda and returns the code the step ended with.
    EXPECT_EQ(exit_code([] { procparseinit(); }), 1016);
    EXPECT_EQ(session.memory().shortages_reported, 1);
}

TEST_F(ParseTest, LongDebugCopyAllocationFailureEndsTheStepWith1016) {
    // A 250-character setting is long enough that the module makes its own copy of it, so there is
    // a third allocation request to refuse.
    ASSERT_EQ(session.options().set("DEBUG", std::string(250, 'a')), "");
    // Requests: the results, the kernel's copy of the setting, the module's.
    session.memory().fail_nth(3);
    EXPECT_EQ(exit_code([] { procparseinit(); }), 1016);
    EXPECT_NE(host::parse_results(), nullptr);  // the results themselves were made
    EXPECT_EQ(session.memory().shortages_reported, 1);
}

TEST_F(ParseTest, GrammarBlockFromTheTables) {
    // Slot i points at t1[i % 3], giving a repeating pattern that shows each of the 15 table
    // pointers is copied into the slot with the same index.
    static const int16_t t1[] = {1, 2, 3};
    grammar::GrammarTables tables{};
    tables.first_nonterminal = 447;
    tables.terminals = 446;
    tables.action_words = 4846;
    tables.insertion_words = 122;
    for (int i = 0; i < 15; ++i) tables.tables[i] = &t1[i % 3];

    GrammarBlock* g = procgrammar(&tables);
    ASSERT_NE(g, nullptr);
    // format 1, impossible_cost 127, repair_constant 63 and token_classes 19 are set by
    // procgrammar itself; the other counts are copied from the tables.
    EXPECT_EQ(g->format, 1);
    EXPECT_EQ(g->first_nonterminal, 447);
    EXPECT_EQ(g->terminals, 446);
    EXPECT_EQ(g->action_words, 4846);
    EXPECT_EQ(g->impossible_cost, 127);
    EXPECT_EQ(g->repair_constant, 63);
    EXPECT_EQ(g->insertion_words, 122);
    EXPECT_EQ(g->token_classes, 19);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(g->tables[i], &t1[i % 3]);
    // The two routine handles and the parser object stay null until procparse binds them.
    EXPECT_EQ(g->routine_a, nullptr);
    EXPECT_EQ(g->routine_b, nullptr);
    EXPECT_EQ(g->parser_object, nullptr);

    // Every step gets a new block.
    EXPECT_NE(procgrammar(&tables), g);

    // Refusing the block's allocation ends the step with 1016, the same code procparseinit uses
    // when its allocation is refused.
    session.memory().fail_nth(1);
    EXPECT_EQ(exit_code([&] { procgrammar(&tables); }), 1016);
}

// One record for each call to host_callback_wrap: the routine it was asked to wrap, the context
// and the module.
struct Wrapped {
    void* routine;
    void* ctx;
    void* module;
};
std::vector<Wrapped> g_wrapped;
int32_t g_wrap_fail_at;  // 1-based call that fails; 0 never
// One record for each call to host_parse_run.
struct RunCall {
    void* grammar;
    void* results;
    int32_t mode;
};
std::vector<RunCall> g_runs;

// Installs the wrap and run services, then runs procparseinit, so each test starts with parse
// results that procparse can use.
class ParseRunTest : public ParseTest {
protected:
    ParseRunTest() {
        g_wrapped.clear();
        g_runs.clear();
        g_wrap_fail_at = 0;
        // On the 1-based call that matches g_wrap_fail_at, the service returns 5 and leaves *out
        // unset; otherwise it returns 0.
        session.provide<svc::host_callback_wrap>(+[](void* routine, void** out, void* ctx, void* module) -> int32_t {
            g_wrapped.push_back({routine, ctx, module});
            if (static_cast<int32_t>(g_wrapped.size()) == g_wrap_fail_at) return 5;
            *out = &g_wrapped;  // any non-null handle
            return 0;
        });
        // The run service records the grammar, the results and the mode; its last three integer
        // arguments are ignored.
        session.provide<svc::host_parse_run>(
            +[](void* g, void* r, int32_t mode, int32_t, int32_t, int32_t) -> int32_t {
                g_runs.push_back({g, r, mode});
                return 0;
            });
        procparseinit();
    }
};

TEST_F(ParseRunTest, BindsBothRoutinesMakesTheParserObjectAndRuns) {
    ParseResults* pr = host::parse_results();
    pr->trace_syn = 1;
    pr->trace_sem = 1;
    // These tests pass no tables; they look only at the block's routine handles, its parser object
    // and what reaches the services.
    GrammarBlock* g = procgrammar(nullptr);
    procparse(g, 0);
    // Both routines are wrapped, each as its own routine, and each wrap is bound to the current
    // run's context.
    ASSERT_EQ(g_wrapped.size(), 2u);
    EXPECT_NE(g_wrapped[0].routine, g_wrapped[1].routine);
    EXPECT_EQ(g_wrapped[0].ctx, session.host()->run->context);
    EXPECT_NE(g->routine_a, nullptr);
    EXPECT_NE(g->routine_b, nullptr);
    EXPECT_NE(g->parser_object, nullptr);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].grammar, g);
    EXPECT_EQ(g_runs[0].results, pr);
    EXPECT_EQ(g_runs[0].mode, 3);  // 2 x SYN + SEM

    // Handles and the parser object already there are kept.
    void* object = g->parser_object;
    pr->trace_syn = 0;
    procparse(g, 0);
    EXPECT_EQ(g_wrapped.size(), 2u);
    EXPECT_EQ(g->parser_object, object);
    EXPECT_EQ(g_runs.back().mode, 1);
}

// The forwarding routine behind a handle passes its arguments to its
// kernel service unchanged and returns its result.
TEST_F(ParseRunTest, ForwardingRoutinesReachTheirServices) {
    static void* seen[4];
    session.provide<svc::host_parser_routine_a>(+[](void* a, void* b, void* c, void* d) -> int64_t {
        seen[0] = a, seen[1] = b, seen[2] = c, seen[3] = d;
        // 0x123456789 needs more than 32 bits, so a matching result shows the full 64-bit return
        // value comes back unchanged.
        return 0x123456789;
    });
    session.provide<svc::host_parser_routine_b>(+[](void*, void*, void*, void*) -> int64_t { return -7; });
    procparse(procgrammar(nullptr), 0);
    ASSERT_EQ(g_wrapped.size(), 2u);
    using Fwd = int64_t (*)(void*, void*, void*, void*);
    int a, b, c, d;
    EXPECT_EQ(reinterpret_cast<Fwd>(g_wrapped[0].routine)(&a, &b, &c, &d), 0x123456789);
    EXPECT_EQ(seen[0], &a);
    EXPECT_EQ(seen[3], &d);
    // Routine b reaches its own service: the value -7 comes back through it.
    EXPECT_EQ(reinterpret_cast<Fwd>(g_wrapped[1].routine)(nullptr, nullptr, nullptr, nullptr), -7);
}

// Binding takes its context from the run record chosen by host()->run_selector.
TEST_F(ParseRunTest, BindingUsesTheRunRecordTheSelectorNames) {
    alignas(8) static HostRunRecord other{};
    static ContextRecord other_ctx{};
    other.context = &other_ctx;
    static int64_t selector;

    // A selector value of 1 picks the host's own run record.
    selector = 1;  // the host's own run record
    session.host()->run_selector = &selector;
    procparse(procgrammar(nullptr), 0);
    EXPECT_EQ(g_wrapped.back().ctx, session.host()->run->context);

    // Any other selector value is treated as the address of a run record, whose context is then
    // used for binding.
    selector = reinterpret_cast<int64_t>(&other);
    procparse(procgrammar(nullptr), 0);
    EXPECT_EQ(g_wrapped.back().ctx, &other_ctx);
    // The selector points at a static of this test, so it is cleared before the test ends.
    session.host()->run_selector = nullptr;
}

TEST_F(ParseRunTest, BindingFailureIssues129_54AndEnds1012) {
    // Both cases are tried: the first binding failing and the second one failing. Each issues
    // message 129/54 and ends the step with 1012.
    for (int32_t fail_at : {1, 2}) {
        g_wrapped.clear();
        g_wrap_fail_at = fail_at;
        session.log().clear();
        EXPECT_EQ(exit_code([] { procparse(procgrammar(nullptr), 0); }), 1012);
        ASSERT_FALSE(session.log().messages().empty());
        EXPECT_EQ(session.log().messages().back().set, 129);
        EXPECT_EQ(session.log().messages().back().number, 54);
        // On a binding failure the parser never runs.
        EXPECT_TRUE(g_runs.empty());
    }
}

// ---------------------------------------------------------------------------

// A name-list block with the given strings, chained after `previous`.
struct Block {
    std::vector<uint8_t> bytes;
    NameBlock* get() { return reinterpret_cast<NameBlock*>(bytes.data()); }
};
// Layout: a zeroed 24-byte header, then each string as a length byte followed by its text, then 8
// zero bytes; the header holds the next pointer, and offset 20 holds last_index. For example,
// {"A", "BB"} gives 1 'A' 2 'B' 'B' after the header.
Block make_block(const std::vector<std::string>& strings, int32_t last_index) {
    Block b;
    b.bytes.assign(24, 0);
    for (const auto& s : strings) {
        b.bytes.push_back(static_cast<uint8_t>(s.size()));
        b.bytes.insert(b.bytes.end(), s.begin(), s.end());
    }
    b.bytes.resize(b.bytes.size() + 8, 0);
    // last_index is the list-wide index of the block's last string: the first block holds indexes
    // 0 to 4, so 4; the second holds 5 to 7, so 7.
    std::memcpy(b.bytes.data() + 20, &last_index, 4);
    return b;
}

TEST(NameList, StringsAcrossBlocks) {
    Block first = make_block({"A", "BB", "", "DDDD", "E"}, 4);
    Block second = make_block({"F", "GG", "HHH"}, 7);
    first.get()->next = second.get();
    second.get()->next = nullptr;

    struct Case {
        int32_t k;
        int32_t result;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 0, "A"}, {2, 0, ""}, {3, 0, "DDDD"}, {4, 0, "E"}, {5, 0, "F"}, {7, 0, "HHH"}, {8, 1, ""}, {-1, 1, ""},
    };
    for (const auto& c : cases) {
        const char* text = nullptr;
        // length starts at -1, so a call that never sets it is visible in a failed comparison.
        int32_t length = -1;
        EXPECT_EQ(strlistget(first.get(), c.k, &text, &length), c.result) << c.k;
        if (c.result == 0) {
            EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), c.text) << c.k;
        }
    }
}

}  // namespace
}  // namespace qor::front
