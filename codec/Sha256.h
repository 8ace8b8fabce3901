#pragma once

// SHA-256, fed in pieces: what tells two decodings of an entry apart without
// holding either.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

namespace quillmere {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void Update(const std::uint8_t* data, std::size_t size);
    // The digest of everything given; the hasher is spent afterwards.
    Sha256Digest Finish();

private:
    void Compress(const std::uint8_t* block);

    std::uint32_t state_[8];
    std::uint8_t block_[64];
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

// An output stream that keeps only the SHA-256 of what it is given.
class DigestStream : public std::ostream {
public:
    DigestStream() : std::ostream(nullptr) { rdbuf(&buffer_); }
    Sha256Digest Finish();

private:
    // Bytes gather in the put area and are hashed a buffer at a time, so that
    // a writer of single bytes costs no call each.
    struct Buffer : std::streambuf {
        Buffer() { setp(area, area + sizeof area); }
        void Drain();

        Sha256 hash;
        char area[4096];

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* data, std::streamsize n) override;
    };
    Buffer buffer_;
};

}  // namespace quillmere
