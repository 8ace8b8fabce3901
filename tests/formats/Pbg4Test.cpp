/*
 * Builds PBG4 archives in memory, whole ones with WritePbg4 and pieced-together ones with
 * Assemble, and checks which of them YuyukoArchive_Base opens and what sizes it lists. Assemble
 * lets the record count, the announced index size and the index bytes disagree with each other.
 * Tests that go on to read entries first assert that the archive opened. Sizes expected of
 * assembled archives follow from the default layout: a 16-byte header, 8 zero bytes of body, then
 * the index at 24.
 */
#include "formats/YuyukoArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/Lzss.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

// Header, a body of the given size, then the compressed index bytes.
Bytes Assemble(std::uint32_t count, const Bytes& indexBytes, std::uint32_t indexSize, std::size_t bodySize = 8)
{
    const auto indexOffset = static_cast<std::uint32_t>(kPbg4HeaderSize + bodySize);
    Bytes archive = EncodePbg4Header(count, indexOffset, indexSize);
    archive.resize(indexOffset, 0);
    // Only the index is packed. indexSize goes into the header as given and is compared with the
    // decoded length, so a caller can announce more or less than indexBytes holds.
    const Bytes packed = LzssEncode(indexBytes);
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}
Bytes Assemble(const std::vector<Pbg4Record>& records)
{
    const Bytes index = EncodePbg4IndexRecords(records);
    return Assemble(static_cast<std::uint32_t>(records.size()), index, static_cast<std::uint32_t>(index.size()));
}

// Round trips, progress texts and the known-answer archive are in AllFormatsTest.cpp.
TEST(Pbg4, StoredSizesRunFromOneEntryToTheNextAndTheLastToTheIndex)
{
    const std::vector<StoredFile> files = {
        {"empty.txt", {}}, {"one.bin", {0x42}}, {"two.bin", {0, 0xFF}}, {"text.txt", TextBytes(30000)}, {"noise.bin", NoiseBytes(4000)}};
    auto archive = OpenBytes<YuyukoArchive_Base>(WritePbg4(files));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    // Packing the same bytes again gives the length to expect between two neighbouring offsets,
    // for the empty file too.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].compressedSize, LzssEncode(files[i].data).size()) << files[i].name;
}

TEST(Pbg4, RejectsDamagedOrForeignFiles)
{
    const Bytes good = WritePbg4({{"a.txt", ToBytes("hello")}});
    auto withSignature = [&](const char* signature) {
        Bytes b = good;
        std::copy(signature, signature + 4, b.begin());
        return b;
    };
    const Bytes index = EncodePbg4IndexRecords({{"a.txt", 16, 5}});
    Bytes cutRecord(index.begin(), index.end() - 5);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The cut record and the excessive counts announce an index size of 0, which any decoded
    // length satisfies. Their refusal therefore has to come from the count or the records, not
    // from the length check.
    const Case cases[] = {
        {"PBG3 signature", withSignature("PBG3")},
        {"PBGZ signature", withSignature("PBGZ")},
        {"PBG and 0x1A", withSignature("PBG\x1A")},
        {"header of 15 bytes", Bytes(good.begin(), good.begin() + 15)},
        {"index offset at the end of the file", EncodePbg4Header(1, 16, 0)},
        {"decoded index one byte short of the header's size", Assemble(1, index, static_cast<std::uint32_t>(index.size() + 1))},
        {"index record cut short", Assemble(1, cutRecord, 0)},
        {"more records announced than the index holds", Assemble(2, index, 0)},
        {"a count of 2^32 - 1", Assemble(0xFFFFFFFF, index, 0)},
        {"an index that decodes to nothing", Assemble(1, {}, 0)},
        {"data offset equal to the file length", [] {
             // The compressed index's size depends on the offset it holds: iterate to a fixed point.
             Bytes b;
             for (std::uint32_t offset = 0; offset != b.size();) {
                 offset = static_cast<std::uint32_t>(b.size());
                 b = Assemble(1, EncodePbg4IndexRecords({{"a.txt", offset, 5}}), 0);
             }
             return b;
         }()},
    };
    for (const auto& c : cases) EXPECT_FALSE(OpenBytes<YuyukoArchive_Base>(c.bytes)) << c.what;
}

TEST(Pbg4, AcceptsADecodedIndexOfAtLeastTheAnnouncedSize)
{
    const Bytes index = EncodePbg4IndexRecords({{"a.txt", 16, 5}});
    EXPECT_TRUE(OpenBytes<YuyukoArchive_Base>(Assemble(1, index, static_cast<std::uint32_t>(index.size()))));
    // The announced size is a lower bound: for an index of n bytes, n and n - 1 open, while n + 1
    // is refused in the test above.
    EXPECT_TRUE(OpenBytes<YuyukoArchive_Base>(Assemble(1, index, static_cast<std::uint32_t>(index.size() - 1))));
    // No entries: Open succeeds, the list is empty.
    auto empty = OpenBytes<YuyukoArchive_Base>(Assemble(0, {}, 0));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->EnumFirst());
}

TEST(Pbg4, StoredSizesAreDifferencesThatWrap)
{
    // The offsets run backwards, 20 then 16, yet both lie inside the body, which ends at 24. Such
    // an archive still opens, and the negative difference shows up as a large unsigned size.
    auto archive = OpenBytes<YuyukoArchive_Base>(Assemble({{"a", 20, 0}, {"b", 16, 0}}));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].compressedSize, 0xFFFFFFFCu);  // 16 - 20
    EXPECT_EQ(all[1].compressedSize, 24u - 16u);   // index offset - 16
}

}  // namespace
}  // namespace quillmere
