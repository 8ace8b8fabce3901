#pragma once

#include <cstddef>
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

}  // namespace quillmere
