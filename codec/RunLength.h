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

// Reads until the input ends; a pair whose count byte is missing stays written.
void RunLengthExpand(std::istream& in, std::ostream& out);

// The exact inverse of RunLengthExpand, for our archive writers.
std::vector<std::uint8_t> RunLengthEncode(const std::uint8_t* data, std::size_t size);
inline std::vector<std::uint8_t> RunLengthEncode(const std::vector<std::uint8_t>& data)
{
    return RunLengthEncode(data.data(), data.size());
}

}  // namespace quillmere
