#include "formats/pbgz/KaguyaArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "tests/formats/Rejections.h"
#include "formats/pbgz/PbgzWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace quillmere {
namespace {

using namespace testing;
using Pbgz = PBGArchiveTemplate<KaguyaArchive_Base>;

// An entry written by hand: its stored stream and the entry size its index record claims.
struct RawEntry {
    std::string name;
    Bytes stream;
    std::uint32_t entrySize;
};

// Header, the streams back to back, then the index; count defaults to the number of entries.
Bytes Assemble(const std::vector<RawEntry>& entries, std::optional<std::uint32_t> count = std::nullopt)
{
    Bytes body;
    std::vector<PbgzRecord> records;
    for (const auto& e : entries) {
        records.push_back({e.name, kPbgzHeaderSize + static_cast<std::uint32_t>(body.size()), e.entrySize});
        body.insert(body.end(), e.stream.begin(), e.stream.end());
    }
    const Bytes index = EncodePbgzIndexRecords(records);
    Bytes archive = EncodePbgzHeader(count.value_or(static_cast<std::uint32_t>(entries.size())),
                                     kPbgzHeaderSize + static_cast<std::uint32_t>(body.size()),
                                     static_cast<std::uint32_t>(index.size()));
    archive.insert(archive.end(), body.begin(), body.end());
    const Bytes packed = PackPbgzIndex(index);
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}

// An entry stream that decodes to exactly these bytes.
RawEntry Decoded(const std::string& name, const Bytes& decoded, std::uint32_t entrySize)
{
    return {name, LzssEncode(decoded), entrySize};
}

Extraction ExtractFirst(Pbgz& archive, int refuseAt = -1)
{
    EXPECT_TRUE(archive.EnumFirst());
    std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
    return ExtractEntry(*entry, refuseAt);
}

// Round trips of awkward files, progress texts and the known-answer archives
// (each extracted with the table its content or the manifest decides) are in AllFormatsTest.cpp.

// One file per type row, each large enough to pass every block length and
// limit of the three tables, so that any difference between them shows.
std::vector<StoredFile> OneFilePerType()
{
    return {{"a.msg", NoiseBytes(0xC900, 1)}, {"b.txt", TextBytes(0xC900, 2)}, {"c.anm", NoiseBytes(0xD000, 3)},
            {"d.jpg", NoiseBytes(0x7A01, 4)}, {"e.ecl", TextBytes(0x1201, 5)}, {"f.wav", NoiseBytes(0x5400, 6)},
            {"g.bin", NoiseBytes(0xC900, 7)}, {"h.star", NoiseBytes(0x1100, 8)}};
}
const std::string kTypes = "MTAJEW-*";
const PbgzKeys kAllTables[] = {PbgzKeys::Eiyashou, PbgzKeys::Alternative, PbgzKeys::Th08Trial};
const char* const kTableNames[] = {"eiyashou", "alternative", "th08 trial"};

// The rows whose block length or limit differs between two tables: th08's
// and th09's differ in block lengths and limits, the trial's and th08's in
// limits alone.
std::string RowsThatDiffer(PbgzKeys a, PbgzKeys b)
{
    const auto pair = [&](PbgzKeys x, PbgzKeys y) { return (a == x && b == y) || (a == y && b == x); };
    if (a == b) return "";
    if (pair(PbgzKeys::Eiyashou, PbgzKeys::Alternative)) return "MAJW";
    if (pair(PbgzKeys::Eiyashou, PbgzKeys::Th08Trial)) return "MTAW-";
    return "MTAJW-";
}

TEST(Pbgz, RoundTripsEveryTypeRowUnderEveryTable)
{
    const auto files = OneFilePerType();
    for (const PbgzKeys written : kAllTables) {
        const Bytes bytes = WritePbgz(files, written, kTypes);
        for (const PbgzKeys read : kAllTables) {
            auto archive = OpenBytes<KaguyaArchive_Base>(bytes);
            ASSERT_TRUE(archive);
            archive->SelectKeyTable(static_cast<std::size_t>(read));
            const auto all = ExtractAll(*archive);
            ASSERT_EQ(all.size(), files.size());
            const std::string differing = RowsThatDiffer(written, read);
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string what = files[i].name + " written " + kTableNames[static_cast<int>(written)] + ", read " +
                                         kTableNames[static_cast<int>(read)];
                EXPECT_EQ(all[i].name, files[i].name);
                EXPECT_EQ(all[i].originalSize, files[i].data.size()) << what;
                // A wrong table goes unnoticed: the extraction succeeds, only the bytes differ.
                EXPECT_TRUE(all[i].extraction.result) << what;
                EXPECT_EQ(all[i].extraction.log.Joined(), files[i].name + " extracting...finished.\r\n") << what;
                const bool same = differing.find(kTypes[i]) == std::string::npos;
                EXPECT_EQ(all[i].extraction.bytes == files[i].data, same) << what;
                EXPECT_EQ(all[i].extraction.bytes.size(), files[i].data.size()) << what;
            }
        }
    }
}

Bytes JpegBytes(std::size_t size)
{
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const Bytes rest = TextBytes(size - jpeg.size(), 8);
    jpeg.insert(jpeg.end(), rest.begin(), rest.end());
    return jpeg;
}

// A WAVE header over noise: a hiss no check can tell from scrambled bytes.
Bytes HissBytes(std::size_t size)
{
    Bytes wave = WaveBytes(size);
    const Bytes noise = NoiseBytes(size - 44, 5);
    std::copy(noise.begin(), noise.end(), wave.begin() + 44);
    return wave;
}

TEST(Pbgz, JpegWaveAndTextContentDecidesTheKeyTable)
{
    struct Case {
        const char* what;
        std::vector<StoredFile> files;
        bool decides;
    };
    const Bytes text = TextBytes(3000, 1);
    const Case cases[] = {
        // The .msg row's limits differ past 0x2000 bytes: that stretch is text under one table only.
        {"an ASCII .msg", {{"e01.msg", TextBytes(12000, 2)}}, true},
        {"a Shift-JIS .msg", {{"e02.msg", Cp932TextBytes(0x2400, 3)}}, true},
        {"a Shift-JIS .msg beside noise", {{"noise.bin", NoiseBytes(5000, 4)}, {"e03.MSG", Cp932TextBytes(12000, 4)}}, true},
        {"a binary .msg", {{"e04.msg", PixelBytes(12000, 5)}}, false},
        {"a .msg no longer than the stretch both tables descramble", {{"e05.msg", TextBytes(0x2000, 6)}}, false},
        {"a .msg whose differing stretch is too short to read", {{"e06.msg", TextBytes(0x20C8, 7)}}, false},
        // th08's and th09's .txt rows are the same: the trial's alone is ruled out.
        {"a .txt no check of the other rows can use", {{"readme.txt", TextBytes(0x3100, 8)}}, false},
        {"a 16-bit tone", {{"readme.txt", text}, {"se.wav", WaveBytes(12000)}}, true},
        {"an 8-bit stereo tone", {{"se.wav", WaveBytes(3000, 2, 2, 8)}}, true},
        {"a JPEG", {{"title.jpg", JpegBytes(5000)}, {"readme.txt", text}}, true},
        {"silence", {{"quiet.wav", WaveBytes(44)}, {"silence.wav", [] {
                                                         Bytes w = WaveBytes(8000);
                                                         std::fill(w.begin() + 44, w.end(), 0);
                                                         return w;
                                                     }()}},
         true},
        {"a hiss", {{"hiss.wav", HissBytes(12000)}}, false},
        {"no file of a type whose keys differ", {{"readme.txt", text}, {"e01.msg", NoiseBytes(12000)}}, false},
        {"a JPEG too small to be scrambled by either table", {{"tiny.jpg", JpegBytes(200)}}, false},
    };
    for (const Case& c : cases) {
        for (const PbgzKeys table : {PbgzKeys::Eiyashou, PbgzKeys::Alternative}) {
            const bool alternative = table == PbgzKeys::Alternative;
            auto archive = OpenBytes<KaguyaArchive_Base>(WritePbgz(c.files, table));
            ASSERT_TRUE(archive) << c.what;
            EXPECT_EQ(archive->KeyTableDecided(), c.decides) << c.what << " " << alternative;
            if (!c.decides) {
                EXPECT_EQ(archive->Keys().basis, KeyReport::Basis::Undecided) << c.what;
                continue;
            }
            EXPECT_EQ(archive->Keys().table, alternative ? "alternative table" : "Touhou Eiyashou table") << c.what;
            const auto all = ExtractAll(*archive);
            ASSERT_EQ(all.size(), c.files.size());
            for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].extraction.bytes, c.files[i].data) << c.what;
        }
    }
}

TEST(Pbgz, FilesThatDisagreeDecideNothing)
{
    // A tone written with one table and a JPEG with the other: the question must be asked.
    const Bytes wave = WaveBytes(12000), jpeg = JpegBytes(5000);
    const std::vector<RawEntry> entries = {
        {"se.wav", EncodePbgzEntry(wave, 'W', PbgzKeys::Eiyashou), static_cast<std::uint32_t>(wave.size() + 4)},
        {"title.jpg", EncodePbgzEntry(jpeg, 'J', PbgzKeys::Alternative), static_cast<std::uint32_t>(jpeg.size() + 4)},
    };
    auto archive = OpenBytes<KaguyaArchive_Base>(Assemble(entries));
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->KeyTableDecided());
    EXPECT_EQ(archive->Keys().table, "Touhou Eiyashou table");
    EXPECT_EQ(archive->Keys().detail, "the files' content points to both tables");
    EXPECT_TRUE(archive->KeyQuestionDecides());
}

// What an entry stream decodes to: the "edz" header, its type byte and the scrambled file.
Bytes DecodedStream(const Bytes& file, char type, PbgzKeys table)
{
    const Bytes stream = EncodePbgzEntry(file, type, table);
    MemoryInputStream in(stream.data(), stream.size());
    VectorOutputStream out;
    LzssDecode(in, out);
    return out.bytes();
}

// Damaged entries among the ones content would read: none of them votes, none
// is taken for one in doubt, and none crashes the reader; the tone beside
// them still decides when it is sound.
TEST(Pbgz, DamagedEntriesTellNothingAboutTheKeyTable)
{
    const Bytes wave = WaveBytes(12000);
    const Bytes sound = DecodedStream(wave, 'W', PbgzKeys::Alternative);
    const auto entrySize = static_cast<std::uint32_t>(sound.size());
    auto with = [&](std::size_t at, std::uint8_t byte) {
        Bytes b = sound;
        b[at] = byte;
        return b;
    };
    struct Case {
        const char* what;
        RawEntry entry;
        bool headerSound;  // its type byte is read: the tables do give it other bytes
    };
    const Case cases[] = {
        {"other letters than edz", Decoded("se.wav", with(2, 'y'), entrySize), false},
        {"a type byte no row holds", Decoded("se.wav", with(3, 'Z'), entrySize), false},
        {"a stream of two bytes", Decoded("se.wav", {'e', 'd'}, entrySize), false},
        {"a stream shorter than its size", Decoded("se.wav", Bytes(sound.begin(), sound.begin() + 9000), entrySize), true},
    };
    for (const Case& c : cases) {
        auto alone = OpenBytes<KaguyaArchive_Base>(Assemble({c.entry}));
        ASSERT_TRUE(alone) << c.what;
        EXPECT_EQ(alone->Keys().basis, KeyReport::Basis::Undecided) << c.what;
        EXPECT_EQ(alone->KeyChoiceMattersAt(0), c.headerSound) << c.what;

        const Bytes tone = WaveBytes(20000, 3);
        const RawEntry soundTone = {"tone.wav", EncodePbgzEntry(tone, 'W', PbgzKeys::Alternative),
                                    static_cast<std::uint32_t>(tone.size() + 4)};
        auto beside = OpenBytes<KaguyaArchive_Base>(Assemble({c.entry, soundTone}));
        ASSERT_TRUE(beside) << c.what;
        EXPECT_EQ(beside->Keys().Describe(), "alternative table, verified on 1 entry") << c.what;
    }
}

// Opening reads no more than it needs: three files that agree settle the
// table, and of each file read for it only the head the tables descramble
// differently is decoded, 16 MiB of heads at most.
TEST(Pbgz, TheContentChecksStopAtThreeFilesOrSixteenMebibytesOfHeads)
{
    std::vector<StoredFile> tones;
    for (std::uint32_t i = 0; i < 5; ++i) tones.push_back({"se" + std::to_string(i) + ".wav", WaveBytes(12000 + i, i + 1)});
    auto five = OpenBytes<KaguyaArchive_Base>(WritePbgz(tones, PbgzKeys::Alternative));
    ASSERT_TRUE(five);
    EXPECT_EQ(five->Keys().Describe(), "alternative table, verified on 3 entries");

    // A blank .jpg of 0x7800 bytes, which the Touhou Eiyashou table
    // descrambles whole: 546 of them, which no check can read, use up
    // 16,773,120 of the 16 MiB; the tone after them (.wav files are checked
    // after .jpg ones) would need its first 10,240 bytes decoded.
    const Bytes blank(0x7800, 0), tone = WaveBytes(12000);
    const Bytes blankStream = EncodePbgzEntry(blank, 'J', PbgzKeys::Alternative);
    std::vector<RawEntry> entries;
    for (int i = 0; i < 546; ++i) entries.push_back({"blank" + std::to_string(i) + ".jpg", blankStream, 0x7800 + 4});
    entries.push_back({"tone.wav", EncodePbgzEntry(tone, 'W', PbgzKeys::Alternative), static_cast<std::uint32_t>(tone.size() + 4)});
    auto spent = OpenBytes<KaguyaArchive_Base>(Assemble(entries));
    ASSERT_TRUE(spent);
    EXPECT_EQ(spent->Keys().basis, KeyReport::Basis::Undecided);
    entries.erase(entries.begin());
    auto within = OpenBytes<KaguyaArchive_Base>(Assemble(entries));
    ASSERT_TRUE(within);
    EXPECT_EQ(within->Keys().Describe(), "alternative table, verified on 1 entry");
}

// However large a file, only its head is decoded to check it: an archive
// whose only such file is several MiB is decided by it, and it extracts right.
TEST(Pbgz, ALargeFileIsCheckedOnItsHeadAlone)
{
    Bytes jpeg(5u << 20, 0);
    const Bytes marker = {0xFF, 0xD8, 0xFF, 0xE0};
    std::copy(marker.begin(), marker.end(), jpeg.begin());
    Bytes wave = WaveBytes(0x3000);
    wave.resize(5u << 20, 0);  // the tone, then silence
    struct Case {
        const char* name;
        const Bytes& file;
        PbgzKeys table;
        const char* keys;
    };
    const Case cases[] = {
        {"title.jpg", jpeg, PbgzKeys::Eiyashou, "Touhou Eiyashou table, verified on 1 entry"},
        {"bgm.wav", wave, PbgzKeys::Alternative, "alternative table, verified on 1 entry"},
    };
    for (const Case& c : cases) {
        auto archive = OpenBytes<KaguyaArchive_Base>(WritePbgz({{c.name, c.file}, {"readme.txt", TextBytes(3000, 1)}}, c.table));
        ASSERT_TRUE(archive) << c.name;
        EXPECT_EQ(archive->Keys().Describe(), c.keys) << c.name;
        const auto all = ExtractAll(*archive);
        ASSERT_EQ(all.size(), 2u) << c.name;
        EXPECT_TRUE(all[0].extraction.bytes == c.file) << c.name;
    }
}

// What content cannot decide, the archive's file name does, as the games name
// their archives; never a folder's name, never against what content says.
TEST(Pbgz, TheArchivesFileNameDecidesWhereContentCannot)
{
    // Noise in the .msg row, whose limits differ: bytes no check can read.
    const std::vector<StoredFile> files = {{"e01.msg", NoiseBytes(12000, 1)}, {"readme.txt", TextBytes(3000, 2)}};
    const std::string kEiyashou = "Touhou Eiyashou table", kAlternative = "alternative table";
    struct Case {
        const char* name;
        PbgzKeys written;
        KeyReport::Basis basis;
        std::string table;
        const char* pattern;
    };
    using Basis = KeyReport::Basis;
    const Case cases[] = {
        {"th08.dat", PbgzKeys::Eiyashou, Basis::Named, kEiyashou, "th08*.dat"},
        {"TH09.DAT", PbgzKeys::Alternative, Basis::Named, kAlternative, "th09*.dat"},
        {"th09_patched.dat", PbgzKeys::Alternative, Basis::Named, kAlternative, "th09*.dat"},
        // The th09 trial's archive uses th08's table; the th08 trial's has a table of its own.
        {"th09tr.dat", PbgzKeys::Eiyashou, Basis::Named, kEiyashou, "th09tr*.dat"},
        {"th08tr.dat", PbgzKeys::Th08Trial, Basis::Named, "th08 trial table", "th08tr*.dat"},
        {"th09/archive.dat", PbgzKeys::Alternative, Basis::Undecided, kEiyashou, ""},
        {"th09.dat.bak", PbgzKeys::Alternative, Basis::Undecided, kEiyashou, ""},
        {"old-th09.dat", PbgzKeys::Alternative, Basis::Undecided, kEiyashou, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::create_directories(dir.path() / "th09");
        const std::string path = dir.Write(c.name, WritePbgz(files, c.written));
        Pbgz archive;
        ASSERT_TRUE(archive.Open(path.c_str())) << c.name;
        EXPECT_EQ(archive.Keys().basis, c.basis) << c.name;
        EXPECT_EQ(archive.Keys().table, c.table) << c.name;
        EXPECT_EQ(archive.KeyTableDecided(), c.basis == Basis::Named) << c.name;
        if (c.basis != Basis::Named) continue;
        EXPECT_EQ(archive.Keys().Describe(), c.table + ", decided by the archive's file name (" + c.pattern +
                                                 "): no entry's content tells the tables apart");
        const auto all = ExtractAll(archive);
        ASSERT_EQ(all.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].extraction.bytes, files[i].data) << c.name;
    }

    // Content that decides outweighs the name.
    TempDir dir;
    const std::string path = dir.Write("th08.dat", WritePbgz({{"se.wav", WaveBytes(12000)}}, PbgzKeys::Alternative));
    Pbgz archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    EXPECT_EQ(archive.Keys().Describe(), "alternative table, verified on 1 entry");
}

// Sizes on both sides of where the rows' block lengths and limits start to
// matter, for every type row, in noise: bytes that differ wherever the
// descrambling does.
std::vector<StoredFile> FilesAroundTheRowsLimits(std::string& types)
{
    const std::uint32_t sizes[] = {0, 1, 15, 16, 17, 0xFF, 0x100, 0x101, 0x3FF, 0x400, 0x401, 0x2000, 0x2001, 0x2010, 0x2011, 0x2040, 0x2041, 0x2900};
    std::vector<StoredFile> files;
    for (const char type : kTypes)
        for (const std::uint32_t size : sizes) {
            files.push_back({"f" + std::to_string(files.size()) + ".bin", NoiseBytes(size, static_cast<std::uint32_t>(files.size()))});
            types += type;
        }
    return files;
}

TEST(Pbgz, AnEntryDependsOnTheUndecidedTableExactlyWhenTheTablesGiveItOtherBytes)
{
    std::string types;
    const std::vector<StoredFile> files = FilesAroundTheRowsLimits(types);
    for (const PbgzKeys written : kAllTables) {
        auto archive = OpenBytes<KaguyaArchive_Base>(WritePbgz(files, written, types));
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->Keys().basis, KeyReport::Basis::Undecided);
        ASSERT_EQ(archive->Keys().table, "Touhou Eiyashou table");
        std::vector<bool> matters;
        for (std::size_t i = 0; i < files.size(); ++i) matters.push_back(archive->KeyChoiceMattersAt(i));
        // The tables in question: th08's and th09's, and the trial's, which
        // nothing ruled out and which reads some of these files otherwise.
        const std::vector<std::size_t> passed = archive->Keys().passed;
        EXPECT_EQ(passed, (std::vector<std::size_t>{0, 1, 2}));
        std::vector<std::vector<ExtractedEntry>> under;
        for (const std::size_t table : passed) {
            archive->SelectKeyTable(table);
            under.push_back(ExtractAll(*archive));
        }
        std::size_t differing = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            bool differs = false;
            for (std::size_t t = 1; t < under.size(); ++t) differs = differs || under[0][i].extraction.bytes != under[t][i].extraction.bytes;
            EXPECT_EQ(matters[i], differs) << "type " << types[i] << ", " << files[i].data.size() << " bytes";
            differing += differs;
        }
        EXPECT_GT(differing, 0u);
        EXPECT_LT(differing, files.size());

        // Once the user names the table, nothing is in doubt.
        archive->ChooseKeyTable(KaguyaArchive_Base::kAlternative, KeyReport::Basis::Chosen);
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_FALSE(archive->KeyChoiceMattersAt(i));
    }
    // A decided table leaves nothing in doubt either.
    auto decided = OpenBytes<KaguyaArchive_Base>(WritePbgz({{"se.wav", WaveBytes(12000)}, {"e01.msg", NoiseBytes(12000)}}));
    ASSERT_TRUE(decided);
    EXPECT_FALSE(decided->KeyChoiceMattersAt(1));
}

TEST(Pbgz, RoundTripsSmallAndOddSizesAndStoredSizes)
{
    const std::vector<StoredFile> files = {
        {"empty.txt", {}}, {"one.wav", {0x42}}, {"two.anm", {1, 2}}, {"quarter.anm", NoiseBytes(0x13FF, 3)},
        {"\x93\x8c\x95\xfb/odd.msg", NoiseBytes(0x401, 4)}, {"script.ecl", TextBytes(20001, 5)}};
    auto archive = OpenBytes<KaguyaArchive_Base>(WritePbgz(files));
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(all[i].name, files[i].name);
        EXPECT_TRUE(all[i].extraction.result) << files[i].name;
        EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
        // Stored sizes run from one data offset to the next, the last one to the index.
        EXPECT_EQ(all[i].compressedSize, EncodePbgzEntry(files[i].data, PbgzTypeFor(files[i].name), PbgzKeys::Eiyashou).size())
            << files[i].name;
    }
}

TEST(Pbgz, WritersPickTheTypeByteFromTheExtension)
{
    const std::pair<const char*, char> cases[] = {{"a.msg", 'M'}, {"a.TXT", 'T'}, {"a.anm", 'A'}, {"a.jpg", 'J'}, {"a.ecl", 'E'},
                                                  {"a.wav", 'W'}, {"a.png", '-'}, {"noextension", '-'}, {"dir.txt/a", '-'}};
    for (const auto& [name, type] : cases) EXPECT_EQ(PbgzTypeFor(name), type) << name;
    // The type byte lands after "edz" in the decoded entry.
    const Bytes stream = EncodePbgzEntry({1, 2, 3}, 'W', PbgzKeys::Eiyashou);
    MemoryInputStream in(stream);
    VectorOutputStream decoded;
    LzssDecode(in, decoded);
    EXPECT_EQ(Bytes(decoded.bytes().begin(), decoded.bytes().begin() + 4), (Bytes{'e', 'd', 'z', 'W'}));
}

TEST(Pbgz, AnIndexLongerThanItsDescramblingLimit)
{
    std::vector<StoredFile> files;
    for (std::uint32_t i = 0; i < 120; ++i) files.push_back({"file" + std::to_string(i * 7919) + ".txt", TextBytes(i, i)});
    const Bytes bytes = WritePbgz(files);
    auto archive = OpenBytes<KaguyaArchive_Base>(bytes);
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    std::size_t indexOffset = kPbgzHeaderSize;
    for (const auto& entry : all) indexOffset += entry.compressedSize;
    ASSERT_GT(bytes.size() - indexOffset, 0x400u);
    EXPECT_EQ(all.back().name, files.back().name);
    EXPECT_EQ(all.back().extraction.bytes, files.back().data);
}

TEST(Pbgz, ExtractReportsDamagedEntries)
{
    const Bytes good = {'e', 'd', 'z', 'T', 'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* what;
        RawEntry entry;
        const char* failure;
        std::size_t written;
    };
    const Case cases[] = {
        {"other letters than edz", Decoded("a.txt", {'e', 'd', 'y', 'T', 1, 2, 3, 4}, 8), "data may be corrupted!\r\n", 0},
        {"a type byte no row holds", Decoded("a.txt", {'e', 'd', 'z', 'Z', 1, 2, 3, 4}, 8), "data may be corrupted!\r\n", 0},
        {"a decoded entry of three bytes", Decoded("a.txt", {'e', 'd', 'z'}, 5), "failed to decryption.\r\n", 0},
        {"an empty stream", Decoded("a.txt", {}, 5), "failed to decryption.\r\n", 0},
        {"a decoded entry shorter than its size", Decoded("a.txt", good, 100), "failed to decryption.\r\n", 0},
        // The 'T' row descrambles the first 192 of 196 bytes in one piece: with 150 there, nothing is written.
        {"shortfall inside the descrambled stretch", Decoded("a.txt", [] {
             Bytes b = {'e', 'd', 'z', 'T'};
             const Bytes data = NoiseBytes(150);
             b.insert(b.end(), data.begin(), data.end());
             return b;
         }(), 200), "failed to decryption.\r\n", 0},
        {"longer than its size: cut there", Decoded("a.bin", {'e', 'd', 'z', '-', 'a', 'b', 'c', 'd'}, 6), "data may be corrupted!\r\n", 2},
        {"an entry size of 0 wraps the original size", Decoded("a.txt", good, 0), "failed to decryption.\r\n", 0},
        {"an entry size of 3 wraps the original size", Decoded("a.txt", good, 3), "failed to decryption.\r\n", 0},
    };
    for (const auto& c : cases) {
        auto archive = OpenBytes<KaguyaArchive_Base>(Assemble({c.entry}));
        ASSERT_TRUE(archive) << c.what;
        const Extraction x = ExtractFirst(*archive);
        EXPECT_FALSE(x.result) << c.what;
        EXPECT_EQ(x.log.Joined(), c.entry.name + " extracting..." + c.failure) << c.what;
        EXPECT_EQ(x.bytes.size(), c.written) << c.what;
    }

}

// A disk that cannot read an entry's bytes fails that entry with the read
// error, not with a verdict on its data; the next entry still extracts.
TEST(Pbgz, AReadErrorInsideAnEntryFailsThatEntryAlone)
{
    const std::vector<StoredFile> files = {{"a.txt", TextBytes(4000, 1)}, {"b.txt", TextBytes(3000, 2)}};
    const Bytes bytes = WritePbgz(files, PbgzKeys::Eiyashou);
    BadSectorInput disk(bytes, kPbgzHeaderSize + 100, kPbgzHeaderSize + 200);
    Pbgz archive;
    ASSERT_TRUE(archive.Open(disk, bytes.size()));
    const auto all = ExtractAll(archive);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].extraction.log.Joined(), "a.txt extracting...unexpected error occured!\r\nplease restart.\r\n");
    EXPECT_FALSE(all[0].extraction.result);
    EXPECT_EQ(all[1].extraction.bytes, files[1].data);
}

TEST(Pbgz, AnEntryDeclaredEmptyIsWrittenEmptyWhateverItsStreamHolds)
{
    // Writers store an empty file as a bare entry header, or with nothing at all.
    for (const Bytes& decoded : {Bytes{'e', 'd', 'z', '-'}, Bytes{'e', 'd', 'z'}, Bytes{}}) {
        auto archive = OpenBytes<KaguyaArchive_Base>(Assemble({Decoded("empty.txt", decoded, 4)}));
        ASSERT_TRUE(archive);
        const Extraction x = ExtractFirst(*archive);
        EXPECT_TRUE(x.result);
        EXPECT_TRUE(x.bytes.empty());
    }
}

// The header and the packed index, nothing between them; the header's index length is the decoded index's unless given.
Bytes WithIndex(const Bytes& decoded, std::uint32_t count, std::optional<std::uint32_t> indexLength = std::nullopt)
{
    Bytes b = EncodePbgzHeader(count, kPbgzHeaderSize, indexLength.value_or(static_cast<std::uint32_t>(decoded.size())));
    const Bytes packed = PackPbgzIndex(decoded);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// One record whose data offset lies `back` bytes before the end of the file.
// The packed index's size depends on the offset it holds: iterate to a fixed point.
Bytes WithDataOffsetBeforeTheEnd(std::uint32_t back)
{
    Bytes b;
    for (int i = 0; i < 8; ++i) {
        const auto offset = static_cast<std::uint32_t>(b.size()) - back;
        Bytes next = WithIndex(EncodePbgzIndexRecords({{"a.txt", offset, 5}}), 1);
        if (next.size() == b.size()) return next;
        b = std::move(next);
    }
    ADD_FAILURE() << "no data offset " << back << " bytes before the end";
    return b;
}

TEST(Pbgz, OpenRejectsDamagedFilesForTheirOwnReason)
{
    using Why = KaguyaArchive_Base::Rejection;
    const Bytes good = WritePbgz({{"a.txt", ToBytes("hello")}});
    const Bytes index = EncodePbgzIndexRecords({{"a.txt", kPbgzHeaderSize, 9}});
    const auto size = static_cast<std::uint32_t>(index.size());
    const Bytes base = WithIndex(index, 1);
    // No entries: the header, then the packed empty index at the given offset.
    auto emptyIndexAt = [](std::uint32_t offset) {
        Bytes b = EncodePbgzHeader(0, offset, 0);
        const Bytes packed = PackPbgzIndex({});
        b.insert(b.end(), packed.begin(), packed.end());
        return b;
    };
    const auto end = static_cast<std::uint32_t>(emptyIndexAt(0).size());
    // A record may hold a name of 32 KiB; the parser gives up on a longer one.
    auto withName = [](std::size_t length) { return WithIndex(EncodePbgzIndexRecords({{std::string(length, 'n'), kPbgzHeaderSize, 4}}), 1); };
    ExpectRejections<KaguyaArchive_Base>({
        {"3 bytes", good, Bytes(good.begin(), good.begin() + 3), Why::HeaderCut},
        {"15 bytes", good, Bytes(good.begin(), good.begin() + 15), Why::HeaderCut},
        {"signature PBGY", good, [&] {
             Bytes b = good;
             b[3] = 'Y';
             return b;
         }(), Why::Signature},
        {"index offset equal to the file length", emptyIndexAt(end - 1), emptyIndexAt(end), Why::IndexOffset},
        {"index offset of 4 GiB - 1", emptyIndexAt(end - 1), emptyIndexAt(0xFFFFFFFF), Why::IndexOffset},
        {"data offset equal to the file length", WithDataOffsetBeforeTheEnd(1), WithDataOffsetBeforeTheEnd(0), Why::DataOffset},
        {"a name longer than any record may hold", withName(32 << 10), withName(100000), Why::RecordTooLong},
        {"index record cut short", base, WithIndex(Bytes(index.begin(), index.end() - 1), 1), Why::IndexShort},
        {"index record without its name's zero", base, WithIndex(ToBytes("abc"), 1), Why::IndexShort},
        {"more records announced than the index holds", base, WithIndex(index, 2), Why::IndexShort},
        {"a count of 2^32 - 1", base, WithIndex(index, 0xFFFFFFFF), Why::IndexShort},
        {"index decoding to one byte less than the header gives", base, WithIndex(index, 1, size + 1), Why::IndexLength},
        {"index decoding to one byte more than the header gives", base, WithIndex(index, 1, size - 1), Why::IndexLength},
    });

    // A file shorter than it was measured: the index cannot be read whole.
    MemoryInputStream shrunk(good);
    EXPECT_EQ(RejectionOf<KaguyaArchive_Base>(shrunk, good.size() + 1), Why::IndexUnread);
}

TEST(Pbgz, AnEmptyIndexOpensWithNoEntries)
{
    auto archive = OpenBytes<KaguyaArchive_Base>(Assemble({}));
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->EnumFirst());
}

}  // namespace
}  // namespace quillmere
