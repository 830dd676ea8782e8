// The scatter of the transposition, built twice: generic and for AVX2. Both
// move the source in pairs of words in an unrolled loop; the AVX2 build
// loads four words at a time and stores the halves of the register. Words
// are moved as integers, so every bit pattern (missing values included)
// arrives unchanged.
#include "series/utilfile_scatter.h"

#include <immintrin.h>

namespace qor::utilfile {

void scatter_generic(uint64_t* destination, int64_t stride, const uint64_t* source, int64_t count) {
    int64_t i = 0;
    uint64_t* d = destination;
    for (; i + 2 <= count; i += 2) {
        const uint64_t a = source[i];
        const uint64_t b = source[i + 1];
        d[0] = a;
        d[stride] = b;
        d += 2 * stride;
    }
    if (i < count) d[0] = source[i];
}

[[gnu::target("avx2")]] void scatter_avx2(uint64_t* destination, int64_t stride, const uint64_t* source,
                                          int64_t count) {
    int64_t i = 0;
    uint64_t* d = destination;
    for (; i + 4 <= count; i += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        const __m128i lo = _mm256_castsi256_si128(v);
        const __m128i hi = _mm256_extracti128_si256(v, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + stride), _mm_unpackhi_epi64(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * stride), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * stride), _mm_unpackhi_epi64(hi, hi));
        d += 4 * stride;
    }
    for (; i < count; ++i) {
        d[0] = source[i];
        d += stride;
    }
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

ScatterFn chosen_scatter() {
    static const ScatterFn fn = has_avx2() ? &scatter_avx2 : &scatter_generic;
    return fn;
}

}  // namespace qor::utilfile
