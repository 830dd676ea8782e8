// Relative to this file, as the compiler reads it.
#include "../front/options.h"
#include "../eval/shapes.h"
#include "./shapes.h"
