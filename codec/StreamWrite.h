#pragma once

#include "codec/GetArea.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <istream>
#include <new>
#include <ostream>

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

// Copies up to size bytes from in to out, straight from the input's stream
// buffer to the output's; answers how many were copied. Fewer means the input
// ended (its stream then takes the eof|fail state, as a read would leave it),
// or the output refused bytes (out is bad), or the input's buffer threw (in is bad).
inline std::uint64_t CopyBytes(std::istream& in, std::ostream& out, std::uint64_t size)
{
    std::uint64_t copied = 0;
    std::streambuf* const from = in.good() ? in.rdbuf() : nullptr;
    if (!from) {
        if (size > 0) in.setstate(std::ios::eofbit | std::ios::failbit);
        return 0;
    }
    while (copied < size) {
        std::ptrdiff_t held = GetArea::End(*from) - GetArea::Next(*from);
        if (held == 0) {
            int next;
            try {
                next = from->sgetc();
            } catch (...) {
                in.setstate(std::ios::badbit);  // rethrows when the caller asked for exceptions
                return copied;
            }
            if (next == std::char_traits<char>::eof()) {
                in.setstate(std::ios::eofbit | std::ios::failbit);
                return copied;
            }
            held = GetArea::End(*from) - GetArea::Next(*from);
            if (held == 0) {  // a buffer that keeps no area hands over a byte at a time
                const char byte = static_cast<char>(from->sbumpc());
                if (!WriteBytes(out, &byte, 1)) return copied;
                ++copied;
                continue;
            }
        }
        const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(held), size - copied);
        if (!WriteBytes(out, GetArea::Next(*from), static_cast<std::size_t>(n))) return copied;
        GetArea::Advance(*from, static_cast<int>(n));
        copied += n;
    }
    return copied;
}

}  // namespace quillmere
