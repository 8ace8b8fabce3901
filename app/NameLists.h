#pragma once

// The user's name lists for the formats that store only hashes of their
// entries' names: UTF-8 text, one path per line, '/' between folders.

#include "formats/HashedNames.h"

#include <string>
#include <vector>

namespace quillmere {

// Adds the lines of the list at path (UTF-8 on every system) to names: a
// leading byte-order mark, a line's trailing CR and blank lines are dropped;
// each line is kept as written and, where it has one, in code page 932.
// False with the reason when the list is not a file, cannot be read, or is
// not UTF-8 text (UTF-16, a NUL byte, another code page) on any line.
bool ReadNameList(const std::string& path, NameOptions& names, std::string& error);

// The options with no list, and the converter names found in archives need.
NameOptions NoNameLists();

// "120 stored, 3,000 from a list, 40 found in the archive, 12 unknown"; the
// names stored under folders known only by their hashes are counted apart
// ("8 stored under unknown folders, "), and an archive that stores folders
// ends with how many of them were named ("; folders: 40 of 41 named").
std::string DescribeNames(const NameReport& report);

}  // namespace quillmere
