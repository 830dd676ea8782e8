// The reader's one-record caches. A cache keeps its capacity in a header in
// front of its values, so a later, wider record regrows it instead of
// overflowing it.
#pragma once

#include <cstdint>
#include <cstring>

#include "series/reader.h"

namespace qor::series {

inline constexpr int64_t kCacheHeader = 2;  // doubles in front of the values

inline int64_t cache_capacity(const double* cache) {
    int64_t c;
    std::memcpy(&c, cache - kCacheHeader, sizeof c);
    return c;
}

inline void cache_free(MemPool* pool, double*& cache) {
    if (cache != nullptr) pool_free(pool, cache - kCacheHeader, -1, 4);
    cache = nullptr;
}

// Makes the cache hold `doubles` values; false without memory.
inline bool cache_reserve(MemPool* pool, double*& cache, int64_t doubles, int32_t flags) {
    if (cache != nullptr && cache_capacity(cache) >= doubles) return true;
    cache_free(pool, cache);
    auto* block = static_cast<double*>(pool_alloc(pool, (doubles + kCacheHeader) * 8, flags));
    if (block == nullptr) return false;
    std::memcpy(block, &doubles, sizeof doubles);
    cache = block + kCacheHeader;
    return true;
}

}  // namespace qor::series
