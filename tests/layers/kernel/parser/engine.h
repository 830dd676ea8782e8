#pragma once
#include "kernel/dataset/csv.h"
#include "interval/detail.h"
