// The checked conversions of doubles to integers live in host/convert.h;
// the front end names them in its own namespace.
#pragma once

#include "host/convert.h"

namespace qor::front {

using qor::trunc_i32;
using qor::trunc_i64;

}  // namespace qor::front
