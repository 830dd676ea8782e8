// Streamed copies: the same bytes as memcpy at every length and every
// placement, and nothing written beside them.
#include "kernel/dataset/streaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

namespace qor::kernel::dataset {
namespace {

TEST(StreamCopy, CopiesWhatMemcpyCopiesAtEveryLengthAndPlacement) {
    std::vector<uint8_t> from(300);
    std::iota(from.begin(), from.end(), uint8_t{1});
    alignas(64) uint8_t to[400];
    alignas(64) uint8_t expected[400];
    // Lengths and offsets that are and are not multiples of 8 and of 16
    // (the two sizes of streamed stores), from both ends of the source.
    for (std::size_t n = 0; n <= 272; ++n) {
        for (std::size_t at = 0; at < 40; ++at) {
            for (std::size_t src = 0; src < 24; src += 7) {
                std::fill(std::begin(to), std::end(to), uint8_t{0xEE});
                std::fill(std::begin(expected), std::end(expected), uint8_t{0xEE});
                std::memcpy(expected + at, from.data() + src, n);
                stream_copy(to + at, from.data() + src, n);
                stream_fence();
                ASSERT_EQ(std::memcmp(to, expected, sizeof to), 0) << "length " << n << " at " << at << " from " << src;
            }
        }
    }
}

}  // namespace
}  // namespace qor::kernel::dataset
