#pragma once

// The run-length code of the record-index archives: every byte is written as
// is, and two equal consecutive encoded bytes are followed by a count byte
// telling how many more times to repeat that byte. The comparison is always
// with the encoded byte before, so a byte equal to a run's byte right after
// its count byte pairs up with it and brings a count of its own.

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace quillmere {

// What one expansion produced. `produced` counts the expanded bytes, at most
// limit + 1: an expansion longer than limit bytes is cut off there, and
// produced > limit says so. `countMissing` is true when the input ended inside
// a pair whose count byte is missing (the pair stays written).
struct RunLengthResult {
    std::uint64_t produced = 0;
    bool countMissing = false;
};

// Reads until the input ends, writing at most limit bytes to the output; an
// output that refuses bytes ends it early.
RunLengthResult RunLengthExpand(std::istream& in, std::ostream& out, std::uint64_t limit = UINT64_MAX);

// The exact inverse of RunLengthExpand, for our archive writers: encodes
// size bytes read from in, in pieces, writing the code to out as it goes.
// False when in ends before size bytes or out refuses bytes (out is then bad).
bool RunLengthEncode(std::istream& in, std::uint64_t size, std::ostream& out);
// The same from memory into memory.
std::vector<std::uint8_t> RunLengthEncode(const std::uint8_t* data, std::size_t size);
inline std::vector<std::uint8_t> RunLengthEncode(const std::vector<std::uint8_t>& data)
{
    return RunLengthEncode(data.data(), data.size());
}

}  // namespace quillmere
