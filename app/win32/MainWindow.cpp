#include "app/win32/MainWindow.h"

#include "app/win32/Commands.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <objbase.h>

namespace quillmere::win32 {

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

HWND CreateListView(HWND parent, HINSTANCE instance)
{
    HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                                WS_CHILD | WS_VISIBLE | WS_HSCROLL | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                                0, 0, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, instance, nullptr);
    if (!list) return nullptr;
    SendMessageA(list, LVM_SETITEMCOUNT, 0, LVSICF_NOINVALIDATEALL);
    for (int i = 0; i < static_cast<int>(kColumnCount); ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.pszText = const_cast<char*>(kColumns[i].title);
        column.cx = kColumns[i].width;
        column.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    return list;
}

void FitListView(HWND window, HWND list)
{
    RECT client;
    GetClientRect(window, &client);
    MoveWindow(list, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

LRESULT OnNotify(Program& program, const NMHDR& header)
{
    if (!program.list || header.hwndFrom != program.list) return 0;
    if (header.code == LVN_GETDISPINFOA) {
        LVITEMA& item = reinterpret_cast<NMLVDISPINFOA&>(const_cast<NMHDR&>(header)).item;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0 && item.iItem >= 0)
            CopyRowText(program.shell.rows, static_cast<std::size_t>(item.iItem), item.iSubItem, item.pszText,
                        static_cast<std::size_t>(item.cchTextMax));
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
        if (!program.list) return -1;
        FitListView(window, program.list);
        return 0;
    case WM_DESTROY:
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
    case WM_NOTIFY:
        return OnNotify(program, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
        RunCommand(program, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        // An extraction in progress uses the rows, the archive and the status window.
        if (program.extracting) return 0;
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXA windowClass = {};
    if (GetClassInfoExA(instance, kMainWindowClass, &windowClass)) return true;  // a second window in tests
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
    windowClass.lpszClassName = kMainWindowClass;
    return RegisterClassExA(&windowClass) != 0;
}

}  // namespace

HWND StartMainWindow(HINSTANCE instance)
{
    Program& program = TheProgram();
    program.instance = instance;
    if (!RegisterMainWindowClass(instance)) return nullptr;
    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAIN_MENU));
    program.shortcuts = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_SHORTCUTS));
    if (!menu || !program.shortcuts) {
        if (menu) DestroyMenu(menu);
        return nullptr;
    }
    program.window = CreateWindowExA(0, kMainWindowClass, kProgramTitle, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS,
                                     CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, menu, instance, nullptr);
    if (!program.window) {
        DestroyMenu(menu);
        return nullptr;
    }
    program.shell.menu = MenuState();
    ShowWindow(program.window, SW_SHOW);
    return program.window;
}

bool TranslateShortcut(MSG& message)
{
    Program& program = TheProgram();
    return program.window && TranslateAcceleratorA(program.window, program.shortcuts, &message);
}

int RunMessageLoop()
{
    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return -1;
        if (TranslateShortcut(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

void ReleaseArchive()
{
    ShellState& shell = TheProgram().shell;
    shell.rows.clear();
    shell.archive.Reset();
}

int RunProgram(HINSTANCE instance)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the folder browser wants COM
    if (!StartMainWindow(instance)) {
        MessageBoxA(nullptr, "Failed to initialize", kProgramTitle, MB_ICONERROR);
        return -1;
    }
    const int code = RunMessageLoop();
    ReleaseArchive();
    CoUninitialize();
    return code;
}

}  // namespace quillmere::win32
