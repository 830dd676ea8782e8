#include "kernel/dataset/csv.h"
#include "kernel/session.h"
