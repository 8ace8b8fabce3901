#include "app/win32/Commands.h"

#include "app/Extraction.h"
#include "app/NameLists.h"
#include "app/NameText.h"
#include "app/RunProgress.h"
#include "app/win32/PlatformDialogs.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <shellapi.h>

namespace quillmere::win32 {
namespace {

constexpr char kEiyashouQuestion[] = "press 'Yes' to treat as Touhou Eiyashou Archive. Otherwise, press 'No.'";
constexpr char kQuestionCaption[] = "Quillmere";
constexpr int kListMenuPosition = 1;
constexpr int kProgressRange = 1000;
// The status window's DWLP_USER once its run has ended: its button then closes it.
constexpr LONG_PTR kRunOver = 1;

void SetItemCount(const Program& program, std::size_t count)
{
    SendMessageW(program.list, LVM_SETITEMCOUNT, count, LVSICF_NOINVALIDATEALL);
}

// The desktop shell's description of a file type, from the name's extension
// alone; the name comes as stored, the description goes back as UTF-8.
std::string ShellTypeName(const std::string& fileName)
{
    SHFILEINFOW info = {};
    if (!SHGetFileInfoW(StoredToWide(fileName).c_str(), 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
        return "";
    return WideToUtf8(info.szTypeName);
}

void OpenCommand(Program& program)
{
    std::string path;
    if (!Dialogs().chooseArchive(program.window, path)) return;
    OpenArchivePath(program, path);
}

// The title names the open archive: "th08.dat - Quillmere", or just "Quillmere".
void ShowTitle(const Program& program)
{
    std::wstring title = kProgramTitle;
    if (!program.archivePath.empty()) {
        const std::wstring path = Utf8ToWide(program.archivePath);
        const std::size_t slash = path.find_last_of(L"\\/");
        title = path.substr(slash == std::wstring::npos ? 0 : slash + 1) + L" - " + title;
    }
    SetWindowTextW(program.window, title.c_str());
}

// The sort arrow in the header: on the column last sorted, in the direction it
// was sorted (kNoSortColumn: none, as after an archive is opened or closed).
constexpr int kNoSortColumn = -1;
void ShowSortArrow(const Program& program, int column, bool descending)
{
    const HWND header = reinterpret_cast<HWND>(SendMessageW(program.list, LVM_GETHEADER, 0, 0));
    if (!header) return;
    for (int i = 0; i < static_cast<int>(kColumnCount); ++i) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == column) item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
        SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

void CloseCommand(Program& program)
{
    SetItemCount(program, 0);
    CloseArchiveCommand(program.shell);
    program.archivePath.clear();
    ShowTitle(program);
    ShowSortArrow(program, kNoSortColumn, false);
    ShowMenuState(program);
}

// Where the folder dialog starts: the folder the last run wrote to, else the open archive's folder.
std::string StartFolder(const Program& program)
{
    if (!program.lastFolder.empty()) return program.lastFolder;
    const std::size_t slash = program.archivePath.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : program.archivePath.substr(0, slash);
}

void ShowRunProgress(HWND status, const RunProgress& progress)
{
    SendDlgItemMessageW(status, IDC_STATUS_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(progress.Position(kProgressRange)), 0);
    SetDlgItemTextW(status, IDC_STATUS_COUNT, Utf8ToWide(progress.CountText()).c_str());
}

// Paints the status window and its controls now, and the main window if it
// has anything to paint, rather than when the queue next runs dry.
void PaintNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

// A run that failed somewhere or was cancelled leaves its status window open
// with the summary in place of the counts, until the user closes it; a clean
// one closes it. Either way the main window is back in front.
void EndRun(Program& program, HWND status, const ExtractionSummary& summary, const RunProgress& progress, bool cancelled)
{
    if (!RunNeedsAttention(summary, cancelled)) {
        DestroyWindow(status);
        SetForegroundWindow(program.window);
        return;
    }
    SetDlgItemTextW(status, IDC_STATUS_COUNT,
                    Utf8ToWide(RunSummaryText(summary, progress.totalEntries(), cancelled)).c_str());
    SetDlgItemTextW(status, IDCANCEL, L"Close");
    // The log, greyed while the run wrote it, can be scrolled to find what failed.
    EnableWindow(GetDlgItem(status, IDC_STATUS_LOG), TRUE);
    SetWindowLongPtrW(status, DWLP_USER, kRunOver);
    SendMessageW(status, DM_SETDEFID, IDCANCEL, 0);
    SetForegroundWindow(status);
    SetFocus(GetDlgItem(status, IDCANCEL));
    PaintNow(status);
}

void ExtractCommand(Program& program)
{
    std::string folder = StartFolder(program);
    if (!Dialogs().chooseFolder(program.window, folder)) return;
    std::wstring wideFolder;
    if (!Utf8ToWide(folder, wideFolder) || !SetCurrentDirectoryW(wideFolder.c_str())) return;
    program.lastFolder = folder;

    // The summary of the run before goes when the next run starts.
    if (program.status) DestroyWindow(program.status);
    HWND status = CreateDialogParamW(program.instance, MAKEINTRESOURCEW(IDD_STATUS), program.window, StatusDialogProc, 0);
    if (!status) return;
    program.status = status;
    // No length limit: at the default one (about 30 000 characters) a long
    // run's log stops growing and seems to lag behind the files on disk.
    SendDlgItemMessageW(status, IDC_STATUS_LOG, EM_SETLIMITTEXT, 0, 0);
    SendDlgItemMessageW(status, IDC_STATUS_LOG, EM_SETSEL, 0, 0);
    SendDlgItemMessageW(status, IDC_STATUS_PROGRESS, PBM_SETRANGE32, 0, kProgressRange);

    const HWND list = program.list;
    const NextSelectedRow nextSelected = [list](long after) {
        return static_cast<long>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), LVNI_SELECTED));
    };
    const RowTable& rows = program.shell.rows;
    RunProgress progress;
    progress.Start(rows, nextSelected);
    ShowRunProgress(status, progress);
    ShowWindow(status, SW_SHOW);

    // Messages are dispatched inside the run; the main window stays disabled
    // meanwhile, and the commands that would pull the rows or the archive
    // away are refused while the flag is up.
    program.extracting = true;
    EnableWindow(program.window, FALSE);
    // Files take the names decoded from code page 932, whatever the system's
    // code page. Inside a long entry the windows still answer and repaint,
    // and Cancel ends the entry within a few MiB: both where Cancel is checked.
    ExtractionTarget target(folder, NameEncoding::Utf8);
    const HWND main = program.window;
    target.keepGoing = [main, status] {
        DispatchPendingMessages();
        PaintNow(status);
        PaintNow(main);
        return !CancelRequested;
    };
    // The bar moves by whole entries, and inside a long one by the bytes it
    // has given. A column click during the run may give a row's size to
    // another entry: the bar is a guide, the summary counts entries.
    EntryObserver observe;
    observe.progressed = [&progress, status](std::size_t, std::uint64_t done) {
        progress.EntryBytes(done);
        ShowRunProgress(status, progress);
        PaintNow(status);
    };
    observe.ended = [&rows, &progress, status, main](std::size_t row, const EntryReport&) {
        progress.EntryEnded(row < rows.size() ? rows.OriginalSize(row) : 0);
        ShowRunProgress(status, progress);
        PaintNow(status);
        PaintNow(main);
    };
    CancelRequested = false;  // the status window's Cancel belongs to this run
    const ExtractionSummary summary = ExtractSelectedRows(rows, nextSelected, target, ExtractProgress, status, observe);
    EnableWindow(program.window, TRUE);
    program.extracting = false;
    EndRun(program, status, summary, progress, CancelRequested);
}

void SelectAllCommand(const Program& program)
{
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageW(program.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    SetFocus(program.list);
}

void InverseSelectionCommand(const Program& program)
{
    for (int i = 0; i < static_cast<int>(SendMessageW(program.list, LVM_GETITEMCOUNT, 0, 0)); ++i) {
        const bool selected = SendMessageW(program.list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED) != 0;
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = selected ? 0 : LVIS_SELECTED;
        SendMessageW(program.list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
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

void OpenArchivePath(Program& program, const std::string& path)
{
    if (program.extracting || program.opening) return;
    program.opening = true;
    SetItemCount(program, 0);
    const HWND owner = program.window;
    // The question is asked only when the archive's content cannot decide the key table.
    // Archives that store only hashes of names are named from their own texts where they can.
    const KeyTableChoice choice{PbgzTable::Auto,
                                [owner] { return Dialogs().askYesNo(owner, kEiyashouQuestion, kQuestionCaption); },
                                NoNameLists()};
    const bool opened = OpenArchiveCommand(program.shell, path.c_str(), choice, ShellTypeName);
    program.opening = false;
    // A new list is in index order whatever the sort state: no arrow.
    ShowSortArrow(program, kNoSortColumn, false);
    program.archivePath = opened ? path : std::string();
    ShowTitle(program);
    if (!opened) {
        MessageBoxW(program.window, L"failed to open archive.", L"error", MB_ICONERROR);
        return;
    }
    SetItemCount(program, program.shell.rows.size());
    ShowMenuState(program);
}

void OpenArchives(Program& program, const std::vector<std::wstring>& paths)
{
    if (paths.empty() || program.extracting || program.opening) return;
    if (paths.size() > 1) {
        // Which one was meant cannot be told; the open archive stays.
        MessageBoxW(program.window, L"Quillmere opens one archive at a time.", kProgramTitle, MB_ICONINFORMATION);
        return;
    }
    OpenArchivePath(program, WideToUtf8(paths.front()));
}

void OpenDroppedFiles(Program& program, HDROP drop)
{
    std::vector<std::wstring> paths;
    // While a run or an opening is under way the archive is in use: the drop is let go unread.
    if (!program.extracting && !program.opening) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
            paths.push_back(std::move(path));
        }
    }
    DragFinish(drop);
    OpenArchives(program, paths);
}

std::vector<std::wstring> ArchiveArguments(const wchar_t* commandLine)
{
    std::vector<std::wstring> paths;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments) return paths;
    for (int i = 1; i < count; ++i) {
        std::wstring full(GetFullPathNameW(arguments[i], 0, nullptr, nullptr), L'\0');
        const DWORD length = full.empty() ? 0 : GetFullPathNameW(arguments[i], static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0 || length >= full.size()) {
            paths.emplace_back(arguments[i]);  // kept as given: opening it says what is wrong
        } else {
            full.resize(length);
            paths.push_back(std::move(full));
        }
    }
    LocalFree(arguments);
    return paths;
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
    case kCommandQuit: PostMessageW(program.window, WM_CLOSE, 0, 0); break;
    case kCommandSelectAll: SelectAllCommand(program); break;
    case kCommandInverseSelection: InverseSelectionCommand(program); break;
    default: break;
    }
}

void ColumnClickCommand(Program& program, int column)
{
    ColumnClick(program.shell.rows, program.shell.sort, column);
    // The direction just used is the opposite of the one the next click will use.
    ShowSortArrow(program, column, !program.shell.sort.descending);
    InvalidateRect(program.list, nullptr, TRUE);
    UpdateWindow(program.list);
}

void DispatchPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool ExtractProgress(const char* text, void* user)
{
    const HWND status = static_cast<HWND>(user);
    DispatchPendingMessages();
    // Readers send stored names as they are: decoded here, so that a name reads right in the log.
    const std::wstring wide = StoredToWide(text);
    SendDlgItemMessageW(status, IDC_STATUS_LOG, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    SendDlgItemMessageW(status, IDC_STATUS_LOG, EM_SCROLLCARET, 0, 0);
    PaintNow(status);
    return !CancelRequested;
}

INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        // Cancel, Esc and the close box: during the run they cancel it; after it
        // (the summary is up) they, and Enter, close the window.
        if (GetWindowLongPtrW(dialog, DWLP_USER) == kRunOver) {
            if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) DestroyWindow(dialog);
        } else if (LOWORD(wParam) == IDCANCEL) {
            CancelRequested = true;
        }
        return FALSE;
    case WM_DESTROY:
        if (TheProgram().status == dialog) TheProgram().status = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace quillmere::win32
