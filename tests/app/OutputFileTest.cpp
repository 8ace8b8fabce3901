// The output files of extraction made directly: what a file that cannot be
// made says, and many made at once.

#include "app/OutputFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(OutputFile, MoreFilesAtOnceThanTheCleanUpTracksAreStillMade)
{
    // The clean-up on a signal tracks 128; the files past them are made all the same.
    TempDir dir;
    std::vector<std::unique_ptr<OutputFile>> files;
    for (int i = 0; i < 140; ++i) {
        files.push_back(std::make_unique<OutputFile>());
        ASSERT_TRUE(files.back()->Create(dir.path().string(), {std::to_string(i) + ".txt"})) << i << ": " << files.back()->error();
        files.back()->stream() << i;
    }
    for (auto& file : files) EXPECT_TRUE(file->Commit());
    files.clear();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 140);
    EXPECT_EQ(ReadFile(dir.path() / "139.txt"), ToBytes("139"));
}

TEST(OutputFile, AFileThatCannotBeMadeSaysWhy)
{
    TempDir dir;
    OutputFile file;
    EXPECT_FALSE(file.Create((dir.path() / "missing").string(), {"x.txt"}));
#if !defined(_WIN32)
    EXPECT_EQ(file.error(), std::error_code(ENOENT, std::generic_category()).message());
#endif
    EXPECT_FALSE(file.Create(dir.path().string(), {})) << "no name at all";
    EXPECT_FALSE(file.Commit()) << "nothing made, nothing kept";
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OutputFile, AStoppedFileTakesNothingMoreAndIsNotKept)
{
    // Cancel, asked after the first 4 MiB: the character that finds it out
    // fails, and whatever reaches the buffer afterwards is not written.
    TempDir dir;
    OutputFile file;
    ASSERT_TRUE(file.Create(dir.path().string(), {"x.txt"}));
    file.SetKeepGoing([] { return false; });
    std::size_t taken = 0;
    while (taken < (6u << 20) && file.stream().put('x')) ++taken;
    EXPECT_TRUE(file.stopped());
    EXPECT_LE(taken, (4u << 20) + (64u << 10));
    file.stream().rdbuf()->sputn("abc", 3);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.error(), "cancelled");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

#if !defined(_WIN32)  // a death test forks
TEST(OutputFile, NoFileIsMadeOnceTheCleanUpHasBegun)
{
    // The clean-up of a signal that ends the process: a file or folder made after it would stay.
    TempDir dir;
    const std::string folder = dir.path().string();
    EXPECT_EXIT(
        {
            RemoveTemporaryFiles();
            OutputFile file;
            const bool made = file.Create(folder, {"late", "late.txt"});
            std::_Exit(!made && file.error() == "cancelled" && fs::is_empty(folder) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

TEST(OutputFile, AReadOnlyFilePutAtTheNameMeanwhileStays)
{
    TempDir dir;
    OutputFile file;
    ASSERT_TRUE(file.Create(dir.path().string(), {"x.txt"}));
    file.stream() << "new";
    WriteFile(dir.path() / "x.txt", ToBytes("put there meanwhile"));
    fs::permissions(dir.path() / "x.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.error(), "the file is read-only");
    EXPECT_EQ(ReadFile(dir.path() / "x.txt"), ToBytes("put there meanwhile"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file is left";
}

#if defined(__linux__)
// Sets or clears a file's or folder's immutable flag: not even a superuser
// may then change it. False where the file system or the user cannot.
bool SetImmutable(const fs::path& path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

TEST(OutputFile, WhatTheSystemRefusesIsSaidAsItSaysIt)
{
    // A folder where nothing may be made, and a file that may not be replaced
    // (as a file of another user's is to anybody but a superuser).
    TempDir dir;
    const fs::path closed = dir.path() / "closed", writable = dir.path() / "writable";
    fs::create_directory(closed);
    fs::create_directory(writable);
    WriteFile(writable / "kept.txt", ToBytes("kept"));
    if (!SetImmutable(closed, true) || !SetImmutable(writable / "kept.txt", true)) {
        SetImmutable(closed, false);
        GTEST_SKIP() << "files cannot be made immutable here";
    }
    const std::string refused = std::error_code(EPERM, std::generic_category()).message();
    struct Case {
        fs::path folder;
        std::vector<std::string> components;
    };
    const Case cases[] = {
        {closed, {"x.txt"}},
        {closed, {"sub", "x.txt"}},  // the folder cannot be made
        {writable, {"kept.txt"}},        // refused before anything is decoded into it
    };
    for (const Case& c : cases) {
        OutputFile file;
        EXPECT_FALSE(file.Create(c.folder.string(), c.components)) << c.components.front();
        EXPECT_EQ(file.error(), refused) << c.components.front();
    }
    SetImmutable(closed, false);
    SetImmutable(writable / "kept.txt", false);
    EXPECT_TRUE(fs::is_empty(closed));
    EXPECT_EQ(ReadFile(writable / "kept.txt"), ToBytes("kept"));
}
#endif

}  // namespace
}  // namespace quillmere
