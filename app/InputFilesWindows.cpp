/*
 * Looks at paths, walks folders and compares files through Windows calls. Paths are made whole by
 * FullPath first, then joined as wide strings, and pass through SystemPath where a call takes
 * them. Look opens what a path leads to and classifies it; the single-path questions rest on it,
 * and FilesBeneath uses it for the links it meets. For other entries FilesBeneath trusts the
 * search data, and it keeps a list of pending folders instead of recursing.
 */
#include "app/InputFiles.h"

#include "app/NameText.h"
#include "app/OutputFile.h"
#include "app/WindowsPaths.h"

#include <algorithm>
#include <memory>

#include <windows.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

struct CloseSearch {
    void operator()(HANDLE search) const
    {
        // unique_ptr spares its deleter only a null pointer, while a failed search is
        // INVALID_HANDLE_VALUE, so that value has to be caught here.
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
    }
};

// path whole, in the form the system takes at any length.
bool SystemForm(const fs::path& path, std::wstring& form)
{
    form = path.wstring();
    if (!FullPath(form)) return false;
    form = SystemPath(form);
    return true;
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name)
{
    return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// What the whole path leads to, a link at its end followed (one to nothing,
// or in a loop of links, leads nowhere: Missing). It is opened for its
// attributes only, so that a named pipe is never waited on.
InputKind Look(const std::wstring& full, BY_HANDLE_FILE_INFORMATION& info, std::string& error)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all. Leaving out
    // FILE_FLAG_OPEN_REPARSE_POINT makes the open follow links, and sharing everything keeps it
    // from clashing with others who have the file open.
    const HANDLE handle = CreateFileW(SystemPath(full).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "no such file or folder" : SystemMessage(code);
        return InputKind::Missing;
    }
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    // Callers may read info only after File or Folder; for Other or Missing it may not have been
    // filled.
    if (!disk || !known) return InputKind::Other;
    return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? InputKind::Folder : InputKind::File;
}

InputKind LookAtPath(const fs::path& path, BY_HANDLE_FILE_INFORMATION& info, std::string& error)
{
    std::wstring full = path.wstring();
    if (!FullPath(full)) {
        error = SystemMessage(GetLastError());
        return InputKind::Missing;
    }
    return Look(full, info, error);
}

// Whether the whole path names a link itself. A path gives Wine's links
// their attribute, a handle opened on the link its tag.
bool IsLinkAt(const std::wstring& full)
{
    // The attributes alone settle ordinary entries, and a path that is not there counts as no
    // link. Only a reparse point is opened, this time with FILE_FLAG_OPEN_REPARSE_POINT so that
    // the link's own tag is read and not its target's. If the open or the query fails, IsLink is
    // given tag 0.
    const DWORD attributes = GetFileAttributesW(SystemPath(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_ATTRIBUTE_TAG_INFO held{};
    const HANDLE link = CreateFileW(SystemPath(full).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (link != INVALID_HANDLE_VALUE) {
        if (!GetFileInformationByHandleEx(link, FileAttributeTagInfo, &held, sizeof held)) held.ReparseTag = 0;
        CloseHandle(link);
    }
    return IsLink(attributes, held.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? held.ReparseTag : 0);
}

std::string Slashed(std::wstring relative)
{
    std::replace(relative.begin(), relative.end(), L'\\', L'/');
    return WideToUtf8(relative);
}

}  // namespace

InputKind KindOf(const fs::path& path, std::string& error)
{
    BY_HANDLE_FILE_INFORMATION info;
    return LookAtPath(path, info, error);
}

std::string FilesBeneath(const fs::path& folder, std::vector<std::string>& files, std::vector<UnusableFile>* unusable)
{
    std::wstring base = folder.wstring();
    if (!FullPath(base)) return folder.generic_u8string() + ": " + SystemMessage(GetLastError());
    // Folders still to list, relative to base; a link to a folder is never one.
    std::vector<std::wstring> pending = {L""};
    // The empty first entry stands for base itself. The folder added last is listed first; the
    // order does not matter, as files is sorted at the end.
    while (!pending.empty()) {
        const std::wstring relative = pending.back();
        pending.pop_back();
        const std::wstring at = relative.empty() ? base : Joined(base, relative);
        WIN32_FIND_DATAW found;
        // Owned by this pass of the loop, so the search is closed on the early returns as well.
        const std::unique_ptr<void, CloseSearch> search(
            FindFirstFileExW(SystemPath(Joined(at, L"*")).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
        if (search.get() == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND) continue;  // not even . and ..: a drive's empty root
            return Slashed(at) + ": " + SystemMessage(code);
        }
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring entry = relative.empty() ? name : relative + L'\\' + name;
            const std::string text = Slashed(entry);
            InputKind kind = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? InputKind::Folder : InputKind::File;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) kind = InputKind::Other;
            // For a reparse point the search data carry the tag in dwReserved0, so no handle is
            // needed as in IsLinkAt. A reparse point that IsLink does not count as a link keeps
            // the kind its attributes gave.
            if (IsLink(found.dwFileAttributes, found.dwReserved0)) {
                // Followed only to see what it stands for: a link to a folder is skipped.
                BY_HANDLE_FILE_INFORMATION info;
                std::string error;
                kind = Look(Joined(base, entry), info, error);
                if (kind == InputKind::Folder) continue;
            } else if (kind == InputKind::Folder) {
                // Only folders that are not links are queued, so a link back to a parent cannot
                // send the walk round in circles.
                pending.push_back(entry);
                continue;
            }
            if (kind != InputKind::File) {
                const char* why = kind == InputKind::Missing ? "a link to nothing (or a loop of links)" : "not a plain file";
                if (!unusable) return text + ": " + why;
                unusable->push_back({text, why});
                continue;
            }
            if (IsTemporaryName(WideToUtf8(name))) continue;
            files.push_back(text);
        } while (FindNextFileW(search.get(), &found));
        // FindNextFileW answers zero both at the end and on failure; only the code tells them
        // apart, and it must be read before search is closed. A failure ends the walk even when
        // unusable is given.
        const DWORD code = GetLastError();
        if (code != ERROR_NO_MORE_FILES) return Slashed(at) + ": " + SystemMessage(code);
    }
    std::sort(files.begin(), files.end());
    return {};
}

bool IsFileBeneath(const fs::path& folder, const std::vector<std::string>& components)
{
    std::wstring at = folder.wstring(), name;
    if (components.empty() || !FullPath(at)) return false;
    // For a\b\c.txt, a and a\b must not be links, while c.txt is left to Look, which follows one.
    // A folder missing on the way is no link to IsLinkAt, but Look then finds nothing and the
    // answer is false.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (!Utf8ToWide(components[i], name)) return false;
        at = Joined(at, name);
        if (i + 1 < components.size() && IsLinkAt(at)) return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    std::string error;
    return Look(at, info, error) == InputKind::File;
}

std::string SizeOf(const fs::path& file, std::uint64_t& size)
{
    BY_HANDLE_FILE_INFORMATION info;
    std::string error;
    const InputKind kind = LookAtPath(file, info, error);
    if (kind == InputKind::Missing) return error;
    if (kind != InputKind::File) return "not a plain file";
    // The cast comes before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 5
    // make 4294967301. On the failures above size is left untouched.
    size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return {};
}

bool SameFile(const fs::path& one, const fs::path& other)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    std::string error;
    const auto found = [&error](const fs::path& path, BY_HANDLE_FILE_INFORMATION& info) {
        const InputKind kind = LookAtPath(path, info, error);
        return kind == InputKind::File || kind == InputKind::Folder;
    };
    // Volume serial number and file index identify a file whatever path led to it, so two hard
    // links agree in all three fields. A path that leads to neither file nor folder makes the
    // answer false.
    return found(one, first) && found(other, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

fs::path OpenablePath(const fs::path& file)
{
    std::wstring form;
    // A path that cannot be made whole is returned as it came, leaving the failure to show when it
    // is opened.
    return SystemForm(file, form) ? fs::path(form) : file;
}

}  // namespace quillmere
