/*
 * Builds archives that are nearly all index: one short record is packed into a long run of LZSS
 * copies and a format header goes in front. RepeatingStream makes the packed run and reports how
 * many records it holds and how long it decodes to; the three archive builders feed it the index
 * record of an empty entry and pass its results to the header encoder. No file bodies are written,
 * so the index directly follows the header.
 */
#include "tests/support/Bombs.h"

#include "codec/BitWriter.h"
#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/tha1/Tha1Writer.h"

namespace quillmere::testing {

using Bytes = std::vector<std::uint8_t>;

// The record must not be empty, since its length divides the total. With a 13-byte record and size
// 100, the literals take 117 bits, 37 copies bring that to 783 and the end mark to 797, within the
// 800 asked for. That decodes to 13 + 37 * 18 = 679 bytes: 52 whole records and 3 bytes over.
Bytes RepeatingStream(const Bytes& record, std::size_t size, std::size_t& records, std::size_t& decodedLength)
{
    BitWriter bits;
    // Copy sources are absolute positions in an 8192-byte window, so this tracks where the next
    // decoded byte lands, starting at 1.
    unsigned position = 1;
    for (std::uint8_t byte : record) {
        bits.WriteBits(1, 1);
        bits.WriteBits(byte, 8);
        position = (position + 1) & 8191;
    }
    const auto period = static_cast<unsigned>(record.size());
    std::uint64_t decoded = record.size();
    // A copy costs 1 + 13 + 4 = 18 bits and yields 18 bytes, one byte per bit, which is where the
    // eightfold growth comes from.
    for (std::uint64_t used = 9 * record.size(); used + 18 < 8 * std::uint64_t{size}; used += 18) {
        unsigned source = (position + 8192 - period) & 8191;
        if (source == 0) source = (position + 8192 - 2 * period) & 8191;  // 0 would end the stream
        bits.WriteBits(0, 1);
        bits.WriteBits(source, 13);
        bits.WriteBits(18 - 3, 4);
        position = (position + 18) & 8191;
        decoded += 18;
    }
    // One flag bit and a 13-bit source of 0: the end mark.
    bits.WriteBits(0, 14);
    records = static_cast<std::size_t>(decoded / record.size());
    decodedLength = static_cast<std::size_t>(decoded);
    return bits.Finish();
}
Bytes Pbg4Bomb(std::size_t size)
{
    const Bytes record = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // empty name, offset 0, size 0, field 4
    std::size_t count = 0, length = 0;
    const Bytes stream = RepeatingStream(record, size, count, length);
    Bytes archive = EncodePbg4Header(static_cast<std::uint32_t>(count), 16, 0);
    archive.insert(archive.end(), stream.begin(), stream.end());
    return archive;
}

Bytes PbgzBomb(std::size_t size)
{
    Bytes record = {0, 0, 0, 0, 0};
    AppendU32(record, 4);  // the entry header alone: an empty file
    AppendU32(record, 0);
    std::size_t count = 0, length = 0;
    const Bytes stream = InterleavedXorEncrypt(RepeatingStream(record, size, count, length), KaguyaArchive_Base::kIndexKeys);
    Bytes archive = EncodePbgzHeader(static_cast<std::uint32_t>(count), kPbgzHeaderSize, static_cast<std::uint32_t>(length));
    archive.insert(archive.end(), stream.begin(), stream.end());
    return archive;
}

Bytes Tha1Bomb(std::size_t size)
{
    const Bytes record(16, 0);  // an empty name's group, offset 0, size 0, field 4
    std::size_t count = 0, length = 0;
    const Bytes packed = RepeatingStream(record, size, count, length);
    // A copy, because the limit follows the packed length and differs from one call to the next.
    KeySet keys = KanakoArchive_Base::kIndexKeys;
    keys.limit = static_cast<std::int32_t>(packed.size());
    const Bytes stream = InterleavedXorEncrypt(packed, keys);
    Bytes archive = EncodeTha1Header(static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(stream.size()),
                                     static_cast<std::uint32_t>(count));
    archive.insert(archive.end(), stream.begin(), stream.end());
    return archive;
}

}  // namespace quillmere::testing
