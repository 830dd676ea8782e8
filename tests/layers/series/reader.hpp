#pragma once
#  include "eval/shapes.h"
