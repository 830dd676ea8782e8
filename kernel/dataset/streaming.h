// Copies into memory another thread reads next, with stores that bypass
// the cache (the builds are for x86-64 alone). Memory one thread writes and
// another reads, over and over, has each of its lines fetched back from the
// reader's cache when it is written again; streamed stores need no fetch.
// The writer fences before it hands the memory over.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qor::kernel::dataset {

inline void stream_copy(void* to, const void* from, std::size_t n) {
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    if (n % 8 != 0 || reinterpret_cast<std::uintptr_t>(out) % 8 != 0) {
        std::memcpy(out, in, n);
        return;
    }
    const auto word = [&](std::size_t k) {
        long long w;
        std::memcpy(&w, in + k, 8);
        _mm_stream_si64(reinterpret_cast<long long*>(out + k), w);
    };
    std::size_t k = 0;
    // Sixteen bytes a store from the first place aligned so.
    if (n >= 8 && reinterpret_cast<std::uintptr_t>(out) % 16 != 0) {
        word(0);
        k = 8;
    }
    const auto sixteen = [&](std::size_t at) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)));
    };
    for (; n - k >= 64; k += 64) {
        sixteen(k);
        sixteen(k + 16);
        sixteen(k + 32);
        sixteen(k + 48);
    }
    for (; n - k >= 16; k += 16) sixteen(k);
    if (k < n) word(k);
}

// Orders the streamed stores before what follows (the hand-over).
inline void stream_fence() { _mm_sfence(); }

}  // namespace qor::kernel::dataset
