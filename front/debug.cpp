#include "front/debug.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/calls.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::front {

namespace {

// A time value shown with the axis's ID format.
std::string shown(double value, double format_id) {
    char buffer[256];
    std::memset(buffer, ' ', sizeof buffer);
    host::host_fmt_put(value, 0, static_cast<int32_t>(format_id), buffer);
    std::string text(buffer, static_cast<std::size_t>(strtrimlen(buffer, sizeof buffer)));
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

}  // namespace

bool debug_word(const char* word) {
    char work[256];
    const char* text = host::host_opt_get("DEBUG", work);
    if (text == nullptr) return false;
    std::string upper(text);
    host::upcase(upper.data(), static_cast<int64_t>(upper.size()));
    return upper.find(word) != std::string::npos;
}

void trace_axis(const SeriesAxis& axis, const ZTSInput& reader) {
    if (axis.points <= 0 || axis.values == nullptr) return;
    const std::string first = shown(axis.values[0], axis.id_format);
    const std::string last = shown(axis.values[axis.points - 1], axis.id_format);
    host::log_printf("AXIS: %ld points from %s to %s (%i rows)%n", static_cast<int64_t>(axis.points), first.c_str(),
                     last.c_str(), reader.rows);
}

}  // namespace qor::front
