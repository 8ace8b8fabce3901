#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/PbgzWriter.h"
#include "tests/support/Tha1Writer.h"
#include "tests/support/VivitWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace quillmere {
namespace {

using namespace testing;

struct CliRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

CliRun Quillmere(const std::string& arguments)
{
    CliRun run;
    const std::string command = std::string("'") + QUILLMERE_CLI + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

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
        {"PBGZ", WritePbgz(files), {"a/stage.txt", "b.wav"}},
        {"THA1", WriteTha1(files), {"a/stage.txt", "b.wav"}},
        {"PBG1A", WriteVivit({files[0].data, files[1].data}), {"DATA0000", "DATA0001"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto archive = dir.Write("archive.dat", c.bytes);
        const CliRun run = Quillmere("extract -q " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
        EXPECT_EQ(run.exitCode, 0) << c.format << "\n" << run.output;
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadFile(dir.path() / "out" / c.names[i]), files[i].data) << c.format;
        const CliRun info = Quillmere("info " + Quote(archive));
        EXPECT_NE(info.output.find(std::string("format: ") + c.format + "\n"), std::string::npos) << info.output;
    }
}

TEST(Cli, PbgzTableOptionAnswersTheEiyashouQuestion)
{
    // The .wav row differs between the two tables.
    const std::vector<StoredFile> files = {{"voice.wav", NoiseBytes(0x3000, 5)}};
    TempDir dir;
    const auto archive = dir.Write("alternative.dat", WritePbgz(files, PbgzTable::Alternative));
    const CliRun right = Quillmere("extract -q --pbgz-table alternative " + Quote(archive) + " -C " + Quote(dir.path() / "right"));
    EXPECT_EQ(right.exitCode, 0) << right.output;
    EXPECT_EQ(ReadFile(dir.path() / "right/voice.wav"), files[0].data);

    const CliRun wrong = Quillmere("extract -q " + Quote(archive) + " -C " + Quote(dir.path() / "wrong"));
    EXPECT_EQ(wrong.exitCode, 0) << wrong.output;  // a wrong table goes unnoticed
    EXPECT_NE(ReadFile(dir.path() / "wrong/voice.wav"), files[0].data);

    EXPECT_EQ(Quillmere("extract --pbgz-table other " + Quote(archive)).exitCode, 2);
}

TEST(Cli, NamesLeadingOutsideTheFolderAreRefusedAndTheRunGoesOn)
{
    TempDir dir;
    const auto archive = dir.Write("evil.dat", WritePbg4({{"..\\escape.txt", ToBytes("x")},
                                                         {"/etc/absolute.txt", ToBytes("x")},
                                                         {"c:drive.txt", ToBytes("x")},
                                                         {"ok/inside.txt", ToBytes("fine")}}));
    const CliRun run = Quillmere("extract -q " + Quote(archive) + " -C " + Quote(dir.path() / "out"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "failed to create..\\escape.txt\nfailed to create/etc/absolute.txt\nfailed to createc:drive.txt\n");
    EXPECT_EQ(ReadFile(dir.path() / "out/ok/inside.txt"), ToBytes("fine"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.txt"));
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
}

}  // namespace
}  // namespace quillmere
