/*
 * Kernel pools hand out zero-filled blocks from calloc, each preceded by a Header that links it
 * into its pool's doubly linked list. A block can therefore be freed from its own address, and a
 * destroyed pool frees every block still in it. Memory owns the pools through unique pointers, so
 * erasing one from pools_ runs the Pool destructor. Every request passes Memory::admit first,
 * which counts it and applies the fault injection; a refused or failed request leaves its size for
 * take_failed_bytes. The services reach Memory through the current session and give modules
 * step-lifetime pools, which free_step_pools drops together.
 */
#include "kernel/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel/session.h"

namespace qor::kernel {

// Sits directly before each block: allocate returns h + 1, and release and block_size step back by
// one Header to find it.
struct Pool::Header {
    Header* prev;
    Header* next;
    int64_t size;
    int64_t pad;  // keeps the block 32-byte aligned after the header
};


namespace {

// The operations table handed to the MemPool base, so that module calls made through pool->ops
// reach Pool; the flags, and the size passed to free, are not used.
void* op_alloc(MemPool* p, int64_t bytes, int32_t) { return static_cast<Pool*>(p)->allocate(bytes); }
void op_free(MemPool* p, void* block, int64_t, int32_t) { static_cast<Pool*>(p)->release(block); }
constexpr MemPoolOps kPoolOps{&op_alloc, &op_free};

}  // namespace

Pool::Pool(Memory* owner, bool step_lifetime) : MemPool{&kPoolOps}, owner_(owner), step_(step_lifetime) {}

Pool::~Pool() {
    Header* h = head_;
    while (h != nullptr) {
        Header* next = h->next;
        std::free(h);
        h = next;
    }
}

void* Pool::allocate(int64_t bytes) {
    // A negative size is refused just like a request that admit turns down, and either way the
    // failure is recorded before null is returned.
    if (bytes < 0 || !owner_->admit(bytes)) {
        owner_->record_failure(bytes);
        return nullptr;
    }
    const auto total = static_cast<std::size_t>(bytes) + sizeof(Header);
    // calloc zero-fills the header as well, so the new head's prev is already null and only next
    // needs setting.
    auto* h = static_cast<Header*>(std::calloc(1, total));
    if (h == nullptr) {
        owner_->record_failure(bytes);
        return nullptr;
    }
    h->size = bytes;
    h->next = head_;
    if (head_ != nullptr) head_->prev = h;
    head_ = h;
    ++count_;
    return h + 1;
}

void Pool::release(void* block) {
    if (block == nullptr) return;
    // block must have come from this pool's allocate: its header is found one Header before it and
    // unlinked from this pool's list.
    Header* h = static_cast<Header*>(block) - 1;
    if (h->prev != nullptr) h->prev->next = h->next;
    else head_ = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
    --count_;
    std::free(h);
}

int64_t Pool::block_size(void* block) { return (static_cast<Header*>(block) - 1)->size; }

// old_bytes is ignored and the old size is read from the header. The new block is taken before the
// old one is released, so on failure the old block stays valid and unchanged. Growing 16 bytes to
// 40 copies 16 and leaves the other 24 zero from calloc.
void* Pool::reallocate(void* block, int64_t, int64_t new_bytes) {
    if (block == nullptr) return allocate(new_bytes);
    const int64_t old = block_size(block);
    void* fresh = allocate(new_bytes);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, block, static_cast<std::size_t>(std::min(old, new_bytes)));
    release(block);
    return fresh;
}

Memory::Memory() = default;
Memory::~Memory() = default;

Pool* Memory::new_pool(bool step_lifetime) {
    pools_.push_back(std::make_unique<Pool>(this, step_lifetime));
    return pools_.back().get();
}

void Memory::free_pool(MemPool* pool) {
    // Pools are mostly closed in the reverse order of their opening (nested
    // temporary pools): the search starts with the newest.
    auto it = std::find_if(pools_.rbegin(), pools_.rend(), [&](const auto& p) { return p.get() == pool; });
    // next(it).base() turns the reverse iterator into the forward one at the same element. Erasing
    // destroys the Pool and all its blocks, and a pool that is not found is ignored.
    if (it != pools_.rend()) pools_.erase(std::next(it).base());
}

void Memory::free_step_pools() {
    std::erase_if(pools_, [](const auto& p) { return p->step_lifetime(); });
}

bool Memory::owns(const MemPool* pool) const {
    return std::any_of(pools_.begin(), pools_.end(), [&](const auto& p) { return p.get() == pool; });
}

bool Memory::admit(int64_t bytes) {
    ++requests_;
    // With fail_nth(2), the first request takes the countdown from 2 to 1 and passes, and the
    // second takes it to 0 and is refused; once at 0 the injection stays off.
    if (fail_countdown_ > 0 && --fail_countdown_ == 0) return false;
    // Only sizes strictly above the limit fail.
    if (fail_above_ > 0 && bytes > fail_above_) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Services

namespace {

Memory& mem() { return session().memory(); }

int64_t svc_failed_bytes() { return mem().take_failed_bytes(); }

MemPool* svc_pool_new(int64_t, int64_t, int32_t) {
    // admit(0) lets the countdown refuse a new pool but never the size limit; a refusal records
    // 1024 bytes as the failed size.
    if (!mem().admit(0)) {
        mem().record_failure(1024);
        return nullptr;
    }
    return mem().new_pool(true);
}

void* svc_pool_realloc(MemPool* pool, void* block, int64_t old_bytes, int64_t new_bytes, int32_t) {
    if (pool == nullptr) return nullptr;
    return static_cast<Pool*>(pool)->reallocate(block, old_bytes, new_bytes);
}

int32_t svc_mem_available() {
    const int64_t a = mem().available();
    // A MEMSIZE of 3G, 3221225472 bytes, is reported as 2147483647, and a negative amount as 0.
    return static_cast<int32_t>(std::clamp<int64_t>(a, 0, INT32_MAX));
}

void svc_report_shortage(int64_t bytes) {
    ++mem().shortages_reported;
    session().log().issue_values(msgid::kOutOfMemory, {MsgValue{'i', bytes, 0.0, {}}});
}

int32_t svc_pool_open(MemPool** out, int64_t, int64_t, int32_t, void*) {
    if (out == nullptr) return kStatusNoMemory;
    if (!mem().admit(0)) {
        mem().record_failure(1024);
        *out = nullptr;
        return kStatusNoMemory;
    }
    *out = mem().new_pool(true);
    return 0;
}

void svc_pool_close(MemPool* pool) {
    if (pool != nullptr) mem().free_pool(pool);
}

void* svc_pool_alloc(MemPool* pool, int64_t bytes, int32_t flags) {
    // Dispatches through the pool's own operations, which for a kernel Pool are op_alloc and
    // op_free.
    return pool == nullptr ? nullptr : pool->ops->alloc(pool, bytes, flags);
}

void svc_pool_free(MemPool* pool, void* block, int64_t size, int32_t flags) {
    if (pool != nullptr) pool->ops->free(pool, block, size, flags);
}

}  // namespace

void install_memory_services(Session& s) {
    s.provide<svc::host_mem_failed_bytes>(&svc_failed_bytes);
    s.provide<svc::host_pool_new>(&svc_pool_new);
    s.provide<svc::host_pool_realloc>(&svc_pool_realloc);
    s.provide<svc::host_mem_available>(&svc_mem_available);
    s.provide<svc::host_mem_report_shortage>(&svc_report_shortage);
    s.provide<svc::host_pool_open>(&svc_pool_open);
    s.provide<svc::host_pool_close>(&svc_pool_close);
    s.provide<svc::host_pool_alloc>(&svc_pool_alloc);
    s.provide<svc::host_pool_free>(&svc_pool_free);
}

}  // namespace qor::kernel
