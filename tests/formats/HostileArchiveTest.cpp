// Archives that lie: sizes their entries do not decode to, data offsets in
// the header or the index or past the end, offsets that run backwards, and
// entries that share their stored bytes. None may pass for a sound archive.

#include "archive/Detection.h"
#include "codec/Lzss.h"
#include "codec/RunLength.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/record32/Record32Writer.h"
#include "formats/tha1/Tha1Writer.h"
#include "tests/formats/AllocationProbe.h"
#include "tests/support/SparseArchive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace quillmere {
namespace {

using namespace testing;

// A PBG4 archive whose index says what the case says, over streams laid out as given.
Bytes Pbg4With(const std::vector<Bytes>& streams, const std::vector<Pbg4Record>& records)
{
    Bytes body;
    for (const Bytes& stream : streams) body.insert(body.end(), stream.begin(), stream.end());
    const auto indexOffset = static_cast<std::uint32_t>(kPbg4HeaderSize + body.size());
    Bytes archive = EncodePbg4Header(static_cast<std::uint32_t>(records.size()), indexOffset, 0);
    archive.insert(archive.end(), body.begin(), body.end());
    const Bytes index = LzssEncode(EncodePbg4IndexRecords(records));
    archive.insert(archive.end(), index.begin(), index.end());
    return archive;
}

TEST(HostileArchive, EntriesThatLieAboutTheirBytesFailAndTheOthersAreWritten)
{
    const Bytes thirteen = ToBytes("thirteen byte"), good = TextBytes(3000, 1);
    const Bytes small = LzssEncode(thirteen), large = LzssEncode(good);
    const auto at = [&](std::size_t stream) {
        return static_cast<std::uint32_t>(kPbg4HeaderSize + (stream == 0 ? 0 : small.size()));
    };
    struct Case {
        const char* what;
        Pbg4Record liar;
    };
    const Case cases[] = {
        {"declares 1,000,000 bytes and decodes to 13", {"liar.bin", at(0), 1000000}},
        {"declares fewer bytes than it decodes to", {"liar.bin", at(0), 12}},
        {"data offset inside the header", {"liar.bin", 4, 13}},
        {"data offset inside the index (past the data)", {"liar.bin", at(1) + static_cast<std::uint32_t>(large.size()) + 2, 13}},
    };
    for (const Case& c : cases) {
        // The liar first, the honest entry second.
        MemoryFile file(Pbg4With({small, large}, {c.liar, {"good.txt", at(1), static_cast<std::uint32_t>(good.size())}}));
        std::string why;
        ASSERT_TRUE(file.Detect({}, &why)) << c.what << ": " << why;
        const auto all = ExtractAll(*file.current.get());
        ASSERT_EQ(all.size(), 2u);
        EXPECT_FALSE(all[0].extraction.result) << c.what;
        EXPECT_EQ(all[0].extraction.log.Joined(), "liar.bin extracting...unexpected error occured.\r\nplease restart.\r\n") << c.what;
        EXPECT_LE(all[0].extraction.bytes.size(), c.liar.originalSize) << c.what;
        EXPECT_TRUE(all[1].extraction.result) << c.what;
        EXPECT_EQ(all[1].extraction.bytes, good) << c.what;
    }
}

TEST(HostileArchive, OffsetsThatRunBackwardsMakeRangesThatOverlap)
{
    // The second entry's offset lies before the first's: the first's stored
    // size (up to the second) wraps round 2^32, and the second's (up to the
    // index) runs over the first's stream. The archive is refused.
    const Bytes a = ToBytes("first file"), b = ToBytes("second file");
    const Bytes sa = LzssEncode(a), sb = LzssEncode(b);
    const auto first = static_cast<std::uint32_t>(kPbg4HeaderSize + sb.size());
    std::string why;
    MemoryFile file(Pbg4With({sb, sa}, {{"a.txt", first, static_cast<std::uint32_t>(a.size())},
                                        {"b.txt", kPbg4HeaderSize, static_cast<std::uint32_t>(b.size())}}));
    EXPECT_FALSE(file.Detect({}, &why));
    EXPECT_EQ(why, "entries share stored bytes: \"a.txt\" and \"b.txt\"");
}

TEST(HostileArchive, EntriesSharingTheirStoredBytesMakeTheArchiveRefused)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Two hundred names for one run-length bomb: extracting them all would write its output two hundred times.
    Bytes bomb;
    for (int i = 0; i < 4096; ++i) bomb.insert(bomb.end(), {0x41, 0x41, 0xFF});
    const Bytes masked = [&] {
        Bytes m = bomb;
        for (auto& b : m) b ^= kTh02DataKey;
        return m;
    }();
    std::vector<RecordIndexRecord> records;
    for (int i = 0; i < 200; ++i) {
        RecordIndexRecord r;
        r.signature = kRecordRunLength;
        r.name = "BOMB" + std::to_string(i);
        r.storedSize = static_cast<std::uint32_t>(bomb.size());
        r.originalSize = 4096 * 257;
        r.dataOffset = 32 * 201;
        records.push_back(r);
    }
    Bytes headerless;
    for (const auto& r : records) {
        const Bytes b = EncodeRecord32(r);
        headerless.insert(headerless.end(), b.begin(), b.end());
    }
    headerless.resize(32 * 201, 0);
    headerless.insert(headerless.end(), masked.begin(), masked.end());

    const Bytes stream = LzssEncode(TextBytes(500, 2));
    const Case cases[] = {
        {"two PBG4 records at one offset", Pbg4With({stream}, {{"a.txt", kPbg4HeaderSize, 500}, {"b.txt", kPbg4HeaderSize, 500}})},
        {"two hundred record-index entries over one run-length bomb", headerless},
    };
    for (const Case& c : cases) {
        MemoryFile file(c.bytes);
        std::string why;
        EXPECT_FALSE(file.Detect({}, &why)) << c.what;
        EXPECT_NE(why.find("entries share stored bytes"), std::string::npos) << c.what << ": " << why;
        EXPECT_TRUE(file.current.empty());
    }
    // Empty entries share nothing: writers put them anywhere, often all at one offset.
    MemoryFile empties(WritePbg4({{"e1", {}}, {"e2", {}}, {"t.txt", ToBytes("text")}}));
    EXPECT_TRUE(empties.Detect());
}

// Whether a reader takes the archive: opens it and does not refuse it.
template <class Base>
bool Takes(std::istream& file, std::uint64_t length)
{
    PBGArchiveTemplate<Base> archive;
    return archive.Open(file, length) && archive.Refusal().empty();
}

// Headers that put the index at the start of a large file (a damaged index
// offset in PBGZ, a damaged stored index size in THA1): the index is read as
// far as its decoder takes it, never into a buffer the size of the file.
TEST(HostileArchive, AnIndexSaidToFillALargeFileIsReadOnlyAsFarAsItDecodes)
{
    constexpr std::uint64_t kLength = 64u << 20;  // a hole but for the header
    const Bytes pbgz = EncodePbgzHeader(1, kPbgzHeaderSize, 100);
    const Bytes tha1 = EncodeTha1Header(100, static_cast<std::uint32_t>(kLength - kTha1HeaderSize), 1);
    const std::tuple<const char*, const Bytes&, bool (*)(std::istream&, std::uint64_t)> cases[] = {
        {"PBGZ", pbgz, Takes<KaguyaArchive_Base>},
        {"THA1", tha1, Takes<KanakoArchive_Base>},
    };
    for (const auto& [format, head, takes] : cases) {
        SparseArchive file(head, kLength);
        AllocationProbe probe;
        EXPECT_FALSE(takes(file, kLength)) << format;
        EXPECT_LT(probe.largest(), 1u << 20) << format;
        EXPECT_LT(file.bytesRead(), 1u << 20) << format;
    }
}

// Damaged copies of an archive: cut at many lengths, bytes changed, 32-bit
// fields set to huge values.
std::vector<Bytes> Damaged(const Bytes& archive)
{
    std::vector<Bytes> variants;
    for (std::size_t cut = 1; cut < archive.size(); cut += 1 + archive.size() / 60)
        variants.emplace_back(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(cut));
    std::mt19937 random(11);
    for (int i = 0; i < 150; ++i) {
        Bytes bytes = archive;
        bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        variants.push_back(bytes);
    }
    for (std::size_t at = 0; at + 4 <= archive.size() && at < 96; ++at) {
        Bytes bytes = archive;
        for (std::size_t b = 0; b < 4; ++b) bytes[at + b] = 0xFF;
        variants.push_back(bytes);
    }
    return variants;
}

TEST(HostileArchive, AnEntryReportedWrittenHasExactlyItsDeclaredSize)
{
    const std::vector<StoredFile> files = {{"text.txt", TextBytes(5000, 3)}, {"runs.bin", RunsBytes(4000, 4)},
                                           {"empty.txt", {}}, {"noise.bin", NoiseBytes(900, 5)}, {"one.bin", {7}}};
    for (const FormatWriter& writer : AllWriters()) {
        SCOPED_TRACE(writer.format);
        int opened = 0, written = 0;
        for (const Bytes& bytes : Damaged(writer.write(files))) {
            MemoryFile file(bytes);
            if (!file.Detect()) continue;
            ++opened;
            for (const auto& entry : ExtractAll(*file.current.get())) {
                if (!entry.extraction.result) continue;
                ++written;
                ASSERT_EQ(entry.extraction.bytes.size(), entry.originalSize) << entry.name;
                ASSERT_EQ(entry.extraction.log.texts.back(), "finished.\r\n") << entry.name;
            }
        }
        EXPECT_GT(opened, 0);
        EXPECT_GT(written, 0);
    }
}

}  // namespace
}  // namespace quillmere
