#include "app/OutputPath.h"

#include "app/StoredName.h"

#include <cstring>
#include <numeric>
#include <unordered_map>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace quillmere {
namespace {

bool OnlyDotsAndSpaces(const std::string& component)
{
    return component.find_first_not_of(". ") == std::string::npos;
}

// The output path as a file system that folds case sees it. Folding more
// than it does only puts more entries together. Windows' file systems fold
// every letter the system's upper-case table maps (NTFS keeps a copy of it):
// Ａ.txt is ａ.txt, Ω.txt is ω.txt. Elsewhere the letters folded are ASCII's.
void AppendFolded(std::string& path, const std::string& component)
{
    if (!path.empty()) path += '/';
#if defined(_WIN32)
    // The components are UTF-8 here. LCMAP_UPPERCASE without linguistic
    // casing maps as the file system compares, one UTF-16 unit for one.
    const std::wstring wide = Utf8ToWide(component);
    std::wstring upper(wide.size(), L'\0');
    const int size = static_cast<int>(wide.size());
    if (size > 0 && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), size, upper.data(), size, nullptr,
                                  nullptr, 0) == size)
        path += WideToUtf8(upper);
    else
        path += component;
#else
    for (const char c : component) path += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
#endif
}

std::size_t Root(std::vector<std::size_t>& parent, std::size_t i)
{
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

bool OutputComponents(const std::string& stored, NameEncoding encoding, std::vector<std::string>& components, const char** why)
{
    components.clear();
    const char* unused = nullptr;
    const char*& reason = why ? *why : unused;
    reason = kLeavesTheFolder;
    const std::string text = stored.c_str();  // a stored name ends at its first NUL
    if (text.empty()) {
        reason = "an empty name";
        return false;
    }

    std::vector<std::string> raw(1);
    for (const char* p = text.c_str(); *p;) {
        const char* next = NextChar(p);
        if (*p == ':') return false;
        if (*p == '/' || *p == '\\') {
            if (p == text.c_str()) return false;
            raw.emplace_back();
        } else {
            raw.back().append(p, next);
        }
        p = next;
    }
    if (raw.back().empty()) {
        reason = "no file name after the last separator";
        return false;
    }

    for (const std::string& component : raw) {
        if (component.empty() || component == ".") continue;
        if (OnlyDotsAndSpaces(component)) {
            components.clear();
            return false;
        }
        components.push_back(component);
    }
    if (components.empty() || raw.back() == ".") {
        components.clear();
        reason = "no file name after the last separator";
        return false;
    }

    // Converted as a whole name, so that every component of a name falls back
    // to its bytes together (on Windows, where bytes cannot name a file, a
    // component that is not code page 932 is read in the ANSI code page).
    std::string converted;
    if (encoding == NameEncoding::Utf8 && StoredToUtf8(text, converted))
        for (std::string& component : components) StoredToUtf8(std::string(component), component);
#if defined(_WIN32)
    // Windows names files in UTF-16: names kept as stored are the ANSI bytes
    // they were always handed to the system as.
    if (encoding == NameEncoding::Stored)
        for (std::string& component : components)
            if (!AnsiToUtf8(std::string(component), component)) {
                components.clear();
                reason = "the name is not valid in the system's code page";
                return false;
            }
    // Windows drops a dot or a space at the end of a name: "readme.txt." would
    // be written over "readme.txt", and reported as itself.
    for (const std::string& component : components)
        if (component.back() == '.' || component.back() == ' ') {
            components.clear();
            reason = "Windows cannot keep a dot or a space at the end of a name";
            return false;
        }
#endif
    return true;
}

std::vector<std::vector<std::size_t>> GroupSharedOutputs(const std::vector<std::string>& stored, NameEncoding encoding)
{
    std::vector<std::string> paths(stored.size());  // folded; empty for a name never written
    std::unordered_map<std::string, std::size_t> firstWithPath;
    std::vector<std::size_t> parent(stored.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto join = [&](std::size_t a, std::size_t b) { parent[Root(parent, a)] = Root(parent, b); };
    std::vector<std::string> components;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!OutputComponents(stored[i], encoding, components)) continue;
        for (const std::string& component : components) AppendFolded(paths[i], component);
        const auto [at, added] = firstWithPath.emplace(paths[i], i);
        if (!added) join(i, at->second);
    }
    // A file where another entry needs a folder.
    for (std::size_t i = 0; i < stored.size(); ++i)
        for (std::size_t slash = paths[i].find('/'); slash != std::string::npos; slash = paths[i].find('/', slash + 1)) {
            const auto file = firstWithPath.find(paths[i].substr(0, slash));
            if (file != firstWithPath.end()) join(i, file->second);
        }

    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOfRoot(stored.size(), SIZE_MAX);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        std::size_t& group = groupOfRoot[Root(parent, i)];
        if (group == SIZE_MAX) {
            group = groups.size();
            groups.emplace_back();
        }
        groups[group].push_back(i);
    }
    return groups;
}

}  // namespace quillmere
