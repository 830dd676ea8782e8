// Scoped helpers of the evaluators: a temporary pool closed on every way
// out (the step's exit unwinds through the evaluators) and the in-progress
// mark of a definition being evaluated.
#pragma once

#include <cstdint>

#include "events/services.h"
#include "events/store.h"
#include "host/host.h"

namespace qor::eval {

class TempPool {
public:
    TempPool() : pool_(events::temp_pool_open()) {}
    ~TempPool() { host::host_pool_close(pool_); }
    TempPool(const TempPool&) = delete;
    TempPool& operator=(const TempPool&) = delete;
    MemPool* get() const { return pool_; }

private:
    MemPool* pool_;
};

// Marks a definition as being evaluated for the guard's life.
class InProgress {
public:
    explicit InProgress(events::EventDef* def) : def_(def), saved_(def->in_progress) { def_->in_progress = 1; }
    ~InProgress() { def_->in_progress = saved_; }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    events::EventDef* def_;
    int32_t saved_;
};

}  // namespace qor::eval
