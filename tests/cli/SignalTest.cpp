// Signals that reach the tool at awkward moments: after the folder it writes
// in was swapped for a link.

#include "tests/cli/Spawned.h"

#include "formats/Pbg4Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Waits (bounded) until the tool is blocked writing its standard error.
void WaitUntilBlocked(const Spawned& run)
{
    for (int round = 0; round < 3000 && !BlockedWritingPipe(run.pid); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(CliSignals, TerminationRemovesTheTemporaryFileInTheFolderItWasMadeIn)
{
    // Nobody reads the tool's standard error: it soon blocks writing an
    // entry's name with the entry's temporary file open in out/sub. Then sub
    // is moved away and a link to another folder takes its name, where a
    // file of the temporary file's name waits.
#if defined(QUILLMERE_THREAD_SANITIZED)
    GTEST_SKIP() << "the thread sanitizer holds a signal back until the blocked write returns";
#endif
    TempDir dir;
    std::vector<StoredFile> files;
    for (int i = 0; i < 3000; ++i) files.push_back({"sub\\" + std::string(200, 'n') + std::to_string(i), {static_cast<std::uint8_t>(i)}});
    const std::string archive = dir.Write("many.dat", WritePbg4(files));
    const fs::path out = dir.path() / "out", elsewhere = dir.path() / "elsewhere";
    Spawned run({"extract", "-j", "1", archive, "-C", out.string()});
    ASSERT_GT(run.pid, 0);
    WaitUntilBlocked(run);
    const std::vector<std::string> temporary = TemporaryFiles(out);
    ASSERT_EQ(temporary.size(), 1u);
    ASSERT_EQ(fs::path(temporary[0]).parent_path(), out / "sub");

    fs::rename(out / "sub", out / "moved");
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, out / "sub");
    const fs::path planted = elsewhere / fs::path(temporary[0]).filename();
    WriteFile(planted, ToBytes("not the tool's"));
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.WaitFor(20), 128 + SIGTERM);
    EXPECT_TRUE(TemporaryFiles(out / "moved").empty()) << "the tool's temporary file is gone";
    ASSERT_TRUE(fs::exists(planted)) << "the file behind the link stays";
    EXPECT_EQ(ReadFile(planted), ToBytes("not the tool's"));
}

}  // namespace
}  // namespace quillmere
