#include "codec/BitReader.h"
#include "codec/Lzss.h"
#include "codec/StreamWrite.h"

namespace quillmere {
namespace {

// Decoded bytes go straight into the output's stream buffer. The decoder
// hands over whole stretches of its dictionary, so output costs one sputn per
// 8 KiB instead of one call per byte; after a failed write nothing more is tried.
class Sink {
public:
    explicit Sink(std::ostream& out) : out_(out), open_(out.good()) {}

    void Write(const std::uint8_t* data, std::size_t size)
    {
        if (open_) open_ = WriteBytes(out_, data, size);
    }

private:
    std::ostream& out_;
    bool open_;
};

}  // namespace

void LzssDecode(std::istream& in, std::ostream& out)
{
    constexpr unsigned kMask = kLzssDictionarySize - 1;
    std::uint8_t dictionary[kLzssDictionarySize] = {};
    unsigned position = 1;  // the first byte decoded lands at position 1
    unsigned pending = 1;   // dictionary[pending, position) is not yet written out
    Sink sink(out);
    BitReader bits(in);

    // Every decoded byte also goes into the dictionary; the dictionary is
    // written out each time the write position wraps, and once at the end.
    auto put = [&](std::uint8_t b) {
        dictionary[position] = b;
        if (++position == kLzssDictionarySize) {
            sink.Write(dictionary + pending, kLzssDictionarySize - pending);
            position = pending = 0;
        }
    };

    for (;;) {
        if (bits.ReadBit()) {
            put(static_cast<std::uint8_t>(bits.ReadBits(8)));
            continue;
        }
        const unsigned source = bits.ReadBits(13);
        if (source == 0) break;  // end marker
        const unsigned length = bits.ReadBits(4) + kLzssMinMatch;
        // Byte by byte: a copy may read what it has just written.
        for (unsigned i = 0; i < length; ++i) put(dictionary[(source + i) & kMask]);
    }
    sink.Write(dictionary + pending, position - pending);
}

}  // namespace quillmere
