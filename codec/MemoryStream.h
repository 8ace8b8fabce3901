#pragma once

#include "codec/PeekBuffer.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

namespace quillmere {

// An input stream over bytes held elsewhere (not copied; they must outlive it).
class MemoryInputStream : public std::istream {
public:
    MemoryInputStream(const std::uint8_t* data, std::size_t size) : std::istream(nullptr), buffer_(data, size)
    {
        rdbuf(&buffer_);
    }
    explicit MemoryInputStream(const std::vector<std::uint8_t>& bytes) : MemoryInputStream(bytes.data(), bytes.size()) {}
    // The stream reads the bytes in place: a temporary would be gone before the first read.
    explicit MemoryInputStream(std::vector<std::uint8_t>&&) = delete;

private:
    class Buffer : public PeekBuffer {
    public:
        Buffer(const std::uint8_t* data, std::size_t size)
        {
            char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
            setg(begin, begin, begin + size);
        }

    protected:
        // seekpos refuses what is no input position.
        pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override
        {
            const off_type base = dir == std::ios::beg ? 0 : dir == std::ios::cur ? gptr() - eback() : egptr() - eback();
            return seekpos(pos_type(base + off), which);
        }
        pos_type seekpos(pos_type pos, std::ios::openmode which) override
        {
            const off_type at = off_type(pos);
            if (!(which & std::ios::in) || at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
            setg(eback(), eback() + at, egptr());
            return pos;
        }
    };
    Buffer buffer_;
};

// An output stream that appends everything written to a byte vector it owns.
class VectorOutputStream : public std::ostream {
public:
    VectorOutputStream() : std::ostream(nullptr) { rdbuf(&buffer_); }

    const std::vector<std::uint8_t>& bytes() const { return buffer_.bytes; }
    std::vector<std::uint8_t>& bytes() { return buffer_.bytes; }

private:
    struct Buffer : std::streambuf {
        std::vector<std::uint8_t> bytes;

    protected:
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            bytes.push_back(static_cast<std::uint8_t>(c));
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(s), reinterpret_cast<const std::uint8_t*>(s) + n);
            return n;
        }
    };
    Buffer buffer_;
};

}  // namespace quillmere
