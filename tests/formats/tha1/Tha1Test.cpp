#include "formats/tha1/KanakoArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/BitWriter.h"
#include "codec/ByteCursor.h"
#include "codec/InterleavedXor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "tests/formats/Rejections.h"
#include "tests/support/TestSupport.h"
#include "formats/tha1/Tha1Writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace quillmere {
namespace {

using namespace testing;

// Header, body, then the given decoded index packed at the end of the file.
Bytes Assemble(const Bytes& body, const Bytes& decodedIndex, std::uint32_t count)
{
    const Bytes packed = PackTha1Index(decodedIndex);
    return Concat({EncodeTha1Header(static_cast<std::uint32_t>(decodedIndex.size()), static_cast<std::uint32_t>(packed.size()), count),
                   body, packed});
}

// The scrambled stored bytes of one entry, exactly as given.
Bytes Scrambled(const std::string& name, const Bytes& stored)
{
    return InterleavedXorEncrypt(stored, Tha1EntryKeys(name));
}

// Round trips of awkward files, progress texts and the known-answer archives are in AllFormatsTest.cpp.

TEST(Tha1, NameKeyIndexIsTheLowBitsOfTheByteSum)
{
    const std::pair<std::string, unsigned> cases[] = {
        {"A", 1}, {"\x80\x80", 0}, {"", 0}, {"\xFF", 7}, {"\x93\x8c", 7}};
    for (const auto& [name, row] : cases) EXPECT_EQ(KanakoArchive_Base::NameKeyIndex(name), row) << name;
}

// Names of every group-padding shape (lengths 1 to 12, multiples of 4
// included), one for each of the eight key rows.
std::vector<std::string> NamesForEveryRow()
{
    const std::size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 12};
    std::vector<std::string> names;
    for (unsigned row = 0; row < 8; ++row) {
        std::string name(lengths[row] - 1, 'n');
        const unsigned sum = KanakoArchive_Base::NameKeyIndex(name);
        name.push_back(static_cast<char>('a' + ((row - sum) & 7)));
        names.push_back(name);
    }
    return names;
}

TEST(Tha1, RoundTripsNamesOfEveryKeyRowAndEverySize)
{
    const auto names = NamesForEveryRow();
    // Sizes around the quarter blocks and odd sizes; text is stored compressed, noise plain.
    const Bytes contents[] = {{}, {0x42}, NoiseBytes(15), TextBytes(0x101, 2), NoiseBytes(0x401, 3),
                              TextBytes(0x3301, 4), NoiseBytes(0x7A01, 5), NoiseBytes(0x80 * 3 + 31, 6)};
    std::vector<StoredFile> files;
    std::set<unsigned> rows;
    for (std::size_t i = 0; i < names.size(); ++i) {
        files.push_back({names[i], contents[i]});
        rows.insert(KanakoArchive_Base::NameKeyIndex(names[i]));
    }
    ASSERT_EQ(rows.size(), 8u);
    files.push_back({"data/\x93\x8c\x95\xfb.txt", TextBytes(4000, 7)});
    auto archive = OpenBytes<KanakoArchive_Base>(WriteTha1(files));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& name = files[i].name;
        EXPECT_EQ(all[i].name, name);
        EXPECT_EQ(all[i].extraction.bytes, files[i].data) << name;
        EXPECT_EQ(all[i].extraction.log.Joined(), name + " extracting...finished.\r\n") << name;
        EXPECT_EQ(all[i].originalSize, files[i].data.size()) << name;
        EXPECT_EQ(all[i].compressedSize, EncodeTha1Entry(name, files[i].data).size()) << name;
    }
}

TEST(Tha1, ReadsNameGroups)
{
    struct Case {
        const char* what;
        Bytes groups;
        std::string name;
    };
    const Case cases[] = {
        {"three letters and a zero: one group", ToBytes(std::string("abc\0", 4)), "abc"},
        {"four letters take a second, empty group", ToBytes(std::string("abcd\0\0\0\0", 8)), "abcd"},
        {"a zero inside a group ends only that group", ToBytes(std::string("ab\0cd\0\0\0", 8)), "abd"},
        {"an empty name", Bytes(4, 0), ""},
    };
    for (const auto& c : cases) {
        Bytes index = c.groups;
        AppendU32(index, kTha1HeaderSize);
        AppendU32(index, 0);
        AppendU32(index, 0);
        auto archive = OpenBytes<KanakoArchive_Base>(Assemble({}, index, 1));
        ASSERT_TRUE(archive) << c.what;
        ASSERT_TRUE(archive->EnumFirst());
        EXPECT_EQ(archive->GetEntryName(), c.name) << c.what;
    }
}

TEST(Tha1, EqualSizesMeanPlainDataAnyDifferenceMeansLzssOfExactlyTheOriginalSize)
{
    const Bytes hello = ToBytes("hello, hello, hello, hello");
    const Bytes stream = LzssEncode(hello);
    struct Case {
        const char* what;
        Bytes stored;
        std::uint32_t originalSize;
        Bytes expected;
        bool sound;
    };
    const Case cases[] = {
        {"an LZSS stream whose original size equals its length is copied as it is", stream,
         static_cast<std::uint32_t>(stream.size()), stream, true},
        {"different sizes send it through the decoder", stream, static_cast<std::uint32_t>(hello.size()), hello, true},
        {"plain data", hello, static_cast<std::uint32_t>(hello.size()), hello, true},
        {"a stream that decodes to less than its original size fails", stream,
         static_cast<std::uint32_t>(hello.size() + 1), hello, false},
        {"one that decodes to more writes no more than the original size, and fails", stream,
         static_cast<std::uint32_t>(hello.size() - 2), Bytes(hello.begin(), hello.end() - 2), false},
    };
    for (const auto& c : cases) {
        const Bytes index = EncodeTha1IndexRecords({{"x.bin", kTha1HeaderSize, c.originalSize}});
        auto archive = OpenBytes<KanakoArchive_Base>(Assemble(Scrambled("x.bin", c.stored), index, 1));
        ASSERT_TRUE(archive && archive->EnumFirst()) << c.what;
        std::unique_ptr<PBGArchiveEntry> entry(archive->GetEntry());
        const Extraction x = ExtractEntry(*entry);
        EXPECT_EQ(x.result, c.sound) << c.what;
        EXPECT_EQ(x.bytes, c.expected) << c.what;
        EXPECT_EQ(x.log.Joined(), std::string("x.bin extracting...") + (c.sound ? "finished.\r\n" : "failed to decryption.\r\n"))
            << c.what;
    }
}

TEST(Tha1, ExtractFailsWithNothingWrittenWhenStoredDataRunsShort)
{
    const Bytes data = NoiseBytes(1000);
    const Bytes stored = Scrambled("a.bin", data);
    // "a.bin" claims everything up to the next record, far past the end of the
    // file; "b.bin" lies beyond the end altogether.
    const Bytes index = EncodeTha1IndexRecords({{"a.bin", kTha1HeaderSize, 1000}, {"b.bin", 0x100000, 20}, {"c.bin", 0x100040, 5}});
    auto archive = OpenBytes<KanakoArchive_Base>(Assemble(stored, index, 3));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(all[i].extraction.result) << all[i].name;
        EXPECT_EQ(all[i].extraction.log.Joined(), all[i].name + " extracting...failed to decryption.\r\n");
        EXPECT_TRUE(all[i].extraction.bytes.empty()) << all[i].name;
    }
}

TEST(Tha1, AnEntryOnTheHeaderFailsInsteadOfGivingTheHeadersBytes)
{
    // "a.bin" claims 12 plain bytes at offset 4, up to "b.bin": the header's own.
    const Bytes index = EncodeTha1IndexRecords({{"a.bin", 4, 12}, {"b.bin", kTha1HeaderSize, 5}});
    auto archive = OpenBytes<KanakoArchive_Base>(Assemble(Scrambled("b.bin", {1, 2, 3, 4, 5}), index, 2));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].extraction.log.Joined(), "a.bin extracting...failed to decryption.\r\n");
    EXPECT_TRUE(all[0].extraction.bytes.empty());
    EXPECT_EQ(all[1].extraction.bytes, (Bytes{1, 2, 3, 4, 5}));
}

TEST(Tha1, AnEmptyFileExtractsToNothingWhereverItsOffsetPoints)
{
    // Writers leave an empty file's offset at 0, on the header; its stored size is then 16.
    const Bytes index = EncodeTha1IndexRecords({{"empty.txt", 0, 0}, {"one.txt", kTha1HeaderSize, 1}});
    auto archive = OpenBytes<KanakoArchive_Base>(Assemble(Scrambled("one.txt", {'x'}), index, 2));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].compressedSize, 16u);
    EXPECT_TRUE(all[0].extraction.result);
    EXPECT_EQ(all[0].extraction.log.Joined(), "empty.txt extracting...finished.\r\n");
    EXPECT_TRUE(all[0].extraction.bytes.empty());
    EXPECT_EQ(all[1].extraction.bytes, Bytes{'x'});
}

TEST(Tha1, OpenRejectsDamagedFilesForTheirOwnReason)
{
    using Why = KanakoArchive_Base::Rejection;
    const Bytes good = WriteTha1({{"a.txt", ToBytes("hello")}});
    const Bytes record = EncodeTha1IndexRecords({{"a.txt", kTha1HeaderSize, 0}});
    const Bytes base = Assemble({}, record, 1);
    // A record may hold a name of 32 KiB; the parser gives up on a longer one.
    auto withName = [](std::size_t length) {
        return Assemble({}, EncodeTha1IndexRecords({{std::string(length, 'n'), kTha1HeaderSize, 0}}), 1);
    };
    // The header descrambled, the signature's last letter changed, and scrambled again.
    const Bytes tha2 = [&] {
        const Bytes scrambled(good.begin(), good.begin() + kTha1HeaderSize);
        MemoryInputStream in(scrambled);
        VectorOutputStream plain;
        EXPECT_TRUE(InterleavedXorDecrypt(in, plain, static_cast<std::int32_t>(kTha1HeaderSize), KanakoArchive_Base::kHeaderKeys));
        Bytes header = plain.bytes();
        header[3] = '2';
        return Concat({InterleavedXorEncrypt(header, KanakoArchive_Base::kHeaderKeys), Bytes(good.begin() + kTha1HeaderSize, good.end())});
    }();
    // No entries: the header giving the index's stored size, then the packed empty index.
    auto emptyIndex = [](std::uint32_t storedSize) { return Concat({EncodeTha1Header(0, storedSize, 0), PackTha1Index({})}); };
    const auto emptyStored = static_cast<std::uint32_t>(PackTha1Index({}).size());
    const Bytes packed = PackTha1Index(record);
    const auto size = static_cast<std::uint32_t>(record.size()), stored = static_cast<std::uint32_t>(packed.size());
    ExpectRejections<KanakoArchive_Base>({
        {"15 bytes", good, Bytes(good.begin(), good.begin() + 15), Why::HeaderCut},
        {"signature THA2", good, tha2, Why::Signature},
        {"index one byte larger than the file", emptyIndex(emptyStored), emptyIndex(kTha1HeaderSize + emptyStored + 1), Why::IndexPastEnd},
        {"an index of 4 GiB - 1", emptyIndex(emptyStored), emptyIndex(0xFFFFFFFF), Why::IndexPastEnd},
        {"a name longer than any record may hold", withName(32 << 10), withName(100000), Why::RecordTooLong},
        {"index record cut short", base, Assemble({}, Bytes(record.begin(), record.end() - 1), 1), Why::IndexShort},
        {"a name whose groups never end", base, Assemble({}, ToBytes("abcdefgh"), 1), Why::IndexShort},
        {"more records announced than the index holds", base, Assemble({}, record, 2), Why::IndexShort},
        {"a count of 2^32 - 1", base, Assemble({}, record, 0xFFFFFFFF), Why::IndexShort},
        {"index decoding to one byte less than the header gives", base,
         Concat({EncodeTha1Header(size + 1, stored, 1), packed}), Why::IndexLength},
        {"index decoding to one byte more than the header gives", base,
         Concat({EncodeTha1Header(size - 1, stored, 1), packed}), Why::IndexLength},
    });

    // A file shorter than it was measured: the index cannot be read whole.
    const Bytes cut(good.begin(), good.end() - 1);
    MemoryInputStream shrunk(cut);
    EXPECT_EQ(RejectionOf<KanakoArchive_Base>(shrunk, good.size()), Why::IndexUnread);
}

TEST(Tha1, AnIndexAtOffsetZeroPassesTheOffsetCheck)
{
    // The index then starts at offset 0, over the header itself: that passes
    // the offset check, and the header's bytes then do not decode to an index.
    EXPECT_EQ(RejectionOf<KanakoArchive_Base>(EncodeTha1Header(0, 16, 0)), KanakoArchive_Base::Rejection::IndexLength);
    auto empty = OpenBytes<KanakoArchive_Base>(Assemble({}, {}, 0));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->EnumFirst());
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

using namespace testing;

// Compressible files, one for each key row (the row-4 one, when long, half
// noise so that its stored bytes run past 0x7000), and one stored plain.
std::vector<StoredFile> FilesForEveryRow(std::size_t size, bool longRow4 = false)
{
    std::vector<StoredFile> files;
    std::uint32_t seed = 20;
    for (const std::string& name : NamesForEveryRow()) files.push_back({name, TextBytes(size, ++seed)});
    if (longRow4) {
        const auto row4 = std::find_if(files.begin(), files.end(),
                                       [](const StoredFile& f) { return KanakoArchive_Base::NameKeyIndex(f.name) == 4; });
        Bytes& data = row4->data;
        data = TextBytes(40000, 4);
        const Bytes noise = NoiseBytes(40000, 4);
        data.insert(data.end(), noise.begin(), noise.end());
    }
    files.push_back({"noise.bin", NoiseBytes(3000, 99)});
    return files;
}

TEST(Tha1, FindsEachGamesEntryTableFromItsCompressedEntries)
{
    using Table = KanakoArchive_Base::TableIndex;
    struct Case {
        Table written;
        bool longRow4;
        const char* keys;
    };
    const Case cases[] = {
        {KanakoArchive_Base::kTh095, false, "th095 table, verified on 4 entries"},
        {KanakoArchive_Base::kTh12, false, "th12 table, verified on 4 entries"},
        // No stored run reaches past 0x6E00 bytes: the th13 and th14 tables give the same bytes.
        {KanakoArchive_Base::kTh13, false, "th13 table, verified on 4 entries (the th14 table gives the same bytes)"},
        {KanakoArchive_Base::kTh14, false, "th13 table, verified on 4 entries (the th14 table gives the same bytes)"},
        // The row-4 entry's stored bytes run past 0x6E00: it tells them apart.
        {KanakoArchive_Base::kTh13, true, "th13 table, verified on 5 entries"},
        {KanakoArchive_Base::kTh14, true, "th14 table, verified on 5 entries"},
    };
    for (const Case& c : cases) {
        const auto files = FilesForEveryRow(2000, c.longRow4);
        auto archive = OpenBytes<KanakoArchive_Base>(WriteTha1(files, c.written));
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->Keys().Describe(), c.keys) << c.written << " " << c.longRow4;
        const auto all = ExtractAll(*archive);
        ASSERT_EQ(all.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
    }
}

TEST(Tha1, WithNothingToDecodeTheFirstTableIsKeptAndSaidToBeUnverified)
{
    auto archive = OpenBytes<KanakoArchive_Base>(WriteTha1({{"a.bin", NoiseBytes(500)}, {"e.txt", {}}}));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Keys().Describe(), "th095 table, unverified: no compressed entry it can be checked on");
}

// An LZSS stream of copies of 18 zero bytes from the zeroed dictionary, then
// its end marker: 18 * copies zero bytes from an eighth of their size.
Bytes ZerosStream(std::uint32_t copies)
{
    BitWriter bits;
    for (std::uint32_t i = 0; i < copies; ++i) bits.WriteBits((0x1000u << 4) | 15u, 18);  // 0, position 0x1000, length 18
    bits.WriteBits(0, 18);  // 0, position 0: the end
    return bits.Finish();
}

// However large the only compressed entry, it is decoded to check the table
// (once for each group of tables that descramble it alike): over 32 MiB here.
TEST(Tha1, ALargeEntryChecksTheTableWhenNothingSmallerCan)
{
    using Table = KanakoArchive_Base::TableIndex;
    const std::uint32_t copies = ((32u << 20) + 0x1000) / 18, size = copies * 18;
    const Bytes stream = ZerosStream(copies);
    // "bgm-" and a last letter that puts the name in row 4, where the th14 table differs from the th12 and th13 ones.
    std::string name = "bgm-";
    name.push_back(static_cast<char>('`' + ((4 - KanakoArchive_Base::NameKeyIndex(name)) & 7)));
    for (const Table table : {KanakoArchive_Base::kTh095, KanakoArchive_Base::kTh14}) {
        const Bytes index = EncodeTha1IndexRecords({{name, kTha1HeaderSize, size}});
        auto archive = OpenBytes<KanakoArchive_Base>(Assemble(InterleavedXorEncrypt(stream, Tha1EntryKeys(name, table)), index, 1));
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->Keys().Describe(), std::string(KanakoArchive_Base::kEntryKeyTables[table].name) + ", verified on 1 entry");
        const auto all = ExtractAll(*archive);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(all[0].extraction.bytes == Bytes(size, 0));
    }
}

// Stored entries of every key row at sizes on both sides of where the
// tables' block lengths start to matter: noise, whose bytes differ wherever
// the descrambling does.
std::vector<StoredFile> StoredFilesAroundTheBlockLengths()
{
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 0x80, 0x100, 0x101, 0x400};
    std::vector<StoredFile> files;
    for (unsigned row = 0; row < 8; ++row)
        for (const std::size_t size : sizes) {
            // A last letter that puts the name in the row ('`' adds 0 modulo 8).
            std::string name = "s" + std::to_string(size) + "-";
            name.push_back(static_cast<char>('`' + ((row - KanakoArchive_Base::NameKeyIndex(name)) & 7)));
            files.push_back({name, NoiseBytes(size, static_cast<std::uint32_t>(files.size()))});
        }
    return files;
}

TEST(Tha1, AnEntryDependsOnTheKeysLeftOpenExactlyWhenTheOpenTablesGiveItOtherBytes)
{
    using Table = KanakoArchive_Base::TableIndex;
    struct Case {
        const char* what;
        std::vector<StoredFile> files;
        std::vector<Table> open;  // the tables the content leaves open
        const char* keys;
    };
    // A compressed entry the th13 and th14 tables both decode, and a stored
    // row-4 run past 0x6E00 bytes, where only they differ.
    std::vector<StoredFile> thirteenOrFourteen = StoredFilesAroundTheBlockLengths();
    const auto nameInRow = [](unsigned row) {
        for (const std::string& name : NamesForEveryRow())
            if (KanakoArchive_Base::NameKeyIndex(name) == row) return name;
        return std::string();
    };
    thirteenOrFourteen.push_back({nameInRow(0), TextBytes(3000, 1)});  // row 0: th12 has another block length
    thirteenOrFourteen.push_back({nameInRow(4), NoiseBytes(0x7100, 2)});
    const Case cases[] = {
        {"nothing compressed", StoredFilesAroundTheBlockLengths(),
         {KanakoArchive_Base::kTh095, KanakoArchive_Base::kTh12, KanakoArchive_Base::kTh13, KanakoArchive_Base::kTh14},
         "th095 table, unverified: no compressed entry it can be checked on"},
        {"th13 or th14", thirteenOrFourteen, {KanakoArchive_Base::kTh13, KanakoArchive_Base::kTh14},
         "th13 table, undecided: the th13 and th14 tables differ only on entries that cannot be checked"},
    };
    for (const Case& c : cases) {
        auto archive = OpenBytes<KanakoArchive_Base>(WriteTha1(c.files, KanakoArchive_Base::kTh14));
        ASSERT_TRUE(archive) << c.what;
        ASSERT_EQ(archive->Keys().Describe(), c.keys) << c.what;
        std::vector<bool> matters;
        for (std::size_t i = 0; i < c.files.size(); ++i) matters.push_back(archive->KeyChoiceMattersAt(i));
        std::vector<std::vector<ExtractedEntry>> under;
        for (const Table table : c.open) {
            archive->UseKeyTable(table);
            under.push_back(ExtractAll(*archive));
        }
        std::size_t differing = 0;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            bool differs = false;
            for (const auto& other : under) differs = differs || other[i].extraction.bytes != under[0][i].extraction.bytes;
            EXPECT_EQ(matters[i], differs) << c.what << ": " << c.files[i].name;
            differing += differs;
        }
        EXPECT_GT(differing, 0u) << c.what;
        EXPECT_LT(differing, c.files.size()) << c.what;
        // A table the user names leaves nothing in doubt.
        for (std::size_t i = 0; i < c.files.size(); ++i) EXPECT_FALSE(archive->KeyChoiceMattersAt(i)) << c.what;
    }
    // Nor does one the content verified.
    auto verified = OpenBytes<KanakoArchive_Base>(WriteTha1(FilesForEveryRow(2000), KanakoArchive_Base::kTh12));
    ASSERT_TRUE(verified);
    for (std::size_t i = 0; i < verified->GetEntryCount(); ++i) EXPECT_FALSE(verified->KeyChoiceMattersAt(i));
}

TEST(Tha1, ADamagedEntryFailsWhileTheOthersStillDecideTheTable)
{
    const auto files = FilesForEveryRow(3000);
    Bytes bytes = WriteTha1(files, KanakoArchive_Base::kTh12);
    {
        // A block of zeros inside the first entry's stored data.
        const Bytes sound = bytes;
        MemoryInputStream in(sound);
        PBGArchiveTemplate<KanakoArchive_Base> reader;
        ASSERT_TRUE(reader.Open(in, sound.size()));
        std::uint64_t offset = 0;
        std::uint32_t stored = 0;
        ASSERT_TRUE(reader.GetStoredRangeAt(0, offset, stored));
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + stored / 2), 64, 0);
    }
    auto archive = OpenBytes<KanakoArchive_Base>(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Keys().Describe(), "th12 table, verified on 4 entries");
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    EXPECT_FALSE(all[0].extraction.result);
    EXPECT_EQ(all[0].extraction.log.Joined(), files[0].name + " extracting...failed to decryption.\r\n");
    EXPECT_LE(all[0].extraction.bytes.size(), files[0].data.size());
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
}

TEST(Tha1, AnExplicitTableIsUsedAsGiven)
{
    const auto files = FilesForEveryRow(2000);
    auto archive = OpenBytes<KanakoArchive_Base>(WriteTha1(files, KanakoArchive_Base::kTh12));
    ASSERT_TRUE(archive);
    archive->UseKeyTable(KanakoArchive_Base::kTh095);
    EXPECT_EQ(archive->Keys().Describe(), "th095 table, chosen by the user (the content points to the th12 table)");
    // Wrong keys never pass for success on a compressed entry.
    for (const auto& entry : ExtractAll(*archive)) {
        EXPECT_TRUE(entry.name == "noise.bin" || !entry.extraction.result) << entry.name;
    }

    // Where the th13 and th14 tables give every entry the same bytes, either one is what the content points to.
    const struct {
        KanakoArchive_Base::TableIndex chosen;
        const char* keys;
    } tied[] = {
        {KanakoArchive_Base::kTh14, "th14 table, chosen by the user"},
        {KanakoArchive_Base::kTh13, "th13 table, chosen by the user"},
        {KanakoArchive_Base::kTh12, "th12 table, chosen by the user (the content points to the th13 table or the th14 table)"},
    };
    for (const auto& c : tied) {
        auto tie = OpenBytes<KanakoArchive_Base>(WriteTha1(files, KanakoArchive_Base::kTh14));
        ASSERT_TRUE(tie);
        ASSERT_EQ(tie->Keys().passed, (std::vector<std::size_t>{KanakoArchive_Base::kTh13, KanakoArchive_Base::kTh14}));
        EXPECT_FALSE(tie->Keys().SettledForWriting());
        tie->UseKeyTable(c.chosen);
        EXPECT_EQ(tie->Keys().Describe(), c.keys);
        EXPECT_TRUE(tie->Keys().SettledForWriting());
    }
}

}  // namespace
}  // namespace quillmere
