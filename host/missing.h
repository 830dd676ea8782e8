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

// Order index of a missing value: 0 not missing, 1 underscore, 2 ordinary
// (and any other unlettered missing value), 3 to 28 .A to .Z.
constexpr int32_t MissingIndex(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    if ((bits & MissingValue::kExponent) != MissingValue::kExponent) return 0;
    const uint32_t byte5 = static_cast<uint32_t>(bits >> 40) & 0xFFu;
    if (byte5 == 0xD2u) return 1;
    if (byte5 >= 0xA5u && byte5 <= 0xBEu) return static_cast<int32_t>(255u - byte5) - 62;
    return 2;
}

// The character of each order index.
inline constexpr char kMissingIndexChars[] = " _.ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(sizeof(kMissingIndexChars) == 30);

// The missing value of a character: "." ordinary, "_" and "-" underscore,
// letters (either case) lettered, anything else ordinary.
constexpr double misschar(uint16_t c) {
    if (c == '_' || c == '-') return MissingValue::underscore();
    if (c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - ('a' - 'A'));
    if (c >= 'A' && c <= 'Z') return MissingValue::letter(static_cast<char>(c));
    return MissingValue::ordinary();
}

}  // namespace qor
