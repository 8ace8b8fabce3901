#pragma once

#include "codec/ByteSource.h"

#include <cstdint>
#include <istream>

namespace quillmere {

// Reads bits most significant first. A byte is fetched only when its first bit
// is wanted, so after a whole number of bytes' worth of bits nothing beyond
// them has been taken from the stream; bits left in the last byte are dropped
// with the reader. Missing bytes read as zero bits.
class BitReader {
public:
    explicit BitReader(std::istream& source) : source_(source) {}

    unsigned ReadBit() { return ReadBits(1); }

    // n from 1 to 32; the first bit read is the most significant.
    std::uint32_t ReadBits(unsigned n)
    {
        while (count_ < n) {
            bits_ = (bits_ << 8) | source_.Next();
            count_ += 8;
        }
        count_ -= n;
        return static_cast<std::uint32_t>((bits_ >> count_) & ((std::uint64_t{1} << n) - 1));
    }

private:
    ByteSource source_;
    std::uint64_t bits_ = 0;  // the low count_ bits are still unread
    unsigned count_ = 0;
};

}  // namespace quillmere
