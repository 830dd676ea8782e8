// A #line directive names a file of front; the include after it is still
// this file's.
#line 1 "front/options.h"
#include "eval/shapes.h"
