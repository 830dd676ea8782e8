// A fake kernel for the option driver, the input set-up and the group
// reader: variables with descriptors, the data-set attributes, the
// procedure statement's node and a run state, with the kernel's session
// (memory, messages, step exit) underneath.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "front/run_state.h"
#include "front/steps.h"
#include "host/calls.h"
#include "host/grammar_names.h"
#include "interval/interval.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::front::testing {

using testsupport::exit_code;

// The values host_var_info turns into a descriptor. The descriptor points straight at these
// strings' buffers, so a FakeVar should stay unchanged while the module holds its descriptor.
struct FakeVar {
    std::string name;
    std::string label;
    std::string format;        // format name; empty: none
    int32_t format_id = 0;
};

// The test sets the upper fields before a run. The service lambdas fill the fields below "What the
// module did" as the module calls them.
struct FakeKernel {
    std::map<int32_t, FakeVar> vars;
    // host_fmt_name returns nullptr for any identifier not in this map.
    std::map<int32_t, std::string> format_names;  // host_fmt_name by identifier
    // Every host_var_resolve_formats call returns this value unchanged.
    int32_t resolve_result = 0;
    int32_t lookup_id = 0;  // identifier host_fmt_lookup gives; 0: the format is unknown
    // Attribute values by code: 2, 3 (64-bit counts), 17, 35 (32-bit).
    std::map<int32_t, int64_t> attrs;
    // host_mem_available reports this amount; the default 1 << 30 is 1073741824.
    int32_t available = 1 << 30;

    // What the module did.
    std::vector<int32_t> attr_codes;
    // Holds the three slot pointers of the latest host_ds_set_by call; each call replaces them.
    std::vector<void*> set_by_args;
    int32_t resolve_calls = 0;
    std::vector<std::pair<int32_t, void*>> bindings;  // variable number, buffer
    // Stays -1 until host_ds_cursor_open runs, then holds the variable count it was given.
    int32_t cursor_vars = -1;
    // Counts host_ds_cursor_ready calls.
    int32_t cursor_ready = 0;
    std::vector<std::pair<int64_t, int64_t>> pools;   // (hint, block) of host_pool_new

    // Descriptors handed out (kept alive).
    std::deque<HostVarDesc> descs;
    // Handed out, still zeroed, with a -1 result for any variable number missing from vars.
    HostVarDesc unknown{};
};

// The lambdas become plain function pointers through unary +, so they cannot capture. They reach
// the fake through this global, which means only the kernel installed last is live.
inline FakeKernel* g_kernel = nullptr;

// Points g_kernel at k and registers one lambda per service on the session. Call it before the
// module under test uses any of these services.
inline void install_fake_kernel(kernel::Session& s, FakeKernel& k) {
    g_kernel = &k;
    // Every code is recorded. Codes 2 and 3 get 8 bytes, and 17, 35 and 23 get the value cut to 32
    // bits (attrs[17] = 5 writes int32 5). An absent code reads as 0. Codes 11, 12 and 81 get
    // fixed text, other codes write nothing, and all codes return 0.
    s.provide<svc::host_ds_attr>(+[](void*, int32_t code, void* out) -> int32_t {
        g_kernel->attr_codes.push_back(code);
        auto it = g_kernel->attrs.find(code);
        const int64_t v = it != g_kernel->attrs.end() ? it->second : 0;
        if (code == 2 || code == 3) std::memcpy(out, &v, 8);
        else if (code == 17 || code == 35 || code == 23) {
            const auto w = static_cast<int32_t>(v);
            std::memcpy(out, &w, 4);
        } else if (code == 11) {
            std::memcpy(out, "WORK    ", 8);
        } else if (code == 12) {
            TsName n{};
            series::set_text(n, "SALES", 5);
            std::memcpy(out, &n, sizeof n);
        } else if (code == 81) {
            const char text[] = "WORK.SALES";
            const int16_t len = 10;
            // Counted text: a 2-byte length of 10 followed by the 10 characters, with no
            // terminator.
            std::memcpy(out, &len, 2);
            std::memcpy(static_cast<char*>(out) + 2, text, 10);
        }
        return 0;
    });
    s.provide<svc::host_ds_set_by>(+[](void*, int32_t, void* var_slot, int32_t, void* by_slot, void* id_slot) -> int32_t {
        g_kernel->set_by_args = {var_slot, by_slot, id_slot};
        return 0;
    });
    s.provide<svc::host_var_info>(+[](void*, int32_t number, HostVarDesc** out) -> int32_t {
        auto it = g_kernel->vars.find(number);
        if (it == g_kernel->vars.end()) {
            *out = &g_kernel->unknown;
            return -1;
        }
        // Each call appends a new descriptor, so two calls for one number give two distinct
        // pointers. The deque keeps earlier ones at their addresses.
        HostVarDesc& d = g_kernel->descs.emplace_back();
        // Zeroed first so every field not set below reads as zero.
        std::memset(&d, 0, sizeof d);
        const FakeVar& v = it->second;
        d.name = v.name.data();
        d.name_length = static_cast<int16_t>(v.name.size());
        d.label = v.label.data();
        d.label_length = static_cast<int16_t>(v.label.size());
        d.format_name = v.format.data();
        d.format_name_length = static_cast<int16_t>(v.format.size());
        d.format_id = v.format_id;
        // Every known variable is reported as numeric with length 8, whatever its format.
        d.type = kVarNumeric;
        d.length = 8;
        *out = &d;
        return 0;
    });
    s.provide<svc::host_var_resolve_formats>(+[](void*, void*, int32_t, const int32_t*, int32_t) -> int32_t {
        ++g_kernel->resolve_calls;
        return g_kernel->resolve_result;
    });
    s.provide<svc::host_fmt_lookup>(
        +[](void*, const char*, int32_t, int32_t, const HostFormatRecord**, int32_t* id) -> int32_t {
            // A lookup_id of 0 makes every lookup fail with -1 and leaves *id untouched.
            if (g_kernel->lookup_id == 0) return -1;
            *id = g_kernel->lookup_id;
            return 0;
        });
    s.provide<svc::host_fmt_name>(+[](void*, int32_t id) -> const char* {
        auto it = g_kernel->format_names.find(id);
        return it != g_kernel->format_names.end() ? it->second.c_str() : nullptr;
    });
    s.provide<svc::host_ds_read_prepare>(+[](void*) -> int32_t { return 0; });
    s.provide<svc::host_ds_cursor_open>(+[](void*, int32_t n, void** cursor) -> int32_t {
        g_kernel->cursor_vars = n;
        // A function-local static gives the cursor a stable, non-null address; nothing here reads
        // through it.
        static int dummy_cursor;
        *cursor = &dummy_cursor;
        return 0;
    });
    s.provide<svc::host_ds_bind_var>(
        +[](void*, int32_t var, int32_t, void* buffer, int32_t, int32_t, int32_t, int32_t) -> int32_t {
            g_kernel->bindings.emplace_back(var, buffer);
            return 0;
        });
    s.provide<svc::host_ds_cursor_ready>(+[](void*) -> int32_t {
        ++g_kernel->cursor_ready;
        return 0;
    });
    s.provide<svc::host_mem_available>(+[]() -> int32_t { return g_kernel->available; });
}

// A procedure statement's node with its option slots.
struct Statement {
    // node.slots points into this object's own slots array, which is why copying is deleted: a
    // copy's node would point at the original's slots.
    StatementNode node{};
    OptionSlot slots[grammar::proc_slot::kLast + 1]{};
    // Deques keep the addresses of stored entries stable as more are added, and slots hold
    // pointers into them.
    std::deque<std::vector<int32_t>> lists;
    std::deque<IntervalDesc> intervals;
    std::deque<SlotFormat> formats;

    Statement() { node.slots = slots; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Clears the node and all slots and reattaches node.slots. Stored lists, intervals and formats
    // are kept, so old pointers into them stay valid.
    void reset() {
        node = StatementNode{};
        node.slots = slots;
        for (OptionSlot& s : slots) s = OptionSlot{};
    }

    void number(int s, double v) {
        slots[s].present = 1;
        slots[s].number = v;
    }
    void letter(int s, char c) {
        slots[s].present = 1;
        slots[s].letter = c;
    }
    void list(int s, std::vector<int32_t> numbers) {
        lists.push_back(std::move(numbers));
        slots[s].present = 1;
        // Count and items come from the stored copy, because the argument has been moved from.
        slots[s].count = static_cast<int32_t>(lists.back().size());
        slots[s].items = lists.back().data();
    }
    void interval(const char* name) {
        IntervalDesc& d = intervals.emplace_back();
        // On a parse failure the ASSERT returns from this function only, so the interval slot is
        // left unset.
        ASSERT_EQ(zintparse(name, -1, &d), 0) << name;
        slots[grammar::proc_slot::kInterval].present = 1;
        slots[grammar::proc_slot::kInterval].pointer = &d;
    }
    void format(int16_t width, int32_t id) {
        formats.push_back(SlotFormat{width, 0, id});
        slots[grammar::proc_slot::kFormat].present = 1;
        slots[grammar::proc_slot::kFormat].items = &formats.back();
    }
    void data(void* handle) {
        slots[grammar::proc_slot::kData].present = 1;
        slots[grammar::proc_slot::kData].pointer = handle;
    }
    void flag(int bit) { set_node_flag(&node, bit); }
};

inline constexpr ProcVariant kKalmarks{Procedure::Kalmarks, 1023, 1023, nullptr};
inline constexpr ProcVariant kVeldranix{Procedure::Veldranix, 779, 743, nullptr};

// Each test gets a fresh session, fake kernel, statement and zeroed run state, wired together
// before the test body runs.
class FrontTest : public ::testing::Test {
protected:
    FrontTest() : state_storage(new RunState) {
        // A null stream keeps log output quiet while messages are still recorded for messages()
        // and find().
        session.log().set_stream(nullptr);
        session.host()->step_alloc = session.memory().new_pool(true);
        // RunState is zeroed with memset after construction, so tests start from all-zero fields.
        std::memset(static_cast<void*>(state_storage.get()), 0, sizeof(RunState));
        std::memset(&results, 0, sizeof results);
        // Makes the parse results lead to this fixture's statement node, which is what the module
        // reads its options from.
        results.first = &stmt.node;
        host::set_parse_results(&results);
        install_fake_kernel(session, kernel);
    }

    RunState& state() { return *state_storage; }
    ZTSInput& reader() { return state_storage->reader; }

    int32_t opts(const ProcVariant& v = kKalmarks) {
        // Runs procopts and returns the code it exits with, through exit_code; the variant
        // defaults to kKalmarks.
        return exit_code([&] { procopts(state(), v); });
    }

    // (set, number) of every message the module issued (the kernel's own
    // set 9000, its shortage reports among them, left out).
    std::vector<std::pair<int32_t, int32_t>> messages() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& m : session.log().messages())
            if (m.set != 9000) out.emplace_back(m.set, m.number);
        return out;
    }
    // Unlike messages(), this also matches set 9000. It returns a pointer into the log's storage,
    // or nullptr when nothing matches.
    const kernel::IssuedMessage* find(int32_t set, int32_t number) {
        for (const auto& m : session.log().messages())
            if (m.set == set && m.number == number) return &m;
        return nullptr;
    }

    // Builds a string from a pointer and a length, for names that are counted rather than
    // terminated.
    static std::string text(const char* p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

    kernel::Session session;
    FakeKernel kernel;
    Statement stmt;
    ParseResults results;
    std::unique_ptr<RunState> state_storage;
    // Only its address is used, as the data set's handle.
    int data_set = 0;  // stands for the input data set's handle
};

using Messages = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace qor::front::testing
