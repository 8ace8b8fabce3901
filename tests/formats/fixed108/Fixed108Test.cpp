#include "formats/fixed108/SuicaArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/MemoryStream.h"
#include "tests/formats/AllocationProbe.h"
#include "tests/formats/Rejections.h"
#include "formats/fixed108/Fixed108Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

// Round trips of awkward files, progress texts and the known-answer archive are in AllFormatsTest.cpp.
TEST(Fixed108, RoundTripsAroundTheCopyBlock)
{
    // Sizes around the 1024-byte copy buffer, an empty entry, names with and without room for a terminator.
    const std::vector<StoredFile> files = {
        {"empty.txt", {}},
        {"data\\block.bin", NoiseBytes(1024, 2)},
        {"data\\block-and-one.bin", NoiseBytes(1025, 3)},
        {"small.txt", TextBytes(1023)},
        {std::string(99, 'n'), TextBytes(5000)},
        {std::string(100, 'f'), {7}},
    };
    auto archive = OpenBytes<SuicaArchive_Base>(WriteFixed108(files));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(all[i].name, files[i].name);
        EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
        EXPECT_EQ(all[i].extraction.log.Joined(), files[i].name + " extracting...finished.\r\n");
        EXPECT_EQ(all[i].originalSize, files[i].data.size());
        EXPECT_EQ(all[i].compressedSize, files[i].data.size());
    }
}

TEST(Fixed108, IndexChecks)
{
    using Why = SuicaArchive_Base::Rejection;
    // One record: the data area starts at 110; 4 bytes of body make the file 114 bytes long.
    const Bytes body = {1, 2, 3, 4};
    auto one = [&](Fixed108Record r) { return AssembleFixed108({r}, body); };
    const Bytes base = one({"a", 4, 110});
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"a plain record", base},
             {"empty name", one({"", 4, 110})},
             {"data offset equal to the file length, size 0", one({"a", 0, 114})},
             {"an empty entry at offset 0, as archives store it", one({"a", 0, 0})},
             {"count 0", Bytes{0, 0}},
         })
        EXPECT_EQ(RejectionOf<SuicaArchive_Base>(bytes), Why::None) << what;

    ExpectRejections<SuicaArchive_Base>({
        {"empty file", Bytes{0, 0}, Bytes{}, Why::CountCut},
        {"one byte", Bytes{0, 0}, Bytes{0}, Why::CountCut},
        {"index longer than the file", base, [&] {
             Bytes b = base;
             b[0] = 2;  // two records announced, one present
             return b;
         }(), Why::IndexPastEnd},
        {"data offset inside the index", one({"a", 0, 110}), one({"a", 0, 109}), Why::DataOffsetInIndex},
        {"offset 0 with data", one({"a", 0, 0}), one({"a", 1, 0}), Why::DataOffsetInIndex},
        {"data offset past the end", one({"a", 0, 114}), one({"a", 0, 115}), Why::DataOffsetPastEnd},
        {"size past the end", base, one({"a", 5, 110}), Why::DataSizePastEnd},
        {"size 2^32 - 1", base, one({"a", 0xFFFFFFFF, 110}), Why::DataSizePastEnd},
    });

    // A file shorter than it was measured: the index is not all there.
    const Bytes cut(base.begin(), base.begin() + 50);
    MemoryInputStream shrunk(cut);
    EXPECT_EQ(RejectionOf<SuicaArchive_Base>(shrunk, base.size()), Why::IndexCut);
    // No memory for the index.
    AllocationLimit limit(100);
    EXPECT_EQ(RejectionOf<SuicaArchive_Base>(base), Why::OutOfMemory);
}

TEST(Fixed108, AHugeCountIsRejectedBeforeAnyLargeBuffer)
{
    Bytes file = {0xFF, 0xFF};
    file.resize(4096, 0x5A);
    AllocationProbe probe;
    EXPECT_FALSE(OpenBytes<SuicaArchive_Base>(file));
    EXPECT_LT(probe.largest(), 1u << 20);
}

TEST(Fixed108, AShortReadFailsWithoutAMessage)
{
    // The record claims 2000 bytes; the archive, opened at its full length, ends 500 bytes short
    // (a file cut after Open).
    const std::vector<StoredFile> files = {{"a.bin", NoiseBytes(2000)}};
    const Bytes bytes = WriteFixed108(files);
    const Bytes cut(bytes.begin(), bytes.end() - 500);
    MemoryInputStream in(cut);
    PBGArchiveTemplate<SuicaArchive_Base> archive;
    ASSERT_TRUE(archive.Open(in, bytes.size()) && archive.EnumFirst());
    std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
    const Extraction x = ExtractEntry(*entry);
    EXPECT_FALSE(x.result);
    EXPECT_EQ(x.log.Joined(), "a.bin extracting...");
    EXPECT_EQ(x.bytes, Bytes(files[0].data.begin(), files[0].data.begin() + 1500));  // what the file held was passed on
}

}  // namespace
}  // namespace quillmere
