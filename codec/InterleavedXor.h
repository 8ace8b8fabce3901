#pragma once

#include "codec/PeekBuffer.h"
#include "codec/StreamWrite.h"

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
inline bool operator==(const KeySet& a, const KeySet& b)
{
    return a.key == b.key && a.step == b.step && a.blockLength == b.blockLength && a.limit == b.limit;
}
inline bool operator!=(const KeySet& a, const KeySet& b) { return !(a == b); }

// Reads size bytes from in, descrambles them block by block and writes them to
// out. A short last block (under a quarter of the block length), the last byte
// of an odd size and everything after the limit pass through unchanged.
// False when the input cannot supply a block or the plain rest: blocks already
// descrambled have been written and the input is left failed. A negative size
// or a block length below 1 reads and writes nothing and gives false.
bool InterleavedXorDecrypt(std::istream& in, std::ostream& out, std::int32_t size, const KeySet& keys);

// How many of size bytes a run with these keys descrambles, or scrambles (the
// rest passes through plain).
std::int64_t DescrambledBytes(std::int32_t size, const KeySet& keys);

// Descrambles in place the stretch of a run of size bytes that the keys
// descramble: its first DescrambledBytes(size, keys) bytes, which head holds.
// The rest of the run is plain, so a run can be streamed with only its head
// in memory.
void DescrambleHead(std::uint8_t* head, std::int32_t size, const KeySet& keys);
// The inverse, for our archive writers: scrambles the same stretch in place.
void ScrambleHead(std::uint8_t* head, std::int32_t size, const KeySet& keys);

// A run of size bytes read from an input as a stream with its head
// transformed (descrambled from an archive, or scrambled for our writers), a
// piece of at most 64 KiB at a time: whole blocks of the stretch the keys
// (de)scramble, then the plain rest, as the reader asks for them. The first
// piece is read at once (for an entry, its whole descrambled stretch). A run
// longer than what the input holds simply ends early.
class KeyedRunSource : public PeekBuffer {
public:
    // False once the input could not supply a piece of the transformed
    // stretch: its first at construction, or a later one (the stream ends there).
    bool headRead() const { return headRead_; }
    // How many bytes the reader has taken so far.
    std::uint64_t taken() const { return delivered_ - static_cast<std::uint64_t>(egptr() - gptr()); }

protected:
    enum class Direction { Descramble, Scramble };
    KeyedRunSource(std::istream& input, std::uint32_t size, const KeySet& keys, Direction direction);
    int_type underflow() override;

private:
    bool ReadTransformedPiece();

    std::istream& input_;
    std::uint64_t left_;        // bytes of the run not yet read from the input
    std::uint64_t transform_;   // of those, the ones still to (de)scramble
    std::int32_t blockLength_;
    std::uint8_t key_, step_;   // the running key, where the last block left it
    bool scramble_;
    std::vector<char> buffer_;
    std::uint64_t delivered_ = 0;
    bool headRead_ = true;
};

// A stored run read from an archive, descrambled.
class DescramblingSource : public KeyedRunSource {
public:
    DescramblingSource(std::istream& archive, std::uint32_t size, const KeySet& keys)
        : KeyedRunSource(archive, size, keys, Direction::Descramble)
    {
    }
};

// A file's bytes read for our writers, scrambled.
class ScramblingSource : public KeyedRunSource {
public:
    ScramblingSource(std::istream& file, std::uint32_t size, const KeySet& keys) : KeyedRunSource(file, size, keys, Direction::Scramble) {}
};

// An output that scrambles a run written to it whose size is known only at
// its end (at most INT32_MAX bytes: a longer run would be left plain, which
// is known too late): the head is held until the run is long enough that its
// size no longer changes which bytes are scrambled, the rest is passed on as
// it comes. Finish passes on what is still held.
class ScramblingOutput : public UnbufferedOutput {
public:
    ScramblingOutput(std::ostream& out, const KeySet& keys);
    // False when out refused bytes.
    bool Finish();

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override;

private:
    bool PassHead(std::int32_t size);

    std::ostream& out_;
    KeySet keys_;
    std::size_t hold_ = 0;             // held until more than this has come
    std::vector<std::uint8_t> held_;   // the run so far, while holding
    bool passing_ = false;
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
