/*
 * Builds event definitions in a repository piece by piece. Creators make a definition of a class
 * and seed it with a first timing group, key or member. Later calls append keys, timing groups or
 * options to the definition that a name and an addressing mode select. Each definition records the
 * pool holding its keys and the pool holding its timing arrays, settled through zevt_pool_get, so
 * later appends grow the same blocks. Key names are upper-cased before their code is resolved,
 * against the repository itself when it is a KALMARK repository, else against its linked one.
 */
#include "events/build.h"

#include <cstring>

#include "events/codes.h"
#include "events/members.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/missing.h"
#include "host/text.h"
#include "interval/interval.h"

namespace qor::events {

namespace {

// Allocates count elements of T from the pool as one record block; require is applied to the
// result before it is returned, and the callers here use it with no null check of their own.
template <typename T>
T* array_from(MemPool* pool, int64_t count) {
    auto* block = static_cast<T*>(pool_alloc(pool, count * static_cast<int64_t>(sizeof(T)), kAllocRecord));
    require(block);
    return block;
}

// Turns an interval kind passed as a double into a descriptor: the kind's integer part is given to
// zintbase, so 5.0 and 5.9 both give kind 5.
IntervalDesc base_interval(double kind) {
    IntervalDesc desc{};
    zintbase(static_cast<uint32_t>(trunc_i32(kind)), &desc);
    return desc;
}

}  // namespace

int32_t zevt_create_simple(EventRepository* repository, MemPool* pool, const char* name, const double* values,
                           int64_t count, int32_t kind, const EventKeyItem* item) {
    // Without a repository, a new linked one is made and its pool replaces the caller's; otherwise
    // zevt_pool_get may replace the pool through its pointer, and its status is ignored here.
    if (repository == nullptr) {
        repository = zevt_repo_new_linked(pool);
        pool = repository->pool;
    } else {
        zevt_pool_get(&pool, repository);
    }
    int32_t status = 0;
    EventDef* def = zevt_create(repository, pool, name, kClassSimple, &status);
    // A failed creation returns zevt_create's status with nothing else set.
    if (def == nullptr) return status;
    // With a positive count, the definition gets exactly one timing group holding all the values;
    // a count of 0 or less leaves it with no values and no groups.
    if (count > 0) {
        def->value_count = static_cast<int32_t>(count);
        def->values = array_from<double>(pool, count);
        def->type_words = array_from<double>(pool, count);
        def->group_sizes = array_from<int32_t>(pool, 1);
        def->timing_pool = pool;
        for (int64_t i = 0; i < count; ++i) {
            def->values[i] = values[i];
            // Each value's type word is its kind scaled by kTypeWordScale, the same encoding
            // zevt_add_timing uses, so one kind covers the whole group.
            def->type_words[i] = kind * kTypeWordScale;
        }
        def->group_count = 1;
        def->group_sizes[0] = static_cast<int32_t>(count);
    }
    // A null item, or a name starting with a blank or '.', means no key; otherwise the stored copy
    // of the name is upper-cased in place before its code is looked up.
    if (item != nullptr && item->name[0] != ' ' && item->name[0] != '.') {
        def->keys = array_from<EventKeyItem>(pool, 1);
        def->key_codes = array_from<int32_t>(pool, 1);
        def->key_pool = pool;
        def->key_count = 1;
        def->keys[0] = *item;
        host::upcase(def->keys[0].name, def->keys[0].length);
        // The name resolves against the repository itself only when it is a KALMARK repository,
        // else against its linked repository, as resolving_of does below.
        EventRepository* resolving = repository->kind == kRepoKindKalmark ? repository : repository->linked;
        def->key_codes[0] = zevt_name_code(&def->keys[0], resolving);
    }
    return kStoreOk;
}

int32_t zevt_setopt(EventRepository* repository, const char* name, int32_t code, double value) {
    int32_t status = 0;
    int32_t n = 0;
    // An n of 0 asks zevt_find_nth for the last definition of the name; a missing repository or
    // definition returns the status it reports.
    EventDef* def = zevt_find_nth(repository, name, &n, &status);
    if (def == nullptr) return status;
    EventGivenOptions& g = def->given;
    // Each option sets its own given flag with its value. BEFORE and AFTER also raise the shared
    // duration flag, and the two slopes the shared slope flag, so either one alone marks durations
    // or slopes as given. PULSE and PERIOD values are interval kinds turned into descriptors.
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


namespace {

// The definition a building operation addresses: the last of the name in
// mode 2, else the first.
EventDef* addressed(EventRepository* repository, const char* name, int32_t mode, int32_t* status) {
    if (mode == kAddressLast) {
        int32_t n = 0;
        return zevt_find_nth(repository, name, &n, status);
    }
    return zevt_find(repository, name, status);
}

// The repository that key names resolve against: itself when it is a KALMARK repository, else its
// linked repository.
EventRepository* resolving_of(EventRepository* repository) {
    return repository->kind == kRepoKindKalmark ? repository : repository->linked;
}

// Grows a pool array from old_count to new_count elements; a failed request
// ends the step (return code max(rc, kRcShortage)).
template <typename T>
T* grow(MemPool* pool, T* block, int64_t old_count, int64_t new_count, int32_t rc = 0) {
    const auto size = static_cast<int64_t>(sizeof(T));
    void* grown = host::host_pool_realloc(pool, block, old_count * size, new_count * size, kReallocFlags);
    after_alloc(rc);
    return static_cast<T*>(grown);
}

// A row value counts as given unless it is a coded missing value.
bool given(double v) { return !is_coded_missing(v); }

int64_t imax64(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

namespace {

// Appends a key with its code to the definition the mode addresses; `row`
// (0 for none) is the data-set row the key was read from.
int32_t append_key(EventRepository* repository, const char* name, const EventKeyItem& upper, int32_t code,
                   int32_t mode, int64_t row) {
    // The keys, their codes and any rows grow by exactly one element per call, in the definition's
    // key pool after zevt_pool_get has settled it.
    int32_t status = 0;
    EventDef* def = addressed(repository, name, mode, &status);
    if (def == nullptr) return status;
    MemPool* pool = def->key_pool;
    status = zevt_pool_get(&pool, repository);
    if (status != kStoreOk) return status;
    const int64_t n = def->key_count;
    def->keys = grow(pool, def->keys, n, n + 1, kRcShortage);
    def->key_codes = grow(pool, def->key_codes, n, n + 1, kRcShortage);
    // Rows are kept only once some key carries one. The first key with a nonzero row allocates the
    // array for all n+1 keys and zeroes the earlier slots; after that, every key gets a slot, 0
    // when it has no row. For example, two keys added without rows, then one read from row 5, give
    // rows 0, 0, 5.
    if (row != 0 || def->key_rows != nullptr) {
        const bool fresh = def->key_rows == nullptr;
        def->key_rows = grow(pool, def->key_rows, fresh ? 0 : n, n + 1, kRcShortage);
        for (int64_t k = fresh ? 0 : n; k < n; ++k) def->key_rows[k] = 0;
        def->key_rows[n] = row;
    }
    // The key pool is stored back so that later appends grow the arrays in the pool they were last
    // grown in.
    def->key_pool = pool;
    def->keys[n] = upper;
    def->key_codes[n] = code;
    ++def->key_count;
    return kStoreOk;
}

}  // namespace

// The name is upper-cased on a copy, leaving the caller's item as it is; a name with no event code
// is refused before anything is appended.
int32_t zevt_add_key(EventRepository* repository, const char* name, const EventKeyItem* item, int32_t mode) {
    if (repository == nullptr) return kStoreNoRepository;
    EventKeyItem upper = *item;
    host::upcase(upper.name, upper.length);
    const int32_t code = zevt_name_code(&upper, resolving_of(repository));
    if (code == kCodeNone) return kKeyUnresolved;
    return append_key(repository, name, upper, code, mode, 0);
}

int32_t zevt_add_key_read(EventRepository* repository, const char* name, const EventKeyItem* item, int32_t mode,
                          int64_t row) {
    if (repository == nullptr) return kStoreNoRepository;
    EventKeyItem upper = *item;
    host::upcase(upper.name, upper.length);
    // Unlike zevt_add_key, this stores the code whatever it is, including an unresolved one.
    return append_key(repository, name, upper, zevt_name_code(&upper, resolving_of(repository)), mode, row);
}

int32_t zevt_add_timing(EventRepository* repository, MemPool*, const char* name, const double* values, int64_t count,
                        int32_t kind, int32_t mode) {
    if (count <= 0) return kStoreOk;
    int32_t status = 0;
    EventDef* def = addressed(repository, name, mode, &status);
    if (def == nullptr) return status;
    // The timing arrays use the definition's timing pool, settled by zevt_pool_get; the pool
    // argument is ignored.
    MemPool* pool = def->timing_pool;
    status = zevt_pool_get(&pool, repository);
    if (status != kStoreOk) return status;
    const int64_t n = def->value_count;
    const int64_t groups = def->group_count;
    // The arrays grow geometrically: a definition given row by row (one
    // group per row of a data set) costs time in proportion to its values.
    // A capacity counts only while the arrays are the blocks it was
    // recorded for; arrays set by any other operation hold their count.
    const bool grown = def->values == def->grown_values && def->type_words == def->grown_types &&
                       def->timing_pool == pool;
    const int64_t value_capacity = grown ? imax64(def->value_capacity, n) : n;
    const int64_t group_capacity = def->group_sizes == def->grown_groups && def->timing_pool == pool
                                       ? imax64(def->group_capacity, groups)
                                       : groups;
    // Capacity doubles when exceeded: with 4 values in a capacity of 4, adding 3 asks for max(7,
    // 8) = 8 slots, while adding 10 would ask for 14. Values and type words always share one
    // capacity.
    if (n + count > value_capacity) {
        const int64_t wanted = imax64(n + count, 2 * value_capacity);
        def->values = grow(pool, def->values, value_capacity, wanted, status);
        def->type_words = grow(pool, def->type_words, value_capacity, wanted, status);
        def->value_capacity = wanted;
    } else {
        def->value_capacity = value_capacity;
    }
    // Group sizes double the same way, one group per call; a capacity of 2 already holding 2
    // groups grows to 4.
    if (groups + 1 > group_capacity) {
        const int64_t wanted = imax64(groups + 1, 2 * group_capacity);
        def->group_sizes = grow(pool, def->group_sizes, group_capacity, wanted, status);
        def->group_capacity = wanted;
    } else {
        def->group_capacity = group_capacity;
    }
    // The current blocks and pool are recorded as the ones the capacities belong to, which the
    // check above compares against on the next call.
    def->grown_values = def->values;
    def->grown_types = def->type_words;
    def->grown_groups = def->group_sizes;
    def->timing_pool = pool;
    for (int64_t i = 0; i < count; ++i) {
        def->values[n + i] = values[i];
        def->type_words[n + i] = kind * kTypeWordScale;
    }
    // Each call appends one group whose size is count; the value and group counts are narrowed to
    // 32 bits.
    def->group_sizes[groups] = static_cast<int32_t>(count);
    def->value_count = static_cast<int32_t>(n + count);
    ++def->group_count;
    return kStoreOk;
}

int32_t zevt_apply_row(EventRepository* repository, const char* name, const EventRowOptions* row) {
    int32_t status = 0;
    int32_t n = 0;
    // Options go to the last definition of the name. Only row values that are not missing take
    // effect, each setting the same given flags zevt_setopt sets for that option; missing values
    // leave the current setting untouched.
    EventDef* def = zevt_find_nth(repository, name, &n, &status);
    if (def == nullptr) return status;
    EventGivenOptions& g = def->given;
    if (given(row->shape)) { g.type_given = 1; g.type = trunc_i32(row->shape); }
    if (given(row->value)) { g.value_given = 1; g.value = row->value; }
    if (given(row->pulse_kind)) { g.pulse_given = 1; g.pulse = base_interval(row->pulse_kind); }
    if (given(row->period_kind)) { g.period_given = 1; g.period = base_interval(row->period_kind); }
    if (given(row->before)) { g.duration_given = 1; g.before_given = 1; g.before = trunc_i32(row->before); }
    if (given(row->after)) { g.duration_given = 1; g.after_given = 1; g.after = trunc_i32(row->after); }
    if (given(row->shift)) { g.shift_given = 1; g.shift = trunc_i32(row->shift); }
    if (given(row->before_slope)) {
        g.slope_given = 1;
        g.before_slope_given = 1;
        g.before_slope = trunc_i32(row->before_slope);
    }
    if (given(row->after_slope)) {
        g.slope_given = 1;
        g.after_slope_given = 1;
        g.after_slope = trunc_i32(row->after_slope);
    }
    if (given(row->tcparm)) { g.tcparm_given = 1; g.tcparm = row->tcparm; }
    if (given(row->rule)) { g.rule_given = 1; g.rule = trunc_i32(row->rule); }
    return kStoreOk;
}

namespace {

// Selects which member-add routine seeds a listed definition's first member.
enum class MemberAdd { kStrict, kDefault, kLenient };

// The creators of the member-list classes: the definition, then its first
// member unless the item's name begins with a blank or '.'.
int32_t create_listed(EventRepository* repository, MemPool* pool, const char* name, const EventKeyItem* item,
                      int32_t cls, MemberAdd how) {
    // The repository and pool are settled as in zevt_create_simple.
    if (repository == nullptr) {
        repository = zevt_repo_new_linked(pool);
        pool = repository->pool;
    } else {
        zevt_pool_get(&pool, repository);
    }
    int32_t status = 0;
    EventDef* def = zevt_create(repository, pool, name, cls, &status);
    if (def == nullptr) return status;
    // Creation succeeds without a member: no item, or a name starting with a blank or '.', stops
    // here with status 0.
    if (item == nullptr || item->name[0] == ' ' || item->name[0] == '.') return kStoreOk;
    // The item's name comes with a length, so it is copied into a terminated buffer of at most
    // kNameMax characters for the member-add routines.
    char member[kNameMax + 1];
    strcpyout(item->name, item->length, member, kNameMax);
    member[kNameMax] = '\0';
    // The add routine's result is discarded; the creator reports 0 whatever it returns.
    switch (how) {
        case MemberAdd::kStrict: zevt_member_add_strict(repository, &def->members, member); break;
        case MemberAdd::kDefault: zevt_member_add(repository, &def->members, member); break;
        case MemberAdd::kLenient: zevt_member_add_lenient(repository, &def->members, member); break;
    }
    return kStoreOk;
}

}  // namespace

// PREDEF adds its first member strictly, COMPLEX through the default routine and COMB leniently.
int32_t zevt_create_predef(EventRepository* repository, MemPool* pool, const char* name, const EventKeyItem* item) {
    return create_listed(repository, pool, name, item, kClassPredef, MemberAdd::kStrict);
}
int32_t zevt_create_complex(EventRepository* repository, MemPool* pool, const char* name, const EventKeyItem* item) {
    return create_listed(repository, pool, name, item, kClassComplex, MemberAdd::kDefault);
}
int32_t zevt_create_comb(EventRepository* repository, MemPool* pool, const char* name, const EventKeyItem* item) {
    return create_listed(repository, pool, name, item, kClassComb, MemberAdd::kLenient);
}

}  // namespace qor::events
