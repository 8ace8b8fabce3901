/*
 * Writes a bit-packed header, the compressed streams and a bit-packed index. Start reserves the
 * header's bytes, Encode compresses a file, Keep collects its record, and End appends the index,
 * then overwrites the reserved bytes now that the index offset is known.
 */
#include "formats/pbg3/Pbg3Writer.h"

#include "codec/Lzss.h"

namespace quillmere {

void WritePackedInteger(BitWriter& bits, std::uint32_t value, int widthCode)
{
    if (widthCode < 0) {
        // 300 does not fit 8 bits (300 >> 8 is 1) but fits 16, so the code is 1 and 2 + 16 bits
        // are written.
        widthCode = 0;
        while (widthCode < 3 && (value >> (8 * (widthCode + 1))) != 0) ++widthCode;
    }
    bits.WriteBits(static_cast<std::uint32_t>(widthCode), 2);
    bits.WriteBits(value, 8 * (static_cast<unsigned>(widthCode) + 1));
}

Bytes EncodePbg3Header(std::uint32_t count, std::uint32_t indexOffset)
{
    BitWriter bits;
    bits.WriteBits(0x50424733, 32);
    // Width code 3 is forced so that the size never depends on the values: 32 + 34 + 34 = 100
    // bits, 13 bytes once padded, the room Start reserves.
    WritePackedInteger(bits, count, 3);
    WritePackedInteger(bits, indexOffset, 3);
    return bits.Finish();
}

Bytes EncodePbg3Index(const std::vector<Pbg3Record>& records)
{
    BitWriter bits;
    for (const auto& r : records) {
        WritePackedInteger(bits, r.value1);
        WritePackedInteger(bits, r.value2);
        WritePackedInteger(bits, r.checksum);
        WritePackedInteger(bits, r.dataOffset);
        WritePackedInteger(bits, r.originalSize);
        for (char c : r.name) bits.WriteBits(static_cast<std::uint8_t>(c), 8);
        // The reader stops after 256 characters, so a zero after a name that long would be read as
        // part of the next record.
        if (r.name.size() < 256) bits.WriteBits(0, 8);
    }
    return bits.Finish();
}

void Pbg3Writer::Start(const std::vector<PlannedEntry>&)
{
    records_.clear();
    Put(Bytes(kPbg3HeaderSize, 0));
}

bool Pbg3Writer::Encode(std::size_t, const PlannedEntry& entry, std::istream& data, StoredSink& stored) const
{
    return LzssEncode(data, entry.size, stored);
}

void Pbg3Writer::Keep(const PlannedEntry& entry, const WrittenEntry& written)
{
    Pbg3Record r;
    r.dataOffset = written.offset;
    r.originalSize = static_cast<std::uint32_t>(entry.size);
    r.name = entry.name;
    r.checksum = written.byteSum;
    records_.push_back(r);
}

void Pbg3Writer::End()
{
    const std::uint32_t indexOffset = Offset("the index");
    Put(EncodePbg3Index(records_));
    PutAt(0, EncodePbg3Header(static_cast<std::uint32_t>(records_.size()), indexOffset));
}

Bytes WritePbg3(const std::vector<StoredFile>& files)
{
    Pbg3Writer writer;
    return WriteToMemory(writer, files);
}

}  // namespace quillmere
