/*
 * Writes an archive whose record table comes first although its contents are known last. Start
 * sets aside zeros for one record more than there are entries, Encode masks the data with the
 * single key, and Keep appends each finished record to table_. End writes table_ over the front of
 * the reserved space, and the spare zero record left behind it closes the table.
 */
#include "formats/record32/Record32Writer.h"

#include "codec/ByteCursor.h"

namespace quillmere {

Bytes EncodeRecord32(const RecordIndexRecord& r, bool complementTerminator)
{
    Bytes out;
    AppendU16(out, r.signature);
    out.push_back(r.keyByte);
    Bytes name = NameField(r.name);
    bool ended = false;
    // "A.B" is stored as BE D1 BD and then zeros: the bytes after the first zero are padding and
    // stay as they are.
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

void Record32Writer::Start(const std::vector<PlannedEntry>& entries)
{
    // Without this a second run would put the earlier run's records before its own.
    table_.clear();
    Put(Bytes(kRecordSize * (entries.size() + 1), 0));
}

bool Record32Writer::Encode(std::size_t, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    return EncodeMaskedEntry(data, entry.size, dataKey_, stored);
}

void Record32Writer::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    const Bytes record = EncodeRecord32(RecordFor(entry, written, kRecord32Spare));
    table_.insert(table_.end(), record.begin(), record.end());
}

void Record32Writer::End()
{
    Offset("the end of the archive");
    // table_ is one record shorter than the space Start set aside, which keeps the closing record
    // zero.
    PutAt(0, table_);
}

Bytes WriteRecord32(const std::vector<StoredFile>& files, std::uint8_t dataKey)
{
    Record32Writer writer(dataKey);
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
