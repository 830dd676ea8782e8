#include "host/base.h"
