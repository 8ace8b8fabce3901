// Signals that reach the tool at awkward moments: while it opens the archive,
// before its run, and after the folder it writes in was swapped for a link.

#include "tests/cli/Spawned.h"

#include "formats/pbg4/Pbg4Writer.h"
#include "formats/record32/Record32Writer.h"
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

TEST(CliSignals, ACtrlCBeforeTheRunEndsItAsCancelled)
{
    // The keys of stored entries cannot be verified: the tool warns before
    // its run, and blocks there on a full standard error until the test reads.
    TempDir dir;
    const std::string archive = dir.Write("stored.dat", WriteRecord32({{"A.BIN", NoiseBytes(3000, 1)}, {"B.BIN", NoiseBytes(3000, 2)}}));
    struct Case {
        std::vector<std::string> arguments;
        const char* says;  // what the run says at its end
    };
    const fs::path out = dir.path() / "out";
    const Case cases[] = {
        {{"extract", "-j", "1", archive, "-C", out.string()}, ""},
        {{"extract", "-j", "2", archive, "-C", out.string()}, ""},
        {{"test", "-j", "1", archive}, "cancelled after 0 entries, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[2]);
        Spawned run(c.arguments, true);
        ASSERT_GT(run.pid, 0);
        WaitUntilBlocked(run);
        kill(run.pid, SIGINT);
        const std::string output = run.ReadAll();
        EXPECT_EQ(run.WaitFor(20), 130);
        EXPECT_FALSE(run.endedBySignal) << "the tool ends as a cancelled run, not killed";
        EXPECT_NE(output.find("warning: keys:"), std::string::npos) << output;
        EXPECT_EQ(output.find("extracting"), std::string::npos) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "nothing extracted, no temporary file";
    }
}

TEST(CliSignals, ACtrlCWhileTheArchiveOpensEndsTheToolAtOnce)
{
    // The test holds a lease on the archive: the tool's opening of it waits
    // until the lease is given up (or for the system's lease-break time).
#if defined(QUILLMERE_THREAD_SANITIZED)
    GTEST_SKIP() << "the thread sanitizer holds a signal back until the blocked call returns";
#endif
    TempDir dir;
    const std::string archive = dir.Write("a.dat", WritePbg4({{"a.txt", ToBytes("a")}}));
    const fs::path out = dir.path() / "out";
    const int held = open(archive.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;  // the note that the lease is wanted
    sigaction(SIGIO, &ignore, &previous);
    if (fcntl(held, F_SETLEASE, F_WRLCK) != 0) {
        close(held);
        sigaction(SIGIO, &previous, nullptr);
        GTEST_SKIP() << "no leases on this file system";
    }
    Spawned run({"extract", archive, "-C", out.string()});
    ASSERT_GT(run.pid, 0);
    const auto waiting = [&run] {
        std::ifstream wchan("/proc/" + std::to_string(run.pid) + "/wchan");
        std::string where;
        return !(wchan >> where) || where.find("break_lease") != std::string::npos;  // "0": still running
    };
    for (int round = 0; round < 3000 && !waiting(); ++round) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(run.pid, SIGINT);
    const int status = run.WaitFor(10);  // the lease still held
    fcntl(held, F_SETLEASE, F_UNLCK);
    close(held);
    sigaction(SIGIO, &previous, nullptr);
    EXPECT_EQ(status, 130);
    EXPECT_FALSE(run.endedBySignal) << "the tool ends as a cancelled run, not killed";
    EXPECT_FALSE(fs::exists(out)) << "nothing was made";
}

}  // namespace
}  // namespace quillmere
