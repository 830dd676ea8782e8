// Missing values, shared by the kernel and the modules.
#pragma once

#include <bit>
#include <cstdint>

namespace qor {

// Missing values: doubles whose top 16 bits are all ones and whose byte 5 is
// the complement of a character code ("." ordinary, "-" underscore, "A" to
// "Z" lettered).

struct MissingValue {
    static constexpr uint64_t kTop = 0xFFFF000000000000ull;
    static constexpr uint64_t kOrdinaryBits = 0xFFFFD10000000000ull;
    static constexpr uint64_t kUnderscoreBits = 0xFFFFD20000000000ull;
    static constexpr uint64_t kExponent = 0x7FF0000000000000ull;

    static constexpr uint64_t bits_for(unsigned char code) {
        return kTop | (static_cast<uint64_t>(static_cast<uint8_t>(~code)) << 40);
    }
    // The ordinary missing value ".".
    static constexpr double ordinary() { return std::bit_cast<double>(kOrdinaryBits); }
    // The underscore missing value "._".
    static constexpr double underscore() { return std::bit_cast<double>(kUnderscoreBits); }
    // The lettered missing value .A to .Z (letter upper case).
    static constexpr double letter(char upper) { return std::bit_cast<double>(bits_for(static_cast<unsigned char>(upper))); }
    // The system's test for missing: the 11 exponent bits all ones (also
    // true of infinities and NaNs).
    static constexpr bool is(double v) { return (std::bit_cast<uint64_t>(v) & kExponent) == kExponent; }
    // The narrower test: the top 16 bits all ones (coded missing values only).
    static constexpr bool coded(double v) { return (std::bit_cast<uint64_t>(v) & kTop) == kTop; }
};

}  // namespace qor
