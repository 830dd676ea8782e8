#include "kernel/session.h"
