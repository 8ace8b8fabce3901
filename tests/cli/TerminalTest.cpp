// On a terminal, extract, test and create keep one status line updated in
// place and end with a summary; logs and pipes get a line per entry as ever.

#include "tests/cli/CliRun.h"
#include "tests/cli/Terminal.h"

#include "formats/pbg4/Pbg4Writer.h"
#include "formats/record32/Record32Writer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A screen with what changes from run to run made fixed: the folder, times,
// the size of a compressed archive.
std::string Steady(const std::string& screen, const fs::path& folder)
{
    std::string text = std::regex_replace(screen, std::regex("in [0-9.]+ s"), "in T s");
    text = std::regex_replace(text, std::regex("[0-9.]+ (bytes|kB) archive"), "N archive");
    for (std::size_t at; (at = text.find(folder.string())) != std::string::npos;) text.replace(at, folder.string().size(), "DIR");
    return text;
}

TEST(Terminal, AStatusLineAndASummaryOnATerminalTheLinesPerEntryElsewhere)
{
    TempDir dir;
    const std::string archive = dir.Write("a.dat", WritePbg4({{"a.txt", TextBytes(3000)},
                                                              {"b.bin", NoiseBytes(2000)},
                                                              {"c/d.txt", TextBytes(1000, 2)},
                                                              {"..\\evil.txt", TextBytes(500, 3)}}));
    fs::create_directories(dir.path() / "src" / "c");
    for (const auto& [file, size] : {std::pair{"a.txt", 3000}, std::pair{"b.bin", 2000}, std::pair{"c/d.txt", 1000}})
        WriteFile(dir.path() / "src" / file, TextBytes(static_cast<std::size_t>(size)));
    // A failure's line shows the stored name; the summary names it as a pattern takes it back.
    const std::string refused = "failed to create ..\\evil.txt: would leave the destination folder\n";
    const std::string lines = "a.txt extracting...finished.\nb.bin extracting...finished.\nc/d.txt extracting...finished.\n" + refused;
    const std::string src = (dir.path() / "src").string(), made = (dir.path() / "new.dat").string();
    struct Case {
        bool terminal;
        std::vector<std::string> arguments;
        int exitCode;
        std::string screen;
        std::string lastState;  // of the status line; none when empty
    };
    const Case cases[] = {
        // The failure stands whole above the line, which counts it; the line gives way to the summary.
        {true, {"extract", "-j", "1", archive, "-C", "DIR/1"}, 1,
         refused + "3 files, 6.0 kB written in T s; 1 failed: ../evil.txt\n", "4/4 files, 1 failed, 6.5 kB of 6.5 kB"},
        {true, {"extract", "-j", "2", archive, "-C", "DIR/2"}, 1,
         refused + "3 files, 6.0 kB written in T s; 1 failed: ../evil.txt\n", "4/4 files, 1 failed, 6.5 kB of 6.5 kB"},
        {true, {"extract", "-v", "-j", "1", archive, "-C", "DIR/3"}, 1,
         lines + "3 files, 6.0 kB written in T s; 1 failed: ../evil.txt\n", ""},
        {true, {"extract", "-q", archive, "-C", "DIR/4"}, 1, refused, ""},
        {false, {"extract", "-j", "1", archive, "-C", "DIR/5"}, 1, lines, ""},
        {true, {"test", archive}, 0, "4 entries tested, all sound; 6.5 kB in T s\n", "4/4 entries, 6.5 kB of 6.5 kB"},
        {true, {"test", "-v", "-j", "1", archive}, 0,
         "a.txt: ok\nb.bin: ok\nc/d.txt: ok\n..\\evil.txt: ok\n4 entries tested, all sound; 6.5 kB in T s\n", ""},
        {false, {"test", archive}, 0, "4 entries tested, all sound\n", ""},
        {true, {"test", "-q", archive}, 0, "", ""},
        {true, {"create", made, "--format", "PBG4", "-C", src}, 0,
         "created DIR/new.dat (PBG4) in T s: 3 entries, 6.0 kB in, N archive\n", "3/3 files, 6.0 kB of 6.0 kB"},
        {true, {"create", made, "-v", "--format", "PBG4", "-C", src}, 0,
         "a.txt adding...finished.\nb.bin adding...finished.\nc\\d.txt adding...finished.\n"
         "created DIR/new.dat (PBG4) in T s: 3 entries, 6.0 kB in, N archive\n",
         ""},
        {false, {"create", made, "--format", "PBG4", "-C", src}, 0,
         "a.txt adding...finished.\nb.bin adding...finished.\nc\\d.txt adding...finished.\n"
         "created DIR/new.dat (PBG4): 3 entries, 6000 bytes in, N archive\n",
         ""},
    };
    for (const Case& c : cases) {
        std::string command;
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(std::regex_replace(argument, std::regex("^DIR"), dir.path().string()));
            command += (command.empty() ? "" : " ") + Quote(arguments.back());
        }
        SCOPED_TRACE((c.terminal ? "terminal: " : "pipe: ") + command);
        std::string written;
        int exitCode = -1;
        if (c.terminal) {
            OnTerminal run(arguments);
            ASSERT_GT(run.pid, 0);
            written = run.ReadAll();
            exitCode = run.WaitFor();
        } else {
            const CliRun run = Quillmere(command);
            written = run.output;
            exitCode = run.exitCode;
        }
        EXPECT_EQ(exitCode, c.exitCode) << written;
        EXPECT_EQ(Steady(Screen(written), dir.path()), c.screen) << written;
        const std::vector<std::string> states = LineStates(written);
        if (c.lastState.empty()) {
            EXPECT_EQ(written.find('\r'), std::string::npos) << "a line per entry, nothing redrawn";
        } else {
            ASSERT_FALSE(states.empty()) << written;
            EXPECT_EQ(states.back().rfind(c.lastState, 0), 0u) << states.back();  // then perhaps the rate and the time left
        }
        // A failure is printed whole on a cleared line, never into the status line.
        const std::size_t failure = written.find("failed to create");
        if (c.terminal && c.lastState.size() && failure != std::string::npos) {
            const std::size_t cleared = written.rfind('\r', failure - 2);
            ASSERT_EQ(written[failure - 1], '\r') << written;
            ASSERT_NE(cleared, std::string::npos);
            const std::string clearing = written.substr(cleared + 1, failure - 2 - cleared);
            EXPECT_TRUE(clearing == kEraseToEnd || clearing.find_first_not_of(' ') == std::string::npos) << written;
        }
    }
}

// On a narrow terminal the line keeps to the columns there are, with room
// for an echoed "^C", dropping whole parts from its end: nothing wraps onto
// a line of its own, and no size is cut in two.
TEST(Terminal, TheStatusLineKeepsToANarrowTerminal)
{
    TempDir dir;
    const std::string archive = dir.Write("a.dat", WritePbg4({{"a.txt", TextBytes(3000)}, {"../evil.txt", TextBytes(500, 3)}}));
    OnTerminal run({"extract", "-j", "1", archive, "-C", (dir.path() / "out").string()}, false, 30);
    ASSERT_GT(run.pid, 0);
    const std::string written = run.ReadAll();
    EXPECT_EQ(run.WaitFor(), 1);
    const std::vector<std::string> states = LineStates(written);
    ASSERT_FALSE(states.empty()) << written;
    for (const std::string& state : states) EXPECT_LE(state.size(), 27u) << state;
    EXPECT_EQ(states.back(), "2/2 files, 1 failed") << written;
    // Each drawing erases from its end to the end of the screen, whatever a wider terminal left there.
    EXPECT_NE(written.find(std::string("2/2 files, 1 failed") + kEraseToEnd), std::string::npos) << written;
    // The line, padding and all (what stands before a return), stays on one row.
    for (std::size_t at = 0, next; at < written.size(); at = next + 1) {
        next = std::min(written.find_first_of("\r\n", at), written.size());
        std::string piece = written.substr(at, next - at);
        if (piece.size() >= 3 && piece.compare(piece.size() - 3, 3, kEraseToEnd) == 0) piece.resize(piece.size() - 3);
        if (next < written.size() && written[next] == '\r') {
            EXPECT_LT(piece.size(), 30u) << piece;
        }
    }
}

// A terminal that takes no ANSI codes gets spaces over what a longer line left.
TEST(Terminal, ADumbTerminalGetsNoCodes)
{
    TempDir dir;
    const std::string archive = dir.Write("a.dat", WritePbg4({{"a.txt", TextBytes(3000)}, {"b.txt", TextBytes(500, 3)}}));
    const char* const term = std::getenv("TERM");
    const std::string before = term ? term : "";
    setenv("TERM", "dumb", 1);
    OnTerminal run({"test", archive});
    const std::string written = run.pid > 0 ? run.ReadAll() : "";
    if (term)
        setenv("TERM", before.c_str(), 1);
    else
        unsetenv("TERM");
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(run.WaitFor(), 0);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
    EXPECT_FALSE(LineStates(written).empty()) << written;
}

// Ctrl+C before the run's first entry: the status line is cleared and the
// run says where it stopped.
TEST(Terminal, ACancelledRunEndsItsStatusLineAndSaysWhereItStopped)
{
    // The keys of stored entries cannot be verified: the tool warns before
    // its run, and blocks there on a full terminal until the test reads.
    TempDir dir;
    const std::string archive = dir.Write("stored.dat", WriteRecord32({{"A.BIN", NoiseBytes(3000, 1)}, {"B.BIN", NoiseBytes(3000, 2)}}));
    struct Case {
        std::vector<std::string> arguments;
        std::string ends;
        std::string lastState;
    };
    const Case cases[] = {
        {{"extract", archive, "-C", (dir.path() / "out").string()}, "cancelled after 0 files, 0 bytes written in T s\n",
         "0/2 files, 0 bytes of 6.0 kB"},
        {{"test", archive}, "cancelled after 0 entries, 0 failed\n", "0/2 entries, 0 bytes of 6.0 kB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        OnTerminal run(c.arguments, true);
        ASSERT_GT(run.pid, 0);
        kill(run.pid, SIGINT);
        const std::string written = run.ReadAll();
        EXPECT_EQ(run.WaitFor(), 130);
        const std::string screen = Steady(Screen(written), dir.path());
        ASSERT_GE(screen.size(), c.ends.size()) << written;
        EXPECT_EQ(screen.substr(screen.size() - c.ends.size()), c.ends) << written;
        const std::vector<std::string> states = LineStates(written);
        ASSERT_FALSE(states.empty()) << written;
        EXPECT_EQ(states.back(), c.lastState);
    }
}

}  // namespace
}  // namespace quillmere
