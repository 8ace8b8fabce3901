#include "formats/mt19937/HinanawiArchive_Base.h"

#include "archive/Detection.h"
#include "archive/PBGArchive.h"
#include "codec/ByteCursor.h"
#include "codec/MemoryStream.h"
#include "tests/formats/AllocationProbe.h"
#include "tests/formats/Rejections.h"
#include "formats/fixed108/Fixed108Writer.h"
#include "formats/mt19937/Mt19937Writer.h"
#include "tests/support/SparseArchive.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;
using Mt19937Archive = PBGArchiveTemplate<HinanawiArchive_Base>;

// Header and the index encrypted as the variant says, then the body.
Bytes Assemble(std::uint16_t count, Bytes index, MtIndexVariant variant, const Bytes& body = {})
{
    const auto length = static_cast<std::uint32_t>(index.size());
    ApplyMtIndexCipher(index, variant);
    Bytes file = EncodeMtHeader(count, length);
    file.insert(file.end(), index.begin(), index.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<std::string> Names(PBGArchive& archive)
{
    std::vector<std::string> names;
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext()) names.emplace_back(archive.GetEntryName());
    return names;
}

// Round trips of variant B (the writers table's), progress texts and the
// known-answer archives of both variants are in AllFormatsTest.cpp.
TEST(Mt19937, RoundTripsVariantAWithTheLongestNameAndAFileOfSeveralBlocks)
{
    const std::vector<StoredFile> files = {
        {"empty.txt", {}},
        {"data/\x95\x5c\x8e\xa6.txt", TextBytes(5000)},  // a double-byte character with 0x5C as its second byte
        {std::string(255, 'n'), NoiseBytes(3000)},
        {"bgm/long.wav", WaveBytes(200000)},  // unmasked in 64 KiB blocks: three whole ones and a part
    };
    auto archive = OpenBytes<HinanawiArchive_Base>(WriteMt19937(files, MtIndexVariant::MtOnly));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Keys().table, "variant A (MT layer alone)");
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(all[i].name, files[i].name);
        EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
        EXPECT_EQ(all[i].compressedSize, files[i].data.size()) << files[i].name;
    }
}

TEST(Mt19937, IndexChecks)
{
    using Why = HinanawiArchive_Base::Rejection;
    // One record with a 1-byte name: index length 10, data area from 16; 4 bytes of body, file length 20.
    const Bytes body(4, 0xAA);
    auto one = [&](MtIndexRecord r, std::uint16_t count = 1, std::size_t extra = 0) {
        Bytes index = EncodeMtIndex({r});
        index.resize(index.size() + extra, 0);
        return Assemble(count, index, MtIndexVariant::MtOnly, Bytes(body.begin(), body.end() - static_cast<std::ptrdiff_t>(extra)));
    };
    const Bytes base = one({16, 4, "a"});
    auto withHeader = [&](std::uint16_t count, std::uint32_t indexLength) {
        Bytes b = base;
        const Bytes header = EncodeMtHeader(count, indexLength);
        std::copy(header.begin(), header.end(), b.begin());
        return b;
    };
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"a plain record", base},
             {"data offset equal to the file length, size 0", one({20, 0, "a"})},
             {"bytes after the last record are ignored", one({18, 0, "a"}, 1, 2)},
             {"an empty entry at offset 0, as archives store it", one({0, 0, "a"})},
         })
        EXPECT_EQ(RejectionOf<HinanawiArchive_Base>(bytes), Why::None) << what;

    ExpectRejections<HinanawiArchive_Base>({
        {"empty file", base, {}, Why::HeaderCut},
        {"five bytes", base, Bytes(base.begin(), base.begin() + 5), Why::HeaderCut},
        {"count 0", base, withHeader(0, 10), Why::NoEntries},
        {"index length 0", base, withHeader(1, 0), Why::IndexEmpty},
        {"index longer than the file", base, withHeader(1, 100), Why::IndexPastEnd},
        {"more records than the index holds", base, one({16, 4, "a"}, 2), Why::RecordCut},
        {"name running past the index", base, [&] {
             Bytes index = EncodeMtIndex({{16, 4, "a"}});
             index[8] = 2;  // claims a second name byte the index does not have
             return Assemble(1, index, MtIndexVariant::MtOnly, body);
         }(), Why::NameCut},
        {"data offset inside the index", one({16, 0, "a"}), one({15, 0, "a"}), Why::DataOffsetInIndex},
        {"offset 0 with data", one({0, 0, "a"}), one({0, 1, "a"}), Why::DataOffsetInIndex},
        {"an empty entry at offset 1", one({0, 0, "a"}), one({1, 0, "a"}), Why::DataOffsetInIndex},
        {"data offset past the end", one({20, 0, "a"}), one({21, 0, "a"}), Why::DataOffsetPastEnd},
        {"size past the end", base, one({16, 5, "a"}), Why::DataSizePastEnd},
        {"size 2^32 - 1", base, one({16, 0xFFFFFFFF, "a"}), Why::DataSizePastEnd},
        // Without its name byte the record is a byte shorter: the data area starts a byte earlier.
        {"empty name", base, one({15, 4, ""}), Why::NameEmpty},
    });

    // A file shorter than it was measured: the index is not all there.
    const Bytes cut(base.begin(), base.begin() + 10);
    MemoryInputStream shrunk(cut);
    EXPECT_EQ(RejectionOf<HinanawiArchive_Base>(shrunk, base.size()), Why::IndexCut);
    // No memory for the index.
    AllocationLimit limit(8);
    EXPECT_EQ(RejectionOf<HinanawiArchive_Base>(base), Why::OutOfMemory);
}

TEST(Mt19937, AHugeHeaderIsRejectedBeforeAnyLargeBuffer)
{
    Bytes file = EncodeMtHeader(0xFFFF, 0xFFFFFFFF);
    file.resize(4096, 0x5A);
    AllocationProbe probe;
    EXPECT_FALSE(OpenBytes<HinanawiArchive_Base>(file));
    EXPECT_LT(probe.largest(), 1u << 20);
}

// A FIXED108 archive of one 1.5 GiB file named big.bin: its first name
// bytes, enciphered, read as an MT19937 index length of 1.49 GB that fits in
// the file. The MT19937 reader turns it away having read and held no more of
// that index than its count of 1 can need, one record with the longest name;
// detection then finds the FIXED108 archive, reading a few KiB of it.
TEST(Mt19937, AFixed108ArchiveIsTurnedAwayReadingNoMoreThanItsCountCanNeed)
{
    constexpr std::uint32_t kSize = 0x60000000;
    const Bytes head = AssembleFixed108({{"big.bin", kSize, 2 + 108}}, {});
    const std::uint64_t length = head.size() + std::uint64_t{kSize};
    ASSERT_EQ(LoadU16(head.data()), 1u);
    const std::uint32_t indexLength = LoadU32(head.data() + 2);
    ASSERT_GT(indexLength, 1u << 30);
    ASSERT_LE(6 + std::uint64_t{indexLength}, length) << "the index length read fits in the file";
    constexpr std::uint64_t kMostNeeded = 6 + 9 + 255;  // the header and one record
    {
        SparseArchive file(head, length);
        AllocationLimit limit(64u << 20);  // a buffer for the whole index fails here rather than fill memory
        AllocationProbe probe;
        Mt19937Archive archive;
        EXPECT_FALSE(archive.Open(file, length));
        EXPECT_LE(file.bytesRead(), kMostNeeded);
        EXPECT_LT(probe.largest(), 4096u);
    }
    SparseArchive file(head, length);
    CurrentArchive current;
    ASSERT_TRUE(OpenArchiveStream(current, {}, file, length));
    EXPECT_STREQ(current.formatName(), "FIXED108");
    EXPECT_LT(file.bytesRead(), 64u << 10);
}

TEST(Mt19937, EntryKeyComesFromBitsOneToEightOfTheOffset)
{
    // 0x40, 0x41 and 0x241 agree in bits 1-8; 0x48 does not. Each entry stores one zero byte.
    const std::uint32_t offsets[] = {0x40, 0x41, 0x241, 0x48};
    std::vector<MtIndexRecord> records;
    for (std::uint32_t o : offsets) records.push_back({o, 1, "x"});
    const Bytes index = EncodeMtIndex(records);  // 40 bytes: the data area starts at 46
    Bytes file = Assemble(4, index, MtIndexVariant::MtOnly, Bytes(0x242 - 46, 0));
    auto archive = OpenBytes<HinanawiArchive_Base>(file);
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].extraction.bytes, Bytes{0x23});  // (0x40 >> 1) | 0x23
    EXPECT_EQ(all[1].extraction.bytes, all[0].extraction.bytes);
    EXPECT_EQ(all[2].extraction.bytes, all[0].extraction.bytes);
    EXPECT_EQ(all[3].extraction.bytes, Bytes{0x27});
}

Bytes Xor(Bytes a, const Bytes& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    return a;
}

// An index that reads one way under variant A and another way under variant
// B, whose offsets differ in their high bits: both hold in an archive 2 GiB
// long. Open reads no further than the index, so the header and the index
// (given plain, enciphered as variant A) are opened as the start of one.
struct LongArchive {
    static constexpr std::uint64_t kLength = 0x80000000;
    LongArchive(std::uint16_t count, const Bytes& plainIndex) : bytes(Assemble(count, plainIndex, MtIndexVariant::MtOnly)), in(bytes) {}
    bool Open() { return archive.Open(in, kLength); }

    Bytes bytes;
    MemoryInputStream in;
    Mt19937Archive archive;
};

TEST(Mt19937, VariantAWinsWhenBothVariantsParse)
{
    // Under A: offset L + 6, size 0, a 240-byte name. Under B (A xor the stepped
    // key stream): offset 0x471E483A, size 0x29B492C3, a 1-byte name.
    constexpr std::uint32_t kIndexLength = 9 + 0xF0;
    Bytes a = EncodeMtIndex({{kIndexLength + 6, 0, std::string(0xF0, 'A')}});
    const Bytes b = Xor(a, SteppedKeyStream(a.size()));
    ASSERT_EQ(b[8], 1);

    LongArchive bAlone(1, b);  // B's reading is a valid index on its own
    ASSERT_TRUE(bAlone.Open());

    LongArchive both(1, a);
    ASSERT_TRUE(both.Open());
    EXPECT_EQ(Names(both.archive), std::vector<std::string>{std::string(0xF0, 'A')});
    ASSERT_TRUE(both.archive.EnumFirst());
    EXPECT_EQ(both.archive.GetOriginalSize(), 0u);
}

TEST(Mt19937, TheListIsEmptiedBeforeVariantB)
{
    // Under B: two valid records. Under A: a valid first record, then a record with an empty name.
    constexpr std::uint32_t kIndexLength = 300;
    const Bytes stream = SteppedKeyStream(kIndexLength);
    Bytes b = EncodeMtIndex({{(kIndexLength + 6) ^ 0x471E48C5, 0x29B492C3, "b"},
                             {kIndexLength + 6, 0, std::string(255, 'c')}});
    b.resize(kIndexLength, 0);
    b[249 + 8] = stream[249 + 8];  // A's second record begins at 249 and its name length reads 0
    const Bytes a = Xor(b, stream);
    ASSERT_EQ(a[8], 0xF0);

    LongArchive file(2, a);
    ASSERT_TRUE(file.Open());
    const auto names = Names(file.archive);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "b");
}

}  // namespace
}  // namespace quillmere
