// An include only a build that defines NDEBUG reads, as the release build
// does.
#ifdef NDEBUG
#include "eval/shapes.h"
#endif
