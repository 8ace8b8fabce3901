#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace quillmere {

// The LZSS variant of the archives: 1-bit token flag (1 = literal), 8-bit
// literals, copies of 13-bit absolute dictionary position + 4-bit length - 3,
// an 8 KiB dictionary starting zeroed with the write position at 1, and a copy
// from position 0 as the end marker.
constexpr unsigned kLzssDictionarySize = 8192;
constexpr unsigned kLzssMinMatch = 3;
constexpr unsigned kLzssMaxMatch = 18;

// What one decoding produced. `produced` counts the decoded bytes, at most
// limit + 1: a stream holding more than limit bytes is cut off there, and
// produced > limit says so. `ended` is true when decoding stopped at an end
// marker.
struct LzssResult {
    std::uint64_t produced = 0;
    bool ended = false;
};

// Decodes one stream from the input's current position up to its end marker,
// writing at most limit bytes to the output; an output that refuses bytes
// ends it early. The input is left just after the
// last byte a bit was taken from; a stream cut short reads as zero bits, which
// form the end marker, and the input keeps its end-of-data state for the
// caller to test.
LzssResult LzssDecode(std::istream& in, std::ostream& out, std::uint64_t limit = UINT64_MAX);

// Encodes size bytes read from in so that LzssDecode reproduces them
// exactly; never emits a copy from position 0. The stream ends with the end
// marker, padded to a byte, and goes to out as it is made. A few MiB at
// most are held, whatever the size. False when in ends before size bytes or
// out refuses bytes (out is then bad): the stream is incomplete.
bool LzssEncode(std::istream& in, std::uint64_t size, std::ostream& out);
// The same from memory into memory.
std::vector<std::uint8_t> LzssEncode(const std::uint8_t* data, std::size_t size);
inline std::vector<std::uint8_t> LzssEncode(const std::vector<std::uint8_t>& data)
{
    return LzssEncode(data.data(), data.size());
}

}  // namespace quillmere
