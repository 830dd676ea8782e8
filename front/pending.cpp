// NOT BUILT YET: the option driver, the input set-up and the BY-group
// reader. Until they land, a step reads no options, binds no input and
// reads no group: the handler runs its whole order and writes nothing.
#include "front/steps.h"

namespace qor::front {

void procopts(RunState&, const ProcVariant&) {}
void procinput(RunState&, const ProcVariant&) {}
void procgroup(RunState&, const ProcVariant&) {}
void procseason(RunState&) {}

}  // namespace qor::front
