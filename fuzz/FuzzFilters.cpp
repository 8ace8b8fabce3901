// The filter chains and the run-length expansion on arbitrary bytes, and the
// run-length encoder against the expansion: whatever the encoder makes of the
// input must expand back to the input.

#include "codec/DiscardStream.h"
#include "codec/InputFilters.h"
#include "codec/MemoryStream.h"
#include "codec/RunLength.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first five bytes choose the key and the limit; the rest is the "file".
    const std::uint8_t key = size > 0 ? data[0] : 0;
    std::uint32_t limit = 0;
    for (std::size_t i = 1; i < 5 && i < size; ++i) limit |= std::uint32_t{data[i]} << (8 * (i - 1));
    const std::size_t skip = size < 5 ? size : 5;
    const std::uint8_t* file = data + skip;
    const std::size_t fileSize = size - skip;
    const std::uint64_t delivered = limit < fileSize ? limit : fileSize;

    {
        // Entry data through the run-length expansion: a count byte adds at most 255.
        MemoryInputStream in(file, fileSize);
        EntryDataChain chain(in, key, limit);
        DiscardStream out;
        RunLengthExpand(chain, out);
        if (out.written() > delivered * 128 + 1) __builtin_trap();
    }
    {
        // The index chain delivers exactly the bytes under the limit.
        MemoryInputStream in(file, fileSize);
        IndexChain chain(in, key, limit);
        DiscardStream out;
        BlockCopy(chain, out);
        if (out.written() != delivered) __builtin_trap();
    }

    const std::vector<std::uint8_t> encoded = RunLengthEncode(data, size);
    MemoryInputStream in(encoded);
    VectorOutputStream out;
    RunLengthExpand(in, out);
    if (out.bytes() != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
    return 0;
}
