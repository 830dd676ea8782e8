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
};

// The two tests for missing. They differ on NaNs and infinities, so every
// caller names the one it means.
//
// Coded missing: the top 16 bits all ones. True of every missing value the
// system makes (".", "._", ".A" to ".Z"), false of infinities and of the
// NaNs arithmetic makes.
constexpr bool is_coded_missing(double v) {
    return (std::bit_cast<uint64_t>(v) & MissingValue::kTop) == MissingValue::kTop;
}
// Not finite: the 11 exponent bits all ones. True of every coded missing
// value and also of NaNs and infinities; arithmetic treats them all as
// missing.
constexpr bool is_not_finite(double v) {
    return (std::bit_cast<uint64_t>(v) & MissingValue::kExponent) == MissingValue::kExponent;
}

// The ordinary missing value ".".
constexpr double missing_value() { return MissingValue::ordinary(); }

// Order index of a missing value: 0 not missing, 1 underscore, 2 ordinary
// (and any other unlettered missing value), 3 to 28 .A to .Z.
constexpr int32_t MissingIndex(double v) {
    if (!is_not_finite(v)) return 0;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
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
