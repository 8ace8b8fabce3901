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
    explicit RunningKey(const KeySet& keys) : key_(keys.key), step_(keys.step) {}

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

bool ReadExactly(std::istream& in, std::uint8_t* data, std::size_t n)
{
    if (n == 0) return true;
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    std::streamsize got = 0;
    try {
        got = in.rdbuf()->sgetn(reinterpret_cast<char*>(data), static_cast<std::streamsize>(n));
    } catch (...) {
        in.setstate(std::ios::badbit);  // rethrows when the caller asked for exceptions
        return false;
    }
    if (got != static_cast<std::streamsize>(n)) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
    }
    return true;
}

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

void DescrambleHead(std::uint8_t* head, std::int32_t size, const KeySet& keys)
{
    std::int64_t left = DescrambledBytes(size, keys);
    RunningKey key(keys);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(left, keys.blockLength)));
    for (std::uint8_t* at = head; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, keys.blockLength));
        key.Apply(at, n);
        Interleave(at, block.data(), n);
        std::memcpy(at, block.data(), n);
        at += n;
        left -= static_cast<std::int64_t>(n);
    }
}

DescramblingSource::DescramblingSource(std::istream& archive, std::uint32_t size, const KeySet& keys)
    : archive_(archive), left_(size)
{
    const auto head = static_cast<std::size_t>(DescrambledBytes(static_cast<std::int32_t>(std::min<std::uint32_t>(size, INT32_MAX)), keys));
    buffer_.resize(head);
    headRead_ = ReadExactly(archive_, reinterpret_cast<std::uint8_t*>(buffer_.data()), head);
    if (!headRead_) {
        left_ = 0;
        buffer_.clear();
        return;
    }
    DescrambleHead(reinterpret_cast<std::uint8_t*>(buffer_.data()), static_cast<std::int32_t>(size), keys);
    left_ -= head;
    delivered_ = head;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + head);
}

DescramblingSource::int_type DescramblingSource::underflow()
{
    constexpr std::size_t kPiece = 1 << 16;
    if (left_ == 0 || !archive_.good()) return traits_type::eof();
    buffer_.resize(kPiece);
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left_, kPiece));
    const std::streamsize got = archive_.rdbuf()->sgetn(buffer_.data(), want);
    if (got <= 0) {
        left_ = 0;
        return traits_type::eof();
    }
    left_ -= static_cast<std::uint64_t>(got);
    delivered_ += static_cast<std::uint64_t>(got);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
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
    if (keys.blockLength < 1 || size > static_cast<std::size_t>(INT32_MAX)) return out;
    // The plain tail is left as it is.
    std::int32_t body = SplitRun(static_cast<std::int32_t>(size), keys.blockLength).body;
    std::int32_t limit = keys.limit;
    RunningKey key(keys);
    std::uint8_t* at = out.data();
    while (body > 0 && limit > 0) {
        const std::int32_t n = std::min(body, keys.blockLength);
        const auto count = static_cast<std::size_t>(n);
        Deinterleave(data + (at - out.data()), at, count);
        key.Apply(at, count);
        at += count;
        body -= n;
        limit -= n;
    }
    return out;
}

}  // namespace quillmere
