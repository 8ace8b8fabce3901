#pragma once

#include <streambuf>

namespace quillmere {

// Reads the bytes a stream buffer already holds in place. A decoder looks
// at [Next, End) directly and moves the buffer's position past what it has
// taken with Advance, instead of paying a call per byte; when the area is
// used up it asks the buffer for more in the ordinary way (sgetc, sbumpc).
// The protected members are reached through pointers to members named in a
// class derived from streambuf, which the language allows on any streambuf.
class GetArea : private std::streambuf {
public:
    static const unsigned char* Next(std::streambuf& buffer)
    {
        return reinterpret_cast<const unsigned char*>((buffer.*&GetArea::gptr)());
    }
    static const unsigned char* End(std::streambuf& buffer)
    {
        return reinterpret_cast<const unsigned char*>((buffer.*&GetArea::egptr)());
    }
    static const unsigned char* Begin(std::streambuf& buffer)
    {
        return reinterpret_cast<const unsigned char*>((buffer.*&GetArea::eback)());
    }
    // n may be negative, back to Begin at most.
    static void Advance(std::streambuf& buffer, int n) { (buffer.*&GetArea::gbump)(n); }
};

}  // namespace quillmere
