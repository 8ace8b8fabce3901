#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace quillmere::fuzz {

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

// The readers open paths, so each input is written to one file of this process.
inline const char* WriteInputFile(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/quillmere-fuzz-" + std::to_string(getpid()) + ".dat";
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) __builtin_trap();
    if (size != 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);
    return path.c_str();
}

}  // namespace quillmere::fuzz
