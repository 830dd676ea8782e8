/*
 * Sets up and runs the kernel's statement parser for one step. procparseinit allocates the step's
 * ParseResults, registers it as the step's parse results, runs the kernel's step set-up services
 * and turns the DEBUG setting into the SYN and SEM trace flags. procsetcb and procparse read those
 * results back through host::parse_results(), so procparseinit must run first. procgrammar builds
 * the grammar block that procparse then uses: procparse binds the two forwarding routines into the
 * block's handles, creates the parser object if needed and starts the parser.
 */
#include "front/parse.h"

#include <cstring>

#include "events/parse_callback.h"
#include "front/entry.h"
#include "host/calls.h"
#include "host/messages.h"
#include "host/return_codes.h"
#include "host/text.h"

namespace qor::front {

namespace {

// Largest DEBUG text copied onto the stack: a setting of 200 bytes uses the local buffer, while
// one of 201 bytes takes a step allocation.
constexpr int32_t kDebugBuffer = 200;

// Forwarding routines the kernel's parser calls through its handles: each
// passes its arguments unchanged to its kernel service.
int64_t forward_routine_a(void* a, void* b, void* c, void* d) { return host::host_parser_routine_a(a, b, c, d); }
int64_t forward_routine_b(void* a, void* b, void* c, void* d) { return host::host_parser_routine_b(a, b, c, d); }

// Reports the size the allocator says failed, or the requested size when it reports zero, then
// ends the step with kRcShortage.
[[noreturn]] void end_for_shortage(int64_t requested) {
    const int64_t failed = host::host_mem_failed_bytes();
    host::host_mem_report_shortage(failed != 0 ? failed : requested);
    host::step_exit(host::kRcShortage, 0);
}

// SYN and SEM anywhere in the DEBUG setting, case ignored.
void read_trace_setting(ParseResults* pr) {
    char work[256];
    const char* text = host::host_opt_get("DEBUG", work);
    if (text == nullptr) return;
    const std::size_t measured = std::strlen(text);
    // Clamps the measured length so it fits the int32 lengths the text helpers take.
    const int32_t length = measured > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(measured);
    // An all-blank setting leaves both trace flags unchanged.
    if (strtrimlen(text, static_cast<uint64_t>(length)) == 0) return;

    char local[kDebugBuffer];
    char* copy = local;
    if (length > kDebugBuffer) {
        copy = static_cast<char*>(host::step_alloc(length, kAllocStep));
        if (copy == nullptr) end_for_shortage(length);
    }
    std::memcpy(copy, text, static_cast<std::size_t>(length));
    // Uppercasing a private copy makes the search ignore case without changing the option text.
    host::upcase(copy, length);
    if (strfind(copy, length, "SYN", -1) >= 0) pr->trace_syn = 1;
    if (strfind(copy, length, "SEM", -1) >= 0) pr->trace_sem = 1;
    // Only a copy taken from the step allocator is freed.
    if (copy != local) host::step_free(copy, 0, 4);
}

// Wraps each routine once: a handle that is already set is kept, and on a failed wrap the handle
// stays null and false is returned.
bool bind(void* routine, void*& handle) {
    if (handle != nullptr) return true;
    void* h = nullptr;
    if (host::host_callback_wrap(routine, &h, host::binding_context(), g_module_handle) != 0) return false;
    handle = h;
    return true;
}

}  // namespace

void procparseinit() {
    // The kernel leaves this allocation unchecked on its side; a step
    // without parse results cannot go on, so a failure ends it with host::kRcShortage.
    auto* pr = static_cast<ParseResults*>(host::step_alloc(sizeof(ParseResults), kAllocStep));
    if (pr == nullptr) end_for_shortage(static_cast<int64_t>(sizeof(ParseResults)));
    host::set_parse_results(pr);

    void* ctx = host::context();
    host::host_step_attach(ctx, host::parse_chain_record());
    host::host_step_info(ctx, pr->info);
    pr->value_a = host::host_step_value_a(0);
    pr->value_b = host::host_step_value_b(0);
    pr->value_c = host::host_step_value_c(0);
    host::host_step_setting(0, -2);

    read_trace_setting(pr);
}

void procsetcb() { host::parse_results()->callback = &events::zevt_parse_callback; }

GrammarBlock* procgrammar(const grammar::GrammarTables* tables) {
    auto* block = static_cast<GrammarBlock*>(host::step_alloc(sizeof(GrammarBlock), kAllocBuffer));
    if (block == nullptr) host::step_exit(host::kRcShortage, 0);
    // Without tables the block carries only the parser's constants.
    *block = grammar::grammar_block(tables != nullptr ? *tables : grammar::GrammarTables{});
    return block;
}

void procparse(GrammarBlock* block, int32_t) {
    ParseResults* pr = host::parse_results();
    // Because of short-circuiting, routine_b is not bound when binding routine_a fails.
    if (!bind(reinterpret_cast<void*>(&forward_routine_a), block->routine_a) ||
        !bind(reinterpret_cast<void*>(&forward_routine_b), block->routine_b)) {
        host::msg<msgid::kParserRoutinesUnbound>();
        host::step_exit(host::kRcNoBinding, 0);
    }
    // An existing parser object on the block is reused.
    if (block->parser_object == nullptr) block->parser_object = host::host_parse_results_new();
    // SYN adds 2 and SEM adds 1, so both flags give mode 3, SYN alone 2, SEM alone 1 and neither
    // 0.
    const int32_t mode = 2 * (pr->trace_syn != 0) + (pr->trace_sem != 0);
    host::host_parse_run(block, pr, mode, 0, 0, 0);
}

}  // namespace qor::front
