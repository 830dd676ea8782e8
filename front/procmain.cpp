#include "front/variant.h"
#include "host/services.h"

namespace qor::front {

[[noreturn]] void procmain(const ProcVariant&) { host::step_exit(0, 0); }

}  // namespace qor::front
