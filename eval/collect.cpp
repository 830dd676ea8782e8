// Occurrence collection.
#include "eval/collect.h"

#include <cstring>

#include "eval/chain.h"
#include "eval/custom_dates.h"
#include "eval/dates.h"
#include "eval/timing.h"
#include "events/codes.h"
#include "events/ds_io.h"
#include "events/ds_records.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/messages.h"

namespace qor::eval {

namespace {

// The caller's arrays, grown at their end.
struct Sink {
    MemPool* pool;
    double** values;
    int32_t** kinds;
    int64_t* count;

    void grow(int64_t n) {
        const int64_t old = *count;
        if (old == 0) {
            *values = static_cast<double*>(events::alloc(pool, n * 8, kAllocRecord));
            *kinds = static_cast<int32_t*>(events::alloc(pool, n * 4, kAllocRecord));
        } else {
            *kinds = static_cast<int32_t*>(
                host::host_pool_realloc(pool, *kinds, old * 4, (old + n) * 4, events::kReallocFlags));
            events::after_alloc();
            *values = static_cast<double*>(
                host::host_pool_realloc(pool, *values, old * 8, (old + n) * 8, events::kReallocFlags));
            events::after_alloc();
        }
        events::require(*values);
        events::require(*kinds);
    }
    // n values of one kind, or of the per-value kinds when given.
    void append(const double* v, int64_t n, int32_t kind, const int32_t* per_value = nullptr) {
        if (n <= 0 || v == nullptr) return;
        const int64_t at = *count;
        grow(n);
        for (int64_t i = 0; i < n; ++i) {
            (*values)[at + i] = v[i];
            (*kinds)[at + i] = per_value != nullptr ? per_value[i] : kind;
        }
        *count = at + n;
    }
};

// Marks a definition as being collected for as long as the collection runs
// (also when the step ends inside it).
struct InProgress {
    explicit InProgress(events::EventDef* d) : def(d), was(d->in_progress) { def->in_progress = 1; }
    ~InProgress() { def->in_progress = was; }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;
    events::EventDef* def;
    int32_t was;
};

struct TempPool {
    TempPool() : pool(events::temp_pool_open()) {}
    ~TempPool() { host::host_pool_close(pool); }
    TempPool(const TempPool&) = delete;
    TempPool& operator=(const TempPool&) = delete;
    MemPool* pool;
};

// References nest by collecting the referenced definition inside the
// collection; a chain deeper than the bound is cut off (eval/chain.h), so
// that a long chain cannot exhaust the stack.
thread_local int32_t t_reference_depth = 0;

struct ReferenceLevel {
    ReferenceLevel() { ++t_reference_depth; }
    ~ReferenceLevel() { --t_reference_depth; }
    ReferenceLevel(const ReferenceLevel&) = delete;
    ReferenceLevel& operator=(const ReferenceLevel&) = delete;
};

bool period_does_not_apply(int32_t status) {
    return status == kEvalAxisNone || status == kEvalCannotPlace || status == kEvalNoOccurrence ||
           status == kEvalPeriodNone;
}

}  // namespace

int32_t zevt_timing_collect(events::EventDef* def, events::EventRepository* repository, const SeriesAxis& axis,
                            MemPool* pool, double** values, int64_t* count, int32_t** kinds, void*, int32_t* flag) {
    if (flag != nullptr) *flag = 0;
    if (def == nullptr) return kEvalNotResolvable;
    // A definition reached again while it is collected or evaluated: a cycle.
    if (def->in_progress != 0) return kEvalNotResolvable;
    if (t_reference_depth >= kMaxChainDepth) {
        chain_cut();
        return kEvalNotResolvable;
    }
    const ChainRoot root(def, repository);
    const InProgress mark(def);
    const ReferenceLevel level;
    const TempPool temp;
    Sink sink{pool, values, kinds, count};
    int32_t status = 0;

    for (int32_t i = 0; i < def->value_count; ++i) {
        const double v = def->values[i];
        int32_t k = trunc_i32(def->type_words[i] / events::kTypeWordScale);
        if (def->given.period_given == 0) {
            sink.append(&v, 1, k);
            continue;
        }
        int64_t n = 0;
        const ListingFor listing(def, nullptr);
        double* reps = zevt_timing_period_dates(v, axis, def->given.period, def->eff, &n, &k, temp.pool, &status);
        if (period_does_not_apply(status)) {
            status = 0;
            sink.append(&v, 1, k);
        } else {
            sink.append(reps, n, k);
        }
        zevt_timing_free(temp.pool, reps, events::kFreeAnySize, events::kFreeFlags);
    }

    for (int32_t j = 0; j < def->key_count; ++j) {
        const int32_t code = def->key_codes[j];
        int64_t n = 0;
        int32_t k = 0;
        if (code > events::kCodeCustomBase) {
            double* dates = zevt_timing_cus_dates(code, def->keys[j], &def->eff, axis, &n, &k, temp.pool, &status);
            if (status == kEvalNoOccurrence) status = 0;
            sink.append(dates, n, k);
            zevt_timing_free(temp.pool, dates, events::kFreeAnySize, events::kFreeFlags);
        } else if (code == events::kCodeReference) {
            char name[events::kNameMax + 1];
            const events::EventKeyItem& key = def->keys[j];
            const int32_t length = key.length < 0 ? 0 : key.length > events::kNameMax ? events::kNameMax : key.length;
            std::memset(name, ' ', events::kNameMax);
            std::memcpy(name, key.name, static_cast<std::size_t>(length));
            name[events::zevt_namelen(name)] = '\0';
            int32_t found_status = 0;
            events::EventDef* found = events::zevt_find(repository, name, &found_status);
            if (found == nullptr) {
                events::zevtds_reference_missing(repository, Text{def->name, def->name_length}, name);
                status = kEvalNotResolvable;
                continue;
            }
            double* sub_values = nullptr;
            int32_t* sub_kinds = nullptr;
            int32_t sub_flag = 0;
            const int64_t cuts = chain_cuts();
            status = zevt_timing_collect(found, repository, axis, temp.pool, &sub_values, &n, &sub_kinds, nullptr,
                                         &sub_flag);
            // A chain cut off at the bound was warned about once, by the
            // name of the definition it cut off; a broken one is said at
            // every level.
            if (status == kEvalNotResolvable && chain_cuts() == cuts)
                reference_not_collected(found, repository, name);
            if (status == kEvalNoOccurrence) status = 0;
            sink.append(sub_values, n, 0, sub_kinds);
            zevt_timing_free(temp.pool, sub_values, events::kFreeAnySize, events::kFreeFlags);
            zevt_timing_free(temp.pool, sub_kinds, events::kFreeAnySize, events::kFreeFlags);
        } else {
            const ListingFor listing(def, &def->keys[j]);
            double* dates = zevt_timing_code_dates(code, &def->eff, axis, &n, &k, temp.pool, &status);
            if (status == kEvalNoOccurrence) status = 0;
            sink.append(dates, n, k);
            zevt_timing_free(temp.pool, dates, events::kFreeAnySize, events::kFreeFlags);
        }
    }
    return status;
}

void reference_not_collected(const events::EventDef* referenced, const events::EventRepository* repository,
                             const char* name) {
    char word[events::kDsTextWidth];
    host::msg_ctx<msgid::kReferenceNotCollected>(
        host::context(), events::ds_kind_word(events::kalmark_named(referenced, repository), false, word), CName{name});
}

}  // namespace qor::eval
