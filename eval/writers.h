// The dummy and periods writers: they evaluate the step's definitions on
// the time axis of every BY group and write the results.
//
// STAND-IN: evaluation comes after the event definitions. The stand-in
// bodies are in eval/pending.cpp and write nothing.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/host.h"
#include "interval/axis.h"
#include "series/reader.h"

namespace qor::eval {

// Writes the dummy variables of the store's definitions over one group's
// axis.
void zevtds_dummy_write(events::EventRepository* repository, SeriesAxis axis, const TimeIdBlock* time_id,
                        const ZTSInput* reader_copy);
// Writes the KALMARK periods data set of one group's axis.
void zevtds_kalmark_periods_write(events::EventRepository* repository, SeriesAxis axis,
                                  const TimeIdBlock* time_id);

}  // namespace qor::eval
