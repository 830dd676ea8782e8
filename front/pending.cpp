// NOT BUILT YET: the BY-group reader. Until it lands, a step reads no
// group.
#include "front/steps.h"

namespace qor::front {

void procgroup(RunState&, const ProcVariant&) {}
void procseason(RunState&) {}

}  // namespace qor::front
