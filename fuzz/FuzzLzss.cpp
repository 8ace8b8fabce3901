// The LZSS decoder on arbitrary bytes, and the encoder against it: whatever
// the encoder makes of the input must decode back to the input.

#include "codec/DiscardStream.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        MemoryInputStream in(data, size);
        DiscardStream out;
        LzssDecode(in, out);
        // Every token takes at least 9 bits and yields at most 18 bytes.
        if (out.written() > (size * 8 / 9 + 1) * 18) __builtin_trap();
    }
    const std::vector<std::uint8_t> stream = LzssEncode(data, size);
    MemoryInputStream in(stream);
    VectorOutputStream out;
    LzssDecode(in, out);
    if (out.bytes() != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
    return 0;
}
