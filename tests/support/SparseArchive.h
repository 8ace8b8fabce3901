#pragma once

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <streambuf>

namespace quillmere::testing {

// An archive of `length` bytes of which only the first are given (a header
// and an index our writer made), and optionally the last (a footer); the
// rest reads as zeros, as the hole of a sparse file does. It counts the bytes it hands out: those asked for by
// read, and whole pieces of 4 KiB to readers that take bytes in place.
class SparseArchive : public std::istream {
public:
    SparseArchive(const Bytes& head, std::uint64_t length, const Bytes& tail = {})
        : std::istream(nullptr), buffer_(head, length, tail)
    {
        rdbuf(&buffer_);
    }
    std::uint64_t bytesRead() const { return buffer_.handedOut; }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(const Bytes& head, std::uint64_t length, const Bytes& tail) : head_(head), tail_(tail), length_(length) {}
        std::uint64_t handedOut = 0;

    protected:
        int_type underflow() override
        {
            if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
            const std::size_t n = Fill(piece_, sizeof piece_);
            if (n == 0) return traits_type::eof();
            handedOut += n;
            setg(piece_, piece_, piece_ + n);
            return traits_type::to_int_type(*gptr());
        }
        std::streamsize xsgetn(char* data, std::streamsize size) override
        {
            std::streamsize done = std::min<std::streamsize>(size, egptr() - gptr());
            std::memcpy(data, gptr(), static_cast<std::size_t>(done));
            gbump(static_cast<int>(done));
            const std::size_t rest = Fill(data + done, static_cast<std::size_t>(size - done));
            handedOut += rest;
            return done + static_cast<std::streamsize>(rest);
        }
        pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override
        {
            const std::uint64_t here = at_ - static_cast<std::uint64_t>(egptr() - gptr());
            const std::uint64_t base = dir == std::ios::beg ? 0 : dir == std::ios::cur ? here : length_;
            return seekpos(pos_type(static_cast<off_type>(base) + off), which);
        }
        pos_type seekpos(pos_type pos, std::ios::openmode) override
        {
            const off_type to = off_type(pos);
            if (to < 0 || static_cast<std::uint64_t>(to) > length_) return pos_type(off_type(-1));
            at_ = static_cast<std::uint64_t>(to);
            setg(piece_, piece_, piece_);
            return pos;
        }

    private:
        // The next n bytes (fewer at the end) from at_ on: the head's, zeros, the tail's.
        std::size_t Fill(char* data, std::size_t n)
        {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - at_));
            const std::uint64_t tailAt = length_ - tail_.size();
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t at = at_ + i;
                data[i] = at < head_.size() ? static_cast<char>(head_[at]) : at >= tailAt ? static_cast<char>(tail_[at - tailAt]) : 0;
            }
            at_ += n;
            return n;
        }

        Bytes head_;
        Bytes tail_;
        std::uint64_t length_;
        std::uint64_t at_ = 0;  // just after the bytes shown
        char piece_[4096];
    };
    Buffer buffer_;
};

}  // namespace quillmere::testing
