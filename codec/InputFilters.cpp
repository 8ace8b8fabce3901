#include "codec/InputFilters.h"

#include <boost/iostreams/copy.hpp>

namespace quillmere {

void BuildEntryDataChain(FilterChain& chain, std::istream& archive, std::uint8_t dataKey, std::uint32_t storedSize)
{
    chain.push(xor_input_filter(dataKey));
    chain.push(limit_input_filter(storedSize));
    chain.push(archive);
}

void BuildIndexChain(FilterChain& chain, std::istream& archive, std::uint8_t indexKey, std::uint32_t indexSize)
{
    chain.push(yumemicrypt_input_filter(indexKey));
    chain.push(limit_input_filter(indexSize));
    chain.push(archive);
}

void BlockCopy(FilterChain& chain, std::ostream& out)
{
    constexpr std::streamsize kBlockSize = 4096;
    boost::iostreams::copy(chain, out, kBlockSize);
}

}  // namespace quillmere
