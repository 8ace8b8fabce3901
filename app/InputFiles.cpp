/*
 * Tells what a path is, lists the plain files beneath a folder, and checks, measures and compares
 * single files, all through std::filesystem. The functions share no state, and IsFileBeneath
 * applies to one path the link rule that the walk in FilesBeneath follows.
 */
#include "app/InputFiles.h"

#include "app/OutputFile.h"

#include <algorithm>
#include <system_error>

namespace quillmere {

namespace fs = std::filesystem;

InputKind KindOf(const fs::path& path, std::string& error)
{
    std::error_code looked;
    const fs::file_status status = fs::status(path, looked);
    if (!fs::exists(status)) {
        // exists() also answers false when the look itself failed, in a loop of links for
        // instance; the system's message then says why.
        error = looked ? looked.message() : "no such file or folder";
        return InputKind::Missing;
    }
    if (fs::is_directory(status)) return InputKind::Folder;
    return fs::is_regular_file(status) ? InputKind::File : InputKind::Other;
}

std::string FilesBeneath(const fs::path& folder, std::vector<std::string>& files, std::vector<UnusableFile>* unusable)
{
    try {
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            const fs::directory_entry& entry = *it;
            const std::string relative = entry.path().lexically_relative(folder).generic_u8string();
            std::error_code statusError;
            const char* why = nullptr;
            // A dangling link is tested for first, since the later tests follow links and would
            // only find it not a plain file. A link to a folder passes as a directory and is
            // skipped; the iterator does not enter it by default.
            if (entry.is_symlink(statusError) && !fs::exists(entry.path(), statusError))
                why = "a link to nothing (or a loop of links)";
            else if (entry.is_directory(statusError))
                continue;
            else if (!entry.is_regular_file(statusError))
                why = "not a plain file";
            if (why && !unusable) return relative + ": " + why;
            if (why) {
                unusable->push_back({relative, why});
                continue;
            }
            if (IsTemporaryName(entry.path().filename().u8string())) continue;
            files.push_back(relative);
        }
    } catch (const fs::filesystem_error& error) {
        // A folder that cannot be read ends the walk even when unusable is given; files then keeps
        // what was gathered, unsorted.
        return error.path1().generic_u8string() + ": " + error.code().message();
    }
    std::sort(files.begin(), files.end());
    return {};
}

bool IsFileBeneath(const fs::path& folder, const std::vector<std::string>& components)
{
    fs::path at = folder;
    std::error_code error;
    // Writing i + 1 keeps an empty list from wrapping below zero. For a/b/c.txt the links tested
    // are a and a/b, not folder itself.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        at /= fs::u8path(components[i]);
        if (fs::is_symlink(fs::symlink_status(at, error))) return false;
    }
    return !components.empty() && fs::is_regular_file(at / fs::u8path(components.back()), error);
}

std::string SizeOf(const fs::path& file, std::uint64_t& size)
{
    std::error_code error;
    // On failure file_size gives the largest value of its type, so size means something only
    // beside an empty text.
    size = fs::file_size(file, error);
    return error ? error.message() : std::string();
}

bool SameFile(const fs::path& one, const fs::path& other)
{
    std::error_code error;
    return fs::equivalent(one, other, error);
}

fs::path OpenablePath(const fs::path& file) { return file; }

}  // namespace quillmere
