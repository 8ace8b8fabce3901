/*
 * Writes an archive with a plain header, an enciphered index and data masked with a key per entry.
 * Start reserves room for the header, the records and a closing record, and Keep gathers plain
 * records in index_ as entries are written. End completes the index, enciphers it as one stream
 * and puts it with the header over the reserved zeros. Encode and Keep both ask KeyOf for the key,
 * so the key in a record is the one its data were masked with.
 */
#include "formats/record32x/Record32xWriter.h"

#include "codec/ByteCursor.h"

#include <stdexcept>

namespace quillmere {
namespace {

constexpr std::uint32_t kHeaderSize = 16;
constexpr std::uint16_t kFieldAt2 = 2;

}  // namespace

Bytes EncodeRecord32xHeader(std::uint16_t indexSize, std::uint16_t count, std::uint8_t indexKey)
{
    Bytes header;
    AppendU16(header, indexSize);
    AppendU16(header, kFieldAt2);
    AppendU16(header, count);
    header.push_back(indexKey);
    // The fields fill bytes 0 to 6, and the rest of the 16 bytes is zero.
    header.resize(kHeaderSize, 0);
    return header;
}

Bytes EncodeRecord32xRecord(const RecordIndexRecord& r)
{
    // Checked before the casts below, which would otherwise cut a size such as 0x10000 to 0.
    if (r.storedSize > 0xFFFF || r.originalSize > 0xFFFF) throw std::invalid_argument("sizes are 16-bit");
    Bytes out;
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

// Each plain byte is subtracted from the key for the next one, so a byte depends on all those
// before it and the index must be enciphered in one pass. With key 0x12, the plain bytes 01 00
// become 13 11.
Bytes EncipherIndex(const Bytes& plain, std::uint8_t key)
{
    Bytes out;
    out.reserve(plain.size());
    for (std::uint8_t p : plain) {
        out.push_back(static_cast<std::uint8_t>(p ^ key));
        key = static_cast<std::uint8_t>(key - p);
    }
    return out;
}

void Record32xWriter::Start(const std::vector<PlannedEntry>& entries)
{
    index_.clear();
    Put(Bytes(kHeaderSize + kRecordSize * (entries.size() + 1), 0));
}

std::uint8_t Record32xWriter::KeyOf(std::size_t index) const { return index < keys_.size() ? keys_[index] : kRecord32xDataKey; }

bool Record32xWriter::Encode(std::size_t index, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    return EncodeMaskedEntry(data, entry.size, KeyOf(index), stored);
}

void Record32xWriter::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    // The number of records gathered so far is this entry's index, so Keep has to be called once
    // per entry and in order.
    const Bytes record = EncodeRecord32xRecord(RecordFor(entry, written, KeyOf(index_.size() / kRecordSize)));
    index_.insert(index_.end(), record.begin(), record.end());
}

void Record32xWriter::End()
{
    Offset("the end of the archive");
    // An all-zero record after the entries ends the index; the count leaves it out.
    Bytes plain = index_;
    // Taken before the closing record is added, while the index size below includes it. The
    // constructor's figure of 2046 entries gives 2047 * 32 = 65504 bytes, which still fits 16
    // bits.
    const auto count = static_cast<std::uint16_t>(plain.size() / kRecordSize);
    plain.resize(plain.size() + kRecordSize, 0);
    const auto indexSize = static_cast<std::uint16_t>(plain.size());
    Bytes front = EncodeRecord32xHeader(indexSize, count, kRecord32xIndexKey);
    const Bytes enciphered = EncipherIndex(plain, kRecord32xIndexKey);
    front.insert(front.end(), enciphered.begin(), enciphered.end());
    PutAt(0, front);
}

Bytes WriteRecord32x(const std::vector<StoredFile>& files, const Bytes& keys)
{
    Record32xWriter writer(keys);
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
