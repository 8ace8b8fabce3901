#pragma once

// The main window's commands: File > Open, Close, Extract and Quit, the List
// menu's selection commands, and column clicks; and the other two ways in for
// an archive, a dropped file and the command line.

#include "app/win32/MainWindow.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace quillmere::win32 {

void RunCommand(Program& program, int command);
void ColumnClickCommand(Program& program, int column);

// Grays or enables Close, Extract and the "&List" menu from the shell's menu state.
void ShowMenuState(const Program& program);

// Opens the archive at path (UTF-8) as File > Open does once a file is
// chosen: the rows and the archive that was open go, the key table question
// may be asked, "failed to open archive." is shown when no reader takes it.
// File > Open, a dropped file and the command line all come here. Nothing
// happens while an extraction runs or another archive is being opened.
void OpenArchivePath(Program& program, const std::string& path);
// The one archive among paths is opened as above; more than one: none is,
// and a message box says so; none: nothing.
void OpenArchives(Program& program, const std::vector<std::wstring>& paths);
// WM_DROPFILES: the dropped files go to OpenArchives, unless an extraction
// or an opening is under way; the drop is released either way.
void OpenDroppedFiles(Program& program, HDROP drop);
// The paths named on a command line after the program's own name, each made
// absolute against the current folder.
std::vector<std::wstring> ArchiveArguments(const wchar_t* commandLine);

// The progress callback of an extraction: keeps the windows alive, appends
// text to the status window's log (user), and answers false once Cancel was pressed.
bool ExtractProgress(const char* text, void* user);
// Removes, translates and dispatches every pending message of the thread.
void DispatchPendingMessages();
INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quillmere::win32
