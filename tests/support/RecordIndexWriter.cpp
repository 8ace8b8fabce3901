#include "tests/support/RecordIndexWriter.h"

#include "codec/ByteCursor.h"
#include "codec/RunLength.h"

#include <stdexcept>

namespace quillmere::testing {
namespace {

constexpr std::size_t kRecordSize = 32;
constexpr std::size_t kNameField = 13;
constexpr std::uint8_t kEncryptedIndexKey = 0x12;
constexpr std::uint8_t kEncryptedDataKey = 0x34;
constexpr std::uint32_t kEncryptedHeaderSize = 16;

std::vector<std::uint8_t> NameField(const std::string& name)
{
    if (name.size() > kNameField) throw std::invalid_argument("name longer than 13 bytes: " + name);
    std::vector<std::uint8_t> field(name.begin(), name.end());
    field.resize(kNameField, 0);
    return field;
}

RecordIndexRecord RecordFor(const StoredFile& file, const EncodedEntry& encoded, std::uint8_t keyByte, std::uint32_t offset)
{
    return {encoded.runLength ? kRecordRunLength : kRecordStored, keyByte, file.name,
            static_cast<std::uint32_t>(encoded.stored.size()), static_cast<std::uint32_t>(file.data.size()), offset};
}

}  // namespace

EncodedEntry EncodeMaskedEntry(const std::vector<std::uint8_t>& data, std::uint8_t key)
{
    EncodedEntry e;
    std::vector<std::uint8_t> packed = RunLengthEncode(data);
    e.runLength = packed.size() < data.size();
    e.stored = e.runLength ? std::move(packed) : data;
    for (auto& b : e.stored) b ^= key;
    return e;
}

std::vector<std::uint8_t> EncodeHeaderlessRecord(const RecordIndexRecord& r, bool complementTerminator)
{
    std::vector<std::uint8_t> out;
    AppendU16(out, r.signature);
    out.push_back(r.keyByte);
    std::vector<std::uint8_t> name = NameField(r.name);
    bool ended = false;
    for (auto& b : name) {
        if (b == 0 && !ended) {
            ended = true;
            if (complementTerminator) b = 0xFF;
            continue;
        }
        if (!ended) b = static_cast<std::uint8_t>(~b);
    }
    out.insert(out.end(), name.begin(), name.end());
    AppendU32(out, r.storedSize);
    AppendU32(out, r.originalSize);
    AppendU32(out, r.dataOffset);
    AppendU32(out, 0);
    return out;
}

std::vector<std::uint8_t> WriteHeaderlessRecordIndex(const std::vector<StoredFile>& files, std::uint8_t dataKey)
{
    std::vector<std::uint8_t> table, body;
    const auto bodyStart = static_cast<std::uint32_t>(kRecordSize * (files.size() + 1));
    for (const auto& file : files) {
        const EncodedEntry encoded = EncodeMaskedEntry(file.data, dataKey);
        const auto record = EncodeHeaderlessRecord(
            RecordFor(file, encoded, 0, bodyStart + static_cast<std::uint32_t>(body.size())));
        table.insert(table.end(), record.begin(), record.end());
        body.insert(body.end(), encoded.stored.begin(), encoded.stored.end());
    }
    table.resize(bodyStart, 0);
    table.insert(table.end(), body.begin(), body.end());
    return table;
}

std::vector<std::uint8_t> EncodeEncryptedHeader(std::uint16_t indexSize, std::uint16_t count, std::uint8_t indexKey)
{
    std::vector<std::uint8_t> header;
    AppendU16(header, indexSize);
    AppendU16(header, 0);
    AppendU16(header, count);
    header.push_back(indexKey);
    header.resize(kEncryptedHeaderSize, 0);
    return header;
}

std::vector<std::uint8_t> EncodeEncryptedRecord(const RecordIndexRecord& r)
{
    if (r.storedSize > 0xFFFF || r.originalSize > 0xFFFF) throw std::invalid_argument("sizes are 16-bit");
    std::vector<std::uint8_t> out;
    AppendU16(out, r.signature);
    out.push_back(r.keyByte);
    const auto name = NameField(r.name);
    out.insert(out.end(), name.begin(), name.end());
    AppendU16(out, static_cast<std::uint16_t>(r.storedSize));
    AppendU16(out, static_cast<std::uint16_t>(r.originalSize));
    AppendU32(out, r.dataOffset);
    out.resize(kRecordSize, 0);
    return out;
}

std::vector<std::uint8_t> EncipherIndex(const std::vector<std::uint8_t>& plain, std::uint8_t key)
{
    std::vector<std::uint8_t> out;
    out.reserve(plain.size());
    for (std::uint8_t p : plain) {
        out.push_back(static_cast<std::uint8_t>(p ^ key));
        key = static_cast<std::uint8_t>(key - p);
    }
    return out;
}

std::vector<std::uint8_t> WriteEncryptedRecordIndex(const std::vector<StoredFile>& files, const std::vector<std::uint8_t>& keys)
{
    // An all-zero record after the entries ends the index.
    const auto indexSize = static_cast<std::uint32_t>(kRecordSize * (files.size() + 1));
    if (indexSize > 0xFFFF) throw std::invalid_argument("too many files for a 16-bit index size");
    const std::uint32_t bodyStart = kEncryptedHeaderSize + indexSize;
    std::vector<std::uint8_t> index, body;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::uint8_t key = keys.empty() ? kEncryptedDataKey : keys.at(i);
        const EncodedEntry encoded = EncodeMaskedEntry(files[i].data, key);
        const auto record = EncodeEncryptedRecord(
            RecordFor(files[i], encoded, key, bodyStart + static_cast<std::uint32_t>(body.size())));
        index.insert(index.end(), record.begin(), record.end());
        body.insert(body.end(), encoded.stored.begin(), encoded.stored.end());
    }
    index.resize(indexSize, 0);
    auto archive = EncodeEncryptedHeader(static_cast<std::uint16_t>(indexSize), static_cast<std::uint16_t>(files.size() + 1),
                                         kEncryptedIndexKey);
    const auto enciphered = EncipherIndex(index, kEncryptedIndexKey);
    archive.insert(archive.end(), enciphered.begin(), enciphered.end());
    archive.insert(archive.end(), body.begin(), body.end());
    return archive;
}

}  // namespace quillmere::testing
