#pragma once

#include <cstdint>
#include <vector>

namespace quillmere {

// Writes bits most significant first; Finish pads the last byte with zero bits.
class BitWriter {
public:
    void WriteBits(std::uint32_t value, unsigned n)
    {
        for (unsigned i = n; i-- > 0;) {
            current_ = static_cast<std::uint8_t>((static_cast<unsigned>(current_) << 1) | ((value >> i) & 1u));
            if (++used_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                used_ = 0;
            }
        }
    }

    std::vector<std::uint8_t> Finish()
    {
        if (used_ != 0) WriteBits(0, 8 - used_);
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    unsigned used_ = 0;
};

}  // namespace quillmere
