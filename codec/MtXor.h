#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere {

// XORs the low 8 bits of successive MT19937 outputs, from a generator seeded
// with `seed`, into the bytes in order, one output per byte. Its own inverse.
void MtXor(std::uint8_t* data, std::size_t size, std::uint32_t seed);

}  // namespace quillmere
