#pragma once

// A zlib stream (a 2-byte header, DEFLATE blocks, an Adler-32 trailer)
// inflated into memory: stored, fixed and dynamic Huffman blocks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmere {

enum class InflateResult {
    Ok,
    BadHeader,    // not a zlib header of DEFLATE with a 32 KiB window or less, or a preset dictionary
    Truncated,    // the input ends inside the stream
    BadBlock,     // a reserved block type, a stored length that does not match its complement
    BadCodes,     // code lengths that make no valid Huffman code
    BadDistance,  // a match reaching before the start of the output
    TooLong,      // the output would exceed the limit
    BadChecksum,  // the Adler-32 trailer does not match
};

// Inflates the zlib stream at data into out (replaced), writing at most
// `limit` bytes; Ok only when the stream ends with a matching trailer.
InflateResult InflateZlib(const std::uint8_t* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out);

// The Adler-32 checksum of the bytes.
std::uint32_t Adler32(const std::uint8_t* data, std::size_t size);

}  // namespace quillmere
