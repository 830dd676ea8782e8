// A comment between the # and the directive.
#/* read by the compiler */include "front/options.h"
