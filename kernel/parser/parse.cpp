// The statement parser's services: the parse run, the parser routines the
// grammar block's handles wrap, list growth for the custom-action callback
// and the parser's result object.
#include <cstring>

#include "kernel/parser/engine.h"
#include "kernel/parser/hooks.h"
#include "kernel/parser/lists.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace {

int64_t svc_parser_routine_a(void* a, void* b, void* c, void* d) { return parser::routine_next_token(a, b, c, d); }

int64_t svc_parser_routine_b(void* a, void* b, void* c, void* d) { return parser::routine_action(a, b, c, d); }

int32_t svc_parse_list_add(void* slot, int32_t item_size) {
    return parser::list_add(static_cast<OptionSlot*>(slot), item_size);
}

void* svc_parse_results_new() { return parser::parser_alloc(64); }

int32_t svc_parse_run(void* grammar, void* results, int32_t mode, int32_t, int32_t, int32_t) {
    auto* pr = static_cast<ParseResults*>(results);
    if (pr == nullptr) return -1;
    StepState* step = session().step();
    const std::string text = step != nullptr ? step->text : std::string();
    return parser::parse_statements(static_cast<GrammarBlock*>(grammar), pr, mode, text);
}

}  // namespace

void install_parser_services(Session& s) {
    s.provide<svc::host_parser_routine_a>(&svc_parser_routine_a);
    s.provide<svc::host_parser_routine_b>(&svc_parser_routine_b);
    s.provide<svc::host_parse_list_add>(&svc_parse_list_add);
    s.provide<svc::host_parse_results_new>(&svc_parse_results_new);
    s.provide<svc::host_parse_run>(&svc_parse_run);
}

}  // namespace qor::kernel
