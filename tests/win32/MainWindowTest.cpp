// The window's commands as the menu and the shortcut table send them: the
// list, its menu states, sorting and selection, and the extraction run.

#include "tests/win32/WindowHarness.h"

#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "tests/support/Writers.h"

#include <algorithm>

namespace quillmere::win32 {
namespace {

using namespace quillmere::testing;

// Four entries that cover a name without a folder, one folder, an empty file and nested folders.
// Tests refer to them by row, 0 to 3, and the cancel test calculates with their sizes: 24 + 3000 +
// 0 + 20000 = 23024 bytes. Changing the order or a size means changing those tests as well.
const std::vector<StoredFile> kFiles = {
    {"readme.txt", ToBytes("Quillmere window test.\r\n")},
    {"music/track01.wav", NoiseBytes(3000, 1)},
    {"empty.txt", {}},
    {"text/a/b/stage.txt", TextBytes(20000, 2)},
};

TEST_F(MainWindowTest, StartsEmptyWithCloseExtractAndListGrayed)
{
    EXPECT_EQ(ItemCount(), 0);
    EXPECT_TRUE(Grayed(IDM_CLOSE));
    EXPECT_TRUE(Grayed(IDM_EXTRACT));
    EXPECT_TRUE(ListMenuGrayed());
    EXPECT_FALSE(Grayed(IDM_SELECT_ALL));  // the items themselves are not
    EXPECT_FALSE(Grayed(IDM_OPEN));

    // F5 is the shortcut for Extract. It and the menu command are both tried, and the count of
    // folder questions shows that neither got through.
    PressShortcut(VK_F5, false);
    Command(IDM_EXTRACT);
    EXPECT_EQ(folderAsked, 0) << "a grayed Extract does nothing";
    PressShortcut('A', true);
    EXPECT_TRUE(SelectedRows().empty());
    PressShortcut('O', true);
    EXPECT_EQ(archiveAsked, 1) << "Ctrl+O works at start-up";
    EXPECT_EQ(ItemCount(), 0);
}

TEST_F(MainWindowTest, OpenListsEveryEntryWithItsFiveTexts)
{
    std::vector<StoredFile> files = kFiles;
    // A thousand equal bytes pack very well, so the ratio can be checked as a range without tying
    // the test to the compressor's exact output.
    files.push_back({"pad.bin", Bytes(1000, 0)});
    OpenArchive(WritePbg4(files));
    ASSERT_EQ(ItemCount(), 5);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"readme.txt", "track01.wav", "empty.txt", "stage.txt", "pad.bin"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"", "music/", "", "text/a/b/", ""}));
    EXPECT_EQ(ItemText(1, 3), "3000");
    EXPECT_EQ(ItemText(2, 3), "0");
    EXPECT_EQ(ItemText(2, 4), "-1") << "an empty entry has no ratio";
    EXPECT_FALSE(ItemText(1, 2).empty()) << "the shell describes .wav files";
    const int padRatio = std::stoi(ItemText(4, 4));
    EXPECT_GT(padRatio, 0);
    EXPECT_LT(padRatio, 20);
    // A buffer of five holds four characters and the terminating zero.
    EXPECT_EQ(ItemText(0, 0, 5), "read") << "a text request gets what fits its buffer";

    EXPECT_FALSE(Grayed(IDM_CLOSE));
    EXPECT_FALSE(Grayed(IDM_EXTRACT));
    EXPECT_FALSE(ListMenuGrayed());
    EXPECT_EQ(questionAsked, 0);
}

TEST_F(MainWindowTest, TheKeyTableQuestionIsAskedForPbgzArchivesOnly)
{
    for (const FormatWriter& writer : AllWriters()) {
        SCOPED_TRACE(writer.format);
        // The counter adds up over the opens, so it starts again for each format.
        questionAsked = 0;
        // A text file: nothing in it can decide a PBGZ archive's table.
        OpenArchive(writer.write({{"a.txt", ToBytes("alpha")}}), std::string(writer.sample));
        ASSERT_EQ(ItemCount(), 1);
        EXPECT_EQ(questionAsked, std::string(writer.format) == "PBGZ" ? 1 : 0);
    }
}

TEST_F(MainWindowTest, APbgzArchiveWhoseContentDecidesIsNotAskedAbout)
{
    // Its tone is the other game's: a wrong answer would corrupt it, so nobody is asked.
    const Bytes tone = WaveBytes(12000);
    // Yes stands for the table this archive was not written with. Should the question be asked
    // after all, the extracted tone would differ from the one put in, and the last check would
    // fail as well.
    answerYes = true;
    OpenArchive(WritePbgz({{"se.wav", tone}}, PbgzKeys::Alternative));
    ASSERT_EQ(ItemCount(), 1);
    EXPECT_EQ(questionAsked, 0);
    folder = (dir.path() / "out").string();
    // The folder has to exist beforehand: extraction enters the chosen folder and writes nothing
    // if it can't.
    std::filesystem::create_directories(folder);
    Select(0);
    Command(IDM_EXTRACT);
    EXPECT_EQ(ReadFile(dir.path() / "out/se.wav"), tone);
}

TEST_F(MainWindowTest, TheKeyTableQuestionIsAskedOnlyWhenNeitherContentNorTheFileNameDecides)
{
    // Written with the alternative table; Yes would pick the other one.
    struct Case {
        const char* what;
        StoredFile file;
        const char* name;
        int asked;
    };
    // The first two cases have the same content and differ only in the archive's name, so it is
    // the name alone that makes the question go away. The third keeps the plain name and changes
    // the content instead.
    const Case cases[] = {
        {"noise in the .msg row", {"e01.msg", NoiseBytes(12000, 1)}, "data.dat", 1},
        {"the same, named as th09 names its archive", {"e01.msg", NoiseBytes(12000, 1)}, "TH09.DAT", 0},
        {"text in the .msg row", {"e01.msg", TextBytes(12000, 2)}, "data.dat", 0},
    };
    answerYes = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        questionAsked = 0;
        OpenArchive(WritePbgz({c.file}, PbgzKeys::Alternative), c.name);
        ASSERT_EQ(ItemCount(), 1);
        EXPECT_EQ(questionAsked, c.asked);
        // Where the question was asked, Yes has picked the wrong table, so the extracted bytes say
        // nothing. The other cases must have found the right table by themselves, which the
        // comparison below proves.
        if (c.asked) continue;
        // Named after the archive, so that a case can't pass on a file left by an earlier one.
        folder = (dir.path() / c.name).string() + "-out";
        std::filesystem::create_directories(folder);
        Select(0);
        Command(IDM_EXTRACT);
        EXPECT_EQ(ReadFile(std::filesystem::path(folder) / "e01.msg"), c.file.data);
    }
}

TEST_F(MainWindowTest, AFailedOpenShowsTheMessageAndLeavesTheMenuAsItWas)
{
    // Set up before the open that fails, so that the error box is recorded.
    DialogWatch watch;
    EXPECT_EQ(Title(), "Quillmere");
    OpenArchive(WritePbg4(kFiles));
    ASSERT_EQ(ItemCount(), 4);
    EXPECT_EQ(Title(), "archive.dat - Quillmere");
    Select(1);

    archivePath.clear();  // the dialog cancelled: nothing changes
    Command(IDM_OPEN);
    EXPECT_EQ(ItemCount(), 4);
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});

    // Unlike the cancelled dialog, a file that can't be opened does cost the archive that was
    // open: its rows, its title and the archive object all go.
    OpenArchive(ToBytes("not an archive of any kind"), "bad.dat");
    const auto boxes = watch.WithCaption("error");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].texts.find("failed to open archive."), std::string::npos) << boxes[0].texts;
    EXPECT_EQ(ItemCount(), 0);
    EXPECT_EQ(TheProgram().shell.archive.get(), nullptr);
    EXPECT_EQ(Title(), "Quillmere") << "the archive that was open is gone";
    // Only the Close command grays these items. A failed open leaves them enabled although no
    // archive is there, and choosing Close then brings the menu back to its state at start-up.
    EXPECT_FALSE(Grayed(IDM_CLOSE));
    EXPECT_FALSE(Grayed(IDM_EXTRACT));

    Command(IDM_CLOSE);
    EXPECT_TRUE(Grayed(IDM_CLOSE));
    EXPECT_TRUE(Grayed(IDM_EXTRACT));
    EXPECT_TRUE(ListMenuGrayed());
}

TEST_F(MainWindowTest, CloseEmptiesTheListAndReleasesTheArchive)
{
    OpenArchive(WritePbg4(kFiles), "stage 4.dat");
    EXPECT_EQ(Title(), "stage 4.dat - Quillmere");
    Command(IDM_CLOSE);
    EXPECT_EQ(Title(), "Quillmere");
    EXPECT_EQ(ItemCount(), 0);
    // The list view's items and the program's own rows are separate, so both have to be empty.
    EXPECT_TRUE(TheProgram().shell.rows.empty());
    EXPECT_EQ(TheProgram().shell.archive.get(), nullptr);
    EXPECT_TRUE(Grayed(IDM_CLOSE));
}

TEST_F(MainWindowTest, ColumnClicksSortAndAlternate)
{
    // The sizes 10, 9, 100 and 2 would come out as 10, 100, 2, 9 if they were compared as text.
    // The names mix upper and lower case, and one begins like another, to tell a byte order from
    // the order a dictionary would use.
    const std::vector<StoredFile> files = {
        {"b.bin", Bytes(10, 1)}, {"B.bin", Bytes(9, 2)}, {"ab.bin", Bytes(100, 3)}, {"abc.bin", Bytes(2, 4)}};
    OpenArchive(WritePbg4(files));
    EXPECT_EQ(SortArrow(), "");
    ClickColumn(3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"2", "9", "10", "100"})) << "sizes sort as numbers";
    EXPECT_EQ(SortArrow(), "3^");
    ClickColumn(3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"100", "10", "9", "2"}));
    EXPECT_EQ(SortArrow(), "3v");
    ClickColumn(0);
    // 'B' is 0x42 and comes before every lower-case letter; "ab.bin" comes before "abc.bin"
    // because '.' is 0x2E and 'c' is 0x63.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"B.bin", "ab.bin", "abc.bin", "b.bin"})) << "names sort by byte";
    EXPECT_EQ(SortArrow(), "0^") << "one arrow, on the column sorted last";
    ClickColumn(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.bin", "abc.bin", "ab.bin", "B.bin"}));

    // A new archive is listed in index order; the alternation goes on.
    OpenArchive(WritePbg4(files), "again.dat");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.bin", "B.bin", "ab.bin", "abc.bin"}));
    EXPECT_EQ(SortArrow(), "") << "index order shows no arrow";
    // The last click on this column sorted it downwards, so this one sorts upwards again.
    ClickColumn(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"B.bin", "ab.bin", "abc.bin", "b.bin"}));
    EXPECT_EQ(SortArrow(), "0^");
    Command(IDM_CLOSE);
    EXPECT_EQ(SortArrow(), "");
}

TEST_F(MainWindowTest, SelectAllAndInverseSelection)
{
    // These two commands are not grayed without an archive, so they must cope with a list of no
    // rows.
    Command(IDM_SELECT_ALL);
    Command(IDM_INVERSE_SELECTION);
    EXPECT_TRUE(SelectedRows().empty()) << "nothing to select in an empty list";

    OpenArchive(WritePbg4(kFiles));
    // Select adds to the selection: after both calls rows 0 and 2 are selected, and the inverse is
    // 1 and 3.
    Select(0);
    Select(2);
    Command(IDM_INVERSE_SELECTION);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 3}));
    // The command also moves the focus to the list view.
    EXPECT_EQ(GetFocus(), List());
    PressShortcut('A', true);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(MainWindowTest, TheListViewFollowsTheClientArea)
{
    // Two different sizes, so that a list view which keeps its first size fails at least once.
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{333, 222}}) {
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        RECT client, list;
        GetClientRect(window, &client);
        GetWindowRect(List(), &list);
        // GetWindowRect gives screen coordinates, so a difference is needed for the list. A client
        // area starts at 0,0, so its right and bottom already are its width and height.
        EXPECT_EQ(list.right - list.left, client.right);
        EXPECT_EQ(list.bottom - list.top, client.bottom);
    }
}

TEST_F(MainWindowTest, ExtractWritesTheSelectionAndLogsEveryText)
{
    std::vector<StoredFile> files = kFiles;
    // If this name were followed from the "out" folder, the file would land one level up, in the
    // test's own folder. That is where its absence is checked.
    files.push_back({"..\\x.dat", ToBytes("must not be written")});
    // Has the same name as row 0. Entries are extracted in row order, so row 5 overwrites what row
    // 0 wrote.
    files.push_back({"readme.txt", ToBytes("the later one wins")});
    OpenArchive(WritePbg4(files));
    ASSERT_EQ(ItemCount(), 6);
    // Row 2, the empty file, is left out to show that only selected rows are written.
    for (int row : {0, 1, 3, 4, 5}) Select(row);

    DialogWatch watch;
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    folder = out.string();
    Command(IDM_EXTRACT);

    EXPECT_EQ(ReadFile(out / "readme.txt"), ToBytes("the later one wins"));
    EXPECT_EQ(ReadFile(out / "music" / "track01.wav"), files[1].data);
    EXPECT_EQ(ReadFile(out / "text" / "a" / "b" / "stage.txt"), files[3].data);
    EXPECT_FALSE(std::filesystem::exists(out / "empty.txt")) << "not selected";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.dat"));

    // One entry failed: the status window stays, its summary up, until it is closed.
    ASSERT_NE(Status(), nullptr);
    // The watch records a status window when it closes, so nothing is recorded while this one
    // stays up.
    EXPECT_TRUE(watch.WithCaption("Status").empty());
    // Five rows were selected. Rows 0, 1, 3 and 5 succeed and row 4, the name that leads out of
    // the folder, is the failure; the same file written twice counts twice.
    EXPECT_EQ(StatusText(IDC_STATUS_COUNT), "4 of 5 files extracted, 1 failed.");
    EXPECT_EQ(StatusText(IDCANCEL), "Close");
    // The bar's full scale is 1000. It gets there although an entry failed, as failed entries
    // count towards it too.
    EXPECT_EQ(BarPosition(), 1000);
    EXPECT_TRUE(IsWindowEnabled(window)) << "the run is over";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Status(), IDC_STATUS_LOG))) << "the log can be scrolled to what failed";
    CloseStatus();
    EXPECT_EQ(Status(), nullptr);

    const auto runs = watch.WithCaption("Status");
    ASSERT_EQ(runs.size(), 1u);
    std::string expected;
    // The log follows row order: these three rows, then the failure, then the second readme.txt. A
    // failed entry has its own text in place of the usual line.
    for (int row : {0, 1, 3}) expected += files[static_cast<std::size_t>(row)].name + " extracting...finished.\r\n";
    expected += "failed to create..\\x.dat\r\n";
    expected += "readme.txt extracting...finished.\r\n";
    EXPECT_EQ(runs[0].log, expected);

    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(std::filesystem::path(current), out) << "the chosen folder stays current";
    EXPECT_TRUE(IsWindowEnabled(window));
}

// A chosen folder that is gone by the time it is entered (or cannot be
// entered) extracts nothing, and nothing lands in the folder that was current.
TEST_F(MainWindowTest, AFolderThatCannotBeEnteredExtractsNothingAnywhere)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_SELECT_ALL);
    const std::filesystem::path here = dir.path() / "here";
    std::filesystem::create_directory(here);
    // Makes an empty folder current, so that files written in spite of the failure would land
    // there and be found.
    ASSERT_TRUE(SetCurrentDirectoryW(here.wstring().c_str()));
    DialogWatch watch;
    folder = (dir.path() / "gone").string();
    Command(IDM_EXTRACT);
    // Not even a status window came up: the run is given up before it starts.
    EXPECT_TRUE(watch.WithCaption("Status").empty());
    EXPECT_TRUE(std::filesystem::is_empty(here));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(MainWindowTest, CancelStopsTheRunAtTheFirstEntry)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_SELECT_ALL);
    DialogWatch watch;
    // Makes the watch press Cancel on the status window.
    watch.cancelStatus = true;
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    folder = out.string();
    Command(IDM_EXTRACT);

    // Stopped at its first progress call, the first entry leaves no file (not even a temporary one), and no other starts.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 0);
    ASSERT_NE(Status(), nullptr) << "a cancelled run says so until the user closes it";
    EXPECT_EQ(StatusText(IDC_STATUS_COUNT), "Cancelled: 0 of 4 files extracted, 0 failed, 4 not extracted.");
    EXPECT_EQ(StatusText(IDCANCEL), "Close");
    // Only the first entry's 24 of 23024 bytes are counted, and 24000 / 23024 in whole numbers is
    // 1.
    EXPECT_EQ(BarPosition(), 24 * 1000 / 23024) << "the stopped entry counts as done";
    // Kept because Status() would no longer lead to this window once the next run has begun.
    const HWND cancelled = Status();

    // The Cancel belonged to that run: the next one extracts everything, and a clean run closes its window.
    watch.cancelStatus = false;
    Command(IDM_EXTRACT);
    EXPECT_EQ(ReadFile(out / "text" / "a" / "b" / "stage.txt"), kFiles[3].data);
    EXPECT_FALSE(IsWindow(cancelled)) << "the last run's summary goes when the next starts";
    EXPECT_EQ(Status(), nullptr);
    // One record for the cancelled run's window and one for the clean run's.
    EXPECT_EQ(watch.WithCaption("Status").size(), 2u);
}

TEST_F(MainWindowTest, TheBarAndTheCountFollowEntriesAndBytes)
{
    // The sizes add up to 8192 bytes, so that each step is a round number: 1024 bytes move the bar
    // to 125 and 4096 to 500. The empty entry raises the count of files but not the bar, and the
    // entry with the refused name brings it to 1000.
    OpenArchive(WritePbg4({{"a.bin", NoiseBytes(1024, 1)},
                           {"b.bin", NoiseBytes(3072, 2)},
                           {"empty.bin", {}},
                           {"..\\outside.bin", NoiseBytes(4096, 3)}}));
    Command(IDM_SELECT_ALL);
    DialogWatch watch;
    folder = (dir.path() / "out").string();
    std::filesystem::create_directory(folder);
    Command(IDM_EXTRACT);

    // Entries move the bar by their sizes, the failed one too; the summary replaces the count.
    std::vector<std::pair<int, std::string>> seen;
    for (const DialogWatch::Count& count : watch.counts) seen.emplace_back(count.position, count.text);
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "0 of 4 files, 0.0 of 8.0 KiB"},    {125, "1 of 4 files, 1.0 of 8.0 KiB"},
        {500, "2 of 4 files, 4.0 of 8.0 KiB"},  {500, "3 of 4 files, 4.0 of 8.0 KiB"},
        {1000, "4 of 4 files, 8.0 of 8.0 KiB"}, {1000, "3 of 4 files extracted, 1 failed."},
    };
    EXPECT_EQ(seen, expected);
}

// Inside a long entry the bar moves by the bytes it has given, every few MiB.
TEST_F(MainWindowTest, TheBarMovesInsideALongEntry)
{
    // With a single entry of 20 MiB, a position strictly between 0 and 1000 can only come from
    // progress reported within that entry.
    OpenArchive(WritePbg4({{"long.bin", TextBytes(20 << 20, 1)}}));
    Command(IDM_SELECT_ALL);
    DialogWatch watch;
    folder = (dir.path() / "out").string();
    std::filesystem::create_directory(folder);
    Command(IDM_EXTRACT);
    std::vector<int> inside;
    for (const DialogWatch::Count& count : watch.counts)
        if (count.position > 0 && count.position < 1000) inside.push_back(count.position);
    EXPECT_GE(inside.size(), 3u) << "positions between the start and the end";
    // The bar may stand still between two reports but must not go back.
    EXPECT_TRUE(std::is_sorted(inside.begin(), inside.end()));
    ASSERT_FALSE(watch.counts.empty());
    EXPECT_EQ(watch.counts.back().position, 1000);
}

// The log keeps every line of a long run: an edit control left at its default
// limit stops taking text at 30 000 characters (Wine; 32 767 on Windows).
TEST_F(MainWindowTest, ALongRunKeepsItsWholeLog)
{
    std::vector<StoredFile> files;
    // Each log line has 120 characters: 86 for this name, 9 for the number and extension, 25 for
    // the text and line end. 300 lines make 36000, above both limits.
    const std::string longName = "a-folder-with-a-long-name/" + std::string(60, 'n');
    // Counting from 1000 keeps the numbers at four digits, so the lines are equally long and the
    // last one is 1299. The files are empty because only the log matters here.
    for (int i = 0; i < 300; ++i) files.push_back({longName + "-" + std::to_string(1000 + i) + ".txt", {}});
    OpenArchive(WritePbg4(files));
    Command(IDM_SELECT_ALL);
    DialogWatch watch;
    folder = (dir.path() / "out").string();
    std::filesystem::create_directory(folder);
    Command(IDM_EXTRACT);
    EXPECT_EQ(Status(), nullptr) << "a clean run closes its window";
    const auto runs = watch.WithCaption("Status");
    ASSERT_EQ(runs.size(), 1u);
    const std::string last = longName + "-1299.txt extracting...finished.\r\n";
    EXPECT_GT(runs[0].log.size(), 32768u);
    // Has to hold before the next check, where a shorter log would make the subtraction wrap and
    // substr throw.
    ASSERT_GE(runs[0].log.size(), last.size());
    EXPECT_EQ(runs[0].log.substr(runs[0].log.size() - last.size()), last);
}

TEST_F(MainWindowTest, TheFolderDialogStartsInTheLastFolderUsedElseTheArchivesFolder)
{
    const std::filesystem::path games = dir.path() / "games";
    std::filesystem::create_directory(games);
    archivePath = dir.Write("games/th08.dat", WritePbg4(kFiles));
    Command(IDM_OPEN);
    Command(IDM_SELECT_ALL);
    folder.clear();  // cancelled: nothing is remembered
    Command(IDM_EXTRACT);
    EXPECT_EQ(std::filesystem::path(folderStart), games);
    // Asked a second time after a cancel: the start is still the archive's folder, so the
    // cancelled dialog left no trace.
    Command(IDM_EXTRACT);
    EXPECT_EQ(std::filesystem::path(folderStart), games);

    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    folder = out.string();
    Command(IDM_EXTRACT);
    // This archive lies in another folder than the first, so the last check can tell the
    // remembered folder from the archive's own.
    OpenArchive(WritePbg4(kFiles), "elsewhere.dat");
    Command(IDM_SELECT_ALL);
    Command(IDM_EXTRACT);
    EXPECT_EQ(std::filesystem::path(folderStart), out) << "the last folder used wins over the archive's";
}

// The system's own folder dialog: a sub-folder's name typed into its name box
// and confirmed comes back as that sub-folder of the folder it started in.
TEST_F(MainWindowTest, TheSystemFolderDialogStartsInTheFolderItIsGiven)
{
    // The shell's folder dialog needs COM set up on the thread that shows it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::filesystem::path start = dir.path() / "start here";
    std::filesystem::create_directories(start / "inside");
    // Answered once it has shown; closed, and the test failed, if that does not end it.
    static int shown = 0;
    shown = 0;
    // chooseFolder does not return until the dialog ends, so the answer has to come from inside
    // the dialog's own message loop, which delivers this timer's calls. The callback can't capture
    // anything, which is why the counter is static.
    const UINT_PTR timer = SetTimer(nullptr, 0, 250, [](HWND, UINT, UINT_PTR, DWORD) {
        const HWND dialog = FindWindowW(nullptr, L"Please choose a folder for extracted files.");
        if (!dialog) return;
        // Twenty calls at 250 ms each give the dialog about five seconds. After that it is closed
        // without a choice, and the checks on the result fail instead of the test hanging.
        if (++shown >= 20) {
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            return;
        }
        HWND name = nullptr;
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM found) {
                wchar_t kind[16] = L"";
                GetClassNameW(child, kind, 16);
                // Returning TRUE goes on to the next child window; the first visible edit box ends
                // the search.
                if (lstrcmpiW(kind, L"Edit") != 0 || !IsWindowVisible(child)) return TRUE;
                *reinterpret_cast<HWND*>(found) = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&name));
        // The dialog may be up before its name box is; the next timer call tries again.
        if (!name) return;
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"inside"));
        // Posted, so that this callback returns before the dialog acts on OK and closes.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    // Goes in as the folder to start in and comes back as the folder chosen.
    std::string chosen = WideToUtf8(start.wstring());
    const bool picked = SystemDialogs().chooseFolder(window, chosen);
    KillTimer(nullptr, timer);
    // Shows that the callback did find the dialog, so the result came from answering it.
    EXPECT_GE(shown, 1);
    EXPECT_TRUE(picked);
    EXPECT_EQ(std::filesystem::path(Utf8ToWide(chosen)), start / "inside");
}

TEST_F(MainWindowTest, CommandsThatWouldPullTheArchiveAwayWaitForTheRun)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_SELECT_ALL);
    DialogWatch watch;
    // Each of these would close or replace the archive the run is reading, or destroy the window.
    // They are posted to the main window while the run is under way.
    watch.postToMainDuringRun = {{WM_COMMAND, IDM_CLOSE}, {WM_COMMAND, IDM_OPEN}, {WM_COMMAND, IDM_QUIT}, {WM_CLOSE, 0}};
    folder = dir.path().string();
    // Opening the archive above already asked once, so the count starts again before the run.
    archiveAsked = 0;
    Command(IDM_EXTRACT);

    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(archiveAsked, 0);
    EXPECT_EQ(ItemCount(), 4);
    // The last entry is there in full, so the run went on to its end.
    EXPECT_EQ(ReadFile(dir.path() / "text" / "a" / "b" / "stage.txt"), kFiles[3].data);
}

TEST_F(MainWindowTest, QuitEndsTheLoopWithCodeZero)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_QUIT);
    // The loop ends only if Quit has led to a quit message; its return value is the exit code
    // carried by that message.
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace quillmere::win32
