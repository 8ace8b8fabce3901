#include "codec/InputFilters.h"

#include "codec/StreamWrite.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/copy.hpp>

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

namespace {

// The copy's sink: an output that stops taking bytes ends the copy's writing
// (-1) instead of being asked again for ever.
struct OutputSink {
    using char_type = char;
    using category = boost::iostreams::sink_tag;

    std::ostream* out;
    std::streamsize write(const char* s, std::streamsize n)
    {
        return WriteBytes(*out, s, static_cast<std::size_t>(n)) ? n : -1;
    }
};

}  // namespace

std::uint64_t BlockCopy(FilterChain& chain, std::ostream& out)
{
    constexpr std::streamsize kBlockSize = 4096;
    const std::streamsize copied = boost::iostreams::copy(chain, OutputSink{&out}, kBlockSize);
    return copied > 0 ? static_cast<std::uint64_t>(copied) : 0;
}

}  // namespace quillmere
