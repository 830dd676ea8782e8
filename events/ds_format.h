// The definitions data set's row record: one field per column, every value
// passes through it in both directions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events/store.h"
#include "host/fields.h"

namespace qor::events {

inline constexpr int32_t kDsTextWidth = 32;

// The row record. The data-set services move only the text bytes (at the
// column's width) and the numbers; the lengths are the program's.
struct EventDataRow {
    TsName name;
    TsName locale;
    TsLabel label;
    TsName cls;
    TsName keyname;
    double start_date;
    double end_date;
    TsName date_interval;
    double start_dt;
    double end_dt;
    TsName dt_interval;
    double start_obs;
    double end_obs;
    double obs_interval;
    TsName type;
    double value;
    TsName pulse;
    double shift;
    double dur_before;
    double dur_after;
    TsName slope_before;
    TsName slope_after;
    double tcparm;
    TsName rule;
    TsName period;
};

}  // namespace qor::events
