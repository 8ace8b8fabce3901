/*
 * Runs the main window from start-up through the message loop to clean-up, and supplies the text
 * its list shows. The window procedure and the loop share one Program, reached through TheProgram.
 * List notifications pass through OnNotify, where a text request takes its cell from the row table
 * by way of RowText and CopyText, while menu items, shortcuts, column clicks and dropped files are
 * handed on to the command functions. RunProgram fixes the order: command-line paths, COM, the
 * window, the archive, the loop, then release.
 */
#include "app/win32/MainWindow.h"

#include "app/NameText.h"
#include "app/win32/Commands.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

namespace quillmere::win32 {

// WM_COMMAND passes resource identifiers to RunCommand unconverted, so a mismatch would run the
// wrong command or none.
static_assert(IDM_OPEN == kCommandOpen && IDM_CLOSE == kCommandClose && IDM_EXTRACT == kCommandExtract &&
                  IDM_QUIT == kCommandQuit && IDM_SELECT_ALL == kCommandSelectAll &&
                  IDM_INVERSE_SELECTION == kCommandInverseSelection,
              "the resource script and the shell agree on command identifiers");

Program& TheProgram()
{
    static Program program;
    return program;
}

namespace {

// With LVS_OWNERDATA the list keeps an item count and the selection but no text, which it requests
// by LVN_GETDISPINFOW.
HWND CreateListView(HWND parent, HINSTANCE instance)
{
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_HSCROLL | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                                0, 0, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, instance, nullptr);
    if (!list) return nullptr;
    SendMessageW(list, LVM_SETITEMCOUNT, 0, LVSICF_NOINVALIDATEALL);
    for (int i = 0; i < static_cast<int>(kColumnCount); ++i) {
        std::wstring title(kColumns[i].title, kColumns[i].title + std::char_traits<char>::length(kColumns[i].title));
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.pszText = title.data();
        column.cx = kColumns[i].width;
        // This index comes back as iSubItem in text requests and column clicks, so it must stay
        // the index into kColumns.
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    return list;
}

void FitListView(HWND window, HWND list)
{
    RECT client;
    GetClientRect(window, &client);
    MoveWindow(list, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

// While CreateListView runs, program.list is still null, so notifications sent that early are
// ignored.
LRESULT OnNotify(Program& program, const NMHDR& header)
{
    if (!program.list || header.hwndFrom != program.list) return 0;
    if (header.code == LVN_GETDISPINFOW) {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
        // The list's item count is set separately from the rows, so the index is checked against
        // the table: with 3 rows, a request for item 3 gets no text.
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0 && item.iItem >= 0 &&
            static_cast<std::size_t>(item.iItem) < program.shell.rows.size())
            CopyText(RowText(program.shell.rows, static_cast<std::size_t>(item.iItem), item.iSubItem), item.pszText,
                     item.cchTextMax);
    } else if (header.code == LVN_COLUMNCLICK) {
        ColumnClickCommand(program, reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
    }
    return 1;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Program& program = TheProgram();
    switch (message) {
    case WM_CREATE:
        InitCommonControls();
        program.list = CreateListView(window, program.instance);
        // Answering -1 makes CreateWindowExW fail, which StartMainWindow reports as null.
        if (!program.list) return -1;
        FitListView(window, program.list);
        return 0;
    case WM_DESTROY:
        // The handles are cleared because OnNotify, the sizing cases and TranslateShortcut test
        // them for null before use.
        program.list = nullptr;
        program.window = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (program.list) FitListView(window, program.list);
        return 0;
    case WM_SIZING:
        if (program.list) FitListView(window, program.list);
        return TRUE;
    case WM_NOTIFYFORMAT:
        // The list view sends its notifications, text requests included, in UTF-16.
        return NFR_UNICODE;
    case WM_NOTIFY:
        return OnNotify(program, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
        // The high word tells a menu item from a shortcut; dropping it lets both take the same
        // path.
        RunCommand(program, LOWORD(wParam));
        return 0;
    case WM_DROPFILES:
        OpenDroppedFiles(program, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        // An extraction in progress uses the rows, the archive and the status window.
        if (program.extracting) return 0;
        // DefWindowProcW answers WM_CLOSE by destroying the window, which brings WM_DESTROY and
        // the quit message.
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass = {};
    if (GetClassInfoExW(instance, kMainWindowClass, &windowClass)) return true;  // a second window in tests
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
    windowClass.lpszClassName = kMainWindowClass;
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

HWND StartMainWindow(HINSTANCE instance)
{
    Program& program = TheProgram();
    // Set before the window is created: WM_CREATE runs inside CreateWindowExW and passes this
    // instance to CreateListView.
    program.instance = instance;
    if (!RegisterMainWindowClass(instance)) return nullptr;
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_MAIN_MENU));
    program.shortcuts = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_SHORTCUTS));
    if (!menu || !program.shortcuts) {
        // The menu has no window to own it yet, so it is destroyed by hand.
        if (menu) DestroyMenu(menu);
        return nullptr;
    }
    program.window = CreateWindowExW(0, kMainWindowClass, kProgramTitle, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS,
                                     CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, menu, instance, nullptr);
    if (!program.window) {
        DestroyMenu(menu);
        return nullptr;
    }
    program.shell.menu = MenuState();
    DragAcceptFiles(program.window, TRUE);
    ShowWindow(program.window, SW_SHOW);
    return program.window;
}

// TranslateAcceleratorW sends the command before it returns, so a message that gives true must not
// be dispatched again. DispatchPendingMessages skips this step, so keys pressed during an
// extraction do not become shortcuts.
bool TranslateShortcut(MSG& message)
{
    Program& program = TheProgram();
    return program.window && TranslateAcceleratorW(program.window, program.shortcuts, &message);
}

int RunMessageLoop()
{
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        // GetMessageW gives -1 on an error, which a plain nonzero test would take for a message.
        if (got == -1) return -1;
        // Shortcuts are tried before the status window's dialog keys, so they also work while the
        // summary has the focus.
        if (TranslateShortcut(message)) continue;
        // A status window left open with its summary takes Enter, Esc and Tab as a dialog does.
        if (TheProgram().status && IsDialogMessageW(TheProgram().status, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

// The Program is static and outlives RunProgram; emptying it here releases the archive before
// CoUninitialize.
void ReleaseArchive()
{
    ShellState& shell = TheProgram().shell;
    shell.rows.clear();
    shell.archive.Reset();
    TheProgram().archivePath.clear();
}

int RunProgram(HINSTANCE instance)
{
    // Made absolute now: Extract changes the current folder later.
    const std::vector<std::wstring> archives = ArchiveArguments(GetCommandLineW());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the folder browser wants COM
    if (!StartMainWindow(instance)) {
        MessageBoxW(nullptr, L"Failed to initialize", kProgramTitle, MB_ICONERROR);
        return -1;
    }
    // Opening fills the list, sets the title and may show a message box over the window, so the
    // window must exist first.
    OpenArchives(TheProgram(), archives);
    const int code = RunMessageLoop();
    ReleaseArchive();
    CoUninitialize();
    return code;
}

std::wstring RowText(const RowTable& rows, std::size_t row, int column)
{
    const std::string text = rows.Text(row, column);
    switch (column) {
    case kNameColumn:
    case kPathColumn:
        return StoredToWide(text);
    case kTypeColumn:
        return Utf8ToWide(text);
    default:
        // Widening char by char is right for ASCII alone; a column with other text needs its own
        // case above.
        return std::wstring(text.begin(), text.end());  // decimal digits and a minus sign
    }
}

void CopyText(const std::wstring& text, wchar_t* buffer, int size)
{
    // For a size of 0 the subtraction below would wrap around and the copy would overrun the
    // buffer.
    if (size < 1) return;
    // One place is kept for the NUL: with size 5, "abcdef" gives length 4, so "abcd" is copied and
    // the NUL goes to index 4.
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    // Applies to cut text alone: if the fourth character in that example were a high surrogate,
    // length would drop to 3 and the whole pair would be left out.
    if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
    text.copy(buffer, length);
    buffer[length] = L'\0';
}

}  // namespace quillmere::win32
