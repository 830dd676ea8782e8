// NOT BUILT YET: the dummy and periods writers. Each stand-in writes
// nothing. Until the dummy writer lands, the word AXIS in the DEBUG setting
// makes its stand-in log the time axis of every BY group it receives.
#include <algorithm>
#include <cstring>
#include <string>

#include "eval/writers.h"
#include "host/calls.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::eval {

namespace {

bool axis_trace() {
    char work[256];
    const char* text = host::host_opt_get("DEBUG", work);
    if (text == nullptr) return false;
    std::string upper(text);
    host::upcase(upper.data(), static_cast<int64_t>(upper.size()));
    return upper.find("AXIS") != std::string::npos;
}

// A time value shown with the axis's ID format.
std::string shown(double value, double format_id) {
    char buffer[256];
    std::memset(buffer, ' ', sizeof buffer);
    host::host_fmt_put(value, 0, static_cast<int32_t>(format_id), buffer);
    std::string text(buffer, static_cast<std::size_t>(strtrimlen(buffer, sizeof buffer)));
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

}  // namespace

void zevtds_dummy_write(events::EventRepository*, SeriesAxis axis, const TimeIdBlock*, const ZTSInput* reader) {
    if (axis.points <= 0 || axis.values == nullptr || !axis_trace()) return;
    const std::string first = shown(axis.values[0], axis.id_format);
    const std::string last = shown(axis.values[axis.points - 1], axis.id_format);
    host::log_printf("AXIS: %ld points from %s to %s (%i rows)%n", static_cast<int64_t>(axis.points), first.c_str(),
                     last.c_str(), reader->rows);
}

void zevtds_kalmark_periods_write(events::EventRepository*, SeriesAxis, const TimeIdBlock*) {}

}  // namespace qor::eval
