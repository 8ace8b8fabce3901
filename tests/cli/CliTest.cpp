#include "tests/cli/CliRun.h"
#include "tests/cli/Spawned.h"
#include "tests/support/Bombs.h"
#include "formats/fixed108/Fixed108Writer.h"
#include "formats/mt19937/Mt19937Writer.h"
#include "formats/pbg3/Pbg3Writer.h"
#include "formats/record32/Record32Writer.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/tha1/Tha1Writer.h"
#include "formats/pbg1a/Pbg1aWriter.h"
#include "tests/support/TestSupport.h"

#include "archive/Detection.h"
#include "codec/Lzss.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::vector<StoredFile>& SampleFiles()
{
    static const std::vector<StoredFile> files = {
        {"empty.txt", {}},
        {"one.bin", {0x7F}},
        {"two.bin", {0x00, 0x80}},
        {"script/stage1.txt", TextBytes(12000)},
        {"bgm\\noise.wav", NoiseBytes(3000)},
    };
    return files;
}

TEST(Cli, ExtractReproducesEveryFileOfBothFormats)
{
    for (const auto& [format, bytes] : {std::pair{"PBG3", WritePbg3(SampleFiles())}, std::pair{"PBG4", WritePbg4(SampleFiles())}}) {
        TempDir dir;
        const auto archive = dir.Write("archive.dat", bytes);
        const CliRun run = Quillmere("extract " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
        EXPECT_EQ(run.exitCode, 0) << format << "\n" << run.output;
        EXPECT_EQ(ReadFile(dir.path() / "out/script/stage1.txt"), SampleFiles()[3].data) << format;
        EXPECT_EQ(ReadFile(dir.path() / "out/bgm/noise.wav"), SampleFiles()[4].data) << format;
        EXPECT_EQ(ReadFile(dir.path() / "out/empty.txt"), Bytes{}) << format;
        EXPECT_EQ(ReadFile(dir.path() / "out/one.bin"), SampleFiles()[1].data) << format;
        EXPECT_EQ(ReadFile(dir.path() / "out/two.bin"), SampleFiles()[2].data) << format;
        EXPECT_NE(run.output.find("script/stage1.txt extracting...finished.\n"), std::string::npos) << run.output;

        const CliRun info = Quillmere("info " + Quote(archive));
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_NE(info.output.find(std::string("format: ") + format + "\nentries: 5\n"), std::string::npos) << info.output;
    }
}

TEST(Cli, OpensTheScrambledAndNumberedFormats)
{
    const std::vector<StoredFile> files = {{"a/stage.txt", TextBytes(5000, 3)}, {"b.wav", NoiseBytes(3000, 4)}};
    struct Case {
        const char* format;
        Bytes bytes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // Named as th08 names its archive: nothing else tells the table its noise .wav depends on.
        {"PBGZ", WritePbgz(files), {"a/stage.txt", "b.wav"}},
        {"THA1", WriteTha1(files), {"a/stage.txt", "b.wav"}},
        {"PBG1A", WritePbg1a({files[0].data, files[1].data}), {"DATA0000", "DATA0001"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto archive = dir.Write(std::string(c.format) == "PBGZ" ? "th08.dat" : "archive.dat", c.bytes);
        const CliRun run = Quillmere("extract -q " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
        EXPECT_EQ(run.exitCode, 0) << c.format << "\n" << run.output;
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadFile(dir.path() / "out" / c.names[i]), files[i].data) << c.format;
        const CliRun info = Quillmere("info " + Quote(archive));
        EXPECT_NE(info.output.find(std::string("format: ") + c.format + "\n"), std::string::npos) << info.output;
    }
}

TEST(Cli, ATrialTableNothingRuledOutIsOfferedAndARepackStops)
{
    // The th08 trial's archive, renamed: its JPEG tells th08's table from
    // th09's, nothing tells it from the trial's, whose long entry reads otherwise.
    const std::vector<StoredFile> files = {{"title.jpg", Concat({{0xFF, 0xD8, 0xFF, 0xE0}, TextBytes(3000, 4)})},
                                           {"large.dat", NoiseBytes(0x6000, 5)}};
    TempDir dir;
    const std::string archive = Quote(dir.Write("data.dat", WritePbgz(files, PbgzKeys::Th08Trial)));
    const std::string warning =
        "quillmere: warning: keys: Touhou Eiyashou table, verified on 1 entry; nothing ruled out the th08 trial table, which reads 1 "
        "entry otherwise\n";
    // The entry the trial's table reads otherwise is in doubt: never a silent success.
    const std::string give = "quillmere: give --pbgz-table eiyashou or --pbgz-table th08tr to choose the table\n";
    const std::string doubt = "1 depends on the key table, which is not certain: --pbgz-table eiyashou or --pbgz-table th08tr settles it\n";
    const CliRun extract = Quillmere("extract -q " + archive + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(extract.exitCode, 4);
    EXPECT_EQ(extract.output, warning + give + "quillmere: 1 entry " + doubt.substr(2));
    const CliRun test = Quillmere("test " + archive);
    EXPECT_EQ(test.exitCode, 4);
    EXPECT_EQ(test.output, warning + give + "2 entries tested, none failed; " + doubt);
    const CliRun right = Quillmere("extract -q --pbgz-table th08tr " + archive + " -C " + Quote(dir.path() / "right"));
    EXPECT_EQ(right.output, "");
    EXPECT_EQ(ReadFile(dir.path() / "right/large.dat"), files[1].data);

    const CliRun repack = Quillmere("create -q " + Quote(dir.path() / "again.dat") + " --like " + archive + " -C " + Quote(dir.path() / "right"));
    EXPECT_EQ(repack.exitCode, 1);
    EXPECT_NE(repack.output.find("give --pbgz-table eiyashou or --pbgz-table th08tr, or --game, to choose the table\n"), std::string::npos)
        << repack.output;
    EXPECT_FALSE(fs::exists(dir.path() / "again.dat"));
    EXPECT_EQ(Quillmere("create -q " + Quote(dir.path() / "again.dat") + " --like " + archive + " --game th08tr -C " +
                        Quote(dir.path() / "right")).exitCode, 0);
}

TEST(Cli, PbgzTableOptionAnswersTheEiyashouQuestionWhereContentCannot)
{
    // A hiss in the .wav row, whose keys differ between the tables: no sample tells them apart.
    Bytes hiss = WaveBytes(0x3000);
    const Bytes noise = NoiseBytes(0x3000 - 44, 5);
    std::copy(noise.begin(), noise.end(), hiss.begin() + 44);
    const std::vector<StoredFile> files = {{"voice.wav", hiss}};
    TempDir dir;
    const auto archive = dir.Write("alternative.dat", WritePbgz(files, PbgzKeys::Alternative));
    const CliRun right = Quillmere("extract -q --pbgz-table alternative " + Quote(archive) + " -C " + Quote(dir.path() / "right"));
    EXPECT_EQ(right.exitCode, 0) << right.output;
    EXPECT_EQ(right.output, "");
    EXPECT_EQ(ReadFile(dir.path() / "right/voice.wav"), files[0].data);

    // By default the Touhou Eiyashou table stays, and the command says it could
    // not decide, and that the file it wrote depends on that choice: never a silent success.
    const CliRun wrong = Quillmere("extract -q " + Quote(archive) + " -C " + Quote(dir.path() / "wrong"));
    EXPECT_EQ(wrong.exitCode, 4) << wrong.output;
    EXPECT_EQ(wrong.output,
              "quillmere: warning: keys: Touhou Eiyashou table, undecided: no entry's content tells the tables apart\n"
              "quillmere: give --pbgz-table eiyashou or --pbgz-table alternative or --pbgz-table th08tr to choose the table\n"
              "quillmere: 1 entry depends on the key table, which is undecided: --pbgz-table eiyashou or --pbgz-table "
              "alternative or --pbgz-table th08tr settles it\n");
    EXPECT_NE(ReadFile(dir.path() / "wrong/voice.wav"), files[0].data);
    EXPECT_EQ(Quillmere("extract --pbgz-table auto -q " + Quote(archive) + " -C " + Quote(dir.path() / "auto")).output, wrong.output);

    EXPECT_EQ(Quillmere("extract --pbgz-table other " + Quote(archive)).exitCode, 2);
}

// Differences between the files extracted under dir and a known-answer case's manifest.
std::string CompareFolderWithManifest(const fs::path& dir, const std::string& caseName)
{
    std::ifstream in(FamilyFixturePath("manifest.json"));
    const auto manifest = nlohmann::json::parse(in);
    std::string problems;
    for (const auto& [name, want] : manifest.at(caseName).at("entries").items()) {
        const fs::path file = dir / fs::u8path(name);
        if (!fs::exists(file)) {
            problems += name + " missing\n";
            continue;
        }
        if (Sha256Hex(ReadFile(file)) != want.at("sha256").get<std::string>()) problems += name + " differs\n";
    }
    return problems;
}

TEST(Cli, EveryArchiveOfTheFamilyExtractsWithNoTableGiven)
{
    // The undecidable one too: its e01.msg is text where only one table leaves text.
    for (const char* name : {"tha1-th12", "tha1-th13", "tha1-th14", "record-th01", "pbgz-auto-th08", "pbgz-auto-th09",
                             "pbgz-undecidable-th09"}) {
        TempDir dir;
        const CliRun run = Quillmere("extract -q " + Quote(FamilyFixturePath(std::string(name) + ".dat")) + " -C " + Quote(dir.path()));
        EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.output;
        EXPECT_EQ(run.output, "") << name;
        EXPECT_EQ(CompareFolderWithManifest(dir.path(), name), "") << name;
    }
    // Naming the right table changes nothing.
    TempDir dir;
    const std::string undecidable = Quote(FamilyFixturePath("pbgz-undecidable-th09.dat"));
    const CliRun run = Quillmere("extract -q --pbgz-table alternative " + undecidable + " -C " + Quote(dir.path()));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(CompareFolderWithManifest(dir.path(), "pbgz-undecidable-th09"), "");
}

TEST(Cli, InfoAndJsonNameTheKeysAndHowTheyWereChosen)
{
    struct Case {
        std::string archive;
        const char* keys;
    };
    // The line names the games the table serves, and the trials among them where theirs are the full games' tables.
    const Case cases[] = {
        {FamilyFixturePath("tha1-th14.dat"),
         "th14 table (th14, th143, th15, th16, th165, th17, th18, th185, th19, th20; trials of th14, th15, th16, th17, th18, "
         "th19, th20), verified on 5 entries"},
        {FixturePath("tha1.dat"), "th095 table (th095, th10, alcostg, th11; trials of th10, th11), verified on 2 entries"},
        {FamilyFixturePath("pbgz-undecidable-th09.dat"), "alternative table (th09), verified on 1 entry"},
        {FixturePath("pbgz-eiyashou.dat"), "Touhou Eiyashou table (th08, th09tr), verified on 1 entry"},
        {SecondFamilyFixturePath("th08tr.dat"), "th08 trial table (th08tr), verified on 2 entries"},
        {FixturePath("mt-variant-b.dat"), "variant B (MT layer plus stepped XOR) (th105, th123)"},
        {FixturePath("pbg4.dat"), "none"},
    };
    for (const Case& c : cases) {
        const CliRun info = Quillmere("info " + Quote(c.archive));
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_NE(info.output.find(std::string("\nkeys: ") + c.keys + "\n"), std::string::npos) << info.output;
        const CliRun list = Quillmere("list --format json " + Quote(c.archive));
        EXPECT_EQ(nlohmann::json::parse(list.output).at("keys"), c.keys);
    }
    const CliRun chosen = Quillmere("info --pbgz-table alternative " + Quote(FamilyFixturePath("pbgz-auto-th08.dat")));
    EXPECT_NE(chosen.output.find("\nkeys: alternative table (th09), chosen by the user (the content points to the Touhou Eiyashou "
                                 "table)\n"),
              std::string::npos)
        << chosen.output;
}

TEST(Cli, KeysThatDecodeEveryEntryToOtherBytesAreUndecidedEverywhere)
{
    // "aa" and 102 "b", run-length coded a a 0 b b 100: under the th01 key the
    // counts read 100 and 0, so the entry expands to its size with either key.
    Bytes twoWays = {'a', 'a'};
    twoWays.insert(twoWays.end(), 102, 'b');
    TempDir dir;
    const auto archive = dir.Write("th02.dat", WriteRecord32({{"BGM.DAT", twoWays}}, kTh02DataKey));
    const std::string keys = "th02 data key 0x12, undecided: the th01 data key 0x76 also decodes every entry checked, to other bytes";
    const std::string warning = "quillmere: warning: keys: " + keys + "\nquillmere: give --keys th02 or --keys th01 to choose the table\n";

    const CliRun info = Quillmere("info " + Quote(archive));
    EXPECT_NE(info.output.find("\nkeys: th02 data key 0x12 (th02), undecided: the th01 data key 0x76 also decodes every entry "
                               "checked, to other bytes\n"),
              std::string::npos)
        << info.output;
    const std::string doubt = "1 depends on the key table, which is undecided: --keys th02 or --keys th01 settles it\n";
    const CliRun test = Quillmere("test " + Quote(archive));
    EXPECT_EQ(test.output, warning + "1 entry tested, none failed; " + doubt);
    EXPECT_EQ(test.exitCode, 4);
    const CliRun extract = Quillmere("extract -q " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(extract.output, warning + "quillmere: 1 entry " + doubt.substr(2));
    EXPECT_EQ(extract.exitCode, 4);
    const CliRun named = Quillmere("test --keys th02 " + Quote(archive));
    EXPECT_EQ(named.output, "1 entry tested, all sound\n");
    EXPECT_EQ(named.exitCode, 0);

    // A repack takes the original's keys for its new entries: not while they are a guess.
    WriteFile(dir.path() / "out/NEW.TXT", ToBytes("new"));
    const CliRun repack = Quillmere("create " + Quote(dir.path() / "repacked.dat") + " --like " + Quote(archive) + " -C " +
                                    Quote(dir.path() / "out"));
    EXPECT_EQ(repack.exitCode, 1) << repack.output;
    EXPECT_NE(repack.output.find("which must be certain; nothing was written"), std::string::npos) << repack.output;
    EXPECT_FALSE(fs::exists(dir.path() / "repacked.dat"));
}

// Keys that stay undecided or unverified may give wrong bytes for exactly
// the entries the candidate tables treat differently: extract and test say
// how many, name the option that settles it and end with an exit code of
// their own, 4; entries the tables give the same bytes are no reason for it.
TEST(Cli, EntriesThatDependOnUnsettledKeysEndTheRunWithExitCode4)
{
    // Noise in the .msg row, whose limits differ: nothing in it decides. The .txt row is the same in both tables.
    const std::vector<StoredFile> files = {{"e01.msg", NoiseBytes(12000, 1)}, {"readme.txt", TextBytes(3000, 2)}};
    const Bytes bytes = WritePbgz(files, PbgzKeys::Alternative);
    TempDir dir;
    const std::string archive = Quote(dir.Write("data.dat", bytes));
    // The same with readme.txt's stored stream ended at its first bit: that entry fails.
    Bytes cut = bytes;
    {
        MemoryInputStream in(bytes);
        PBGArchiveTemplate<KaguyaArchive_Base> reader;
        ASSERT_TRUE(reader.Open(in, bytes.size()));
        std::uint64_t offset = 0;
        std::uint32_t stored = 0;
        ASSERT_TRUE(reader.GetStoredRangeAt(1, offset, stored));
        std::fill_n(cut.begin() + static_cast<std::ptrdiff_t>(offset), 4, 0);
    }
    const std::string damaged = Quote(dir.Write("damaged.dat", cut));
    const std::string warning =
        "quillmere: warning: keys: Touhou Eiyashou table, undecided: no entry's content tells the tables apart\n"
        "quillmere: give --pbgz-table eiyashou or --pbgz-table alternative or --pbgz-table th08tr to choose the table\n";
    const std::string doubt =
        "1 depends on the key table, which is undecided: --pbgz-table eiyashou or --pbgz-table alternative or --pbgz-table th08tr "
        "settles it\n";
    struct Case {
        std::string arguments;
        int exitCode;
        std::string output;
    };
    const std::string out = " -C " + Quote(dir.path() / "out");
    const Case cases[] = {
        {"extract -q " + archive + out, 4, warning + "quillmere: 1 entry " + doubt.substr(2)},
        {"test " + archive, 4, warning + "2 entries tested, none failed; " + doubt},
        // A failed entry weighs more: exit code 1, the entries in doubt still said.
        {"extract -q " + damaged + out, 1, warning + "readme.txt extracting...failed to decrypt.\nquillmere: 1 entry " + doubt.substr(2)},
        {"test " + damaged, 1, warning + "readme.txt: failed to decrypt.\n2 entries tested, 1 failed; " + doubt},
        // Only entries whose bytes are the same under either table: nothing depends on the choice.
        {"extract -q " + archive + " 'readme.txt'" + out, 0, warning},
        {"test " + archive + " '*.txt'", 0, warning + "1 entry tested, all sound\n"},
        // The user's choice settles it.
        {"extract -q --pbgz-table alternative " + archive + out, 0, ""},
        {"extract -q --keys alternative " + archive + out, 0, ""},
        {"test --pbgz-table eiyashou " + archive, 0, "2 entries tested, all sound\n"},
        {"extract -q --keys alternative --pbgz-table alternative " + archive + out, 0, ""},
        {"extract -q --keys alternative --pbgz-table eiyashou " + archive + out, 2,
         "quillmere: --keys alternative and --pbgz-table eiyashou name different tables; give one of them\n"},
        {"extract -q --keys th13 --pbgz-table alternative " + archive + out, 2,
         "quillmere: --keys th13 names no key table of PBGZ archives (eiyashou, alternative, th08tr)\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = Quillmere(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_EQ(run.output, c.output) << c.arguments;
    }
    EXPECT_EQ(ReadFile(dir.path() / "out/e01.msg"), files[0].data);

    // Named as the game names it, the archive needs no option; since nothing
    // in it confirmed the table (a renamed file would get the wrong one), the
    // run still says how the table was chosen.
    const std::string th09 = Quote(dir.Write("th09.dat", bytes));
    const CliRun run = Quillmere("extract -q " + th09 + " -C " + Quote(dir.path() / "th09"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              "quillmere: warning: keys: alternative table, decided by the archive's file name (th09*.dat): no entry's "
              "content tells the tables apart\n"
              "quillmere: give --pbgz-table eiyashou or --pbgz-table alternative to choose the table\n");
    EXPECT_EQ(ReadFile(dir.path() / "th09/e01.msg"), files[0].data);
    EXPECT_NE(Quillmere("info " + th09).output.find("\nkeys: alternative table (th09), decided by the archive's file name (th09*.dat): "
                                                     "no entry's content tells the tables apart\n"),
              std::string::npos);

    // THA1 with nothing compressed to check a table on: every stored entry the tables descramble depends on it.
    const std::string tha1 = Quote(dir.Write("tha1.dat", WriteTha1({{"a.bin", NoiseBytes(3000, 3)}, {"tiny.bin", NoiseBytes(5, 4)}})));
    const CliRun unverified = Quillmere("test " + tha1);
    EXPECT_EQ(unverified.exitCode, 4) << unverified.output;
    EXPECT_EQ(unverified.output,
              "quillmere: warning: keys: th095 table, unverified: no compressed entry it can be checked on\n"
              "2 entries tested, none failed; 1 depends on the key table, which is unverified: --keys th095 or --keys th12 "
              "or --keys th13 or --keys th14 settles it\n");
    EXPECT_EQ(Quillmere("test " + tha1 + " tiny.bin").exitCode, 0);
    // A repack of it is refused, naming what chooses the table.
    const CliRun repack = Quillmere("create -q " + Quote(dir.path() / "re.dat") + " --like " + tha1 + " -C " + Quote(dir.path()));
    EXPECT_EQ(repack.exitCode, 1);
    EXPECT_NE(repack.output.find("quillmere: give --keys th095 or --keys th12 or --keys th13 or --keys th14, or --game, to "
                                 "choose the table\nquillmere: a repack writes with the original's keys"),
              std::string::npos)
        << repack.output;
}

// The th14 known-answer archive with a block of zeros in the stored data of one entry.
std::string DamagedTha1(const TempDir& dir, const std::string& entry = "file02_7.anm")
{
    const std::string path = FamilyFixturePath("tha1-th14.dat");
    Bytes bytes = ReadFile(path);
    PBGArchiveTemplate<KanakoArchive_Base> reader;
    if (!reader.Open(path.c_str())) return "";
    for (std::size_t i = 0; i < reader.GetEntryCount(); ++i) {
        std::uint64_t offset = 0;
        std::uint32_t stored = 0;
        if (reader.GetEntryNameAt(i) == entry && reader.GetStoredRangeAt(i, offset, stored))
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1000), 256, 0);
    }
    return dir.Write("damaged-" + entry + ".dat", bytes);
}

TEST(Cli, TestDecodesEverythingWritesNothingAndNamesEachFailure)
{
    TempDir dir;
    const CliRun sound = Quillmere("test " + Quote(FamilyFixturePath("tha1-th14.dat")));
    EXPECT_EQ(sound.exitCode, 0) << sound.output;
    EXPECT_EQ(sound.output, "11 entries tested, all sound\n");

    const std::string damaged = DamagedTha1(dir);
    const CliRun run = Quillmere("test " + Quote(damaged));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "file02_7.anm: failed to decrypt.\n11 entries tested, 1 failed\n");
    EXPECT_EQ(Quillmere("test " + Quote(damaged) + " '*.txt'").output, "2 entries tested, all sound\n");
    EXPECT_EQ(Quillmere("test " + Quote(damaged) + " 'nothing*'").exitCode, 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // only the archive

    // Extraction reports the same entry, writes the others and ends with 1.
    const CliRun extract = Quillmere("extract -q " + Quote(damaged) + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_EQ(extract.output, "file02_7.anm extracting...failed to decrypt.\n");
    EXPECT_EQ(CompareFolderWithManifest(dir.path() / "out", "tha1-th14"), "file02_7.anm missing\n");  // a failed entry leaves no file

    // The one entry that tells the th13 and th14 tables apart is the damaged one: the keys are undecided and said to be.
    const CliRun undecided = Quillmere("test " + Quote(DamagedTha1(dir, "file04_7.anm")));
    EXPECT_EQ(undecided.exitCode, 1);
    EXPECT_EQ(undecided.output,
              "quillmere: warning: keys: th13 table, undecided: the th13 and th14 tables differ only on entries that cannot "
              "be checked\nquillmere: give --keys th13 or --keys th14 to choose the table\n"
              "file04_7.anm: failed to decrypt.\n11 entries tested, 1 failed\n");
    EXPECT_EQ(Quillmere("test --keys th14 " + Quote(DamagedTha1(dir, "file04_7.anm"))).output,
              "file04_7.anm: failed to decrypt.\n11 entries tested, 1 failed\n");
}

// A reader's failure reaches the terminal as the reason alone: the window's
// advice to restart means nothing there. Printed from the run's report, on
// one thread and on several alike.
TEST(Cli, AReadersFailureIsPrintedWithoutTheWindowsAdvice)
{
    TempDir dir;
    Bytes bytes = WritePbg4({{"a.txt", TextBytes(20000, 1)}, {"b.txt", TextBytes(20000, 2)}});
    std::fill_n(bytes.begin() + 16 + 1000, 400, 0xFF);  // inside a.txt's stored bytes, the first after the header
    const std::string archive = Quote(dir.Write("damaged.dat", bytes));
    const std::string out = " -C " + Quote(dir.path() / "out");
    struct Case {
        std::string command;
        std::string output;
    } cases[] = {
        {"extract -j 1 " + archive + out, "a.txt extracting...unexpected error occurred.\nb.txt extracting...finished.\n"},
        {"extract -j 2 " + archive + out, "a.txt extracting...unexpected error occurred.\nb.txt extracting...finished.\n"},
        {"extract -q " + archive + out, "a.txt extracting...unexpected error occurred.\n"},
        {"test -j 1 " + archive, "a.txt: unexpected error occurred.\n2 entries tested, 1 failed\n"},
        {"test -j 2 " + archive, "a.txt: unexpected error occurred.\n2 entries tested, 1 failed\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = Quillmere(c.command + " 2>&1");
        EXPECT_EQ(run.exitCode, 1) << c.command;
        // On two threads entries are told in the order they end.
        const auto lines = [](const std::string& text) {
            std::multiset<std::string> all;
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) all.insert(line);
            return all;
        };
        EXPECT_EQ(lines(run.output), lines(c.output)) << c.command << ":\n" << run.output;
    }
}

TEST(Cli, NamesLeadingOutsideTheFolderAreRefusedAndTheRunGoesOn)
{
    TempDir dir;
    const auto archive = dir.Write("evil.dat", WritePbg4({{"..\\escape.txt", ToBytes("x")},
                                                         {"/etc/absolute.txt", ToBytes("x")},
                                                         {"c:drive.txt", ToBytes("x")},
                                                         {"ok/inside.txt", ToBytes("fine")}}));
    const CliRun run = Quillmere("extract -q -j 1 " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "failed to create ..\\escape.txt: would leave the destination folder\n"
                          "failed to create /etc/absolute.txt: would leave the destination folder\n"
                          "failed to create c:drive.txt: would leave the destination folder\n");
    EXPECT_EQ(ReadFile(dir.path() / "out/ok/inside.txt"), ToBytes("fine"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.txt"));
}

TEST(Cli, ControlBytesInNamesReachTheTerminalEscaped)
{
    TempDir dir;
    const auto archive = dir.Write("odd.dat", WritePbg4({{"red\x1B[31m.txt", ToBytes("x")}, {"tab\there.txt", ToBytes("y")}}));
    const CliRun list = Quillmere("list --format tsv " + Quote(archive));
    EXPECT_NE(list.output.find("red\\x1B[31m.txt\t"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("tab\\x09here.txt\t"), std::string::npos) << list.output;
    EXPECT_EQ(list.output.find('\x1B'), std::string::npos);
    const CliRun extract = Quillmere("extract -j 1 " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(extract.exitCode, 0);
    EXPECT_EQ(extract.output, "red\\x1B[31m.txt extracting...finished.\ntab\\x09here.txt extracting...finished.\n");
    EXPECT_EQ(ReadFile(dir.path() / "out" / "red\x1B[31m.txt"), ToBytes("x")) << "the file keeps its stored name";
}

TEST(Cli, ExitCodesForUnopenableArchivesAndBadUsage)
{
    TempDir dir;
    const CliRun missing = Quillmere("list " + Quote(dir.path() / "missing.dat"));
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.output.rfind("failed to open archive.", 0), 0u) << missing.output;

    const CliRun foreign = Quillmere("info " + Quote(dir.Write("foreign.dat", ToBytes("hello world, not an archive"))));
    EXPECT_EQ(foreign.exitCode, 3);
    EXPECT_NE(foreign.output.find("not a supported archive"), std::string::npos);

    EXPECT_EQ(Quillmere("frobnicate").exitCode, 2);
    EXPECT_EQ(Quillmere("list").exitCode, 2);

    const std::string archive = Quote(FixturePath("pbg4.dat"));
    for (const char* threads : {"-1", "x", "2.5", "''"}) {
        for (const char* command : {"extract", "test"}) {
            const CliRun run = Quillmere(std::string(command) + " -j " + threads + " " + archive + " -C " + Quote(dir.path() / "j"));
            EXPECT_EQ(run.exitCode, 2) << command << " -j " << threads;
            EXPECT_NE(run.output.find("is no number of threads"), std::string::npos) << run.output;
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "j"));
    EXPECT_EQ(Quillmere("test -j 0 " + archive).exitCode, 0);
}


// Every file beneath folder, by its path relative to it with '/' separators.
std::map<std::string, Bytes> FilesBeneath(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) files[fs::relative(item.path(), folder).generic_string()] = ReadFile(item.path());
    return files;
}

// What the library itself extracts from an archive, keyed the way the tool names the files.
std::map<std::string, Bytes> ExpectedFiles(const std::string& archive, std::string& format)
{
    CurrentArchive current;
    std::map<std::string, Bytes> files;
    if (!OpenArchiveFile(current, {}, archive.c_str())) return files;
    format = current.formatName();
    for (const ExtractedEntry& entry : ExtractAll(*current.get())) {
        std::string name = Cp932ToUtf8(entry.name);
        for (char& c : name)
            if (c == '\\') c = '/';
        files[name] = entry.extraction.bytes;
    }
    return files;
}

TEST(Cli, EverySampleArchiveListsAndExtractsAsTheLibraryReadsIt)
{
    std::vector<fs::path> samples;
    for (const auto& item : fs::directory_iterator(QUILLMERE_SAMPLES))
        if (item.path().extension() == ".dat") samples.push_back(item.path());
    ASSERT_FALSE(samples.empty());
    for (const fs::path& sample : samples) {
        SCOPED_TRACE(sample.filename().string());
        std::string format;
        const auto expected = ExpectedFiles(sample.string(), format);
        ASSERT_FALSE(expected.empty());

        TempDir dir;
        const CliRun extract = Quillmere("extract -q " + Quote(sample) + " -C " + Quote(dir.path()));
        EXPECT_EQ(extract.exitCode, 0) << extract.output;
        EXPECT_EQ(extract.output, "");
        EXPECT_EQ(FilesBeneath(dir.path()), expected);

        const CliRun list = Quillmere("list --format json " + Quote(sample) + " 2>/dev/null");
        ASSERT_EQ(list.exitCode, 0);
        const auto json = nlohmann::json::parse(list.output);
        EXPECT_EQ(json.at("format"), format);
        ASSERT_EQ(json.at("entries").size(), expected.size());
        for (const auto& entry : json.at("entries")) {
            std::string name = entry.at("name");
            for (char& c : name)
                if (c == '\\') c = '/';
            ASSERT_TRUE(expected.count(name)) << name;
            EXPECT_EQ(entry.at("size").get<std::size_t>(), expected.at(name).size()) << name;
            EXPECT_EQ(entry.at("path").get<std::string>() + entry.at("file").get<std::string>(), entry.at("name"));
        }

        const CliRun info = Quillmere("info " + Quote(sample));
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(info.output.rfind("format: " + format + "\nentries: " + std::to_string(expected.size()) + "\n", 0), 0u)
            << info.output;
    }
}

// Progress lines in sorted order: what a run said, whatever the order its entries ended in.
std::vector<std::string> SortedLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(Cli, SeveralThreadsWriteWhatOneWritesAndSayItLineByLine)
{
    std::vector<std::string> archives;
    for (const fs::path& folder : {fs::path(QUILLMERE_SAMPLES), fs::path(FixturePath("")), fs::path(FamilyFixturePath("")),
                                   fs::path(SecondFamilyFixturePath(""))})
        for (const auto& item : fs::directory_iterator(folder))
            if (item.path().extension() == ".dat") archives.push_back(item.path().string());
    TempDir dir;
    // A failing entry among good ones; a name stored twice (the later one
    // wins) and a file where a later entry needs a folder.
    archives.push_back(DamagedTha1(dir));
    archives.push_back(dir.Write("collide.dat", WritePbg4({{"top.txt", ToBytes("first")},
                                                           {"a", ToBytes("a file")},
                                                           {"script/stage1.txt", TextBytes(30000)},
                                                           {"top.txt", ToBytes("second")},
                                                           {"a/b.txt", ToBytes("no folder")}})));
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        const fs::path one = dir.path() / "one", many = dir.path() / "many";
        const CliRun sequential = Quillmere("extract -j 1 " + Quote(archive) + " -C " + Quote(one));
        const CliRun parallel = Quillmere("extract -j 3 " + Quote(archive) + " -C " + Quote(many));
        EXPECT_EQ(parallel.exitCode, sequential.exitCode);
        EXPECT_EQ(FilesBeneath(many), FilesBeneath(one));
        EXPECT_EQ(SortedLines(parallel.output), SortedLines(sequential.output)) << parallel.output;
        fs::remove_all(one);
        fs::remove_all(many);

        const CliRun tested = Quillmere("test -j 3 " + Quote(archive)), testedOnOne = Quillmere("test -j 1 " + Quote(archive));
        EXPECT_EQ(tested.exitCode, testedOnOne.exitCode);
        EXPECT_EQ(SortedLines(tested.output), SortedLines(testedOnOne.output));
    }
    EXPECT_EQ(Quillmere("extract -q -j 3 " + Quote(archives.back()) + " -C " + Quote(dir.path() / "c")).exitCode, 1);
    EXPECT_EQ(ReadFile(dir.path() / "c/top.txt"), ToBytes("second"));
    EXPECT_EQ(ReadFile(dir.path() / "c/a"), ToBytes("a file"));
}

#if !defined(_WIN32)
// A process allowed few open files takes fewer threads rather than failing entries.
TEST(Cli, ThreadsAreLimitedByTheFilesTheProcessMayOpen)
{
    TempDir dir;
    std::vector<StoredFile> files;
    for (int i = 0; i < 200; ++i) files.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", TextBytes(3000, static_cast<std::uint32_t>(i))});
    const std::string archive = dir.Write("many.dat", WritePbg4(files));
    const CliRun run = RunCommand("sh -c \"ulimit -n 32; exec '" + std::string(QUILLMERE_CLI) + "' extract -q -j 64 " + Quote(archive) +
                                  " -C " + Quote(dir.path() / "out") + "\"");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const StoredFile& file : files) EXPECT_EQ(ReadFile(dir.path() / "out" / file.name), file.data) << file.name;
}
#endif

TEST(Cli, ListColumnsSortingAndFormats)
{
    TempDir dir;
    const auto archive = dir.Write("list.dat", WritePbg4({{"b/ten.wav", TextBytes(10)},
                                                         {"nine.txt", TextBytes(9)},
                                                         {"a/\x93\x8c.txt", {}},
                                                         {"c/Hundred.ecl", TextBytes(100)}}));
    const CliRun tsv = Quillmere("list --format tsv --sort size " + Quote(archive));
    EXPECT_EQ(tsv.exitCode, 0);
    const std::string header = "Name\tPath\tType\tSize\tComp. Ratio\n";
    ASSERT_EQ(tsv.output.rfind(header, 0), 0u) << tsv.output;
    EXPECT_NE(tsv.output.find("\xE6\x9D\xB1.txt\ta/\tText Document\t0\t-1\nnine.txt\t\tText Document\t9\t"),
              std::string::npos)
        << tsv.output;

    // Not a terminal: tab-separated unless asked otherwise. Descending is a second click;
    // raw names compare by their code page 932 bytes, so 0x93 sorts after every letter.
    const CliRun descending = Quillmere("list --sort name --descending --raw-names " + Quote(archive));
    std::vector<std::string> names;
    std::istringstream lines(descending.output);
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "\x93\x8c.txt", "ten.wav", "nine.txt", "Hundred.ecl"}));

    const CliRun table = Quillmere("list --format table " + Quote(archive));
    std::istringstream rows(table.output);
    std::string first, second;
    std::getline(rows, first);
    std::getline(rows, second);
    EXPECT_EQ(first.rfind("Name         Path  Type           Size  Comp. Ratio", 0), 0u) << table.output;
    EXPECT_EQ(second.size(), first.size());  // numbers are right-aligned to the header's end
    // For people the ratio is a percentage, above 100 too, and an empty entry has none (tsv keeps the window's -1).
    std::map<std::string, std::string> ratios;
    std::istringstream all(table.output);
    for (std::string line; std::getline(all, line);) ratios[line.substr(0, line.find(' '))] = line.substr(line.find_last_of(' ') + 1);
    EXPECT_EQ(ratios["ten.wav"].back(), '%') << table.output;
    EXPECT_GT(std::stoi(ratios["nine.txt"]), 100) << table.output;
    EXPECT_EQ(ratios["nine.txt"].back(), '%') << table.output;
    EXPECT_EQ(ratios["\xE6\x9D\xB1.txt"], "-") << table.output;

    EXPECT_EQ(Quillmere("list --sort colour " + Quote(archive)).exitCode, 2);
    EXPECT_EQ(Quillmere("list --format xml " + Quote(archive)).exitCode, 2);
}

TEST(Cli, PatternsChooseEntriesAndAPatternMatchingNothingExtractsNothing)
{
    TempDir dir;
    const auto archive = dir.Write("p.dat", WritePbg3({{"bgm\\a.wav", ToBytes("a")},
                                                      {"bgm/b.wav", ToBytes("b")},
                                                      {"se/c.wav", ToBytes("c")},
                                                      {"\x93\x8c.txt", ToBytes("d")}}));
    const CliRun some = Quillmere("extract " + Quote(archive) + " 'bgm/*' '?.txt' -C " + Quote(dir.path() / "some"));
    EXPECT_EQ(some.exitCode, 0) << some.output;
    std::vector<std::string> written;
    for (const auto& [name, bytes] : FilesBeneath(dir.path() / "some")) written.push_back(name);
    EXPECT_EQ(written, (std::vector<std::string>{"bgm/a.wav", "bgm/b.wav", "\xE6\x9D\xB1.txt"}));

    const CliRun none = Quillmere("extract " + Quote(archive) + " 'bgm/*' 'nothing*' -C " + Quote(dir.path() / "none"));
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.output.find("nothing*"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "none/bgm"));
    // A name pasted as a line shows it, '\' between folders, is told how a pattern writes it.
    const CliRun pasted = Quillmere("test " + Quote(archive) + " 'bgm\\a.wav'");
    EXPECT_EQ(pasted.exitCode, 2);
    EXPECT_NE(pasted.output.find("(write '/' between folders"), std::string::npos) << pasted.output;

    const CliRun raw = Quillmere("extract --raw-names " + Quote(archive) + " '*.txt' -C " + Quote(dir.path() / "raw"));
    EXPECT_EQ(raw.exitCode, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "raw/\x93\x8c.txt"));
    // Patterns reach the matcher as written: a word in brackets is no list of values.
    struct Case {
        const char* patterns;
        int exitCode;
        const char* tested;  // the summary, or what the error names
    };
    const Case cases[] = {
        {"'[b]gm/[ab].wav'", 0, "2 entries tested"},
        {"'[bgm/a.wav,se/c.wav]'", 2, "'[bgm/a.wav,se/c.wav]'"},
        {"'[c]'", 2, "'[c]'"},
        {"'se/c.wav' --bogus", 2, "--bogus"},
        // Letters in their own case, or in either with -i (Windows always ignores case).
#if defined(_WIN32)
        {"'BGM/*.WAV'", 0, "2 entries tested"},
#else
        {"'BGM/*.WAV'", 2, "'BGM/*.WAV'"},
#endif
        {"-i 'BGM/*.WAV'", 0, "2 entries tested"},
        {"--ignore-case '[A-B]GM/?.Wav' 'SE/*'", 0, "3 entries tested"},
    };
    for (const Case& c : cases) {
        const CliRun run = Quillmere("test " + Quote(archive) + " " + c.patterns);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.patterns << run.output;
        EXPECT_NE(run.output.find(c.tested), std::string::npos) << c.patterns << run.output;
    }
}

TEST(Cli, AFailedEntryGivesExitCodeOneAndTheOthersAreWritten)
{
    TempDir dir;
    const auto archive = dir.Write("f.dat", WritePbg4({{"blocked/x.txt", ToBytes("x")}, {"ok.txt", ToBytes("ok")}}));
    WriteFile(dir.path() / "out-blocked", {});
    fs::create_directory(dir.path() / "out");
    fs::create_symlink(dir.path() / "out-blocked", dir.path() / "out/blocked");
    const CliRun run = Quillmere("extract -j 1 " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(run.exitCode, 1);
    // The command line says why, with a space after "failed to create" (the window's log keeps its plain text).
    EXPECT_EQ(run.output, "failed to create blocked/x.txt: a link is in the way\nok.txt extracting...finished.\n");
    EXPECT_EQ(ReadFile(dir.path() / "out/ok.txt"), ToBytes("ok"));
}

// Ctrl+C: the tool's standard error is a pipe nobody reads at first, so the
// run soon blocks in a progress text; the interrupt arrives, the pipe is
// drained, and the entry under way is the last one.
TEST(Cli, InterruptActsAsCancel)
{
    TempDir dir;
    std::vector<StoredFile> files;
    for (int i = 0; i < 5000; ++i) files.push_back({"f" + std::to_string(i) + ".bin", {static_cast<std::uint8_t>(i)}});
    const auto archive = dir.Write("many.dat", WritePbg4(files));
    const fs::path out = dir.path() / "out";

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string outArg = out.string();
    // One thread: it is the one that writes the progress, so a full pipe stops the whole run.
    const char* argv[] = {QUILLMERE_CLI, "extract", archive.c_str(), "-C", outArg.c_str(), "-j", "1", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, QUILLMERE_CLI, &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);

    // Wait (bounded) until the tool is stuck writing its progress into the
    // full pipe, which nothing reads yet, and the number of written files
    // has stopped growing: a pause of a slow or busy machine alone is not
    // taken for that. Linux tells where the process sleeps; elsewhere a pipe
    // within a page of full stands for it.
#if defined(F_GETPIPE_SZ)
    const int capacity = fcntl(pipeFds[0], F_GETPIPE_SZ);
#else
    const int capacity = 0;
#endif
    const auto stuckWriting = [&] {
        std::ifstream wchan("/proc/" + std::to_string(child) + "/wchan");
        std::string where;
        if (wchan >> where && where != "0") return where.find("pipe_write") != std::string::npos;
        int queued = 0;
        return capacity <= 0 || (ioctl(pipeFds[0], FIONREAD, &queued) == 0 && queued >= capacity - 4096);
    };
    std::size_t last = 0;
    for (int stable = 0, round = 0; round < 3000; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::error_code error;
        std::size_t count = 0;
        for (auto it = fs::directory_iterator(out, error); !error && it != fs::directory_iterator(); ++it) ++count;
        stable = count == last && count > 0 ? stable + 1 : 0;
        last = count;
        if (stable >= 3 && stuckWriting()) break;
    }
    kill(child, SIGINT);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    std::size_t written = 0;
    for (auto it = fs::directory_iterator(out); it != fs::directory_iterator(); ++it) ++written;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, files.size());
    EXPECT_LE(written, last + 1);  // at most the entry under way was started after the interrupt
    EXPECT_NE(output.find("f0.bin extracting...finished.\n"), std::string::npos);
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A headerless record-index archive whose entries (BIG.BIN, BIG1.BIN, ...)
// each expand from a run-length code of `triples` three-byte pairs to 257
// bytes each: 1 GiB from 12.5 MB.
Bytes RunLengthBomb(std::size_t triples, std::uint32_t& expanded, std::size_t entries = 1)
{
    Bytes code;
    code.reserve(triples * 3);
    for (std::size_t i = 0; i < triples; ++i) code.insert(code.end(), {0x41, 0x41, 0xFF});
    expanded = static_cast<std::uint32_t>(triples * 257);
    for (auto& b : code) b ^= kTh02DataKey;
    const std::size_t dataStart = (entries + 1) * kRecordSize;
    Bytes archive;
    for (std::size_t i = 0; i < entries; ++i) {
        RecordIndexRecord r;
        r.signature = kRecordRunLength;
        r.name = i == 0 ? "BIG.BIN" : "BIG" + std::to_string(i) + ".BIN";
        r.storedSize = static_cast<std::uint32_t>(code.size());
        r.originalSize = expanded;
        r.dataOffset = static_cast<std::uint32_t>(dataStart + i * code.size());
        const Bytes record = EncodeRecord32(r);
        archive.insert(archive.end(), record.begin(), record.begin() + kRecordSize);
    }
    archive.resize(dataStart, 0);
    for (std::size_t i = 0; i < entries; ++i) archive.insert(archive.end(), code.begin(), code.end());
    return archive;
}

// Where large outputs go: memory when the system offers it.
fs::path FastFolder(const TempDir& dir)
{
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) {
        static int serial = 0;
        const fs::path shm = fs::path("/dev/shm") / ("quillmere-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(shm);
        return shm;
    }
    return dir.path() / "out";
}

TEST(CliHostile, CtrlCEndsLargeEntriesWithinAFewMebibytesAndLeavesNoFile)
{
    // One entry, and two extracted at once by two threads.
    for (const std::size_t entries : {1u, 2u}) {
        SCOPED_TRACE(entries);
        TempDir dir;
        std::uint32_t expanded = 0;
        const std::string archive = dir.Write("bomb.dat", RunLengthBomb(4200000, expanded, entries));  // 1 GiB out each
        const fs::path out = FastFolder(dir);
        Spawned run({"extract", "-j", "2", archive, "-C", out.string()});
        ASSERT_GT(run.pid, 0);
        // Once every entry is under way (its temporary file has grown), Ctrl+C.
        std::size_t started = 0;
        for (int round = 0; round < 3000 && started < entries; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            started = 0;
            for (const std::string& file : TemporaryFiles(out)) {
                std::error_code error;
                if (fs::file_size(file, error) > (8u << 20)) ++started;
            }
        }
        ASSERT_EQ(started, entries);
        run.Signal({SIGINT});
        const int status = run.WaitFor(20);
        const std::string output = run.ReadAll();
        EXPECT_EQ(status, 130);
        EXPECT_EQ(output.find("finished."), std::string::npos) << output;  // no entry ran to its end
        EXPECT_TRUE(fs::is_empty(out)) << "no file, no temporary file";
        fs::remove_all(out);
    }
}

// Ctrl+C inside a large stored entry (th105's MT19937 archives, th075's
// FIXED108, th02's RECORD32) ends its line as a cancelled entry does in the
// compressed formats: its name and " extracting...", nothing about failing or
// finishing, and no file. Each archive's 1 GiB of data is a hole in its file.
TEST(CliHostile, CtrlCInsideALargeStoredEntryEndsItAsCancelled)
{
    constexpr std::uint32_t kSize = 1u << 30;
    Bytes mt = EncodeMtHeader(1, 16);
    Bytes mtIndex = EncodeMtIndex({{6 + 16, kSize, "big.bin"}});
    ApplyMtIndexCipher(mtIndex, MtIndexVariant::MtOnly);
    mt.insert(mt.end(), mtIndex.begin(), mtIndex.end());
    RecordIndexRecord record;
    record.name = "BIG.BIN";
    record.storedSize = record.originalSize = kSize;
    record.dataOffset = 2 * kRecordSize;
    Bytes th02 = EncodeRecord32(record);
    th02.resize(2 * kRecordSize, 0);  // the closing all-zero record
    const std::pair<const char*, Bytes> cases[] = {
        {"big.bin", mt},
        {"big.bin", AssembleFixed108({{"big.bin", kSize, 2 + 108}}, {})},
        {"BIG.BIN", th02},
    };
    for (const auto& [name, head] : cases) {
        SCOPED_TRACE(name + std::string(" after ") + std::to_string(head.size()) + " bytes of header and index");
        TempDir dir;
        const std::string archive = dir.Write("big.dat", head);
        fs::resize_file(archive, head.size() + kSize);
        const fs::path out = FastFolder(dir);
        Spawned run({"extract", "-j", "1", archive, "-C", out.string()});
        ASSERT_GT(run.pid, 0);
        bool started = false;
        for (int round = 0; round < 3000 && !started; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const std::string& file : TemporaryFiles(out)) {
                std::error_code error;
                started = started || fs::file_size(file, error) > (8u << 20);
            }
        }
        ASSERT_TRUE(started);
        run.Signal({SIGINT});
        const int status = run.WaitFor(20);
        const std::string output = run.ReadAll();
        EXPECT_EQ(status, 130);
        EXPECT_NE(output.find(std::string(name) + " extracting...\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("failed to create"), std::string::npos) << output;
        EXPECT_EQ(output.find("finished."), std::string::npos) << output;
        EXPECT_TRUE(fs::is_empty(out)) << "no file, no temporary file";
        fs::remove_all(out);
    }
}

TEST(CliHostile, AnInterruptIgnoredWhenTheToolStartsStaysIgnored)
{
    // As a shell starts a background job: Ctrl+C at the terminal is not for it.
    TempDir dir;
    std::vector<StoredFile> files;
    for (int i = 0; i < 5000; ++i) files.push_back({"f" + std::to_string(i) + ".bin", {static_cast<std::uint8_t>(i)}});
    const std::string archive = dir.Write("many.dat", WritePbg4(files));
    const fs::path out = dir.path() / "out";
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    Spawned run({"extract", "-q", "-j", "2", archive, "-C", out.string()});
    sigaction(SIGINT, &previous, nullptr);
    ASSERT_GT(run.pid, 0);
    // Once files are being written, the run is under way.
    const auto started = [&out] {
        std::error_code error;
        return fs::exists(out, error) && !fs::is_empty(out, error);
    };
    for (int round = 0; round < 5000 && !started(); ++round) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.Signal({SIGINT});
    EXPECT_EQ(run.WaitFor(60), 0);
    std::size_t written = 0;
    for (auto it = fs::directory_iterator(out); it != fs::directory_iterator(); ++it) ++written;
    EXPECT_EQ(written, files.size());
}

TEST(CliHostile, ASecondCtrlCEndsTheRunAtOnceAndRemovesTheTemporaryFile)
{
    // Nobody reads the tool's standard error: it soon blocks writing a
    // progress text, with an entry's temporary file open (on one thread: on
    // several, an entry is told only once its file is in place). The first
    // Ctrl+C cannot take effect while it is blocked; the second ends it there.
#if defined(QUILLMERE_THREAD_SANITIZED)
    GTEST_SKIP() << "the thread sanitizer holds a signal back until the blocked write returns";
#endif
    TempDir dir;
    std::vector<StoredFile> files;
    for (int i = 0; i < 5000; ++i) files.push_back({"f" + std::to_string(i) + ".bin", {static_cast<std::uint8_t>(i)}});
    const std::string archive = dir.Write("many.dat", WritePbg4(files));
    const fs::path out = dir.path() / "out";
    Spawned run({"extract", "-j", "1", archive, "-C", out.string()});
    ASSERT_GT(run.pid, 0);
    // Blocked: the files stop appearing, and one temporary file stays.
    std::size_t last = 0;
    for (int stable = 0, round = 0; stable < 10 && round < 3000; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        std::size_t count = 0;
        for (auto it = fs::directory_iterator(out, error); !error && it != fs::directory_iterator(); ++it) ++count;
        stable = count == last && count > 0 ? stable + 1 : 0;
        last = count;
    }
    ASSERT_EQ(TemporaryFiles(out).size(), 1u);
    kill(run.pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.WaitFor(0.1), -1) << "one Ctrl+C waits for the entry under way";
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.WaitFor(20), 130);
    EXPECT_TRUE(TemporaryFiles(out).empty());
}

TEST(CliHostile, TerminationAndAClosedOutputPipeLeaveNoTemporaryFile)
{
    TempDir dir;
    std::uint32_t expanded = 0;
    // Two entries, so that two threads have a temporary file each.
    const std::string archive = dir.Write("bomb.dat", RunLengthBomb(4200000, expanded, 2));
    for (const int signal : {SIGTERM, SIGPIPE}) {
        const fs::path out = FastFolder(dir);
        Spawned run({"extract", "-j", "2", archive, "-C", out.string()});
        ASSERT_GT(run.pid, 0);
        for (int round = 0; round < 3000 && TemporaryFiles(out).size() < 2; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(TemporaryFiles(out).size(), 2u);
        run.Signal({signal});
        EXPECT_EQ(run.WaitFor(20), 128 + signal);
        EXPECT_TRUE(fs::is_empty(out)) << signal << ": no file, no temporary file";
        fs::remove_all(out);
    }
    // The pipe closed for real: `extract ... 2>&1 | head -1`.
    const fs::path out = dir.path() / "piped";
    const std::vector<StoredFile> files = {{"a.txt", TextBytes(100000, 1)}, {"b.txt", TextBytes(100000, 2)}};
    const std::string small = dir.Write("small.dat", WritePbg4(files));
    Quillmere("extract " + Quote(small) + " -C " + Quote(out) + " 2>&1 | head -c 1 >/dev/null");
    EXPECT_TRUE(TemporaryFiles(out).empty());
    for (const StoredFile& file : files) {
        EXPECT_TRUE(!fs::exists(out / file.name) || ReadFile(out / file.name) == file.data) << "a file in place is whole";
    }
}

TEST(CliHostile, AFileTooLargeToWriteFailsAloneAndLeavesNothingBehind)
{
    // The process may write files of 64 KiB at most: the large entry's write fails half-way, as on a full disk.
    TempDir dir;
    const std::vector<StoredFile> files = {{"big.bin", NoiseBytes(200000, 1)}, {"small.txt", ToBytes("fits")}};
    const std::string archive = dir.Write("a.dat", WritePbg4(files));
    const fs::path out = dir.path() / "out";
    const CliRun run = QuillmereWithFileLimit(64, "extract -q " + Quote(archive) + " -C " + Quote(out));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output, "big.bin extracting...failed to create big.bin: File too large\n");
    EXPECT_FALSE(fs::exists(out / "big.bin"));
    EXPECT_EQ(ReadFile(out / "small.txt"), ToBytes("fits"));
    EXPECT_TRUE(TemporaryFiles(out).empty());
}

TEST(CliHostile, ANamedPipeOrAFolderIsNoArchiveAndAFileIsNoDestination)
{
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const CliRun info = Quillmere("info " + Quote(fifo));  // a blocking open would never return
    EXPECT_EQ(info.exitCode, 3);
    EXPECT_EQ(info.output, "failed to open archive. " + fifo.string() + ": not a regular file\n");

    const std::string archive = dir.Write("a.dat", WritePbg4({{"a.txt", ToBytes("a")}, {"b.txt", ToBytes("b")}}));
    const std::string notAFolder = dir.Write("file", ToBytes("x"));
    const CliRun run = Quillmere("extract " + Quote(archive) + " -C " + Quote(notAFolder));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "quillmere: cannot extract into " + notAFolder + ": not a folder\n");  // one line, nothing tried
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_SANITIZED 1
#endif

TEST(CliHostile, RunningOutOfMemoryOnAnIndexBombIsACleanRefusal)
{
#if defined(QUILLMERE_SANITIZED) || defined(QUILLMERE_THREAD_SANITIZED)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    TempDir dir;
    const std::string bomb = dir.Write("bomb.dat", Pbg4Bomb(16 << 20));  // 10 million entries: 160 MB of records
    const std::string small = dir.Write("small.dat", WritePbg4({{"a.txt", ToBytes("a")}}));
    const std::string limit = "ulimit -v 100000; exec '" + std::string(QUILLMERE_CLI) + "' list --format tsv ";
    FILE* pipe = popen(("sh -c \"" + limit + Quote(bomb) + " >/dev/null\" 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(output.find("failed to open archive. " + bomb + ": out of memory"), std::string::npos) << output;
    // The same limit leaves room for an ordinary archive.
    EXPECT_EQ(std::system(("sh -c \"" + limit + Quote(small) + " >/dev/null\"").c_str()), 0);
}

TEST(CliHostile, OutputNobodyTakesIsNoSuccess)
{
    TempDir dir;
    const std::string archive = dir.Write("a.dat", WritePbg4({{"a.txt", ToBytes("a")}}));
    for (const char* command : {"list", "info", "test"}) {
        // Standard error to the pipe, standard output to a full device.
        FILE* pipe = popen(("'" + std::string(QUILLMERE_CLI) + "' " + command + " " + Quote(archive) + " 2>&1 >/dev/full").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 1) << command;
        EXPECT_EQ(output, "quillmere: the output could not be written\n") << command;
    }
}

TEST(CliHostile, NamesThatCannotBeFilesSayWhy)
{
    TempDir dir;
    const std::string archive = dir.Write("a.dat", WritePbg4({{"", ToBytes("a")}, {"folder/", ToBytes("b")}, {"ok", ToBytes("c")}}));
    const CliRun run = Quillmere("extract -q -j 1 " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "failed to create : an empty name\nfailed to create folder/: no file name after the last separator\n");
    // A destination whose parent may not be written says so, not that something is missing.
    if (geteuid() != 0) {
        fs::create_directory(dir.path() / "locked");
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const CliRun locked = Quillmere("extract " + Quote(archive) + " -C " + Quote(dir.path() / "locked/sub"));
        EXPECT_EQ(locked.exitCode, 2);
        EXPECT_NE(locked.output.find("Permission denied"), std::string::npos) << locked.output;
        fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    }
}

TEST(CliHostile, TablesSizesAndControlCharactersInListings)
{
    TempDir dir;
    std::vector<StoredFile> files = {{std::string(2000, 'n') + ".txt", ToBytes("x")}};
    for (int i = 0; i < 50; ++i) files.push_back({"f" + std::to_string(i) + ".txt", ToBytes("y")});
    files.push_back({"bad\xC2\x9B\xFF.txt", ToBytes("z")});  // not code page 932: shown as it is stored, C1 escaped
    files.push_back({"raw\x9B\xFF.txt", ToBytes("z")});      // neither code page 932 nor UTF-8: every such byte escaped
    const std::string archive = dir.Write("a.dat", WritePbg4(files));
    const CliRun table = Quillmere("list --format table " + Quote(archive));
    ASSERT_EQ(table.exitCode, 0);
    // The long name is shown whole on its own row; the other rows are not padded to it.
    EXPECT_NE(table.output.find(std::string(2000, 'n')), std::string::npos);
    EXPECT_LT(table.output.size(), 2000u + 60u * 120u);
    EXPECT_NE(table.output.find("bad\\xC2\\x9B\\xFF.txt"), std::string::npos);
    EXPECT_NE(table.output.find("raw\\x9B\\xFF.txt"), std::string::npos);

    // Sizes of 2 GiB and more print as the unsigned numbers they are.
    Bytes big = EncodePbg4Header(1, 16, 0);
    const Bytes index = LzssEncode(EncodePbg4IndexRecords({{"huge.bin", 0, 3000000000u}}));
    big.insert(big.end(), index.begin(), index.end());
    const CliRun tsv = Quillmere("list --format tsv " + Quote(dir.Write("big.dat", big)));
    EXPECT_NE(tsv.output.find("huge.bin\t\tBIN File\t3000000000\t"), std::string::npos) << tsv.output;
}

}  // namespace
}  // namespace quillmere
