// The real main window, driven in-process: commands are sent as the menu and
// the shortcut table send them, texts are read back through the list view,
// and only the three platform dialogs are answered by the test. Message
// boxes and the status window are watched with a window hook.

#include "app/win32/Commands.h"
#include "app/win32/MainWindow.h"
#include "app/win32/PlatformDialogs.h"
#include "resources/resource.h"
#include "formats/Pbg4Writer.h"
#include "formats/PbgzWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <map>

namespace quillmere::win32 {
namespace {

using namespace quillmere::testing;

// Watches dialog windows of this thread: records each one's caption and,
// when it goes away, the texts of its controls. A message box is answered
// with OK; the status window can be cancelled as soon as it appears, and
// commands can be posted to the main window while a run is under way.
struct DialogWatch {
    struct Seen {
        std::string caption;
        std::string texts;  // every control's text, one per line, taken when the window is destroyed
        std::string log;    // the status window's log, taken when it is destroyed
    };
    std::map<HWND, Seen> open;
    std::vector<Seen> closed;
    bool cancelStatus = false;
    std::vector<std::pair<UINT, WPARAM>> postToMainDuringRun;
    HHOOK hook = nullptr;

    static DialogWatch* current;

    DialogWatch()
    {
        current = this;
        hook = SetWindowsHookExA(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
    }
    ~DialogWatch()
    {
        UnhookWindowsHookEx(hook);
        current = nullptr;
    }
    std::vector<Seen> WithCaption(const std::string& caption) const
    {
        std::vector<Seen> result;
        for (const Seen& seen : closed)
            if (seen.caption == caption) result.push_back(seen);
        return result;
    }

    static std::string TextOf(HWND window)
    {
        std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
        text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    static BOOL CALLBACK AddChildText(HWND child, LPARAM texts)
    {
        *reinterpret_cast<std::string*>(texts) += TextOf(child) + "\n";
        return TRUE;
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        DialogWatch& watch = *current;
        const HWND window = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_CREATEWND) {
            const CREATESTRUCTA& create = *reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
            const bool dialog = create.lpszClass == MAKEINTATOM(32770) ||
                                (HIWORD(create.lpszClass) && std::string(create.lpszClass) == "#32770");
            if (dialog && !(create.style & WS_CHILD)) {
                const std::string caption = create.lpszName && HIWORD(create.lpszName) ? create.lpszName : "";
                watch.open[window].caption = caption;
                if (caption == "Status") {
                    if (watch.cancelStatus) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
                    for (const auto& [message, parameter] : watch.postToMainDuringRun)
                        PostMessageA(TheProgram().window, message, parameter, 0);
                } else {
                    // A message box (its caption is set after creation): answer it.
                    PostMessageA(window, WM_COMMAND, IDOK, 0);
                }
            }
        } else if (code == HCBT_DESTROYWND) {
            auto found = watch.open.find(window);
            if (found != watch.open.end()) {
                Seen seen = found->second;
                seen.caption = TextOf(window);
                EnumChildWindows(window, &AddChildText, reinterpret_cast<LPARAM>(&seen.texts));
                if (HWND log = GetDlgItem(window, IDC_STATUS_LOG)) seen.log = TextOf(log);
                watch.closed.push_back(seen);
                watch.open.erase(found);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
};
DialogWatch* DialogWatch::current = nullptr;

class MainWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string archivePath;  // what the open dialog answers; empty: cancelled
    std::string folder;       // what the folder browser answers; empty: cancelled
    int archiveAsked = 0, folderAsked = 0, questionAsked = 0;
    bool answerYes = true;
    HWND window = nullptr;

    void SetUp() override
    {
        Dialogs().chooseArchive = [this](HWND, std::string& path) {
            ++archiveAsked;
            path = archivePath;
            return !path.empty();
        };
        Dialogs().chooseFolder = [this](HWND, std::string& path) {
            ++folderAsked;
            path = folder;
            return !path.empty();
        };
        Dialogs().askYesNo = [this](HWND, const char* text, const char* caption) {
            ++questionAsked;
            EXPECT_STREQ(text, "press 'Yes' to treat as Touhou Eiyashou Archive. Otherwise, press 'No.'");
            EXPECT_STREQ(caption, "Quillmere");
            return answerYes;
        };
        window = StartMainWindow(GetModuleHandleA(nullptr));
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        if (IsWindow(window)) DestroyWindow(window);
        DrainMessages();
        ReleaseArchive();
        TheProgram().shell.sort = SortState();
        Dialogs() = SystemDialogs();
        SetCurrentDirectoryA(dir.path().parent_path().string().c_str());  // let the folder go
    }

    static void DrainMessages()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }

    HWND List() const { return TheProgram().list; }
    void Command(int id) { SendMessageA(window, WM_COMMAND, static_cast<WPARAM>(id), 0); }

    void OpenArchive(const Bytes& bytes, const std::string& name = "archive.dat")
    {
        archivePath = dir.Write(name, bytes);
        Command(IDM_OPEN);
    }

    int ItemCount() const { return static_cast<int>(SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0)); }

    std::string ItemText(int row, int column, int bufferSize = 256) const
    {
        std::string buffer(static_cast<std::size_t>(bufferSize) + 8, 'x');
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = bufferSize;
        SendMessageA(List(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(buffer.substr(static_cast<std::size_t>(bufferSize)), std::string(8, 'x')) << "written past the buffer";
        return item.pszText;
    }
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < ItemCount(); ++row) texts.push_back(ItemText(row, column));
        return texts;
    }

    bool Grayed(int command) const { return GetMenuState(GetMenu(window), static_cast<UINT>(command), MF_BYCOMMAND) & MF_GRAYED; }
    bool ListMenuGrayed() const { return GetMenuState(GetMenu(window), 1, MF_BYPOSITION) & MF_GRAYED; }

    void Select(int row, bool selected = true)
    {
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = selected ? LVIS_SELECTED : 0;
        SendMessageA(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    std::vector<int> SelectedRows() const
    {
        std::vector<int> rows;
        for (int row = 0; row < ItemCount(); ++row)
            if (SendMessageA(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED)) rows.push_back(row);
        return rows;
    }

    void ClickColumn(int column)
    {
        NMLISTVIEW notify = {};
        notify.hdr.hwndFrom = List();
        notify.hdr.code = LVN_COLUMNCLICK;
        notify.iItem = -1;
        notify.iSubItem = column;
        SendMessageA(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }

    // A key as the message loop sees it, offered to the shortcut table.
    void PressShortcut(WORD key, bool control)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        const BYTE saved = keys[VK_CONTROL];
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        MSG message = {window, WM_KEYDOWN, key, 0, 0, {0, 0}};
        TranslateShortcut(message);
        keys[VK_CONTROL] = saved;
        SetKeyboardState(keys);
    }
};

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
    answerYes = true;
    OpenArchive(WritePbgz({{"se.wav", tone}}, PbgzKeys::Alternative));
    ASSERT_EQ(ItemCount(), 1);
    EXPECT_EQ(questionAsked, 0);
    folder = (dir.path() / "out").string();
    std::filesystem::create_directories(folder);
    Select(0);
    Command(IDM_EXTRACT);
    EXPECT_EQ(ReadFile(dir.path() / "out/se.wav"), tone);
}

TEST_F(MainWindowTest, AFailedOpenShowsTheMessageAndLeavesTheMenuAsItWas)
{
    DialogWatch watch;
    OpenArchive(WritePbg4(kFiles));
    ASSERT_EQ(ItemCount(), 4);
    Select(1);

    archivePath.clear();  // the dialog cancelled: nothing changes
    Command(IDM_OPEN);
    EXPECT_EQ(ItemCount(), 4);
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});

    OpenArchive(ToBytes("not an archive of any kind"), "bad.dat");
    const auto boxes = watch.WithCaption("error");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].texts.find("failed to open archive."), std::string::npos) << boxes[0].texts;
    EXPECT_EQ(ItemCount(), 0);
    EXPECT_EQ(TheProgram().shell.archive.get(), nullptr);
    EXPECT_FALSE(Grayed(IDM_CLOSE));
    EXPECT_FALSE(Grayed(IDM_EXTRACT));

    Command(IDM_CLOSE);
    EXPECT_TRUE(Grayed(IDM_CLOSE));
    EXPECT_TRUE(Grayed(IDM_EXTRACT));
    EXPECT_TRUE(ListMenuGrayed());
}

TEST_F(MainWindowTest, CloseEmptiesTheListAndReleasesTheArchive)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_CLOSE);
    EXPECT_EQ(ItemCount(), 0);
    EXPECT_TRUE(TheProgram().shell.rows.empty());
    EXPECT_EQ(TheProgram().shell.archive.get(), nullptr);
    EXPECT_TRUE(Grayed(IDM_CLOSE));
}

TEST_F(MainWindowTest, ColumnClicksSortAndAlternate)
{
    const std::vector<StoredFile> files = {
        {"b.bin", Bytes(10, 1)}, {"B.bin", Bytes(9, 2)}, {"ab.bin", Bytes(100, 3)}, {"abc.bin", Bytes(2, 4)}};
    OpenArchive(WritePbg4(files));
    ClickColumn(3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"2", "9", "10", "100"})) << "sizes sort as numbers";
    ClickColumn(3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"100", "10", "9", "2"}));
    ClickColumn(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"B.bin", "ab.bin", "abc.bin", "b.bin"})) << "names sort by byte";
    ClickColumn(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.bin", "abc.bin", "ab.bin", "B.bin"}));

    // A new archive is listed in index order; the alternation goes on.
    OpenArchive(WritePbg4(files), "again.dat");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.bin", "B.bin", "ab.bin", "abc.bin"}));
    ClickColumn(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"B.bin", "ab.bin", "abc.bin", "b.bin"}));
}

TEST_F(MainWindowTest, SelectAllAndInverseSelection)
{
    Command(IDM_SELECT_ALL);
    Command(IDM_INVERSE_SELECTION);
    EXPECT_TRUE(SelectedRows().empty()) << "nothing to select in an empty list";

    OpenArchive(WritePbg4(kFiles));
    Select(0);
    Select(2);
    Command(IDM_INVERSE_SELECTION);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(GetFocus(), List());
    PressShortcut('A', true);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(MainWindowTest, TheListViewFollowsTheClientArea)
{
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{333, 222}}) {
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        RECT client, list;
        GetClientRect(window, &client);
        GetWindowRect(List(), &list);
        EXPECT_EQ(list.right - list.left, client.right);
        EXPECT_EQ(list.bottom - list.top, client.bottom);
    }
}

TEST_F(MainWindowTest, ExtractWritesTheSelectionAndLogsEveryText)
{
    std::vector<StoredFile> files = kFiles;
    files.push_back({"..\\x.dat", ToBytes("must not be written")});
    files.push_back({"readme.txt", ToBytes("the later one wins")});
    OpenArchive(WritePbg4(files));
    ASSERT_EQ(ItemCount(), 6);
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

    const auto runs = watch.WithCaption("Status");
    ASSERT_EQ(runs.size(), 1u);
    std::string expected;
    for (int row : {0, 1, 3}) expected += files[static_cast<std::size_t>(row)].name + " extracting...finished.\r\n";
    expected += "failed to create..\\x.dat\r\n";
    expected += "readme.txt extracting...finished.\r\n";
    EXPECT_EQ(runs[0].log, expected);

    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    EXPECT_EQ(std::filesystem::path(current), out) << "the chosen folder stays current";
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(MainWindowTest, CancelStopsTheRunAtTheFirstEntry)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_SELECT_ALL);
    DialogWatch watch;
    watch.cancelStatus = true;
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    folder = out.string();
    Command(IDM_EXTRACT);

    // Stopped at its first progress call, the first entry leaves no file (not even a temporary one), and no other starts.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 0);
}

TEST_F(MainWindowTest, CommandsThatWouldPullTheArchiveAwayWaitForTheRun)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_SELECT_ALL);
    DialogWatch watch;
    watch.postToMainDuringRun = {{WM_COMMAND, IDM_CLOSE}, {WM_COMMAND, IDM_OPEN}, {WM_COMMAND, IDM_QUIT}, {WM_CLOSE, 0}};
    folder = dir.path().string();
    archiveAsked = 0;
    Command(IDM_EXTRACT);

    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(archiveAsked, 0);
    EXPECT_EQ(ItemCount(), 4);
    EXPECT_EQ(ReadFile(dir.path() / "text" / "a" / "b" / "stage.txt"), kFiles[3].data);
}

TEST_F(MainWindowTest, QuitEndsTheLoopWithCodeZero)
{
    OpenArchive(WritePbg4(kFiles));
    Command(IDM_QUIT);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace quillmere::win32
