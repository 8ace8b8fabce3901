#pragma once

// The real main window, driven in-process: commands are sent as the menu and
// the shortcut table send them, texts are read back through the list view in
// UTF-16, and only the three platform dialogs are answered by the test.
// Message boxes and the status window are watched with a window hook. Texts
// the tests compare are UTF-8.

#include "app/NameText.h"
#include "app/win32/Commands.h"
#include "app/win32/MainWindow.h"
#include "app/win32/PlatformDialogs.h"
#include "resources/resource.h"
#include "tests/support/TestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::win32 {

// Watches dialog windows of this thread: records each one's caption and,
// when it goes away, the texts of its controls. A message box is answered
// with OK; the status window can be cancelled as soon as it appears, and
// messages can be posted to the main window while a run is under way.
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
    // Every text the status window's count line was given, with the bar's position then.
    struct Count {
        int position;
        std::string text;
    };
    std::vector<Count> counts;
    HHOOK hook = nullptr, sentHook = nullptr;

    static DialogWatch* current;

    DialogWatch();
    ~DialogWatch();
    std::vector<Seen> WithCaption(const std::string& caption) const;

    static std::string TextOf(HWND window);
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SentHook(int code, WPARAM wParam, LPARAM lParam);
};

// A drop of files as the shell hands it over: a DROPFILES block with the wide
// paths, each ended by a NUL, and a NUL after the last.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths);
// Whether the memory of a drop was given back (DragFinish).
bool Released(HGLOBAL drop);

// samples/pbg4.dat, as an absolute Windows path: among its files is
// bgm/東方.wav, stored in code page 932.
const std::filesystem::path& SampleArchive();
// The folder of the test program.
std::filesystem::path ProgramFolder();

class MainWindowTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string archivePath;  // what the open dialog answers (UTF-8); empty: cancelled
    std::string folder;       // what the folder browser answers (UTF-8); empty: cancelled
    std::string folderStart;  // the folder the folder browser was last asked to start in
    int archiveAsked = 0, folderAsked = 0, questionAsked = 0;
    bool answerYes = true;
    std::function<void()> whileAsked;  // run inside the key table question
    HWND window = nullptr;

    void SetUp() override;
    void TearDown() override;

    static void DrainMessages();

    HWND List() const { return TheProgram().list; }
    void Command(int id) { SendMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), 0); }
    void OpenArchive(const testing::Bytes& bytes, const std::string& name = "archive.dat");
    void OpenPath(const std::filesystem::path& path);
    void Drop(HGLOBAL drop) { SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0); }

    int ItemCount() const { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }
    // The text the list view gives for a cell, through a buffer of bufferSize characters.
    std::wstring WideItemText(int row, int column, int bufferSize = 256) const;
    std::string ItemText(int row, int column, int bufferSize = 256) const
    {
        return WideToUtf8(WideItemText(row, column, bufferSize));
    }
    std::vector<std::string> Column(int column) const;
    // The first row whose Name is name, or -1.
    int RowNamed(const std::wstring& name) const;

    // The status window a run left open (its summary up), or null.
    HWND Status() const { return TheProgram().status; }
    std::string StatusText(int control) const { return DialogWatch::TextOf(GetDlgItem(Status(), control)); }
    int BarPosition() const
    {
        return static_cast<int>(SendDlgItemMessageW(Status(), IDC_STATUS_PROGRESS, PBM_GETPOS, 0, 0));
    }
    // Its button, as the user closes it.
    void CloseStatus() { SendMessageW(Status(), WM_COMMAND, IDCANCEL, 0); }
    std::string Title() const { return DialogWatch::TextOf(window); }
    // The header's sort arrows: "" for none, else the column and "^" (ascending) or "v".
    std::string SortArrow() const;

    bool Grayed(int command) const;
    bool ListMenuGrayed() const;

    void Select(int row, bool selected = true);
    std::vector<int> SelectedRows() const;
    void ClickColumn(int column);
    // A key as the message loop sees it, offered to the shortcut table.
    void PressShortcut(WORD key, bool control);
};

}  // namespace quillmere::win32
