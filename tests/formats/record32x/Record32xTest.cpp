/*
 * Checks the reader of archives made of a 16-byte header, an enciphered index of 32-byte records
 * and the data. The header gives the index size, a record count and the index key, and each record
 * carries the key of its own data, so no key has to be found by trial. Assemble lays files out by
 * hand and passes the header numbers through unchecked, which lets a test contradict its own
 * index; WriteRecord32x makes sound archives. Bad headers and records are refused on opening, but
 * an entry lying on the index fails only when it is extracted.
 */
#include "formats/record32x/YumemiArchive_Base.h"

#include "archive/PBGArchive.h"
#include "tests/formats/AllocationProbe.h"
#include "tests/formats/Rejections.h"
#include "formats/record32x/Record32xWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

// Enciphers the index only. Entry data is masked with the second field of its record, a field the
// reader of the plainer 32-byte format ignores.
constexpr std::uint8_t kIndexKey = 0x5A;

// Header, the enciphered index of the given records padded to indexSize, then data.
Bytes Assemble(std::uint16_t indexSize, std::uint16_t count, const std::vector<RecordIndexRecord>& records,
               const Bytes& data = {})
{
    Bytes index;
    for (const auto& r : records) {
        const Bytes b = EncodeRecord32xRecord(r);
        index.insert(index.end(), b.begin(), b.end());
    }
    // Pads but never cuts: records that need more than indexSize are kept whole. The zeros are
    // added before enciphering, so they decode to a zero signature, which ends the list.
    index.resize(std::max<std::size_t>(index.size(), indexSize), 0);
    // Size and count go in as given, even when they do not match the records, because the header
    // checks need such files.
    Bytes file = EncodeRecord32xHeader(indexSize, count, kIndexKey);
    const Bytes enciphered = EncipherIndex(index, kIndexKey);
    file.insert(file.end(), enciphered.begin(), enciphered.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Round trips of awkward files, progress texts and the known-answer archive are in AllFormatsTest.cpp.
TEST(Record32x, RoundTripsEntriesWithTheirOwnDataKeys)
{
    const std::vector<StoredFile> files = {
        {"EMPTY.TXT", {}},
        {"ONE.BIN", {0x42}},
        {"NOISE.BIN", NoiseBytes(3000)},
        {"ZEROS.DAT", Bytes(65535, 0)},  // the largest size a record can hold
        {"TEXT.TXT", TextBytes(20000)},
    };
    // One key for each file, in the same order, so keys[i] below belongs to files[i].
    const std::vector<std::uint8_t> keys = {0x00, 0x01, 0x7F, 0xC3, 0xFF};
    auto archive = OpenBytes<YumemiArchive_Base>(WriteRecord32x(files, keys));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        EXPECT_EQ(all[i].name, f.name);
        EXPECT_EQ(all[i].extraction.bytes, f.data) << f.name;
        EXPECT_EQ(all[i].extraction.log.Joined(), f.name + " extracting...finished.\r\n");
        EXPECT_EQ(all[i].originalSize, f.data.size());
        EXPECT_EQ(all[i].compressedSize, EncodeMaskedEntry(f.data, keys[i]).size());
    }
    EXPECT_LT(all[3].compressedSize, all[3].originalSize);
    EXPECT_EQ(all[2].compressedSize, all[2].originalSize);
}

TEST(Record32x, EachEntryIsUnmaskedWithItsOwnKey)
{
    // Two entries with the same stored byte: different keys give different bytes.
    const std::uint32_t data = 16 + 96;
    const Bytes file = Assemble(96, 3,
                                {{kRecordStored, 0x10, "A", 1, 1, data}, {kRecordStored, 0x20, "B", 1, 1, data + 1}},
                                {0x77, 0x77});
    auto archive = OpenBytes<YumemiArchive_Base>(file);
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    // Masking is a plain XOR: 77 becomes 67 under key 10 and 57 under key 20.
    EXPECT_EQ(all[0].extraction.bytes, Bytes{0x77 ^ 0x10});
    EXPECT_EQ(all[1].extraction.bytes, Bytes{0x77 ^ 0x20});
}

TEST(Record32x, AnEntryOnTheIndexFailsInsteadOfGivingTheIndexsBytes)
{
    const std::uint32_t data = 16 + 96;
    // Offset 20 lies between the header's end at 16 and the index's end at 112. The record is
    // inside the file, so the archive opens; only extracting A fails.
    const Bytes file = Assemble(96, 3, {{kRecordStored, 0x10, "A", 1, 1, 20}, {kRecordStored, 0x20, "B", 1, 1, data}}, {0x77});
    auto archive = OpenBytes<YumemiArchive_Base>(file);
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].extraction.log.Joined(), "A extracting...unexpected error occured.\r\nplease restart.\r\n");
    EXPECT_TRUE(all[0].extraction.bytes.empty());
    // The failure stays with its entry: B after it extracts as usual.
    EXPECT_EQ(all[1].extraction.bytes, Bytes{0x77 ^ 0x20});
}

TEST(Record32x, HeaderAndRecordChecks)
{
    using Why = YumemiArchive_Base::Rejection;
    const RecordIndexRecord a{kRecordStored, 0, "A.TXT", 4, 4, 16 + 64};
    const Bytes data = {1, 2, 3, 4};  // the file is 84 bytes long
    // Data always starts at 80 when the index size is 64, which is the offset the records here
    // use.
    auto withA = [&](std::uint16_t indexSize, std::uint16_t count, RecordIndexRecord r) { return Assemble(indexSize, count, {r}, data); };
    const Bytes base = withA(64, 2, a);
    // The count is only an upper limit that the index size must be able to hold, so 0 is accepted
    // even with a record present.
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"index size 64, count 2", base},
             {"count 0", withA(64, 0, a)},
             {"data ending at the end of the file", withA(64, 2, {kRecordStored, 0, "A", 4, 4, 80})},
         })
        EXPECT_EQ(RejectionOf<YumemiArchive_Base>(bytes), Why::None) << what;

    // Index size 64 in a file of 64 bytes: the size check passes, the second record is cut off.
    const Bytes twoRecords = Assemble(64, 2, {{kRecordStored, 0, "A", 4, 4, 48}, {kRecordStored, 0, "B", 4, 4, 52}});
    const Bytes indexSize48 = [&] {
        Bytes b = withA(64, 1, a);
        // The low byte of the index size, which is stored little-endian. 48 is one and a half
        // records, and nothing else in the file changes.
        b[0] = 48;  // the one record still reads whole
        return b;
    }();
    const Bytes header = EncodeRecord32xHeader(0, 0, 0);
    // 0xFFE0 is 2047 records of 32 bytes and 0x7FF is 2047, so those two agree with each other and
    // only the file's length disproves them. In the index cut at 64 bytes, the first record ends
    // at 48 and the second would need 80; both data ranges still fit, so the cut is what gets
    // reported.
    ExpectRejections<YumemiArchive_Base>({
        {"header of 15 bytes", header, Bytes(header.begin(), header.end() - 1), Why::HeaderCut},
        {"index size beyond the file", header, EncodeRecord32xHeader(32, 0, 0), Why::IndexPastEnd},
        {"index size and count beyond the file", header, EncodeRecord32xHeader(0xFFE0, 0x7FF, 0), Why::IndexPastEnd},
        {"index size 48", withA(64, 1, a), indexSize48, Why::IndexSizeNotRecords},
        {"index size 64, count 3", base, withA(64, 3, a), Why::CountPastIndex},
        {"index cut short by the end of the file", twoRecords, Bytes(twoRecords.begin(), twoRecords.begin() + 64), Why::IndexCut},
        {"unknown signature", base, withA(64, 2, {0x1234, 0, "A.TXT", 4, 4, 80}), Why::RecordSignature},
        {"bad name", withA(64, 2, {kRecordStored, 0, "A.B", 4, 4, 80}), withA(64, 2, {kRecordStored, 0, "A.B.C", 4, 4, 80}), Why::Name},
        {"13-byte name without a terminator", withA(64, 2, {kRecordStored, 0, "ABCDEFGH.TXT", 4, 4, 80}),
         withA(64, 2, {kRecordStored, 0, "ABCDEFGH.TXTX", 4, 4, 80}), Why::Name},
        {"data one byte past the end", base, withA(64, 2, {kRecordStored, 0, "A.TXT", 5, 5, 80}), Why::DataSize},
        {"data offset at the end of the file", withA(64, 2, {kRecordStored, 0, "A", 0, 0, 83}),
         withA(64, 2, {kRecordStored, 0, "A", 0, 0, 84}), Why::DataOffset},
    });
}

TEST(Record32x, HugeHeaderFieldsAreRejectedBeforeAnyLargeBuffer)
{
    // The last header has an index of one record that fits the file and a count of 65535. A buffer
    // sized by that count would take 65535 * 32 bytes, about 2 MiB, and exceed the limit below.
    for (const Bytes& header : {EncodeRecord32xHeader(0xFFE0, 0x7FF, 0), EncodeRecord32xHeader(0xFFFF, 0xFFFF, 0),
                                EncodeRecord32xHeader(0x20, 0xFFFF, 0)}) {
        Bytes file = header;
        file.resize(4096, 0x33);
        AllocationProbe probe;
        EXPECT_FALSE(OpenBytes<YumemiArchive_Base>(file));
        EXPECT_LT(probe.largest(), 1u << 20);
    }
}

TEST(Record32x, AZeroSignatureEndsTheIndexWhateverTheCount)
{
    // With no records the index is 64 zero bytes, while the header still claims two records. The
    // archive opens and lists nothing.
    auto archive = OpenBytes<YumemiArchive_Base>(Assemble(64, 2, {}));
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->EnumFirst());
}

}  // namespace
}  // namespace quillmere
