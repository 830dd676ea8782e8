// The statement parser's services. The table-driven parser is not built
// yet: a parse run leaves no statement nodes.
#include "kernel/session.h"

namespace qor::kernel {

namespace {

int64_t svc_parser_routine(void*, void*, void*, void*) { return 0; }

int32_t svc_parse_list_add(void*, int32_t) { return -2; }

int32_t svc_parse_run(void*, void*, int32_t, int32_t, int32_t, int32_t) { return 0; }

}  // namespace

void install_parser_services(Session& s) {
    s.provide<svc::host_parser_routine_a>(&svc_parser_routine);
    s.provide<svc::host_parser_routine_b>(&svc_parser_routine);
    s.provide<svc::host_parse_list_add>(&svc_parse_list_add);
    s.provide<svc::host_parse_run>(&svc_parse_run);
}

}  // namespace qor::kernel
