#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <utility>

namespace quillmere {

// An output stream that counts what it is given and keeps nothing. With a
// keep-going check it asks every 4 MiB whether to go on, as a file being
// written does, and once told no takes no more bytes, which stops a decoder
// inside a large entry.
class DiscardStream : public std::ostream {
public:
    DiscardStream() : std::ostream(nullptr) { rdbuf(&buffer_); }
    std::uint64_t written() const { return buffer_.written; }
    void SetKeepGoing(std::function<bool()> keepGoing) { buffer_.keepGoing = std::move(keepGoing); }

private:
    struct Buffer : std::streambuf {
        static constexpr std::uint64_t kCheckEvery = 4u << 20;
        std::uint64_t written = 0, nextCheck = kCheckEvery;
        std::function<bool()> keepGoing;
        bool stopped = false;

        bool Take(std::uint64_t n)
        {
            if (stopped) return false;
            written += n;
            if (keepGoing && written >= nextCheck) {
                nextCheck = written + kCheckEvery;
                stopped = !keepGoing();
            }
            return !stopped;
        }

    protected:
        int_type overflow(int_type c) override { return Take(1) ? traits_type::not_eof(c) : traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize n) override
        {
            return Take(static_cast<std::uint64_t>(n)) ? n : 0;
        }
    };
    Buffer buffer_;
};

}  // namespace quillmere
