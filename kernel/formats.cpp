// Rendering values with a format identifier. The format registry is not
// built yet: values are shown as numbers.
#include "kernel/log.h"

namespace qor::kernel {

std::string render_formatted(int64_t, double value) { return number_text(value); }

}  // namespace qor::kernel
