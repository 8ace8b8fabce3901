#include "codec/BitWriter.h"
#include "codec/Lzss.h"

#include <algorithm>

namespace quillmere {
namespace {

constexpr unsigned kMask = kLzssDictionarySize - 1;
// A source at output index s sits at dictionary position s + 1. Keeping the
// distance below the dictionary size means the decoder still holds the bytes.
constexpr std::size_t kMaxDistance = kLzssDictionarySize - 1;
constexpr unsigned kHashBits = 15;
constexpr unsigned kMaxChain = 96;
constexpr std::int64_t kNone = -1;

unsigned Hash(const std::uint8_t* p)
{
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

std::vector<std::uint8_t> LzssEncode(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::int64_t> head(std::size_t{1} << kHashBits, kNone);
    std::vector<std::int64_t> previous(kLzssDictionarySize, kNone);
    BitWriter bits;

    auto insert = [&](std::size_t at) {
        if (at + kLzssMinMatch > size) return;
        const unsigned h = Hash(data + at);
        previous[at & kMask] = head[h];
        head[h] = static_cast<std::int64_t>(at);
    };

    std::size_t at = 0;
    while (at < size) {
        std::size_t bestLength = 0, bestSource = 0;
        const std::size_t limit = std::min<std::size_t>(kLzssMaxMatch, size - at);
        if (limit >= kLzssMinMatch) {
            std::int64_t candidate = head[Hash(data + at)];
            for (unsigned chain = 0; candidate != kNone && chain < kMaxChain; ++chain) {
                const auto source = static_cast<std::size_t>(candidate);
                if (at - source > kMaxDistance) break;
                // Position 0 marks the end of the stream, so no copy may start
                // there; a candidate that cannot beat the best so far differs
                // at its last byte, which is looked at first.
                if (((source + 1) & kMask) != 0 &&
                    (bestLength == 0 || data[source + bestLength] == data[at + bestLength])) {
                    std::size_t length = 0;
                    while (length < limit && data[source + length] == data[at + length]) ++length;
                    if (length > bestLength) {
                        bestLength = length;
                        bestSource = source;
                        if (length == limit) break;
                    }
                }
                candidate = previous[source & kMask];
            }
        }
        if (bestLength >= kLzssMinMatch) {
            bits.WriteBits(0, 1);
            bits.WriteBits(static_cast<std::uint32_t>((bestSource + 1) & kMask), 13);
            bits.WriteBits(static_cast<std::uint32_t>(bestLength - kLzssMinMatch), 4);
            for (std::size_t i = 0; i < bestLength; ++i) insert(at + i);
            at += bestLength;
        } else {
            bits.WriteBits(1, 1);
            bits.WriteBits(data[at], 8);
            insert(at);
            ++at;
        }
    }
    bits.WriteBits(0, 1 + 13);  // end marker
    return bits.Finish();
}

}  // namespace quillmere
