#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillmere {

// Reads little-endian fields from a byte buffer. A read that would run past
// the end fails, consumes nothing and leaves the output untouched.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteCursor(const std::vector<std::uint8_t>& bytes) : ByteCursor(bytes.data(), bytes.size()) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return size_ - position_; }
    const std::uint8_t* here() const { return data_ + position_; }

    bool Skip(std::size_t n)
    {
        if (n > remaining()) return false;
        position_ += n;
        return true;
    }
    bool ReadU8(std::uint8_t& value) { return ReadLittleEndian(value, 1); }
    bool ReadU16(std::uint16_t& value) { return ReadLittleEndian(value, 2); }
    bool ReadU32(std::uint32_t& value) { return ReadLittleEndian(value, 4); }
    bool ReadBytes(void* out, std::size_t n)
    {
        if (n > remaining()) return false;
        if (n != 0) std::memcpy(out, here(), n);
        position_ += n;
        return true;
    }
    // Bytes up to a zero byte, which is consumed but not kept.
    bool ReadCString(std::string& text)
    {
        const char* start = nullptr;
        std::size_t length = 0;
        if (!ReadCString(start, length)) return false;
        text.assign(start, length);
        return true;
    }
    // The same, pointing into the buffer instead of copying.
    bool ReadCString(const char*& start, std::size_t& length)
    {
        if (remaining() == 0) return false;  // an empty buffer may have no address at all
        const void* end = std::memchr(here(), 0, remaining());
        if (!end) return false;
        start = reinterpret_cast<const char*>(here());
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - here());
        position_ += length + 1;
        return true;
    }

private:
    template <class T>
    bool ReadLittleEndian(T& value, std::size_t width)
    {
        if (width > remaining()) return false;
        T v = 0;
        for (std::size_t i = 0; i < width; ++i) v = static_cast<T>(v | (T(data_[position_ + i]) << (8 * i)));
        value = v;
        position_ += width;
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Little-endian fields at fixed offsets of a buffer the caller has sized.
inline std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Appends little-endian fields; used by our archive writers.
inline void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace quillmere
