// Reaches a higher layer through a header of a hidden folder.
#include ".impl/extra.h"
