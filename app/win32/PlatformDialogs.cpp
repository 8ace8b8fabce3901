#include "app/win32/PlatformDialogs.h"

#include "app/NameText.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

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

constexpr wchar_t kFolderTitle[] = L"Please choose a folder for extracted files.";

enum class Picked { Chosen, Cancelled, Unavailable };

// The system's folder dialog, the open dialog picking folders: a path box,
// new folders shown as they are made, and its start folder set by us.
Picked ChooseFolderModern(HWND owner, std::string& folder)
{
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return Picked::Unavailable;
    DWORD options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(kFolderTitle);
    std::wstring start;
    IShellItem* startItem = nullptr;
    if (!folder.empty() && Utf8ToWide(folder, start) &&
        SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&startItem)))) {
        dialog->SetFolder(startItem);
        startItem->Release();
    }
    Picked picked = Picked::Cancelled;
    IShellItem* result = nullptr;
    if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&result))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            folder = WideToUtf8(path);
            CoTaskMemFree(path);
            picked = Picked::Chosen;
        }
        result->Release();
    }
    dialog->Release();
    return picked;
}

// The older folder browser, where the dialog above is missing: with a path
// box, the new style (which shows folders made meanwhile), and the start folder selected.
int CALLBACK SelectStartFolder(HWND browser, UINT message, LPARAM, LPARAM start)
{
    if (message == BFFM_INITIALIZED && start) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

bool ChooseFolderBrowser(HWND owner, std::string& folder)
{
    std::wstring start;
    if (!Utf8ToWide(folder, start)) start.clear();
    wchar_t displayName[MAX_PATH] = L"";
    BROWSEINFOW browse = {};
    browse.hwndOwner = owner;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = kFolderTitle;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    browse.lpfn = SelectStartFolder;
    browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
    LPITEMIDLIST item = SHBrowseForFolderW(&browse);
    if (!item) return false;
    wchar_t buffer[kPathBufferSize] = L"";
    const bool gotPath = SHGetPathFromIDListW(item, buffer) != FALSE;
    CoTaskMemFree(item);
    if (!gotPath) return false;
    folder = WideToUtf8(buffer);
    return true;
}

bool ChooseFolder(HWND owner, std::string& folder)
{
    const Picked picked = ChooseFolderModern(owner, folder);
    if (picked == Picked::Unavailable) return ChooseFolderBrowser(owner, folder);
    return picked == Picked::Chosen;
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
