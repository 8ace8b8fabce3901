// Writing an archive file: whole under its name, or nothing at all.

#include "app/Create.h"
#include "app/Extraction.h"
#include "formats/Pbg4Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::size_t FilesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct Prepared {
    TempDir dir;
    std::vector<CreateInput> inputs;
    Prepared()
    {
        dir.Write("a.txt", TextBytes(5000));
        dir.Write("b.bin", NoiseBytes(3000));
        fs::create_directory(dir.path() / "out");
        std::vector<std::string> leftOut;
        EXPECT_EQ(GatherInputs(dir.path(), {"a.txt", "b.bin"}, NameEncoding::Utf8, {}, inputs, leftOut), "");
    }
};

TEST(CreateArchive, AnInputThatCannotBeReadLeavesNoArchiveAndNoTemporaryFile)
{
    Prepared p;
    fs::remove(p.dir.path() / "b.bin");
    Pbg4Writer writer;
    CreateSummary summary;
    std::string error;
    const std::string archive = (p.dir.path() / "out" / "new.dat").string();
    EXPECT_EQ(WriteArchiveFile(archive, writer, p.inputs, {}, summary, error), CreateResult::Failed);
    EXPECT_NE(error.find("b.bin: No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 0u);
}

TEST(CreateArchive, AFileThatChangedSizeSinceItWasPlannedIsAFailure)
{
    Prepared p;
    WriteFile(p.dir.path() / "a.txt", TextBytes(5001));
    Pbg4Writer writer;
    CreateSummary summary;
    std::string error;
    EXPECT_EQ(WriteArchiveFile((p.dir.path() / "out" / "new.dat").string(), writer, p.inputs, {}, summary, error),
              CreateResult::Failed);
    EXPECT_NE(error.find("a.txt: it changed size while it was read"), std::string::npos) << error;
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 0u);
}

TEST(CreateArchive, CancelBetweenEntriesLeavesNothingAndTheRenameHookRunsOnlyForACompleteArchive)
{
    Prepared p;
    const std::string archive = (p.dir.path() / "out" / "new.dat").string();
    Pbg4Writer writer;
    CreateSummary summary;
    std::string error;
    bool renamed = false;
    CreateRun run;
    run.stored = [](const CreateInput&, std::uint64_t) { CancelRequested = true; };
    run.beforeRename = [&] { renamed = true; };
    EXPECT_EQ(WriteArchiveFile(archive, writer, p.inputs, run, summary, error), CreateResult::Cancelled);
    CancelRequested = false;
    EXPECT_FALSE(renamed);
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 0u);

    Pbg4Writer again;
    run.stored = nullptr;
    EXPECT_EQ(WriteArchiveFile(archive, again, p.inputs, run, summary, error), CreateResult::Written);
    EXPECT_TRUE(renamed);
    EXPECT_EQ(summary.entries, 2u);
    EXPECT_EQ(summary.inputBytes, 8000u);
    EXPECT_EQ(summary.archiveBytes, fs::file_size(archive));
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 1u);
}

TEST(CreateArchive, FoldersGiveTheirFilesInByteOrderAndTheArchiveItselfIsLeftOut)
{
    TempDir dir;
    // Temporary files a killed extraction left are no input; names merely like them are.
    for (const char* name : {"b/z.txt", "b/a.txt", "B.txt", "a b.txt", "b/sub/x.txt", "out.dat", "b/.quillmere-4242-7.tmp",
                             ".quillmere-1-0.tmp", "b/.quillmere-x-1.tmp"}) {
        fs::create_directories((dir.path() / name).parent_path());
        WriteFile(dir.path() / name, ToBytes(name));
    }
    std::vector<CreateInput> inputs;
    const std::vector<NeverStored> archive = {{dir.path() / "out.dat", "the archive being written"}};
    std::vector<std::string> leftOut;
    EXPECT_EQ(GatherInputs(dir.path(), {"b", "a b.txt", "."}, NameEncoding::Utf8, archive, inputs, leftOut),
              "a b.txt: named twice");
    inputs.clear();
    leftOut.clear();
    ASSERT_EQ(GatherInputs(dir.path(), {"."}, NameEncoding::Utf8, archive, inputs, leftOut), "");
    EXPECT_EQ(leftOut, (std::vector<std::string>{"out.dat: not stored, it is the archive being written"}));
    std::vector<std::string> names;
    for (const CreateInput& input : inputs) names.push_back(input.stored);
    EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a b.txt", "b\\.quillmere-x-1.tmp", "b\\a.txt", "b\\sub\\x.txt", "b\\z.txt"}));

    // Paths as written: a folder with a trailing separator, a link under its
    // own name (where the system lets us make one), an absolute path inside.
    std::error_code linked;
    fs::create_symlink(dir.path() / "B.txt", dir.path() / "link.txt", linked);
    std::vector<std::string> paths = {"b/sub/", "link.txt", (dir.path() / "a b.txt").string()};
    std::vector<std::string> expected = {"b\\sub\\x.txt", "link.txt", "a b.txt"};
    if (linked) {
        paths.erase(paths.begin() + 1);
        expected.erase(expected.begin() + 1);
    }
    inputs.clear();
    ASSERT_EQ(GatherInputs(dir.path(), paths, NameEncoding::Utf8, {}, inputs, leftOut), "");
    names.clear();
    for (const CreateInput& input : inputs) names.push_back(input.stored);
    EXPECT_EQ(names, expected);
    inputs.clear();
    EXPECT_EQ(GatherInputs(dir.path() / "b", {"../B.txt"}, NameEncoding::Utf8, {}, inputs, leftOut),
              "../B.txt: not inside the folder the names are taken from");
}

}  // namespace
}  // namespace quillmere
