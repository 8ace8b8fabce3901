/*
 * Writes a plain header, the compressed streams and a compressed index. Start reserves the header,
 * Encode compresses a file, Keep collects its record, and End appends the index and then fills in
 * the header, which needs the index offset.
 */
#include "formats/pbg4/Pbg4Writer.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"

namespace quillmere {

Bytes EncodePbg4Header(std::uint32_t count, std::uint32_t indexOffset, std::uint32_t indexSize)
{
    Bytes header = {'P', 'B', 'G', '4'};
    AppendU32(header, count);
    AppendU32(header, indexOffset);
    AppendU32(header, indexSize);
    return header;
}

Bytes EncodePbg4IndexRecords(const std::vector<Pbg4Record>& records)
{
    Bytes index;
    for (const auto& r : records) {
        index.insert(index.end(), r.name.begin(), r.name.end());
        index.push_back(0);
        AppendU32(index, r.dataOffset);
        AppendU32(index, r.originalSize);
        AppendU32(index, 0);
    }
    return index;
}

void Pbg4Writer::Start(const std::vector<PlannedEntry>&)
{
    records_.clear();
    Put(Bytes(kPbg4HeaderSize, 0));
}

bool Pbg4Writer::Encode(std::size_t, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    return LzssEncode(data, entry.size, stored);
}

void Pbg4Writer::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    records_.push_back({entry.name, written.offset, static_cast<std::uint32_t>(entry.size)});
}

void Pbg4Writer::End()
{
    const std::uint32_t indexOffset = Offset("the index");
    Bytes index = EncodePbg4IndexRecords(records_);
    // Grown before both uses below, so the header's size counts these zeros too: one record named
    // a.txt gives 5 + 1 + 12 + 4 = 22. That is the decoded size; the reader rejects an index that
    // decodes to fewer bytes.
    index.resize(index.size() + kPbg4IndexEnd, 0);
    Put(LzssEncode(index));
    PutAt(0, EncodePbg4Header(static_cast<std::uint32_t>(records_.size()), indexOffset,
                              static_cast<std::uint32_t>(index.size())));
}

Bytes WritePbg4(const std::vector<StoredFile>& files)
{
    Pbg4Writer writer;
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
