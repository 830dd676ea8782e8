// NOT BUILT YET: the series reader. Until it lands the interval
// specification carries the reader's interval descriptor and nothing else.
#include <cstring>

#include "series/reader.h"

namespace qor::series {

front::PendingIntervalSpec ZTSInIntervalSpec(const ZTSInput* reader) {
    front::PendingIntervalSpec spec{};
    if (reader != nullptr) std::memcpy(&spec.desc, &reader->time_id.interval, sizeof spec.desc);
    return spec;
}

}  // namespace qor::series
