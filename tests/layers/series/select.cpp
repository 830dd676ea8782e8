// A path through ".." lands in the layer it names, not the one it begins with.
#include "series/../front/options.h"
#include "series/./select_internal.h"
