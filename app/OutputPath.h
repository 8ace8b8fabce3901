#pragma once

// Where an entry is written: its stored name taken relative to the chosen
// folder, split into folder components and the file name. A name that would
// lead outside the folder is refused.

#include "app/NameText.h"

#include <string>
#include <vector>

namespace quillmere {

// Splits a stored name at its separators ('/' and '\', found character by
// character) into the components of its output path, each in the given
// encoding. False, with nothing to write, when the name
//   - is empty, or ends in a separator (no file name);
//   - begins with a separator (absolute, or a network path);
//   - contains ':' (a drive, or a stream of another file);
//   - has a component made only of dots and spaces other than "." itself:
//     ".." and the spellings Windows trims down to it (".. ", "...").
// Repeated separators and "." components inside the name add nothing. why,
// when given, receives the reason of a refusal.
constexpr const char* kLeavesTheFolder = "would leave the destination folder";
bool OutputComponents(const std::string& stored, NameEncoding encoding, std::vector<std::string>& components,
                      const char** why = nullptr);

// Splits the entries named by stored (in run order) into groups that can be
// written side by side without one changing what became of another: entries
// whose output paths are the same file, or one of them a folder on the
// other's path, where the file system ignores case (on Windows as the system
// folds letters; elsewhere the case of ASCII letters), share a group. Each group lists positions in stored in ascending order; groups
// come in the order of their first positions. A name that is never written
// (see OutputComponents) is a group of its own.
std::vector<std::vector<std::size_t>> GroupSharedOutputs(const std::vector<std::string>& stored, NameEncoding encoding);

}  // namespace quillmere
