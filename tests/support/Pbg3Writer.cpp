/*
 * Builds an archive with the index at the end, where header and index are bit streams and not
 * byte-aligned fields. WritePbg3 compresses the files first, since the header needs the index
 * offset and the records need the stream offsets and sizes. WritePackedInteger encodes the
 * integers of both header and index.
 */
#include "tests/support/Pbg3Writer.h"

#include "codec/Lzss.h"

namespace quillmere::testing {

void WritePackedInteger(BitWriter& bits, std::uint32_t value, int widthCode)
{
    if (widthCode < 0) {
        // The value 300 needs code 1: 300 >> 8 is not 0, but 300 >> 16 is, so it is written in 16
        // bits. Zero takes code 0 and 8 bits. Stopping at 3 also keeps the shift below 32, where
        // it would be undefined.
        widthCode = 0;
        while (widthCode < 3 && (value >> (8 * (widthCode + 1))) != 0) ++widthCode;
    }
    bits.WriteBits(static_cast<std::uint32_t>(widthCode), 2);
    bits.WriteBits(value, 8 * (static_cast<unsigned>(widthCode) + 1));
}

std::vector<std::uint8_t> EncodePbg3Header(std::uint32_t count, std::uint32_t indexOffset)
{
    BitWriter bits;
    // The ASCII codes of PBG3. With two integers of 2 + 32 bits the header comes to 100 bits,
    // which fill 13 bytes once padded.
    bits.WriteBits(0x50424733, 32);
    WritePackedInteger(bits, count, 3);
    WritePackedInteger(bits, indexOffset, 3);
    return bits.Finish();
}

std::vector<std::uint8_t> EncodePbg3Index(const std::vector<Pbg3Record>& records)
{
    // One writer serves all records, so there is no padding between them and a record can start in
    // the middle of a byte.
    BitWriter bits;
    for (const auto& r : records) {
        WritePackedInteger(bits, r.value1);
        WritePackedInteger(bits, r.value2);
        WritePackedInteger(bits, r.value3);
        WritePackedInteger(bits, r.dataOffset);
        WritePackedInteger(bits, r.originalSize);
        // The cast keeps name bytes of 0x80 and above from being sign-extended into a wider value.
        for (char c : r.name) bits.WriteBits(static_cast<std::uint8_t>(c), 8);
        if (r.name.size() < 256) bits.WriteBits(0, 8);
    }
    return bits.Finish();
}

std::vector<std::uint8_t> WritePbg3(const std::vector<StoredFile>& files)
{
    std::vector<std::uint8_t> body;
    std::vector<Pbg3Record> records;
    for (const auto& file : files) {
        Pbg3Record r;
        r.dataOffset = kPbg3HeaderSize + static_cast<std::uint32_t>(body.size());
        r.originalSize = static_cast<std::uint32_t>(file.data.size());
        r.name = file.name;
        const auto stream = LzssEncode(file.data);
        // value1 carries the compressed size; value2 and value3 stay 0.
        r.value1 = static_cast<std::uint32_t>(stream.size());
        body.insert(body.end(), stream.begin(), stream.end());
        records.push_back(r);
    }
    const auto indexOffset = kPbg3HeaderSize + static_cast<std::uint32_t>(body.size());
    auto archive = EncodePbg3Header(static_cast<std::uint32_t>(files.size()), indexOffset);
    archive.insert(archive.end(), body.begin(), body.end());
    const auto index = EncodePbg3Index(records);
    archive.insert(archive.end(), index.begin(), index.end());
    return archive;
}

}  // namespace quillmere::testing
