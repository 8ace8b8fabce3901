// Output paths as Windows takes them: links (junctions, symbolic links)
// beneath the chosen folder, device names, paths longer than MAX_PATH; and
// the folder create reads, links in it.

#include "app/Create.h"
#include "app/Extraction.h"
#include "app/NameText.h"
#include "app/WindowsPaths.h"

#include "tests/app/FakeEntry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>

namespace quillmere {
namespace {

using namespace testing;
namespace fs = std::filesystem;

bool Collect(const char* text, void* user)
{
    *static_cast<std::string*>(user) += text;
    return true;
}

// Extracts every entry of archive beneath folder; the log, with the reason of each failure.
std::string ExtractAll(FakeArchive& archive, const fs::path& folder)
{
    const RowTable rows = RowsOf(archive);
    const long count = static_cast<long>(rows.size());
    ExtractionTarget target(folder.u8string(), NameEncoding::Stored);
    target.explainFailures = true;
    std::string log;
    ExtractSelectedRows(rows, [count](long after) { return after + 1 < count ? after + 1 : -1L; }, target, &Collect, &log);
    return log;
}

bool IsReparsePoint(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A junction, which Windows lets anybody make.
bool MakeJunction(const fs::path& link, const fs::path& target)
{
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The mount-point layout: tag, data length, then the substitute and print names.
    const std::wstring name = L"\\??\\" + fs::absolute(target).wstring();
    const WORD nameBytes = static_cast<WORD>(name.size() * sizeof(wchar_t));
    std::vector<BYTE> data(16 + nameBytes + 2 * sizeof(wchar_t));
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD fields[] = {static_cast<WORD>(data.size() - 8), 0, 0, nameBytes, static_cast<WORD>(nameBytes + sizeof(wchar_t)), 0};
    std::memcpy(data.data(), &tag, 4);
    std::memcpy(data.data() + 4, fields, sizeof fields);
    std::memcpy(data.data() + 16, name.data(), nameBytes);
    DWORD returned = 0;
    const bool made = folder != INVALID_HANDLE_VALUE &&
                      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr,
                                      0, &returned, nullptr);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (!made) RemoveDirectoryW(link.c_str());
    return made;
}

// Wine has no junctions, but shows the host's symbolic links as reparse
// points: there the host's ln makes one (Wine starts host programs, but
// cannot wait for them: the link is waited for instead).
bool MakeHostLink(const fs::path& link, const fs::path& target)
{
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
    std::wstring command = L"Z:\\bin\\ln -s " + target.lexically_relative(link.parent_path()).generic_wstring() + L" " +
                           link.filename().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, link.parent_path().c_str(), &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int wait = 0; wait < 2000 && !IsReparsePoint(link); ++wait) Sleep(10);
    return true;
}

// Makes link a link to the folder target.
bool MakeFolderLink(const fs::path& link, const fs::path& target)
{
    return (MakeJunction(link, target) || MakeHostLink(link, target)) && IsReparsePoint(link);
}

TEST(WindowsOutput, FolderLinksBeneathTheFolderAreNotFollowed)
{
    TempDir dir;
    const fs::path out = dir.path() / "out", outside = dir.path() / "outside";
    fs::create_directories(out / "deep");
    fs::create_directory(outside);
    ASSERT_TRUE(MakeFolderLink(out / "linked", outside));
    ASSERT_TRUE(MakeFolderLink(out / "deep" / "inner", outside));
    FakeArchive archive({{"linked/planted.txt", 1, 1, "x"},
                         {"deep/inner/planted.txt", 1, 1, "x"},
                         {"deep\\inner\\new\\planted.txt", 1, 1, "x"},
                         {"deep/ok.txt", 4, 4, "fine"}});
    EXPECT_EQ(ExtractAll(archive, out), "failed to create linked/planted.txt: a link is in the way\r\n"
                                        "failed to create deep/inner/planted.txt: a link is in the way\r\n"
                                        "failed to create deep\\inner\\new\\planted.txt: a link is in the way\r\n"
                                        "deep/ok.txt extracting...finished.\r\n");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(ReadFile(out / "deep" / "ok.txt"), ToBytes("fine"));
    // Gone before the folder is cleared, which would follow them.
    RemoveDirectoryW((out / "linked").c_str());
    RemoveDirectoryW((out / "deep" / "inner").c_str());
}

// create reads the folder as extraction writes it: a link to a folder (one
// back to its own folder too) is not followed, so nothing outside is packed.
TEST(WindowsOutput, CreateDoesNotFollowFolderLinksBeneathTheFolder)
{
    TempDir dir;
    const fs::path in = dir.path() / "in", outside = dir.path() / "outside";
    fs::create_directories(in / "sub");
    fs::create_directory(outside);
    WriteFile(in / "top.txt", ToBytes("in"));
    WriteFile(outside / "secret", ToBytes("out"));
    ASSERT_TRUE(MakeFolderLink(in / "sub" / "up", outside));
    ASSERT_TRUE(MakeFolderLink(in / "sub" / "loop", in));
    std::vector<CreateInput> inputs;
    std::vector<std::string> leftOut;
    EXPECT_EQ(GatherInputs(in, {"."}, NameEncoding::Utf8, {}, inputs, leftOut), "");
    std::vector<std::string> names;
    for (const CreateInput& input : inputs) names.push_back(input.stored);
    EXPECT_EQ(names, std::vector<std::string>{"top.txt"});
    RemoveDirectoryW((in / "sub" / "up").c_str());
    RemoveDirectoryW((in / "sub" / "loop").c_str());
}

// A folder on the way that cannot be had says why, rather than what creating
// the file beneath it then met ("Path not found").
TEST(WindowsOutput, AFolderThatCannotBeMadeSaysWhy)
{
    TempDir dir;
    WriteFile(dir.path() / "blocked", ToBytes("a file where a folder is needed"));
    FakeArchive archive({{"blocked/inner.txt", 1, 1, "x"}, {"blocked/deeper/inner.txt", 1, 1, "x"}});
    EXPECT_EQ(ExtractAll(archive, dir.path()), "failed to create blocked/inner.txt: a file is in the way\r\n"
                                               "failed to create blocked/deeper/inner.txt: a file is in the way\r\n");
}

// Windows opens a device for these names in any folder, with any extension.
TEST(WindowsOutput, DeviceNamesAreNotWritten)
{
    TempDir dir;
    // Stored names are read in the ANSI code page 1252 here: 0xB9, 0xB2 and 0xB3 are ¹, ² and ³.
    const char* const refused[] = {"CON", "nul.txt", "Com1.log", "LPT9", "COM\xB9.txt", "lpt\xB2", "COM\xB3 .dat",
                                   "LPT\xB9", "aux/readme.txt", "sub/conin$"};
    const char* const written[] = {"COM10.txt", "CONSOLE.txt", "COM\xB9x.txt", "LPT\xB9\xB2", "sub/LPT.txt"};
    std::vector<FakeItem> items;
    for (const char* name : refused) items.emplace_back(name, 1, 1, "x");
    for (const char* name : written) items.emplace_back(name, 1, 1, "x");
    FakeArchive archive(items);
    std::string expected;
    for (const char* name : refused) expected += std::string("failed to create ") + name + ": a device name\r\n";
    for (const char* name : written) expected += std::string(name) + " extracting...finished.\r\n";
    EXPECT_EQ(ExtractAll(archive, dir.path()), expected);
}

// What is at the name, or what the name turns into, keeps a file from
// being written there: the reason is said and nothing is made.
TEST(WindowsOutput, WhatStandsAtTheNameOrInItIsSaid)
{
    TempDir dir;
    fs::create_directories(dir.path() / "taken");
    WriteFile(dir.path() / "taken" / "kept.txt", ToBytes("kept"));
    // Stored names are read in the ANSI code page 1252 here: the code page
    // 932 character 0x95 0x5C comes out as a bullet and a backslash.
    const std::string widened = "\x95\x5Cplanted.txt";
    FakeArchive archive({{"taken", 1, 1, "x"}, {widened, 1, 1, "x"}, {"ok.txt", 4, 4, "fine"}});
    EXPECT_EQ(ExtractAll(archive, dir.path()), "failed to create taken: a folder or a link is in the way\r\n"
                                               "failed to create " + widened + ": an invalid name\r\n"
                                               "ok.txt extracting...finished.\r\n");
    EXPECT_EQ(ReadFile(dir.path() / "taken" / "kept.txt"), ToBytes("kept"));
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.path().filename() != "taken";
    EXPECT_EQ(entries, 1u) << "only ok.txt beside the folder";
}

// The long form of a path: a network path takes the UNC form, which the
// drive form would send to no server.
TEST(WindowsOutput, LongPathsTakeTheLongFormOfTheirKind)
{
    const std::wstring long_(300, L'x');
    struct Case {
        std::wstring path, form;
    };
    const Case cases[] = {
        {L"C:\\short.txt", L"C:\\short.txt"},
        {L"C:\\" + long_, L"\\\\?\\C:\\" + long_},
        {L"\\\\server\\share\\" + long_, L"\\\\?\\UNC\\server\\share\\" + long_},
        {L"\\\\?\\C:\\" + long_, L"\\\\?\\C:\\" + long_},
    };
    for (const Case& c : cases) EXPECT_TRUE(SystemPath(c.path) == c.form) << WideToUtf8(c.path).substr(0, 30);
}

// Removes a file and the folders above it up to (not including) top, in the
// long form: the standard library walks no folder whose path is that long.
void RemoveLongPath(const std::wstring& top, std::wstring path)
{
    DeleteFileW((L"\\\\?\\" + path).c_str());
    for (std::size_t cut; (cut = path.rfind(L'\\')) != std::wstring::npos && (path = path.substr(0, cut)).size() > top.size();)
        RemoveDirectoryW((L"\\\\?\\" + path).c_str());
}

TEST(WindowsOutput, PathsLongerThanMaxPathAreWrittenAndReplaced)
{
    TempDir dir;
    const std::wstring base = fs::absolute(dir.path()).wstring();
    const std::string folder(120, 'f'), name(150, 'n');
    // The chosen folder itself is short; the entry's folder is over 248 characters, its file over 260.
    const std::string stored = folder + "/" + folder + "/" + name + ".txt";
    const std::wstring file = base + L"\\" + std::wstring(folder.begin(), folder.end()) + L"\\" +
                              std::wstring(folder.begin(), folder.end()) + L"\\" + std::wstring(name.begin(), name.end()) + L".txt";
    ASSERT_GT(file.size(), 400u);
    const struct Cleanup {
        const std::wstring &base, &file;
        ~Cleanup() { RemoveLongPath(base, file); }
    } cleanup{base, file};
    FakeArchive archive({{stored, 5, 5, "first"}, {stored, 6, 6, "second"}});
    EXPECT_EQ(ExtractAll(archive, dir.path()), stored + " extracting...finished.\r\n" + stored + " extracting...finished.\r\n");
    const HANDLE handle = CreateFileW((L"\\\\?\\" + file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    char bytes[16] = {};
    DWORD read = 0;
    ::ReadFile(handle, bytes, sizeof bytes, &read, nullptr);
    CloseHandle(handle);
    EXPECT_EQ(std::string(bytes, read), "second");
}

}  // namespace
}  // namespace quillmere
