#pragma once

#include "codec/PeekBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <ostream>
#include <streambuf>

namespace quillmere {

// Writes n bytes straight into the output's stream buffer. A short write, or
// an exception from the buffer, leaves the stream bad and answers false,
// except running out of memory, which goes on to the caller: an in-memory
// output that cannot grow must not pass for a complete one.
inline bool WriteBytes(std::ostream& out, const void* data, std::size_t n)
{
    if (n == 0) return true;
    if (!out.good()) return false;
    std::streamsize written = 0;
    try {
        written = out.rdbuf()->sputn(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    } catch (const std::bad_alloc&) {
        out.setstate(std::ios::badbit);
        throw;
    } catch (...) {
    }
    if (written == static_cast<std::streamsize>(n)) return true;
    out.setstate(std::ios::badbit);
    return false;
}

// An output stream buffer that keeps no area of its own: every write,
// a single byte too, comes to its xsputn.
class UnbufferedOutput : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
};

// Reads up to n bytes straight from the input's stream buffer; answers how
// many. Fewer means the input ended (its stream then takes the eof|fail
// state, as a read would leave it) or its buffer threw (in is bad; rethrown
// when the caller asked for exceptions).
inline std::size_t ReadBytes(std::istream& in, void* data, std::size_t n)
{
    if (n == 0) return 0;
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return 0;
    }
    std::streamsize got = 0;
    try {
        got = in.rdbuf()->sgetn(static_cast<char*>(data), static_cast<std::streamsize>(n));
    } catch (...) {
        in.setstate(std::ios::badbit);
        return 0;
    }
    if (got != static_cast<std::streamsize>(n)) in.setstate(std::ios::eofbit | std::ios::failbit);
    return static_cast<std::size_t>(got);
}

// Hands up to size bytes of in to write(data, n) in the pieces the input's
// stream buffer holds, without copying them first when the buffer is one of
// ours; write answers false to stop. Answers how many bytes were handed over
// and taken. Fewer than size means the input ended (its stream then takes
// the eof|fail state, as a read would leave it), or write refused, or the
// input's buffer threw (in is bad).
template <class Write>
std::uint64_t ForEachPiece(std::istream& in, std::uint64_t size, Write write)
{
    if (size == 0) return 0;
    InputPieces input(in);
    std::uint64_t done = 0;
    while (done < size) {
        const Piece piece = input.Peek();
        if (piece.size == 0) break;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size, size - done));
        if (!write(piece.data, n)) break;
        input.Consume(n);
        done += n;
    }
    return done;
}

// Copies up to size bytes from in to out, straight from the input's stream
// buffer to the output's; answers how many were copied. Fewer means the input
// ended, or the output refused bytes (out is bad), or the input's buffer threw.
inline std::uint64_t CopyBytes(std::istream& in, std::ostream& out, std::uint64_t size)
{
    return ForEachPiece(in, size, [&out](const std::uint8_t* data, std::size_t n) { return WriteBytes(out, data, n); });
}

}  // namespace quillmere
