// Our writers' headers and indexes against the known-answer archives, which
// independent tools wrote: given the same files under the same names, every
// field that does not follow from the files (counts, spare and reserved
// fields, what ends an index) must be what those tools write, or other
// readers may take our archives differently.

#include "archive/Detection.h"
#include "codec/BitReader.h"
#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "codec/SteppedXor.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "formats/mt19937/Mt19937Writer.h"
#include "formats/fixed108/SuicaArchive_Base.h"
#include "archive/Formats.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quillmere {
namespace {

using namespace testing;

// Field lines, "name: value", in the order the archive holds them.
using Fields = std::vector<std::string>;

// Two lowercase digits a byte without separators, so the bytes 0x50 and 0x0a give "500a"; a size
// of zero gives an empty string.
std::string Hex(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Takes a start but no packed length: LzssDecode itself determines where the data ends.
Bytes LzssDecoded(const Bytes& archive, std::size_t offset)
{
    MemoryInputStream in(archive);
    in.seekg(static_cast<std::streamoff>(offset));
    VectorOutputStream out;
    LzssDecode(in, out);
    return out.bytes();
}

// The stream covers just the slice, so the cipher starts afresh at offset. Callers must pass a
// range inside the archive. A failed decryption is recorded as a test failure, and whatever was
// written is still returned.
Bytes Descrambled(const Bytes& archive, std::size_t offset, std::size_t size, KeySet keys)
{
    MemoryInputStream in(archive.data() + offset, size);
    VectorOutputStream out;
    EXPECT_TRUE(InterleavedXorDecrypt(in, out, static_cast<std::int32_t>(size), keys));
    return out.bytes();
}

// Records of a name, a zero and three 32-bit fields (offset, size, a spare
// one), then whatever the decoded index holds after them.
void NamedRecords(const Bytes& index, std::uint32_t count, Fields& fields)
{
    ByteCursor at(index);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::uint32_t offset = 0, size = 0, spare = 0;
        if (!at.ReadCString(name) || !at.ReadU32(offset) || !at.ReadU32(size) || !at.ReadU32(spare)) {
            fields.push_back("record " + std::to_string(i) + " cut short");
            return;
        }
        // Offset and size are read only to reach the next field. They depend on how well each
        // writer packs, so they stay out of the comparison.
        fields.push_back(name + ": spare " + std::to_string(spare));
    }
    fields.push_back("after the records: " + Hex(at.here(), at.remaining()));
}

Fields Pbg3Fields(const Bytes& archive)
{
    MemoryInputStream in(archive);
    BitReader bits(in);
    // A packed number is a 2-bit selector followed by one to four bytes of value: a selector of 2
    // means 8 * (2 + 1) = 24 bits. The inner read has to finish first, as it gives the outer one
    // its width.
    const auto packed = [&bits] { return bits.ReadBits(8 * (bits.ReadBits(2) + 1)); };
    Fields fields = {"signature: " + std::to_string(bits.ReadBits(32))};
    const std::uint32_t count = packed(), indexOffset = packed();
    fields.push_back("count: " + std::to_string(count));
    // A seek fails on a stream whose fail bit is set, so any state left by reading the header is
    // cleared first. The second BitReader then starts on the index's first bit, with nothing
    // carried over from the header.
    in.clear();
    in.seekg(indexOffset);
    BitReader index(in);
    const auto field = [&index] { return index.ReadBits(8 * (index.ReadBits(2) + 1)); };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t value1 = field(), value2 = field();
        // These values follow from the content and are dropped, but they must be consumed: fields
        // have no fixed width, so the name can only be found by reading up to it.
        field(), field(), field();  // byte sum, offset, size
        std::string name;
        for (std::uint32_t c; (c = index.ReadBits(8)) != 0;) name += static_cast<char>(c);
        fields.push_back(name + ": " + std::to_string(value1) + " " + std::to_string(value2));
    }
    return fields;
}

Fields Pbg4Fields(const Bytes& archive)
{
    const std::uint32_t count = LoadU32(&archive[4]), indexOffset = LoadU32(&archive[8]);
    const Bytes index = LzssDecoded(archive, indexOffset);
    // The comparison is a bool, which to_string turns into 1 or 0.
    Fields fields = {"signature: " + Hex(archive.data(), 4), "count: " + std::to_string(count),
                     "index size is its decoded length: " + std::to_string(LoadU32(&archive[12]) == index.size())};
    NamedRecords(index, count, fields);
    return fields;
}

Fields PbgzFields(const Bytes& archive)
{
    // The first four bytes are skipped and the next twelve descrambled. Each of the three numbers
    // in them is stored with its own constant added, which is subtracted here.
    const Bytes header = Descrambled(archive, 4, 12, KaguyaArchive_Base::kHeaderKeys);
    const std::uint32_t count = LoadU32(&header[0]) - KaguyaArchive_Base::kCountAddend;
    const std::uint32_t indexOffset = LoadU32(&header[4]) - KaguyaArchive_Base::kIndexOffsetAddend;
    const std::uint32_t length = LoadU32(&header[8]) - KaguyaArchive_Base::kIndexLengthAddend;
    // The index reaches from its offset to the end of the file. It was packed first and scrambled
    // afterwards, so it is undone in the opposite order.
    const Bytes packed = Descrambled(archive, indexOffset, archive.size() - indexOffset, KaguyaArchive_Base::kIndexKeys);
    const Bytes index = LzssDecoded(packed, 0);
    Fields fields = {"count: " + std::to_string(count), "index length is its decoded length: " + std::to_string(length == index.size())};
    NamedRecords(index, count, fields);
    return fields;
}

Fields Tha1Fields(const Bytes& archive)
{
    const Bytes header = Descrambled(archive, 0, 16, KanakoArchive_Base::kHeaderKeys);
    const std::uint32_t storedSize = LoadU32(&header[8]) - KanakoArchive_Base::kIndexStoredSizeAddend;
    const std::uint32_t count = LoadU32(&header[12]) - KanakoArchive_Base::kCountAddend;
    KeySet keys = KanakoArchive_Base::kIndexKeys;
    // The limit depends on the archive, so it is set in a copy of the shared keys. The index lies
    // at the very end: with 1000 bytes and a stored size of 120 it starts at 880.
    keys.limit = static_cast<std::int32_t>(storedSize);
    const Bytes index = LzssDecoded(Descrambled(archive, archive.size() - storedSize, storedSize, keys), 0);
    Fields fields = {"signature: " + Hex(header.data(), 4), "count: " + std::to_string(count)};
    ByteCursor at(index);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string groups;
        // Names come in groups of four bytes, the last being the one whose fourth byte is zero.
        // Starting with nonzero bytes lets the loop read a first group: 61 62 63 64, then 65 00 00
        // 00, gives "6162636465000000".
        std::uint8_t group[4] = {1, 1, 1, 1};
        while (group[3] != 0 && at.ReadBytes(group, 4)) groups += Hex(group, 4);
        std::uint32_t offset = 0, size = 0, spare = 0;
        // A cut record replaces the whole list by this one line, unlike in NamedRecords, which
        // keeps the lines before it.
        if (!at.ReadU32(offset) || !at.ReadU32(size) || !at.ReadU32(spare)) return {"record " + std::to_string(i) + " cut short"};
        fields.push_back("name groups " + groups + ": spare " + std::to_string(spare));
    }
    fields.push_back("after the records: " + Hex(at.here(), at.remaining()));
    return fields;
}

Fields Pbg1aFields(const Bytes& archive)
{
    // The header's checksum and each record's spare field are byte sums of content.
    return {"signature: " + Hex(archive.data(), 4), "count: " + std::to_string(LoadU32(&archive[8]))};
}

Fields Mt19937Fields(const Bytes& archive, MtIndexVariant variant)
{
    const std::uint16_t count = LoadU16(&archive[0]);
    // The 16-bit count and the 32-bit index size take up six bytes, and the index follows
    // directly. It is copied because the cipher works in place.
    Bytes index(archive.begin() + 6, archive.begin() + 6 + LoadU32(&archive[2]));
    ApplyMtIndexCipher(index, variant);
    ByteCursor at(index);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t length = 0;
        // A record is eight bytes, a length byte and the name, so a name of 5 bytes makes a record
        // of 14. Stepping over all of them leaves the cursor at whatever ends the index.
        if (!at.Skip(8) || !at.ReadU8(length) || !at.Skip(length)) return {"record " + std::to_string(i) + " cut short"};
    }
    return {"count: " + std::to_string(count), "after the records: " + Hex(at.here(), at.remaining())};
}

Fields Fixed108Fields(const Bytes& archive)
{
    const std::uint16_t count = LoadU16(&archive[0]);
    Bytes index(archive.begin() + 2, archive.begin() + 2 + 108 * count);
    SteppedXor(index.data(), index.size(), SuicaArchive_Base::kIndexKey);
    Fields fields = {"count: " + std::to_string(count)};
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* record = &index[108u * i];
        // The name field has 100 bytes. "A.TXT" leaves 95 to report, and a name that fills the
        // field leaves none, since find then returns its end. The record's last eight bytes are
        // not reported.
        const auto length = static_cast<std::size_t>(std::find(record, record + 100, 0) - record);
        fields.push_back(std::string(record, record + length) + ": after the name " + Hex(record + length, 100 - length));
    }
    return fields;
}

// Both record-index formats: 32-byte records up to an all-zero one, each
// with spare bytes after its sizes and offset (and in RECORD32 at 2, where
// RECORD32X keeps the entry's data key).
void IndexRecords(const std::uint8_t* index, std::size_t size, std::size_t spareFrom, Fields& fields)
{
    for (std::size_t at = 0; at + 32 <= size; at += 32) {
        const std::uint8_t* record = index + at;
        const std::string number = "record " + std::to_string(at / 32);
        // Only the first two bytes decide that a record ends the index. All 32 are printed, so a
        // nonzero byte further on would still show as a difference.
        if (LoadU16(record) == 0) {
            fields.push_back(number + " ends the index: " + Hex(record, 32));
            return;
        }
        const std::string spareByte = spareFrom == 28 ? "spare byte " + std::to_string(record[2]) + ", " : "";
        fields.push_back(number + ": " + spareByte + "spare bytes " + Hex(record + spareFrom, 32 - spareFrom));
    }
    fields.push_back("no record ends the index");
}

Fields Record32Fields(const Bytes& archive)
{
    Fields fields;
    // No header gives the index size, so the whole archive is passed, and the ending record must
    // stop the walk before it runs into file contents.
    IndexRecords(archive.data(), archive.size(), 28, fields);
    return fields;
}

Fields Record32xFields(const Bytes& archive)
{
    const std::uint16_t indexSize = LoadU16(&archive[0]);
    Fields fields = {"index size: " + std::to_string(indexSize), "field at 2: " + std::to_string(LoadU16(&archive[2])),
                     "count: " + std::to_string(LoadU16(&archive[4])), "bytes 7 to 15: " + Hex(&archive[7], 9)};
    // The index key runs on through the plain bytes.
    Bytes index(archive.begin() + 16, archive.begin() + 16 + indexSize);
    std::uint8_t key = archive[6];
    for (std::uint8_t& b : index) {
        // The byte must be decrypted before the key changes, because the plain value is what gets
        // subtracted. With key 0x10 and stored byte 0x15, the plain byte is 0x05 and the next key
        // 0x0B; the cast wraps below zero.
        b ^= key;
        key = static_cast<std::uint8_t>(key - b);
    }
    IndexRecords(index.data(), index.size(), 24, fields);
    return fields;
}

// The table of cases holds plain function pointers taking only the archive, so each variant gets a
// function of its own.
Fields Mt19937AFields(const Bytes& archive) { return Mt19937Fields(archive, MtIndexVariant::MtOnly); }
Fields Mt19937BFields(const Bytes& archive) { return Mt19937Fields(archive, MtIndexVariant::MtAndSteppedXor); }

TEST(WriterHeaders, MatchTheKnownAnswerArchivesForTheSameFiles)
{
    struct Case {
        const char* name;
        Fields (*fields)(const Bytes&);
        bool alternative = false;  // a PBGZ archive of the alternative table
    };
    const Case cases[] = {
        {"pbg3", Pbg3Fields},
        {"pbg4", Pbg4Fields},
        {"pbgz-eiyashou", PbgzFields},
        {"pbgz-alternative", PbgzFields, true},
        {"tha1", Tha1Fields},
        {"tha1-th12", Tha1Fields},
        {"numbered", Pbg1aFields},
        {"mt-variant-a", Mt19937AFields},
        {"mt-variant-b", Mt19937BFields},
        {"fixed-record", Fixed108Fields},
        {"record-index-headerless", Record32Fields},
        {"record-th01", Record32Fields},
        {"record-index-encrypted", Record32xFields},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile original(ReadFile(KnownAnswerArchive(c.name)));
        const bool alternative = c.alternative;
        // The callback returns false for the alternative archive alone. A failed assertion here
        // ends the whole test, including the cases still to come.
        ASSERT_TRUE(original.Detect({PbgzTable::Auto, [alternative] { return !alternative; }}));
        const FormatRow* format = FindFormat(original.current.formatName());
        ASSERT_TRUE(format);
        // Formats without key tables use index 0. For the others a negative result means the table
        // was not found, which must be caught before the cast to size_t below turns it into a huge
        // index.
        const int table = format->keyTables.empty() ? 0 : FindKeyTable(*format, original.current.keys().table);
        ASSERT_GE(table, 0) << original.current.keys().table;
        std::vector<StoredFile> files;
        // The files come out of the known-answer archive itself, so the writer gets the same names
        // and contents in the same order.
        for (const ExtractedEntry& entry : ExtractAll(*original.current.get())) files.push_back({entry.name, entry.extraction.bytes});
        const std::unique_ptr<ArchiveWriter> writer = format->makeWriter(static_cast<std::size_t>(table));
        // Both archives go through the same field reader, and its lines are compared instead of
        // the raw bytes, which may differ wherever the two packers chose differently.
        EXPECT_EQ(c.fields(WriteToMemory(*writer, files)), c.fields(original.bytes));
    }
}

}  // namespace
}  // namespace quillmere
