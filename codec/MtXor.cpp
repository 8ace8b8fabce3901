/*
 * Masks bytes with a key stream that restarts on every call, so pass a run whole.
 */
#include "codec/MtXor.h"

#include <random>

namespace quillmere {

void MtXor(std::uint8_t* data, std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    for (std::size_t i = 0; i < size; ++i) data[i] ^= static_cast<std::uint8_t>(generator());
}

}  // namespace quillmere
