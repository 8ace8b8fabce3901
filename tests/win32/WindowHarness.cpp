/*
 * Drives a real main window from tests and records what its dialogs show. DialogWatch installs two
 * hooks on the current thread: one answers or cancels dialogs as they are created and copies their
 * texts as they are destroyed, the other notes each new count text just before it is set. Both
 * reach the watch through the static current pointer, so one watch may live at a time, on the
 * thread that owns the windows. MainWindowTest swaps the platform dialogs for lambdas that read
 * its fields, so a test fills those fields before it sends the command that needs them.
 */
#include "tests/win32/WindowHarness.h"

#include <shlobj.h>

#include <cstring>

namespace quillmere::win32 {

DialogWatch* DialogWatch::current = nullptr;

DialogWatch::DialogWatch()
{
    // Both hook procedures dereference current without a check, so it is set before either hook is
    // installed and cleared after both are removed.
    current = this;
    hook = SetWindowsHookExW(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
    sentHook = SetWindowsHookExW(WH_CALLWNDPROC, &SentHook, nullptr, GetCurrentThreadId());
}

DialogWatch::~DialogWatch()
{
    UnhookWindowsHookEx(sentHook);
    UnhookWindowsHookEx(hook);
    current = nullptr;
}

std::vector<DialogWatch::Seen> DialogWatch::WithCaption(const std::string& caption) const
{
    std::vector<Seen> result;
    for (const Seen& seen : closed)
        if (seen.caption == caption) result.push_back(seen);
    return result;
}

std::string DialogWatch::TextOf(HWND window)
{
    // The extra character leaves room for the terminating NUL; the second resize trims to the
    // count actually copied. For "Status" the length is 6, the buffer 7, and the result 6
    // characters again.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return WideToUtf8(text);
}

namespace {

BOOL CALLBACK AddChildText(HWND child, LPARAM texts)
{
    *reinterpret_cast<std::string*>(texts) += DialogWatch::TextOf(child) + "\n";
    return TRUE;
}

}  // namespace

LRESULT CALLBACK DialogWatch::Hook(int code, WPARAM wParam, LPARAM lParam)
{
    DialogWatch& watch = *current;
    const HWND window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW& create = *reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        // A window class arrives either as an atom in the low word or as a pointer to its name.
        // HIWORD tells them apart, so the string comparison is not tried on an atom.
        const bool dialog = reinterpret_cast<ULONG_PTR>(create.lpszClass) == 32770 ||
                            (HIWORD(create.lpszClass) && std::wstring(create.lpszClass) == L"#32770");
        if (dialog && !(create.style & WS_CHILD)) {
            // The name is guarded the same way: null or a bare ordinal gives an empty caption
            // instead of being read as text.
            const std::string caption = create.lpszName && HIWORD(create.lpszName) ? WideToUtf8(create.lpszName) : "";
            watch.open[window].caption = caption;
            // The window is still being created here, so its messages are posted, not sent: they
            // wait in the queue until a message loop on this thread fetches them.
            if (caption == "Status") {
                if (watch.cancelStatus) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                for (const auto& [message, parameter] : watch.postToMainDuringRun)
                    PostMessageW(TheProgram().window, message, parameter, 0);
            } else {
                // A message box (its caption is set after creation): answer it.
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            }
        }
    } else if (code == HCBT_DESTROYWND) {
        // Windows that were not entered in open at creation, such as child controls, are passed
        // over.
        auto found = watch.open.find(window);
        if (found != watch.open.end()) {
            Seen seen = found->second;
            // The caption noted at creation may be out of date, so it is read again. The controls
            // still exist at this point, which is the last chance to read their texts.
            seen.caption = TextOf(window);
            EnumChildWindows(window, &AddChildText, reinterpret_cast<LPARAM>(&seen.texts));
            if (HWND log = GetDlgItem(window, IDC_STATUS_LOG)) seen.log = TextOf(log);
            watch.closed.push_back(seen);
            watch.open.erase(found);
        }
    }
    // The result is passed on because a nonzero return from a CBT hook would stop the window from
    // being created or destroyed.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK DialogWatch::SentHook(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* sent = code == HC_ACTION ? reinterpret_cast<CWPSTRUCT*>(lParam) : nullptr;
    // This hook runs before the control receives WM_SETTEXT, so the new text is taken from lParam;
    // the control itself still holds the old one. The PBM_GETPOS sent below fails this test, so it
    // cannot add an entry of its own.
    if (sent && sent->message == WM_SETTEXT && GetDlgCtrlID(sent->hwnd) == IDC_STATUS_COUNT) {
        const HWND status = GetParent(sent->hwnd);
        const int position = static_cast<int>(SendDlgItemMessageW(status, IDC_STATUS_PROGRESS, PBM_GETPOS, 0, 0));
        current->counts.push_back({position, WideToUtf8(reinterpret_cast<const wchar_t*>(sent->lParam))});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HGLOBAL MakeDrop(const std::vector<std::wstring>& paths)
{
    std::wstring list;
    // Paths "a" and "b" become a, NUL, b, NUL, and the final NUL below makes five characters, or
    // 10 bytes after the header.
    for (const std::wstring& path : paths) list += path + L'\0';
    list += L'\0';
    const std::size_t bytes = list.size() * sizeof(wchar_t);
    // GHND zeroes the block, so the drop point and the fNC flag stay 0 without being set.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), bytes);
    GlobalUnlock(memory);
    return memory;
}

// Asks about the handle without locking it, so it can be called after the block has been freed.
bool Released(HGLOBAL drop) { return GlobalFlags(drop) == GMEM_INVALID_HANDLE; }

namespace {

// Taken once, before any test changes the current folder: the test data's
// path is a host path, which Wine reads on the current drive.
const std::filesystem::path kSampleArchive =
    std::filesystem::absolute(std::filesystem::path(QUILLMERE_TEST_DATA) / ".." / ".." / "samples" / "pbg4.dat")
        .lexically_normal();

}  // namespace

const std::filesystem::path& SampleArchive() { return kSampleArchive; }

std::filesystem::path ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

void MainWindowTest::SetUp()
{
    Dialogs().chooseArchive = [this](HWND, std::string& path) {
        ++archiveAsked;
        path = archivePath;
        return !path.empty();
    };
    Dialogs().chooseFolder = [this](HWND, std::string& path) {
        ++folderAsked;
        // path comes in as the starting folder and goes out as the answer, so it is saved before
        // being overwritten.
        folderStart = path;
        path = folder;
        return !path.empty();
    };
    Dialogs().askYesNo = [this](HWND, const char* text, const char* caption) {
        ++questionAsked;
        EXPECT_STREQ(text, "press 'Yes' to treat as Touhou Eiyashou Archive. Otherwise, press 'No.'");
        EXPECT_STREQ(caption, "Quillmere");
        // The callback runs before answerYes is read, so it can still change the answer.
        if (whileAsked) whileAsked();
        return answerYes;
    };
    window = StartMainWindow(GetModuleHandleW(nullptr));
    ASSERT_NE(window, nullptr);
}

void MainWindowTest::TearDown()
{
    // A test may already have destroyed the window. Draining afterwards keeps leftover posted
    // messages, WM_QUIT included, from reaching the next test on this thread.
    if (IsWindow(window)) DestroyWindow(window);
    DrainMessages();
    ReleaseArchive();
    // TheProgram() outlives the window, so sorting and the last folder are reset by hand for the
    // next test.
    TheProgram().shell.sort = SortState();
    TheProgram().lastFolder.clear();
    Dialogs() = SystemDialogs();
    SetCurrentDirectoryW(dir.path().parent_path().wstring().c_str());  // let the folder go
}

void MainWindowTest::DrainMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void MainWindowTest::OpenArchive(const testing::Bytes& bytes, const std::string& name)
{
    // The answer is stored first because Command sends its message and returns once the handler
    // has finished.
    archivePath = dir.Write(name, bytes);
    Command(IDM_OPEN);
}

void MainWindowTest::OpenPath(const std::filesystem::path& path)
{
    archivePath = WideToUtf8(path.wstring());
    Command(IDM_OPEN);
}

std::wstring MainWindowTest::WideItemText(int row, int column, int bufferSize) const
{
    const std::size_t size = static_cast<std::size_t>(bufferSize);
    // Eight guard characters follow the part the list view is told about. With bufferSize 4 the
    // buffer holds 12, and positions 4 to 11 must still be x afterwards.
    std::wstring buffer(size + 8, L'x');
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = bufferSize;
    SendMessageW(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(buffer.substr(size), std::wstring(8, L'x')) << "written past the buffer";
    return item.pszText;
}

std::vector<std::string> MainWindowTest::Column(int column) const
{
    std::vector<std::string> texts;
    for (int row = 0; row < ItemCount(); ++row) texts.push_back(ItemText(row, column));
    return texts;
}

int MainWindowTest::RowNamed(const std::wstring& name) const
{
    for (int row = 0; row < ItemCount(); ++row)
        if (WideItemText(row, kNameColumn) == name) return row;
    return -1;
}

std::string MainWindowTest::SortArrow() const
{
    // Every column is checked, so an arrow left behind on a second column shows up too: ascending
    // on 0 and descending on 2 gives "0^2v".
    const HWND header = reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETHEADER, 0, 0));
    std::string arrows;
    for (int column = 0; column < static_cast<int>(kColumnCount); ++column) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
        if (item.fmt & HDF_SORTUP) arrows += std::to_string(column) + "^";
        if (item.fmt & HDF_SORTDOWN) arrows += std::to_string(column) + "v";
    }
    return arrows;
}

bool MainWindowTest::Grayed(int command) const
{
    return GetMenuState(GetMenu(window), static_cast<UINT>(command), MF_BYCOMMAND) & MF_GRAYED;
}

// Menu positions count from zero, so 1 is the second entry of the menu bar.
bool MainWindowTest::ListMenuGrayed() const { return GetMenuState(GetMenu(window), 1, MF_BYPOSITION) & MF_GRAYED; }

void MainWindowTest::Select(int row, bool selected)
{
    LVITEMW item = {};
    // The mask limits the change to the selection bit, leaving focus and the other rows as they
    // are.
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::vector<int> MainWindowTest::SelectedRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < ItemCount(); ++row)
        if (SendMessageW(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED)) rows.push_back(row);
    return rows;
}

void MainWindowTest::ClickColumn(int column)
{
    // Builds the notification a list view sends its parent for a header click; iItem is -1 because
    // no row is involved.
    NMLISTVIEW notify = {};
    notify.hdr.hwndFrom = List();
    notify.hdr.code = LVN_COLUMNCLICK;
    notify.iItem = -1;
    notify.iSubItem = column;
    SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

void MainWindowTest::PressShortcut(WORD key, bool control)
{
    // The message carries no modifier, so Ctrl is set in this thread's keyboard state, where the
    // high bit 0x80 means held down. The old value is put back afterwards so later key checks are
    // not affected.
    BYTE keys[256];
    GetKeyboardState(keys);
    const BYTE saved = keys[VK_CONTROL];
    keys[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(keys);
    MSG message = {window, WM_KEYDOWN, key, 0, 0, {0, 0}};
    TranslateShortcut(message);
    keys[VK_CONTROL] = saved;
    SetKeyboardState(keys);
}

}  // namespace quillmere::win32
