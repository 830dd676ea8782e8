#include "interval/custom_internal.h"
