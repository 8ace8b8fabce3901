/*
 * Builds an archive of a header, a plain index and one LZSS stream per file. WritePbg1a compresses
 * the files in order, recording the size, offset and byte sum of each. The header is made last,
 * because its checksum covers the finished index.
 */
#include "tests/support/Pbg1aWriter.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"

#include <numeric>

namespace quillmere::testing {
namespace {

// The 0u start value makes the sum unsigned 32-bit, so a large total wraps modulo 2^32.
std::uint32_t ByteSum(const std::vector<std::uint8_t>& bytes) { return std::accumulate(bytes.begin(), bytes.end(), 0u); }

}  // namespace

// The checksum comes before the count in the header, the reverse of the parameter order.
std::vector<std::uint8_t> EncodePbg1aHeader(std::uint32_t count, std::uint32_t checksum)
{
    std::vector<std::uint8_t> header = {'P', 'B', 'G', 0x1A};
    AppendU32(header, checksum);
    AppendU32(header, count);
    return header;
}

std::vector<std::uint8_t> EncodePbg1aIndex(const std::vector<Pbg1aRecord>& records)
{
    std::vector<std::uint8_t> index;
    for (const auto& r : records) {
        AppendU32(index, r.originalSize);
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.spare);
    }
    return index;
}

std::vector<std::uint8_t> WritePbg1a(const std::vector<std::vector<std::uint8_t>>& files)
{
    const auto count = static_cast<std::uint32_t>(files.size());
    // The first stream follows the whole index: with two files it starts at 12 + 2 * 12 = 36, and
    // if it takes 40 bytes the next starts at 76.
    std::uint32_t offset = kPbg1aHeaderSize + count * kPbg1aRecordSize;
    std::vector<std::uint8_t> body;
    std::vector<Pbg1aRecord> records;
    for (const auto& file : files) {
        const auto stream = LzssEncode(file);
        // The size is that of the file before compression, while the sum is over the compressed
        // bytes. The compressed length itself is not recorded.
        records.push_back({static_cast<std::uint32_t>(file.size()), offset, ByteSum(stream)});
        offset += static_cast<std::uint32_t>(stream.size());
        body.insert(body.end(), stream.begin(), stream.end());
    }
    const auto index = EncodePbg1aIndex(records);
    auto archive = EncodePbg1aHeader(count, ByteSum(index));
    archive.insert(archive.end(), index.begin(), index.end());
    archive.insert(archive.end(), body.begin(), body.end());
    return archive;
}

}  // namespace quillmere::testing
