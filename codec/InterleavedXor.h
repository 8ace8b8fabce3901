#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

namespace quillmere {

// The parameters of one scrambling run. Within each block the bytes are XORed
// with a running key (key, then key + step, ... modulo 256, never reset during
// the run) and interleaved back to front. Blocks are taken while the budget in
// limit is above 0; it is spent in whole blocks.
struct KeySet {
    std::uint8_t key = 0;
    std::uint8_t step = 0;
    std::int32_t blockLength = 1;  // bytes per block, above 0
    std::int32_t limit = 0;
};

// Reads size bytes from in, descrambles them block by block and writes them to
// out. A short last block (under a quarter of the block length), the last byte
// of an odd size and everything after the limit pass through unchanged.
// False when the input cannot supply a block or the plain rest: blocks already
// descrambled have been written and the input is left failed. A negative size
// or a block length below 1 reads and writes nothing and gives false.
bool InterleavedXorDecrypt(std::istream& in, std::ostream& out, std::int32_t size, const KeySet& keys);

// How many of size bytes a run with these keys descrambles (the rest passes
// through plain).
std::int64_t DescrambledBytes(std::int32_t size, const KeySet& keys);

// Descrambles in place the stretch of a run of size bytes that the keys
// descramble: its first DescrambledBytes(size, keys) bytes, which head holds.
// The rest of the run is plain, so a run can be streamed with only its head
// in memory.
void DescrambleHead(std::uint8_t* head, std::int32_t size, const KeySet& keys);

// A run of size bytes read from an archive as a stream of its descrambled
// bytes, a piece of at most 64 KiB at a time: whole blocks of the stretch the
// keys descramble, then the plain rest, as the reader asks for them. The
// first piece is read at once (for an entry, its whole descrambled stretch).
// A run longer than what the archive holds simply ends early.
class DescramblingSource : public std::streambuf {
public:
    DescramblingSource(std::istream& archive, std::uint32_t size, const KeySet& keys);

    // False once the archive could not supply a piece of the descrambled
    // stretch: its first at construction, or a later one (the stream ends there).
    bool headRead() const { return headRead_; }
    // How many bytes the reader has taken so far.
    std::uint64_t taken() const { return delivered_ - static_cast<std::uint64_t>(egptr() - gptr()); }

protected:
    int_type underflow() override;

private:
    bool ReadScrambledPiece();

    std::istream& archive_;
    std::uint64_t left_;       // bytes of the run not yet read from the archive
    std::uint64_t scrambled_;  // of those, the ones still to descramble
    std::int32_t blockLength_;
    std::uint8_t key_, step_;  // the running key, where the last block left it
    std::vector<char> buffer_;
    std::uint64_t delivered_ = 0;
    bool headRead_ = true;
};

// Whether two key sets turn the same size bytes into the same output: both
// leave everything plain, or both descramble the same bytes with the same
// key, step and block length.
bool SameDescrambling(std::int32_t size, const KeySet& a, const KeySet& b);

// The inverse, for our archive writers: InterleavedXorDecrypt of the result
// with the same key set gives data back.
std::vector<std::uint8_t> InterleavedXorEncrypt(const std::uint8_t* data, std::size_t size, const KeySet& keys);
inline std::vector<std::uint8_t> InterleavedXorEncrypt(const std::vector<std::uint8_t>& data, const KeySet& keys)
{
    return InterleavedXorEncrypt(data.data(), data.size(), keys);
}

}  // namespace quillmere
