/*
 * An output stream that fails after a chosen number of bytes. Whole writes and single characters
 * both end up in Buffer::xsputn, which keeps the remaining room, so the failure comes at the same
 * byte however the output is split up.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <ostream>
#include <streambuf>

namespace quillmere::testing {

// Takes `room` bytes, then refuses (a full disk, an output stopped by
// Cancel) or throws std::bad_alloc (memory exhausted).
class FailingOutput : public std::ostream {
public:
    enum class Failure { Refuse, OutOfMemory };
    // The base is built before buffer_ exists, so it starts with no buffer, which sets badbit; the
    // rdbuf call then attaches the buffer and clears that state.
    FailingOutput(std::size_t room, Failure how) : std::ostream(nullptr), buffer_(room, how) { rdbuf(&buffer_); }

private:
    struct Buffer : std::streambuf {
        std::size_t room;
        Failure failure;
        Buffer(std::size_t r, Failure f) : room(r), failure(f) {}

    protected:
        // With room 5, a write of 8 takes 5 and leaves room 0. Refuse returns the short count,
        // which makes ostream::write set badbit. OutOfMemory throws instead; the stream catches
        // that and also sets badbit, rethrowing only if its exception mask includes badbit.
        std::streamsize xsputn(const char*, std::streamsize n) override
        {
            const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
            room -= static_cast<std::size_t>(taken);
            if (taken < n && failure == Failure::OutOfMemory) throw std::bad_alloc();
            return taken;
        }
        // The buffer has no put area, so single characters arrive here.
        int_type overflow(int_type c) override
        {
            char byte = traits_type::to_char_type(c);
            return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
        }
    };
    Buffer buffer_;
};

}  // namespace quillmere::testing
