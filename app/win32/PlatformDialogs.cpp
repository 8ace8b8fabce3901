#include "app/win32/PlatformDialogs.h"

#include "app/NameText.h"

#include <commdlg.h>
#include <shlobj.h>

namespace quillmere::win32 {
namespace {

constexpr DWORD kPathBufferSize = 1024;

bool ChooseArchiveFile(HWND owner, std::string& path)
{
    wchar_t buffer[kPathBufferSize] = L"";
    OPENFILENAMEW dialog = {};
    // The structure in its original form, without the later extensions.
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = owner;
    // The later games' archives are .pak, .cga and .cgb; the older games' have other names too.
    dialog.lpstrFilter = L"Quillmere Archive (*.dat;*.pak;*.cga;*.cgb)\0*.dat;*.pak;*.cga;*.cgb\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = kPathBufferSize;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&dialog)) return false;
    path = WideToUtf8(buffer);
    return true;
}

bool ChooseFolder(HWND owner, std::string& folder)
{
    wchar_t displayName[MAX_PATH] = L"";
    BROWSEINFOW browse = {};
    browse.hwndOwner = owner;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = L"Please choose a folder for extracted files.";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST item = SHBrowseForFolderW(&browse);
    if (!item) return false;
    wchar_t buffer[kPathBufferSize] = L"";
    const bool gotPath = SHGetPathFromIDListW(item, buffer) != FALSE;
    CoTaskMemFree(item);
    if (!gotPath) return false;
    folder = WideToUtf8(buffer);
    return true;
}

bool AskYesNo(HWND owner, const char* text, const char* caption)
{
    return MessageBoxW(owner, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

}  // namespace

PlatformDialogs SystemDialogs() { return {ChooseArchiveFile, ChooseFolder, AskYesNo}; }

PlatformDialogs& Dialogs()
{
    static PlatformDialogs dialogs = SystemDialogs();
    return dialogs;
}

}  // namespace quillmere::win32
