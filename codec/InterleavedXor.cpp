#include "codec/InterleavedXor.h"

#include "codec/StreamWrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillmere {
namespace {

// How a run of size bytes divides: body bytes go through blocks while the
// limit lasts; a short final remainder (under a quarter block) and the odd last
// byte form the plain tail.
struct Split {
    std::int32_t body;
    std::int32_t tail;
};

Split SplitRun(std::int32_t size, std::int32_t blockLength)
{
    const std::int32_t remainder = size % blockLength;
    const std::int32_t tail = (remainder < blockLength / 4 ? remainder : 0) + size % 2;
    return {size - tail, tail};
}

// The running key, advanced once per byte. Every byte of a block is XORed with
// the key of its place in the source order, so the XOR runs straight through
// the source and the interleaving is a pure rearrangement.
class RunningKey {
public:
    RunningKey(std::uint8_t key, std::uint8_t step) : key_(key), step_(step) {}
    explicit RunningKey(const KeySet& keys) : RunningKey(keys.key, keys.step) {}
    std::uint8_t key() const { return key_; }

    void Apply(std::uint8_t* bytes, std::size_t n)
    {
        std::uint8_t k = key_;
        for (std::size_t i = 0; i < n; ++i) {
            bytes[i] ^= k;
            k = static_cast<std::uint8_t>(k + step_);
        }
        key_ = k;
    }

private:
    std::uint8_t key_;
    std::uint8_t step_;
};

// The first half of the source (the larger one when n is odd) lands on
// positions n-1, n-3, ... and the second half on n-2, n-4, ...
void Interleave(const std::uint8_t* source, std::uint8_t* target, std::size_t n)
{
    const std::size_t half = (n + 1) / 2;
    for (std::size_t j = 0; j < half; ++j) target[n - 1 - 2 * j] = source[j];
    for (std::size_t j = 0; j + half < n; ++j) target[n - 2 - 2 * j] = source[half + j];
}

void Deinterleave(const std::uint8_t* source, std::uint8_t* target, std::size_t n)
{
    const std::size_t half = (n + 1) / 2;
    for (std::size_t j = 0; j < half; ++j) target[j] = source[n - 1 - 2 * j];
    for (std::size_t j = 0; j + half < n; ++j) target[half + j] = source[n - 2 - 2 * j];
}

bool ReadExactly(std::istream& in, std::uint8_t* data, std::size_t n) { return ReadBytes(in, data, n) == n; }

// The plain rest is written in one piece once all of it has been read; it is
// read in pieces, so a size larger than the input holds costs no more memory
// than the input actually supplies.
constexpr std::size_t kPlainPiece = 1 << 16;

}  // namespace

bool InterleavedXorDecrypt(std::istream& in, std::ostream& out, std::int32_t size, const KeySet& keys)
{
    if (size < 0 || keys.blockLength < 1) return false;
    auto [body, tail] = SplitRun(size, keys.blockLength);
    std::int32_t limit = keys.limit;
    RunningKey key(keys);

    std::vector<std::uint8_t> source, block;
    if (body > 0 && limit > 0) {
        const auto length = static_cast<std::size_t>(std::min(body, keys.blockLength));
        source.resize(length);
        block.resize(length);
    }
    while (body > 0 && limit > 0) {
        const std::int32_t n = std::min(body, keys.blockLength);
        const auto count = static_cast<std::size_t>(n);
        if (!ReadExactly(in, source.data(), count)) return false;
        key.Apply(source.data(), count);
        Interleave(source.data(), block.data(), count);
        WriteBytes(out, block.data(), count);
        body -= n;
        limit -= n;
    }

    // body is -1 when the tail (remainder plus odd byte) exceeds the size; the rest is then the whole size.
    const auto rest = static_cast<std::size_t>(body + tail);
    std::vector<std::uint8_t> plain;
    while (plain.size() < rest) {
        const std::size_t have = plain.size();
        plain.resize(have + std::min(rest - have, kPlainPiece));
        if (!ReadExactly(in, plain.data() + have, plain.size() - have)) return false;
    }
    WriteBytes(out, plain.data(), plain.size());
    return true;
}

std::int64_t DescrambledBytes(std::int32_t size, const KeySet& keys)
{
    if (size < 0 || keys.blockLength < 1 || keys.limit <= 0) return 0;
    const std::int64_t body = std::max<std::int32_t>(SplitRun(size, keys.blockLength).body, 0);
    // The limit is spent in whole blocks; only the last block can be shorter.
    const std::int64_t blocks = (std::int64_t{keys.limit} + keys.blockLength - 1) / keys.blockLength;
    return std::min(body, blocks * keys.blockLength);
}

namespace {

// Transforms in place n bytes that begin on a block boundary, block by block
// (the last one may be short), the running key carried on in key.
// Descrambling applies the key, then interleaves; scrambling undoes the
// interleaving, then applies the key.
void TransformBlocks(std::uint8_t* at, std::size_t n, std::int32_t blockLength, RunningKey& key, bool scramble)
{
    std::vector<std::uint8_t> block(std::min(n, static_cast<std::size_t>(blockLength)));
    while (n > 0) {
        const std::size_t length = std::min(n, static_cast<std::size_t>(blockLength));
        if (scramble) {
            Deinterleave(at, block.data(), length);
            key.Apply(block.data(), length);
        } else {
            key.Apply(at, length);
            Interleave(at, block.data(), length);
        }
        std::memcpy(at, block.data(), length);
        at += length;
        n -= length;
    }
}

}  // namespace

void DescrambleHead(std::uint8_t* head, std::int32_t size, const KeySet& keys)
{
    RunningKey key(keys);
    TransformBlocks(head, static_cast<std::size_t>(DescrambledBytes(size, keys)), keys.blockLength, key, false);
}

void ScrambleHead(std::uint8_t* head, std::int32_t size, const KeySet& keys)
{
    RunningKey key(keys);
    TransformBlocks(head, static_cast<std::size_t>(DescrambledBytes(size, keys)), keys.blockLength, key, true);
}

KeyedRunSource::KeyedRunSource(std::istream& input, std::uint32_t size, const KeySet& keys, Direction direction)
    : input_(input),
      left_(size),
      transform_(static_cast<std::uint64_t>(DescrambledBytes(static_cast<std::int32_t>(std::min<std::uint32_t>(size, INT32_MAX)), keys))),
      blockLength_(keys.blockLength),
      key_(keys.key),
      step_(keys.step),
      scramble_(direction == Direction::Scramble)
{
    if (transform_ > 0) headRead_ = ReadTransformedPiece();
}

// Whole blocks of the transformed stretch, as many as a piece holds.
bool KeyedRunSource::ReadTransformedPiece()
{
    const std::uint64_t blocksPerPiece = std::max<std::uint64_t>(kPlainPiece / static_cast<std::uint64_t>(blockLength_), 1);
    const auto n = static_cast<std::size_t>(std::min(transform_, blocksPerPiece * static_cast<std::uint64_t>(blockLength_)));
    buffer_.resize(n);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer_.data());
    if (!ReadExactly(input_, bytes, n)) {
        left_ = transform_ = 0;
        setg(buffer_.data(), buffer_.data(), buffer_.data());
        return false;
    }
    RunningKey key(key_, step_);
    TransformBlocks(bytes, n, blockLength_, key, scramble_);
    key_ = key.key();
    left_ -= n;
    transform_ -= n;
    delivered_ += n;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return true;
}

KeyedRunSource::int_type KeyedRunSource::underflow()
{
    if (transform_ > 0) {
        headRead_ = ReadTransformedPiece();
        return headRead_ ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kPlainPiece));
    buffer_.resize(want);
    const std::size_t got = ReadBytes(input_, buffer_.data(), want);
    if (got == 0) {  // nothing was left, or the input ended or failed
        left_ = 0;
        return traits_type::eof();
    }
    left_ -= got;
    delivered_ += got;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

// A run of any size past hold_ scrambles the same head: its body reaches
// beyond the blocks the limit allows, whatever its short tail.
ScramblingOutput::ScramblingOutput(std::ostream& out, const KeySet& keys)
    : out_(out), keys_(keys)
{
    hold_ = static_cast<std::size_t>(DescrambledBytes(INT32_MAX, keys) + std::max(keys.blockLength, 1) + 1);
}

bool ScramblingOutput::PassHead(std::int32_t size)
{
    passing_ = true;
    ScrambleHead(held_.data(), size, keys_);
    const bool written = WriteBytes(out_, held_.data(), held_.size());
    held_ = {};
    return written;
}

std::streamsize ScramblingOutput::xsputn(const char* data, std::streamsize size)
{
    const auto n = static_cast<std::size_t>(size);
    if (!passing_) {
        held_.insert(held_.end(), data, data + n);
        if (held_.size() <= hold_) return size;
        return PassHead(static_cast<std::int32_t>(std::min<std::size_t>(held_.size(), INT32_MAX))) ? size : 0;
    }
    return WriteBytes(out_, data, n) ? size : 0;
}

bool ScramblingOutput::Finish()
{
    if (passing_) return out_.good();
    return PassHead(static_cast<std::int32_t>(held_.size()));
}

bool SameDescrambling(std::int32_t size, const KeySet& a, const KeySet& b)
{
    const std::int64_t n = DescrambledBytes(size, a);
    if (n != DescrambledBytes(size, b)) return false;
    return n == 0 || (a.key == b.key && a.step == b.step && a.blockLength == b.blockLength);
}

std::vector<std::uint8_t> InterleavedXorEncrypt(const std::uint8_t* data, std::size_t size, const KeySet& keys)
{
    std::vector<std::uint8_t> out(data, data + size);
    // A run past INT32_MAX bytes is left plain, as the reader leaves it.
    if (size <= static_cast<std::size_t>(INT32_MAX)) ScrambleHead(out.data(), static_cast<std::int32_t>(size), keys);
    return out;
}

}  // namespace quillmere
