#pragma once

// The main window's commands: File > Open, Close, Extract and Quit, the List
// menu's selection commands, and column clicks.

#include "app/win32/MainWindow.h"

namespace quillmere::win32 {

void RunCommand(Program& program, int command);
void ColumnClickCommand(Program& program, int column);

// Grays or enables Close, Extract and the "&List" menu from the shell's menu state.
void ShowMenuState(const Program& program);

// The progress callback of an extraction: keeps the windows alive, appends
// text to the status window's log (user), and answers false once Cancel was pressed.
bool ExtractProgress(const char* text, void* user);
// Removes, translates and dispatches every pending message of the thread.
void DispatchPendingMessages();
INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quillmere::win32
