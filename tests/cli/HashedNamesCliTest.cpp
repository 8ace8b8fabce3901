#include "archive/CurrentArchive.h"
#include "archive/Detection.h"
#include "codec/MinStdXor.h"
#include "tests/cli/CliRun.h"
#include "formats/cga/CgaWriter.h"
#include "formats/cga/YuumaArchive_Base.h"
#include "formats/tfpk/KokoroArchive_Base.h"
#include "formats/tfpk/TfpkWriter.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::string Family2(const std::string& file) { return std::string(QUILLMERE_TEST_DATA) + "/fixtures-family2/" + file; }

// Differences between the files under dir and a case of the third known-answer set.
std::string CompareWithFamily2(const fs::path& dir, const std::string& caseName)
{
    std::ifstream in(Family2("manifest.json"));
    const auto manifest = nlohmann::json::parse(in);
    std::string problems;
    std::size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) files += it->is_regular_file();
    for (const auto& [name, want] : manifest.at(caseName).at("entries").items()) {
        const fs::path file = dir / fs::u8path(name);
        if (!fs::exists(file)) problems += name + " missing\n";
        else if (Sha256Hex(ReadFile(file)) != want.at("sha256").get<std::string>()) problems += name + " differs\n";
    }
    if (files != manifest.at(caseName).at("entries").size()) problems += std::to_string(files) + " files\n";
    return problems;
}

TEST(CliHashedNames, Th175ExtractsByteExactWithItsList)
{
    TempDir dir;
    const CliRun run = Quillmere("extract -q " + Quote(Family2("th175.cga")) + " --names " + Quote(Family2("th175.names.txt")) +
                                 " -C " + Quote(dir.path()));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(CompareWithFamily2(dir.path(), "th175_cga"), "");

    const CliRun info = Quillmere("info " + Quote(Family2("th175.cga")) + " --names " + Quote(Family2("th175.names.txt")));
    EXPECT_EQ(info.output,
              "format: CGA\nentries: 4\nextracted size: 109535\nstored size: 109535\nkeys: fixed\n"
              "names: 0 stored, 4 from a list, 0 found in the archive, 0 unknown\n");
}

TEST(CliHashedNames, WithoutAListEveryEntryIsKeptUnderItsHash)
{
    const CliRun list = Quillmere("list --format tsv " + Quote(Family2("th175.cga")));
    EXPECT_EQ(list.exitCode, 0);
    for (const char* hash : {"B2B39743", "CD3C0B00", "9D7166A2", "D586DE63"}) EXPECT_NE(list.output.find(hash), std::string::npos) << hash;
    const CliRun info = Quillmere("info " + Quote(Family2("th175.cga")));
    EXPECT_NE(info.output.find("\nnames: 0 stored, 0 from a list, 0 found in the archive, 4 unknown\n"), std::string::npos) << info.output;

    // A repack of the extracted files, named by their hashes, is the original archive.
    TempDir dir;
    ASSERT_EQ(Quillmere("extract -q " + Quote(Family2("th175.cga")) + " -C " + Quote(dir.path() / "files")).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir.path() / "files/unknown/B2B39743"));
    const CliRun repack = Quillmere("create -q " + Quote(dir.path() / "again.cga") + " --like " + Quote(Family2("th175.cga")) +
                                    " -C " + Quote(dir.path() / "files"));
    EXPECT_EQ(repack.exitCode, 0) << repack.output;
    EXPECT_EQ(ReadFile(dir.path() / "again.cga"), ReadFile(Family2("th175.cga")));
}

TEST(CliHashedNames, ARepackKeepsTheFooterFieldsOfUnknownMeaning)
{
    // The game's archives have non-zero fields in the footer that no reader
    // needs: a repack writes them back as they were.
    Bytes original = ReadFile(Family2("th175.cga"));
    const std::uint64_t footerAt = original.size() - 32;
    MinStdXor(original.data() + footerAt, 32, 32, footerAt);
    for (std::size_t i = 0; i < 5; ++i) original[footerAt + 4 * i] = static_cast<std::uint8_t>(0x11 * (i + 1));
    MinStdXor(original.data() + footerAt, 32, 32, footerAt);
    TempDir dir;
    WriteFile(dir.path() / "data.cga", original);
    ASSERT_EQ(Quillmere("extract -q " + Quote(dir.path() / "data.cga") + " -C " + Quote(dir.path() / "files")).exitCode, 0);
    const CliRun repack = Quillmere("create -q " + Quote(dir.path() / "again.cga") + " --like " + Quote(dir.path() / "data.cga") +
                                    " -C " + Quote(dir.path() / "files"));
    EXPECT_EQ(repack.exitCode, 0) << repack.output;
    EXPECT_EQ(ReadFile(dir.path() / "again.cga"), original);
}

TEST(CliHashedNames, ANamedRepackAndANewArchiveKeepTheirNames)
{
    TempDir dir;
    const std::string names = " --names " + Quote(Family2("th175.names.txt"));
    ASSERT_EQ(Quillmere("extract -q " + Quote(Family2("th175.cga")) + names + " -C " + Quote(dir.path() / "files")).exitCode, 0);
    const CliRun repack = Quillmere("create -q " + Quote(dir.path() / "again.cga") + " --like " + Quote(Family2("th175.cga")) + names +
                                    " -C " + Quote(dir.path() / "files"));
    EXPECT_EQ(repack.exitCode, 0) << repack.output;
    EXPECT_EQ(ReadFile(dir.path() / "again.cga"), ReadFile(Family2("th175.cga")));

    // A new archive of the game's format, read back with the list.
    const CliRun create = Quillmere("create -q " + Quote(dir.path() / "new.cga") + " --game th175 -C " + Quote(dir.path() / "files") + " data");
    EXPECT_EQ(create.exitCode, 0) << create.output;
    ASSERT_EQ(Quillmere("extract -q " + Quote(dir.path() / "new.cga") + names + " -C " + Quote(dir.path() / "back")).exitCode, 0);
    EXPECT_EQ(CompareWithFamily2(dir.path() / "back", "th175_cga"), "");
}

// --names and --rsa-modulus take one value each time they are given: the
// words after it are patterns (or paths to add), not more lists.
TEST(CliHashedNames, ListsAndModuliTakeOneValueEach)
{
    const std::string list = Quote(Family2("th175.names.txt"));
    const CliRun one = Quillmere("test " + Quote(Family2("th175.cga")) + " --names " + list + " 'data/bin/*'");
    EXPECT_EQ(one.exitCode, 0) << one.output;
    EXPECT_EQ(one.output, "2 entries tested, all sound\n");
    const CliRun twice = Quillmere("test " + Quote(Family2("th175.cga")) + " --names " + list + " --names " + list + " 'data/text/*'");
    EXPECT_EQ(twice.output, "1 entry tested, all sound\n");
}

TEST(CliHashedNames, AListThatCannotBeReadIsAUsageError)
{
    const CliRun run = Quillmere("list " + Quote(Family2("th175.cga")) + " --names /nonexistent/names.txt");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "quillmere: --names /nonexistent/names.txt: No such file or directory\n");

    // A list that would match nothing, read nothing or never end is refused before any archive is read.
    TempDir dir;
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    WriteFile(dir.path() / "utf16.txt", text(std::string("\xFF\xFE" "d\0a\0t\0a\0/\0", 12)));
    WriteFile(dir.path() / "nul.txt", text(std::string("data/a.txt\ndata/b\0.txt\n", 22)));
    WriteFile(dir.path() / "sjis.txt", text("data/a.txt\r\ndata/\x93\x8C\x95\xFB.txt\r\n"));
    fs::create_directory(dir.path() / "folder");
    const std::pair<std::string, std::string> cases[] = {
        {"utf16.txt", "the list is UTF-16 text; save it as UTF-8"},
        {"nul.txt", "line 2 is not UTF-8 text; save the list as UTF-8"},
        {"sjis.txt", "line 2 is not UTF-8 text; save the list as UTF-8"},
        {"folder", "not a file"},
    };
    for (const auto& [file, why] : cases) {
        const CliRun refused = Quillmere("list " + Quote(Family2("th175.cga")) + " --names " + Quote(dir.path() / file));
        EXPECT_EQ(refused.exitCode, 2) << file;
        EXPECT_EQ(refused.output, "quillmere: --names " + (dir.path() / file).string() + ": " + why + "\n");
    }
#if !defined(_WIN32)
    const CliRun device = Quillmere("list " + Quote(Family2("th175.cga")) + " --names /dev/zero");
    EXPECT_EQ(device.output, "quillmere: --names /dev/zero: not a file\n");
    ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    const CliRun fifo = Quillmere("list " + Quote(Family2("th175.cga")) + " --names " + Quote(dir.path() / "fifo"));
    EXPECT_EQ(fifo.exitCode, 2);
#endif
}


// The version-1 fixture's test modulus, from the key file beside it.
std::string TestModulus()
{
    std::ifstream in(Family2("tfpk_v1_testkey.txt"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("N = ", 0) == 0) return line.substr(4);
    return "";
}

TEST(CliHashedNames, TfpkFixturesExtractByteExactWithTheirLists)
{
    TempDir dir;
    const CliRun v0 = Quillmere("extract -q " + Quote(Family2("th135_v0.pak")) + " --names " + Quote(Family2("tfpk_v0.dirs.txt")) + " -C " +
                                Quote(dir.path() / "v0"));
    EXPECT_EQ(v0.exitCode, 0) << v0.output;
    EXPECT_EQ(CompareWithFamily2(dir.path() / "v0", "tfpk_v0_th135"), "");
    const CliRun info0 = Quillmere("info " + Quote(Family2("th135_v0.pak")) + " --names " + Quote(Family2("tfpk_v0.dirs.txt")));
    EXPECT_EQ(info0.output,
              "format: TFPK\nentries: 4\nextracted size: 109136\nstored size: 109136\nkeys: th135 modulus\n"
              "names: 4 stored, 0 from a list, 0 found in the archive, 0 unknown; folders: 3 of 3 named\n");

    const std::string v1Options = " --names " + Quote(Family2("tfpk_v1.names.txt")) + " --rsa-modulus " + TestModulus();
    const CliRun v1 = Quillmere("extract -q " + Quote(Family2("th155_v1.pak")) + v1Options + " -C " + Quote(dir.path() / "v1"));
    EXPECT_EQ(v1.exitCode, 0) << v1.output;
    EXPECT_EQ(CompareWithFamily2(dir.path() / "v1", "tfpk_v1"), "");
    const CliRun info1 = Quillmere("info " + Quote(Family2("th155_v1.pak")) + v1Options);
    EXPECT_NE(info1.output.find("\nkeys: modulus given with --rsa-modulus\nnames: 0 stored, 4 from a list, 0 found in the archive, 0 unknown\n"),
              std::string::npos)
        << info1.output;
}

TEST(CliHashedNames, TfpkWithoutItsModulusIsRefusedSayingWhy)
{
    const CliRun run = Quillmere("list " + Quote(Family2("th155_v1.pak")));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.output.find("no known RSA modulus opens this TFPK archive's tables"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("--rsa-modulus"), std::string::npos) << run.output;
    const CliRun bad = Quillmere("list " + Quote(Family2("th155_v1.pak")) + " --rsa-modulus C44D");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.output, "quillmere: --rsa-modulus C44D: not a 512-bit modulus (128 hex digits)\n");
}

TEST(CliHashedNames, TfpkCreatesTh135ArchivesOnly)
{
    TempDir dir;
    const std::string dirs = " --names " + Quote(Family2("tfpk_v0.dirs.txt"));
    ASSERT_EQ(Quillmere("extract -q " + Quote(Family2("th135_v0.pak")) + dirs + " -C " + Quote(dir.path() / "files")).exitCode, 0);
    const CliRun create = Quillmere("create -q " + Quote(dir.path() / "new.pak") + " --game th135 -C " + Quote(dir.path() / "files") + " data");
    EXPECT_EQ(create.exitCode, 0) << create.output;
    ASSERT_EQ(Quillmere("extract -q " + Quote(dir.path() / "new.pak") + dirs + " -C " + Quote(dir.path() / "back")).exitCode, 0);
    EXPECT_EQ(CompareWithFamily2(dir.path() / "back", "tfpk_v0_th135"), "");
    const CliRun repack = Quillmere("create -q " + Quote(dir.path() / "again.pak") + " --like " + Quote(dir.path() / "new.pak") + dirs +
                                    " -C " + Quote(dir.path() / "files"));
    EXPECT_EQ(repack.exitCode, 0) << repack.output;
    EXPECT_EQ(ReadFile(dir.path() / "again.pak"), ReadFile(dir.path() / "new.pak"));

    for (const char* game : {"th145", "th155"}) {
        const CliRun refused = Quillmere("create -q " + Quote(dir.path() / "v1.pak") + " --game " + game + " -C " + Quote(dir.path() / "files"));
        EXPECT_EQ(refused.exitCode, 2) << game;
        EXPECT_NE(refused.output.find("no private key of th145/th155 is public"), std::string::npos) << refused.output;
    }
    const CliRun likeV1 = Quillmere("create -q " + Quote(dir.path() / "v1.pak") + " --like " + Quote(Family2("th155_v1.pak")) +
                                    " --rsa-modulus " + TestModulus() + " -C " + Quote(dir.path() / "files"));
    EXPECT_EQ(likeV1.exitCode, 2) << likeV1.output;
    EXPECT_NE(likeV1.output.find("quillmere: this TFPK archive (keys: modulus given with --rsa-modulus) cannot be repacked: "),
              std::string::npos)
        << likeV1.output;
    EXPECT_FALSE(fs::exists(dir.path() / "v1.pak"));
}

// A th135 archive's names line says how many of its folders were named, and
// counts the names stored under the others apart.
TEST(CliHashedNames, TfpkInfoSaysWhichFoldersWereNamed)
{
    TempDir dir;
    WriteFile(dir.path() / "bin.txt", Bytes{'d', 'a', 't', 'a', '/', 'b', 'i', 'n', '/', '\n'});
    const std::pair<std::string, std::string> cases[] = {
        {"", "names: 0 stored, 4 stored under unknown folders, 0 from a list, 0 found in the archive, 0 unknown; folders: 0 of 3 named\n"},
        {" --names " + Quote(dir.path() / "bin.txt"),
         "names: 2 stored, 2 stored under unknown folders, 0 from a list, 0 found in the archive, 0 unknown; folders: 1 of 3 named\n"},
        {" --names " + Quote(Family2("tfpk_v0.dirs.txt")),
         "names: 4 stored, 0 from a list, 0 found in the archive, 0 unknown; folders: 3 of 3 named\n"},
    };
    for (const auto& [names, line] : cases) {
        const CliRun info = Quillmere("info " + Quote(Family2("th135_v0.pak")) + names);
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_NE(info.output.find("\n" + line), std::string::npos) << names << "\n" << info.output;
    }
}

// --game on a TFPK archive must name a game of its version (0: th135; 1:
// th145 and th155) and, where a game's modulus opens it, that game.
TEST(CliHashedNames, TfpkGameMustFitTheArchivesVersion)
{
    const std::string v0 = Family2("th135_v0.pak"), v1 = Family2("th155_v1.pak");
    const std::string key = " --rsa-modulus " + TestModulus();
    TempDir dir;
    const struct {
        std::string arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        {"info --game th135 " + Quote(v0), 0, "format: TFPK\n"},
        {"info --game th155 " + Quote(v0), 2, "quillmere: --game th155: " + v0 + " is TFPK version 0, which only th135 uses\n"},
        {"list --game th145 " + Quote(v0), 2, "quillmere: --game th145: " + v0 + " is TFPK version 0, which only th135 uses\n"},
        {"info --game th155 " + Quote(v1) + key, 0, "format: TFPK\n"},
        {"extract --game th135 " + Quote(v1) + key + " -C " + Quote(dir.path()), 2,
         "quillmere: --game th135: " + v1 + " is TFPK version 1, which th145 and th155 use\n"},
        {"create " + Quote(dir.path() / "new.pak") + " --game th155 --like " + Quote(v0) + " -C " + Quote(dir.path()), 2,
         "quillmere: --game th155: " + v0 + " is TFPK version 0, which only th135 uses\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = Quillmere(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        if (c.exitCode == 0)
            EXPECT_EQ(run.output.compare(0, c.says.size(), c.says), 0) << c.arguments << "\n" << run.output;
        else
            EXPECT_EQ(run.output, c.says) << c.arguments;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "new.pak"));
}

// A modulus that is no RSA modulus is refused before anything is opened.
TEST(CliHashedNames, RsaModulusMustBeOddAndAboveOne)
{
    const std::string zero(128, '0'), one = std::string(127, '0') + "1";
    const std::string even = "C" + std::string(126, '0') + "2", odd = "C" + std::string(126, '0') + "3";
    const std::pair<std::string, std::string> refused[] = {
        {zero, "not a modulus (it is 0 or 1)"},
        {"0x" + one, "not a modulus (it is 0 or 1)"},
        {even, "not an RSA modulus (it is even)"},
    };
    for (const auto& [hex, why] : refused)
        for (const std::string command : {"list /nonexistent/a.pak", "create /nonexistent/b.pak --like /nonexistent/a.pak"}) {
            const CliRun run = Quillmere(command + " --rsa-modulus " + odd + " --rsa-modulus " + hex);
            EXPECT_EQ(run.exitCode, 2) << command << " " << hex << "\n" << run.output;
            EXPECT_EQ(run.output, "quillmere: --rsa-modulus " + hex.substr(hex.compare(0, 2, "0x") == 0 ? 2 : 0) + ": " + why + "\n") << command;
        }
    // An odd one passes on to the archive.
    EXPECT_EQ(Quillmere("list /nonexistent/a.pak --rsa-modulus " + odd).exitCode, 3);
}

// An original whose tables are in the clear (as a fan translation of th145
// stores them) repacks in the clear, in its own version; --game must fit it.
TEST(CliHashedNames, TfpkTablesInTheClearRepack)
{
    const std::vector<StoredFile> files = {
        {"data\\script\\a.nut", Bytes{0xFA, 0xFA, 'R', 'I', 'Q', 'S', 1, 2}},
        {"data\\bin\\b.dat", NoiseBytes(300, 5)},
    };
    for (const int version : {0, 1}) {
        SCOPED_TRACE(version);
        TempDir dir;
        TfpkWriter writer(version, true);
        const Bytes original = WriteToMemory(writer, files);
        WriteFile(dir.path() / "original.pak", original);
        const std::string pak = Quote(dir.path() / "original.pak");
        ASSERT_EQ(Quillmere("extract -q " + pak + " -C " + Quote(dir.path() / "files")).exitCode, 0);
        const CliRun repack = Quillmere("create -q " + Quote(dir.path() / "again.pak") + " --like " + pak + " -C " + Quote(dir.path() / "files"));
        EXPECT_EQ(repack.exitCode, 0) << repack.output;
        EXPECT_EQ(ReadFile(dir.path() / "again.pak"), original);

        const std::string fits = version == 0 ? "th135" : "th145", other = version == 0 ? "th155" : "th135";
        const CliRun withGame = Quillmere("create -q " + Quote(dir.path() / "game.pak") + " --game " + fits + " --like " + pak + " -C " +
                                          Quote(dir.path() / "files"));
        EXPECT_EQ(withGame.exitCode, 0) << withGame.output;
        EXPECT_EQ(ReadFile(dir.path() / "game.pak"), original);
        const CliRun wrongGame = Quillmere("create -q " + Quote(dir.path() / "wrong.pak") + " --game " + other + " --like " + pak + " -C " +
                                           Quote(dir.path() / "files"));
        EXPECT_EQ(wrongGame.exitCode, 2) << wrongGame.output;
        EXPECT_FALSE(fs::exists(dir.path() / "wrong.pak"));
    }
}


// An entry of a hand-made archive: the hash it stores and its bytes.
struct HashedFile {
    std::uint32_t hash;
    Bytes data;
};

std::string Hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A th175 archive of these entries, whatever their hashes.
Bytes CgaOf(const std::vector<HashedFile>& files)
{
    Bytes out;
    std::vector<CgaRecord> records;
    for (const HashedFile& file : files) {
        Bytes stored = file.data;
        MinStdXor(stored.data(), stored.size(), stored.size(), out.size());
        records.push_back({file.hash, out.size(), stored.size()});
        out.insert(out.end(), stored.begin(), stored.end());
    }
    const Bytes tail = CgaTail(out.size(), records);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A TFPK archive of these entries and stored folders (version 0: signed
// with th135's key; version 1: its tables in the clear), whatever their hashes.
Bytes TfpkOf(int version, const std::vector<std::pair<std::uint32_t, std::vector<std::string>>>& folders, const std::vector<HashedFile>& files)
{
    TfpkTables tables;
    tables.version = version;
    tables.inTheClear = version != 0;
    for (const auto& [hash, names] : folders) {
        tables.folders.push_back({hash, static_cast<std::uint32_t>(names.size())});
        for (const std::string& name : names) {
            tables.nameList.insert(tables.nameList.end(), name.begin(), name.end());
            tables.nameList.push_back(0);
        }
    }
    Bytes data;
    for (const HashedFile& file : files) {
        TfpkTables::File record;
        record.hash = file.hash;
        record.size = static_cast<std::uint32_t>(file.data.size());
        record.offset = static_cast<std::uint32_t>(data.size());
        record.key = TfpkKeyOf(file.hash);
        tables.files.push_back(record);
        Bytes stored = file.data;
        std::array<std::uint8_t, 4> aux = {record.key[0], record.key[1], record.key[2], record.key[3]};
        TfpkXor(version, record.key, stored.data(), stored.size(), 0, aux, true);
        data.insert(data.end(), stored.begin(), stored.end());
    }
    Bytes out = TfpkHead(tables, TfpkWriter::Th135Modulus(), TfpkWriter::Th135PrivateExponent());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// What an archive stores to know each entry by, in order: its hash, and for
// TFPK version 0 the folder hash and name stored for it.
std::vector<std::string> StoredIdentities(const fs::path& archive)
{
    std::vector<std::string> ids;
    CurrentArchive current;
    if (!OpenArchiveFile(current, {}, archive.string().c_str())) return {"cannot open " + archive.string()};
    const std::string format = current.formatName();
    if (format == "CGA") {
        for (const auto& record : static_cast<PBGArchiveTemplate<YuumaArchive_Base>&>(*current.get()).Records())
            ids.push_back(Hex(record.hash));
    } else if (format == "TFPK") {
        for (const auto& record : static_cast<PBGArchiveTemplate<KokoroArchive_Base>&>(*current.get()).Records())
            ids.push_back(Hex(record.hash) + (record.hasStoredName ? " " + Hex(record.storedFolder) + "\\" + record.storedName : ""));
    }
    return ids;
}

// A repack keeps each of the original's entries under the hash the original
// stores for it, whatever name a list gave it: the zero-extended hash of a
// non-ASCII name, two names of one code page 932 form, entries that share a
// hash (the second extracted as NAME-1). Only new files are hashed from their names.
TEST(CliHashedNames, ARepackKeepsTheOriginalsHashes)
{
    const std::string toho = "\xE6\x9D\xB1\xE6\x96\xB9", tohoCp932 = "\x93\x8C\x95\xFB";
    const std::string waveDash = "data/\xE3\x80\x9C.txt", fullwidthTilde = "data/\xEF\xBD\x9E.txt";
    const std::uint32_t textFolder = KokoroArchive_Base::NameHashV0("data/text/");
    struct Case {
        const char* what;
        std::string original;  // a fixture, or empty for archive
        Bytes archive;
        std::string list;      // a fixture, or the text of one
        bool listIsFixture;
    };
    const std::vector<Case> cases = {
        {"th175 with its list", "th175.cga", {}, "th175.names.txt", true},
        {"th175 without a list", "th175.cga", {}, "", false},
        {"th135 with its folders", "th135_v0.pak", {}, "tfpk_v0.dirs.txt", true},
        {"th135 without a list", "th135_v0.pak", {}, "", false},
        {"CGA, a zero-extended hash", "",
         CgaOf({{YuumaArchive_Base::NameHash("data/" + toho + ".txt", false), NoiseBytes(40, 1)},
                {YuumaArchive_Base::NameHash("data/b.txt"), NoiseBytes(30, 2)}}),
         "data/" + toho + ".txt\ndata/b.txt\n", false},
        {"CGA, two names of one code page 932 form", "",
         CgaOf({{YuumaArchive_Base::NameHash(waveDash), NoiseBytes(20, 3)}, {YuumaArchive_Base::NameHash(fullwidthTilde), NoiseBytes(21, 4)}}),
         waveDash + "\n" + fullwidthTilde + "\n", false},
        {"CGA, entries that share a hash", "",
         CgaOf({{YuumaArchive_Base::NameHash("data/a.txt"), NoiseBytes(10, 5)}, {YuumaArchive_Base::NameHash("data/a.txt"), NoiseBytes(11, 6)}}),
         "data/a.txt\n", false},
        {"TFPK 0, a zero-extended hash under its stored folder", "",
         TfpkOf(0, {{textFolder, {tohoCp932 + ".txt", "b.txt"}}},
                {{KokoroArchive_Base::NameHashV0(tohoCp932 + ".txt", false, textFolder), NoiseBytes(40, 7)},
                 {KokoroArchive_Base::NameHashV0("b.txt", true, textFolder), NoiseBytes(30, 8)}}),
         "data/text/\n", false},
        {"TFPK 1, a zero-extended hash", "",
         TfpkOf(1, {}, {{KokoroArchive_Base::NameHashV1("data/" + tohoCp932 + ".txt", false), NoiseBytes(40, 9)}}),
         "data/" + toho + ".txt\n", false},
        {"TFPK 1, entries that share a hash", "",
         TfpkOf(1, {}, {{KokoroArchive_Base::NameHashV1("data/a.txt"), NoiseBytes(10, 10)}, {KokoroArchive_Base::NameHashV1("data/a.txt"), NoiseBytes(12, 11)}}),
         "data/a.txt\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string extension = c.original.empty() ? (c.archive[0] == 'T' ? ".pak" : ".cga") : c.original.substr(c.original.rfind('.'));
        fs::path original = dir.path() / ("original" + extension);
        if (c.original.empty()) WriteFile(original, c.archive);
        else original = Family2(c.original);
        std::string names;
        if (c.listIsFixture) {
            names = " --names " + Quote(Family2(c.list));
        } else if (!c.list.empty()) {
            WriteFile(dir.path() / "names.txt", Bytes(c.list.begin(), c.list.end()));
            names = " --names " + Quote(dir.path() / "names.txt");
        }
        const CliRun extract = Quillmere("extract -q " + Quote(original) + names + " -C " + Quote(dir.path() / "files"));
        ASSERT_EQ(extract.exitCode, 0) << extract.output;
        const CliRun repack = Quillmere("create -q " + Quote(dir.path() / ("again" + extension)) + " --like " + Quote(original) + names +
                                        " -C " + Quote(dir.path() / "files"));
        ASSERT_EQ(repack.exitCode, 0) << repack.output;
        const std::vector<std::string> kept = StoredIdentities(original);
        EXPECT_FALSE(kept.empty());
        EXPECT_EQ(StoredIdentities(dir.path() / ("again" + extension)), kept);
        if (c.original == "th175.cga") {
            EXPECT_EQ(ReadFile(dir.path() / "again.cga"), ReadFile(original));
        }
    }
}

// Two entries of one name hash are refused before anything is written,
// naming both (the game would read one): a new file beside an original's
// entry, or two new files, whatever their names look like.
TEST(CliHashedNames, TwoEntriesOfOneHashAreRefused)
{
    TempDir dir;
    const std::string th175 = Quote(Family2("th175.cga")), th135 = Quote(Family2("th135_v0.pak"));
    ASSERT_EQ(Quillmere("extract -q " + th175 + " -C " + Quote(dir.path() / "cga")).exitCode, 0);
    ASSERT_EQ(Quillmere("extract -q " + th135 + " -C " + Quote(dir.path() / "tfpk")).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir.path() / "cga/unknown/CD3C0B00"));
    ASSERT_EQ(YuumaArchive_Base::NameHash("data/bin/blob.bin"), 0xCD3C0B00u);
    ASSERT_TRUE(fs::exists(dir.path() / "tfpk/unknown/1443D046/Blob.BIN"));
    const auto put = [&](const std::string& file) {
        fs::create_directories((dir.path() / file).parent_path());
        WriteFile(dir.path() / file, NoiseBytes(16, 1));
    };
    put("cga/data/bin/blob.bin");
    put("tfpk/data/bin/Blob.BIN");
    put("new/unknown/CD3C0B00");
    put("new/data/bin/blob.bin");
    put("new/data/bin/Blob.BIN");
    put("dead/unknown/DEADBEEF");
    put("dead/unknown/DEADBEEF.txt");
    struct Case {
        std::string arguments, first, second, hash;
    };
    const std::vector<Case> cases = {
        {"--like " + th175 + " -C " + Quote(dir.path() / "cga") + " data/bin/blob.bin", "unknown/CD3C0B00", "data/bin/blob.bin", "CD3C0B00"},
        {"--game th175 -C " + Quote(dir.path() / "new") + " unknown data/bin/blob.bin", "unknown/CD3C0B00", "data/bin/blob.bin", "CD3C0B00"},
        {"--game th175 -C " + Quote(dir.path() / "dead"), "unknown/DEADBEEF", "unknown/DEADBEEF.txt", "DEADBEEF"},
        {"--game th135 -C " + Quote(dir.path() / "new") + " data", "data/bin/Blob.BIN", "data/bin/blob.bin",
         Hex(KokoroArchive_Base::NameHashV0("blob.bin", true, KokoroArchive_Base::NameHashV0("data/bin/")))},
        {"--like " + th135 + " -C " + Quote(dir.path() / "tfpk") + " data", "unknown/1443D046/Blob.BIN", "data/bin/Blob.BIN",
         Hex(KokoroArchive_Base::NameHashV0("blob.bin", true, 0x1443D046u))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = Quillmere("create " + Quote(dir.path() / "out.dat") + " " + c.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // Stored names, as the other limits name them.
        std::string first = c.first, second = c.second;
        std::replace(first.begin(), first.end(), '/', '\\');
        std::replace(second.begin(), second.end(), '/', '\\');
        EXPECT_NE(run.output.find(" cannot hold both " + first + " and " + second + ": they have one name hash (" + c.hash +
                                  "), and the game would read only one of them; nothing was written\n"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(dir.path() / "out.dat"));
    }
}

}  // namespace
}  // namespace quillmere
