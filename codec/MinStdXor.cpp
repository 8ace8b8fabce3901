/*
 * Masks bytes with a key stream computed from the position alone, so a piece decodes alike
 * whatever was handled before it.
 */
#include "codec/MinStdXor.h"

namespace quillmere {

// Schrage's method, as 2^31 - 1 = 48271 * 44488 + 3399.
std::uint32_t MinStdStep(std::uint32_t x)
{
    constexpr std::uint32_t kQ = 44488, kR = 3399, kA = 48271;
    const std::uint32_t b = x / kQ;
    // Wraparound stands for a negative difference: x = 44488 gives b = 1 and t = -3399, and adding
    // 2^31 - 1 yields 2147480248.
    const std::uint32_t t = (x - b * kQ) * kA - b * kR;
    return static_cast<std::int32_t>(t) <= 0 ? t + 0x7FFFFFFFu : t;
}

void MinStdXor(std::uint8_t* data, std::size_t size, std::uint64_t length, std::uint64_t offset, std::uint64_t position)
{
    const auto start = static_cast<std::uint32_t>(length ^ offset);
    std::size_t i = 0;
    while (i < size) {
        const std::uint64_t at = position + i;
        auto x = static_cast<std::uint32_t>(start + static_cast<std::uint32_t>(at / 4));
        // The group's stream as a little-endian word: b4 b3 b2 b1.
        std::uint32_t word = 0;
        for (int n = 0; n < 4; ++n) {
            x = MinStdStep(x);
            word = (word << 8) | (x & 0xFF);
        }
        // A piece may begin inside a group: position 6 takes group 1 from t = 2, so b2, then b1.
        for (auto t = static_cast<unsigned>(at % 4); t < 4 && i < size; ++t, ++i) data[i] ^= static_cast<std::uint8_t>(word >> (8 * t));
    }
}

}  // namespace quillmere
