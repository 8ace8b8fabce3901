#pragma once

// The main window: a report-style, owner-data list view over the row table,
// the menu and shortcut keys, and the commands behind them. The window talks
// to the system in UTF-16 (the wide interfaces) throughout, so names read the
// same whatever the system's code page.

#include "app/Shell.h"

#include <windows.h>

#include <string>

namespace quillmere::win32 {

constexpr wchar_t kMainWindowClass[] = L"tarvelin_MainWindow";
constexpr wchar_t kProgramTitle[] = L"Quillmere";

// Everything the window works on; one per program.
struct Program {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HWND list = nullptr;
    HACCEL shortcuts = nullptr;
    ShellState shell;
    bool extracting = false;  // Open, Close, Extract, closing and drops are held off while true
    bool opening = false;     // an archive is being opened (its key table question runs a message loop)
    std::string archivePath;  // the open archive's path (UTF-8); empty when none is open
    std::string lastFolder;   // the folder the last Extract wrote to (UTF-8), where the folder dialog starts next
    HWND status = nullptr;    // the status window, while a run is under way or its summary is left to read
};
Program& TheProgram();

// Start-up: registers the class, loads menu 101 and shortcut table 102,
// creates and shows the main window, which accepts dropped files. Null on any failure.
HWND StartMainWindow(HINSTANCE instance);

// The message loop until the quit message; returns its code.
int RunMessageLoop();

// Offers a message to the shortcut table; true when it was a shortcut.
bool TranslateShortcut(MSG& message);

// Releases the rows, then the archive; done at exit.
void ReleaseArchive();

// The whole program: start-up, the archive named on the command line, the
// loop, clean-up. 0 after a normal end, -1 (after "Failed to initialize")
// when start-up fails.
int RunProgram(HINSTANCE instance);

// The list view's text of a row's column: names and folders decoded from
// their stored bytes (code page 932, else the ANSI code page), the type
// description from the UTF-8 the describer gave, numbers as they are.
std::wstring RowText(const RowTable& rows, std::size_t row, int column);

// Copies text into a buffer of size characters with its terminating NUL, cut
// to fit; a cut never separates the two halves of a surrogate pair. Nothing
// for a size below 1.
void CopyText(const std::wstring& text, wchar_t* buffer, int size);

}  // namespace quillmere::win32
