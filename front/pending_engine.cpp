// NOT BUILT YET: stand-in for the custom-interval indexer; it reports a
// failure, so a custom interval's axis is refused (no custom interval can
// be named before the custom-interval unit lands).
#include "front/pending_engine.h"

namespace qor {

int32_t zintcus_idx64(front::SeriesAxis*, const char*, int64_t, int64_t*, int64_t*, int32_t*, int32_t*, int32_t*,
                      int64_t*, int64_t*, double*, double*) {
    return -1;
}

}  // namespace qor
