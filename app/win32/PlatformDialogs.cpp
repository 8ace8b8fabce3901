#include "app/win32/PlatformDialogs.h"

#include <commdlg.h>
#include <shlobj.h>

namespace quillmere::win32 {
namespace {

constexpr DWORD kPathBufferSize = 1024;

bool ChooseArchiveFile(HWND owner, std::string& path)
{
    char buffer[kPathBufferSize] = "";
    OPENFILENAMEA dialog = {};
    // The structure in its original 76-byte form, without the later extensions.
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "Quillmere Archive (*.dat)\0*.dat\0";
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = kPathBufferSize;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&dialog)) return false;
    path = buffer;
    return true;
}

bool ChooseFolder(HWND owner, std::string& folder)
{
    char displayName[MAX_PATH] = "";
    BROWSEINFOA browse = {};
    browse.hwndOwner = owner;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = "Please choose a folder for extracted files.";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    if (!item) return false;
    char buffer[kPathBufferSize] = "";
    const bool gotPath = SHGetPathFromIDListA(item, buffer) != FALSE;
    CoTaskMemFree(item);
    if (!gotPath) return false;
    folder = buffer;
    return true;
}

bool AskYesNo(HWND owner, const char* text, const char* caption)
{
    return MessageBoxA(owner, text, caption, MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

}  // namespace

PlatformDialogs SystemDialogs() { return {ChooseArchiveFile, ChooseFolder, AskYesNo}; }

PlatformDialogs& Dialogs()
{
    static PlatformDialogs dialogs = SystemDialogs();
    return dialogs;
}

}  // namespace quillmere::win32
