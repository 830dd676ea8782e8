// An angle-bracket include of a project folder is read as a quoted one.
#include <vector>
#include <gtest/gtest.h>
#include <host/base.h>
#include <front/options.h>
#include "../host/base.h"
