#pragma once

// The "Type" column: a description of a file's type taken from its
// extension alone. The Windows program asks the desktop shell; elsewhere a
// built-in table of the common types answers, with the shell's convention
// for the rest ("XYZ File", or "File" without an extension).

#include <functional>
#include <string>

namespace quillmere {

using TypeDescriber = std::function<std::string(const std::string& fileName)>;

// The extension after the last '.' of the file name (characters stepped with
// the double-byte rule); empty when there is none.
std::string FileExtension(const std::string& fileName);

std::string BuiltInTypeName(const std::string& fileName);

}  // namespace quillmere
