// The build adds front as -iprefix ./ -iwithprefix front.
#include "parse.h"
