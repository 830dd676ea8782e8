// The build adds front as --include-directory=front.
#include "parse.h"
