/*
 * Checks the reader and writer of TFPK archives: five bytes of signature and version, tables in
 * 64-byte blocks, then the files' data. Unless the tables are in the clear, opening looks for the
 * RSA modulus that fits the first block. Names are stored as hashes, partly or wholly, and are
 * recovered from lists, stored names and the archive's own texts, so NameOptions, which also
 * brings extra moduli, has to be set before the bytes are opened. Fixtures are compared with a
 * manifest by SHA-256; other archives are built here from TfpkTables or by TfpkWriter and opened
 * from memory.
 */
#include "formats/tfpk/KokoroArchive_Base.h"

#include "archive/PBGArchive.h"
#include "formats/tfpk/TfpkWriter.h"
#include "tests/formats/Rejections.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace quillmere {
namespace {

using namespace testing;
using Base = KokoroArchive_Base;

std::string Family2(const std::string& file) { return std::string(QUILLMERE_TEST_DATA) + "/fixtures-family2/" + file; }

const std::string kTouhou = "\x93\x8C\x95\xFB";  // 東方 in code page 932
// A key pair for tests only. The modulus goes to the reader through NameOptions::rsaModuli; the
// exponent is used only by TfpkHead when a test signs tables.
const char kTestN[] =
    "D619D89E6AC24C55F55CD19BDD1621A3750C691C92139F48AC315FC2E30FCD95D008679B110A7FF7179B6083D29E26665D4AD06D30EE23C368790D1DA0EE69C1";
const char kTestD[] =
    "C333BD747211C4577AE5AD9655F49FA6D049086CAC2287CF526F91C7B60DEA7949C6E6F69F3557D4A828EBFF912F496B93ED20A2FF35AF35416240E098E20001";

// A bad number is reported but does not stop the test: the fatal gtest assertions return from the
// function without a value, so they cannot be used in one that returns something.
RsaBlock Number(const char* hex)
{
    RsaBlock n;
    EXPECT_TRUE(ParseRsaNumber(hex, n));
    return n;
}

TEST(Tfpk, NameHashKnownAnswers)
{
    const std::string japanese = "data/text/" + kTouhou + ".txt";
    struct Row {
        std::string name;
        std::uint32_t v0, v1;
    };
    // The empty name shows the starting points: V0 returns the 32-bit FNV offset basis 0x811C9DC5
    // unchanged, and V1 returns its two's complement, 0x7EE3623B.
    for (const Row& row : std::vector<Row>{
             {"data/bin/Blob.BIN", 0x5FFB153A, 0x445789F0},
             {"DATA\\BIN\\blob.bin", 0x5FFB153A, 0x445789F0},  // either separator, any case
             {"data/bin/", 0x1443D046, 0x88A92F44},
             {japanese, 0xC6847D3D, 0xE03B7AF7},
             {"", 0x811C9DC5, 0x7EE3623B},
         }) {
        EXPECT_EQ(Base::NameHashV0(row.name), row.v0) << row.name;
        EXPECT_EQ(Base::NameHashV1(row.name), row.v1) << row.name;
    }
    // With false, bytes from 0x80 up are zero-extended before they enter the hash instead of
    // sign-extended: 0x93 counts as 0x00000093, not 0xFFFFFF93. Pure ASCII names hash the same
    // either way, which is why this needs the Japanese one.
    EXPECT_EQ(Base::NameHashV0(japanese, false), 0x1ADF913Du);
    EXPECT_EQ(Base::NameHashV1(japanese, false), 0x054D3EF7u);
    // Continued from a folder's hash, a relative name hashes as the full path.
    EXPECT_EQ(Base::NameHashV0("Blob.BIN", true, 0x1443D046), 0x5FFB153Au);
    // The trail byte of a double-byte character is never lower-cased (ス
    // is 83 58), unless by the rules of other tools: after a lead byte of
    // E0-FC only, or always.
    using Rule = Base::TrailRule;
    // 0x58 and 0x78 are 'X' and 'x' when they stand alone, but as trail bytes they belong to two
    // different characters. Folding them would make those characters collide.
    EXPECT_NE(Base::NameHashV0("\x83\x58"), Base::NameHashV0("\x83\x78"));
    EXPECT_NE(Base::NameHashV0("\x83\x58", true, Base::kHashSeed, Rule::ShortLeadsOnly), Base::NameHashV0("\x83\x78"));
    EXPECT_EQ(Base::NameHashV0("\x83\x58", true, Base::kHashSeed, Rule::EveryAsciiByte), Base::NameHashV0("\x83\x78"));
    EXPECT_EQ(Base::NameHashV1("\xE0\x58", true, Rule::ShortLeadsOnly), Base::NameHashV1("\xE0\x78"));
    EXPECT_NE(Base::NameHashV1("\xE0\x58"), Base::NameHashV1("\xE0\x78"));
    // Without a lead byte before it, the same 0x58 is an ordinary letter and is folded.
    EXPECT_EQ(Base::NameHashV0("X"), Base::NameHashV0("x"));
}

TEST(Tfpk, DataXorOfBothVersions)
{
    std::array<std::uint8_t, 16> key;
    for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x10 + i);
    // Version 1 chains on the enciphered bytes: the first byte is XORed with key[0] twice.
    Bytes data(20, 0);
    // The chain starts from the first four key bytes, for each file anew. TfpkXor updates it as it
    // goes.
    std::array<std::uint8_t, 4> aux = {key[0], key[1], key[2], key[3]};
    Bytes plain = data;
    TfpkXor(1, key, plain.data(), plain.size(), 0, aux);
    EXPECT_EQ(plain[0], 0);
    // Byte 4 meets aux[0] again, since the chain is four bytes long. The result is 0 ^ 0x14 ^ 0 =
    // 0x14, the key byte itself.
    EXPECT_EQ(plain[4], key[4] ^ 0);  // aux[0] is now enc[0] = 0
    // In pieces as in one go, both ways, for both versions.
    const Bytes original = NoiseBytes(1000, 3);
    for (const int version : {0, 1}) {
        Bytes whole = original;
        std::array<std::uint8_t, 4> a = {key[0], key[1], key[2], key[3]};
        // The last argument turns the call round to enciphering. The direction matters because the
        // chain must follow the enciphered bytes both ways, and those are the output here but the
        // input when deciphering.
        TfpkXor(version, key, whole.data(), whole.size(), 0, a, true);
        Bytes pieces = whole;
        std::array<std::uint8_t, 4> b = {key[0], key[1], key[2], key[3]};
        // The position at selects the key byte and b carries the chain from one call to the next;
        // restarting either would spoil every piece after the first. Pieces of 7 bytes keep ending
        // in the middle of both the 4-byte chain and the 16-byte key.
        for (std::size_t at = 0; at < pieces.size(); at += 7) TfpkXor(version, key, pieces.data() + at, std::min<std::size_t>(7, pieces.size() - at), at, b);
        EXPECT_EQ(pieces, original) << version;
    }
}

// The manifest's entries of a case, names in code page 932 with '\' (the
// fixtures' one non-ASCII name is 東方).
std::map<std::string, std::string> Expected(const std::string& caseName)
{
    std::ifstream in(Family2("manifest.json"));
    const auto manifest = nlohmann::json::parse(in);
    std::map<std::string, std::string> entries;
    for (const auto& [name, want] : manifest.at(caseName).at("entries").items()) {
        std::string stored = name;
        const std::string utf8Touhou = "\xE6\x9D\xB1\xE6\x96\xB9";
        // The manifest is UTF-8 while the archive gives code page 932, so the name has to be
        // swapped byte for byte before the two maps can be compared.
        if (const auto at = stored.find(utf8Touhou); at != std::string::npos) stored.replace(at, utf8Touhou.size(), kTouhou);
        std::replace(stored.begin(), stored.end(), '/', '\\');
        entries[stored] = want.at("sha256").get<std::string>();
    }
    return entries;
}

// Gives the same shape as Expected, name to SHA-256, so that one comparison of the maps covers
// absent entries, extra entries, wrong names and wrong contents.
std::map<std::string, std::string> Extracted(PBGArchive& archive)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : ExtractAll(archive)) {
        EXPECT_TRUE(entry.extraction.result) << entry.name;
        entries[entry.name] = Sha256Hex(entry.extraction.bytes);
    }
    return entries;
}

// Returns null both when the bytes do not open and when the archive gives a reason for refusing
// them. Tests that need that reason use MemoryArchive directly, since it is lost here.
std::unique_ptr<MemoryArchive<Base>> Open(Bytes bytes, const NameOptions& options)
{
    auto archive = std::make_unique<MemoryArchive<Base>>(std::move(bytes));
    // Must come before the opening, which already needs the moduli to read the tables.
    archive->UseNames(&options);
    if (!archive->OpenHeldBytes() || !archive->Refusal().empty()) return nullptr;
    return archive;
}

TEST(Tfpk, Th135FixtureWithItsFolderList)
{
    NameOptions options;
    // The second member of a listed pair is the one matched against hashes. Folder names are
    // enough for version 0, as it stores the file names itself.
    for (const char* folder : {"data/big/", "data/bin/", "data/text/"}) options.listed.push_back({folder, folder});
    auto archive = Open(ReadFile(Family2("th135_v0.pak")), options);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->version(), 0);
    EXPECT_EQ(archive->Keys().table, "th135 modulus");
    EXPECT_EQ(Extracted(*archive), Expected("tfpk_v0_th135"));
    NameReport report;
    ASSERT_TRUE(archive->GetNameReport(report));
    // All four names count as stored, because the list resolved the three folders they belong to.
    EXPECT_EQ(report.stored, 4u);
    EXPECT_EQ(report.unknown, 0u);

    EXPECT_EQ(report.storedWithoutFolder, 0u);
    EXPECT_EQ(report.folders, 3u);
    EXPECT_EQ(report.foldersNamed, 3u);

    // Without the list, the stored names stay under their folders' hashes,
    // and are counted so.
    const NameOptions none;
    archive = Open(ReadFile(Family2("th135_v0.pak")), none);
    ASSERT_TRUE(archive);
    const auto names = Extracted(*archive);
    char folder[32];
    // The folder's hash, in eight upper-case hex digits, stands in for its name. The known answer
    // for data/bin/ is 0x1443D046, so the entry becomes unknown\1443D046\Blob.BIN.
    std::snprintf(folder, sizeof folder, "unknown\\%08X\\Blob.BIN", Base::NameHashV0("data/bin/"));
    EXPECT_EQ(names.count(folder), 1u) << folder;
    ASSERT_TRUE(archive->GetNameReport(report));
    // The same four names move from one counter to the other: a stored name without its folder's
    // name is not counted as resolved.
    EXPECT_EQ(report.stored, 0u);
    EXPECT_EQ(report.storedWithoutFolder, 4u);
    EXPECT_EQ(report.folders, 3u);
    EXPECT_EQ(report.foldersNamed, 0u);
}

TEST(Tfpk, Th155FixtureWithItsListAndTestKey)
{
    NameOptions options;
    // Version 1 keeps no names, only hashes of whole paths, so the list must give every file in
    // full and not just the folders.
    for (std::string line : {std::string("data/text/") + kTouhou + ".txt", std::string("data/big/large.dat"), std::string("data/bin/Blob.BIN"),
                             std::string("data/bin/empty.dat")})
        options.listed.push_back({"(utf-8 form unused)", line});
    const Bytes bytes = ReadFile(Family2("th155_v1.pak"));

    // Without the test key no modulus fits, and the archive is refused saying so.
    MemoryArchive<Base> refused(bytes);
    refused.UseNames(&options);
    // The result is not checked, since the point is the reason: NoKey, with a message that names
    // the option for giving a modulus.
    refused.OpenHeldBytes();
    EXPECT_EQ(refused.rejection(), Base::Rejection::NoKey);
    EXPECT_NE(refused.Refusal().find("--rsa-modulus"), std::string::npos) << refused.Refusal();

    // options now differs from the refused attempt only by this modulus, so the successful opening
    // is due to it alone.
    options.rsaModuli.push_back(Number(kTestN));
    auto archive = Open(bytes, options);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->version(), 1);
    EXPECT_EQ(Extracted(*archive), Expected("tfpk_v1"));
    NameReport report;
    ASSERT_TRUE(archive->GetNameReport(report));
    EXPECT_EQ(report.listed, 4u);
}

// Zero-extended hashes of a list's names match too.
TEST(Tfpk, ZeroExtendedHashesMatch)
{
    TfpkTables tables;
    tables.version = 1;
    // The name needs bytes from 0x80 up. For an ASCII name both ways of extending give the same
    // hash and the test would prove nothing.
    const std::string name = "data/" + kTouhou + ".txt";
    TfpkTables::File file;
    file.size = 3;
    file.hash = Base::NameHashV1(name, false);
    tables.files.push_back(file);
    Bytes bytes = TfpkHead(tables, Number(kTestN), Number(kTestD));
    const Bytes body = {'a', 'b', 'c'};
    Bytes enciphered = body;
    std::array<std::uint8_t, 4> aux{};
    TfpkXor(1, file.key, enciphered.data(), 3, 0, aux, true);
    bytes.insert(bytes.end(), enciphered.begin(), enciphered.end());
    NameOptions options;
    options.rsaModuli.push_back(Number(kTestN));
    options.listed.push_back({"", name});
    auto archive = Open(bytes, options);
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 1u);
    // The list has forward slashes, but entry names come out with backslashes.
    EXPECT_EQ(all[0].name, "data\\" + kTouhou + ".txt");
    EXPECT_EQ(all[0].extraction.bytes, body);
}

// A name hashed by another tool's rule for trail bytes is found from the list too.
TEST(Tfpk, ListNamesMatchUnderTheOtherTrailRules)
{
    const std::string name = "data/\x83\x58.txt";  // ス
    TfpkTables tables;
    tables.version = 1;
    TfpkTables::File file;
    file.size = 1;
    file.hash = Base::NameHashV1(name, true, Base::TrailRule::EveryAsciiByte);
    // Guards the premise: if the two rules agreed on this name, the default one would find it and
    // the other rules would go untested.
    ASSERT_NE(file.hash, Base::NameHashV1(name));
    tables.files.push_back(file);
    Bytes bytes = TfpkHead(tables, Number(kTestN), Number(kTestD));
    bytes.push_back('z');  // a zero key leaves the byte as it is
    NameOptions options;
    options.rsaModuli.push_back(Number(kTestN));
    options.listed.push_back({"", name});
    auto archive = Open(bytes, options);
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "data\\\x83\x58.txt");
}

// Tables in the clear: each block holds its fields from its first byte.
TEST(Tfpk, TablesInTheClear)
{
    // Packs 32-bit words in little-endian order from the start of a zeroed 64-byte block. There is
    // room for 16 words; the fields used here need at most four.
    const auto block = [](std::initializer_list<std::uint32_t> words) {
        Bytes b(64, 0);
        std::size_t at = 0;
        for (const std::uint32_t w : words)
            for (int i = 0; i < 4; ++i) b[at++] = static_cast<std::uint8_t>(w >> (8 * i));
        return b;
    };
    const std::string name = "data/a.txt";
    Bytes bytes = {'T', 'F', 'P', 'K', 1};
    // In order: no folders, one file, that file's size 3 and offset 0, its name hash, its key.
    // Version 1 has no name list between them. The five blocks end at 5 + 5 * 64 = 325, where the
    // data begins.
    for (const Bytes& b : {block({0}), block({1}), block({3, 0}), block({Base::NameHashV1(name), 0}), block({0, 0, 0, 0})})
        bytes.insert(bytes.end(), b.begin(), b.end());
    bytes.insert(bytes.end(), {'a', 'b', 'c'});
    NameOptions options;
    options.listed.push_back({"", name});
    auto archive = Open(bytes, options);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Keys().table, "none (tables in the clear)");
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "data\\a.txt");
    EXPECT_EQ(all[0].extraction.bytes, (Bytes{'a', 'b', 'c'}));
}

// Files for the writer: names with and without folders the lists name, and
// names of entries and of a folder known only by their hashes.
std::vector<StoredFile> WriterFiles()
{
    // The sizes are uneven on purpose of coverage: one file is empty, one is a single byte, and
    // 4093 and 102403 are not multiples of the 16-byte key. The order counts too, as the tests
    // compare entries by position.
    return {
        {"data\\bin\\Blob.BIN", NoiseBytes(4093, 2)},
        {"data\\text\\" + kTouhou + ".txt", Cp932TextBytes(2640, 3)},
        {"data\\big\\large.dat", TextBytes(102403, 4)},
        {"data\\bin\\empty.dat", {}},
        {"unknown\\0BADF00D.png", Bytes{'T', 'F', 'B', 'M', 1}},
        {"unknown\\12345678\\kept.txt", Bytes{'k'}},
    };
}

TEST(Tfpk, RoundTripThroughTheWriter)
{
    const std::vector<StoredFile> files = WriterFiles();
    const Bytes archive = WriteTfpk(files);
    NameOptions options;
    // The first member is deliberately no folder of the archive: names must be resolved from the
    // second alone.
    options.listed.push_back({"data/x", "data/bin/"});
    options.listed.push_back({"data/x", "data/text/"});
    options.listed.push_back({"data/x", "data/big/"});
    auto opened = Open(archive, options);
    ASSERT_TRUE(opened);
    const auto all = ExtractAll(*opened);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(all[i].name, files[i].name);
        EXPECT_EQ(all[i].extraction.bytes, files[i].data) << files[i].name;
    }
    std::vector<StoredFile> again;
    for (const auto& entry : all) again.push_back({entry.name, entry.extraction.bytes});
    EXPECT_EQ(WriteTfpk(again), archive);
}

// A repack of an archive whose tables are in the clear writes them in the
// clear, in the original's version, in the layout the reader tells from
// enciphered tables: each block's payload in its first 32 bytes, the rest
// zero, the first block's bytes 4 to 15 zero.
TEST(Tfpk, TablesInTheClearRoundTripInEitherVersion)
{
    const std::vector<StoredFile> files = WriterFiles();  // a name list of several blocks in version 0
    for (const int version : {0, 1}) {
        TfpkWriter writer(version, true);
        const Bytes archive = WriteToMemory(writer, files);
        // Fatal, so that the checks of single bytes below stay inside the archive.
        ASSERT_GT(archive.size(), 5u + 64);
        EXPECT_EQ(archive[4], version);
        // The 5 skips the signature and the version byte; the range is then bytes 4 to 15 of the
        // first block.
        EXPECT_TRUE(std::all_of(archive.begin() + 5 + 4, archive.begin() + 5 + 16, [](std::uint8_t b) { return b == 0; })) << version;

        NameOptions options;
        // Version 0 gets by with these folders. Version 1 needs the whole paths added next.
        for (const char* folder : {"data/bin/", "data/text/", "data/big/"}) options.listed.push_back({folder, folder});
        for (const StoredFile& file : files) options.listed.push_back({"", file.name});  // version 1 stores no names
        auto opened = Open(archive, options);
        ASSERT_TRUE(opened) << version;
        EXPECT_EQ(opened->version(), version);
        EXPECT_TRUE(opened->tablesInTheClear());
        EXPECT_EQ(opened->Keys().table, "none (tables in the clear)");
        const auto all = ExtractAll(*opened);
        ASSERT_EQ(all.size(), files.size()) << version;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // A list names nothing beneath unknown\: version 1, which stores no names, keeps such a file unknown.
            if (version == 1 && files[i].name.rfind("unknown\\", 0) == 0)
                EXPECT_EQ(all[i].name.rfind("unknown\\", 0), 0u) << all[i].name;
            else
                EXPECT_EQ(all[i].name, files[i].name) << version;
            EXPECT_EQ(all[i].extraction.bytes, files[i].data) << version << " " << files[i].name;
        }
        // Every table block holds its payload in its first half.
        std::size_t dataSize = 0;
        for (const StoredFile& file : files) dataSize += file.data.size();
        // The data lies unpadded at the end and is as long as the files together, so the remainder
        // is the signature, the version and whole table blocks.
        const std::size_t tables = archive.size() - dataSize;
        ASSERT_EQ((tables - 5) % 64, 0u);
        for (std::size_t at = 5; at < tables; at += 64)
            EXPECT_TRUE(std::all_of(archive.begin() + static_cast<std::ptrdiff_t>(at + 32), archive.begin() + static_cast<std::ptrdiff_t>(at + 64),
                                    [](std::uint8_t b) { return b == 0; }))
                << version << " block at " << at;
        // For version 1 this uses the names the reader made up under unknown\. The rewritten
        // archive can only match if those names carry the original hashes.
        std::vector<StoredFile> again;
        for (const auto& entry : all) again.push_back({entry.name, entry.extraction.bytes});
        TfpkWriter rewriter(version, true);
        EXPECT_EQ(WriteToMemory(rewriter, again), archive) << version;
    }
}

// A version-1 archive of these files, signed with the test key.
Bytes V1Archive(const std::vector<StoredFile>& files)
{
    // Lays out tables and data side by side. Offsets count from the end of the tables, so they can
    // be set before the size of the head is known.
    TfpkTables tables;
    tables.version = 1;
    Bytes data;
    for (const StoredFile& file : files) {
        TfpkTables::File record;
        record.size = static_cast<std::uint32_t>(file.data.size());
        // Taken before the file's bytes are appended, so it is where they will start: files of 10
        // and 5 bytes get offsets 0 and 10.
        record.offset = static_cast<std::uint32_t>(data.size());
        record.hash = Base::NameHashV1(file.name);
        // The data key follows from the name hash, so the hash has to be set first.
        record.key = TfpkKeyOf(record.hash);
        tables.files.push_back(record);
        Bytes enciphered = file.data;
        // Each file starts its own chain from its own key, so it can be deciphered without the
        // files before it.
        std::array<std::uint8_t, 4> aux = {record.key[0], record.key[1], record.key[2], record.key[3]};
        TfpkXor(1, record.key, enciphered.data(), enciphered.size(), 0, aux, true);
        data.insert(data.end(), enciphered.begin(), enciphered.end());
    }
    Bytes bytes = TfpkHead(tables, Number(kTestN), Number(kTestD));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

TEST(Tfpk, NamesFoundInTheArchivesTexts)
{
    // A script names two entries, one beside it, one with a backslash and
    // without data/; a text found that way names a third in turn.
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    const std::vector<StoredFile> files = {
        {"data\\script\\main.nut", text("load(\"data/script/next.csv\")\nimage = \"title.png\";\r\n")},
        {"data\\script\\next.csv", text("sound,se\\hit.wav\n")},
        {"data\\script\\title.png", Bytes{0x89, 'P', 'N', 'G', 0, 0}},
        {"data\\se\\hit.wav", Bytes{'T', 'F', 'W', 'A', 0}},
        {"data\\secret.bin", Bytes{1, 2, 3}},
    };
    NameOptions options;
    options.rsaModuli.push_back(Number(kTestN));
    // The only name given from outside. From main.nut the reader gets next.csv by its full path
    // and title.png as a neighbour in data/script/; next.csv then leads to data\se\hit.wav.
    options.listed.push_back({"", "data/script/main.nut"});
    auto archive = Open(V1Archive(files), options);
    ASSERT_TRUE(archive);
    const auto all = ExtractAll(*archive);
    ASSERT_EQ(all.size(), files.size());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(all[i].name, files[i].name);
    // No text mentions secret.bin, so it keeps a name made from its hash.
    EXPECT_EQ(all[4].name.compare(0, 8, "unknown\\"), 0) << all[4].name;
    NameReport report;
    ASSERT_TRUE(archive->GetNameReport(report));
    // The counters add up to the five files: one from the list, three from texts, one left
    // unknown.
    EXPECT_EQ(report.listed, 1u);
    EXPECT_EQ(report.found, 3u);
    EXPECT_EQ(report.unknown, 1u);
}

// A minimal sound set of tables that other tests damage one field at a time: one folder, a/, with
// two files of four bytes each, at offsets 0 and 4. Callers that ask for version 1 clear the
// folders themselves.
TfpkTables TwoFiles(int version = 0)
{
    TfpkTables tables;
    tables.version = version;
    tables.folders = {{Base::NameHashV0("a/"), 2}};
    // Each name ends in a zero byte, the last one included, which makes the list 12 bytes long.
    // The zeros are appended as characters because a string literal would stop at them.
    const std::string list = std::string("x.txt") + '\0' + "y.txt" + '\0';
    tables.nameList.assign(list.begin(), list.end());
    tables.files = {{4, 0, Base::NameHashV0("a/x.txt"), {}}, {4, 4, Base::NameHashV0("a/y.txt"), {}}};
    return tables;
}

// Signs with the th135 modulus, which the reader knows without being given it. The default of 8
// data bytes is exactly what the entries of TwoFiles cover, so a larger entry runs past the end.
Bytes Archive(const TfpkTables& tables, std::size_t dataSize = 8)
{
    Bytes bytes = TfpkHead(tables, TfpkWriter::Th135Modulus(), TfpkWriter::Th135PrivateExponent());
    bytes.resize(bytes.size() + dataSize, 0x55);
    return bytes;
}

// A folder named by a list must be one files can be written beneath: "../"
// from a list names nothing, and the folder's files stay under its hash.
TEST(Tfpk, AListFolderOutsideTheOutputNamesNothing)
{
    TfpkTables tables = TwoFiles();
    tables.folders = {{Base::NameHashV0("../"), 2}};
    tables.files = {{4, 0, Base::NameHashV0("../x.txt"), {}}, {4, 4, Base::NameHashV0("../y.txt"), {}}};
    NameOptions options;
    // The list offers the folder and even the full path of one file. Both hashes match, so it
    // takes a check of the name itself to turn them down.
    for (const char* line : {"../", "../x.txt"}) options.listed.push_back({line, line});
    MemoryArchive<Base> archive(Archive(tables));
    archive.UseNames(&options);
    ASSERT_TRUE(archive.OpenHeldBytes());
    char expected[40];
    std::snprintf(expected, sizeof expected, "unknown\\%08X\\x.txt", Base::NameHashV0("../"));
    ASSERT_TRUE(archive.EnumFirst());
    EXPECT_STREQ(archive.GetEntryName(), expected);
}

TEST(Tfpk, IndexChecks)
{
    using Why = Base::Rejection;
    const Bytes base = Archive(TwoFiles());
    TfpkTables noFolders = TwoFiles();
    noFolders.folders.clear();
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"two files in a folder", base},
             {"no folders, no names", Archive(noFolders)},
             {"no files", Archive(TfpkTables{})},
         })
        EXPECT_EQ(RejectionOf<Base>(bytes), Why::None) << what;

    // Applies one change to fresh tables before they are signed, so the blocks remain well formed
    // and the reader gets as far as the changed value.
    const auto with = [](auto change) {
        TfpkTables tables = TwoFiles();
        change(tables);
        return Archive(tables);
    };
    Bytes version2 = base;
    version2[4] = 2;
    Bytes badFirst = base;
    // The first block decides which modulus fits. Damage there looks like an unknown key, whereas
    // damage in a later block, when the key is settled, is reported as bad padding.
    badFirst[5 + 10] ^= 1;
    Bytes badLater = base;
    // Block 0 holds the folder count and block 1 the single folder, so block 2 is the one hit.
    badLater[5 + 64 * 2 + 10] ^= 1;  // the name-list header
    Bytes badFile = base;
    // Counted from the end: 8 bytes of data, then the 64 bytes of the last table block.
    badFile[base.size() - 8 - 64 + 3] ^= 1;  // the last file's key block
    // Each row has a sound file, a broken one and the reason expected. The list of another size
    // declares 3 bytes where 12 come out. Size 5 at offset 4 ends at 9, one past the data. Offset
    // 0xFFFFFFFE plus size 4 would wrap to 2 in 32-bit arithmetic and seem to fit.
    ExpectRejections<Base>({
        {"shorter than one block", base, Bytes(base.begin(), base.begin() + 60), Why::HeaderCut},
        {"another signature", base, [&] { Bytes b = base; b[0] = 'X'; return b; }(), Why::NotTfpk},
        {"version 2", base, version2, Why::BadVersion},
        {"a first block no modulus opens", base, badFirst, Why::NoKey},
        {"a later block with bad padding", base, badLater, Why::BadPadding},
        {"a file block with bad padding", base, badFile, Why::BadPadding},
        {"cut in the name-list header", base, Bytes(base.begin(), base.begin() + 5 + 64 * 2 + 30), Why::TableCut},
        {"a folder count beyond the file", base, with([](TfpkTables& t) { t.folderCount = 0x7FFFFFFF; }), Why::CountPastFile},
        {"name blocks beyond the file", base, with([](TfpkTables& t) { t.nameBlocks = 0x7FFFFFFF; }), Why::CountPastFile},
        {"a file count beyond the file", base, with([](TfpkTables& t) { t.fileCount = 0x7FFFFFFF; }), Why::CountPastFile},
        {"a name list of another size", base, with([](TfpkTables& t) { t.inflatedSize = 3; }), Why::BadNameList},
        {"an entry past the end", base, with([](TfpkTables& t) { t.files[1].size = 5; }), Why::EntryPastEnd},
        {"an offset near 2^32", base, with([](TfpkTables& t) { t.files[1].offset = 0xFFFFFFFE; }), Why::EntryPastEnd},
    });
}

TEST(Tfpk, ANameListLargerThanWeReadIsRefusedSayingSo)
{
    TfpkTables tables = TwoFiles();
    // Only the declared size is changed, to 67108864 + 1; the list itself is still 12 bytes. The
    // refusal goes by the declaration.
    tables.inflatedSize = (64u << 20) + 1;
    MemoryArchive<Base> archive(Archive(tables));
    archive.OpenHeldBytes();
    EXPECT_EQ(archive.Refusal(), "its name list declares 67108865 bytes, more than the 64 MiB Quillmere reads");
}

TEST(Tfpk, OverlappingEntriesAreRefused)
{
    TfpkTables tables = TwoFiles();
    // The files now cover bytes 0 to 3 and 2 to 5, sharing two. Both still end within the 8 data
    // bytes, so the overlap is the only objection.
    tables.files[1].offset = 2;
    MemoryArchive<Base> archive(Archive(tables));
    archive.OpenHeldBytes();
    // The message has to name both files, as neither alone shows what collides.
    EXPECT_NE(archive.Refusal().find("x.txt"), std::string::npos) << archive.Refusal();
    EXPECT_NE(archive.Refusal().find("y.txt"), std::string::npos) << archive.Refusal();
}

// Which games an archive can be of: version 0 is th135's, version 1 th145's
// and th155's; a game's modulus narrows it to that game.
TEST(Tfpk, GamesOfAnArchive)
{
    const RsaBlock& n135 = TfpkWriter::Th135Modulus();
    const RsaBlock& d135 = TfpkWriter::Th135PrivateExponent();
    TfpkTables v1 = TwoFiles(1);
    // Version 1 has no folders or stored names, so the tables must not carry any.
    v1.folders.clear();
    TfpkTables clear1 = v1;
    // Tables in the clear need no signature, which is why TfpkHead gets empty numbers for them
    // below.
    clear1.inTheClear = true;
    NameOptions testKey;
    testKey.rsaModuli.push_back(Number(kTestN));
    const auto withData = [](Bytes head) {
        head.resize(head.size() + 8, 0x55);
        return head;
    };
    struct Case {
        const char* what;
        Bytes archive;
        const char* game;
        // Empty when the archive can belong to the game; otherwise the reason that it cannot.
        std::string why;
    };
    const std::vector<Case> cases = {
        {"th135's", Archive(TwoFiles()), "th135", ""},
        {"th135's", Archive(TwoFiles()), "th145", "is TFPK version 0, which only th135 uses"},
        {"th135's", Archive(TwoFiles()), "th155", "is TFPK version 0, which only th135 uses"},
        {"version 1, a given key", withData(TfpkHead(v1, Number(kTestN), Number(kTestD))), "th155", ""},
        {"version 1, a given key", withData(TfpkHead(v1, Number(kTestN), Number(kTestD))), "th145", ""},
        {"version 1, a given key", withData(TfpkHead(v1, Number(kTestN), Number(kTestD))), "th135",
         "is TFPK version 1, which th145 and th155 use"},
        {"version 1 in the clear", withData(TfpkHead(clear1, {}, {})), "th145", ""},
        {"version 1 in the clear", withData(TfpkHead(clear1, {}, {})), "th135", "is TFPK version 1, which th145 and th155 use"},
        {"version 1 under th135's key", withData(TfpkHead(v1, n135, d135)), "th155", "is signed with the th135 modulus"},
        {"th135's", Archive(TwoFiles()), "th175", ""},  // not this format's game: for the caller to say
    };
    for (const Case& c : cases) {
        // The test modulus is offered for all cases. Archives signed for th135 or in the clear
        // open without it.
        auto archive = Open(c.archive, testKey);
        ASSERT_TRUE(archive) << c.what;
        // A given key says nothing about the game, so version 1 under the test key passes for both
        // th145 and th155. Under the th135 modulus the same tables are turned down for th155.
        EXPECT_EQ(archive->NotOfGame(c.game), c.why) << c.what << " as " << c.game;
    }
}

}  // namespace
}  // namespace quillmere
