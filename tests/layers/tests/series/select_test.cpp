#include "interval/detail.h"
#include "series/select_internal.h"
