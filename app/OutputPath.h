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

}  // namespace quillmere
