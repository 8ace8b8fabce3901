#pragma once

// Rejection tables: each row damages an archive that opens in exactly one
// way and names the check of the reader that must turn it down, so that a
// row never passes because some other check fired first.

#include "codec/MemoryStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace quillmere::testing {

// Opens the stream with one reader and tells why it turned the archive down:
// None when Open answered true and nothing was refused. A reader that turns
// an archive down without naming its reason fails the test.
template <class Base>
typename Base::Rejection RejectionOf(std::istream& in, std::uint64_t length)
{
    PBGArchiveTemplate<Base> reader;
    const bool opened = reader.Open(in, length);
    if (opened && reader.Refusal().empty()) return Base::Rejection::None;
    if (reader.rejection() == Base::Rejection::None)
        ADD_FAILURE() << "turned down without a reason" << (opened ? ", refused: " + reader.Refusal() : std::string());
    return reader.rejection();
}

template <class Base>
typename Base::Rejection RejectionOf(const Bytes& bytes)
{
    MemoryInputStream in(bytes);
    return RejectionOf<Base>(in, bytes.size());
}

template <class Base>
struct RejectionRow {
    const char* what;
    Bytes base;     // opens
    Bytes damaged;  // the base damaged in one way
    typename Base::Rejection why;
};

// Every row's base opens, and its damaged copy is turned down, for the row's
// reason and within a second (hostile counts must not be walked).
template <class Base>
void ExpectRejections(const std::vector<RejectionRow<Base>>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(RejectionOf<Base>(row.base), Base::Rejection::None) << "the undamaged archive";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RejectionOf<Base>(row.damaged), row.why);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

// Bytes of which one stretch, [from, to), cannot be read, as a bad sector's:
// a read that reaches it throws, which the stream reports as its bad state;
// the bytes before and after it read and seek as usual.
class BadSectorInput : public std::istream {
public:
    BadSectorInput(const Bytes& bytes, std::size_t from, std::size_t to)
        : std::istream(nullptr), buffer_(bytes, from, to)
    {
        rdbuf(&buffer_);
    }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(const Bytes& bytes, std::size_t from, std::size_t to)
            : begin_(const_cast<char*>(reinterpret_cast<const char*>(bytes.data()))), size_(bytes.size()), from_(from), to_(to)
        {
            Show(0);
        }

    protected:
        int_type underflow() override
        {
            if (Position() >= size_) return traits_type::eof();
            throw std::runtime_error("read error");
        }
        pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override
        {
            const off_type base = dir == std::ios::beg ? 0 : dir == std::ios::cur ? static_cast<off_type>(Position()) : static_cast<off_type>(size_);
            return seekpos(pos_type(base + off), which);
        }
        pos_type seekpos(pos_type pos, std::ios::openmode) override
        {
            const off_type at = off_type(pos);
            if (at < 0 || at > static_cast<off_type>(size_)) return pos_type(off_type(-1));
            Show(static_cast<std::size_t>(at));
            return pos;
        }

    private:
        std::size_t Position() const { return static_cast<std::size_t>(gptr() - begin_); }
        // The readable stretch around at, with the read position there.
        void Show(std::size_t at)
        {
            if (at < from_) setg(begin_, begin_ + at, begin_ + from_);
            else if (at >= to_) setg(begin_ + to_, begin_ + at, begin_ + size_);
            else setg(begin_ + at, begin_ + at, begin_ + at);
        }

        char* begin_;
        std::size_t size_, from_, to_;
    };
    Buffer buffer_;
};

// Bytes whose reading fails from a given offset to their end, as a failing disk's would.
class FailingInput : public BadSectorInput {
public:
    FailingInput(const Bytes& bytes, std::size_t failAt) : BadSectorInput(bytes, failAt, bytes.size()) {}
};

}  // namespace quillmere::testing
