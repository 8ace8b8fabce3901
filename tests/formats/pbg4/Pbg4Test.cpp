#include "formats/pbg4/YuyukoArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/Lzss.h"
#include "tests/formats/Rejections.h"
#include "formats/pbg4/Pbg4Writer.h"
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
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].compressedSize, LzssEncode(files[i].data).size()) << files[i].name;
}

// One record whose data offset lies `back` bytes before the end of the file.
// The packed index's size depends on the offset it holds: iterate to a fixed point.
Bytes WithDataOffsetBeforeTheEnd(std::uint32_t back)
{
    Bytes b;
    for (int i = 0; i < 8; ++i) {
        const auto offset = static_cast<std::uint32_t>(b.size()) - back;
        Bytes next = Assemble(1, EncodePbg4IndexRecords({{"a.txt", offset, 5}}), 0);
        if (next.size() == b.size()) return next;
        b = std::move(next);
    }
    ADD_FAILURE() << "no data offset " << back << " bytes before the end";
    return b;
}

TEST(Pbg4, RejectsDamagedFilesForTheirOwnReason)
{
    using Why = YuyukoArchive_Base::Rejection;
    const Bytes good = WritePbg4({{"a.txt", ToBytes("hello")}});
    // No entries, and one byte behind the header for an index.
    auto indexAt = [](std::uint32_t offset) {
        Bytes b = EncodePbg4Header(0, offset, 0);
        b.push_back(0);
        return b;
    };
    const Bytes index = EncodePbg4IndexRecords({{"a.txt", 16, 5}});
    const auto size = static_cast<std::uint32_t>(index.size());
    const Bytes base = Assemble(1, index, 0);
    // A record may hold a name of 32 KiB; the parser gives up on a longer one.
    auto withName = [](std::size_t length) { return Assemble(1, EncodePbg4IndexRecords({{std::string(length, 'n'), 16, 0}}), 0); };
    ExpectRejections<YuyukoArchive_Base>({
        {"header of 15 bytes", good, Bytes(good.begin(), good.begin() + 15), Why::HeaderCut},
        {"signature PBG5", good, [&] {
             Bytes b = good;
             b[3] = '5';
             return b;
         }(), Why::Signature},
        {"index offset at the end of the file", indexAt(kPbg4HeaderSize), indexAt(kPbg4HeaderSize + 1), Why::IndexOffset},
        {"decoded index one byte short of the header's size", Assemble(1, index, size), Assemble(1, index, size + 1), Why::IndexSize},
        {"data offset equal to the file length", WithDataOffsetBeforeTheEnd(1), WithDataOffsetBeforeTheEnd(0), Why::DataOffset},
        {"a name longer than any record may hold", withName(32 << 10), withName(100000), Why::RecordTooLong},
        {"index record cut short", base, Assemble(1, Bytes(index.begin(), index.end() - 5), 0), Why::IndexShort},
        {"more records announced than the index holds", base, Assemble(2, index, 0), Why::IndexShort},
        {"a count of 2^32 - 1", base, Assemble(0xFFFFFFFF, index, 0), Why::IndexShort},
        {"an index that decodes to nothing", base, Assemble(1, {}, 0), Why::IndexShort},
    });

    // A read error is not damage: the index is not refused, only left unread.
    FailingInput failing(good, good.size() - 2);
    EXPECT_EQ(RejectionOf<YuyukoArchive_Base>(failing, good.size()), Why::ReadError);
}

TEST(Pbg4, AcceptsADecodedIndexOfAtLeastTheAnnouncedSize)
{
    const Bytes index = EncodePbg4IndexRecords({{"a.txt", 16, 5}});
    EXPECT_TRUE(OpenBytes<YuyukoArchive_Base>(Assemble(1, index, static_cast<std::uint32_t>(index.size()))));
    EXPECT_TRUE(OpenBytes<YuyukoArchive_Base>(Assemble(1, index, static_cast<std::uint32_t>(index.size() - 1))));
    // No entries: Open succeeds, the list is empty.
    auto empty = OpenBytes<YuyukoArchive_Base>(Assemble(0, {}, 0));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->EnumFirst());
}

TEST(Pbg4, StoredSizesAreDifferencesThatWrap)
{
    auto archive = OpenBytes<YuyukoArchive_Base>(Assemble({{"a", 20, 0}, {"b", 16, 0}}));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].compressedSize, 0xFFFFFFFCu);  // 16 - 20
    EXPECT_EQ(all[1].compressedSize, 24u - 16u);   // index offset - 16
}

}  // namespace
}  // namespace quillmere
