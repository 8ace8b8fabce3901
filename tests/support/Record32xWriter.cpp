/*
 * Builds the archive in three parts that are joined last: header, enciphered index, masked bodies.
 * WriteRecord32x collects plain records and bodies in step, so that a record's offset is bodyStart
 * plus the bodies written before it, and enciphers the index once it is complete.
 */
#include "tests/support/Record32xWriter.h"

#include "codec/ByteCursor.h"

#include <stdexcept>

namespace quillmere::testing {
namespace {

constexpr std::uint8_t kIndexKey = 0x12;
constexpr std::uint8_t kDataKey = 0x34;
constexpr std::uint32_t kHeaderSize = 16;

}  // namespace

std::vector<std::uint8_t> EncodeRecord32xHeader(std::uint16_t indexSize, std::uint16_t count, std::uint8_t indexKey)
{
    std::vector<std::uint8_t> header;
    AppendU16(header, indexSize);
    AppendU16(header, 0);
    AppendU16(header, count);
    header.push_back(indexKey);
    // The fields above take 7 bytes; zeros fill the rest.
    header.resize(kHeaderSize, 0);
    return header;
}

std::vector<std::uint8_t> EncodeRecord32xRecord(const RecordIndexRecord& r)
{
    // Without this check the casts below would keep the low 16 bits only: 0x10001 would be written
    // as 1.
    if (r.storedSize > 0xFFFF || r.originalSize > 0xFFFF) throw std::invalid_argument("sizes are 16-bit");
    std::vector<std::uint8_t> out;
    AppendU16(out, r.signature);
    out.push_back(r.keyByte);
    const auto name = NameField(r.name);
    out.insert(out.end(), name.begin(), name.end());
    AppendU16(out, static_cast<std::uint16_t>(r.storedSize));
    AppendU16(out, static_cast<std::uint16_t>(r.originalSize));
    AppendU32(out, r.dataOffset);
    // The fields take 24 bytes (2 + 1 + 13 + 2 + 2 + 4); zeros fill the rest.
    out.resize(kRecordSize, 0);
    return out;
}

std::vector<std::uint8_t> EncipherIndex(const std::vector<std::uint8_t>& plain, std::uint8_t key)
{
    std::vector<std::uint8_t> out;
    out.reserve(plain.size());
    // The key moves on by the plain byte, so the index can only be deciphered in order from its
    // start. With key 0x12, plain 01 02 gives 13 13: 0x01 ^ 0x12, then 0x02 ^ 0x11.
    for (std::uint8_t p : plain) {
        out.push_back(static_cast<std::uint8_t>(p ^ key));
        key = static_cast<std::uint8_t>(key - p);
    }
    return out;
}

std::vector<std::uint8_t> WriteRecord32x(const std::vector<StoredFile>& files, const std::vector<std::uint8_t>& keys)
{
    // An all-zero record after the entries ends the index.
    const auto indexSize = static_cast<std::uint32_t>(kRecordSize * (files.size() + 1));
    // With 32-byte records this allows 2046 files: 2047 records take 65504 bytes, one more would
    // take 65536.
    if (indexSize > 0xFFFF) throw std::invalid_argument("too many files for a 16-bit index size");
    const std::uint32_t bodyStart = kHeaderSize + indexSize;
    std::vector<std::uint8_t> index, body;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A list of keys shorter than the files makes at throw.
        const std::uint8_t key = keys.empty() ? kDataKey : keys.at(i);
        const EncodedEntry encoded = EncodeMaskedEntry(files[i].data, key);
        const auto record = EncodeRecord32xRecord(
            RecordFor(files[i], encoded, key, bodyStart + static_cast<std::uint32_t>(body.size())));
        index.insert(index.end(), record.begin(), record.end());
        body.insert(body.end(), encoded.stored.begin(), encoded.stored.end());
    }
    index.resize(indexSize, 0);
    // The count includes the closing zero record.
    auto archive = EncodeRecord32xHeader(static_cast<std::uint16_t>(indexSize), static_cast<std::uint16_t>(files.size() + 1),
                                         kIndexKey);
    const auto enciphered = EncipherIndex(index, kIndexKey);
    archive.insert(archive.end(), enciphered.begin(), enciphered.end());
    archive.insert(archive.end(), body.begin(), body.end());
    return archive;
}

}  // namespace quillmere::testing
