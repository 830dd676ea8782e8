#include "series/reader.hpp"
#include "../../outside.h"
