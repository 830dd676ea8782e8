// Data-set, scratch-file and format services. Not built yet: their entries
// stay traps.
#include "kernel/session.h"

namespace qor::kernel {

void install_dataset_services(Session&) {}

}  // namespace qor::kernel
