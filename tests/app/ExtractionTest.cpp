#include "app/Extraction.h"
#include "app/OutputPath.h"
#include "app/Selection.h"
#include "app/Shell.h"

#include "tests/app/FakeEntry.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(OutputPath, NamesThatWouldLeaveTheFolderAreRefused)
{
    struct Case {
        const char* stored;
        std::vector<std::string> components;  // empty: refused
    };
    const Case cases[] = {
        {"music/track01.wav", {"music", "track01.wav"}},
        {"a\\b\\c.txt", {"a", "b", "c.txt"}},
        {"readme.txt", {"readme.txt"}},
        {"a//b/./c", {"a", "b", "c"}},
        {"\x95\x5C/a", {"\xE8\xA1\xA8", "a"}},  // the 0x5C inside a character splits nothing
        {"...x", {"...x"}},
        {"..\\x.dat", {}},
        {"a/../../x", {}},
        {"/etc/passwd", {}},
        {"\\\\server\\share\\x", {}},
        {"c:x.txt", {}},
        {"a/b:stream", {}},
        {"a/.../x", {}},  // Windows trims trailing dots: "..." is no name of its own
        {"a/.. /x", {}},
        {"folder/", {}},
        {"a/.", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> components;
        EXPECT_EQ(OutputComponents(c.stored, NameEncoding::Utf8, components), !c.components.empty()) << c.stored;
        EXPECT_EQ(components, c.components) << c.stored;
    }
    // Windows drops a dot or a space at the end of a name: it would write
    // another file (or folder) than the one named, so there they are refused.
    for (const char* stored : {"readme.txt.", "readme.txt .. ", "def /y.txt", "abc./x.txt"}) {
        std::vector<std::string> components;
#if defined(_WIN32)
        EXPECT_FALSE(OutputComponents(stored, NameEncoding::Utf8, components)) << stored;
        EXPECT_FALSE(OutputComponents(stored, NameEncoding::Stored, components)) << stored;
#else
        EXPECT_TRUE(OutputComponents(stored, NameEncoding::Utf8, components)) << stored;
#endif
    }
}

// Names are decoded from code page 932 whatever the system's code page. A
// name that is not code page 932 keeps its bytes where files are named in
// bytes; Windows reads it in its ANSI code page, as it always did.
TEST(OutputPath, NamesAreDecodedFromCodePage932)
{
#if defined(_WIN32)
    ASSERT_EQ(GetACP(), 1252u) << "the Windows tests run in an English locale";
    const std::string notCp932 = "\xE2\x80\xA6@.bin";  // 0x85 0x40 in code page 1252
    const std::string kept = "caf\xC3\xA9.txt";      // 0xE9 in code page 1252
#else
    const std::string notCp932 = "\x85\x40.bin";
    const std::string kept = "caf\xE9.txt";
#endif
    struct Case {
        const char* stored;
        NameEncoding encoding;
        std::vector<std::string> components;
    };
    Case cases[] = {
        {"bgm/\x93\x8c\x95\xfb.wav", NameEncoding::Utf8, {"bgm", "\xE6\x9D\xB1\xE6\x96\xB9.wav"}},
        // The folder converts, the name does not: the whole name falls back together.
        {"\x93\x8c/\x85\x40.bin", NameEncoding::Utf8, {"\x93\x8c", "\x85\x40.bin"}},
        {"bad/\x85\x40.bin", NameEncoding::Utf8, {"bad", notCp932}},
        {"caf\xE9.txt", NameEncoding::Stored, {kept}},
    };
#if defined(_WIN32)
    // Windows cannot name files in bytes: the folder is still code page 932.
    cases[1].components = {"\xE6\x9D\xB1", notCp932};
#endif
    for (const Case& c : cases) {
        std::vector<std::string> components;
        ASSERT_TRUE(OutputComponents(c.stored, c.encoding, components)) << c.stored;
        EXPECT_EQ(components, c.components) << c.stored;
    }
}

// Collects the texts of a run and can press Cancel or change things at a given call.
struct RunLog {
    std::string log;
    std::function<void(const std::string&)> onText;

    static bool Callback(const char* text, void* user)
    {
        auto* self = static_cast<RunLog*>(user);
        self->log += text;
        if (self->onText) self->onText(text);
        return !CancelRequested;
    }
};

struct Fixture {
    TempDir dir;
    ShellState shell;
    Selection selection;
    fs::path out = dir.path() / "out";

    explicit Fixture(const std::vector<StoredFile>& files)
    {
        fs::create_directory(out);
        const auto archive = dir.Write("archive.dat", WritePbg4(files));
        if (!OpenArchiveCommand(shell, archive.c_str(), {})) throw std::runtime_error("archive did not open");
        selection.SetItemCount(shell.rows.size());
        selection.SelectAll();
    }
    ExtractionSummary Run(RunLog& log)
    {
        return ExtractSelectedRows(shell.rows, [&](long after) { return selection.NextSelected(after); },
                                   {out.string(), NameEncoding::Stored}, &RunLog::Callback, &log);
    }
};

TEST(Extraction, WritesNestedFoldersOverwritesAndRefusesEscapes)
{
    Fixture f({{"music/track01.wav", ToBytes("wave")},
               {"a/b/c/deep.txt", ToBytes("deep")},
               {"..\\x.dat", ToBytes("escape")},
               {"top.txt", ToBytes("first")},
               {"top.txt", ToBytes("second")}});
    fs::create_directory(f.out / "music");
    WriteFile(f.out / "music/track01.wav", ToBytes("an older, longer file"));
    RunLog log;
    const ExtractionSummary summary = f.Run(log);
    EXPECT_EQ(ReadFile(f.out / "music/track01.wav"), ToBytes("wave"));  // truncated, not merged
    EXPECT_EQ(ReadFile(f.out / "a/b/c/deep.txt"), ToBytes("deep"));
    EXPECT_EQ(ReadFile(f.out / "top.txt"), ToBytes("second"));  // the later entry wins
    EXPECT_FALSE(fs::exists(f.dir.path() / "x.dat"));
    EXPECT_EQ(log.log,
              "music/track01.wav extracting...finished.\r\n"
              "a/b/c/deep.txt extracting...finished.\r\n"
              "failed to create..\\x.dat\r\n"
              "top.txt extracting...finished.\r\n"
              "top.txt extracting...finished.\r\n");
    EXPECT_EQ(summary.finished, 4);
    EXPECT_EQ(summary.failed, 1);
}

TEST(Extraction, OnlySelectedRowsAskedAfreshEachTime)
{
    Fixture f({{"0.txt", ToBytes("0")}, {"1.txt", ToBytes("1")}, {"2.txt", ToBytes("2")}, {"3.txt", ToBytes("3")}});
    f.selection.Select(1, false);
    RunLog log;
    // While row 0 is extracted the user deselects row 2 and selects row 1 again.
    log.onText = [&](const std::string& text) {
        if (text != "0.txt") return;
        f.selection.Select(2, false);
        f.selection.Select(1, true);
    };
    f.Run(log);
    EXPECT_TRUE(fs::exists(f.out / "1.txt"));
    EXPECT_FALSE(fs::exists(f.out / "2.txt"));
    EXPECT_TRUE(fs::exists(f.out / "3.txt"));

    f.selection.SetItemCount(0);
    f.selection.SetItemCount(4);
    RunLog none;
    const ExtractionSummary summary = f.Run(none);
    EXPECT_EQ(summary.finished + summary.failed, 0);
    EXPECT_EQ(none.log, "");
}

TEST(Extraction, CancelEndsTheEntryUnderWayAndStartsNoOther)
{
    struct Case {
        const char* pressedAt;  // the text after which Cancel is pressed
        bool written;           // whether the first entry's file is then in place (whole)
    };
    // Stopped before its end, an entry leaves no file; at "finished." it is already complete.
    const Case cases[] = {{"first.txt", false}, {" extracting...", false}, {"finished.\r\n", true}};
    for (const Case& c : cases) {
        Fixture f({{"first.txt", ToBytes("complete")}, {"second.txt", ToBytes("never")}});
        CancelRequested = false;  // as the window does for each run
        RunLog log;
        bool pressed = false;
        log.onText = [&](const std::string& text) {
            if (!pressed && text == c.pressedAt) CancelRequested = pressed = true;
        };
        const ExtractionSummary summary = f.Run(log);
        EXPECT_EQ(fs::exists(f.out / "first.txt"), c.written) << c.pressedAt;
        if (c.written) {
            EXPECT_EQ(ReadFile(f.out / "first.txt"), ToBytes("complete"));
        }
        EXPECT_FALSE(fs::exists(f.out / "second.txt")) << c.pressedAt;
        EXPECT_EQ(summary.finished, c.written ? 1 : 0) << c.pressedAt;
        EXPECT_EQ(std::distance(fs::directory_iterator(f.out), fs::directory_iterator()), c.written ? 1 : 0)
            << "no temporary file is left";
        EXPECT_EQ(log.log.find("second"), std::string::npos);
    }
    CancelRequested = false;
}

TEST(Extraction, CancelStopsALargeEntryWithinAFewMebibytesWhenExtractingAndWhenTesting)
{
    // An entry that would write 1 GiB in 1 MiB pieces, Cancel pressed after 10 of them.
    TempDir dir;
    FakeArchive archive({{"big.bin", 1u << 30, 1u << 30}});
    int pieces = 0;
    archive.items[0].write = [&](std::ostream& out) {
        const std::string piece(1u << 20, 'x');
        for (pieces = 0; pieces < 1024 && out.write(piece.data(), static_cast<std::streamsize>(piece.size())); ++pieces)
            if (pieces == 10) CancelRequested = true;
    };
    const RowTable rows = RowsOf(archive);
    const auto onlyRow = [](long after) { return after < 0 ? 0L : -1L; };
    for (const bool testing : {false, true}) {
        CancelRequested = false;
        RunLog log;
        std::vector<EntryOutcome> outcomes;
        const EntryObserver observe{nullptr, [&](std::size_t, const EntryReport& report) { outcomes.push_back(report.outcome); }};
        const ExtractionSummary summary =
            testing ? TestSelectedRows(rows, onlyRow, &RunLog::Callback, &log, observe)
                    : ExtractSelectedRows(rows, onlyRow, {dir.path().string(), NameEncoding::Stored}, &RunLog::Callback,
                                          &log, observe);
        EXPECT_LE(pieces, 10 + 5) << (testing ? "test" : "extract");
        EXPECT_EQ(summary.cancelled, 1);
        EXPECT_EQ(outcomes, std::vector<EntryOutcome>{EntryOutcome::Cancelled});
        EXPECT_FALSE(fs::exists(dir.path() / "big.bin"));
    }
    CancelRequested = false;
}

// The one row of a one-entry archive.
long OnlyRow(long after) { return after < 0 ? 0L : -1L; }

// A target whose output presses Cancel the first time it asks whether to go
// on, as a click seen while the window dispatches its messages does.
ExtractionTarget CancellingTarget(const fs::path& folder, int& checks)
{
    ExtractionTarget target(folder.string());
    target.keepGoing = [&checks] {
        ++checks;
        CancelRequested = true;
        return false;
    };
    return target;
}

// Through the real readers: Cancel pressed while a large entry is written
// (the window dispatches its messages every few MiB, where the button is
// seen) ends that entry as a cancelled one in every format. The log holds its
// name and " extracting..." alone, never "finished." or "failed to create",
// and no file is left. RECORD32X entries stay below 64 KiB, under the first
// check; the formats' own tests stop its entries inside.
TEST(Extraction, CancelInsideALargeEntryEndsItAsCancelledInEveryFormat)
{
    const Bytes big = NoiseBytes(6u << 20, 11);  // stored as it is wherever a format may store
    for (const FormatWriter& writer : AllWriters()) {
        if (std::string(writer.format) == "RECORD32X") continue;
        SCOPED_TRACE(writer.format);
        TempDir dir;
        const std::string archive = dir.Write("big.dat", writer.write({{"big.bin", big}}));
        const fs::path out = dir.path() / "out";
        fs::create_directory(out);
        ShellState shell;
        ASSERT_TRUE(OpenArchiveCommand(shell, archive.c_str(), {}));
        CancelRequested = false;  // a run keeps a Cancel pressed before it: the last format's was for its own run
        int checks = 0;
        RunLog log;
        std::vector<EntryOutcome> outcomes;
        const EntryObserver observe{nullptr, [&](std::size_t, const EntryReport& report) { outcomes.push_back(report.outcome); }};
        const ExtractionSummary summary =
            ExtractSelectedRows(shell.rows, OnlyRow, CancellingTarget(out, checks), &RunLog::Callback, &log, observe);
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(log.log, writer.storedName({"big.bin", big}, 0) + " extracting...");
        EXPECT_EQ(outcomes, std::vector<EntryOutcome>{EntryOutcome::Cancelled});
        EXPECT_EQ(summary.cancelled, 1);
        // Folders on the way may stay (CGA names its entries unknown\HASH).
        std::size_t files = 0;
        for (const auto& item : fs::recursive_directory_iterator(out)) files += !item.is_directory();
        EXPECT_EQ(files, 0u) << "no file, no temporary file";
    }
    CancelRequested = false;
}

// The last bytes of an entry may reach the output only when its file is put
// in place. The entry is whole by then: that last write asks nobody whether
// to go on, and the file is kept as at "finished.".
TEST(Extraction, AnEntryWhoseLastBytesCrossACheckIsKeptWhole)
{
    TempDir dir;
    constexpr std::size_t kCheck = 4u << 20;  // how often the output asks
    FakeArchive archive({{"whole.bin", kCheck, kCheck}});
    archive.items[0].write = [](std::ostream& out) {
        const std::string most(kCheck - 10, 'x');
        out.write(most.data(), static_cast<std::streamsize>(most.size()));
        out.write("0123456789", 10);  // held in the file's buffer until the end
    };
    int checks = 0;
    RunLog log;
    const ExtractionSummary summary =
        ExtractSelectedRows(RowsOf(archive), OnlyRow, CancellingTarget(dir.path(), checks), &RunLog::Callback, &log);
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(log.log, "whole.bin extracting...finished.\r\n");
    EXPECT_EQ(summary.finished, 1);
    ASSERT_TRUE(fs::exists(dir.path() / "whole.bin"));
    EXPECT_EQ(fs::file_size(dir.path() / "whole.bin"), kCheck);
    CancelRequested = false;
}

TEST(Extraction, AFileThatCannotBeCreatedIsLoggedAndTheRunGoesOn)
{
    Fixture f({{"blocked/inner.txt", ToBytes("x")},
               {std::string(300, 'n') + ".txt", ToBytes("x")},  // too long for the file system
               {"ok.txt", ToBytes("fine")}});
    WriteFile(f.out / "blocked", ToBytes("a file where a folder is needed"));
    RunLog log;
    f.Run(log);
    EXPECT_EQ(log.log, "failed to createblocked/inner.txt\r\n"
                       "failed to create" + std::string(300, 'n') + ".txt\r\n"
                       "ok.txt extracting...finished.\r\n");
    EXPECT_EQ(ReadFile(f.out / "ok.txt"), ToBytes("fine"));
}

TEST(Extraction, AFileThatCannotTakeItsNameIsAFailureNotFinished)
{
    // A folder with a file in it appears at the name while the entry is written.
    Fixture f({{"late.txt", ToBytes("x")}, {"ok.txt", ToBytes("fine")}});
    RunLog log;
    log.onText = [&](const std::string& text) {
        if (text.find("late.txt") == std::string::npos || fs::exists(f.out / "late.txt")) return;
        fs::create_directory(f.out / "late.txt");
        WriteFile(f.out / "late.txt" / "inside.txt", ToBytes("kept"));
    };
    const ExtractionSummary summary = f.Run(log);
    EXPECT_EQ(log.log, "late.txt extracting...failed to createlate.txt\r\nok.txt extracting...finished.\r\n");
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(ReadFile(f.out / "late.txt" / "inside.txt"), ToBytes("kept"));
    EXPECT_EQ(ReadFile(f.out / "ok.txt"), ToBytes("fine"));
}

TEST(Extraction, AReadOnlyFileIsNotOverwritten)
{
    Fixture f({{"readonly.txt", ToBytes("x")}, {"ok.txt", ToBytes("fine")}});
    WriteFile(f.out / "readonly.txt", ToBytes("keep"));
    // Read-only stays read-only, also for a superuser whom the system would let write.
    fs::permissions(f.out / "readonly.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunLog log;
    f.Run(log);
    EXPECT_EQ(log.log, "failed to createreadonly.txt\r\nok.txt extracting...finished.\r\n");
    EXPECT_EQ(ReadFile(f.out / "readonly.txt"), ToBytes("keep"));
}

#if !defined(_WIN32)  // links, hard links and pipes as POSIX makes them; WindowsOutputTest has Windows' links
TEST(Extraction, SymbolicLinksBeneathTheFolderAreNotFollowed)
{
    // "a\x95/" is one double-byte character to the name rules but a folder "a\x95" to the system.
    Fixture f({{"linked/planted.txt", ToBytes("x")}, {"victim.txt", ToBytes("x")}, {"a\x95/hidden.txt", ToBytes("x")},
               {"ok.txt", ToBytes("fine")}});
    const fs::path outside = f.dir.path() / "outside";
    fs::create_directory(outside);
    WriteFile(outside / "victim.txt", ToBytes("untouched"));
    fs::create_directory_symlink(outside, f.out / "linked");
    fs::create_symlink(outside / "victim.txt", f.out / "victim.txt");
    fs::create_directory_symlink(outside, f.out / "a\x95");
    RunLog log;
    f.Run(log);
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_FALSE(fs::exists(outside / "hidden.txt"));
    EXPECT_NE(log.log.find("failed to createa\x95/hidden.txt\r\n"), std::string::npos) << log.log;
    EXPECT_EQ(ReadFile(outside / "victim.txt"), ToBytes("untouched"));
    EXPECT_NE(log.log.find("failed to createlinked/planted.txt\r\n"), std::string::npos) << log.log;
    EXPECT_NE(log.log.find("failed to createvictim.txt\r\n"), std::string::npos) << log.log;
    EXPECT_EQ(ReadFile(f.out / "ok.txt"), ToBytes("fine"));
}

TEST(Extraction, AHardLinkAtTheNameIsReplacedNotWrittenThrough)
{
    Fixture f({{"readme.txt", ToBytes("from the archive")}});
    const fs::path outside = f.dir.path() / "victim.txt";
    WriteFile(outside, ToBytes("untouched"));
    fs::create_hard_link(outside, f.out / "readme.txt");
    RunLog log;
    f.Run(log);
    EXPECT_EQ(log.log, "readme.txt extracting...finished.\r\n");
    EXPECT_EQ(ReadFile(f.out / "readme.txt"), ToBytes("from the archive"));
    EXPECT_EQ(ReadFile(outside), ToBytes("untouched"));
}

TEST(Extraction, ANamedPipeAtAnOutputNameIsRefusedWithoutWaiting)
{
    Fixture f({{"pipe.txt", ToBytes("x")}, {"ok.txt", ToBytes("fine")}});
    ASSERT_EQ(mkfifo((f.out / "pipe.txt").c_str(), 0666), 0);
    RunLog log;
    f.Run(log);  // a blocking open would wait here for a reader for ever
    EXPECT_EQ(log.log, "failed to createpipe.txt\r\nok.txt extracting...finished.\r\n");
    EXPECT_EQ(ReadFile(f.out / "ok.txt"), ToBytes("fine"));
}
#endif

TEST(Extraction, AStandardExceptionFailsOnlyThatEntry)
{
    TempDir dir;
    FakeArchive archive({{"big.bin", 10, 10, "0123456789"}, {"next.bin", 2, 2, "ok"}});
    archive.items[0].throwOutOfMemory = true;
    const RowTable rows = RowsOf(archive);
    RunLog log;
    const ExtractionSummary summary = ExtractSelectedRows(
        rows, [&](long after) { return after + 1 < 2 ? after + 1 : -1; }, {dir.path().string(), NameEncoding::Stored},
        &RunLog::Callback, &log);
    EXPECT_EQ(log.log, "big.bin extracting...failed to createbig.bin\r\nnext.bin extracting...finished.\r\n");
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(ReadFile(dir.path() / "next.bin"), ToBytes("ok"));
}

TEST(Extraction, RowsReorderedDuringTheRunLeaveTheEntryUnderWayIntact)
{
    TempDir dir;
    FakeArchive archive({{"a.bin", 1, 1, "a"}, {"b.bin", 1, 1, "b"}});
    RowTable rows = RowsOf(archive);
    // A column click inside a progress call: the rows swap places, and the
    // second position then holds the entry that was already written.
    archive.items[0].onExtract = [&] { rows.Reorder({1, 0}); };
    RunLog log;
    ExtractSelectedRows(rows, [&](long after) { return after + 1 < 2 ? after + 1 : -1; },
                        {dir.path().string(), NameEncoding::Stored}, &RunLog::Callback, &log);
    EXPECT_EQ(ReadFile(dir.path() / "a.bin"), ToBytes("a"));
    EXPECT_EQ(log.log, "a.bin extracting...finished.\r\na.bin extracting...finished.\r\n");
}

}  // namespace
}  // namespace quillmere
