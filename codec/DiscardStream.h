#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>

namespace quillmere {

// An output stream that counts what it is given and keeps nothing.
class DiscardStream : public std::ostream {
public:
    DiscardStream() : std::ostream(nullptr) { rdbuf(&buffer_); }
    std::uint64_t written() const { return buffer_.written; }

private:
    struct Buffer : std::streambuf {
        std::uint64_t written = 0;

    protected:
        int_type overflow(int_type c) override
        {
            ++written;
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char*, std::streamsize n) override
        {
            written += static_cast<std::uint64_t>(n);
            return n;
        }
    };
    Buffer buffer_;
};

}  // namespace quillmere
