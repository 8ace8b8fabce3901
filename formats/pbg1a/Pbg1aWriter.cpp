/*
 * Writes the archive in one pass, then goes back to its front. Start reserves zeros there for the
 * header and index, Encode compresses a file, Keep turns a finished stream into a record, and End
 * overwrites the zeros with the encoded header and records.
 */
#include "formats/pbg1a/Pbg1aWriter.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"

#include <string>

namespace quillmere {

Bytes EncodePbg1aHeader(std::uint32_t count, std::uint32_t checksum)
{
    Bytes header = {'P', 'B', 'G', 0x1A};
    AppendU32(header, checksum);
    AppendU32(header, count);
    return header;
}

Bytes EncodePbg1aIndex(const std::vector<Pbg1aRecord>& records)
{
    Bytes index;
    for (const auto& r : records) {
        AppendU32(index, r.originalSize);
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.spare);
    }
    return index;
}

void Pbg1aWriter::Start(const std::vector<PlannedEntry>& entries)
{
    records_.clear();
    // The index sits before the streams, so its room is fixed here: 3 entries take 12 + 3 * 12 =
    // 48 bytes. End fills exactly that only if Keep added one record per entry.
    Put(Bytes(kPbg1aHeaderSize + kPbg1aRecordSize * entries.size(), 0));
}

bool Pbg1aWriter::Encode(std::size_t, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    return LzssEncode(data, entry.size, stored);
}

void Pbg1aWriter::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    records_.push_back({static_cast<std::uint32_t>(entry.size), written.offset, written.byteSum});
}

void Pbg1aWriter::End()
{
    Offset("the end of the archive");
    Bytes front = EncodePbg1aIndex(records_);
    // Summed before the header joins front, so the checksum covers the index alone.
    const Bytes header = EncodePbg1aHeader(static_cast<std::uint32_t>(records_.size()), ByteSum(front));
    front.insert(front.begin(), header.begin(), header.end());
    PutAt(0, front);
}

Bytes WritePbg1a(const std::vector<Bytes>& files)
{
    std::vector<StoredFile> named;
    for (const Bytes& file : files) named.push_back({"DATA" + std::to_string(named.size()), file});
    Pbg1aWriter writer;
    return WriteToMemory(writer, named);
}

}  // namespace quillmere
