#include "app/win32/Commands.h"

#include "app/Extraction.h"
#include "app/win32/PlatformDialogs.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <shellapi.h>

namespace quillmere::win32 {
namespace {

constexpr char kEiyashouQuestion[] = "press 'Yes' to treat as Touhou Eiyashou Archive. Otherwise, press 'No.'";
constexpr int kListMenuPosition = 1;

void SetItemCount(const Program& program, std::size_t count)
{
    SendMessageA(program.list, LVM_SETITEMCOUNT, count, LVSICF_NOINVALIDATEALL);
}

// The desktop shell's description of a file type, from the name's extension alone.
std::string ShellTypeName(const std::string& fileName)
{
    SHFILEINFOA info = {};
    if (!SHGetFileInfoA(fileName.c_str(), 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES)) return "";
    return info.szTypeName;
}

void OpenCommand(Program& program)
{
    std::string path;
    if (!Dialogs().chooseArchive(program.window, path)) return;
    SetItemCount(program, 0);
    const HWND owner = program.window;
    // The question is asked only when the archive's content cannot decide the key table.
    const KeyTableChoice choice{PbgzTable::Auto,
                                [owner] { return Dialogs().askYesNo(owner, kEiyashouQuestion, kProgramTitle); }};
    const bool opened = OpenArchiveCommand(program.shell, path.c_str(), choice, ShellTypeName);
    if (!opened) {
        MessageBoxA(program.window, "failed to open archive.", "error", MB_ICONERROR);
        return;
    }
    SetItemCount(program, program.shell.rows.size());
    ShowMenuState(program);
}

void CloseCommand(Program& program)
{
    SetItemCount(program, 0);
    CloseArchiveCommand(program.shell);
    ShowMenuState(program);
}

void ExtractCommand(Program& program)
{
    std::string folder;
    if (!Dialogs().chooseFolder(program.window, folder)) return;
    if (!SetCurrentDirectoryA(folder.c_str())) return;

    HWND status = CreateDialogParamA(program.instance, MAKEINTRESOURCEA(IDD_STATUS), program.window, StatusDialogProc, 0);
    if (!status) return;
    SendDlgItemMessageA(status, IDC_STATUS_LOG, EM_SETSEL, 0, 0);
    ShowWindow(status, SW_SHOW);

    // Messages are dispatched inside the run; the main window stays disabled
    // meanwhile, and the commands that would pull the rows or the archive
    // away are refused while the flag is up.
    program.extracting = true;
    EnableWindow(program.window, FALSE);
    const HWND list = program.list;
    const NextSelectedRow nextSelected = [list](long after) {
        return static_cast<long>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), LVNI_SELECTED));
    };
    // Inside a long entry the window still answers, and Cancel ends the entry within a few MiB.
    ExtractionTarget target(folder, NameEncoding::Stored);
    target.keepGoing = [] {
        DispatchPendingMessages();
        return !CancelRequested;
    };
    ExtractSelectedRows(program.shell.rows, nextSelected, target, ExtractProgress, status);
    EnableWindow(program.window, TRUE);
    program.extracting = false;
    DestroyWindow(status);
    SetForegroundWindow(program.window);
}

void SelectAllCommand(const Program& program)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(program.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    SetFocus(program.list);
}

void InverseSelectionCommand(const Program& program)
{
    for (int i = 0; i < static_cast<int>(SendMessageA(program.list, LVM_GETITEMCOUNT, 0, 0)); ++i) {
        const bool selected = SendMessageA(program.list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED) != 0;
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = selected ? 0 : LVIS_SELECTED;
        SendMessageA(program.list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    SetFocus(program.list);
}

}  // namespace

void ShowMenuState(const Program& program)
{
    HMENU menu = GetMenu(program.window);
    const MenuState& state = program.shell.menu;
    const auto flag = [](bool enabled) { return static_cast<UINT>(enabled ? MF_ENABLED : MF_GRAYED); };
    EnableMenuItem(menu, kCommandClose, MF_BYCOMMAND | flag(state.closeEnabled));
    EnableMenuItem(menu, kCommandExtract, MF_BYCOMMAND | flag(state.extractEnabled));
    EnableMenuItem(menu, kListMenuPosition, MF_BYPOSITION | flag(state.listMenuEnabled));
    DrawMenuBar(program.window);
}

void RunCommand(Program& program, int command)
{
    // A grayed item does nothing, whichever way its command arrives.
    if (!program.shell.menu.IsCommandEnabled(command)) return;
    const bool holdsOffDuringExtraction =
        command == kCommandOpen || command == kCommandClose || command == kCommandExtract || command == kCommandQuit;
    if (program.extracting && holdsOffDuringExtraction) return;
    switch (command) {
    case kCommandOpen: OpenCommand(program); break;
    case kCommandClose: CloseCommand(program); break;
    case kCommandExtract: ExtractCommand(program); break;
    case kCommandQuit: PostMessageA(program.window, WM_CLOSE, 0, 0); break;
    case kCommandSelectAll: SelectAllCommand(program); break;
    case kCommandInverseSelection: InverseSelectionCommand(program); break;
    default: break;
    }
}

void ColumnClickCommand(Program& program, int column)
{
    ColumnClick(program.shell.rows, program.shell.sort, column);
    InvalidateRect(program.list, nullptr, TRUE);
    UpdateWindow(program.list);
}

void DispatchPendingMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool ExtractProgress(const char* text, void* user)
{
    const HWND status = static_cast<HWND>(user);
    DispatchPendingMessages();
    SendDlgItemMessageA(status, IDC_STATUS_LOG, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text));
    UpdateWindow(status);
    return !CancelRequested;
}

INT_PTR CALLBACK StatusDialogProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) CancelRequested = true;
    return FALSE;
}

}  // namespace quillmere::win32
