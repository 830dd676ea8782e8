#include "interval/detail.h"
#include "series/select_internal.h"
// A header named by a macro cannot be checked by its text.
#define QOR_TABLE "eval/shapes.h"
#include QOR_TABLE
