// Kernel memory: pools for the step and the session, the last failed
// request, the memory available to a step, and fault injection for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host.h"
#include "host/memsize.h"

namespace qor::kernel {

class Memory;

// A pool: every block is zero-filled and tracked, so a block can be freed
// without its size and the whole pool is freed at once.
class Pool : public MemPool {
public:
    Pool(Memory* owner, bool step_lifetime);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void* allocate(int64_t bytes);
    void release(void* block);
    void* reallocate(void* block, int64_t old_bytes, int64_t new_bytes);
    static int64_t block_size(void* block);
    bool step_lifetime() const { return step_; }
    int64_t blocks() const { return count_; }

private:
    struct Header;
    Memory* owner_;
    bool step_;
    Header* head_ = nullptr;
    int64_t count_ = 0;
};

class Memory {
public:
    Memory();
    ~Memory();

    // A new pool; step pools are freed whole when the step ends.
    Pool* new_pool(bool step_lifetime);
    void free_pool(MemPool* pool);
    void free_step_pools();
    bool owns(const MemPool* pool) const;

    // Checks a request against the limits and the fault injection; records
    // the size of a refused request. True when the request may go ahead.
    bool admit(int64_t bytes);
    void record_failure(int64_t bytes) { failed_bytes_ = bytes > 0 ? bytes : 1; }
    // Bytes of the last failed request, 0 when none; reading clears it.
    int64_t take_failed_bytes() {
        const int64_t b = failed_bytes_;
        failed_bytes_ = 0;
        return b;
    }

    // Bytes a step may still use, clamped to 32 bits by the service.
    int64_t available() const { return available_; }
    void set_available(int64_t bytes) { available_ = bytes; }

    // Fault injection: fail the n-th request from now (1 = the next one),
    // or every request above a size. 0 turns either off.
    void fail_nth(int64_t n) { fail_countdown_ = n; }
    void fail_above(int64_t bytes) { fail_above_ = bytes; }

    int64_t requests() const { return requests_; }
    int64_t shortages_reported = 0;

private:
    std::vector<std::unique_ptr<Pool>> pools_;
    int64_t failed_bytes_ = 0;
    int64_t available_ = host::kMemsizeDefault;
    int64_t fail_countdown_ = 0;
    int64_t fail_above_ = 0;
    int64_t requests_ = 0;
};

}  // namespace qor::kernel
