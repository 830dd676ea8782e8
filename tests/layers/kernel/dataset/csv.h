#pragma once
#include "kernel/session.h"
#include "kernel/parser/engine.h"
