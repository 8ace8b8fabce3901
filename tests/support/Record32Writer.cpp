/*
 * Builds a headerless archive in memory: records, a closing zero record, then the file bodies.
 * WriteRecord32 works out where the bodies start before it encodes a file, since a record holds
 * the absolute offset of its body, and it fills the table and the bodies side by side.
 */
#include "tests/support/Record32Writer.h"

#include "codec/ByteCursor.h"

namespace quillmere::testing {

std::vector<std::uint8_t> EncodeRecord32(const RecordIndexRecord& r, bool complementTerminator)
{
    std::vector<std::uint8_t> out;
    AppendU16(out, r.signature);
    out.push_back(r.keyByte);
    std::vector<std::uint8_t> name = NameField(r.name);
    bool ended = false;
    // The padding after the first zero stays as it is. A name of 13 bytes holds no zero and is
    // complemented whole; 'A' (0x41) becomes 0xBE.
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

std::vector<std::uint8_t> WriteRecord32(const std::vector<StoredFile>& files, std::uint8_t dataKey)
{
    std::vector<std::uint8_t> table, body;
    const auto bodyStart = static_cast<std::uint32_t>(kRecordSize * (files.size() + 1));
    for (const auto& file : files) {
        const EncodedEntry encoded = EncodeMaskedEntry(file.data, dataKey);
        const auto record = EncodeRecord32(
            RecordFor(file, encoded, 0, bodyStart + static_cast<std::uint32_t>(body.size())));
        table.insert(table.end(), record.begin(), record.end());
        body.insert(body.end(), encoded.stored.begin(), encoded.stored.end());
    }
    // Adds the zero record and brings the table to bodyStart, which the offsets already written
    // count on.
    table.resize(bodyStart, 0);
    table.insert(table.end(), body.begin(), body.end());
    return table;
}

}  // namespace quillmere::testing
