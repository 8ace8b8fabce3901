#include "codec/BitReader.h"
#include "codec/Lzss.h"
#include "codec/StreamWrite.h"

#include <cstring>

namespace quillmere {
namespace {

// Decoded bytes go straight into the output's stream buffer. The decoder
// hands over whole stretches of its dictionary, so output costs one sputn per
// 8 KiB instead of one call per byte; after a failed write nothing more is
// tried, and decoding stops.
class Sink {
public:
    Sink(std::ostream& out, std::uint64_t room) : out_(out), room_(room), open_(out.good()) {}

    // Takes at most the room left; the rest is dropped.
    void Write(const std::uint8_t* data, std::size_t size)
    {
        if (size > room_) size = static_cast<std::size_t>(room_);
        room_ -= size;
        if (open_) open_ = WriteBytes(out_, data, size);
    }
    // False once the output has refused bytes.
    bool open() const { return open_; }

private:
    std::ostream& out_;
    std::uint64_t room_;
    bool open_;
};

}  // namespace

LzssResult LzssDecode(std::istream& in, std::ostream& out, std::uint64_t limit)
{
    constexpr unsigned kMask = kLzssDictionarySize - 1;
    std::uint8_t dictionary[kLzssDictionarySize] = {};
    unsigned position = 1;  // the first byte decoded lands at position 1
    unsigned pending = 1;   // dictionary[pending, position) is not yet written out
    Sink sink(out, limit);
    BitReader bits(in);
    LzssResult result;
    // Decoding goes one byte past the limit, to tell a stream of exactly limit bytes from a longer one.
    const std::uint64_t stop = limit == UINT64_MAX ? limit : limit + 1;

    // Every decoded byte also goes into the dictionary; the dictionary is
    // written out each time the write position wraps, and once at the end.
    auto put = [&](std::uint8_t b) {
        dictionary[position] = b;
        if (++position == kLzssDictionarySize) {
            sink.Write(dictionary + pending, kLzssDictionarySize - pending);
            position = pending = 0;
        }
    };

    // An output that refuses bytes (a full disk, or a Cancel) ends the decoding.
    while (result.produced < stop && sink.open()) {
        if (bits.ReadBit()) {
            put(static_cast<std::uint8_t>(bits.ReadBits(8)));
            ++result.produced;
            continue;
        }
        const unsigned source = bits.ReadBits(13);
        if (source == 0) {  // end marker
            result.ended = true;
            break;
        }
        unsigned length = bits.ReadBits(4) + kLzssMinMatch;
        if (length > stop - result.produced) length = static_cast<unsigned>(stop - result.produced);
        if (position + length < kLzssDictionarySize && source + length <= kLzssDictionarySize &&
            (source + length <= position || source >= position + length)) {
            // Neither end wraps and the two stretches do not overlap: one block copy.
            std::memcpy(dictionary + position, dictionary + source, length);
            position += length;
        } else {
            // Byte by byte: a copy may read what it has just written.
            for (unsigned i = 0; i < length; ++i) put(dictionary[(source + i) & kMask]);
        }
        result.produced += length;
    }
    sink.Write(dictionary + pending, position - pending);
    return result;
}

}  // namespace quillmere
