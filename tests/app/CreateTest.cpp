// Writing an archive file: whole under its name, or nothing at all.

#include "app/Create.h"
#include "app/Extraction.h"
#include "archive/PBGArchive.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbg4/YuyukoArchive_Base.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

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
    std::vector<std::string> started;
    run.starting = [&](const CreateInput& input) { started.push_back(input.stored); };
    run.stored = [](const CreateInput&, std::uint64_t) { CancelRequested = true; };
    run.beforeRename = [&] { renamed = true; };
    EXPECT_EQ(WriteArchiveFile(archive, writer, p.inputs, run, summary, error), CreateResult::Cancelled);
    CancelRequested = false;
    EXPECT_FALSE(renamed);
    EXPECT_EQ(started, std::vector<std::string>{"a.txt"});  // the next file is not begun
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 0u);

    // Cancelled once the last file is stored, while the index is written: nothing either.
    const std::vector<CreateInput> one = {p.inputs.front()};
    Pbg4Writer last;
    started.clear();
    run.stored = [](const CreateInput&, std::uint64_t) { CancelRequested = true; };
    EXPECT_EQ(WriteArchiveFile(archive, last, one, run, summary, error), CreateResult::Cancelled);
    CancelRequested = false;
    EXPECT_FALSE(renamed);
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 0u);

    // Cancelled while an entry of some megabytes is being written: a cancel, not a failure.
    p.dir.Write("big.bin", NoiseBytes(5 << 20));
    std::vector<CreateInput> big;
    std::vector<std::string> leftOut;
    ASSERT_EQ(GatherInputs(p.dir.path(), {"big.bin", "a.txt"}, NameEncoding::Utf8, {}, big, leftOut), "");
    Pbg4Writer inside;
    run.starting = [](const CreateInput&) { CancelRequested = true; };
    run.stored = nullptr;
    EXPECT_EQ(WriteArchiveFile(archive, inside, big, run, summary, error), CreateResult::Cancelled);
    CancelRequested = false;
    EXPECT_FALSE(renamed);
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 0u);
    run.starting = nullptr;

    Pbg4Writer again;
    run.stored = nullptr;
    EXPECT_EQ(WriteArchiveFile(archive, again, p.inputs, run, summary, error), CreateResult::Written);
    EXPECT_TRUE(renamed);
    EXPECT_EQ(summary.entries, 2u);
    EXPECT_EQ(summary.inputBytes, 8000u);
    EXPECT_EQ(summary.archiveBytes, fs::file_size(archive));
    EXPECT_EQ(FilesIn(p.dir.path() / "out"), 1u);
}

// A long input tells how far it has been read every few MiB, before it is
// stored (a progress bar moves inside it); a small one only by being stored.
TEST(CreateArchive, ALongInputTellsHowFarItWasRead)
{
    TempDir dir;
    const Bytes big = TextBytes(9u << 20);
    dir.Write("big.txt", big);
    dir.Write("small.txt", ToBytes("small"));
    std::vector<CreateInput> inputs;
    std::vector<std::string> leftOut;
    ASSERT_EQ(GatherInputs(dir.path(), {"big.txt", "small.txt"}, NameEncoding::Utf8, {}, inputs, leftOut), "");
    std::vector<std::pair<std::string, std::uint64_t>> told;
    std::vector<std::string> stored;
    CreateRun run;
    run.reading = [&](const CreateInput& input, std::uint64_t done) {
        EXPECT_TRUE(stored.empty()) << "told after it was stored";
        told.emplace_back(input.stored, done);
    };
    run.stored = [&](const CreateInput& input, std::uint64_t) { stored.push_back(input.stored); };
    Pbg4Writer writer;
    CreateSummary summary;
    std::string error;
    const fs::path archive = dir.path() / "new.dat";
    ASSERT_EQ(WriteArchiveFile(archive.string(), writer, inputs, run, summary, error), CreateResult::Written) << error;
    ASSERT_GE(told.size(), 2u);
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].first, "big.txt");
        EXPECT_LE(told[i].second, big.size());
        if (i > 0) {
            EXPECT_GT(told[i].second, told[i - 1].second);
        }
    }
    // Read through the watch, the bytes are still the file's.
    PBGArchiveTemplate<YuyukoArchive_Base> written;
    ASSERT_TRUE(written.Open(archive.string().c_str()));
    const std::vector<ExtractedEntry> entries = ExtractAll(written);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].extraction.bytes == big);
}

// Where the archive cannot be made or cannot take its name, the run fails
// with the reason and whatever stood at the name is left as it was.
TEST(CreateArchive, AnArchiveThatCannotBeMadeOrNamedIsAFailure)
{
    Prepared p;
    CreateSummary summary;
    std::string error;
    Pbg4Writer nowhere;
    EXPECT_EQ(WriteArchiveFile((p.dir.path() / "missing" / "new.dat").string(), nowhere, p.inputs, {}, summary, error),
              CreateResult::Failed);
    EXPECT_NE(error, "");
    EXPECT_FALSE(fs::exists(p.dir.path() / "missing"));

    // A folder of that name, with a file in it, cannot be replaced by the
    // archive: made before the run, or while it wrote.
    const fs::path folder = p.dir.path() / "out" / "new.dat";
    for (const bool meanwhile : {false, true}) {
        SCOPED_TRACE(meanwhile);
        const auto makeFolder = [&] {
            fs::create_directories(folder);
            WriteFile(folder / "kept.txt", ToBytes("kept"));
        };
        CreateRun run;
        if (meanwhile) run.beforeRename = makeFolder;
        else makeFolder();
        Pbg4Writer writer;
        error.clear();
        EXPECT_EQ(WriteArchiveFile(folder.string(), writer, p.inputs, run, summary, error), CreateResult::Failed);
        EXPECT_NE(error, "");
        EXPECT_EQ(ReadFile(folder / "kept.txt"), ToBytes("kept"));
        EXPECT_EQ(FilesIn(p.dir.path() / "out"), 1u);
        fs::remove_all(folder);
    }
}

#if !defined(_WIN32)
// The process may write files of 64 KiB at most, as on a full disk: the
// run stops at the failed write, without starting the next file.
TEST(CreateArchive, AFailedWriteStopsTheRunThere)
{
    TempDir dir;
    dir.Write("big.bin", NoiseBytes(200000));
    dir.Write("small.txt", ToBytes("fits"));
    fs::create_directory(dir.path() / "out");
    std::vector<CreateInput> inputs;
    std::vector<std::string> leftOut;
    ASSERT_EQ(GatherInputs(dir.path(), {"big.bin", "small.txt"}, NameEncoding::Utf8, {}, inputs, leftOut), "");
    std::vector<std::string> started;
    CreateRun run;
    run.starting = [&](const CreateInput& input) { started.push_back(input.stored); };
    Pbg4Writer writer;
    CreateSummary summary;
    std::string error;

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const CreateResult result = WriteArchiveFile((dir.path() / "out" / "new.dat").string(), writer, inputs, run, summary, error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, CreateResult::Failed);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(started, std::vector<std::string>{"big.bin"});
    EXPECT_EQ(FilesIn(dir.path() / "out"), 0u);
}

// What a folder holds that cannot be stored stops the run with its name,
// in create and in a repack alike: nothing is silently left out.
TEST(CreateArchive, AFolderHoldingWhatCannotBeStoredIsAnErrorNamingIt)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    const Case cases[] = {
        {"a named pipe", [](const fs::path& in) { ASSERT_EQ(::mkfifo((in / "sub" / "pipe").c_str(), 0600), 0); },
         "sub/pipe: not a plain file"},
        {"a link to nothing", [](const fs::path& in) { fs::create_symlink("nowhere", in / "sub" / "gone"); },
         "sub/gone: a link to nothing"},
        {"a name that is not UTF-8", [](const fs::path& in) { WriteFile(in / "sub" / "bad\xFF.txt", ToBytes("x")); },
         "sub/bad\xFF.txt: the name is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path in = dir.path() / "in";
        fs::create_directories(in / "sub");
        WriteFile(in / "a.txt", ToBytes("a"));
        c.make(in);
        std::vector<CreateInput> inputs;
        std::vector<std::string> leftOut;
        EXPECT_EQ(GatherInputs(in, {"."}, NameEncoding::Utf8, {}, inputs, leftOut).rfind(c.says, 0), 0u);

        // The repack of an archive holding a.txt, asked to add every new file, finds it.
        const fs::path original = dir.path() / "original.dat";
        WriteFile(original, WritePbg4({{"a.txt", ToBytes("a")}}));
        PBGArchiveTemplate<YuyukoArchive_Base> archive;
        ASSERT_TRUE(archive.Open(original.string().c_str()));
        RepackPlan plan;
        EXPECT_EQ(PlanRepack(archive, in, NameEncoding::Utf8, {}, {{}, true}, plan).rfind(c.says, 0), 0u);
    }
}
#endif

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
