// Stand-ins for the custom-interval and interval-format units until they are
// built: no name is a custom interval, and no format is known.
#include <cstring>

#include "interval/custom.h"
#include "interval/detail.h"

namespace qor {

int32_t zintcus_isname(const char*, int32_t) { return 0; }

int32_t zintcus_load(IntervalSpec*, CustomIntervalTable** table) {
    if (table != nullptr) *table = nullptr;
    return 0;
}

int32_t zintcus_release(CustomIntervalTable*) { return 0; }

double zintcus_ck(IntervalSpec*, double, double) { return intv::missing(); }

double zintcus_nx_begin(IntervalSpec*, double, double) { return intv::missing(); }

void zintfmt(const IntervalDesc*, char*, int16_t* length, int16_t* width, int16_t* short_width) {
    if (length != nullptr) *length = 0;
    if (width != nullptr) *width = 0;
    if (short_width != nullptr) *short_width = 0;
}

int32_t zintfmtcat_state(const char*, int32_t) { return 0; }

}  // namespace qor
