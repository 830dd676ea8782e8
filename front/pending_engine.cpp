// NOT BUILT YET: stand-ins for the custom-interval indexers; they report a
// failure, so a custom interval is neither indexed nor given an axis (no
// custom interval can be named before the custom-interval unit lands).
#include "front/pending_engine.h"

namespace qor {

int32_t zintcus_idx(front::SeriesAxis*, const char*, int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                    int32_t*, int32_t*, double*, double*) {
    return -1;
}

int32_t zintcus_idx64(front::SeriesAxis*, const char*, int64_t, int64_t*, int64_t*, int32_t*, int32_t*, int32_t*,
                      int64_t*, int64_t*, double*, double*) {
    return -1;
}

}  // namespace qor
