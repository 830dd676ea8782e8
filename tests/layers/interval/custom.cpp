#include "interval/custom_internal.h"
#include "interval/detail.h"
