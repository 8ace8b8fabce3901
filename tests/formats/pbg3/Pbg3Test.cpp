/*
 * Tests the PBG3 reader, whose header gives an entry count and the offset of an index that
 * normally follows the data. The index is a bit stream of packed integers and names, so a record
 * read with the wrong length would spoil the ones after it. Stored sizes are not in the records
 * but are worked out from offsets, with the index offset closing the last entry. The two Assemble
 * helpers build files with chosen offsets and counts, and WritePbg3 supplies regular ones.
 */
#include "formats/pbg3/FrandreArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/Lzss.h"
#include "tests/formats/Rejections.h"
#include "formats/pbg3/Pbg3Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;
using Pbg3 = PBGArchiveTemplate<FrandreArchive_Base>;

// Header, then the given body, then the index; data offsets are the caller's.
Bytes Assemble(const std::vector<Pbg3Record>& records, const Bytes& body, std::uint32_t count)
{
    // The index offset is the header size plus the body size, so it stays right for a body of any
    // length. The header takes 13 bytes, and with the default four-byte body the index begins at
    // 17.
    Bytes archive = EncodePbg3Header(count, kPbg3HeaderSize + static_cast<std::uint32_t>(body.size()));
    archive.insert(archive.end(), body.begin(), body.end());
    const Bytes index = EncodePbg3Index(records);
    archive.insert(archive.end(), index.begin(), index.end());
    return archive;
}
// For files whose count is truthful: it is taken from the number of records.
Bytes Assemble(const std::vector<Pbg3Record>& records, const Bytes& body = Bytes(4, 0))
{
    return Assemble(records, body, static_cast<std::uint32_t>(records.size()));
}

// Round trips, progress texts and the known-answer archive are in AllFormatsTest.cpp.
TEST(Pbg3, StoredSizesRunFromOneEntryToTheNextAndTheLastToTheIndex)
{
    const std::vector<StoredFile> files = {
        {"empty.txt", {}}, {"one.bin", {0x42}}, {"two.bin", {0, 0xFF}},
        {"text/script.txt", TextBytes(20000)}, {"bgm\\noise.wav", NoiseBytes(5000)}};
    auto archive = OpenBytes<FrandreArchive_Base>(WritePbg3(files));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    // The last entry has no neighbour to measure against, so its size matches only if the index
    // begins directly behind its stream.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].compressedSize, LzssEncode(files[i].data).size()) << files[i].name;
}

TEST(Pbg3, RejectsDamagedFilesForTheirOwnReason)
{
    using Why = FrandreArchive_Base::Rejection;
    const Bytes good = WritePbg3({{"a.txt", ToBytes("hello")}});
    // The fourth value is the data offset, 13 being the first byte behind the header; the fifth is
    // the original size.
    const std::vector<Pbg3Record> one = {{0, 0, 0, 13, 0, "a"}};
    const Bytes base = Assemble(one);
    auto withIndexOffset = [&](std::uint32_t offset) {
        Bytes b = base;
        // The new header is copied over the old one in place, which works because a header has the
        // same length whatever offset it holds. The index itself does not move.
        const Bytes header = EncodePbg3Header(1, offset);
        std::copy(header.begin(), header.end(), b.begin());
        return b;
    };
    // The signature is examined before the rest of the header, so an empty file fails on the
    // signature, while a file holding just PBG3 gets past it and fails as a cut header.
    ExpectRejections<FrandreArchive_Base>({
        {"empty file", good, {}, Why::Signature},
        {"signature PBG2", good, [&] {
             Bytes b = good;
             b[3] = '2';
             return b;
         }(), Why::Signature},
        {"signature only", good, ToBytes("PBG3"), Why::HeaderCut},
        {"index offset at the end of the file", base, withIndexOffset(static_cast<std::uint32_t>(base.size())), Why::IndexOffset},
        {"no entries", base, Assemble(one, Bytes(4, 0), 0), Why::NoEntries},
        {"a count the rest of the file cannot hold", base, Assemble(one, Bytes(4, 0), 0x7FFFFFFF), Why::CountPastEnd},
        {"a count of 2^32 - 1", base, Assemble(one, Bytes(4, 0), 0xFFFFFFFF), Why::CountPastEnd},
        // Two records could start in what follows the index offset; the second runs past the end of the file.
        {"a record past the end of the file", base, Assemble(one, Bytes(4, 0), 2), Why::IndexPastEnd},
    });

    // A fresh directory guarantees that the file does not exist; opening by path must then return
    // false.
    TempDir dir;
    Pbg3 missing;
    EXPECT_FALSE(missing.Open((dir.path() / "no-such-file.dat").string().c_str()));
}

TEST(Pbg3, AnIndexOffsetOneByteBeforeTheEndPassesTheOffsetCheck)
{
    // Header, then one byte of index: the offset is in the file; the lone
    // record then reads past the end, which refuses the archive as cut.
    Bytes bytes = EncodePbg3Header(1, 13);
    bytes.push_back(0);
    EXPECT_EQ(RejectionOf<FrandreArchive_Base>(bytes), FrandreArchive_Base::Rejection::IndexPastEnd);
}

TEST(Pbg3, ReadsPackedIntegersOfEveryWidth)
{
    // Each integer carries a width code from 0 to 3. The small value 0x50 fits all of them, and
    // only the widest is tried with a value that needs all 32 bits.
    for (int width = 0; width <= 3; ++width) {
        BitWriter bits;
        const std::uint32_t value = width == 3 ? 0xDEADBEEF : 0x50;
        // The record is written by hand so that its integers share one width: three leading
        // fields, the data offset, the original size, then the name and its zero terminator.
        WritePackedInteger(bits, 0, width);
        WritePackedInteger(bits, 0, width);
        WritePackedInteger(bits, 0, width);
        WritePackedInteger(bits, 13, width);
        WritePackedInteger(bits, value, width);
        bits.WriteBits('x', 8);
        bits.WriteBits(0, 8);
        const Bytes index = bits.Finish();
        // The index offset of 17 is the 13-byte header plus the four zero bytes inserted next.
        Bytes bytes = EncodePbg3Header(1, 17);
        bytes.insert(bytes.end(), 4, 0);
        bytes.insert(bytes.end(), index.begin(), index.end());
        auto archive = OpenBytes<FrandreArchive_Base>(bytes);
        ASSERT_TRUE(archive) << width;
        ASSERT_TRUE(archive->EnumFirst());
        EXPECT_EQ(archive->GetOriginalSize(), value) << "width code " << width;
        EXPECT_STREQ(archive->GetEntryName(), "x");
    }
}

TEST(Pbg3, LongNamesFillTheFieldAndTheNextRecordFollows)
{
    // These lengths lie on either side of the field's limit: 255 characters leave room for a
    // terminator in 256 bytes, and 256 do not.
    const std::string name255(255, 'n'), name256(256, 'm');
    auto archive = OpenBytes<FrandreArchive_Base>(Assemble({{0, 0, 0, 13, 0, name255}, {0, 0, 0, 13, 0, name256}, {0, 0, 0, 13, 3, "after"}}));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, name255);
    EXPECT_EQ(all[1].name, name256);
    // This is the real check on the long names: if the reader took too few or too many bits for
    // them, the third record would start at the wrong place and its name and size would be
    // garbled.
    EXPECT_EQ(all[2].name, "after");
    EXPECT_EQ(all[2].originalSize, 3u);
}

TEST(Pbg3, StoredSizesAreDifferencesThatWrap)
{
    // The offsets run backwards, 15 then 13, and the eight-byte body puts the index at 13 + 8 =
    // 21.
    auto archive = OpenBytes<FrandreArchive_Base>(Assemble({{0, 0, 0, 15, 0, "a"}, {0, 0, 0, 13, 0, "b"}}, Bytes(8, 0)));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    EXPECT_EQ(all[0].compressedSize, 0xFFFFFFFEu);  // 13 - 15
    EXPECT_EQ(all[1].compressedSize, 21u - 13u);   // index offset - 13
}

TEST(Pbg3, AStreamBehindTheIndexFails)
{
    // Header, index, then a stream whose end marker is cut off by the end of the file.
    const Bytes stream = LzssEncode(ToBytes("abc"));
    const Bytes cut(stream.begin(), stream.end() - 2);
    // The stream lies behind the index, so its offset depends on the index's own length. A trial
    // encoding with offset 0 measures that length, and the assertion below confirms that the real
    // offset did not change it.
    const std::uint32_t indexSize = static_cast<std::uint32_t>(EncodePbg3Index({{0, 0, 0, 0, 100, "cut.txt"}}).size());
    const Bytes index = EncodePbg3Index({{0, 0, 0, kPbg3HeaderSize + indexSize, 100, "cut.txt"}});
    ASSERT_EQ(index.size(), indexSize);
    // The index offset is the header size, so the index comes straight after the header and the
    // entry's data come after the index.
    Bytes bytes = EncodePbg3Header(1, kPbg3HeaderSize);
    bytes.insert(bytes.end(), index.begin(), index.end());
    bytes.insert(bytes.end(), cut.begin(), cut.end());
    auto archive = OpenBytes<FrandreArchive_Base>(bytes);
    ASSERT_TRUE(archive && archive->EnumFirst());
    // The archive opens and reports the size claimed in the record, 100, although the stream
    // encodes only three bytes.
    EXPECT_EQ(archive->GetOriginalSize(), 100u);
    std::unique_ptr<PBGArchiveEntry> entry(archive->GetEntry());
    const Extraction x = ExtractEntry(*entry);
    // Its stored size (up to the index, before it) wraps: nothing is decoded.
    EXPECT_FALSE(x.result);
    EXPECT_TRUE(x.bytes.empty());
    EXPECT_EQ(x.log.texts.back(), "unexpected error occured.\r\nplease restart.\r\n");
}

}  // namespace
}  // namespace quillmere
