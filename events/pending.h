// Operations of the definitions that are not built yet, as the store, the
// front end and the predefined definitions call them.
//
// STAND-IN: the definitions data sets (declared in events/ds_io.h). The
// stand-in bodies are in events/pending.cpp; each does the least its
// callers need (see there) and reports success.
#pragma once

#include <cstdint>

#include "events/ds_io.h"
#include "events/finalize.h"
#include "events/groups.h"
#include "events/members.h"
#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"
#include "series/reader.h"
#include "series/records.h"
