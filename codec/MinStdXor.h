#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere {

// One step of the "minimal standard" multiplicative generator,
// x * 48271 mod (2^31 - 1), worked out in 32 bits as the games do; 0 gives
// 0x7FFFFFFF.
std::uint32_t MinStdStep(std::uint32_t x);

// XORs the key stream of a run of `length` bytes that lies at file offset
// `offset` into data, which holds the run's bytes from `position` on (a run
// may be handled in pieces). The stream works on 4-byte groups: group j
// starts from (length xor offset) + j and takes the low bytes of four
// generator steps b1..b4, which go into the group's bytes from its last to
// its first (a short last group takes those for its first bytes). Its own
// inverse.
void MinStdXor(std::uint8_t* data, std::size_t size, std::uint64_t length, std::uint64_t offset, std::uint64_t position = 0);

}  // namespace quillmere
