/*
 * Tests the PBG1A reader on archives whose records hold an original size and an offset but neither
 * a name nor a stored size. The reader has to make up both: names come from the entry's number,
 * and a stored size is the distance to the next record's offset, or to the end of the file for the
 * last one. Assemble builds files whose count, offsets and body need not agree, while WritePbg1a
 * supplies well-formed ones.
 */
#include "formats/pbg1a/VivitArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/Lzss.h"
#include "tests/formats/Rejections.h"
#include "tests/support/TestSupport.h"
#include "formats/pbg1a/Pbg1aWriter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillmere {
namespace {

using namespace testing;

// Header, the given records, then the body.
Bytes Assemble(std::uint32_t count, const std::vector<Pbg1aRecord>& records, const Bytes& body = {})
{
    // The count goes into the header as given and is not taken from the records, so a test can
    // announce more entries than it writes.
    Bytes archive = EncodePbg1aHeader(count);
    const Bytes index = EncodePbg1aIndex(records);
    archive.insert(archive.end(), index.begin(), index.end());
    archive.insert(archive.end(), body.begin(), body.end());
    return archive;
}

// Round trips, progress texts and the known-answer archive are in AllFormatsTest.cpp.
TEST(Pbg1a, StoredSizesAreTheEntriesStreams)
{
    const std::vector<Bytes> files = {{}, {0x42}, NoiseBytes(777, 2), TextBytes(30001, 3)};
    auto archive = OpenBytes<VivitArchive_Base>(WritePbg1a(files));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    // The sizes compared are computed from neighbouring offsets, so they match the encoded streams
    // only if the writer leaves no gap between them.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].compressedSize, LzssEncode(files[i]).size()) << all[i].name;
}

TEST(Pbg1a, NamesCountInDecimalWithAtLeastFourDigits)
{
    // 10001 empty entries.
    constexpr std::uint32_t kCount = 10001;
    // All the records point at the one stream behind the index, which keeps their offsets inside
    // the file without 10001 separate bodies.
    const std::uint32_t offset = kPbg1aHeaderSize + kCount * kPbg1aRecordSize;
    auto archive = OpenBytes<VivitArchive_Base>(Assemble(kCount, std::vector<Pbg1aRecord>(kCount, {0, offset, 0}), LzssEncode({7})));
    ASSERT_TRUE(archive);
    std::vector<std::string> names;
    for (bool more = archive->EnumFirst(); more; more = archive->EnumNext()) names.push_back(archive->GetEntryName());
    ASSERT_EQ(names.size(), kCount);
    EXPECT_EQ(names[0], "DATA0000");
    EXPECT_EQ(names[7], "DATA0007");
    EXPECT_EQ(names[9999], "DATA9999");
    // Four digits are a minimum and not a fixed width: entry 10000 gets a fifth digit and is not
    // cut or wrapped.
    EXPECT_EQ(names[10000], "DATA10000");
}

TEST(Pbg1a, StoredSizesWrapAndTheLastRunsToTheEndOfTheFile)
{
    const Bytes stream = LzssEncode(ToBytes("abc"));
    // The data start right behind the three records.
    const std::uint32_t body = kPbg1aHeaderSize + 3 * kPbg1aRecordSize;
    Bytes trailing = stream;
    trailing.insert(trailing.end(), 10, 0xEE);  // bytes after the last stream count towards it
    // The offsets run body + 4, body, body. The first size is therefore -4, which wraps to
    // 0xFFFFFFFC in 32 bits, the second is 0, and the third runs to the end of the file.
    auto archive = OpenBytes<VivitArchive_Base>(Assemble(3, {{0, body + 4, 0}, {0, body, 0}, {3, body, 0}}, trailing));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].compressedSize, 0xFFFFFFFCu);
    EXPECT_EQ(all[1].compressedSize, 0u);
    EXPECT_EQ(all[2].compressedSize, trailing.size());
    // The ten extra bytes count in the stored size but do not reach the output, which is still the
    // three bytes of the text.
    EXPECT_EQ(all[2].extraction.bytes, ToBytes("abc"));
}

TEST(Pbg1a, AStreamCutShortOrBeyondTheFileFails)
{
    const Bytes data = NoiseBytes(100);
    const Bytes stream = LzssEncode(data);
    const std::uint32_t body = kPbg1aHeaderSize + 2 * kPbg1aRecordSize;
    // Only the first 50 bytes of the stream are kept, though the record goes on claiming 100 bytes
    // of output.
    const Bytes cut(stream.begin(), stream.begin() + 50);
    // The second record lies entirely past the end of the file.
    auto archive = OpenBytes<VivitArchive_Base>(Assemble(2, {{100, body, 0}, {100, 0x7FFFFFF0, 0}}, cut));
    // Opening succeeds although an offset lies far outside the file; the error appears only when
    // an entry is extracted.
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].extraction.result);
    EXPECT_EQ(all[0].extraction.log.Joined(), "DATA0000 extracting...unexpected error occured.\r\nplease restart.\r\n");
    // Its stored size runs to the second record's offset, past the end of the file: nothing is decoded.
    EXPECT_TRUE(all[0].extraction.bytes.empty());
    EXPECT_FALSE(all[1].extraction.result);
    EXPECT_TRUE(all[1].extraction.bytes.empty());
}

TEST(Pbg1a, OpenRejectsDamagedFilesForTheirOwnReason)
{
    using Why = VivitArchive_Base::Rejection;
    const Bytes good = WritePbg1a({ToBytes("hello"), ToBytes("world")});
    // The cut falls inside the second of two records, so the first is complete and the count no
    // longer fits the file.
    const Bytes cutInIndex(good.begin(), good.begin() + kPbg1aHeaderSize + kPbg1aRecordSize + 11);
    ExpectRejections<VivitArchive_Base>({
        {"empty file", good, {}, Why::HeaderCut},
        {"signature only", good, Bytes(good.begin(), good.begin() + 4), Why::HeaderCut},
        {"file ending inside the count", good, Bytes(good.begin(), good.begin() + 10), Why::HeaderCut},
        {"PBG and 0x1B", good, [&] {
             Bytes b = good;
             b[3] = 0x1B;
             return b;
         }(), Why::Signature},
        {"file ending inside the index", good, cutInIndex, Why::CountPastEnd},
        {"a count of 2^32 - 1", Assemble(1, {{1, 0, 0}}), Assemble(0xFFFFFFFF, {{1, 0, 0}}), Why::CountPastEnd},
    });

    // A file shorter than it was measured: the count fits, the records are not there.
    MemoryInputStream shrunk(cutInIndex);
    // The same bytes give another reason when the full length is passed: the count now fits that
    // length, and the failure comes only on reading the records.
    EXPECT_EQ(RejectionOf<VivitArchive_Base>(shrunk, good.size()), Why::IndexCut);

    // A header with a count of 0 is a valid archive; it opens and has nothing to enumerate.
    auto empty = OpenBytes<VivitArchive_Base>(EncodePbg1aHeader(0));
    ASSERT_TRUE(empty) << "no entries";
    EXPECT_FALSE(empty->EnumFirst());
}

}  // namespace
}  // namespace quillmere
