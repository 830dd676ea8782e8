#include "kernel/dataset/csv.h"
#include "kernel/session.h"
// Found beside this file first: kernel/dataset/csv.h.
#include "dataset/csv.h"
