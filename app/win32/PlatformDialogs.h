#pragma once

// The three system dialogs the program shows: the open-file dialog, the
// folder browser and the yes/no question. They go through this one seam so
// that the window tests can answer them; everything else is the real path.

#include <windows.h>

#include <functional>
#include <string>

namespace quillmere::win32 {

// Paths and texts are UTF-8.
struct PlatformDialogs {
    // File > Open: true with the chosen path, false when cancelled.
    std::function<bool(HWND owner, std::string& path)> chooseArchive;
    // File > Extract: folder comes in as the folder to start in (empty: the
    // dialog's own choice) and goes out, with true, as the chosen folder; false when cancelled.
    std::function<bool(HWND owner, std::string& folder)> chooseFolder;
    // A question with Yes and No; true for Yes.
    std::function<bool(HWND owner, const char* text, const char* caption)> askYesNo;
};

// The dialogs in use; the system's own until a test replaces them.
PlatformDialogs& Dialogs();
PlatformDialogs SystemDialogs();

}  // namespace quillmere::win32
