#include "events/build.h"

#include <cstring>

#include "events/codes.h"
#include "events/services.h"
#include "host/convert.h"
#include "interval/interval.h"

namespace qor::events {

namespace {

template <typename T>
T* array_from(MemPool* pool, int64_t count) {
    auto* block = static_cast<T*>(pool_alloc(pool, count * static_cast<int64_t>(sizeof(T)), kAllocRecord));
    require(block);
    return block;
}

IntervalDesc base_interval(double kind) {
    IntervalDesc desc{};
    zintbase(static_cast<uint32_t>(trunc_i32(kind)), &desc);
    return desc;
}

}  // namespace

int32_t zevt_create_simple(EventRepository* repository, MemPool* pool, const char* name, const double* values,
                           int64_t count, int32_t kind, const EventKeyItem* item) {
    if (repository == nullptr) {
        repository = zevt_repo_new_linked(pool);
        pool = repository->pool;
    } else {
        zevt_pool_get(&pool, repository);
    }
    int32_t status = 0;
    EventDef* def = zevt_create(repository, pool, name, kClassSimple, &status);
    if (def == nullptr) return status;
    if (count > 0) {
        def->value_count = static_cast<int32_t>(count);
        def->values = array_from<double>(pool, count);
        def->type_words = array_from<double>(pool, count);
        def->group_sizes = array_from<int32_t>(pool, 1);
        def->timing_pool = pool;
        for (int64_t i = 0; i < count; ++i) {
            def->values[i] = values[i];
            def->type_words[i] = kind * kTypeWordScale;
        }
        def->group_count = 1;
        def->group_sizes[0] = static_cast<int32_t>(count);
    }
    if (item != nullptr && item->name[0] != ' ' && item->name[0] != '.') {
        def->keys = array_from<EventKeyItem>(pool, 1);
        def->key_codes = array_from<int32_t>(pool, 1);
        def->key_pool = pool;
        def->key_count = 1;
        def->keys[0] = *item;
        host::upcase(def->keys[0].name, def->keys[0].length);
        EventRepository* resolving = repository->kind == kRepoKindKalmark ? repository : repository->linked;
        def->key_codes[0] = zevt_name_code(&def->keys[0], resolving);
    }
    return kStoreOk;
}

int32_t zevt_setopt(EventRepository* repository, const char* name, int32_t code, double value) {
    int32_t status = 0;
    int32_t n = 0;
    EventDef* def = zevt_find_nth(repository, name, &n, &status);
    if (def == nullptr) return status;
    EventGivenOptions& g = def->given;
    switch (code) {
        case kOptValue: g.value_given = 1; g.value = value; break;
        case kOptTcparm: g.tcparm_given = 1; g.tcparm = value; break;
        case kOptPulse: g.pulse_given = 1; g.pulse = base_interval(value); break;
        case kOptBefore: g.duration_given = 1; g.before_given = 1; g.before = trunc_i32(value); break;
        case kOptAfter: g.duration_given = 1; g.after_given = 1; g.after = trunc_i32(value); break;
        case kOptType: g.type_given = 1; g.type = trunc_i32(value); break;
        case kOptBeforeSlope: g.slope_given = 1; g.before_slope_given = 1; g.before_slope = trunc_i32(value); break;
        case kOptAfterSlope: g.slope_given = 1; g.after_slope_given = 1; g.after_slope = trunc_i32(value); break;
        case kOptLabel: g.label_given = 1; break;
        case kOptPeriod: g.period_given = 1; g.period = base_interval(value); break;
        case kOptRule: g.rule_given = 1; g.rule = trunc_i32(value); break;
        case kOptShift: g.shift_given = 1; g.shift = trunc_i32(value); break;
        default: break;
    }
    return kStoreOk;
}

}  // namespace qor::events
