#pragma once

// Windows paths as the system takes them whatever their length, and what a
// reparse point stands for: shared by the output files and the inputs of
// create. Windows only.

#include <string>

#include <windows.h>

namespace quillmere {

// The system's text for an error code, without its closing full stop.
std::string SystemMessage(DWORD code);

// The form in which the system takes a whole path of any length: from
// MAX_PATH - 12 characters on (the limit for a folder) the \\?\ form, which
// the system takes as it is. The paths given here are whole (FullPath) and
// their components checked, so nothing is lost.
std::wstring SystemPath(const std::wstring& full);

// Makes path whole (GetFullPathNameW: '\' between components, no . or ..).
bool FullPath(std::wstring& path);

// Whether a file system object with these attributes and reparse tag is a
// link: a reparse point that stands for another name (a symbolic link, a
// junction, a mount point; cloud files and the like are files and folders of
// their own). Wine shows its host's links with the attribute but no tag
// (tag 0), and they are links too.
bool IsLink(DWORD attributes, DWORD tag);

// Makes the folder at path (UTF-8) and every missing one above it, at any
// length. An empty text when a folder is there then (a link to one too), or
// why not ("not a folder").
std::string MakeFolders(const std::string& path);

}  // namespace quillmere
