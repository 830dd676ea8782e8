// The kernel's services as the definition code calls them: pools with the
// shortage protocol, the step's context handle, text and date helpers.
//
// The protocol after an allocation: when the kernel reports a failed
// request (host_mem_failed_bytes not 0) the shortage is reported with its
// size and the step ends with the larger of the return code and
// host::kRcShortage (exit flags 0). Where a caller tests the block itself, a
// missing block ends the step with host::kRcShortage and exit flags 9. A
// temporary pool that cannot be opened reports the kernel's status and ends
// the step with host::kRcNoTempPool (flags 9).
#pragma once

#include <cstdint>

#include "host/calls.h"
#include "host/host.h"
#include "host/return_codes.h"
#include "host/services.h"

namespace qor::events {

using host::kRcNoTempPool;
using host::kRcShortage;
inline constexpr int32_t kExitQuiet = 0;
inline constexpr int32_t kExitAbort = 9;

// Pool arguments the definition code passes.
inline constexpr int64_t kPoolHint = 0;
inline constexpr int64_t kPoolBlock = 1024;
inline constexpr int32_t kPoolKind = 6;
inline constexpr int32_t kTempPoolKind = 2;
inline constexpr int64_t kFreeAnySize = -1;
inline constexpr int32_t kFreeFlags = 4;
inline constexpr int32_t kReallocFlags = 4;

// After an allocation: ends the step when the kernel reports a failed
// request (return code max(rc, kRcShortage), flags 0).
inline void after_alloc(int32_t rc = 0) {
    const int64_t bytes = host::host_mem_failed_bytes();
    if (bytes == 0) return;
    host::host_mem_report_shortage(bytes);
    host::step_exit(rc > kRcShortage ? rc : kRcShortage, kExitQuiet);
}

// A zero-filled block from a pool, with the protocol above.
inline void* alloc(MemPool* pool, int64_t bytes, int32_t flags = kAllocRecord, int32_t rc = 0) {
    void* block = pool_alloc(pool, bytes, flags);
    after_alloc(rc);
    return block;
}

// For callers that test the block: a missing block reports the failed size
// when the kernel has one and ends the step with kRcShortage, flags 9.
inline void require(const void* block) {
    if (block != nullptr) return;
    const int64_t bytes = host::host_mem_failed_bytes();
    if (bytes != 0) host::host_mem_report_shortage(bytes);
    host::step_exit(kRcShortage, kExitAbort);
}

// Frees a block of a definition's array through its pool.
inline void release(MemPool* pool, void* block) {
    if (pool != nullptr && block != nullptr) pool_free(pool, block, kFreeAnySize, kFreeFlags);
}

// A new pool for a repository; none when the kernel has no memory.
inline MemPool* pool_new() { return host::host_pool_new(kPoolHint, kPoolBlock, kPoolKind); }

// A temporary pool, closed with host_pool_close; ends the step when the
// kernel cannot open one.
inline MemPool* temp_pool_open() {
    MemPool* pool = nullptr;
    const int32_t status = host::host_pool_open(&pool, kPoolHint, kPoolBlock, kTempPoolKind, host::context());
    if (status != 0 || pool == nullptr) {
        host::host_msg_status(0, status);
        host::step_exit(kRcNoTempPool, kExitAbort);
    }
    return pool;
}

// True when the byte is a digit by the kernel's character classes.
inline bool is_digit(char c) { return (host::g_host->char_class[static_cast<uint8_t>(c)] & kClassDigit) != 0; }

}  // namespace qor::events
