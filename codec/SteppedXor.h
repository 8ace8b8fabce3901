#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere {

// XORs a key into each byte in turn; after each byte the key grows by the
// step and the step by the increment, both modulo 256. Its own inverse.
struct SteppedXorKey {
    std::uint8_t key;
    std::uint8_t step;
    std::uint8_t increment;
};

inline void SteppedXor(std::uint8_t* data, std::size_t size, SteppedXorKey k)
{
    std::uint8_t key = k.key, step = k.step;
    for (std::size_t i = 0; i < size; ++i) {
        data[i] ^= key;
        key = static_cast<std::uint8_t>(key + step);
        step = static_cast<std::uint8_t>(step + k.increment);
    }
}

}  // namespace quillmere
