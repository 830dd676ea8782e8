// Beside an empty layers-fixture.txt, which makes no fixture tree outside
// tests/layers/: this folder is read as any other.
#include "front/options.h"
