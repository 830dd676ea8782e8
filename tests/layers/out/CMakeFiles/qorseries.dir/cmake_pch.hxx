/* The stand-in of the precompiled header CMake makes for qorseries. */
#include "../../../front/parse.h"
