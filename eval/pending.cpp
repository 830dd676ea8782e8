// STAND-IN: the dummy and periods writers, until evaluation is built. Each
// writes nothing; the definitions data sets' stand-in says so in the log.
#include "eval/writers.h"

namespace qor::eval {

void zevtds_dummy_write(events::EventRepository*, SeriesAxis, const TimeIdBlock*, const ZTSInput*) {}

void zevtds_kalmark_periods_write(events::EventRepository*, SeriesAxis, const TimeIdBlock*) {}

}  // namespace qor::eval
