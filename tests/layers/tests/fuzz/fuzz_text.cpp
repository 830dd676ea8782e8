#include "kernel/parser/engine.h"
#include "eval/shapes.h"
