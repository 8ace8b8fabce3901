#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>

namespace quillmere {

// Pulls single bytes straight from an input stream's buffer, without the
// sentry and state bookkeeping of istream::get on every byte. End of data (or
// a stream that was already failed) yields 0 and leaves the stream in the
// eof|fail state that istream::get would have left; an exception thrown by the
// buffer puts the stream into its bad state, again as istream::get does.
class ByteSource {
public:
    explicit ByteSource(std::istream& stream)
        : stream_(stream), buffer_(stream.good() ? stream.rdbuf() : nullptr)
    {
        if (!buffer_) MarkEnd();
    }

    std::uint8_t Next()
    {
        if (!buffer_) return 0;
        int c;
        try {
            c = buffer_->sbumpc();
        } catch (...) {
            buffer_ = nullptr;
            stream_.setstate(std::ios::badbit);  // rethrows when the caller asked for exceptions
            return 0;
        }
        if (c == std::char_traits<char>::eof()) {
            MarkEnd();
            return 0;
        }
        return static_cast<std::uint8_t>(c);
    }

private:
    void MarkEnd()
    {
        buffer_ = nullptr;
        stream_.setstate(std::ios::eofbit | std::ios::failbit);
    }

    std::istream& stream_;
    std::streambuf* buffer_;
};

}  // namespace quillmere
