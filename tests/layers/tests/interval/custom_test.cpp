#include "interval/detail.h"
#include "kernel/parser/engine.h"
