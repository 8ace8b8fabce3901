// Japanese names on an English Windows, and the ways in for an archive other
// than File > Open: a dropped file and the program's command line. Stored
// names are code page 932; these tests run where the system's code page is
// 1252, so a name handed over as ANSI bytes would show and be written wrong.

#include "tests/win32/WindowHarness.h"

#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "tests/support/Sha256.h"
#include "tests/support/Writers.h"

#include <fstream>

namespace quillmere::win32 {
namespace {

using namespace quillmere::testing;

// bgm/東方.wav of the sample, decoded by the reader alone (no window involved).
Bytes SampleWave()
{
    MemoryFile file(ReadFile(SampleArchive()));
    EXPECT_TRUE(file.Detect());
    for (const ExtractedEntry& entry : ExtractAll(*file.current.get()))
        if (entry.name == "bgm/\x93\x8c\x95\xfb.wav") return entry.extraction.bytes;
    ADD_FAILURE() << "no bgm/東方.wav in " << SampleArchive();
    return {};
}

TEST(EnglishLocaleTest, TheSystemCodePageIsNotTheNamesCodePage)
{
    // 1252 has no double-byte characters: bytes of code page 932 read in it are mojibake.
    EXPECT_EQ(GetACP(), 1252u);
}

// Where the window test extracts bgm/東方.wav for the host side to look at
// (tests/win32/host-names-check): beside the test program, in the build tree.
std::filesystem::path HostCheckFolder() { return ProgramFolder() / "host-names"; }

TEST_F(MainWindowTest, AJapaneseNameIsListedLoggedAndWrittenAsItReads)
{
    OpenPath(SampleArchive());
    const int row = RowNamed(L"東方.wav");
    ASSERT_GE(row, 0) << "Name column: " << ::testing::PrintToString(Column(kNameColumn));
    EXPECT_EQ(WideItemText(row, kPathColumn), L"bgm/");
    EXPECT_EQ(WideItemText(row, kSizeColumn), L"12000");
    EXPECT_FALSE(WideItemText(row, kTypeColumn).empty());
    // A text cut to its buffer keeps whole characters.
    EXPECT_EQ(WideItemText(row, kNameColumn, 2), L"東");

    const std::filesystem::path out = HostCheckFolder();
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::filesystem::path sha256 = out.wstring() + L".sha256";
    std::filesystem::remove(sha256);
    folder = WideToUtf8(out.wstring());
    Select(row);
    DialogWatch watch;
    Command(IDM_EXTRACT);

    const Bytes expected = SampleWave();
    EXPECT_EQ(ReadFile(out / L"bgm" / L"東方.wav"), expected);
    const auto runs = watch.WithCaption("Status");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].log, u8"bgm/東方.wav extracting...finished.\r\n");

    // What the host should find: its SHA-256 from the reader, not from the window.
    std::ofstream(sha256, std::ios::binary) << Sha256Hex(expected) << "\n";
}

TEST_F(MainWindowTest, NamesAndFoldersAreDecodedAsTheFilesAreNamed)
{
    // Each as extraction names its file: code page 932 where it is valid, else the ANSI code page.
    const std::vector<StoredFile> files = {
        {"\x93\x8c\x95\xfb\\\x95\x5c.txt", ToBytes("a")},  // 東方\表: 表's second byte is a backslash
        {"\x80\x81.txt", ToBytes("b")},                     // not code page 932
    };
    OpenArchive(WritePbg4(files));
    ASSERT_EQ(ItemCount(), 2);
    EXPECT_EQ(WideItemText(0, kNameColumn), L"表.txt");
    EXPECT_EQ(WideItemText(0, kPathColumn), L"東方\\");
    EXPECT_EQ(WideItemText(1, kNameColumn), L"\u20ac\u0081.txt");

    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    folder = WideToUtf8(out.wstring());
    Command(IDM_SELECT_ALL);
    Command(IDM_EXTRACT);
    EXPECT_EQ(ReadFile(out / L"東方" / L"表.txt"), ToBytes("a"));
    EXPECT_EQ(ReadFile(out / L"\u20ac\u0081.txt"), ToBytes("b"));
}

TEST(CopyTextTest, CutsToTheBufferWithoutSplittingASurrogatePair)
{
    const std::wstring pair = L"\xd83c\xdfb5";  // U+1F3B5, one character in two units
    const struct {
        std::wstring text;
        int size;
        std::wstring expected;
    } cases[] = {
        {L"東方.wav", 9, L"東方.wav"},
        {L"東方.wav", 3, L"東方"},
        {L"東方.wav", 1, L""},
        {L"a" + pair + L"b", 4, L"a" + pair},
        {L"a" + pair + L"b", 3, L"a"},  // the pair does not fit: neither half is written
        {pair, 2, L""},
    };
    for (const auto& c : cases) {
        std::wstring buffer(16, L'x');
        CopyText(c.text, buffer.data(), c.size);
        EXPECT_EQ(std::wstring(buffer.c_str()), c.expected) << "size " << c.size;
        EXPECT_EQ(buffer.substr(static_cast<std::size_t>(c.size)), std::wstring(16 - static_cast<std::size_t>(c.size), L'x'));
    }
    std::wstring untouched(4, L'x');
    CopyText(L"abc", untouched.data(), 0);
    EXPECT_EQ(untouched, L"xxxx");
}

// The pixels of text drawn black on white in font.
std::vector<std::uint32_t> Draw(HFONT font, const wchar_t* text)
{
    constexpr int kSide = 48;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all = {0, 0, kSide, kSide};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 4, 4, text, lstrlenW(text));
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> result(pixels, pixels + kSide * kSide);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return result;
}

TEST_F(MainWindowTest, JapaneseIsDrawnWithGlyphsNotBoxes)
{
    HWND status = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STATUS), window, StatusDialogProc, 0);
    ASSERT_NE(status, nullptr);
    const std::pair<const char*, HFONT> fonts[] = {
        {"the list view's font", reinterpret_cast<HFONT>(SendMessageW(List(), WM_GETFONT, 0, 0))},
        {"the status log's font", reinterpret_cast<HFONT>(SendDlgItemMessageW(status, IDC_STATUS_LOG, WM_GETFONT, 0, 0))},
    };
    for (const auto& [what, font] : fonts) {
        SCOPED_TRACE(what);
        ASSERT_NE(font, nullptr);
        const auto blank = Draw(font, L"");
        const auto east = Draw(font, L"東");
        const auto direction = Draw(font, L"方");
        // A font without them draws both as the same box.
        EXPECT_NE(east, blank);
        EXPECT_NE(east, direction);
        EXPECT_NE(east, Draw(font, L"\xe000")) << "drawn as a character no font has";
    }
    DestroyWindow(status);
}

TEST_F(MainWindowTest, ADroppedArchiveReplacesTheOpenOne)
{
    OpenArchive(WritePbg4({{"only.txt", ToBytes("x")}}));
    ASSERT_EQ(ItemCount(), 1);
    // A folder named in Japanese: the path comes in UTF-16 and stays whole.
    const std::filesystem::path japanese = dir.path() / L"東方";
    std::filesystem::create_directory(japanese);
    const std::filesystem::path copy = japanese / L"東方.dat";
    ASSERT_TRUE(CopyFileW(SampleArchive().wstring().c_str(), copy.wstring().c_str(), TRUE));

    HGLOBAL drop = MakeDrop({copy.wstring()});
    Drop(drop);
    EXPECT_TRUE(Released(drop));
    EXPECT_GE(RowNamed(L"東方.wav"), 0);
    EXPECT_EQ(RowNamed(L"only.txt"), -1);
    EXPECT_FALSE(Grayed(IDM_CLOSE));
    EXPECT_EQ(archiveAsked, 1) << "no open dialog for a drop";
}

TEST_F(MainWindowTest, ADropOpensAsFileOpenDoes)
{
    DialogWatch watch;
    // No content decides this PBGZ archive's key table: the question is asked.
    const std::string pbgz = dir.Write("text.dat", WritePbgz({{"a.txt", ToBytes("alpha")}}, PbgzKeys::Eiyashou));
    Drop(MakeDrop({Utf8ToWide(pbgz)}));
    EXPECT_EQ(questionAsked, 1);
    EXPECT_EQ(Column(kNameColumn), std::vector<std::string>{"a.txt"});

    const std::string bad = dir.Write("bad.dat", ToBytes("not an archive of any kind"));
    Drop(MakeDrop({Utf8ToWide(bad)}));
    const auto boxes = watch.WithCaption("error");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].texts.find("failed to open archive."), std::string::npos) << boxes[0].texts;
    EXPECT_EQ(ItemCount(), 0);
}

TEST_F(MainWindowTest, MoreThanOneArchiveOpensNone)
{
    OpenArchive(WritePbg4({{"only.txt", ToBytes("x")}}));
    DialogWatch watch;
    HGLOBAL drop = MakeDrop({SampleArchive().wstring(), SampleArchive().wstring()});
    Drop(drop);
    EXPECT_TRUE(Released(drop));
    const auto boxes = watch.WithCaption("Quillmere");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].texts.find("Quillmere opens one archive at a time."), std::string::npos) << boxes[0].texts;
    EXPECT_EQ(Column(kNameColumn), std::vector<std::string>{"only.txt"}) << "the open archive stays";

    OpenArchives(TheProgram(), {SampleArchive().wstring(), SampleArchive().wstring()});
    EXPECT_EQ(watch.WithCaption("Quillmere").size(), 2u);
    EXPECT_EQ(Column(kNameColumn), std::vector<std::string>{"only.txt"});
}

TEST_F(MainWindowTest, ADropWhileAnArchiveIsInUseIsLetGo)
{
    const std::vector<StoredFile> files = {{"a.txt", TextBytes(3000, 1)}, {"b.txt", TextBytes(3000, 2)}};
    OpenArchive(WritePbg4(files));
    Command(IDM_SELECT_ALL);

    // During an extraction: the main window is disabled, but the message still comes.
    DialogWatch watch;
    HGLOBAL duringRun = MakeDrop({SampleArchive().wstring()});
    watch.postToMainDuringRun = {{WM_DROPFILES, reinterpret_cast<WPARAM>(duringRun)}};
    folder = WideToUtf8(dir.path().wstring());
    Command(IDM_EXTRACT);
    EXPECT_TRUE(Released(duringRun));
    EXPECT_EQ(Column(kNameColumn), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadFile(dir.path() / "b.txt"), files[1].data);

    // While an archive is being opened: its key table question runs a message loop.
    HGLOBAL duringOpen = MakeDrop({SampleArchive().wstring()});
    whileAsked = [&] { Drop(duringOpen); };
    OpenArchive(WritePbgz({{"c.txt", ToBytes("gamma")}}, PbgzKeys::Eiyashou), "pbgz.dat");
    EXPECT_EQ(questionAsked, 1);
    EXPECT_TRUE(Released(duringOpen));
    EXPECT_EQ(Column(kNameColumn), std::vector<std::string>{"c.txt"});
}

TEST_F(MainWindowTest, TheArchiveOnTheCommandLineIsFoundFromTheFolderItWasNamedIn)
{
    const std::filesystem::path japanese = dir.path() / L"東方";
    std::filesystem::create_directory(japanese);
    ASSERT_TRUE(CopyFileW(SampleArchive().wstring().c_str(), (japanese / L"pbg4.dat").wstring().c_str(), TRUE));
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().wstring().c_str()));
    const std::wstring here = dir.path().wstring();
    const struct {
        const wchar_t* commandLine;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"quillmere.exe", {}},
        {L"\"C:\\Program Files\\Quillmere\\quillmere.exe\" \"Z:\\game data\\th08.dat\"", {L"Z:\\game data\\th08.dat"}},
        {L"quillmere.exe 東方\\pbg4.dat", {here + L"\\東方\\pbg4.dat"}},
        {L"quillmere.exe a.dat .\\b.dat", {here + L"\\a.dat", here + L"\\b.dat"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveArguments(c.commandLine), c.expected) << WideToUtf8(c.commandLine);

    // Taken at start, the path still holds once the current folder has moved on.
    const std::vector<std::wstring> archives = ArchiveArguments(L"quillmere.exe 東方\\pbg4.dat");
    ASSERT_TRUE(SetCurrentDirectoryW(japanese.wstring().c_str()));
    OpenArchives(TheProgram(), archives);
    EXPECT_GE(RowNamed(L"東方.wav"), 0);
    EXPECT_EQ(archiveAsked, 0);
}

}  // namespace
}  // namespace quillmere::win32
