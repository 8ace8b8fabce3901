/*
 * Makes paths whole, gives them the form for long names and creates folders with them. MakeFolders
 * ties the helpers together: FullPath first, SystemPath for each call to the system, SystemMessage
 * for the reason of a failure.
 */
#include "app/WindowsPaths.h"

#include "app/NameText.h"

namespace quillmere {

std::string SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    // The system allocates the text and stores its address in text, hence the cast and the
    // LocalFree below. Inserts such as %1 stay as they are, since no arguments are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? WideToUtf8(std::wstring(text, length)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
    return message;
}

std::wstring SystemPath(const std::wstring& full)
{
    if (full.size() < MAX_PATH - 12 || full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
        return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

bool FullPath(std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return false;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // The first call counts the terminator, the second does not: 5, then 4 for C:\a. A length of
    // size or more means the result no longer fits the buffer.
    if (length == 0 || length >= size) return false;
    full.resize(length);
    path = std::move(full);
    return true;
}

bool IsLink(DWORD attributes, DWORD tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

std::string MakeFolders(const std::string& path)
{
    std::wstring full;
    if (!Utf8ToWide(path.empty() ? "." : path, full)) return "the name is not UTF-8";
    if (!FullPath(full)) return SystemMessage(GetLastError());
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    // Each folder from the one below the root (C:\ or \\server\share\) on;
    // the last failure to make one is the reason when the folder is not there.
    std::size_t at = full.compare(0, 2, L"\\\\") == 0 ? full.find(L'\\', full.find(L'\\', 2) + 1) : 2;
    DWORD failure = ERROR_SUCCESS;
    while (at != std::wstring::npos) {
        // For C:\a\b this makes C:\a first; then find gives npos, substr takes the whole path, and
        // the loop ends.
        at = full.find(L'\\', at + 1);
        // A failure does not end the loop, since a folder that may not be created can still exist;
        // the attributes read below decide.
        if (!CreateDirectoryW(SystemPath(full.substr(0, at)).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            failure = GetLastError();
    }
    const DWORD attributes = GetFileAttributesW(SystemPath(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SystemMessage(failure != ERROR_SUCCESS ? failure : GetLastError());
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? std::string() : "not a folder";
}

}  // namespace quillmere
