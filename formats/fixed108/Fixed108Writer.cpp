/*
 * Writes the archive's front twice: Start puts zeros where the count and index belong, the entries
 * follow unchanged, and End writes the encoded index over the zeros. Keep gathers in records_ the
 * offset at which each entry landed, so End must come after the last Keep. The index is encoded by
 * the same functions that serve callers with ready-made records.
 */
#include "formats/fixed108/Fixed108Writer.h"

#include "codec/ByteCursor.h"
#include "codec/StreamWrite.h"
#include "codec/SteppedXor.h"
#include "formats/fixed108/SuicaArchive_Base.h"

#include <stdexcept>

namespace quillmere {
namespace {

constexpr std::uint32_t kCountSize = 2;
constexpr std::uint32_t kRecordSize = 108;
constexpr std::size_t kNameField = 100;
constexpr SteppedXorKey kIndexKey = SuicaArchive_Base::kIndexKey;

Bytes EncodeIndex(const std::vector<Fixed108Record>& records)
{
    Bytes archive;
    AppendU16(archive, static_cast<std::uint16_t>(records.size()));
    Bytes index = EncodeFixed108Records(records);
    // The count stays outside the cipher, since a reader needs it in plain to know how long the
    // index is.
    ApplyFixed108Cipher(index);
    archive.insert(archive.end(), index.begin(), index.end());
    return archive;
}

}  // namespace

Bytes EncodeFixed108Records(const std::vector<Fixed108Record>& records)
{
    Bytes index;
    for (const auto& r : records) {
        if (r.name.size() > kNameField) throw std::invalid_argument("name longer than 100 bytes");
        const std::size_t start = index.size();
        index.insert(index.end(), r.name.begin(), r.name.end());
        // Zeros fill the name to its fixed width: a 5-byte name gets 95 of them, a 100-byte name
        // none.
        index.resize(start + kNameField, 0);
        AppendU32(index, r.size);
        AppendU32(index, r.dataOffset);
    }
    return index;
}

void ApplyFixed108Cipher(Bytes& index) { SteppedXor(index.data(), index.size(), kIndexKey); }

Bytes AssembleFixed108(const std::vector<Fixed108Record>& records, const Bytes& body)
{
    Bytes archive = EncodeIndex(records);
    archive.insert(archive.end(), body.begin(), body.end());
    return archive;
}

void Fixed108Writer::Start(const std::vector<PlannedEntry>& entries)
{
    records_.clear();
    // Must equal the length EncodeIndex gives for these entries, or End would overwrite data;
    // three entries take 2 + 3 * 108 = 326 bytes.
    Put(Bytes(kCountSize + kRecordSize * entries.size(), 0));
}

bool Fixed108Writer::Encode(std::size_t, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    return CopyBytes(data, stored, entry.size) == entry.size;
}

void Fixed108Writer::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    records_.push_back({entry.name, static_cast<std::uint32_t>(entry.size), written.offset});
}

void Fixed108Writer::End()
{
    Offset("the end of the archive");
    PutAt(0, EncodeIndex(records_));
}

Bytes WriteFixed108(const std::vector<StoredFile>& files)
{
    Fixed108Writer writer;
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
