/*
 * Builds an archive with a plain 16-bit count, an encrypted index of fixed-size records and
 * uncompressed file bodies. WriteFixed108 works out the offsets and gathers the bodies, then
 * AssembleFixed108 encodes the index, encrypts it and joins the parts. The encoding and cipher
 * steps can also be called alone, so a caller can build an index with values of its own choosing.
 */
#include "tests/support/Fixed108Writer.h"

#include "codec/ByteCursor.h"
#include "codec/SteppedXor.h"

#include <stdexcept>

namespace quillmere::testing {
namespace {

constexpr std::uint32_t kCountSize = 2;
// The name field plus two 32-bit integers: 100 + 4 + 4. WriteFixed108 relies on this matching what
// EncodeFixed108Records appends.
constexpr std::uint32_t kRecordSize = 108;
constexpr std::size_t kNameField = 100;
constexpr SteppedXorKey kIndexKey = {0x64, 0x64, 0x4D};

}  // namespace

std::vector<std::uint8_t> EncodeFixed108Records(const std::vector<Fixed108Record>& records)
{
    std::vector<std::uint8_t> index;
    for (const auto& r : records) {
        if (r.name.size() > kNameField) throw std::invalid_argument("name longer than 100 bytes");
        const std::size_t start = index.size();
        index.insert(index.end(), r.name.begin(), r.name.end());
        // Pads the name with zeros to the full field, counted from this record's start: a 3-byte
        // name gets 97 zeros, a 100-byte name none.
        index.resize(start + kNameField, 0);
        AppendU32(index, r.size);
        AppendU32(index, r.dataOffset);
    }
    return index;
}

void ApplyFixed108Cipher(std::vector<std::uint8_t>& index) { SteppedXor(index.data(), index.size(), kIndexKey); }

// The count field has 16 bits, so it can represent at most 65535 records. Only the index goes
// through the cipher.
std::vector<std::uint8_t> AssembleFixed108(const std::vector<Fixed108Record>& records, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> archive;
    AppendU16(archive, static_cast<std::uint16_t>(records.size()));
    std::vector<std::uint8_t> index = EncodeFixed108Records(records);
    ApplyFixed108Cipher(index);
    archive.insert(archive.end(), index.begin(), index.end());
    archive.insert(archive.end(), body.begin(), body.end());
    return archive;
}

std::vector<std::uint8_t> WriteFixed108(const std::vector<StoredFile>& files)
{
    // The index size depends on the number of files alone, so offsets are known before anything is
    // encoded. Two files put the body at 2 + 2 * 108 = 218; if the first has 10 bytes, the second
    // starts at 228.
    const auto bodyStart = static_cast<std::uint32_t>(kCountSize + kRecordSize * files.size());
    std::vector<Fixed108Record> records;
    std::vector<std::uint8_t> body;
    for (const auto& file : files) {
        records.push_back({file.name, static_cast<std::uint32_t>(file.data.size()),
                           bodyStart + static_cast<std::uint32_t>(body.size())});
        body.insert(body.end(), file.data.begin(), file.data.end());
    }
    return AssembleFixed108(records, body);
}

}  // namespace quillmere::testing
