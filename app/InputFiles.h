#pragma once

// What create reads of the file system: what a path is, the files beneath a
// folder, their sizes, and whether two names are one file. One implementation
// per system: InputFiles.cpp through the standard library, and
// InputFilesWindows.cpp through Windows' own calls on \\?\ paths, since there
// the standard library sees no link and takes no path longer than MAX_PATH.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {

enum class InputKind { Missing, File, Folder, Other };

// What path is, a link at its end followed; Missing with error saying why
// when nothing can be found there.
InputKind KindOf(const std::filesystem::path& path, std::string& error);

// Every plain file beneath folder, as paths relative to it ('/' between
// components), in byte order. A link to a folder is not followed (nor
// listed); a link to a file is. A temporary file an extraction left when it
// was killed is none of them. Returns what is wrong, naming the path (a link
// to nothing, what is neither file nor folder), or an empty text; with
// unusable, those two are told there instead and the walk goes on.
struct UnusableFile {
    std::string relative;  // '/' between components
    std::string why;       // "a link to nothing (or a loop of links)", "not a plain file"
};
std::string FilesBeneath(const std::filesystem::path& folder, std::vector<std::string>& files,
                         std::vector<UnusableFile>* unusable = nullptr);

// Whether folder/components is a plain file reached as FilesBeneath walks:
// through no link to a folder (a link to a file at the end is read).
bool IsFileBeneath(const std::filesystem::path& folder, const std::vector<std::string>& components);

// The size of the plain file at file (a link followed); an empty text, or
// why it has none.
std::string SizeOf(const std::filesystem::path& file, std::uint64_t& size);

// Whether both paths name one file (a hard link too).
bool SameFile(const std::filesystem::path& one, const std::filesystem::path& other);

// The path file is opened by: on Windows its \\?\ form from MAX_PATH on.
std::filesystem::path OpenablePath(const std::filesystem::path& file);

}  // namespace quillmere
