#pragma once

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <streambuf>

namespace quillmere::testing {

// Hands its bytes over in areas of `piece` bytes (0: one byte at a time,
// with no area at all), as file buffers of every size and unbuffered
// streams do; tellg works through it.
class PieceBuffer : public std::streambuf {
public:
    PieceBuffer(const Bytes& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (at_ >= bytes_.size()) return traits_type::eof();
        if (piece_ == 0) return bytes_[at_];
        Show(std::min(piece_, bytes_.size() - at_));
        return traits_type::to_int_type(*gptr());
    }
    int_type uflow() override
    {
        if (piece_ != 0) return std::streambuf::uflow();
        return at_ < bytes_.size() ? bytes_[at_++] : traits_type::eof();
    }
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode) override
    {
        if (dir != std::ios::cur || off != 0) return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(at_ - static_cast<std::size_t>(egptr() - gptr())));
    }

private:
    void Show(std::size_t n)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes_.data() + at_));
        setg(begin, begin, begin + n);
        at_ += n;
    }

    const Bytes& bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;  // just after the bytes shown
};

}  // namespace quillmere::testing
