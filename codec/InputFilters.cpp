#include "codec/InputFilters.h"

#include "codec/StreamWrite.h"

namespace quillmere {

namespace {

// Each stage holds up to this much: no more than an entry or an index needs,
// and a whole block of the copy or more per refill.
std::streamsize StageBuffer(std::uint32_t limit)
{
    constexpr std::uint32_t kLargest = 1 << 16, kSmallest = 4096;
    return static_cast<std::streamsize>(limit < kSmallest ? kSmallest : limit > kLargest ? kLargest : limit);
}

}  // namespace

void BuildEntryDataChain(FilterChain& chain, std::istream& archive, std::uint8_t dataKey, std::uint32_t storedSize)
{
    const std::streamsize buffer = StageBuffer(storedSize);
    chain.push(xor_input_filter(dataKey), buffer);
    chain.push(limit_input_filter(storedSize), buffer);
    chain.push(archive);
}

void BuildIndexChain(FilterChain& chain, std::istream& archive, std::uint8_t indexKey, std::uint32_t indexSize)
{
    const std::streamsize buffer = StageBuffer(indexSize);
    chain.push(yumemicrypt_input_filter(indexKey), buffer);
    chain.push(limit_input_filter(indexSize), buffer);
    chain.push(archive);
}

std::uint64_t BlockCopy(FilterChain& chain, std::ostream& out)
{
    constexpr std::streamsize kBlockSize = 4096;
    char block[kBlockSize];
    std::uint64_t copied = 0;
    // Straight through the chain's buffer; an output that stops taking bytes
    // (Cancel, a full disk) ends the copy, and nothing more is read.
    for (std::streamsize got; (got = chain.rdbuf()->sgetn(block, kBlockSize)) > 0; copied += static_cast<std::uint64_t>(got))
        if (!WriteBytes(out, block, static_cast<std::size_t>(got))) break;
    return copied;
}

}  // namespace quillmere
