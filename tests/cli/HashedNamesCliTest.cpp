#include "codec/MinStdXor.h"
#include "tests/cli/CliRun.h"
#include "formats/tfpk/TfpkWriter.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace quillmere
