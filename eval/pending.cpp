// STAND-IN: the evaluation of a definition, until it is built (see
// eval/pending.h).
#include "eval/pending.h"

#include <cstring>

namespace qor::eval {

int32_t evaluate_pending(events::EventRepository*, events::EventDef*, SeriesAxis* axis, double** series,
                         MemPool* pool) {
    if (axis == nullptr || axis->points <= 0) return 10;
    if (pool == nullptr || series == nullptr) return 1;
    if (*series == nullptr) *series = static_cast<double*>(pool_alloc(pool, axis->points * 8, kAllocRecord));
    if (*series == nullptr) return 1;
    std::memset(*series, 0, static_cast<std::size_t>(axis->points) * 8);
    return 0;
}

}  // namespace qor::eval
