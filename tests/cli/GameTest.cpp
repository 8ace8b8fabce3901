// --game on every command: a game id chooses the keys of that game's format,
// and --keys takes game ids for their tables.

#include "tests/cli/CliRun.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::string kTh14Games = "(th14, th143, th15, th16, th165, th17, th18, th185, th19, th20; trials of th14, th15, th16, th17, th18, "
                               "th19, th20)";

// The files of the th08 trial's known-answer archive under dir that differ from its manifest (or are missing).
std::string CompareWithTrialManifest(const fs::path& dir)
{
    std::ifstream in(SecondFamilyFixturePath("manifest.json"));
    const auto entries = nlohmann::json::parse(in).at("th08_trial_pbgz").at("entries");
    std::string problems;
    for (const auto& [name, want] : entries.items()) {
        const fs::path file = dir / fs::u8path(name);
        if (!fs::exists(file) || Sha256Hex(ReadFile(file)) != want.at("sha256").get<std::string>()) problems += name + "\n";
    }
    return problems;
}

TEST(Game, ChoosesTheKeysOfThatGamesFormatOrIsRefused)
{
    const std::string trial = SecondFamilyFixturePath("th08tr.dat"), th14 = FamilyFixturePath("tha1-th14.dat"),
                      th09 = FamilyFixturePath("pbgz-auto-th09.dat");
    struct Case {
        std::string arguments;
        int exitCode;
        std::string output;  // with exit code 0, a line of info's output; otherwise the whole output
    };
    const Case cases[] = {
        {"info --game th08tr " + Quote(trial), 0, "keys: th08 trial table (th08tr), chosen by the user"},
        {"info --game th09tr " + Quote(trial), 0,
         "keys: Touhou Eiyashou table (th08, th09tr), chosen by the user (the content points to the th08 trial table)"},
        {"info --game th143 " + Quote(th14), 0, "keys: th14 table " + kTh14Games + ", chosen by the user"},
        {"info --game TH09 --pbgz-table alternative " + Quote(th09), 0, "keys: alternative table (th09), chosen by the user"},
        // A format without tables to choose: the game only has to be of that format.
        {"info --game th06 " + Quote(FixturePath("pbg3.dat")), 0, "keys: none"},
        {"info --game th105 " + Quote(FixturePath("mt-variant-a.dat")), 0, "keys: variant A (MT layer alone)"},
        // Game ids stand for their tables in --keys.
        {"info --keys th09tr " + Quote(th09), 0,
         "keys: Touhou Eiyashou table (th08, th09tr), chosen by the user (the content points to the alternative table)"},
        {"info --keys th17 " + Quote(th14), 0, "keys: th14 table " + kTh14Games + ", chosen by the user"},
        {"info --pbgz-table th08tr " + Quote(trial), 0, "keys: th08 trial table (th08tr), chosen by the user"},
        // Table names and game ids in any case, as --game and create take them.
        {"info --keys TH17 " + Quote(th14), 0, "keys: th14 table " + kTh14Games + ", chosen by the user"},
        {"info --pbgz-table Th08Tr " + Quote(trial), 0, "keys: th08 trial table (th08tr), chosen by the user"},
        // Refused, each for its reason.
        {"info --game th08 " + Quote(th14), 2, "quillmere: --game th08 reads PBGZ archives; " + th14 + " is THA1\n"},
        {"list --game th14 " + Quote(trial), 2, "quillmere: --game th14 reads THA1 archives; " + trial + " is PBGZ\n"},
        {"extract --game th07 " + Quote(trial), 2, "quillmere: --game th07 reads PBG4 archives; " + trial + " is PBGZ\n"},
        {"test --game th175 " + Quote(trial), 2, "quillmere: --game th175 reads CGA archives; " + trial + " is PBGZ\n"},
        {"info --game th145 " + Quote(trial), 2, "quillmere: --game th145 reads TFPK archives; " + trial + " is PBGZ\n"},
        {"info --keys th10 " + Quote(th09), 2, "quillmere: --keys th10 names no key table of PBGZ archives (eiyashou, alternative, th08tr)\n"},
        {"info --game th08 --keys alternative " + Quote(th09), 2,
         "quillmere: --game th08 and --keys alternative name different tables; give one of them\n"},
        {"info --game th09 --pbgz-table th08tr " + Quote(th09), 2,
         "quillmere: --game th09 and --pbgz-table th08tr name different tables; give one of them\n"},
        // An empty value is not the option left out.
        {"info --game '' " + Quote(th09), 2, "--game: an empty value names nothing\nRun with --help for more information.\n"},
        {"extract -C '' " + Quote(th09), 2, "-C: an empty value names nothing\nRun with --help for more information.\n"},
        {"create x.dat --like '' ", 2, "--like: an empty value names nothing\nRun with --help for more information.\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = Quillmere(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        if (c.exitCode == 0)
            EXPECT_NE(run.output.find("\n" + c.output + "\n"), std::string::npos) << c.arguments << "\n" << run.output;
        else
            EXPECT_EQ(run.output, c.output) << c.arguments;
    }
    // An unknown id lists the games there are, the trials and the games not read yet among them.
    const CliRun unknown = Quillmere("info --game th99 " + Quote(trial));
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("quillmere: no game 'th99' (th01 th02 th03 th04 th05 th06 th07 th075 th08tr th08 th09tr th09 th095 th10 "),
              std::string::npos)
        << unknown.output;
    EXPECT_NE(unknown.output.find(" th135 "), std::string::npos) << unknown.output;
}

TEST(Game, ExtractsAndTestsWithThatGamesKeys)
{
    const std::string trial = Quote(SecondFamilyFixturePath("th08tr.dat"));
    TempDir dir;
    const CliRun extracted = Quillmere("extract -q --game th08tr " + trial + " -C " + Quote(dir.path() / "trial"));
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(extracted.output, "");
    EXPECT_EQ(CompareWithTrialManifest(dir.path() / "trial"), "");

    // th08's table against the content: said, and the long entries come out as th08's table reads them.
    const CliRun full = Quillmere("extract -q --game th08 " + trial + " -C " + Quote(dir.path() / "full"));
    EXPECT_EQ(full.exitCode, 0) << full.output;
    EXPECT_EQ(full.output, "quillmere: warning: keys: Touhou Eiyashou table, chosen by the user (the content points to the th08 "
                           "trial table)\n");
    EXPECT_EQ(CompareWithTrialManifest(dir.path() / "full"), "large.dat\nse_item.wav\n\xe8\xaa\xac\xe6\x98\x8e.txt\n");
    const CliRun tested = Quillmere("test --game th08 " + trial);
    EXPECT_EQ(tested.exitCode, 0);
    EXPECT_NE(tested.output.find("5 entries tested, none failed, but the keys are not verified"), std::string::npos) << tested.output;
}

TEST(Game, CreateWritesTheTrialsTableAndARepackKeepsIt)
{
    TempDir dir;
    // Files the trial's table scrambles further than th08's: a long text, a long tone, long noise.
    const std::vector<StoredFile> files = {
        {"readme.txt", TextBytes(0x4000, 1)}, {"se.wav", WaveBytes(0x3000, 2)}, {"large.dat", NoiseBytes(0x6000, 3)}};
    fs::create_directories(dir.path() / "src");
    for (const StoredFile& file : files) WriteFile(dir.path() / "src" / file.name, file.data);
    const fs::path created = dir.path() / "new.dat";
    const CliRun create = Quillmere("create -q " + Quote(created) + " --game th08tr -C " + Quote(dir.path() / "src"));
    ASSERT_EQ(create.exitCode, 0) << create.output;
    EXPECT_NE(Quillmere("info " + Quote(created)).output.find("\nkeys: th08 trial table (th08tr), verified on 2 entries\n"),
              std::string::npos);
    ASSERT_EQ(Quillmere("extract -q " + Quote(created) + " -C " + Quote(dir.path() / "out")).exitCode, 0);
    for (const StoredFile& file : files) EXPECT_EQ(ReadFile(dir.path() / "out" / file.name), file.data) << file.name;

    // A repack of the known-answer archive with one long file changed writes it with the trial's table too.
    const std::string original = Quote(SecondFamilyFixturePath("th08tr.dat"));
    ASSERT_EQ(Quillmere("extract -q " + original + " -C " + Quote(dir.path() / "mod")).exitCode, 0);
    const Bytes changed = NoiseBytes(0x7000, 4);
    WriteFile(dir.path() / "mod" / "large.dat", changed);
    const fs::path repacked = dir.path() / "repacked.dat";
    const CliRun repack = Quillmere("create -q " + Quote(repacked) + " --like " + original + " -C " + Quote(dir.path() / "mod"));
    ASSERT_EQ(repack.exitCode, 0) << repack.output;
    EXPECT_NE(Quillmere("info " + Quote(repacked)).output.find("\nkeys: th08 trial table (th08tr), verified on 2 entries\n"),
              std::string::npos);
    ASSERT_EQ(Quillmere("extract -q " + Quote(repacked) + " -C " + Quote(dir.path() / "back")).exitCode, 0);
    EXPECT_EQ(ReadFile(dir.path() / "back" / "large.dat"), changed);
    EXPECT_EQ(CompareWithTrialManifest(dir.path() / "back"), "large.dat\n");
}

}  // namespace
}  // namespace quillmere
