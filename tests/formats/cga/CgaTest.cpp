/*
 * Tests the CGA reader together with its key stream and name hashes. A CGA file is laid out data
 * first, then a table of 24-byte records, then a 32-byte footer, so the hand-built files here are
 * a body with the output of CgaTail appended. Records carry a hash in place of a name, so names
 * have to come from a list or from texts inside the archive, and an entry matched by neither is
 * shown by its hash. Broken files are checked through the Rejection code, the Refusal text, or
 * both.
 */
#include "formats/cga/YuumaArchive_Base.h"

#include "archive/PBGArchive.h"
#include "codec/MinStdXor.h"
#include "formats/cga/CgaWriter.h"
#include "tests/formats/AllocationProbe.h"
#include "tests/formats/Rejections.h"
#include "tests/support/SparseArchive.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;

Bytes TextOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(MinStdXor, KnownAnswers)
{
    EXPECT_EQ(MinStdStep(1), 48271u);
    EXPECT_EQ(MinStdStep(0), 0x7FFFFFFFu);
    EXPECT_EQ(MinStdStep(0x7FFFFFFEu), 0x7FFFFFFFu - 48271u);  // -1 * 48271 mod 2^31 - 1
    Bytes stream(8, 0);
    // XOR over zero bytes leaves the key stream itself, so the expected bytes below are the stream
    // for a length of 8 and a key of 0.
    MinStdXor(stream.data(), stream.size(), 8, 0);
    EXPECT_EQ(stream, (Bytes{0xef, 0x34, 0x10, 0x78, 0x6d, 0x7b, 0xf2, 0x07}));
}

TEST(MinStdXor, InPiecesAsWhole)
{
    // A run handled in pieces of every alignment gives the bytes of the whole,
    // short last groups included; and the stream is its own inverse.
    const Bytes plain = NoiseBytes(1003, 1);
    Bytes whole = plain;
    MinStdXor(whole.data(), whole.size(), whole.size(), 0x12345);
    // The length of 1003 is 250 groups of four bytes and 3 over. Pieces of 1, 3 and 5 start in the
    // middle of a group, while 4 and 64 stay on group boundaries.
    for (const std::size_t piece : {1u, 3u, 4u, 5u, 64u}) {
        Bytes pieces = plain;
        // Only the position moves from call to call; the total length passed stays that of the
        // whole run. With pieces of 3, the second call starts at byte 3, the last byte of the
        // first group, and must resume the stream there.
        for (std::size_t at = 0; at < pieces.size(); at += piece)
            MinStdXor(pieces.data() + at, std::min(piece, pieces.size() - at), pieces.size(), 0x12345, at);
        EXPECT_EQ(pieces, whole) << piece;
    }
    MinStdXor(whole.data(), whole.size(), whole.size(), 0x12345);
    EXPECT_EQ(whole, plain);
}

TEST(Cga, NameHashKnownAnswers)
{
    EXPECT_EQ(YuumaArchive_Base::NameHash("data/bin/blob.bin"), 0xcd3c0b00u);
    // This name does not get a hash of its own but the constant kPlainHash, the mark of an entry
    // stored without encryption.
    EXPECT_EQ(YuumaArchive_Base::NameHash("payloader.exe"), YuumaArchive_Base::kPlainHash);
    const std::string touhou = "data/text/\xE6\x9D\xB1\xE6\x96\xB9.txt";  // UTF-8
    EXPECT_EQ(YuumaArchive_Base::NameHash(touhou), 0xb2b39743u);
    // With a name outside ASCII the second argument changes the result, so a caller has to pass
    // the right one for the hash to match a record.
    EXPECT_EQ(YuumaArchive_Base::NameHash(touhou, false), 0xd7555d43u);
}

// Opens bytes with the given lists (ASCII names need no converter).
std::unique_ptr<MemoryArchive<YuumaArchive_Base>> OpenWithNames(Bytes bytes, const std::vector<std::string>& listed)
{
    // UseNames is given a pointer, so the options are static and outlive this call. Every call
    // resets the same object, so open and finish with one archive before asking for the next.
    static NameOptions options;
    options = {};
    for (const std::string& name : listed) options.listed.push_back({name, name});
    auto archive = std::make_unique<MemoryArchive<YuumaArchive_Base>>(std::move(bytes));
    archive->UseNames(&options);
    // A file can be recognised and still be refused, so the refusal text is checked as well as the
    // result of opening.
    if (!archive->OpenHeldBytes() || !archive->Refusal().empty()) return nullptr;
    return archive;
}

TEST(Cga, RoundTripWithNamesFromAListAndUnknownOnes)
{
    const std::vector<StoredFile> files = {
        {"data\\bin\\blob.bin", NoiseBytes(4093, 2)},
        {"data\\bin\\empty.dat", {}},
        {"data\\big\\large.dat", TextBytes(102402, 3)},  // not a multiple of 4
        {"payloader.exe", Bytes{'M', 'Z', 1, 2, 3}},       // stored as it is
        {"data\\sound\\hit.ogg", Bytes{'O', 'g', 'g', 'S', 9, 9, 9}},
    };
    const Bytes archive = WriteCga(files);
    // payloader.exe lies as it is at its offset (after the entries before it).
    EXPECT_EQ(Bytes(archive.begin() + 4093 + 102402, archive.begin() + 4093 + 102402 + 5), files[3].data);

    // The list uses forward slashes while the files were written with backslashes; both must lead
    // to the same hash. hit.ogg is left out on purpose, and the last name matches no entry.
    auto opened = OpenWithNames(archive, {"data/bin/blob.bin", "data/big/large.dat", "payloader.exe", "data/bin/empty.dat", "not/in/it.txt"});
    ASSERT_TRUE(opened);
    const auto all = ExtractAll(*opened);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
    EXPECT_EQ(all[0].name, "data\\bin\\blob.bin");
    EXPECT_EQ(all[3].name, "payloader.exe");
    char unknown[32];
    // The stored hash supplies the eight digits. As the name is not known, the extension has to
    // come from the data, which begin with OggS.
    std::snprintf(unknown, sizeof unknown, "unknown\\%08X.ogg", YuumaArchive_Base::NameHash("data/sound/hit.ogg"));
    EXPECT_EQ(all[4].name, unknown);
    NameReport report;
    ASSERT_TRUE(opened->GetNameReport(report));
    // Only names that match an entry count as listed: five were given and four matched.
    EXPECT_EQ(report.listed, 4u);
    EXPECT_EQ(report.unknown, 1u);

    // Written again under those names, the archive is the same: an unknown name keeps its hash.
    std::vector<StoredFile> again;
    for (const auto& entry : all) again.push_back({entry.name, entry.extraction.bytes});
    EXPECT_EQ(WriteCga(again), archive);
}

TEST(Cga, NamesFoundInTheArchivesTexts)
{
    // A script names two entries, one relative to its own folder, one with a
    // backslash; a text found that way names a third in turn.
    const std::vector<StoredFile> files = {
        {"data\\script\\main.txt", TextOf("\xEF\xBB\xBFload(\"data/script/next.txt\")\nimage = \"title.png\";\r\n")},
        {"data\\script\\next.txt", TextOf("\xEF\xBB\xBFsound: data\\se\\hit.wav\n")},
        {"data\\script\\title.png", Bytes{0x89, 'P', 'N', 'G', 0, 0}},
        {"data\\se\\hit.wav", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"data\\secret.bin", Bytes{1, 2, 3}},
    };
    // Only the script is listed. It leads to next.txt and title.png, and next.txt leads to
    // hit.wav, so the last name needs a second round of searching.
    auto opened = OpenWithNames(WriteCga(files), {"data/script/main.txt"});
    ASSERT_TRUE(opened);
    const auto all = ExtractAll(*opened);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(all[i].name, files[i].name);
    // No text mentions secret.bin, so it keeps a name made from its hash.
    EXPECT_EQ(all[4].name.compare(0, 8, "unknown\\"), 0) << all[4].name;
    NameReport report;
    ASSERT_TRUE(opened->GetNameReport(report));
    EXPECT_EQ(report.listed, 1u);
    EXPECT_EQ(report.found, 3u);
    EXPECT_EQ(report.unknown, 1u);
}

TEST(Cga, IndexChecks)
{
    using Why = YuumaArchive_Base::Rejection;
    // Eight bytes of data put the table at offset 8, which is the limit each entry's end is
    // measured against.
    const Bytes body = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto archive = [&](const std::vector<CgaRecord>& records, CgaFooter footer = {}) {
        Bytes bytes = body;
        const Bytes tail = CgaTail(bytes.size(), records, footer);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // Records are given as hash, offset and size. This file is 8 bytes of data, 48 of table and 32
    // of footer, 88 in all.
    const Bytes base = archive({{1, 0, 4}, {2, 4, 4}});
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"two entries", base},
             {"no entries", archive({})},
             {"an empty entry sharing its offset with the next", archive({{1, 4, 0}, {2, 4, 4}})},
             {"entries out of order, up to the table", archive({{2, 4, 4}, {1, 0, 4}})},
         })
        EXPECT_EQ(RejectionOf<YuumaArchive_Base>(bytes), Why::None) << what;

    // Each row has a label, a sound file for comparison, the file to refuse and the reason
    // expected. In the row near 2^64 the offset is 2^64 - 3, and adding the size of 4 wraps to 1,
    // so a check on the plain sum would let it through.
    ExpectRejections<YuumaArchive_Base>({
        {"shorter than a footer", base, Bytes(31, 0), Why::FooterCut},
        {"a footer of another record size", base, archive({{1, 0, 4}, {2, 4, 4}}, {25, 32, -1}), Why::FooterSizes},
        {"a footer of another size", base, archive({{1, 0, 4}, {2, 4, 4}}, {24, 33, -1}), Why::FooterSizes},
        {"a count beyond the file", base, archive({{1, 0, 4}, {2, 4, 4}}, {24, 32, 0x7FFFFFFF}), Why::CountPastFile},
        {"an entry into the table", base, archive({{1, 0, 4}, {2, 4, 5}}), Why::EntryPastTable},
        {"an offset past the table", base, archive({{1, 0, 4}, {2, 9, 0}}), Why::EntryPastTable},
        {"an offset near 2^64", base, archive({{1, 0, 4}, {2, ~std::uint64_t{0} - 2, 4}}), Why::EntryPastTable},
        {"plain bytes", base, TextBytes(500), Why::FooterSizes},
    });

    // A file shorter than it was measured; a table that cannot be read.
    MemoryInputStream shrunk(base);
    EXPECT_EQ(RejectionOf<YuumaArchive_Base>(shrunk, base.size() + 100), Why::FooterCut);
    // Byte 18 lies in the first record, which covers bytes 8 to 31. The footer starts at 56 and
    // can still be read, so the failure belongs to the table.
    BadSectorInput badTable(base, body.size() + 10, body.size() + 11);
    EXPECT_EQ(RejectionOf<YuumaArchive_Base>(badTable, base.size()), Why::TableCut);
}

TEST(Cga, DamageAfterTheFooterIsRefusedWithItsReason)
{
    // Sizes of 24 and 32 in the footer mark the file as this format's: what
    // is wrong after them is told, and no later reader is tried.
    const Bytes body = NoiseBytes(8, 4);
    const auto archive = [&](const std::vector<CgaRecord>& records, CgaFooter footer = {}) {
        Bytes bytes = body;
        const Bytes tail = CgaTail(bytes.size(), records, footer);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // Entries are numbered from 1 in the messages. The size of 2^32 in the last case would become
    // 0 if it were cut to 32 bits, and the entry would then seem to fit.
    const std::pair<Bytes, const char*> cases[] = {
        {archive({{1, 0, 4}}, {24, 32, 1000}), "its table of 1000 entries would be larger than the file"},
        {archive({{1, 0, 4}, {2, 4, 5}}), "entry 2 of 2 runs past the start of the table"},
        {archive({{1, 0, 4}, {2, 4, std::uint64_t{1} << 32}}), "entry 2 of 2 runs past the start of the table"},
    };
    for (const auto& [bytes, why] : cases) {
        MemoryArchive<YuumaArchive_Base> reader(bytes);
        reader.OpenHeldBytes();
        EXPECT_NE(reader.Refusal().find(why), std::string::npos) << reader.Refusal();
        EXPECT_NE(reader.Refusal().find("damaged"), std::string::npos) << reader.Refusal();
    }
    // Text without the footer sizes is simply not this format: the refusal stays empty, which
    // leaves the file open to other readers.
    MemoryArchive<YuumaArchive_Base> plain(TextBytes(500));
    plain.OpenHeldBytes();
    EXPECT_EQ(plain.Refusal(), "");
}

TEST(Cga, AHugeCountInASparseFileIsCheckedAsTheTableIsRead)
{
    // 100 million records fit the file, but the first is already bad: it is
    // refused at once, with no buffer the size of the table.
    constexpr std::uint32_t kCount = 100'000'000;
    // The table takes 2.4 GB and the footer 32 bytes, leaving 64 bytes for data. The count
    // therefore passes the size check, and the refusal has to come from a record.
    constexpr std::uint64_t kLength = std::uint64_t{kCount} * 24 + 32 + 64;
    const Bytes footer = CgaTail(kLength - 32, {}, {24, 32, kCount});
    SparseArchive file({}, kLength, footer);
    AllocationProbe probe;
    EXPECT_EQ(RejectionOf<YuumaArchive_Base>(file, kLength), YuumaArchive_Base::Rejection::EntryPastTable);
    // The limits of 1 MiB on the largest allocation and on the bytes read are far below the
    // table's 2.4 GB, so reading it whole would fail here.
    EXPECT_LT(probe.largest(), 1u << 20);
    EXPECT_LT(file.bytesRead(), 1u << 20);
}

TEST(Cga, OverlappingEntriesAreRefused)
{
    const Bytes body = NoiseBytes(16, 4);
    Bytes bytes = body;
    // Both entries end inside the 16 bytes of data, so each is valid alone. The first ends at 10
    // and the second starts at 8, so they share two bytes.
    const Bytes tail = CgaTail(bytes.size(), {{1, 0, 10}, {2, 8, 8}});
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    MemoryArchive<YuumaArchive_Base> archive(bytes);
    archive.OpenHeldBytes();
    EXPECT_NE(archive.Refusal().find("unknown\\00000001"), std::string::npos) << archive.Refusal();
}

}  // namespace
}  // namespace quillmere
