#pragma once

// The main window: a report-style, owner-data list view over the row table,
// the menu and shortcut keys, and the commands behind them.

#include "app/Shell.h"

#include <windows.h>

namespace quillmere::win32 {

constexpr char kMainWindowClass[] = "tarvelin_MainWindow";
constexpr char kProgramTitle[] = "Quillmere";

// Everything the window works on; one per program.
struct Program {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HWND list = nullptr;
    HACCEL shortcuts = nullptr;
    ShellState shell;
    bool extracting = false;  // Open, Close, Extract and closing are held off while true
};
Program& TheProgram();

// Start-up: registers the class, loads menu 101 and shortcut table 102,
// creates and shows the main window. Null on any failure.
HWND StartMainWindow(HINSTANCE instance);

// The message loop until the quit message; returns its code.
int RunMessageLoop();

// Offers a message to the shortcut table; true when it was a shortcut.
bool TranslateShortcut(MSG& message);

// Releases the rows, then the archive; done at exit.
void ReleaseArchive();

// The whole program: start-up, the loop, clean-up. 0 after a normal end,
// -1 (after "Failed to initialize") when start-up fails.
int RunProgram(HINSTANCE instance);

}  // namespace quillmere::win32
