// Headers reached through symbolic links: one in this folder that leads to
// eval, one in a folder of front that leads to the host, one in a folder of
// the host that leads to eval.
#include "series/shapes_link.h"
#include "front/base_link.h"
#include "host/evaldir/shapes.h"
