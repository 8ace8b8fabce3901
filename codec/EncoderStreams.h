#pragma once

// Stream buffers that chain our encoders for the archive writers: an input
// that begins with a few bytes of its own, and an output that masks every
// byte with a key.

#include "codec/PeekBuffer.h"
#include "codec/StreamWrite.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

namespace quillmere {

// The bytes of prefix, then those of rest, read in pieces.
class PrefixedSource : public PeekBuffer {
public:
    PrefixedSource(std::vector<char> prefix, std::istream& rest) : buffer_(std::move(prefix)), rest_(rest)
    {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    // Called only once the bytes in hand are used up.
    int_type underflow() override
    {
        buffer_.resize(kPiece);
        const std::size_t got = ReadBytes(rest_, buffer_.data(), buffer_.size());
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    std::vector<char> buffer_;
    std::istream& rest_;
};

// Passes every byte written to out XORed with key.
class MaskingOutput : public UnbufferedOutput {
public:
    MaskingOutput(std::ostream& out, std::uint8_t key) : out_(out), key_(static_cast<char>(key)) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        char masked[1 << 12];
        for (std::streamsize done = 0; done < size;) {
            const auto n = static_cast<std::size_t>(std::min<std::streamsize>(size - done, sizeof masked));
            for (std::size_t i = 0; i < n; ++i) masked[i] = static_cast<char>(data[done + static_cast<std::streamsize>(i)] ^ key_);
            if (!WriteBytes(out_, masked, n)) return done;
            done += static_cast<std::streamsize>(n);
        }
        return size;
    }

private:
    std::ostream& out_;
    char key_;
};

}  // namespace quillmere
