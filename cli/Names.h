#pragma once

#include <string>

namespace quillmere::cli {

// A stored name (code page 932 bytes) as the terminal and the file system
// take it: UTF-8 on POSIX systems, the bytes themselves on Windows. A name
// that is not valid code page 932 is kept byte for byte.
std::string DisplayName(const std::string& stored, bool raw);

}  // namespace quillmere::cli
