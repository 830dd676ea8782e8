// A header in a hidden folder, read like any other.
#pragma once
#include "front/options.h"
